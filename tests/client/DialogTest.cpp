/*
 * Drives the logon and registration dialogs with simulated clicks, keys and text, then checks the
 * bytes the server received, the texts shown to the user and the state each dialog ended in. The
 * fixture builds a dialog for a given port and gathers box texts and successful log-ons in lists,
 * which the tests compare afterwards. An address has to be stored before the dialog is shown,
 * because showing it is what starts the connection. A scripted reply is set before the click that
 * asks for it. The last test runs both dialogs against a real ServerHost instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "client/core/ClientState.h"
#include "client/windows/Logon.h"
#include "client/windows/Register.h"
#include "platform/ErrorBox.h"
#include "platform/NoticeBox.h"
#include "server/ServerHost.h"
#include "tests/client/Modal.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/Gbk.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

class DialogTest : public testing::Test {
  protected:
    DialogTest() {
        // An address left in the settings by an earlier test would make a dialog connect where a
        // test expects no connection.
        SettingsFolders::Clear();
        // Both presenters write into this fixture's lists, so a box becomes an entry to compare
        // and does not wait for someone to close it.
        NoticeBox::SetPresenter([this](const QString& text) { notices << text; });
        ErrorBox::SetPresenter([this](const QString&, const QString& text) { errors << text; });
    }
    ~DialogTest() override {
        // Members are destroyed after this body, in reverse order: the lists go first and the
        // dialogs last. A box raised while a dialog is being destroyed would otherwise be written
        // into a list that no longer exists.
        NoticeBox::SetPresenter(nullptr);
        ErrorBox::SetPresenter(nullptr);
    }

    // The logon dialog shown against `port`, connected when an address is stored.
    TfrmLogon& ShowLogon(std::uint16_t port) {
        // The logon keeps a plain pointer to this dialog, so it is built first. It is also
        // declared before the logon and therefore destroyed after it.
        registerDialog = std::make_unique<TfrmRegister>(nullptr, port);
        logon = std::make_unique<TfrmLogon>(
            [this](const LogOnDetails& logOn) {
                // One log-on adds one entry to each list, so the same index in both means the same
                // log-on.
                loggedOn.emplace_back(logOn.Name, logOn.Password);
                hosts.emplace_back(logOn.Host, logOn.LocalIP);
            },
            nullptr, port);
        logon->SetRegisterDialog(registerDialog.get());
        logon->show();
        return *logon;
    }
    TfrmRegister& ShowRegister(std::uint16_t port) {
        registerDialog = std::make_unique<TfrmRegister>(nullptr, port);
        // The logon pointer stays null on this path, so tests of this dialog wait with
        // WaitForConnection on its own socket.
        registerDialog->show();
        return *registerDialog;
    }
    // Dereferences the logon, so ShowLogon must have been called first.
    bool WaitForLogonConnection() { return WaitForConnection(logon->ClientSocket1); }
    static bool WaitForConnection(const ServerConnection& socket) {
        // The wait keeps the event loop running, which the socket needs to finish connecting. It
        // ends as soon as the condition holds and gives up after 5 seconds.
        return QTest::qWaitFor([&] { return socket.IsConnected(); }, 5000);
    }
    // Replaces the whole text without key events, so Chinese text needs no input method and the
    // handling of Enter stays out of play.
    static void Type(QLineEdit* edit, const QString& text) { edit->setText(text); }

    // The name and password each successful log-on handed on.
    std::vector<std::pair<std::string, std::string>> loggedOn;
    // The server's and this end's address each successful log-on handed on.
    std::vector<std::pair<std::string, std::string>> hosts;
    std::unique_ptr<TfrmRegister> registerDialog;
    std::unique_ptr<TfrmLogon> logon;
    // Texts are kept in order of appearance, so comparing the whole list also proves that no extra
    // box came up.
    QStringList notices;
    QStringList errors;
};

TEST_F(DialogTest, TheLogonSendsNameAndPasswordAsGbkAndSucceedsOnTheReplysPrefix) {
    ScriptedServer server;
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmLogon& dialog = ShowLogon(server.listener.Port());
    ASSERT_TRUE(WaitForLogonConnection());

    Type(dialog.EditName, QStringLiteral("张三"));
    Type(dialog.EditPassword, QStringLiteral("口令pw"));
    // The tail shows that a reply counts as success by how it starts, not by being equal to the
    // expected text.
    server.reply = Gbk("登录成功") + " and more";
    QTest::mouseClick(dialog.LogonBtn, Qt::LeftButton);
    // An assertion, because the next line indexes the first request and must not run on an empty
    // list.
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_EQ(server.requests[0], "Login:" + Gbk("张三") + "\x11" + Gbk("口令pw"));
    // The name is taken when the reply comes, not when the button was pressed.
    Type(dialog.EditName, QStringLiteral("李四"));
    // The dialog handles the reply while this wait runs the event loop, so the new name has to be
    // in the box by now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(loggedOn,
              (std::vector<std::pair<std::string, std::string>>{{Gbk("李四"), Gbk("口令pw")}}));
    // The session goes online at the server the dialog reached, from the address it saw.
    EXPECT_EQ(hosts,
              (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "127.0.0.1"}}));
    EXPECT_FALSE(dialog.ClientSocket1.IsConnected());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(DialogTest, ARefusedLogonShowsTheReplyAndTheDialogStaysConnected) {
    ScriptedServer server;
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmLogon& dialog = ShowLogon(server.listener.Port());
    ASSERT_TRUE(WaitForLogonConnection());
    server.reply = Gbk("登录失败");
    QTest::mouseClick(dialog.LogonBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 5000));
    EXPECT_EQ(notices, QStringList{QStringLiteral("登录失败")});
    // With both boxes empty the request still carries its prefix and the separator byte.
    EXPECT_EQ(server.requests, std::vector<std::string>{"Login:\x11"});  // empty boxes
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ClientSocket1.IsConnected());
    EXPECT_TRUE(loggedOn.empty());
}

TEST_F(DialogTest, TheStoredAddressIsReadFromTheSystemFileAndWrittenToTheUsersOnConnecting) {
    ScriptedServer server;
    // The address is stored in the system folder alone, so finding it in the user's file later
    // proves that the dialog wrote it there.
    StoreHost(SettingsFolders::System(), "127.0.0.1");
    TfrmLogon& dialog = ShowLogon(server.listener.Port());
    EXPECT_EQ(dialog.CBHost->text(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(WaitForLogonConnection());
    // Read after the connection is up, because connecting is what triggers the write.
    EXPECT_NE(ReadWholeFile(SettingsFolders::User() + "/Kq.conf").find("HostIP=127.0.0.1"),
              std::string::npos);
}

TEST_F(DialogTest, WithNoStoredAddressNothingConnectsNothingIsSentAndNothingIsCreated) {
    ScriptedServer server;
    TfrmLogon& dialog = ShowLogon(server.listener.Port());
    QTest::mouseClick(dialog.LogonBtn, Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // sent request time to arrive.
    QTest::qWait(100);
    EXPECT_TRUE(server.requests.empty());
    EXPECT_EQ(server.listener.ConnectionCount(), 0u);
    EXPECT_TRUE(dialog.isVisible());
    // Neither showing the dialog nor pressing the button may create the user's settings folder.
    EXPECT_FALSE(std::filesystem::exists(SettingsFolders::User()));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DialogTest, QuitEndsTheLogonWith255AndClosesItsConnection) {
    ScriptedServer server;
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmLogon& dialog = ShowLogon(server.listener.Port());
    ASSERT_TRUE(WaitForLogonConnection());
    QTest::mouseClick(dialog.CloseBtn, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), TfrmLogon::Cancelled);
    EXPECT_FALSE(dialog.isVisible());
    // The dialog closes at once, but the server learns of the closed connection through the event
    // loop, so this has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.listener.ConnectionCount() == 0; }, 5000));
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(DialogTest, EnterMovesThroughTheLogonBoxesAndPressesTheLogonButton) {
    ScriptedServer server;
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmLogon& dialog = ShowLogon(server.listener.Port());
    ASSERT_TRUE(WaitForLogonConnection());
    // A widget reports focus only while its window is the active one, so the hasFocus checks below
    // depend on this.
    QApplication::setActiveWindow(&dialog);
    dialog.EditName->setFocus();
    QTest::keyClick(dialog.EditName, Qt::Key_Return);
    EXPECT_TRUE(dialog.EditPassword->hasFocus());
    QTest::keyClick(dialog.EditPassword, Qt::Key_Return);
    EXPECT_TRUE(dialog.LogonBtn->hasFocus());
    // The first two Enters just move the focus; this one presses the button, which the request
    // arriving at the server proves.
    QTest::keyClick(dialog.LogonBtn, Qt::Key_Return);
    EXPECT_TRUE(server.WaitForRequests(1));
    QTest::keyClick(dialog.CBHost, Qt::Key_Return);  // the last control wraps to the first
    EXPECT_TRUE(dialog.EditName->hasFocus());
}

TEST_F(DialogTest, ARegistrationOfEmptyFieldsSendsTheSeparatorsAndTheDefaultSex) {
    ScriptedServer server;
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmRegister& dialog = ShowRegister(server.listener.Port());
    ASSERT_TRUE(WaitForConnection(dialog.ClientSocket1));
    EXPECT_EQ(dialog.EditHostIP->text(), QStringLiteral("127.0.0.1"));
    server.reply = Gbk("注册成功");
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(server.WaitForRequests(1));
    // Five separators make six fields: password, name, sex, memo and two more. With nothing typed,
    // the sex is the one field that has a value.
    EXPECT_EQ(server.requests[0], "Register:\x11\x11" + Gbk("男") + "\x11\x11\x11");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(notices, QStringList{QStringLiteral("注册成功")});
}

TEST_F(DialogTest, AChangeCarriesTheOldPasswordAfterTheRecordSeparatorOnlyWhileTicked) {
    ScriptedServer server;
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmRegister& dialog = ShowRegister(server.listener.Port());
    ASSERT_TRUE(WaitForConnection(dialog.ClientSocket1));
    // The old password box is hidden until the change box is ticked.
    EXPECT_FALSE(dialog.EditOldPass->isVisible());
    dialog.CBModify->click();
    EXPECT_TRUE(dialog.EditOldPass->isVisible());
    EXPECT_TRUE(dialog.LabelOldPass->isVisible());
    Type(dialog.EditName, QStringLiteral("王五"));
    Type(dialog.EditPass1, QStringLiteral("新"));
    Type(dialog.EditPass2, QStringLiteral("新"));
    dialog.EditSex->setCurrentText(QStringLiteral("女"));
    Type(dialog.EditMemo, QStringLiteral("备注"));
    Type(dialog.EditOldPass, QStringLiteral("旧"));
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(server.WaitForRequests(1));
    // The password comes before the name here, the reverse of the logon request. The old password
    // follows the sixth field after a different separator, 0x12.
    EXPECT_EQ(server.requests[0], "RegModify:" + Gbk("新") + "\x11" + Gbk("王五") + "\x11" +
                                      Gbk("女") + "\x11" + Gbk("备注") + "\x11\x11\x12" +
                                      Gbk("旧"));
    dialog.CBModify->click();
    EXPECT_FALSE(dialog.EditOldPass->isVisible());
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    ASSERT_TRUE(server.WaitForRequests(2));
    // The test does not clear the old password box, so it is the tick, not the box's text, that
    // decides whether the old password is sent.
    EXPECT_EQ(server.requests[1].find('\x12'), std::string::npos);
    // Nine characters is the length of the prefix, which tells a new registration from a change.
    EXPECT_EQ(server.requests[1].substr(0, 9), "Register:");
}

TEST_F(DialogTest, UnequalPasswordsAreRefusedWithoutARequest) {
    ScriptedServer server;
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmRegister& dialog = ShowRegister(server.listener.Port());
    ASSERT_TRUE(WaitForConnection(dialog.ClientSocket1));
    Type(dialog.EditPass1, QStringLiteral("one"));
    Type(dialog.EditPass2, QStringLiteral("two"));
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(notices, QStringList{QStringLiteral("两次口令必须一致")});
    EXPECT_TRUE(server.requests.empty());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogTest, TheRegistrationDialogWithNoStoredAddressShowsTheSocketError) {
    ScriptedServer server;
    TfrmRegister& dialog = ShowRegister(server.listener.Port());
    // Showing the dialog without an address raises the first error and pressing the button raises
    // the second, both without a wait.
    EXPECT_EQ(errors.size(), 1);
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(notices.isEmpty());  // stopped before the password comparison
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogTest, EnterInTheRegistrationHostBoxGoesToTheSeparatorThenWrapsToTheName) {
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    // No server is needed, since the test follows the focus and does not depend on a connection.
    TfrmRegister& dialog = ShowRegister(1);
    QApplication::setActiveWindow(&dialog);
    dialog.EditHostIP->setFocus();
    QTest::keyClick(dialog.EditHostIP, Qt::Key_Return);
    EXPECT_TRUE(dialog.Panel1->hasFocus());
    QTest::keyClick(dialog.Panel1, Qt::Key_Return);
    EXPECT_TRUE(dialog.EditName->hasFocus());
}

TEST_F(DialogTest, RegisteringAndLoggingOnThroughTheDialogsAgainstTheRealServer) {
    TempFolder serverFolder;
    TestClock clock;
    ServerHost host(clock, {0, serverFolder.File("Users.Lst"), PasswordHasher::CheapestCost});
    // The listener has to be open before its port is read for the dialogs below.
    host.OpenListener();
    StoreHost(SettingsFolders::User(), "127.0.0.1");
    TfrmLogon& dialog = ShowLogon(host.Listener().Port());
    ASSERT_TRUE(WaitForLogonConnection());

    // Modal until the reply closes it.
    RunModal(
        *registerDialog, [&] { QTest::mouseClick(dialog.RegisterBtn, Qt::LeftButton); },
        [&] {
            // This step runs while the registration dialog is modal. It is the instance ShowLogon
            // gave to the logon, so both dialogs use the same port.
            TfrmRegister& form = *registerDialog;
            // A failure here leaves just this lambda; the test itself goes on to the checks after
            // RunModal.
            ASSERT_TRUE(WaitForConnection(form.ClientSocket1));
            Type(form.EditName, QStringLiteral("赵六"));
            Type(form.EditPass1, QStringLiteral("密码"));
            Type(form.EditPass2, QStringLiteral("密码"));
            QTest::mouseClick(form.OkBtn, Qt::LeftButton);
        });
    EXPECT_EQ(notices, QStringList{QStringLiteral("注册成功")});

    Type(dialog.EditName, QStringLiteral("赵六"));
    Type(dialog.EditPassword, QStringLiteral("密码"));
    QTest::mouseClick(dialog.LogonBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(loggedOn.size(), 1u);
    EXPECT_EQ(loggedOn[0].first, Gbk("赵六"));
    // Checks the server's side as well: the accepted user must be in its online list, not merely
    // reported by the dialog.
    ASSERT_EQ(host.Directory().OnlineList().size(), 1u);
    EXPECT_EQ(host.Directory().OnlineList()[0]->Name, Gbk("赵六"));
    // Stopped cleanly, the server has the registration in its user file.
    host.CloseUsers();
    EXPECT_NE(ReadWholeFile(serverFolder.File("Users.Lst")).find(Gbk("赵六")), std::string::npos);
}

}  // namespace
