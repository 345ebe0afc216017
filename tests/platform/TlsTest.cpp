// The server's TLS identity in a temporary folder, and TLS offered beside plain on one
// listener, with real TLS clients over loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <QSslSocket>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "common/StreamError.h"
#include "platform/TcpListener.h"
#include "platform/TlsIdentity.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

namespace {

mode_t ModeOf(const std::string& name) {
    struct stat status {};
    ::stat(name.c_str(), &status);
    return status.st_mode & 0777;
}

TEST(TlsIdentity, IsMadeOnceWithAKeyOnlyItsOwnerReadsAndKeptAcrossStarts) {
    TempFolder folder;
    const TlsIdentity first = TlsIdentity::LoadOrMake(folder.Path());
    EXPECT_EQ(ModeOf(folder.File(TlsIdentity::KeyFileName)), 0600u);
    EXPECT_FALSE(
        std::filesystem::exists(folder.File(std::string(TlsIdentity::KeyFileName) + ".new")));
    // 32 pairs of upper-case hex digits, as people compare them by eye.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"))
                    .match(first.Fingerprint())
                    .hasMatch())
        << first.Fingerprint().toStdString();
    EXPECT_EQ(TlsIdentity::LoadOrMake(folder.Path()).Fingerprint(), first.Fingerprint());
    EXPECT_EQ(TlsIdentity::Load(folder.Path()).Fingerprint(), first.Fingerprint());

    TempFolder other;
    EXPECT_NE(TlsIdentity::LoadOrMake(other.Path()).Fingerprint(), first.Fingerprint());
}

TEST(TlsIdentity, AKeyWithoutItsCertificateOrAMixedPairIsRefusedNotReplaced) {
    TempFolder folder;
    TlsIdentity::LoadOrMake(folder.Path());
    TempFolder other;
    TlsIdentity::LoadOrMake(other.Path());
    const std::string key = folder.File(TlsIdentity::KeyFileName);
    const std::string certificate = folder.File(TlsIdentity::CertificateFileName);

    std::filesystem::copy_file(other.File(TlsIdentity::CertificateFileName), certificate,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_THROW(TlsIdentity::LoadOrMake(folder.Path()), StreamError);

    std::filesystem::remove(certificate);
    EXPECT_THROW(TlsIdentity::LoadOrMake(folder.Path()), StreamError);
    EXPECT_TRUE(std::filesystem::exists(key));
    EXPECT_FALSE(std::filesystem::exists(certificate));
}

TEST(TlsIdentity, OnlyReadingFindsNothingWhereNoneWasMade) {
    TempFolder folder;
    EXPECT_THROW(TlsIdentity::Load(folder.Path()), StreamError);
    EXPECT_FALSE(std::filesystem::exists(folder.File(TlsIdentity::KeyFileName)));
}

// A listener that offers TLS and echoes, with whether each request came protected.
class TlsListener : public testing::Test {
  protected:
    TlsListener() : identity(TlsIdentity::LoadOrMake(folder.Path())) {
        listener.SetBindAddress("127.0.0.1");
        listener.SetTls(identity.ServerConfiguration());
        listener.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
            heard.emplace_back(text);
            protectedFlags.push_back(connection.Protected());
            connection.SendText("echo:" + std::string(text));
        };
        listener.Open();
    }

    // A TLS client that takes any certificate and keeps what it was shown.
    std::unique_ptr<QSslSocket> TlsClient() {
        auto client = std::make_unique<QSslSocket>();
        client->setPeerVerifyMode(QSslSocket::VerifyNone);
        client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.Port());
        // The listener runs in this thread: the handshake is waited for with its loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return client->isEncrypted(); }, 5000))
            << client->errorString().toStdString();
        return client;
    }
    static std::string Exchange(QSslSocket& client, const std::string& text) {
        client.write(text.data(), static_cast<qint64>(text.size()));
        std::string reply;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                reply += client.readAll().toStdString();
                return !reply.empty();
            },
            5000));
        return reply;
    }

    TempFolder folder;
    TlsIdentity identity;
    TcpListener listener{0, 5};
    std::vector<std::string> heard;
    std::vector<bool> protectedFlags;
};

TEST_F(TlsListener, AConnectionThatOpensWithAHandshakeIsServedInsideTlsWithTheServersKey) {
    const auto client = TlsClient();
    EXPECT_EQ(TlsIdentity::FingerprintOf(client->peerCertificate()), identity.Fingerprint());
    EXPECT_GE(client->sessionProtocol(), QSsl::TlsV1_2);
    EXPECT_EQ(Exchange(*client, "GetTime:"), "echo:GetTime:");
    EXPECT_EQ(heard, std::vector<std::string>{"GetTime:"});
    EXPECT_EQ(protectedFlags, std::vector<bool>{true});
}

TEST_F(TlsListener, APlainConnectionOnTheSamePortIsServedAsEver) {
    LoopbackClient plain(listener.Port());
    EXPECT_EQ(plain.Exchange("GetOnline:"), "echo:GetOnline:");
    const auto client = TlsClient();
    EXPECT_EQ(Exchange(*client, "Login:a\x11p"), "echo:Login:a\x11p");
    EXPECT_EQ(protectedFlags, (std::vector<bool>{false, true}));
}

// A peer that opens a handshake and then says nothing more would hold its connection and a
// descriptor for ever: past the limit it is ended. A handshake that was done is not timed.
TEST_F(TlsListener, AHandshakeThatStallsIsEndedAfterItsLimitAndOneDoneIsKept) {
    listener.SetHandshakeLimitMs(300);
    LoopbackClient stalled(listener.Port());
    stalled.Send(std::string(1, '\x16'));
    const auto client = TlsClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.ConnectionCount() == 1; }, 5000));
    EXPECT_EQ(Exchange(*client, "GetTime:"), "echo:GetTime:");
    EXPECT_EQ(protectedFlags, std::vector<bool>{true});
}

}  // namespace
