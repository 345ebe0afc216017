// Coming back to the server: after a break the client finds out whether it is still listed,
// logs on again when not, and stops trying once refused; its attempts keep a calm pace.
#include "client/ServerLink.h"

#include <gtest/gtest.h>

#include "common/RequestTexts.h"
#include "tests/support/Gbk.h"

namespace {

using Kind = ServerLink::Outcome::Kind;
using Phase = ServerLink::Phase;

std::string OnlineWith(const std::string& name) {
    return "Online:OldMsg10.0.0.5\x11" + name + "\x11\x11\x11\x12";
}

class ServerLinkTest : public testing::Test {
  protected:
    ServerLinkTest() { link.LoggedOn(Gbk("张三"), "secret"); }
    ServerLink link;
};

TEST_F(ServerLinkTest, TheFirstConnectionAsksForTheUsersAndRepliesAreOrdinary) {
    EXPECT_EQ(link.Connected(), RequestTexts::GetUsersRequest());
    EXPECT_EQ(link.Reply("Users:").What, Kind::Nothing);
    EXPECT_EQ(link.Current(), Phase::Online);
}

TEST_F(ServerLinkTest, AfterABlipTheServerStillListsTheUserAndItIsBackWithoutALogOn) {
    EXPECT_TRUE(link.Lost());
    EXPECT_FALSE(link.Lost());  // told once
    EXPECT_TRUE(link.MayTry());
    EXPECT_EQ(link.Connected(), RequestTexts::GetOnlineRequest());
    const auto back = link.Reply(OnlineWith(Gbk("张三")));
    EXPECT_EQ(back.What, Kind::Back);
    EXPECT_FALSE(back.Request.has_value());
    EXPECT_EQ(link.Current(), Phase::Online);
}

TEST_F(ServerLinkTest, AfterARestartItLogsOnAgainWithTheNameAndPasswordOfThisRun) {
    link.Lost();
    link.Connected();
    const auto again = link.Reply(OnlineWith("bob"));
    EXPECT_EQ(again.What, Kind::LogOnAgain);
    EXPECT_EQ(again.Request, RequestTexts::LoginRequest(Gbk("张三"), "secret"));
    EXPECT_EQ(link.Reply(Gbk("登录成功")).What, Kind::Back);
    EXPECT_EQ(link.Current(), Phase::Online);
}

TEST_F(ServerLinkTest, ARefusedLogOnStopsTheTryingForGood) {
    link.Lost();
    link.Connected();
    link.Reply("Online:OldMsg");
    EXPECT_EQ(link.Reply(Gbk("登录失败")).What, Kind::Refused);
    EXPECT_EQ(link.Current(), Phase::Refused);
    EXPECT_FALSE(link.Lost());
    EXPECT_FALSE(link.MayTry());
}

TEST_F(ServerLinkTest, ALossWhileComingBackStartsTheAttemptsAfresh) {
    link.Lost();
    EXPECT_EQ(link.NextAttempt(), 1);
    EXPECT_EQ(link.NextAttempt(), 2);
    link.Connected();
    EXPECT_TRUE(link.Lost());
    EXPECT_EQ(link.NextAttempt(), 1);
}

TEST(ServerLinkRetry, TheFirstTryComesWithinSecondsThenAboutEveryTenSpreadByAFifth) {
    EXPECT_EQ(ServerLink::RetryDelayMs(1, 0.0), 1600);
    EXPECT_EQ(ServerLink::RetryDelayMs(1, 0.5), 2000);
    EXPECT_LE(ServerLink::RetryDelayMs(1, 0.999), 2400);
    EXPECT_EQ(ServerLink::RetryDelayMs(2, 0.0), 8000);
    EXPECT_EQ(ServerLink::RetryDelayMs(7, 0.5), 10000);
    EXPECT_LE(ServerLink::RetryDelayMs(7, 0.999), 12000);
}

}  // namespace
