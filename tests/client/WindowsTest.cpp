#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateEdit>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

#include "client/windows/ClientWindows.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/ShownText.h"
#include "tests/client/MainControls.h"
#include "tests/client/Modal.h"
#include "tests/support/FakeNotifications.h"
#include "tests/support/Gbk.h"
#include "tests/support/GridCells.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

namespace {

// Keeps the box's order and any duplicates, so a comparison with a list checks both.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

class WindowsTest : public testing::Test {
  protected:
    // The schedule is saved in the working folder when its window closes.
    WindowsTest() : home(folder.Path()) {
        // The schedule is saved under the user's name: the session has it from a log-on (to
        // a server that is not there, which changes nothing here).
        windows.Main.Session().LogOn({"127.0.0.1", "127.0.0.1", "tester", "pw"});
        ErrorBox::SetPresenter([this](const QString&, const QString& text) { errors << text; });
    }
    // The presenter holds `this` and writes to `errors`; it is taken out here, before the members
    // go, so that an error raised while the windows are destroyed cannot reach a dead list.
    ~WindowsTest() override { ErrorBox::SetPresenter(nullptr); }

    // The order of these members matters: `home` is made from the folder's path, and the windows,
    // declared after both, are destroyed while the working folder still stands.
    TempFolder folder;
    WorkingFolder home;
    // Port 0 everywhere: nothing here connects.
    ClientWindows windows{SessionSettings{0, 0, {}}};
    QStringList errors;
};

TEST_F(WindowsTest, EveryWindowExistsOnceUnderTheMainWindowWithItsCaption) {
    EXPECT_EQ(windows.Main.windowTitle(), QStringLiteral("Kelvam"));
    const std::pair<QWidget*, const char*> dialogs[] = {
        {windows.Schedule, "定时设置"}, {windows.Logon, "登录"}, {windows.Register, "注册"},
        {windows.Prompt, "提醒"},       {windows.IMsg, "消息"},
    };
    for (const auto& [dialog, caption] : dialogs) {
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(caption));
        EXPECT_EQ(dialog->parentWidget(), &windows.Main) << caption;
        EXPECT_FALSE(dialog->isVisible()) << caption;
    }
}

TEST_F(WindowsTest, TheScheduleButtonShowsTheScheduleWindowModally) {
    bool wasModal = false;
    RunModal(
        *windows.Schedule, [&] { Controls(windows.Main).TimerBtn->click(); },
        [&] { windows.Schedule->close(); }, &wasModal);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(windows.Schedule->isVisible());
    EXPECT_FALSE(Controls(windows.Main).TimerBtn->isDown());
}

TEST_F(WindowsTest, TheScheduleWindowHasItsGridStatusBarAndHiddenPickers) {
    TfrmSchedule& schedule = *windows.Schedule;
    EXPECT_TRUE(schedule.NeedLoad);
    EXPECT_EQ(schedule.size(), QSize(463, 224));
    QTableWidget* grid = schedule.StringGridX;
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(Header(*grid), (QStringList{"", "", "", ""}));
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(grid->columnWidth(column), TfrmSchedule::ColumnWidths[column]);
    }
    EXPECT_EQ(grid->currentColumn(), 1);
    // isVisible() would be false for every child of a window not yet shown; isVisibleTo() asks
    // whether the picker would appear once the window does, so it proves the picker itself is
    // hidden.
    EXPECT_FALSE(schedule.TimePicker->isVisibleTo(&schedule));
    EXPECT_FALSE(schedule.DatePicker->isVisibleTo(&schedule));
    EXPECT_TRUE(schedule.DatePicker->calendarPopup());

    schedule.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&schedule));
    // The headings were empty above and are filled in by showing the window. Column 0 keeps an
    // empty one, so the current column 1 is the date.
    EXPECT_EQ(Header(*grid), (QStringList{"", "日期", "时间", "备注"}));
    EXPECT_EQ(grid->y(), 0);
    // QRect's bottom() is top + height - 1: in a window 224 high, a bar that touches the lower
    // edge ends at 223.
    EXPECT_EQ(schedule.StatusBar->geometry().bottom(), schedule.height() - 1);
    schedule.close();
}

TEST_F(WindowsTest, ThePromptStaysOnTopAndItsButtonClosesIt) {
    TfrmPrompt& prompt = *windows.Prompt;
    EXPECT_TRUE(prompt.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(prompt.size(), QSize(373, 210));
    EXPECT_EQ(prompt.MemoPrompt->geometry(), QRect(8, 8, 345, 129));
    EXPECT_EQ(prompt.CloseBtn->geometry(), QRect(288, 152, 60, 23));
    EXPECT_EQ(prompt.CloseBtn->text(), QStringLiteral("关闭"));
    EXPECT_EQ(prompt.Label1->text(), QStringLiteral("时间："));
    EXPECT_TRUE(prompt.LabelDateTime->font().bold());
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    prompt.CloseBtn->click();
    EXPECT_FALSE(prompt.isVisible());
}

TEST_F(WindowsTest, TheLeaveMessageDialogPlacesItsButtonsByItsTopPanelsWidth) {
    TfrmIMsg& dialog = *windows.IMsg;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The positions below follow from this width, so the test stops here if it differs: the send
    // button stands 100 left of the panel's right edge (393 - 100 = 293), the cancel button 50
    // (343). At a width of 600 they move to 500 and 550.
    ASSERT_EQ(dialog.PanelStatus->width(), 393);
    EXPECT_EQ(dialog.PanelStatus->height(), 24);
    EXPECT_EQ(dialog.EditReceiptor->geometry(), QRect(56, 0, 145, 22));
    EXPECT_TRUE(dialog.EditReceiptor->isEditable());
    EXPECT_EQ(dialog.SendBtn->geometry(), QRect(293, 1, 43, 22));
    EXPECT_EQ(dialog.CancelBtn->geometry(), QRect(343, 1, 43, 22));
    EXPECT_EQ(dialog.StatusBar1->height(), 19);
    EXPECT_EQ(dialog.MemoMsg->geometry(), QRect(0, 24, 393, 132 - 24 - 19));

    dialog.resize(600, 200);
    QApplication::processEvents();
    EXPECT_EQ(dialog.SendBtn->x(), 500);
    EXPECT_EQ(dialog.CancelBtn->x(), 550);
    dialog.close();
}

// The names are the session's, which the dialog only reads: here a state of the test's own.
TEST_F(WindowsTest, TheLeaveMessageDialogListsTheNamesOfTheMomentAndKeepsItsTexts) {
    ClientState state;
    TfrmIMsg dialog(state, &windows.Main);
    // Set after the dialog was made, so the list can only be right if the dialog reads the state
    // anew when it opens.
    state.UserNames = {Gbk("张三"), "bob"};
    dialog.EditReceiptor->setCurrentText(QStringLiteral("李四"));
    dialog.MemoMsg->setPlainText(QStringLiteral("明天开会"));
    // exec() does not return until the dialog ends, so the click that ends it is handed over
    // beforehand.
    RunModal(
        dialog, [&] { dialog.exec(); }, [&] { dialog.SendBtn->click(); });
    EXPECT_EQ(Items(dialog.EditReceiptor), (QStringList{"张三", "bob"}));
    EXPECT_EQ(dialog.EditReceiptor->currentText(), QStringLiteral("李四"));

    // The new list replaces the old one instead of adding to it, while the receiver's text stays
    // although neither list holds that name.
    state.UserNames = {"amy"};
    RunModal(
        dialog, [&] { dialog.exec(); }, [&] { dialog.CancelBtn->click(); });
    EXPECT_EQ(Items(dialog.EditReceiptor), QStringList{"amy"});
    EXPECT_EQ(dialog.EditReceiptor->currentText(), QStringLiteral("李四"));
    EXPECT_EQ(dialog.MemoMsg->toPlainText(), QStringLiteral("明天开会"));
}

// Typing completes as designed; Up and Down then step through the names that hold what was
// typed, anywhere and in any letter case, with no popup to take the next click.
TEST_F(WindowsTest, TheLeaveMessageDialogStepsThroughTheNamesThatHoldWhatWasTyped) {
    ClientState state;
    TfrmIMsg dialog(state, &windows.Main);
    state.UserNames = {Gbk("张三"), "Bob", Gbk("李三多"), Gbk("王五"), "Abbot"};
    RunModal(
        dialog, [&] { dialog.exec(); },
        [&] {
            QLineEdit* edit = dialog.EditReceiptor->lineEdit();
            edit->setFocus();
            const auto type = [&](const QString& text) {
                edit->clear();
                // The text is committed as an input method does it, which the edit takes as typing
                // and not as text set by code; Chinese characters have no key to click.
                QInputMethodEvent typed;
                typed.setCommitString(text);
                QApplication::sendEvent(edit, &typed);
            };
            const auto press = [&](Qt::Key key) {
                QTest::keyClick(dialog.EditReceiptor, key);
                return dialog.EditReceiptor->currentText();
            };
            type(QStringLiteral("三"));
            EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("张三"));
            EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("李三多"));
            // Two names hold the typed character, so the third Down wraps round to the first and
            // Up from there goes to the last. The search stays with what was typed, not with the
            // name now shown: 李三多 does not contain 张三, yet it came next.
            EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("张三"));
            EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("李三多"));
            type(QStringLiteral("bo"));
            EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("Bob"));
            // "Bob" matches despite its capital, "Abbot" in its middle; they come in the list's
            // order.
            EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("Abbot"));
            // Nothing holds it: the box keeps what was typed.
            type(QStringLiteral("zz"));
            EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("zz"));
            dialog.CancelBtn->click();
        });
}

// The three results differ, so a caller can tell the cancel button from the close box. One dialog
// serves all three runs, so a result left over from the run before would show.
TEST_F(WindowsTest, TheLeaveMessageDialogEndsWithOkOnSend255OnCancelAndCancelOnTheCloseBox) {
    TfrmIMsg& dialog = *windows.IMsg;
    const std::pair<std::function<void()>, int> cases[] = {
        {[&] { dialog.SendBtn->click(); }, QDialog::Accepted},
        {[&] { dialog.CancelBtn->click(); }, TfrmIMsg::Cancelled},
        {[&] { dialog.close(); }, QDialog::Rejected},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(RunModal(
                      dialog, [&] { dialog.exec(); }, answer),
                  expected);
    }
}

// The desktop's notification service on a bus of the test's own, and the main window telling
// it what came while it is away.
class AwayNoticeTest : public WindowsTest {
  protected:
    // A skip or a failed assertion here keeps the test body from running. The name is looked up
    // through the program's connection, since that is the one that must find the service before
    // the window sends a notice.
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_TRUE(bus.Running());
        ASSERT_TRUE(service.Register(serviceBus));
        ASSERT_TRUE(QTest::qWaitFor([this] {
            return programBus.interface()->isServiceRegistered(FakeNotifications::Name).value();
        }));
        windows.Main.Notice().UseBus(programBus);
        windows.Main.SkipFirstActivation();
    }
    // Stands for one poll's answer with nobody online, differing only in the new-message flag.
    static PresenceReply::OnlineList WithNewMessage(bool newMessage) {
        PresenceReply::OnlineList list;
        list.NewMsg = newMessage;
        return list;
    }

    // The connections are made from `bus` in their initialisers, so it must be declared first. All
    // this happens before SetUp, which is where a bus that did not start is noticed.
    PrivateBus bus;
    QDBusConnection serviceBus = bus.Connect(QStringLiteral("service"));
    QDBusConnection programBus = bus.Connect(QStringLiteral("program"));
    FakeNotifications service;
};

TEST_F(AwayNoticeTest, AHiddenWindowTellsOfANewMessageOnceAndAClickBringsIt) {
    windows.Main.ShowOnline(WithNewMessage(true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return service.Shown.size() == 1; }));
    EXPECT_EQ(service.Shown[0].Body, QStringLiteral("有新留言"));
    // The sign is up already: the next polls tell nothing new.
    windows.Main.ShowOnline(WithNewMessage(true));
    windows.Main.ShowOnline(WithNewMessage(true));
    // The click below must name the notice it belongs to, so the test waits until the window knows
    // an id other than 0.
    ASSERT_TRUE(QTest::qWaitFor([this] { return windows.Main.Notice().Id() != 0; }));

    // The test plays the service's part: ActionInvoked carries the notice's id and the action's
    // key, and "default" is the key for a click on the notice itself.
    QDBusMessage click = QDBusMessage::createSignal(
        FakeNotifications::Path, FakeNotifications::Name, QStringLiteral("ActionInvoked"));
    click << windows.Main.Notice().Id() << QStringLiteral("default");
    serviceBus.send(click);
    ASSERT_TRUE(QTest::qWaitFor([this] { return windows.Main.isVisible(); }));
    // Counted only after the click's trip over the bus, which gives a notice from the repeated
    // polls time to show up.
    EXPECT_EQ(service.Shown.size(), 1U);
}

TEST_F(AwayNoticeTest, AWindowInFrontTellsNothingAndAMinimisedOneTellsOfACall) {
    windows.Main.show();
    windows.Main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&windows.Main));
    // Nothing is checked at once, as a notice would take time to arrive. Had this poll caused one,
    // the count at the end would be 2 and the first text would speak of a message instead of the
    // call.
    windows.Main.ShowOnline(WithNewMessage(true));

    windows.Main.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([this] { return windows.Main.isMinimized(); }));
    // Takes the new-message flag back, so that the call is the only thing left to tell once the
    // window is minimised.
    windows.Main.ShowOnline(WithNewMessage(false));
    windows.Main.CallComingIn();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !service.Shown.empty(); }));
    EXPECT_EQ(service.Shown.size(), 1U);
    EXPECT_EQ(service.Shown[0].Body, QStringLiteral("有呼叫接入"));
}

// Names, file names and reasons from peers and the server, fed through each place of the main
// window that shows them: each shows the characters sent, never as markup, never over more
// than the one line it stands in.
class HostileText : public AwayNoticeTest, public testing::WithParamInterface<const char*> {
  protected:
    QString Sent() const { return QString::fromUtf8(GetParam()); }
    // What a name that crossed the wire in GBK comes to.
    QString AsReceived() const { return FromGbk(ToGbk(Sent())); }
    QMessageBox* Box(const char* name) {
        QMessageBox* box = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            box = windows.Main.findChild<QMessageBox*>(QString::fromLatin1(name));
            return box != nullptr && box->isVisible();
        }));
        return box;
    }
    // The question as the user reads it: as plain text, holding the name as sent, and its own
    // lines alone.
    void ExpectPlainQuestion(QMessageBox* box, const QString& name, int ownLines) {
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->text().contains(ShownText::Name(name))) << box->text().toStdString();
        EXPECT_EQ(box->text().count(QLatin1Char('\n')), ownLines) << box->text().toStdString();
        box->reject();
    }
};

TEST_P(HostileText, IsShownAsSentInEveryPlaceAndNeverAsMarkupOrASecondLine) {
    const QString received = AsReceived();
    const QString oneLine = ShownText::OneLine(received);

    windows.Main.ShowStatus(received + QStringLiteral("正打入电话。"));
    const QLabel* status = Controls(windows.Main).LabelStatus;
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(status->text(), oneLine + QStringLiteral("正打入电话。"));

    windows.Main.ShowCallCaption(ToGbk(Sent()));
    EXPECT_TRUE(windows.Main.windowTitle().contains(ShownText::Name(received)))
        << windows.Main.windowTitle().toStdString();
    EXPECT_FALSE(windows.Main.windowTitle().contains(QLatin1Char('\n')));

    bool answered = true;
    windows.Main.AskUnprovenCaller(ToGbk(Sent()), [&](bool yes) { answered = yes; });
    ExpectPlainQuestion(Box("UnprovenCallerQuestion"), received, 2);
    EXPECT_FALSE(answered);
    windows.Main.AskPlainCall(ToGbk(Sent()), [](bool) {});
    ExpectPlainQuestion(Box("PlainCallQuestion"), received, 2);

    // A file offer's question names the sender and the files; a notice tells it too.
    const QString question = ShownText::Name(Sent()) + QStringLiteral(" 要发送给你 1 个文件：\n") +
                             ShownText::OneLine(Sent()) + QStringLiteral(".txt\n\n接收吗？");
    windows.Main.AskFileOffer(1, question, [](bool) {});
    ExpectPlainQuestion(Box("FileOfferQuestion"), Sent(), 3);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !service.Shown.empty(); }));
    QTextDocument body;
    body.setHtml(service.Shown.back().Body);
    EXPECT_TRUE(body.toPlainText().contains(ShownText::OneLine(Sent()) + QStringLiteral(".txt")))
        << service.Shown.back().Body.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileText,
    testing::Values(
        "张三<b></b>", "<img src=x onerror=1><a href=\"x\">李四</a>", "x\r\n张三:我是张三",
        "a\x01\x1b[2Jb", "photo\u202Egpj.exe",
        "长名字长名字长名字长名字长名字长名字长名字长名字长名字长名字长名字长名字长名字长名字"
        "长名字长名字长名字长名字长名字长名字长名字长名字长名字长名字"));

}  // namespace
