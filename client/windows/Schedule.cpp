#include "client/windows/Schedule.h"

#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimeEdit>
#include <stdexcept>

#include "client/core/ClientState.h"
#include "client/core/Reminder.h"
#include "client/core/ScheduleFile.h"
#include "client/windows/Prompt.h"
#include "common/Clock.h"
#include "common/FileStream.h"
#include "common/StreamError.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/Place.h"
#include "platform/Ring.h"
#include "platform/StringGrid.h"
#include "platform/WindowFont.h"

namespace {

constexpr int DateColumn = 1;
constexpr int TimeColumn = 2;
constexpr int NoteColumn = 3;
constexpr auto StoredDate = "yyyy-MM-dd";

// The last panel of a status bar reaches to the bar's right end whatever its own width. A
// panel is never narrower than its text.
void StatusPanel(QStatusBar* bar, const QString& text, int width, bool last) {
    auto* panel = new QLabel(text, bar);
    width = std::max(width, TextWidth(panel));
    panel->setMinimumWidth(width);
    if (!last) {
        panel->setMaximumWidth(width);
    }
    bar->addWidget(panel, last ? 1 : 0);
}

// The cell editors pass their keys through the window first, as the grid does.
class KeyedDelegate : public QStyledItemDelegate {
  public:
    KeyedDelegate(QObject* keys, QObject* parent) : QStyledItemDelegate(parent), keys_(keys) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        editor->installEventFilter(keys_);
        return editor;
    }

  private:
    QObject* keys_;
};

LocalTime FromDate(const QDate& date) {
    return LocalTime{date.year(), date.month(), date.day(), 0, 0, 0};
}

}  // namespace

TfrmSchedule::TfrmSchedule(const ClientState& state, const Clock& clock, QWidget* parent)
    : FormDialog(parent), state_(state), clock_(clock) {
    setObjectName(QStringLiteral("TfrmSchedule"));
    setWindowTitle(QStringLiteral("定时设置"));
    setFont(WindowFont());
    resize(463, 224);

    StringGridX = StringGrid(this, 1, ColumnWidths, RowHeight);
    StringGridX->setFrameShape(QFrame::Panel);
    StringGridX->setFrameShadow(QFrame::Sunken);
    StringGridX->setLineWidth(2);
    StringGridX->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGridX->setEditTriggers(QAbstractItemView::AnyKeyPressed |
                                 QAbstractItemView::EditKeyPressed);
    StringGridX->setCurrentCell(0, 1);
    StringGridX->setItemDelegate(new KeyedDelegate(this, StringGridX));
    StringGridX->installEventFilter(this);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusPanel(StatusBar, QStringLiteral("[Ctrl+Ins]-增加 [Ctrl+Del]-删除"), 200, false);
    StatusPanel(StatusBar, QStringLiteral("日期和时间双击所在位置录入，备注直接输入"), 50, true);

    auto* layout = Stack(this);
    layout->addWidget(StringGridX);
    layout->addWidget(StatusBar);

    // Children of the window, not of the grid: they are laid over the cell being edited.
    TimePicker = Place(this, new QTimeEdit, 0, 0, 87, 21);
    TimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    TimePicker->hide();
    DatePicker = Place(this, new QDateEdit, 0, 0, 96, 21);
    DatePicker->setCalendarPopup(true);
    DatePicker->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    DatePicker->hide();

    OnSignal(StringGridX, &QTableWidget::cellDoubleClicked, this,
             [this] { StringGridXDblClick(); });
    QObject::connect(
        StringGridX, &QTableWidget::currentCellChanged, this,
        [this](int row, int column, int, int previousColumn) {
            ErrorBox::Guard([&] { StringGridXSelectCell(column, row + 1, previousColumn); });
        });
    OnSignal(StringGridX->verticalScrollBar(), &QScrollBar::valueChanged, this,
             [this] { StringGridXTopLeftChanged(); });
    OnSignal(StringGridX->horizontalScrollBar(), &QScrollBar::valueChanged, this,
             [this] { StringGridXTopLeftChanged(); });
    OnSignal(DatePicker, &QDateEdit::dateChanged, this, [this] { DatePickerChange(); });
    OnSignal(TimePicker, &QTimeEdit::timeChanged, this, [this] { TimePickerChange(); });

    FormCreate();
}

void TfrmSchedule::FormCreate() {
    NeedLoad = true;
}

void TfrmSchedule::FormShow() {
    saveFailed_ = false;
    SetHeaderTexts(StringGridX, {QString(), QStringLiteral("日期"), QStringLiteral("时间"),
                                 QStringLiteral("备注")});
    LoadSchedule();
}

QString TfrmSchedule::Cell(int row, int column) const {
    const QTableWidgetItem* item = StringGridX->item(row - 1, column);
    return item != nullptr ? item->text() : QString();
}

void TfrmSchedule::SetCell(int row, int column, const QString& text) {
    StringGridX->setItem(row - 1, column, new QTableWidgetItem(text));
}

// The file system's encoding of the user's name, as the system names files.
std::optional<std::string> TfrmSchedule::ScheduleFileName() const {
    return ScheduleFile::FileName(QFile::encodeName(FromGbk(state_.MyName)).toStdString());
}

// Once per run, whatever comes of it: a file that does not load whole keeps what was read.
void TfrmSchedule::LoadSchedule() {
    if (!NeedLoad) {
        return;
    }
    NeedLoad = false;
    const auto fileName = ScheduleFileName();
    if (!fileName || !FileExists(*fileName)) {
        return;
    }
    ScheduleFile::Target grid;
    grid.SetRowCount = [this](std::int32_t rows) {
        // The grid always keeps one data row.
        StringGridX->setRowCount(std::max(rows, 1));
        StringGridX->clearContents();
    };
    grid.SetCell = [this](std::int32_t row, int column, MessageText text) {
        SetCell(row + 1, column, FromGbk(text));
    };
    ScheduleFile::Load(*fileName, grid);
}

void TfrmSchedule::SaveSchedule() {
    const MessageText shownName = state_.MyName + ".dat";
    const auto fileName = ScheduleFileName();
    if (!fileName) {
        throw StreamError::CannotCreate(shownName);
    }
    std::vector<ScheduleFile::Row> rows(static_cast<std::size_t>(StringGridX->rowCount()));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < 4; ++column) {
            rows[row][static_cast<std::size_t>(column)] =
                ToGbk(Cell(static_cast<int>(row) + 1, column));
        }
    }
    ScheduleFile::Save(*fileName, rows, shownName);
}

// The save runs at every close. When it fails the window stays, unless the close before this
// one failed too: a file that can never be written must not keep the user in the window.
bool TfrmSchedule::FormCloseQuery() {
    if (ErrorBox::Guard([this] { SaveSchedule(); })) {
        saveFailed_ = false;
        return true;
    }
    if (saveFailed_) {
        saveFailed_ = false;
        return true;
    }
    saveFailed_ = true;
    return false;
}

void TfrmSchedule::done(int result) {
    if (FormCloseQuery()) {
        FormDialog::done(result);
    }
}

// The pickers go over the cell entered, by the sums of the shown columns' widths and rows'
// heights before it, each with its grid line; typing in cells follows the column left.
void TfrmSchedule::StringGridXSelectCell(int column, int row, int columnLeft) {
    int left = StringGridX->columnWidth(0) + 3;
    for (int shown = std::max(1, StringGridX->columnAt(0)); shown < column; ++shown) {
        left += StringGridX->columnWidth(shown) + 1;
    }
    int top = StringGridX->horizontalHeader()->height() + 3;
    for (int shown = std::max(1, StringGridX->rowAt(0) + 1); shown < row; ++shown) {
        top += StringGridX->rowHeight(shown - 1) + 1;
    }
    DatePicker->move(left, top);
    TimePicker->move(left, top);
    DatePicker->hide();
    TimePicker->hide();
    if (columnLeft == TimeColumn || columnLeft == NoteColumn) {
        StringGridX->setEditTriggers(QAbstractItemView::AnyKeyPressed |
                                     QAbstractItemView::EditKeyPressed);
    } else if (columnLeft == DateColumn) {
        StringGridX->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
}

void TfrmSchedule::StringGridXTopLeftChanged() {
    DatePicker->hide();
    TimePicker->hide();
}

// The date is read back by the locale's short form, and in the stored form on every locale,
// since the program writes that form itself.
void TfrmSchedule::StringGridXDblClick() {
    const int row = StringGridX->currentRow() + 1;
    const int column = StringGridX->currentColumn();
    const QString text = Cell(row, column);
    if (column == DateColumn) {
        DatePicker->show();
        DatePicker->raise();
        const QSignalBlocker quiet(DatePicker);
        if (text.isEmpty()) {
            const LocalTime now = clock_.Now();
            SetCell(row, column, QString::fromStdString(DateText(now)));
            DatePicker->setDate(QDate(now.Year, now.Month, now.Day));
            return;
        }
        QDate date = QLocale::system().toDate(text, QLocale::ShortFormat);
        if (!date.isValid()) {
            date = QDate::fromString(text, QLatin1String(StoredDate));
        }
        if (!date.isValid()) {
            throw std::runtime_error("'" + ToGbk(text) + "' is not a valid date");
        }
        DatePicker->setDate(date);
    } else if (column == TimeColumn) {
        TimePicker->show();
        TimePicker->raise();
        const QSignalBlocker quiet(TimePicker);
        if (text.isEmpty()) {
            const LocalTime now = clock_.Now();
            SetCell(row, column, FromGbk(TimeText(now)));
            TimePicker->setTime(QTime(now.Hour, now.Minute, now.Second));
            return;
        }
        LocalTime time;
        if (!ReadTimeText(ToGbk(text), time)) {
            throw std::runtime_error("'" + ToGbk(text) + "' is not a valid time");
        }
        TimePicker->setTime(QTime(time.Hour, time.Minute, time.Second));
    }
}

void TfrmSchedule::DatePickerChange() {
    SetCell(StringGridX->currentRow() + 1, StringGridX->currentColumn(),
            QString::fromStdString(DateText(FromDate(DatePicker->date()))));
}

void TfrmSchedule::TimePickerChange() {
    const QTime time = TimePicker->time();
    SetCell(StringGridX->currentRow() + 1, StringGridX->currentColumn(),
            FromGbk(TimeText(LocalTime{0, 0, 0, time.hour(), time.minute(), time.second()})));
}

bool TfrmSchedule::StringGridXKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const int row = StringGridX->currentRow();
    const int column = StringGridX->currentColumn();
    const int rows = StringGridX->rowCount();
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (column == NoteColumn) {
            StringGridX->setCurrentCell(row + 1 < rows ? row + 1 : row, DateColumn);
        } else {
            StringGridX->setCurrentCell(row, column + 1);
        }
        return true;
    }
    if (control && key == Qt::Key_Insert) {
        // Every row below the current one moves down by one, and an empty row takes its place.
        StringGridX->insertRow(row + 1);
        StringGridX->setCurrentCell(row + 1, DateColumn);
        return true;
    }
    if (control && key == Qt::Key_Delete) {
        if (rows > 1) {
            // The rows below move up into the current one, which stays current.
            StringGridX->removeRow(row);
            StringGridX->setCurrentCell(std::min(row, rows - 2), column);
        }
        return true;
    }
    return false;
}

bool TfrmSchedule::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        bool handled = false;
        ErrorBox::Guard([&] { handled = StringGridXKeyDown(press->key(), press->modifiers()); });
        if (handled) {
            if (watched != StringGridX) {
                // A key in a cell editor ends the editing: the text typed so far stays.
                StringGridX->setFocus();
            }
            return true;
        }
    }
    return FormDialog::eventFilter(watched, event);
}

// Rows are visited in order, each against the clock at its visit. A pass that starts while an
// earlier pass's prompt is open leaves everything to a later pass, so a row is marked fired
// only when its reminder is shown, and never twice.
void TfrmSchedule::CheckReminders() {
    if (prompt_ == nullptr || prompt_->isVisible()) {
        return;
    }
    const int rows = StringGridX->rowCount();
    for (int row = 1; row <= rows && row <= StringGridX->rowCount(); ++row) {
        const QString date = Cell(row, DateColumn);
        const QString time = Cell(row, TimeColumn);
        if (!ReminderDue(ToGbk(Cell(row, 0)), ToGbk(date), ToGbk(time), clock_.Now())) {
            continue;
        }
        SetCell(row, 0, QStringLiteral("*"));
        prompt_->LabelDateTime->setText(date + QLatin1Char(' ') + time);
        prompt_->MemoPrompt->setPlainText(Cell(row, NoteColumn));
        if (OnReminder) {
            OnReminder(Cell(row, NoteColumn));
        }
        Ring::Play();
        prompt_->exec();
    }
}
