// Coming back to the server: after a break the client finds out whether it is still listed,
// logs on again when not, and stops trying once refused; its attempts keep a calm pace.
#include "client/core/ServerLink.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/RequestTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"

namespace {

using Kind = ServerLink::Outcome::Kind;
using Phase = ServerLink::Phase;

// Builds an online list of one user, whose name is the second field. The name is joined at run
// time: written straight after "\x11" in one literal, the "b" of "bob" would be read as another
// hex digit.
std::string OnlineWith(const std::string& name) {
    return "Online:OldMsg10.0.0.5\x11" + name + "\x11\x11\x11\x12";
}

// Each test starts with a link that has logged on but has no connection yet; a test that needs
// another phase drives the link there itself.
class ServerLinkTest : public testing::Test {
  protected:
    ServerLinkTest() { link.LoggedOn(Gbk("张三"), "secret"); }
    // A reply as the presence connection reads it, once, before the link sees it.
    ServerLink::Outcome Reply(const std::string& reply) {
        // The protocol is made anew for each reply, so what lasts from one reply to the next is
        // kept in `state` and `link`.
        return link.Reply(PresenceProtocol(state).Read(reply));
    }
    ClientState state;
    ServerLink link;
};

TEST_F(ServerLinkTest, TheFirstConnectionAsksForTheUsersAndRepliesAreOrdinary) {
    EXPECT_EQ(link.Current(), Phase::Connecting);
    EXPECT_FALSE(link.Online());
    EXPECT_EQ(link.Connected(), RequestTexts::GetUsersRequest());
    EXPECT_EQ(Reply("Users:").What, Kind::Nothing);
    EXPECT_EQ(link.Current(), Phase::Online);
}

// The loss comes before any Connected(), and that is enough: after a Lost() the next connection
// asks who is online instead of fetching the users.
TEST_F(ServerLinkTest, AfterABlipTheServerStillListsTheUserAndItIsBackWithoutALogOn) {
    EXPECT_TRUE(link.Lost());
    EXPECT_FALSE(link.Lost());  // told once
    EXPECT_TRUE(link.MayTry());
    EXPECT_EQ(link.Connected(), RequestTexts::GetOnlineRequest());
    const auto back = Reply(OnlineWith(Gbk("张三")));
    EXPECT_EQ(back.What, Kind::Back);
    // Nothing is to be sent: the server still lists the name, and it would refuse a second log-on
    // of a listed user.
    EXPECT_FALSE(back.Request.has_value());
    EXPECT_EQ(link.Current(), Phase::Online);
}

TEST_F(ServerLinkTest, AfterARestartItLogsOnAgainWithTheNameAndPasswordOfThisRun) {
    link.Lost();
    link.Connected();
    // The list holds bob alone, so the link hands back a complete log-on request for the caller to
    // send.
    const auto again = Reply(OnlineWith("bob"));
    EXPECT_EQ(again.What, Kind::LogOnAgain);
    EXPECT_EQ(again.Request, RequestTexts::LoginRequest(Gbk("张三"), "secret"));
    EXPECT_EQ(Reply(Gbk("登录成功")).What, Kind::Back);
    EXPECT_EQ(link.Current(), Phase::Online);
}

TEST_F(ServerLinkTest, ARefusedLogOnStopsTheTryingForGood) {
    link.Lost();
    link.Connected();
    // An empty list lacks the user too, so the link logs on again; the failure below answers that
    // log-on.
    Reply("Online:OldMsg");
    EXPECT_EQ(Reply(Gbk("登录失败")).What, Kind::Refused);
    EXPECT_EQ(link.Current(), Phase::Refused);
    EXPECT_FALSE(link.Lost());
    EXPECT_FALSE(link.MayTry());
}

// Somebody else's guesses spent the server's checks for the name: the password was never
// checked, so the client goes on trying, at the pace it was trying at.
TEST_F(ServerLinkTest, ALogOnRefusedByALimitIsTriedAgainLater) {
    link.Lost();
    EXPECT_EQ(link.NextAttempt(), 1);
    link.Connected();
    Reply("Online:OldMsg");
    EXPECT_EQ(Reply(Gbk("尝试次数过多，请稍后再试")).What, Kind::Later);
    EXPECT_EQ(link.Current(), Phase::Away);
    EXPECT_TRUE(link.MayTry());
    EXPECT_EQ(link.NextAttempt(), 2);
    link.Connected();
    Reply("Online:OldMsg");
    EXPECT_EQ(Reply(Gbk("登录成功")).What, Kind::Back);
}

TEST_F(ServerLinkTest, ALossWhileComingBackStartsTheAttemptsAfresh) {
    link.Lost();
    EXPECT_EQ(link.NextAttempt(), 1);
    EXPECT_EQ(link.NextAttempt(), 2);
    // A connection alone does not count as being back. Lost again before any reply, the link
    // counts from 1, so the next wait is about 2 seconds, not 10.
    link.Connected();
    EXPECT_TRUE(link.Lost());
    EXPECT_EQ(link.NextAttempt(), 1);
}

TEST_F(ServerLinkTest, AFirstConnectionThatNeverStandsIsLostAndTold) {
    EXPECT_TRUE(link.Lost());
    EXPECT_EQ(link.Current(), Phase::Away);
    EXPECT_TRUE(link.MayTry());
}

// Closing from every phase: what goes first, given whether an answer is still awaited, and
// where the link ends. A log-off goes only on a standing connection and never joins an answer
// still on its way.
struct CloseCase {
    std::string name;
    std::function<void(ServerLink&)> Reach;
    // Handed to Close() by the caller.
    bool Awaiting;
    ServerLink::CloseStep Step;
    // The phase right after Close(), before the loss that the test adds.
    Phase After;
};

class ServerLinkClose : public testing::TestWithParam<CloseCase> {};

TEST_P(ServerLinkClose, LogsOffOnlyOnAStandingConnectionOnceNoAnswerIsAwaited) {
    ServerLink link;
    GetParam().Reach(link);
    EXPECT_EQ(link.Close(GetParam().Awaiting), GetParam().Step);
    EXPECT_EQ(link.Current(), GetParam().After);
    EXPECT_TRUE(link.Ending());
    EXPECT_FALSE(link.MayTry());
    EXPECT_FALSE(link.Lost());  // a loss while ending is no news
    // The cases left in Closing end here too: with the connection gone, the awaited answer can no
    // longer come.
    EXPECT_EQ(link.Current(), Phase::Closed);
}

using Step = ServerLink::CloseStep;
// Each step from Online on builds on an earlier one, so changing one moves those after it:
// Checking is LoggedOn, Connected, Lost, Connected.
const auto Offline = [](ServerLink&) {};
const auto Connecting = [](ServerLink& link) { link.LoggedOn("amy", "pw"); };
const auto Online = [](ServerLink& link) {
    Connecting(link);
    link.Connected();
};
const auto Away = [](ServerLink& link) {
    Online(link);
    link.Lost();
};
const auto Checking = [](ServerLink& link) {
    Away(link);
    link.Connected();
};

INSTANTIATE_TEST_SUITE_P(
    Phases, ServerLinkClose,
    testing::Values(CloseCase{"OnlineIdle", Online, false, Step::LogOffNow, Phase::Closed},
                    CloseCase{"OnlineAwaiting", Online, true, Step::AwaitAnswer, Phase::Closing},
                    CloseCase{"CheckingAwaiting", Checking, true, Step::AwaitAnswer,
                              Phase::Closing},
                    CloseCase{"Connecting", Connecting, false, Step::Nothing, Phase::Closed},
                    CloseCase{"Offline", Offline, false, Step::Nothing, Phase::Closed},
                    CloseCase{"Away", Away, false, Step::Nothing, Phase::Closed}),
    NameOfCase());

TEST_F(ServerLinkTest, TheAnswerAwaitedWhileClosingLetsTheLogOffGo) {
    link.Connected();
    ASSERT_EQ(link.Close(true), ServerLink::CloseStep::AwaitAnswer);
    // A list without the user, which makes a returning link log on again, only releases the
    // log-off here.
    EXPECT_EQ(Reply("Online:OldMsg").What, Kind::LogOff);
    EXPECT_EQ(link.Current(), Phase::Closed);
    EXPECT_FALSE(link.Lost());
}

// The second argument places the delay between 80% and 120% of its base: 2000 ms for the first
// attempt gives 1600 at 0.0 and 2000 at 0.5. The base is 10000 at attempt 2 and still so at
// attempt 7.
TEST(ServerLinkRetry, TheFirstTryComesWithinSecondsThenAboutEveryTenSpreadByAFifth) {
    EXPECT_EQ(ServerLink::RetryDelayMs(1, 0.0), 1600);
    EXPECT_EQ(ServerLink::RetryDelayMs(1, 0.5), 2000);
    EXPECT_LE(ServerLink::RetryDelayMs(1, 0.999), 2400);
    EXPECT_EQ(ServerLink::RetryDelayMs(2, 0.0), 8000);
    EXPECT_EQ(ServerLink::RetryDelayMs(7, 0.5), 10000);
    EXPECT_LE(ServerLink::RetryDelayMs(7, 0.999), 12000);
}

}  // namespace
