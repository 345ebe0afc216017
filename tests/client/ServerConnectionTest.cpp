// The one way to the server against listeners on loopback: TLS first, the first key pinned in
// the settings, another key or an answer in the clear after a pin refused before anything is
// sent, and an old server used in the clear.
#include "client/session/ServerConnection.h"
#include "client/windows/DesktopConfig.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "client/windows/Logon.h"
#include "platform/HostSetting.h"
#include "platform/KeyQuestion.h"
#include "platform/NoticeBox.h"
#include "platform/TlsIdentity.h"
#include "server/ServerHost.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr auto Local = "127.0.0.1";

// A server with a key of its own, on `port` (0: any), that records what it hears and echoes.
class KeyedServer {
  public:
    explicit KeyedServer(std::uint16_t port = 0)
        : identity(TlsIdentity::LoadOrMake(folder.Path())), listener(port, 5) {
        listener.SetBindAddress(Local);
        listener.SetTls(identity.ServerConfiguration());
        listener.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
            heard.emplace_back(text);
            connection.SendText("echo:" + std::string(text));
        };
        listener.Open();
    }

    TempFolder folder;
    TlsIdentity identity;
    TcpListener listener;
    std::vector<std::string> heard;
};

class ServerConnectionTest : public testing::Test {
  protected:
    ServerConnectionTest() {
        SettingsFolders::Clear();
        connection.SetAddress(Local);
        connection.OnConnect = [this] { ++connects; };
        connection.OnReply = [this](std::string_view reply) { replies.emplace_back(reply); };
        connection.OnKeyChanged = [this](const std::string& pinned, const std::string& shown) {
            changes.emplace_back(pinned, shown);
        };
        connection.OnRefused = [this] { ++refusals; };
    }
    void OpenTo(std::uint16_t port) {
        connection.SetPort(port);
        connection.Open();
    }
    bool Connected() {
        return QTest::qWaitFor([&] { return connection.IsConnected(); }, 5000);
    }

    ServerConnection connection{0, DesktopConfig::OfThisUser()};
    int connects = 0;
    int refusals = 0;
    std::vector<std::string> replies;
    std::vector<std::pair<std::string, std::string>> changes;
};

TEST_F(ServerConnectionTest, TheFirstKeyIsPinnedAndTheConnectionIsProtected) {
    KeyedServer server;
    OpenTo(server.listener.Port());
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(connection.Protected());
    EXPECT_EQ(HostSetting::ReadServerKey(Local), server.identity.Fingerprint().toStdString());
    connection.Send("GetTime:");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replies.empty(); }, 5000));
    EXPECT_EQ(replies.front(), "echo:GetTime:");
}

TEST_F(ServerConnectionTest, AnotherKeyAtAPinnedAddressCarriesNothingAndIsToldWithBothKeys) {
    KeyedServer pinned;
    HostSetting::WriteServerKey(Local, pinned.identity.Fingerprint().toStdString());
    KeyedServer impostor;
    OpenTo(impostor.listener.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, 5000));
    EXPECT_EQ(changes.front(), std::make_pair(pinned.identity.Fingerprint().toStdString(),
                                              impostor.identity.Fingerprint().toStdString()));
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(connection.IsConnected());
    connection.Send("Login:amy\x11secret");
    EXPECT_TRUE(impostor.heard.empty());
    // The pin stays until the user takes the new key; then the next attempt connects.
    EXPECT_EQ(HostSetting::ReadServerKey(Local), pinned.identity.Fingerprint().toStdString());
    connection.AcceptKey(changes.front().second);
    connection.Open();
    EXPECT_TRUE(Connected());
}

// The real server, stopped and started again on its folder, shows the key it had: the pin
// holds and nobody is asked.
TEST_F(ServerConnectionTest, TheServersKeyKeptAcrossARestartIsTakenWithoutAQuestion) {
    TempFolder folder;
    TestClock clock;
    const auto start = [&](std::uint16_t port) {
        auto host = std::make_unique<ServerHost>(
            clock,
            ServerHost::Settings{port, folder.File("Users.Lst"), PasswordHasher::CheapestCost});
        host->OpenListener();
        host->OfferTls();
        return host;
    };
    auto host = start(0);
    const std::uint16_t port = host->Listener().Port();
    OpenTo(port);
    ASSERT_TRUE(Connected());
    const std::string pinned = HostSetting::ReadServerKey(Local);
    ASSERT_FALSE(pinned.empty());
    connection.Close();
    host.reset();

    host = start(port);
    connection.Open();
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(connection.Protected());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(HostSetting::ReadServerKey(Local), pinned);
}

TEST_F(ServerConnectionTest, AnAnswerInTheClearAfterAPinIsRefusedAndNothingSent) {
    ScriptedServer plain;
    HostSetting::WriteServerKey(Local, "AA:BB");
    OpenTo(plain.listener.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusals == 1; }, 5000));
    EXPECT_EQ(plain.handshakesRefused, 1);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_TRUE(plain.requests.empty());
}

TEST_F(ServerConnectionTest, AnOldServerNeverPinnedIsUsedInTheClearAndMarkedSo) {
    ScriptedServer plain;
    OpenTo(plain.listener.Port());
    ASSERT_TRUE(Connected());
    EXPECT_EQ(plain.handshakesRefused, 1);
    EXPECT_FALSE(connection.Protected());
    EXPECT_EQ(HostSetting::ReadServerKey(Local), "");
    connection.Send("GetUsers:");
    ASSERT_TRUE(plain.WaitForRequests(1));
    EXPECT_EQ(plain.requests.front(), "GetUsers:");
}

// The logon dialog against a server that shows another key than the pinned one: the user is
// asked, with both fingerprints; no leaves the dialog unconnected, yes pins the new key and
// connects.
TEST(ServerKeyQuestion, TheLogonDialogAsksBeforeTakingAChangedKey) {
    SettingsFolders::Clear();
    KeyedServer pinned;
    KeyedServer now;
    StoreHost(SettingsFolders::User(), Local);
    HostSetting::WriteServerKey(Local, pinned.identity.Fingerprint().toStdString());
    QStringList asked;
    bool take = false;
    KeyQuestion::SetAnswerer([&](const QString& text) {
        asked << text;
        return take;
    });
    TfrmLogon logon([](const LogOnDetails&) {}, nullptr, now.listener.Port());
    logon.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 1; }, 5000));
    EXPECT_TRUE(asked.front().contains(pinned.identity.Fingerprint()));
    EXPECT_TRUE(asked.front().contains(now.identity.Fingerprint()));
    EXPECT_FALSE(logon.ClientSocket1.IsConnected());
    EXPECT_EQ(HostSetting::ReadServerKey(Local), pinned.identity.Fingerprint().toStdString());

    logon.hide();
    take = true;
    logon.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logon.ClientSocket1.IsConnected(); }, 5000));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(HostSetting::ReadServerKey(Local), now.identity.Fingerprint().toStdString());
    EXPECT_TRUE(now.heard.empty());
    KeyQuestion::SetAnswerer(nullptr);
}

// An administrator's pin in the system's file binds: another key is refused with a word, and
// the user is not offered to take it.
TEST(ServerKeyQuestion, AKeyTheAdministratorPinnedCannotBeReplacedByTheUser) {
    SettingsFolders::Clear();
    KeyedServer pinned;
    KeyedServer now;
    StoreHost(SettingsFolders::User(), Local);
    std::filesystem::create_directories(SettingsFolders::System());
    WriteWholeFile(SettingsFolders::System() + "/Kq.conf",
                   "[ServerKeys]\n" + std::string(Local) + "=" +
                       pinned.identity.Fingerprint().toStdString() + "\n");
    HostSetting::WriteServerKey(Local, now.identity.Fingerprint().toStdString());
    QStringList asked;
    KeyQuestion::SetAnswerer([&](const QString& text) {
        asked << text;
        return true;
    });
    QStringList notices;
    NoticeBox::SetPresenter([&](const QString& text) { notices << text; });
    TfrmLogon logon([](const LogOnDetails&) {}, nullptr, now.listener.Port());
    logon.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 5000));
    EXPECT_TRUE(notices.front().contains(QStringLiteral("管理员")));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(logon.ClientSocket1.IsConnected());
    EXPECT_EQ(HostSetting::ReadServerKey(Local), pinned.identity.Fingerprint().toStdString());
    EXPECT_TRUE(now.heard.empty());
    logon.hide();
    KeyQuestion::SetAnswerer(nullptr);
    NoticeBox::SetPresenter(nullptr);
}

// A server that answers only in the clear gets no password before the user said yes for its
// address (no by default); the yes is remembered, and an administrator can forbid it for all.
class PlainPasswordQuestion : public testing::Test {
  protected:
    PlainPasswordQuestion() {
        SettingsFolders::Clear();
        StoreHost(SettingsFolders::User(), Local, false);
        KeyQuestion::SetAnswerer([this](const QString& text) {
            asked << text;
            return answer;
        });
        NoticeBox::SetPresenter([this](const QString& text) { notices << text; });
        logon.EditName->setText(QStringLiteral("amy"));
        logon.EditPassword->setText(QStringLiteral("secret"));
    }
    ~PlainPasswordQuestion() override {
        logon.hide();
        KeyQuestion::SetAnswerer(nullptr);
        NoticeBox::SetPresenter(nullptr);
    }
    void ShowConnected() {
        logon.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return logon.ClientSocket1.IsConnected(); }, 5000));
        ASSERT_FALSE(logon.ClientSocket1.Protected());
    }

    ScriptedServer plain;
    TfrmLogon logon{[](const LogOnDetails&) {}, nullptr, plain.listener.Port()};
    QStringList asked;
    QStringList notices;
    bool answer = false;
};

TEST_F(PlainPasswordQuestion, NoPasswordGoesOutBeforeAYesWhichIsRememberedForTheAddress) {
    ShowConnected();
    logon.LogonBtn->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().contains(QString::fromLatin1(Local)));
    EXPECT_FALSE(logon.ClientSocket1.AwaitingReply());  // nothing was sent
    EXPECT_FALSE(HostSetting::PlainServerAccepted(Local));

    answer = true;
    logon.LogonBtn->click();
    ASSERT_TRUE(plain.WaitForRequests(1));
    // The first request to arrive is the one sent after the yes: nothing went out before it.
    EXPECT_EQ(plain.requests.front(), "Login:amy\x11secret");
    EXPECT_TRUE(HostSetting::PlainServerAccepted(Local));

    logon.LogonBtn->click();
    ASSERT_TRUE(plain.WaitForRequests(2));
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(PlainPasswordQuestion, UnderTheAdministratorsRuleNoPasswordGoesOutInTheClear) {
    std::filesystem::create_directories(SettingsFolders::System());
    WriteWholeFile(SettingsFolders::System() + "/Kq.conf", "[Servers]\nRefusePlain=true\n");
    answer = true;
    ShowConnected();
    logon.LogonBtn->click();
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().contains(QStringLiteral("管理员")));
    EXPECT_FALSE(logon.ClientSocket1.AwaitingReply());  // nothing was sent
}

}  // namespace
