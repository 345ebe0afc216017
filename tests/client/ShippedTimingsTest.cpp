// The timings the server and the client ship with, read from the classes that use them: each
// wait must outlast what it waits for. And two sessions against a server that keeps its own
// wait for changes, left alone past it: nothing is lost and nothing is emptied.
#include <gtest/gtest.h>

#include <QTest>

#include "client/session/ChatLink.h"
#include "client/session/ClientSession.h"
#include "client/session/Hub.h"
#include "client/session/ServerConnection.h"
#include "platform/TcpListener.h"
#include "server/ServerHost.h"
#include "server/core/TUser.h"
#include "tests/client/TwoSessions.h"

namespace {

TEST(ShippedTimings, EachWaitOutlastsWhatItWaitsFor) {
    const ServerHost::Settings server;
    const SessionSettings client;
    // A standing poll is answered once the server's wait and its gathering are over.
    EXPECT_GT(ServerConnection::WatchReplyWaitMs, server.WatchMs + server.GatherMs);
    EXPECT_GE(ServerConnection::WatchReplyWaitMs - server.WatchMs - server.GatherMs,
              ServerConnection::ReplyWaitMs);
    // The server answers a standing poll before the client's period would have renewed it.
    EXPECT_LT(server.WatchMs, client.PollIntervalMs);
    // A living client renews its presence more than once before the countdown drops it, by
    // the period against a design server and by standing polls against ours.
    const int countdownMs = (TUser::FreshTimeToLive - 1) * ServerHost::ExpiryIntervalMs;
    EXPECT_LT(2 * client.PollIntervalMs, countdownMs);
    EXPECT_LT(2 * ServerConnection::WatchReplyWaitMs, countdownMs);
    // The handshake comes inside the time a new connection has for its first message.
    EXPECT_LT(TcpListener::HandshakeLimitMs, ServerHost::IdleLimitMs);
    EXPECT_LT(TcpListener::HandshakeLimitMs, Hub::IdleLimitMs);
    // A handshake on the slowest link ends well before a hub is taken for an older client's.
    EXPECT_LT(2 * Timings::SlowestHandshakeMs, ChatLink::HandshakeMs);
    EXPECT_LT(ChatLink::HandshakeMs, TcpListener::HandshakeLimitMs);
}

class QuietOffice : public TwoSessions {
  protected:
    QuietOffice() : TwoSessions(ServerHost::Settings().WatchMs) {}
};

TEST_F(QuietOffice, NobodyLosesTheServerOrTheirRowsWhileNothingChangesPastTheServersWait) {
    StartBoth();
    // The two presence connections, once the log-on dialogs' have gone.
    const std::size_t connections = 2;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return host->Listener().ConnectionCount() == connections; }, 5000));
    const auto troubled = [&] {
        return amyView.cleared > 0 || bobView.cleared > 0 ||
               amy->Presence().ConnectAttempts() > 0 || bob->Presence().ConnectAttempts() > 0 ||
               host->Listener().ConnectionCount() != connections;
    };
    // Past the server's wait and an ordinary reply wait besides: the standing polls were
    // answered with nothing and stand again.
    const ServerHost::Settings shipped;
    EXPECT_FALSE(QTest::qWaitFor(troubled, shipped.WatchMs + shipped.GatherMs + 3000));
    EXPECT_EQ(amyView.cleared, 0);
    EXPECT_EQ(bobView.cleared, 0);
    EXPECT_EQ(amy->Presence().ConnectAttempts(), 0);
    EXPECT_EQ(bob->Presence().ConnectAttempts(), 0);
    EXPECT_EQ(host->Listener().ConnectionCount(), connections);
    EXPECT_TRUE(amy->Presence().Phase() == ServerLink::Phase::Online);
}

}  // namespace
