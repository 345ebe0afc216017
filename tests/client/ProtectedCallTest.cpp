// Calls between users of a server that speaks TLS: each session gets its key certified at the
// log-on, hubs and chat connections speak TLS, and names are checked against the server's
// certificate. Two real sessions against the real server's host on loopback, with their hubs
// on one port at two loopback addresses, and raw peers that pose or speak in the clear.
#include <gtest/gtest.h>

#include <QSslSocket>
#include <QTest>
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
    std::string Exchange(const std::string& text) {
        socket_.write(text.data(), static_cast<qint64>(text.size()));
        static_cast<void>(QTest::qWaitFor([&] { return socket_.bytesAvailable() > 0; }, 5000));
        return socket_.readAll().toStdString();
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

TEST_F(ProtectedCallTest, APlainInvitationIsMarkedUnprovenAndStillAnswered) {
    StartBoth();
    LoopbackClient raw(hubPort, OldHubAddress);
    EXPECT_EQ(raw.Exchange("Invite:" + Gbk("老板")), "Accept");
    EXPECT_TRUE(amyView.statuses.contains(FromGbk(Gbk("未验证：老板正打入电话。"))));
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
    EXPECT_EQ(poser.Exchange("Invite:bob"), "Accept");
    EXPECT_TRUE(amyView.statuses.contains(FromGbk(Gbk("未验证：bob正打入电话。"))));
}

TEST_F(ProtectedCallTest, AHubProvingAnotherNameThanTheOneCalledIsLeftUninvited) {
    StartBoth();
    bob->Dial(AmyAddress, "carol");
    ASSERT_TRUE(WaitForStatus(bobView, CalleeMismatch));
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::Home);
    EXPECT_EQ(amyView.callsIn, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bob->Chat().IsConnected(); }, 5000));
}

// An older client's hub takes a TLS hello in silence; the call goes on in the clear, said.
TEST_F(ProtectedCallTest, AnOldHubThatIgnoresTheHandshakeIsCalledInTheClearAndSaidSo) {
    StartBoth();
    TcpListener oldHub(hubPort, 5);
    oldHub.SetBindAddress(OldHubAddress);
    std::vector<std::string> heard;
    oldHub.OnClientRead = [&](TcpConnection& connection, std::string_view text) {
        heard.emplace_back(text);
        if (text.starts_with("Invite:")) {
            connection.SendText("Accept");
        }
    };
    oldHub.Open();
    bob->Dial(OldHubAddress, "carol");
    ASSERT_TRUE(WaitForStatus(bobView, CalleeUnproven));
    EXPECT_FALSE(bob->Chat().Tls());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !heard.empty() && heard.back() == "Invite:bob"; }, 5000));
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::InCall);
}

TEST_F(ProtectedCallTest, UnderTheAdministratorsRuleAnOldHubIsNotCalled) {
    std::filesystem::create_directories(SettingsFolders::System());
    WriteWholeFile(SettingsFolders::System() + "/Kq.conf", "[Peers]\nRefuseUnproven=true\n");
    StartBoth();
    TcpListener oldHub(hubPort, 5);
    oldHub.SetBindAddress(OldHubAddress);
    int invitations = 0;
    oldHub.OnClientRead = [&](TcpConnection&, std::string_view text) {
        invitations += text.starts_with("Invite:") ? 1 : 0;
    };
    oldHub.Open();
    bob->Dial(OldHubAddress, "carol");
    ASSERT_TRUE(WaitForStatus(bobView, QStringLiteral("未验证的通话按管理员的设置不能接通")));
    EXPECT_EQ(bob->Call().Current(), CallMachine::Phase::Home);
    EXPECT_EQ(invitations, 0);
}

}  // namespace
