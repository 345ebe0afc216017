// Polls for changes against the serving part of KelvamS over loopback: a poll that finds
// nothing new waits for the next change, and a colleague who logs on reaches every waiting
// client at once.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/RequestTexts.h"
#include "server/ServerHost.h"
#include "tests/support/Gbk.h"
#include "tests/support/Loopback.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

// The version a "Changes:" reply says the client now holds.
std::string TokenOf(const std::string& reply) {
    const std::size_t body = reply.find('\x11') + 1 + 6;
    return reply.substr(body, reply.find('\x11', body) - body);
}

class ServerWatchTest : public testing::Test {
  protected:
    static constexpr int WatchMs = 600;

    explicit ServerWatchTest(int watchMs = WatchMs, int gatherMs = WatchMs / 6)
        : host(clock, Settings(folder, watchMs, gatherMs)) {
        host.OpenListener();
        for (const char* name : {"amy", "bob", "cat"}) {
            host.Directory().RegisterUser(RegistrationPayload(name, "pw"));
        }
        client.emplace(host.Listener().Port());
        EXPECT_EQ(watcher.Exchange(RequestTexts::LoginRequest("amy", "pw")), Gbk("登录成功"));
        token = TokenOf(watcher.Exchange(RequestTexts::GetChangesRequest("", 5600)));
    }
    static ServerHost::Settings Settings(const TempFolder& folder, int watchMs, int gatherMs) {
        ServerHost::Settings settings{0, folder.File("Users.Lst"), PasswordHasher::CheapestCost, 0};
        settings.WatchMs = watchMs;
        settings.GatherMs = gatherMs;
        return settings;
    }

    TempFolder folder;
    TestClock clock;
    ServerHost host;
    // Amy's connection, once the server listens.
    std::optional<LoopbackClient> client;
    LoopbackClient& watcher = *client;
    std::string token;
};

TEST_F(ServerWatchTest, AWaitingPollIsAnsweredAsSoonAsAColleagueLogsOn) {
    watcher.Send(RequestTexts::GetChangesRequest(token, 5600));
    EXPECT_EQ(watcher.ReceiveFor(WatchMs / 3), "");
    EXPECT_EQ(host.Watching(), 1u);
    LoopbackClient colleague(host.Listener().Port(), "127.0.0.2");
    ASSERT_EQ(colleague.Exchange(RequestTexts::LoginRequest("bob", "pw")), Gbk("登录成功"));
    // Within the gathering time, long before the wait would end with nothing.
    const std::string news = watcher.Receive(WatchMs);
    EXPECT_NE(news.find("+127.0.0.2\x11"
                        "bob\x11"),
              std::string::npos)
        << news;
    EXPECT_NE(TokenOf(news), token);
    EXPECT_EQ(host.Watching(), 0u);
}

TEST_F(ServerWatchTest, AWaitingPollWithNothingNewIsAnsweredWithNothingWhenItsWaitIsOver) {
    watcher.Send(RequestTexts::GetChangesRequest(token, 5600));
    const std::string answer = watcher.Receive(WatchMs * 4);
    // Amy has not read her board since she registered: the flag says so, as a full poll's.
    const std::string body = "NewMsg" + token + "\x11+";
    EXPECT_EQ(answer, "Changes:" + std::to_string(body.size()) + "\x11" + body);
}

TEST_F(ServerWatchTest, TheNextRequestOnItsConnectionTakesTheWaitingPollsPlace) {
    watcher.Send(RequestTexts::GetChangesRequest(token, 5600));
    EXPECT_EQ(watcher.ReceiveFor(WatchMs / 3), "");
    EXPECT_EQ(watcher.Exchange(RequestTexts::GetUsersRequest()),
              "Users:amy\x11"
              "bob\x11"
              "cat\x11");
    EXPECT_EQ(host.Watching(), 0u);
    LoopbackClient colleague(host.Listener().Port(), "127.0.0.2");
    ASSERT_EQ(colleague.Exchange(RequestTexts::LoginRequest("bob", "pw")), Gbk("登录成功"));
    EXPECT_EQ(watcher.ReceiveFor(WatchMs * 2), "");
}

// A gathering long enough to see into: the wait is longer still, so that only the gathering
// ends it.
class ServerGatherTest : public ServerWatchTest {
  protected:
    static constexpr int GatherMs = 1500;
    ServerGatherTest() : ServerWatchTest(GatherMs * 4, GatherMs) {}
};

// A poll behind a change that is being gathered is answered with everything gathered, once:
// not at once with the one change it missed, and again with the next.
TEST_F(ServerGatherTest, APollBehindTheChangesBeingGatheredGetsThemAllInOneAnswer) {
    LoopbackClient bob(host.Listener().Port(), "127.0.0.2");
    ASSERT_EQ(bob.Exchange(RequestTexts::LoginRequest("bob", "pw")), Gbk("登录成功"));
    watcher.Send(RequestTexts::GetChangesRequest(token, 5600));
    LoopbackClient cat(host.Listener().Port(), "127.0.0.3");
    ASSERT_EQ(cat.Exchange(RequestTexts::LoginRequest("cat", "pw")), Gbk("登录成功"));
    const std::string news = watcher.Receive(GatherMs * 3);
    EXPECT_NE(news.find("+127.0.0.2\x11"
                        "bob\x11"),
              std::string::npos)
        << news;
    EXPECT_NE(news.find("127.0.0.3\x11"
                        "cat\x11"),
              std::string::npos)
        << news;
    EXPECT_EQ(news.find("Changes:", 1), std::string::npos) << news;
}

TEST_F(ServerWatchTest, AClosedConnectionLeavesNoWaitingPoll) {
    watcher.Send(RequestTexts::GetChangesRequest(token, 5600));
    EXPECT_EQ(watcher.ReceiveFor(WatchMs / 3), "");
    watcher.Socket().disconnectFromHost();
    for (int turn = 0; turn < 100 && host.Watching() != 0; ++turn) {
        watcher.ReceiveFor(10);
    }
    EXPECT_EQ(host.Watching(), 0u);
}

}  // namespace
