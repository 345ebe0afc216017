// Calls between users of a server that speaks TLS: each session gets its key certified at the
// log-on, hubs and chat connections speak TLS, and names are checked against the server's
// certificate. Two real sessions against the real server's host on loopback, with their hubs
// on one port at two loopback addresses, and raw peers that pose or speak in the clear.
#include <gtest/gtest.h>

#include <QSslSocket>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "client/session/ClientSession.h"
#include "common/RequestTexts.h"
#include "platform/GbkText.h"
#include "platform/PeerIdentity.h"
#include "platform/TlsIdentity.h"
#include "server/ServerHost.h"
#include "tests/client/ScriptedServer.h"
#include "tests/client/TwoSessions.h"
#include "tests/support/Gbk.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

const QString CalleeUnproven = QStringLiteral("未验证：对方的名字没有经过服务器证明，通话未加密");
const QString CalleeMismatch = QStringLiteral("对方证明的身份与所呼叫的人不符，呼叫已取消");

// A raw TLS peer showing a certificate of its own choosing.
class TlsPeer {
  public:
    TlsPeer(std::uint16_t port, const PeerIdentity& identity) {
        socket_.setLocalCertificate(identity.Certificate());
        socket_.setPrivateKey(identity.Key());
        socket_.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket_.connectToHostEncrypted(AmyAddress, port);
    }
    bool Secured() {
        return QTest::qWaitFor([&] { return socket_.isEncrypted(); }, 5000);
    }
    void Send(const std::string& text) {
        socket_.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string Receive() {
        static_cast<void>(QTest::qWaitFor([&] { return socket_.bytesAvailable() > 0; }, 5000));
        return socket_.readAll().toStdString();
    }
    std::string Exchange(const std::string& text) {
        Send(text);
        return Receive();
    }

  private:
    QSslSocket socket_;
};

class ProtectedCallTest : public TwoSessions {};

TEST_F(ProtectedCallTest, ACallBetweenCertifiedUsersRunsInsideTlsAndShowsTheProvenName) {
    StartBoth();
    bob->Dial(AmyAddress, "amy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.callsIn == 1; }, 10000));
    EXPECT_TRUE(amyView.statuses.contains(FromGbk(Gbk("bob正打入电话。"))));
    EXPECT_TRUE(bob->Chat().Tls());
    ASSERT_TRUE(QTest::qWaitFor([&] { return amy->Hub().ConnectionCount() == 2; }, 5000));
    for (const TcpConnection* connection : amy->Hub().Connections()) {
        EXPECT_TRUE(connection->Protected());
        EXPECT_FALSE(connection->PeerCertificate().isNull());
    }

    bob->Say("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !amyView.lines.empty(); }, 5000));
    EXPECT_EQ(amyView.lines.back(), "bob:hello");
}

const QString UnprovenMark = QStringLiteral(" 〔通话中有未验证的成员〕");

// A stranger on the LAN once invited itself into a protected call and heard it in clear: a
// caller that proves no name now waits for the callee's explicit answer, hears nothing before,
// is refused on a no, and once let in is shown to every member for as long as it stays.
TEST_F(ProtectedCallTest, AStrangerJoinsAProtectedCallOnlyOnAYesAndEveryMemberSeesItMeanwhile) {
    StartBoth();
    bob->Dial(AmyAddress, "amy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.callsIn == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return amy->Hub().ConnectionCount() == 2; }, 5000));

    LoopbackClient refused(hubPort, OldHubAddress);
    refused.Send("Invite:" + Gbk("老板"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.asked.size() == 1; }, 5000));
    EXPECT_EQ(amyView.asked.back(), FromGbk(Gbk("老板")));
    EXPECT_TRUE(amyView.statuses.contains(FromGbk(Gbk("未验证：老板正打入电话。"))));
    amyView.Answer(false);
    EXPECT_EQ(refused.Receive(), "Refuse");

    LoopbackClient stranger(hubPort, OldHubAddress);
    stranger.Send("Invite:" + Gbk("老板"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.asked.size() == 2; }, 5000));
    // Not a member while the question is open: bob's line reaches amy and nobody else.
    bob->Say("before");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !amyView.lines.empty(); }, 5000));
    EXPECT_EQ(stranger.ReceiveFor(50), "");
    EXPECT_TRUE(amyView.marks.isEmpty());

    amyView.Answer(true);
    EXPECT_EQ(stranger.Receive().substr(0, 6), "Accept");
    EXPECT_TRUE(QTest::qWaitFor([&] { return amyView.marks == UnprovenMark; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobView.marks == UnprovenMark; }, 5000));

    stranger.Socket().disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return amyView.marks.isEmpty(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobView.marks.isEmpty(); }, 5000));
}

// The question goes with a caller that leaves before it was answered, and a late answer lets
// nobody in.
TEST_F(ProtectedCallTest, ACallerLeavingBeforeTheAnswerTakesTheQuestionAlong) {
    StartBoth();
    {
        LoopbackClient stranger(hubPort, OldHubAddress);
        stranger.Send("Invite:eve");
        ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.asked.size() == 1; }, 5000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return amyView.withdrawn == 1; }, 5000));
    amyView.Answer(true);
    EXPECT_EQ(amy->Hub().ConnectionCount(), 1u);
    EXPECT_EQ(amyView.callsIn, 0);
}

TEST_F(ProtectedCallTest, UnderTheAdministratorsRuleAPlainInvitationIsRefused) {
    std::filesystem::create_directories(SettingsFolders::System());
    WriteWholeFile(SettingsFolders::System() + "/Kq.conf", "[Peers]\nRefuseUnproven=true\n");
    StartBoth();
    LoopbackClient raw(hubPort, OldHubAddress);
    EXPECT_EQ(raw.Exchange("Invite:" + Gbk("老板")), "Refuse");
    EXPECT_TRUE(amyView.statuses.contains(FromGbk(Gbk("未验证：老板的呼叫已按管理员的设置拒绝"))));
    EXPECT_EQ(amyView.callsIn, 0);

    // Proven callers still come in.
    bob->Dial(AmyAddress, "amy");
    EXPECT_TRUE(QTest::qWaitFor([&] { return amyView.callsIn == 1; }, 10000));
}

TEST_F(ProtectedCallTest, ACallerProvingAnotherNameThanItsInvitationIsRefused) {
    StartBoth();
    const PeerIdentity mallory = CertifiedAs("mallory");
    TlsPeer poser(hubPort, mallory);
    ASSERT_TRUE(poser.Secured());
    EXPECT_EQ(poser.Exchange("Invite:bob"), "Refuse");
    EXPECT_TRUE(amyView.statuses.contains(FromGbk(Gbk("bob的呼叫已拒绝：身份不符"))));
    EXPECT_EQ(amyView.callsIn, 0);
}

// On a shared machine every user comes from one address: the server serves a user's board and
// log-off only on the connection that proved the user's password, never on another one from
// the same address that did not.
TEST_F(ProtectedCallTest, AnotherConnectionFromTheUsersAddressNeitherReadsTheBoardNorLogsOff) {
    StartBoth();
    host->Directory().PutMessage("amy\x11private words");
    LoopbackClient neighbour(serverPort, AmyAddress);
    EXPECT_EQ(neighbour.Exchange("GetMsg:amy"), "Msg:");
    EXPECT_EQ(neighbour.Exchange("ClearMsg:amy"), Gbk("还有未读留言，不能清除"));
    // Every log-off request, served or not, asks for the window's grid to be refreshed.
    int logOffs = 0;
    host->SetRefreshGrid([&] { ++logOffs; });
    neighbour.Send("Logout:amy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return logOffs > 0; }, 5000));
    EXPECT_GE(host->Directory().FindOnline("amy"), 0);

    amy->FetchBoard();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return amyView.board.find("private words") != std::string::npos; }, 5000));
}

// Anyone with the user's password can have the server sign a key for the user's name; the hub's
// own connection is the one showing this run's key, so such a poser is a caller like any
// other: with the dial-in box unticked, refused, and never in the room.
TEST_F(ProtectedCallTest, ACertificateForTheOwnNameWithAnotherKeyIsNotTheOwnConnection) {
    StartBoth();
    amy->SetDialIn(false);
    const PeerIdentity secondAmy = CertifiedAs("amy");
    TlsPeer poser(hubPort, secondAmy);
    ASSERT_TRUE(poser.Secured());
    EXPECT_EQ(poser.Exchange("Invite:amy"), "Refuse");
    EXPECT_EQ(amyView.callsIn, 0);
    // The own chat connection, showing the session's own key, is still at home in the hub.
    EXPECT_TRUE(amy->Chat().IsConnected());
    EXPECT_TRUE(amy->Chat().Tls());
}

TEST_F(ProtectedCallTest, ACertificateFromAnotherServerProvesNothing) {
    StartBoth();
    TempFolder elsewhere;
    PeerIdentity stranger;
    const TlsIdentity otherServer = TlsIdentity::LoadOrMake(elsewhere.Path());
    ASSERT_TRUE(
        stranger.Certify(otherServer.SignPeer("bob", stranger.PublicKeyPem()).toStdString()));
    TlsPeer poser(hubPort, stranger);
    ASSERT_TRUE(poser.Secured());
    poser.Send("Invite:bob");
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.asked == QStringList{"bob"}; }, 5000));
    EXPECT_TRUE(amyView.statuses.contains(FromGbk(Gbk("未验证：bob正打入电话。"))));
    amyView.Answer(false);
    EXPECT_EQ(poser.Receive(), "Refuse");
}

TEST_F(ProtectedCallTest, AHubProvingAnotherNameThanTheOneCalledIsLeftUninvited) {
    StartBoth();
    bob->Dial(AmyAddress, "carol");
    ASSERT_TRUE(WaitForStatus(bobView, CalleeMismatch));
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::Home);
    EXPECT_EQ(amyView.callsIn, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bob->Chat().IsConnected(); }, 5000));
}

// A hub that takes a TLS hello in silence or ends it: an older client's, or somebody in the
// middle making a certified colleague's look so.
class OldHub {
  public:
    explicit OldHub(std::uint16_t port) : listener_(port, 5) {
        listener_.SetBindAddress(OldHubAddress);
        listener_.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
            heard.emplace_back(text);
            if (text.starts_with("Invite:")) {
                connection.SendText("Accept");
            }
        };
        listener_.Open();
    }
    // What it heard that was an invitation (a TLS hello it takes as bytes too).
    std::size_t Invitations() const {
        return static_cast<std::size_t>(
            std::count_if(heard.begin(), heard.end(),
                          [](const auto& text) { return text.starts_with("Invite:"); }));
    }
    std::vector<std::string> heard;

  private:
    TcpListener listener_;
};

// Towards a callee never seen proving a name the call steps down to the clear only on the
// user's yes, and then carries "未加密" in its caption for as long as it lasts.
TEST_F(ProtectedCallTest, AStepDownToTheClearIsAskedFirstAndTheCallIsMarkedUnencrypted) {
    StartBoth();
    OldHub oldHub(hubPort);
    bob->Dial(OldHubAddress, "carol");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.asked == QStringList{"carol"}; }, 10000));
    EXPECT_EQ(oldHub.Invitations(), 0u);
    bobView.Answer(true);
    ASSERT_TRUE(WaitForStatus(bobView, CalleeUnproven));
    EXPECT_FALSE(bob->Chat().Tls());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !oldHub.heard.empty() && oldHub.heard.back() == "Invite:bob"; }, 5000));
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::InCall);
    EXPECT_EQ(bobView.marks, QStringLiteral(" 〔未加密〕"));

    bob->SetDialIn(true);  // back home: the mark goes with the call
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobView.marks.isEmpty(); }, 5000));
}

TEST_F(ProtectedCallTest, AStepDownTheUserDeclinesSendsNothingInTheClear) {
    StartBoth();
    OldHub oldHub(hubPort);
    bob->Dial(OldHubAddress, "carol");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.asked.size() == 1; }, 10000));
    bobView.Answer(false);
    ASSERT_TRUE(WaitForStatus(bobView, QStringLiteral("无法加密，呼叫已取消")));
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::Home);
    EXPECT_EQ(oldHub.Invitations(), 0u);
}

// The question about calling in the clear belongs to that one attempt: given up (the dial-in
// box ticked), it is withdrawn, and a yes given to it afterwards sends nothing.
TEST_F(ProtectedCallTest, AStepDownQuestionGoesWithTheCallAndALateYesSendsNothing) {
    StartBoth();
    OldHub oldHub(hubPort);
    bob->Dial(OldHubAddress, "carol");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.asked.size() == 1; }, 10000));
    const int withdrawnBefore = bobView.withdrawn;
    bob->SetDialIn(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bob->Call().Current() == CallMachine::Phase::Home; }, 5000));
    EXPECT_EQ(bobView.withdrawn, withdrawnBefore + 1);
    // A step down would turn the link to the old hub in the clear there and then.
    bobView.Answer(true);
    EXPECT_TRUE(bob->Chat().Tls());
    EXPECT_NE(bob->Chat().Address(), OldHubAddress);
    EXPECT_EQ(oldHub.Invitations(), 0u);
}

// A certified colleague called once inside TLS is never called in the clear after: when a
// machine in the middle resets the hello, the call ends with a clear message and no question.
TEST_F(ProtectedCallTest, ACalleeThatProvedItsNameBeforeIsNeverCalledInTheClear) {
    StartBoth();
    bob->Dial(AmyAddress, "amy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.callsIn == 1; }, 10000));
    ASSERT_TRUE(bob->Chat().Tls());
    bob->SetDialIn(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bob->Call().Current() == CallMachine::Phase::Home; }, 5000));

    OldHub middle(hubPort);
    bob->Dial(OldHubAddress, "amy");
    ASSERT_TRUE(WaitForStatus(
        bobView,
        QStringLiteral("对方以前证明过身份，这次却不能加密连接，呼叫已取消（可能有人在中间）")));
    EXPECT_TRUE(bobView.asked.isEmpty());
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::Home);
    EXPECT_EQ(middle.Invitations(), 0u);
}

TEST_F(ProtectedCallTest, UnderTheAdministratorsRuleAnOldHubIsNotCalled) {
    std::filesystem::create_directories(SettingsFolders::System());
    WriteWholeFile(SettingsFolders::System() + "/Kq.conf", "[Peers]\nRefuseUnproven=true\n");
    StartBoth();
    OldHub oldHub(hubPort);
    bob->Dial(OldHubAddress, "carol");
    ASSERT_TRUE(WaitForStatus(bobView, QStringLiteral("未验证的通话按管理员的设置不能接通")));
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::Home);
    EXPECT_EQ(oldHub.Invitations(), 0u);
}

}  // namespace
