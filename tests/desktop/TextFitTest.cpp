// Every designed text of both programs' windows shown in full: no label, button, box, header
// or status panel narrower than its text. Run once per font and scale: KELVAM_FONT names the
// CJK font that stands in for the designs' SimSun, QT_SCALE_FACTOR the desktop's scale.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <functional>
#include <memory>

#include "client/windows/ClientWindows.h"
#include "common/Clock.h"
#include "platform/ErrorBox.h"
#include "server/Main.h"
#include "tests/support/TempFolder.h"

namespace {

// A text that does not fit, with both widths in pixels.
struct Cut {
    QString Where;
    QString Text;
    int Needs;
    int Has;
};

// An & marks the shortcut letter of a control and is not drawn, so it must not count towards the
// width.
int Advance(const QWidget* widget, const QString& text) {
    QString shown = text;
    shown.remove(QLatin1Char('&'));
    return widget->fontMetrics().horizontalAdvance(shown);
}

// The width each kind of control leaves its text, against what the text takes.
void Measure(const QWidget* widget, std::vector<Cut>& cuts) {
    const QStyle* style = widget->style();
    // Many designed widgets can share a class, so the object name is preferred; the class name
    // serves where none was set.
    const QString where = widget->objectName().isEmpty()
                              ? QString::fromLatin1(widget->metaObject()->className())
                              : widget->objectName();
    // Only a real shortfall is kept: a text that needs 80 px and has 80 fits. Empty texts are
    // passed over, as their control's own margins could otherwise be reported.
    auto check = [&](const QString& text, int needs, int has) {
        if (!text.isEmpty() && needs > has) {
            cuts.push_back({where, text, needs, has});
        }
    };
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // A wrapping label can move words to its next line, and one with a picture shows no text,
        // so width says nothing about either.
        if (!label->wordWrap() && label->pixmap().isNull()) {
            // The margin lies on both sides, the indent on one. Qt gives a negative indent when
            // none was set, which must not make the need smaller.
            const int margins = 2 * label->margin() + std::max(label->indent(), 0);
            // A text in several lines takes the width of its widest.
            int widest = 0;
            for (const QString& line : label->text().split(QLatin1Char('\n'))) {
                widest = std::max(widest, Advance(label, line));
            }
            check(label->text(), widest + margins, label->contentsRect().width());
        }
    } else if (qobject_cast<const QCheckBox*>(widget) != nullptr ||
               qobject_cast<const QRadioButton*>(widget) != nullptr) {
        // The cast needs no check of its own: both classes tried above derive from
        // QAbstractButton.
        const auto* box = static_cast<const QAbstractButton*>(widget);
        const bool check_box = qobject_cast<const QCheckBox*>(widget) != nullptr;
        // The box or dot and the gap behind it come out of the control's width before the text
        // does, and the style sizes them differently for the two kinds.
        const int indicator = style->pixelMetric(
            check_box ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr,
            widget);
        const int spacing = style->pixelMetric(
            check_box ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
            nullptr, widget);
        check(box->text(), indicator + spacing + Advance(box, box->text()), box->width());
    } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget);
        check(button->text(), Advance(button, button->text()) + margin, button->width());
    } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
        const auto* table = qobject_cast<const QTableWidget*>(header->parentWidget());
        // Row headers, and headers outside a QTableWidget, have no column titles to measure.
        if (table == nullptr || header->orientation() != Qt::Horizontal) {
            return;
        }
        const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->horizontalHeaderItem(column);
            // A column without a header item yields null, and a hidden one has size 0, which would
            // be reported as a cut.
            if (item != nullptr && !header->isSectionHidden(column)) {
                check(item->text(), Advance(header, item->text()) + 2 * margin,
                      header->sectionSize(column));
            }
        }
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        // The size hint already includes the frame and the arrow button, so it is compared with
        // the whole width of the control. The date field below is handled the same way.
        check(combo->currentText(), combo->sizeHint().width(), combo->width());
    } else if (const auto* edit = qobject_cast<const QDateTimeEdit*>(widget)) {
        check(edit->text(), edit->sizeHint().width(), edit->width());
    }
}

// The window has to be shown and its events processed first, since layouts give the widgets their
// final sizes only then. The search for children goes down through all levels but leaves out the
// window, which is therefore measured separately.
std::vector<Cut> Cuts(QWidget* window) {
    window->show();
    QApplication::processEvents();
    std::vector<Cut> cuts;
    Measure(window, cuts);
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        // Asks whether the widget would show along with the window, so parts hidden by design, or
        // inside a hidden parent, are not measured.
        if (child->isVisibleTo(window)) {
            Measure(child, cuts);
        }
    }
    window->hide();
    return cuts;
}

// The window is fetched through a function because the table of cases is built before any fixture,
// and so before the windows exist.
struct Window {
    const char* Name;
    std::function<QWidget*(ClientWindows&, TfrmKelvamS&)> Of;
};

void PrintTo(const Window& window, std::ostream* out) {
    *out << window.Name;
}

// The members are built in the order written, and that order matters: the working folder is
// changed before any window exists, and the clock is there before the server that is given it.
// They are destroyed in reverse, so the folder goes last.
class TextsThatFit : public testing::TestWithParam<Window> {
  protected:
    TempFolder folder;
    WorkingFolder home{folder.Path()};
    ClientWindows client{SessionSettings{0, 0, {}}};
    SystemClock clock;
    TfrmKelvamS server{clock, ServerHost::Settings{0}};
    // The server's header row is written as it starts.
    bool serving = server.FormCreate();

    TextsThatFit() {
        // Showing the main window does not log on here, and the registration's failing
        // connection is no error box.
        client.Main.SkipFirstActivation();
        ErrorBox::SetPresenter([](const QString&, const QString&) {});
    }
    // The presenter is shared by the whole process, so the silent one must not outlive this test.
    ~TextsThatFit() override { ErrorBox::SetPresenter(nullptr); }
};

TEST_P(TextsThatFit, AreShownInFull) {
    // Without a started server its header row would be unwritten, and the missing titles would
    // pass unmeasured.
    ASSERT_TRUE(serving);
    const std::vector<Cut> cuts = Cuts(GetParam().Of(client, server));
    // These failures do not end the test, so one run lists every cut text of the window.
    for (const Cut& cut : cuts) {
        ADD_FAILURE() << cut.Where.toStdString() << ": \"" << cut.Text.toStdString() << "\" needs "
                      << cut.Needs << " px, has " << cut.Has;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TextsThatFit,
    testing::Values(
        Window{"ClientMain", [](ClientWindows& c, TfrmKelvamS&) -> QWidget* { return &c.Main; }},
        Window{"Schedule", [](ClientWindows& c, TfrmKelvamS&) -> QWidget* { return c.Schedule; }},
        Window{"Logon", [](ClientWindows& c, TfrmKelvamS&) -> QWidget* { return c.Logon; }},
        Window{"Register", [](ClientWindows& c, TfrmKelvamS&) -> QWidget* { return c.Register; }},
        Window{"Prompt", [](ClientWindows& c, TfrmKelvamS&) -> QWidget* { return c.Prompt; }},
        Window{"Message", [](ClientWindows& c, TfrmKelvamS&) -> QWidget* { return c.IMsg; }},
        Window{"Server", [](ClientWindows&, TfrmKelvamS& s) -> QWidget* { return &s; }}),
    [](const testing::TestParamInfo<Window>& info) { return std::string(info.param.Name); });

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString font = qEnvironmentVariable("KELVAM_FONT");
    if (!font.isEmpty()) {
        if (!QFontDatabase::families().contains(font)) {
            // A missing font ends the program before any test runs. 77 differs from the 0 and 1 of
            // RUN_ALL_TESTS, so a skip can be told from a pass and from a failure.
            std::fprintf(stderr, "SKIPPED: the font %s is not installed\n", qPrintable(font));
            return 77;
        }
        // Has to be in place before the first window is built. It takes effect only where SimSun
        // itself is not installed.
        QFont::insertSubstitution(QStringLiteral("SimSun"), font);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
