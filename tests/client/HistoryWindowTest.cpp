// The history window on Qt's offscreen platform, over a real database in a temporary folder:
// found as one types, the chosen line in its call, exported, cleared, turned off, and opened
// from the main window with Ctrl+H.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "client/session/ConversationHistory.h"
#include "client/windows/ClientWindows.h"
#include "client/windows/DesktopConfig.h"
#include "client/windows/History.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/Gbk.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

namespace {

class HistoryWindowTest : public testing::Test {
  protected:
    // Settings outlast a test: with the history left turned off by an earlier one, none of these
    // lines would be kept, so they are cleared first. The lines form two calls, four with bob and
    // one with carol, who is unproven. The Flush at the end puts all five in the database before a
    // window is shown.
    HistoryWindowTest() {
        SettingsFolders::Clear();
        history.Start("amy", "127.0.0.1");
        const char* said[][2] = {{"bob", "周二开会讨论发布"},
                                 {"amy", "好的，几点"},
                                 {"bob", "下午三点，会议室"},
                                 {"amy", "收到"}};
        history.BeginCall("bob");
        for (const auto& [who, text] : said) {
            history.Line(who, true, Gbk(text));
        }
        history.BeginCall("carol");
        history.Line("carol", false, Gbk("明天会议取消"));
        history.Flush();
    }
    ~HistoryWindowTest() override {
        // Nothing is written while the history's folder goes.
        history.Flush();
        SettingsFolders::Clear();
    }

    // Reads one column from top to bottom, so comparisons check the order too. Column 1 holds the
    // speaker and column 2 the text. Each cell must have an item, as its text is read without a
    // check.
    QStringList Column(int column) const {
        QStringList cells;
        for (int row = 0; row < window.GridResults->rowCount(); ++row) {
            cells << window.GridResults->item(row, column)->text();
        }
        return cells;
    }

    QObject context;
    ConversationHistory history{&context, nullptr, DesktopConfig::OfThisUser()};
    TfrmHistory window{history};
};

TEST_F(HistoryWindowTest, TypingFiltersTheResultsNewestFirstWithWhoSaidIt) {
    window.show();
    EXPECT_EQ(window.GridResults->rowCount(), 5);   // nothing typed: the latest
    window.EditFind->insert(QStringLiteral("会"));  // as an input method commits it
    EXPECT_EQ(Column(2),
              QStringList({QStringLiteral("明天会议取消"), QStringLiteral("下午三点，会议室"),
                           QStringLiteral("周二开会讨论发布")}));
    // The line was recorded under the plain name "carol" with proven false; the mark is added on
    // the way to the table.
    EXPECT_EQ(Column(1), QStringList({QStringLiteral("未验证：carol"), QStringLiteral("bob"),
                                      QStringLiteral("bob")}));
    // Inserted at the cursor, after what is already there, so the search is now for "会议室" and a
    // single line is left.
    window.EditFind->insert(QStringLiteral("议室"));
    EXPECT_EQ(Column(2), QStringList({QStringLiteral("下午三点，会议室")}));
    window.EditFind->setText(QStringLiteral("没说过"));
    EXPECT_EQ(window.GridResults->rowCount(), 0);
}

TEST_F(HistoryWindowTest, AChosenResultShowsTheLinesAroundItInItsOwnCallOnly) {
    window.show();
    window.EditFind->setText(QStringLiteral("几点"));
    ASSERT_EQ(window.GridResults->rowCount(), 1);
    window.GridResults->selectRow(0);
    const QString context = window.MemoContext->toPlainText();
    for (const char* line : {"周二开会讨论发布", "好的，几点", "下午三点，会议室", "收到"}) {
        EXPECT_TRUE(context.contains(QString::fromUtf8(line))) << line;
    }
    // Carol's line is the next one in time but belongs to another call.
    EXPECT_FALSE(context.contains(QStringLiteral("明天会议取消")));
    // The chosen line stands out in bold, which Qt writes as weight 700 in its HTML.
    EXPECT_TRUE(window.MemoContext->toHtml().contains(QStringLiteral("font-weight:700")));
}

TEST_F(HistoryWindowTest, TheShownResultsAreExportedAsUtf8Text) {
    TempFolder out;
    window.show();
    window.EditFind->setText(QStringLiteral("会议"));
    ASSERT_TRUE(window.ExportTo(QString::fromStdString(out.File("历史.txt"))));
    const std::string text = ReadWholeFile(out.File("历史.txt"));
    // Tabs separate the fields and a newline ends the line. The time in front of the first tab is
    // left unchecked.
    EXPECT_NE(text.find("\tbob\t下午三点，会议室\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t未验证：carol\t明天会议取消\n"), std::string::npos) << text;
    // This line is in the same call but does not match the search, so it must stay out of the
    // file.
    EXPECT_EQ(text.find("收到"), std::string::npos);
    // A missing folder is not created; the export reports failure instead.
    EXPECT_FALSE(window.ExportTo(QString::fromStdString(out.File("no/such/folder.txt"))));
}

TEST_F(HistoryWindowTest, ClearingLeavesNothingToFindAndTurningItOffIsKept) {
    window.show();
    window.ClearHistory();
    EXPECT_EQ(window.GridResults->rowCount(), 0);
    window.CBKeep->setChecked(false);
    EXPECT_FALSE(history.Keeping());
    EXPECT_FALSE(ConversationHistory(nullptr, nullptr, DesktopConfig::OfThisUser()).Keeping());
    history.Line("bob", true, Gbk("关掉之后说的"));
    history.Flush();
    window.EditFind->setText(QStringLiteral("之后"));
    EXPECT_EQ(window.GridResults->rowCount(), 0);
}

TEST(HistoryShortcut, CtrlHInTheMainWindowOpensTheHistory) {
    ClientWindows windows{SessionSettings{0, 0, {}}};
    // Must come before the window is first shown.
    windows.Main.SkipFirstActivation();
    windows.Main.show();
    // The window has to be on the screen and active before the key is sent, or the shortcut might
    // not be delivered to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&windows.Main));
    windows.Main.activateWindow();
    QTest::keyClick(&windows.Main, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.History->isVisible(); }, 2000));
    windows.History->close();
}

}  // namespace
