// The client's session driven without a window, against the real server's host on loopback,
// which the tests stop and start again: the way back to the server, the own hub connection
// watched, and the call's states.
#include "client/session/ClientSession.h"
#include "client/windows/DesktopConfig.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "common/RequestTexts.h"
#include "platform/GbkText.h"
#include "server/ServerHost.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/Gbk.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr auto Local = "127.0.0.1";
constexpr auto OtherHub = "127.0.0.2";
constexpr auto Nobody = "127.0.0.3";
const QString Lost = QStringLiteral("与服务器的连接已断开，正在重新连接");
const QString Back = QStringLiteral("已重新连接服务器");
constexpr int CallWaitMs = 1500;

// Records what the session asks to be shown.
class RecordingView : public SessionView {
  public:
    void ShowOnline(const PresenceReply::OnlineList&) override { ++onlineShown; }
    void ClearOnline() override { ++onlineCleared; }
    void ShowBoard(const MessageText& text) override {
        board = text;
        ++boards;
    }
    void AppendToTalkBoard(const MessageText&) override {}
    void ShowStatus(const QString& text) override {
        if (!text.isEmpty()) {
            statuses << text;
        }
    }
    void ShowError(const QString& text) override { errors << text; }
    void ShowHomeCaption() override { captions << QStringLiteral("home"); }
    void ShowCallCaption(const MessageText& callee) override {
        captions << QString::fromStdString("call " + callee);
    }
    void ClearDialIn() override { dialIn = false; }
    void CallComingIn() override { ++callsIn; }
    void NoticeRefused() override { ++refusals; }
    // Sessions here prove no names: nothing is ever asked, and no call carries a mark.
    void AskUnprovenCaller(const MessageText&, std::function<void(bool)>) override {}
    void AskPlainCall(const MessageText&, std::function<void(bool)>) override {}
    void WithdrawQuestion() override {}
    void ShowCaptionMarks(const QString&) override {}
    void AskFileOffer(std::uint64_t, const QString&, std::function<void(bool)>) override {}
    void WithdrawFileOffer(std::uint64_t) override {}

    int onlineShown = 0;
    int onlineCleared = 0;
    int boards = 0;
    MessageText board;
    QStringList statuses;
    QStringList errors;
    QStringList captions;
    bool dialIn = true;
    int callsIn = 0;
    int refusals = 0;
};

class SessionTest : public testing::Test {
  protected:
    SessionTest() { StartServer(); }
    ~SessionTest() override { session.Close(); }

    // The real server's host on one port for the whole test, its users in the folder.
    void StartServer(const std::string& file = "Users.Lst") {
        host = std::make_unique<ServerHost>(
            clock, ServerHost::Settings{port, folder.File(file), PasswordHasher::CheapestCost});
        host->OpenListener();
        host->LoadUsers();
        port = host->Listener().Port();
    }
    void StopServer() {
        host->CloseListener();
        host.reset();
    }
    bool Listed(const std::string& name) const {
        for (const TUser* user : host->Directory().OnlineList()) {
            if (user->Name == name) {
                return true;
            }
        }
        return false;
    }

    // amy registered and logged on from this machine, and the session online as after the
    // logon dialog: its user list and board fetched.
    void LogOn() {
        host->Directory().RegisterUser(RegistrationPayload("amy", "pw"));
        LoopbackClient logon(port);
        ASSERT_EQ(logon.Exchange(RequestTexts::LoginRequest("amy", "pw")), Gbk("登录成功"));
        session.LogOn({Local, Local, "amy", "pw"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.boards == 1; }, 5000));
    }
    bool WaitForStatus(const QString& text, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return view.statuses.contains(text); }, timeoutMs);
    }
    // The serial of the hub's connection from the own chat connection, 0 while there is none.
    std::uint64_t OwnSerial() {
        for (const TcpConnection* connection : session.Hub().Connections()) {
            if (connection->RemoteAddress() == Local) {
                return connection->Serial();
            }
        }
        return 0;
    }

    TempFolder folder;
    TestClock clock;
    // The port is taken once, so the restarted server listens where the session looks for it.
    std::uint16_t port = FreePort();
    std::unique_ptr<ServerHost> host;
    RecordingView view;
    ClientSession session{view, DesktopConfig::OfThisUser(),
                          SessionSettings{port, 0, Local, 1000, 30000, CallWaitMs}};
};

TEST_F(SessionTest, AfterAServerRestartItLogsOnAgainByItselfAndFetchesTheBoardLeftMeanwhile) {
    LogOn();
    StopServer();
    ASSERT_TRUE(WaitForStatus(Lost));
    EXPECT_GE(view.onlineCleared, 1);

    StartServer();
    LoopbackClient other(port, OtherHub);
    ASSERT_EQ(other.Exchange(RequestTexts::PutMsgRequest("amy", "bob", "welcome back")),
              Gbk("发送成功"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed("amy"); }, 10000));
    ASSERT_TRUE(WaitForStatus(Back));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.boards == 2; }, 5000));
    EXPECT_NE(view.board.find("welcome back"), std::string::npos);
    EXPECT_EQ(session.Presence().Phase(), ServerLink::Phase::Online);
}

TEST_F(SessionTest, AfterABlipWhileTheServerStillListsTheUserThePollsSimplyResume) {
    LogOn();
    for (TcpConnection* connection : host->Listener().Connections()) {
        connection->Close();
    }
    ASSERT_TRUE(WaitForStatus(Lost));
    // A second log-on of a listed user would be refused: back means it was not needed.
    ASSERT_TRUE(WaitForStatus(Back));
    EXPECT_TRUE(Listed("amy"));
    EXPECT_EQ(session.Presence().Phase(), ServerLink::Phase::Online);
    EXPECT_EQ(session.Presence().ConnectAttempts(), 1);
}

TEST_F(SessionTest, ALogOnTheRestartedServerRefusesIsToldAndNotTriedAgain) {
    LogOn();
    StopServer();
    StartServer("Other.Lst");  // amy is not registered there
    ASSERT_TRUE(WaitForStatus(QStringLiteral("服务器不再接受本用户的登录，已停止重新连接")));
    EXPECT_EQ(session.Presence().Phase(), ServerLink::Phase::Refused);
    EXPECT_FALSE(session.Presence().RetryScheduled());
}

TEST_F(SessionTest, WithoutTheServerALeftMessageIsToldNotSent) {
    session.LeaveMessage("bob", "hello");
    EXPECT_EQ(view.statuses, QStringList{QStringLiteral("未连接服务器，留言没有发出")});
    session.FetchBoard();
    EXPECT_EQ(view.statuses.back(), QStringLiteral("未连接服务器，取不到留言"));
}

TEST_F(SessionTest, TheOwnChatConnectionThatTheHubDropsIsJoinedAgainAtOnce) {
    LogOn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OwnSerial() != 0; }, 5000));
    const std::uint64_t first = OwnSerial();
    session.Hub().Find(first)->Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OwnSerial() != 0 && OwnSerial() != first; }, 5000));
    EXPECT_TRUE(session.Chat().IsConnected());
}

TEST_F(SessionTest, AnOwnHubThatCannotBeReachedIsSaidAndTriedAgain) {
    // The hub listens on its loopback address alone: from another one it cannot be reached.
    session.LogOn({Local, Nobody, "amy", "pw"});
    const QString unreachable = QStringLiteral("无法连接本机的对话中心，正在重试");
    ASSERT_TRUE(WaitForStatus(unreachable, 5000));
    EXPECT_TRUE(session.HomeRetryScheduled());
    EXPECT_EQ(session.Call().Current(), CallMachine::Phase::Home);
    // The next try fails as well, and is said again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.statuses.count(unreachable) >= 2; }, 5000));
    EXPECT_FALSE(session.Chat().IsConnected());
}

TEST_F(SessionTest, AnInvitationAcceptedWhileACallWaitsEndsThatCallForGood) {
    LogOn();
    session.Dial(Nobody, "carol");
    ASSERT_EQ(session.Call().Current(), CallMachine::Phase::Calling);
    LoopbackClient caller(session.Hub().Port(), OtherHub);
    EXPECT_EQ(caller.Exchange("Invite:dave"), "Accept");
    EXPECT_EQ(session.Call().Current(), CallMachine::Phase::Home);
    EXPECT_EQ(view.captions, QStringList{QStringLiteral("home")});
    EXPECT_EQ(view.callsIn, 1);
    // No time-out is left to run: the chat connection stands on the own hub, the dial-in box
    // still takes calls, and no invitation went out.
    EXPECT_FALSE(session.CallWaiting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.Chat().IsConnected(); }, 5000));
    EXPECT_EQ(session.Chat().Address(), Local);
    EXPECT_TRUE(session.Chat().IsConnected());
    EXPECT_TRUE(session.DialIn());
    EXPECT_TRUE(view.dialIn);
    EXPECT_EQ(view.captions, QStringList{QStringLiteral("home")});
}

TEST_F(SessionTest, ACallWhoseConnectionIsLostEndsAtHomeWithAWord) {
    LogOn();
    TcpListener otherHub(session.Hub().Port(), 5);
    otherHub.SetBindAddress(OtherHub);
    otherHub.Open();
    session.Dial(OtherHub, "carol");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session.Call().Current() == CallMachine::Phase::InCall; }, 5000));
    EXPECT_EQ(view.captions, QStringList{QStringLiteral("call carol")});
    EXPECT_FALSE(view.dialIn);
    EXPECT_FALSE(session.DialIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherHub.ConnectionCount() == 1; }, 5000));
    otherHub.Connections().front()->Close();
    ASSERT_TRUE(WaitForStatus(QStringLiteral("对方已离开"), 5000));
    EXPECT_EQ(view.captions.back(), QStringLiteral("home"));
    EXPECT_EQ(session.Call().Current(), CallMachine::Phase::Home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return OwnSerial() != 0; }, 5000));
}

TEST(SessionRequests, ARequestWaitsUntilTheOneBeforeIsAnswered) {
    ScriptedServer server;
    RecordingView view;
    ClientSession session(view, DesktopConfig::OfThisUser(),
                          SessionSettings{server.listener.Port(), 0, Local, 3600000});
    session.LogOn({Local, Local, "amy", "pw"});
    ASSERT_TRUE(server.WaitForRequests(1));
    session.LeaveMessage("bob", "hello");
    // Kept back: the one sent and the one behind it.
    EXPECT_EQ(session.Presence().RequestsPending(), 2u);
    EXPECT_EQ(server.requests, std::vector<std::string>{"GetUsers:"});
    server.latest->SendText("Users:bob\x11");
    ASSERT_TRUE(server.WaitForRequests(2));
    // The board the user list asks for waits behind the message left before it.
    EXPECT_EQ(server.requests[1].rfind("PutMsg:bob", 0), 0u);
    EXPECT_EQ(session.Presence().RequestsPending(), 2u);
    EXPECT_EQ(server.requests.size(), 2u);
    server.latest->SendText(Gbk("发送成功"));
    ASSERT_TRUE(server.WaitForRequests(3));
    EXPECT_EQ(server.requests[2], "GetMsg:amy");
    // Closing waits for that answer before it logs off, without a loop of its own: the call
    // returns at once, and the session ends once the log-off has left.
    bool ended = false;
    session.OnEnded = [&] { ended = true; };
    session.Close();
    EXPECT_EQ(session.Presence().Phase(), ServerLink::Phase::Closing);
    EXPECT_FALSE(ended);
    server.latest->SendText("Msg:");
    ASSERT_TRUE(server.WaitForRequests(4));
    EXPECT_EQ(server.requests[3], "Logout:amy");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
}

std::string ChangesAnswer(const std::string& body) {
    return "Changes:" + std::to_string(body.size()) + "\x11" + body;
}

// Where the server knows changes, a poll stands there beside the other requests; its answer,
// should it cross a request, answers nothing the client waits for: closing still logs off only
// after the answer it was waiting for.
TEST(SessionRequests, APollStandingForChangesNeverTakesTheAnswerARequestAwaits) {
    ScriptedServer server;
    RecordingView view;
    // The first poll a second after the log-on, once the opening requests are answered.
    ClientSession session(view, DesktopConfig::OfThisUser(),
                          SessionSettings{server.listener.Port(), 0, Local});
    session.LogOn({Local, Local, "amy", "pw"});
    server.AnswerOpening();
    ASSERT_TRUE(server.WaitForRequests(3));
    const std::string port = std::to_string(session.Hub().Port());
    EXPECT_EQ(server.requests[2], "GetChanges:\x11" + port + "\x11");
    server.latest->SendText(
        ChangesAnswer("OldMsg7.1\x11=127.0.0.1\x11"
                      "amy\x11\x11\x11\x11\x12"));
    ASSERT_TRUE(server.WaitForRequests(4));
    EXPECT_EQ(server.requests[3], "GetChanges:7.1\x11" + port + "\x11");
    // The board goes out beside the standing poll, which it replaces at the server.
    session.FetchBoard();
    ASSERT_TRUE(server.WaitForRequests(5));
    EXPECT_EQ(server.requests[4], "GetMsg:amy");
    bool ended = false;
    session.OnEnded = [&] { ended = true; };
    session.Close();
    // The poll's answer was already on its way.
    server.latest->SendText(ChangesAnswer("OldMsg7.2\x11+"));
    EXPECT_FALSE(QTest::qWaitFor([&] { return server.requests.size() > 5 || ended; }, 300));
    server.latest->SendText("Msg:");
    ASSERT_TRUE(server.WaitForRequests(6));
    EXPECT_EQ(server.requests[5], "Logout:amy");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
}

}  // namespace
