#include "client/windows/ClientWindows.h"
#include "client/windows/ShownLines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "client/windows/Logon.h"
#include "client/windows/Register.h"
#include "platform/ErrorBox.h"
#include "platform/NoticeBox.h"
#include "tests/client/MainControls.h"
#include "tests/client/Modal.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/Gbk.h"
#include "tests/support/QtPrinters.h"

namespace {

class MainWindowTest : public testing::Test {
  protected:
    MainWindowTest() {
        StoreHostForTest("127.0.0.1");
        ErrorBox::SetPresenter([this](const QString&, const QString& text) { errors << text; });
        NoticeBox::SetPresenter([this](const QString& text) { notices << text; });
    }
    ~MainWindowTest() override {
        ErrorBox::SetPresenter(nullptr);
        NoticeBox::SetPresenter(nullptr);
    }

    // The windows as the program makes them, against the scripted server.
    void Create(std::uint16_t hubPort = 0, bool hubPortFixed = false) {
        SessionSettings settings{server.listener.Port(), hubPort, {}};
        settings.HubPortFixed = hubPortFixed;
        windows = std::make_unique<ClientWindows>(settings);
        form = &windows->Main;
        logon = windows->Logon;
    }
    // Shows and activates the main window; `answer` runs once the logon dialog is up.
    void ShowAndLogOn(const std::function<void()>& answer) {
        // Polled from the event loop, since the logon dialog runs a modal loop of its own.
        bool answered = false;
        AnswerWhenReady([this] { return logon->isVisible() && logon->ClientSocket1.IsConnected(); },
                        [&answered, answer] {
                            answered = true;
                            answer();
                        });
        form->show();
        QApplication::setActiveWindow(form);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered && !logon->isVisible(); }, 5000));
    }
    void LogOnAs(const QString& name) {
        server.reply = Gbk("登录成功");
        logon->EditName->setText(name);
        logon->LogonBtn->click();
    }

    ScriptedServer server;
    std::unique_ptr<ClientWindows> windows;
    TfrmKelvamC* form = nullptr;
    TfrmLogon* logon = nullptr;
    QStringList errors;
    QStringList notices;
};

TEST_F(MainWindowTest, TheWindowStartsWithItsDesignAndItsTrayIcon) {
    Create();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kelvam"));
    EXPECT_TRUE(form->FirstActivationPending());
    EXPECT_TRUE(form->Tray().IsAdded());
    EXPECT_TRUE(Controls(*form).CBDialIn->isChecked());
    EXPECT_FALSE(Controls(*form).CBRecord->isChecked());
    EXPECT_TRUE(Controls(*form).ImageMsg->isHidden());
    EXPECT_FALSE(form->Session().Presence().Polling());
    EXPECT_EQ(form->Session().Presence().Phase(), ServerLink::Phase::Offline);
    EXPECT_EQ(Controls(*form).StringGridOnline->rowCount() + 1, TfrmKelvamC::GridRows);
    QStringList header;
    for (int column = 0; column < 4; ++column) {
        header << Controls(*form).StringGridOnline->horizontalHeaderItem(column)->text();
    }
    EXPECT_EQ(header, (QStringList{"", "姓名", "性别", "备注"}));
    // The designed widths, but a column narrower than its header text is widened to it: 性别
    // needs more than 26 px in Debian's CJK fonts.
    for (int column = 0; column < 4; ++column) {
        EXPECT_GE(Controls(*form).StringGridOnline->columnWidth(column),
                  (std::array{2, 66, 26, 256})[column]);
    }
    EXPECT_EQ(Controls(*form).StringGridOnline->columnWidth(1), 66);
    EXPECT_EQ(Controls(*form).StringGridOnline->columnWidth(3), 256);
}

TEST_F(MainWindowTest, ResizingPlacesTheStatusAndTalkControlsByTheirPanelsWidths) {
    TfrmKelvamC window;  // no logon: the layout alone
    window.resize(596, 359);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(Controls(window).PanelStatus->width(), 596);
    ASSERT_EQ(Controls(window).PanelTalk->width(), 425);
    EXPECT_EQ(Controls(window).CBRecord->x(), 386);
    EXPECT_EQ(Controls(window).CBDialIn->x(), 446);
    EXPECT_EQ(Controls(window).ImageMsg->x(), 505);
    EXPECT_EQ(Controls(window).BevelMsg->x(), 503);
    EXPECT_EQ(Controls(window).ClearMsgBtn->x(), 528);
    EXPECT_EQ(Controls(window).EditTalk->width(), 314);
    EXPECT_EQ(Controls(window).MsgBtn->x(), 355);
    EXPECT_EQ(Controls(window).TimerBtn->x(), 390);

    window.resize(800, 359);
    QApplication::processEvents();
    EXPECT_EQ(Controls(window).CBRecord->x(), 800 - 210);
    EXPECT_EQ(Controls(window).EditTalk->width(), Controls(window).PanelTalk->width() - 111);
}

TEST_F(MainWindowTest, MovingTheSplitterPlacesOnlyTheTalkLine) {
    TfrmKelvamC window;  // no logon: the layout alone
    window.resize(596, 359);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int recordLeft = Controls(window).CBRecord->x();
    // As a drag of the handle does it: the sizes change, then the splitter says it moved.
    Controls(window).Splitter1->setSizes({219, 375});
    emit Controls(window).Splitter1->splitterMoved(219, 1);
    EXPECT_EQ(Controls(window).PanelTalk->width(), 375);
    EXPECT_EQ(Controls(window).EditTalk->width(), 375 - 111);
    EXPECT_EQ(Controls(window).MsgBtn->x(), 375 - 70);
    EXPECT_EQ(Controls(window).TimerBtn->x(), 375 - 35);
    EXPECT_EQ(Controls(window).CBRecord->x(), recordLeft);
}

TEST_F(MainWindowTest, ALogOnBringsTheClientOnlineAndClosingLogsOff) {
    Create();
    ShowAndLogOn([this] { LogOnAs(QStringLiteral("张三")); });
    EXPECT_FALSE(form->FirstActivationPending());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kelvam-本地IP:127.0.0.1"));
    EXPECT_TRUE(form->Session().Hub().IsOpen());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->Session().Presence().Phase() == ServerLink::Phase::Online; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Session().Chat().IsConnected(); }, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form->Session().Hub().ConnectionCount() == 1; }, 5000));
    EXPECT_EQ(form->Session().Presence().PollInterval(), 1000);

    // Later activations change nothing.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(form);
    QApplication::processEvents();
    EXPECT_FALSE(logon->isVisible());

    // The window goes at once; the session ends once its log-off has left.
    bool ended = false;
    form->Session().OnEnded = [&] { ended = true; };
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Session().Hub().IsOpen());
    // The log-off is the last request, after the answers to those still on their way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !server.requests.empty() && server.requests.back() == "Logout:" + Gbk("张三");
        },
        5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
    EXPECT_FALSE(form->Tray().IsAdded());
}

TEST_F(MainWindowTest, GivingUpTheLogonClosesTheProgramWithoutARequest) {
    Create();
    ShowAndLogOn([this] { logon->CloseBtn->click(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_TRUE(form->FirstActivationPending());
    EXPECT_TRUE(server.requests.empty());
    EXPECT_FALSE(form->Session().Hub().IsOpen());
}

// A port the user fixed (for a firewall's rule) is that port or none.
TEST_F(MainWindowTest, AHubWhoseFixedPortIsTakenIsShownAndNothingElseOpens) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::AnyIPv4, 0));
    Create(occupant.serverPort(), true);
    ShowAndLogOn([this] { LogOnAs(QStringLiteral("bob")); });
    EXPECT_EQ(errors,
              QStringList{"Windows socket error: Address already in use (98), on API 'bind'"});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kelvam"));
    EXPECT_FALSE(form->FirstActivationPending());
    EXPECT_EQ(form->Session().Presence().Phase(), ServerLink::Phase::Offline);
    EXPECT_FALSE(form->Session().Presence().RetryScheduled());
    EXPECT_FALSE(form->Session().Chat().IsConnected());
}

// A second session on this machine holds the usual port: this one's hub listens elsewhere, and
// the server will tell callers where.
TEST_F(MainWindowTest, AHubWhoseUsualPortIsTakenListensOnAnotherAndGoesOnline) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::AnyIPv4, 0));
    Create(occupant.serverPort());
    ShowAndLogOn([this] { LogOnAs(QStringLiteral("bob")); });
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
    EXPECT_NE(form->Session().Hub().Port(), occupant.serverPort());
    EXPECT_EQ(form->Session().SharedState().HubPort, form->Session().Hub().Port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Session().Chat().IsConnected(); }, 5000));
    EXPECT_EQ(form->Session().Chat().Port(), form->Session().Hub().Port());
}

TEST_F(MainWindowTest, AFailedPresenceConnectionIsSaidAtOnceAndTriedAgainWithinSeconds) {
    QTcpServer later;
    ASSERT_TRUE(later.listen(QHostAddress::LocalHost, 0));
    const std::uint16_t port = later.serverPort();
    later.close();  // nobody listens there now

    TfrmKelvamC window(SessionSettings{port, 0, {}});
    window.Session().LogOn({"127.0.0.1", "127.0.0.1", "amy", "pw"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Controls(window).LabelStatus->text() ==
                   QStringLiteral("与服务器的连接已断开，正在重新连接");
        },
        5000));

    ASSERT_TRUE(later.listen(QHostAddress::LocalHost, port));
    // An old server: the TLS handshake that every attempt opens with ends at once, and the
    // client comes again in the clear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.hasPendingConnections(); }, 5000));
    std::unique_ptr<QTcpSocket> hello(later.nextPendingConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hello->bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(hello->peek(1), QByteArray("\x16"));
    hello->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.hasPendingConnections(); }, 5000));
    std::unique_ptr<QTcpSocket> server(later.nextPendingConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->bytesAvailable() > 0; }, 5000));
    // Back, it first asks whether the server still lists the user.
    EXPECT_EQ(server->readAll(), QByteArray("GetOnline:"));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
}

// Every line takes only itself into the board's document: what the 10,000th line changes there
// is what the 10th changed, where setting the whole text again grew with every line.
TEST(TalkBoard, The10000thLineChangesNoMoreOfTheBoardThanThe10th) {
    TfrmKelvamC window(SessionSettings{0, 0, {}});
    std::vector<int> changed;
    QObject::connect(
        Controls(window).MemoTalkBoard->document(), &QTextDocument::contentsChange,
        [&changed](int, int removed, int added) { changed.push_back(removed + added); });
    constexpr int Lines = 10000;
    for (int i = 1; i <= Lines; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "amy:line %05d", i);
        window.AppendToTalkBoard(line);
    }
    ASSERT_EQ(changed.size(), static_cast<std::size_t>(Lines));
    EXPECT_EQ(changed[Lines - 1], changed[9]);
    EXPECT_EQ(Controls(window).MemoTalkBoard->document()->blockCount(), Lines + 1);
    EXPECT_TRUE(Controls(window).MemoTalkBoard->toPlainText().startsWith(
        QStringLiteral("amy:line 00001\n")));
    EXPECT_TRUE(
        Controls(window).MemoTalkBoard->toPlainText().endsWith(QStringLiteral("amy:line 10000\n")));
}

// A board or line of a million characters once held the window for seconds while it was laid
// out: the board shows such a line cut, says how long it is, and keeps the lines around it.
TEST(TalkBoard, ALineOfAMillionCharactersIsShownCutWithItsLengthAndTheRestWhole) {
    TfrmKelvamC window(SessionSettings{0, 0, {}});
    const std::string huge(1 << 20, 'x');
    const QString marked = QStringLiteral("……（此行共1048576字，全文见历史）");
    const QString shownHuge = QString(ShownLines::MaxShownCharacters, QLatin1Char('x')) + marked;

    window.ShowBoard("before\r\n" + huge + "\r\nafter\r\n");
    EXPECT_EQ(Controls(window).MemoTalkBoard->toPlainText(),
              QStringLiteral("before\n") + shownHuge + QStringLiteral("\nafter\n"));

    window.AppendToTalkBoard("amy:" + huge);
    window.AppendToTalkBoard("amy:" + std::string(ShownLines::MaxShownCharacters - 4, 'y'));
    const QStringList lines = Controls(window).MemoTalkBoard->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[3].size(), ShownLines::MaxShownCharacters + marked.size());
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("（此行共1048580字，全文见历史）")));
    EXPECT_EQ(lines[4], QStringLiteral("amy:") +
                            QString(ShownLines::MaxShownCharacters - 4, QLatin1Char('y')));
}

// A cut never splits a character that takes two UTF-16 units.
TEST(TalkBoard, ACutLineNeverEndsInHalfACharacter) {
    QString line(ShownLines::MaxShownCharacters - 1, QLatin1Char('a'));
    line += QString::fromUcs4(U"\U0001F600");
    line += QStringLiteral("tail");
    const QString shown = ShownLines::Of(line);
    EXPECT_FALSE(shown.at(ShownLines::MaxShownCharacters - 2 + 1).isHighSurrogate());
    EXPECT_TRUE(shown.startsWith(QString(ShownLines::MaxShownCharacters - 1, QLatin1Char('a')) +
                                 QStringLiteral("……")));
}

}  // namespace
