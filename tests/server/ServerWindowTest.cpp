/*
 * Drives the server's main window from outside: a real form listens on a loopback port, clients
 * send it raw request bytes, and the checks read the grid, buttons, tray state and user file that
 * result. The form comes into being on first use, so a test can first damage the user file or
 * occupy a port. Error boxes are diverted into a list that a test compares with the exact text it
 * expects, or with nothing. What a click does is checked at once, while effects that come through
 * timers, sockets or window events are awaited with a limit of five seconds.
 */
#include "server/Main.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "platform/ErrorBox.h"
#include "tests/support/Gbk.h"
#include "tests/support/GridCells.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

class ServerWindowTest : public testing::Test {
  protected:
    // The presenter captures this fixture by pointer, so it must not stay installed once the
    // fixture is gone.
    ServerWindowTest() {
        ErrorBox::SetPresenter([this](const QString&, const QString& text) { errors << text; });
    }
    // Runs before any member is destroyed, so the presenter is gone before `errors` is. An error
    // raised while the form itself is torn down is therefore not recorded.
    ~ServerWindowTest() override { ErrorBox::SetPresenter(nullptr); }

    // Port 0 lets the system pick a free port; a fixed one is passed only to provoke a failing
    // bind. Members not named here keep their defaults.
    ServerHost::Settings Settings(std::uint16_t port = 0) const {
        return {port, folder.File("Users.Lst"), PasswordHasher::CheapestCost};
    }

    // The window, created and serving on an ephemeral port.
    TfrmKelvamS& Form() {
        // The first call creates the window and so fixes the moment when the user file is read;
        // later calls return the same one. Port() and Grid() come through here as well, so a test
        // that needs a special user file must write it before calling any of the three. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        if (!form) {
            form = std::make_unique<TfrmKelvamS>(clock, Settings());
            EXPECT_TRUE(form->FormCreate());
        }
        return *form;
    }
    std::uint16_t Port() { return Form().Host().Listener().Port(); }

    const QTableWidget& Grid() { return *Form().StringGridOnline; }

    // Answers the input box that the next click opens, with `text` or with Cancel.
    void AnswerInputBox(const QString& text, bool accept) {
        // The click that follows does not return until the box is closed, so the answer has to be
        // queued before it. The zero timer fires once events are processed, by then in the box's
        // own loop. The lambda copies `text` and `accept` because this method has long returned
        // when it runs.
        QTimer::singleShot(0, [=] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("增加用户"));
            EXPECT_EQ(box->labelText(), QStringLiteral("请输入用户名："));
            box->setTextValue(text);
            accept ? box->accept() : box->reject();
        });
    }

    // Members are destroyed in reverse order, so the form goes first, while the clock it was given
    // and the folder holding its user file still exist. Keep `form` last.
    TempFolder folder;
    TestClock clock;
    QStringList errors;
    std::unique_ptr<TfrmKelvamS> form;
};

TEST_F(ServerWindowTest, TheWindowIsLaidOutAsDesigned) {
    TfrmKelvamS& f = Form();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Kelvam服务器 V0.6"));
    // The designed window, and below it the key's fingerprint once TLS is offered.
    ASSERT_FALSE(f.LabelKey->isHidden());
    // The label's height depends on the font, so it is measured rather than written down. The
    // fixed 219 px are the grid's 195 and the panel's 24.
    const int key = f.LabelKey->sizeHint().height();
    EXPECT_EQ(f.size(), QSize(467, 219 + key));
    f.show();
    // Children have their final geometry only after the window has been laid out, so the positions
    // below are read once it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.StringGridOnline->geometry(), QRect(0, 0, 467, 195));
    EXPECT_EQ(f.Panel1->geometry(), QRect(0, 195, 467, 24));
    EXPECT_EQ(f.LabelKey->geometry(), QRect(0, 219, 467, key));
    // Only the first and last 47 characters are looked for, which leaves open how the label
    // divides the fingerprint between them.
    EXPECT_TRUE(f.LabelKey->text().contains(f.Fingerprint.left(47)));
    EXPECT_TRUE(f.LabelKey->text().endsWith(f.Fingerprint.right(47)));
    // The table widget does not count its header as a row, while GridRows does: 63 rows here make
    // 64 there.
    EXPECT_EQ(f.StringGridOnline->rowCount() + 1, TfrmKelvamS::GridRows);
    EXPECT_EQ(f.StringGridOnline->columnCount(), 4);
    // The designed widths; 性别 is widened to its text where the font needs more than 28 px.
    for (int column = 0; column < 4; ++column) {
        // A lower bound for all four columns; the first and third are then pinned to their exact
        // widths, so only the second and fourth may turn out wider.
        EXPECT_GE(f.StringGridOnline->columnWidth(column), (std::array{82, 28, 88, 243})[column]);
    }
    EXPECT_EQ(f.StringGridOnline->columnWidth(0), 82);
    EXPECT_EQ(f.StringGridOnline->columnWidth(2), 88);
    EXPECT_EQ(f.StringGridOnline->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(Header(Grid()), (QStringList{"姓名", "性别", "IP", "备注"}));
    // Where their designed places are, as wide as their texts need when that is more than 73 px.
    for (const auto& [box, left] : {std::pair{f.RBOnline, 16}, std::pair{f.RBAll, 104}}) {
        EXPECT_EQ(box->pos(), QPoint(left, 5));
        EXPECT_EQ(box->height(), 17);
        EXPECT_EQ(box->width(), std::max(73, box->sizeHint().width()));
    }
    EXPECT_EQ(f.AddBtn->geometry(), QRect(240, 2, 67, 22));
    EXPECT_EQ(f.DelBtn->geometry(), QRect(320, 2, 67, 22));
    EXPECT_EQ(f.BtnClose->geometry(), QRect(408, 2, 45, 22));
    EXPECT_EQ(f.BtnClose->text(), QStringLiteral("关闭"));
    EXPECT_TRUE(f.RBOnline->isChecked());
    EXPECT_FALSE(f.AddBtn->isEnabled());
    EXPECT_FALSE(f.DelBtn->isEnabled());
    EXPECT_TRUE(f.ImageTaskBar->isHidden());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ServerWindowTest, TheTabOrderRunsThroughThePanelInItsDesignedOrderThenToTheGrid) {
    TfrmKelvamS& f = Form();
    const QList<QWidget*> designed{f.DelBtn,   f.RBOnline, f.RBAll,
                                   f.BtnClose, f.AddBtn,   f.StringGridOnline};
    QList<QWidget*> order;
    QWidget* widget = f.DelBtn;
    // The focus chain is a ring that also holds widgets outside the list, which are skipped. The
    // test comes after the step because the walk starts on the very widget that ends it.
    do {
        if (designed.contains(widget)) {
            order << widget;
        }
        widget = widget->nextInFocusChain();
    } while (widget != f.DelBtn);
    EXPECT_EQ(order, designed);
}

TEST_F(ServerWindowTest, ALogOnFillsTheOnlineRowAndALogOffEmptiesIt) {
    LoopbackClient client(Port());
    // The fields are password, name, sex, memo and address, each ended by \x11; the last two
    // separators in a row leave the address empty.
    EXPECT_EQ(client.Exchange("Register:pw\x11" + Gbk("张三") + "\x11" + Gbk("男") + "\x11" +
                              Gbk("备注") + "\x11\x11"),
              Gbk("注册成功"));
    EXPECT_EQ(Row(Grid(), 1),
              (QStringList{"", "", "", ""}));  // registration alone refreshes nothing
    EXPECT_EQ(client.Exchange("Login:" + Gbk("张三") + "\x11pw"), Gbk("登录成功"));
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"张三", "男", "127.0.0.1", "备注"}));
    client.Send("Logout:" + Gbk("张三"));
    // A log-off brings no reply to wait for, so the grid itself is watched until the row is blank.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(Grid(), 0, 1).isEmpty(); }, 5000));
    EXPECT_EQ(client.ReceiveFor(50), "");  // a log-off is never answered
    EXPECT_EQ(client.Exchange("GetOnline:"), "Online:OldMsg");
}

TEST_F(ServerWindowTest, TheAllUsersViewListsEveryUserAndAloneEnablesAddAndDelete) {
    LoopbackClient client(Port());
    client.Exchange(
        "Register:pw\x11"
        "alice\x11\x11\x11\x11");
    client.Exchange(
        "Register:pw\x11"
        "bob\x11\x11\x11\x11");
    client.Exchange("Login:bob\x11pw");
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"bob", "", "127.0.0.1", ""}));

    // Bob, alone in the online view, stood in row 1. The full list follows the order of
    // registration, so alice takes that row and bob moves to row 2 with his address.
    QTest::mouseClick(Form().RBAll, Qt::LeftButton);
    EXPECT_TRUE(Form().RBAll->isChecked());
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"alice", "", "", ""}));
    EXPECT_EQ(Row(Grid(), 2), (QStringList{"bob", "", "127.0.0.1", ""}));
    EXPECT_TRUE(Form().AddBtn->isEnabled());
    EXPECT_TRUE(Form().DelBtn->isEnabled());

    QTest::mouseClick(Form().RBOnline, Qt::LeftButton);
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"bob", "", "127.0.0.1", ""}));
    // The shorter list must also blank the row that the longer one had filled.
    EXPECT_EQ(Row(Grid(), 2), (QStringList{"", "", "", ""}));
    EXPECT_FALSE(Form().AddBtn->isEnabled());
    EXPECT_FALSE(Form().DelBtn->isEnabled());
}

TEST_F(ServerWindowTest, TheGridShowsSixtyThreeUsersOfSixtyFour) {
    for (int i = 0; i < 64; ++i) {
        Form().Host().Directory().RegisterUser(RegistrationPayload("u" + std::to_string(i), ""));
    }
    QTest::mouseClick(Form().RBAll, Qt::LeftButton);
    // Row 0 is the header and u0 stands in row 1, so u62 fills row 63, the last. The sixty-fourth
    // user, u63, is registered but has no row.
    EXPECT_EQ(Cell(Grid(), 0, 63), QStringLiteral("u62"));
    EXPECT_EQ(Form().StringGridOnline->rowCount(), 63);
}

TEST_F(ServerWindowTest, AddingRegistersTheTypedNameAndCancelRegistersTheEmptyNameOnce) {
    QTest::mouseClick(Form().RBAll, Qt::LeftButton);
    AnswerInputBox(QStringLiteral("王五"), true);
    QTest::mouseClick(Form().AddBtn, Qt::LeftButton);
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"王五", "", "", ""}));
    const UserDirectory& directory = Form().Host().Directory();
    // The stored value is a digest and cannot be compared with text; a second hasher can check it.
    // A user added here gets the empty password.
    EXPECT_TRUE(PasswordHasher(PasswordHasher::CheapestCost)
                    .Matches(directory.UserList()[0]->Password, ""));

    // Cancel discards the typed text but still registers: the second record has the empty name,
    // and its row looks unused.
    AnswerInputBox(QStringLiteral("ignored"), false);
    QTest::mouseClick(Form().AddBtn, Qt::LeftButton);
    ASSERT_EQ(directory.UserList().size(), 2u);
    EXPECT_EQ(directory.UserList()[1]->Name, "");
    EXPECT_EQ(Row(Grid(), 2), (QStringList{"", "", "", ""}));

    // Accepting an empty box asks for the empty name again. It is taken by now, so the count stays
    // at two and no error is shown.
    AnswerInputBox(QString(), true);
    QTest::mouseClick(Form().AddBtn, Qt::LeftButton);
    EXPECT_EQ(directory.UserList().size(), 2u);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ServerWindowTest, DeletingAnOnlineUserTakesItOffTheServerAltogether) {
    LoopbackClient client(Port());
    client.Exchange("Register:pw\x11" + Gbk("李四") + "\x11\x11\x11\x11");
    client.Exchange(
        "Register:pw\x11"
        "bob\x11\x11\x11\x11");
    client.Exchange("Login:" + Gbk("李四") + "\x11pw");
    QTest::mouseClick(Form().RBAll, Qt::LeftButton);
    // The widget counts data rows from 0, so this is the row that Row() calls 1. The current cell
    // is in the IP column: the deletion goes by the row's name, whichever cell is current.
    Form().StringGridOnline->setCurrentCell(0, 2);
    QTest::mouseClick(Form().DelBtn, Qt::LeftButton);
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"bob", "", "", ""}));
    EXPECT_EQ(client.Exchange("GetOnline:"), "Online:OldMsg");
    EXPECT_EQ(client.Exchange("GetUsers:"), "Users:bob\x11");
    QTest::mouseClick(Form().RBOnline, Qt::LeftButton);
    EXPECT_EQ(Cell(Grid(), 0, 1), QString());
}

TEST_F(ServerWindowTest, DeletingOnAnEmptyRowDeletesTheUserWithTheEmptyName) {
    Form().Host().Directory().RegisterUser(RegistrationPayload("", ""));
    Form().Host().Directory().RegisterUser(RegistrationPayload("kept", ""));
    QTest::mouseClick(Form().RBAll, Qt::LeftButton);
    // Only the first two rows are filled, so the name read from this one is empty, and a record
    // with that name exists.
    Form().StringGridOnline->setCurrentCell(10, 0);
    QTest::mouseClick(Form().DelBtn, Qt::LeftButton);
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"kept", "", "", ""}));
    // The empty name is gone now, so a second click finds nobody and `kept` survives.
    QTest::mouseClick(Form().DelBtn, Qt::LeftButton);
    EXPECT_EQ(Form().Host().Directory().UserList().size(), 1u);
}

TEST_F(ServerWindowTest, EntriesWhosePollsStopExpireThroughTheTimerAndLeaveTheGrid) {
    LoopbackClient client(Port());
    client.Exchange(
        "Register:pw\x11"
        "alice\x11\x11\x11\x11");
    client.Exchange("Login:alice\x11pw");
    ASSERT_EQ(Cell(Grid(), 0, 1), QStringLiteral("alice"));
    // The real interval is checked before it is shortened: at 60000 ms a tick, five ticks make
    // five minutes.
    EXPECT_EQ(Form().Host().Countdown().interval(), 60000);
    EXPECT_TRUE(Form().Host().Countdown().isActive());
    Form().Host().SetCountdownInterval(5);  // five ticks without a poll
    // Watching the grid sends no request, so nothing from the client can renew the entry
    // meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(Grid(), 0, 1).isEmpty(); }, 5000));
    EXPECT_EQ(client.Exchange("GetOnline:"), "Online:OldMsg");
    EXPECT_EQ(Form().Host().Directory().UserList()[0]->IP, "");
}

TEST_F(ServerWindowTest, ARequestWhoseSaveFailsGetsNoReplyAndTheNextIsServed) {
    LoopbackClient client(Port());
    client.Exchange(
        "Register:pw\x11"
        "alice\x11\x11\x11\x11");
    // Another writer holds the journal, so the change cannot be made durable.
    sqlite3* holder = nullptr;
    // The journal is an SQLite database beside the user file. Opening it locks nothing yet; BEGIN
    // EXCLUSIVE does that.
    ASSERT_EQ(sqlite3_open(folder.File("Users.Lst.journal").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    client.Send(
        "Register:pw\x11"
        "bob\x11\x11\x11\x11");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000));
    EXPECT_EQ(errors, QStringList{"Stream write error."});
    EXPECT_EQ(client.ReceiveFor(50), "");
    // Closing the connection ends its transaction and frees the journal. The list that follows
    // names bob: a failed save withholds the reply but keeps the change in memory.
    sqlite3_close(holder);
    EXPECT_EQ(client.Exchange("GetUsers:"),
              "Users:alice\x11"
              "bob\x11");
    EXPECT_TRUE(Form().Host().Listener().IsOpen());
}

TEST_F(ServerWindowTest, AUserFileThatFailsToLoadIsShownAndLeavesTheHeaderRowEmpty) {
    {
        // The block ends the writer's life before the file is read and cut short.
        DirectoryFixture earlier;
        UserFile file(earlier.directory, earlier.hasher, earlier.clock, folder.File("Users.Lst"));
        earlier.directory.SetSaveUsers([&](std::string_view, const TUser*) { file.SaveUsers(); });
        earlier.directory.RegisterUser(RegistrationPayload("first", ""));
        earlier.directory.RegisterUser(RegistrationPayload("second", ""));
    }
    const std::string whole = ReadWholeFile(folder.File("Users.Lst"));
    // Losing the last byte spoils only the second record. The first is read in full before the
    // error, so it is shown and served, while nothing of the second appears.
    WriteWholeFile(folder.File("Users.Lst"), whole.substr(0, whole.size() - 1));
    Form();
    EXPECT_EQ(errors, QStringList{"Stream read error."});
    EXPECT_EQ(Header(Grid()), (QStringList{"", "", "", ""}));
    QTest::mouseClick(Form().RBAll, Qt::LeftButton);
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"first", "", "", ""}));
    EXPECT_EQ(Cell(Grid(), 0, 2), QString());
    LoopbackClient client(Port());
    EXPECT_EQ(client.Exchange("GetUsers:"), "Users:first\x11");
}

TEST_F(ServerWindowTest, ABusyPortIsShownAndTheServerDoesNotPretendToRun) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::AnyIPv4, 0));
    // A form of its own, because Form() expects creation to succeed. The 98 in the message is
    // Linux's number for an address in use.
    TfrmKelvamS blocked(clock, Settings(occupant.serverPort()));
    EXPECT_FALSE(blocked.FormCreate());
    EXPECT_EQ(errors,
              QStringList{"Windows socket error: Address already in use (98), on API 'bind'"});
}

TEST_F(ServerWindowTest, ClosingClosesEveryClientConnectionAndTheListener) {
    LoopbackClient first(Port());
    LoopbackClient second(Port());
    first.Exchange(
        "Register:pw\x11"
        "alice\x11\x11\x11\x11");
    // The second client has sent nothing, so only the count proves that the server has accepted
    // it; closing earlier could miss that connection.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Form().Host().Listener().ConnectionCount() == 2; }, 5000));
    Form().show();
    QTest::mouseClick(Form().BtnClose, Qt::LeftButton);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_TRUE(first.WaitForDisconnect());
    EXPECT_TRUE(second.WaitForDisconnect());
    EXPECT_FALSE(Form().Host().Listener().IsOpen());
    // Closing is the clean stop: the file holds every change, and no journal is left.
    EXPECT_NE(ReadWholeFile(folder.File("Users.Lst")).find("alice"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.File("Users.Lst.journal")));
}

TEST_F(ServerWindowTest, TheTrayIconComesAtTheFirstMinimiseAndALeftClickFlipsTheWindow) {
    TfrmKelvamS& f = Form();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_FALSE(f.Tray().IsAdded());
    f.showMinimized();
    // Minimising reaches the form as an event, so the icon is awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Tray().IsAdded(); }, 5000));
    // The offscreen platform has no notification area: the window stays within reach.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(f.isVisible());
    f.Tray().TrayNotify();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.Tray().IsAdded());
    f.Tray().TrayNotify();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());
    // A minimised window still counts as visible to Qt, so the next click hides it instead of
    // restoring it.
    f.showMinimized();
    f.Tray().TrayNotify();
    EXPECT_FALSE(f.isVisible());
    // The window is hidden already; closing it must take the icon away all the same.
    f.close();
    EXPECT_FALSE(f.Tray().IsAdded());
}

}  // namespace
