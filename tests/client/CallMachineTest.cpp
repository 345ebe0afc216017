// The call's states: each event in each phase, and the steps it takes.
#include "client/core/CallMachine.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

namespace {

using Phase = CallMachine::Phase;

CallMachine In(Phase phase) {
    CallMachine call;
    if (phase != Phase::Home) {
        call.Dial("10.0.0.7", "carol");
    }
    if (phase == Phase::InCall) {
        call.Connected();
    }
    return call;
}

TEST(CallMachine, ADialConnectsToTheCalleeAndTheConnectionSendsTheInvitation) {
    CallMachine call;
    const auto dial = call.Dial("10.0.0.7", "carol");
    EXPECT_EQ(dial.ConnectTo, "10.0.0.7");
    EXPECT_TRUE(dial.StartWait);
    EXPECT_FALSE(dial.StopWait);
    EXPECT_EQ(call.Current(), Phase::Calling);

    const auto connected = call.Connected();
    EXPECT_TRUE(connected.StopWait);
    EXPECT_TRUE(connected.SendInvite);
    EXPECT_EQ(connected.CallCaption, "carol");
    EXPECT_TRUE(connected.ClearDialIn);
    EXPECT_EQ(call.Current(), Phase::InCall);
}

TEST(CallMachine, ASecondDialDuringTheWaitAbandonsTheFirstAndOnlyTheSecondIsCompleted) {
    CallMachine call;
    call.Dial("10.0.0.7", "carol");
    const auto second = call.Dial("10.0.0.8", "dave");
    EXPECT_TRUE(second.StopWait);
    EXPECT_EQ(second.ConnectTo, "10.0.0.8");
    EXPECT_EQ(call.Connected().CallCaption, "dave");
}

TEST(CallMachine, AnInvitationAcceptedDuringTheWaitEndsItAndTheOwnHubIsNoCallee) {
    CallMachine call;
    call.Dial("10.0.0.7", "carol");
    const auto accepted = call.Accepted();
    EXPECT_TRUE(accepted.StopWait);
    EXPECT_TRUE(accepted.GoHome);
    EXPECT_TRUE(accepted.HomeCaption);
    EXPECT_EQ(call.Current(), Phase::Home);
    // The chat connection then stands on the own hub: nothing is sent, nothing changes.
    const auto home = call.Connected();
    EXPECT_FALSE(home.SendInvite);
    EXPECT_FALSE(home.CallCaption.has_value());
    EXPECT_FALSE(home.ClearDialIn);
}

TEST(CallMachine, AWaitThatRunsOutGoesHomeLeavingCaptionAndBoxAsTheyWere) {
    CallMachine call = In(Phase::Calling);
    const auto ended = call.WaitEnded();
    EXPECT_TRUE(ended.GoHome);
    EXPECT_FALSE(ended.HomeCaption);
    EXPECT_FALSE(ended.ClearDialIn);
    EXPECT_EQ(call.Current(), Phase::Home);
    EXPECT_FALSE(call.WaitEnded().GoHome);  // a late time-out changes nothing
}

struct LostCase {
    std::string name;
    Phase before;
    bool goHome;
    bool homeCaption;
    bool otherLeft;
    Phase after;
};

void PrintTo(const LostCase& c, std::ostream* out) {
    *out << c.name;
}

class ALostChatConnection : public testing::TestWithParam<LostCase> {};

TEST_P(ALostChatConnection, EndsACallRejoinsTheOwnHubAndLeavesAWaitAlone) {
    const LostCase& c = GetParam();
    CallMachine call = In(c.before);
    const auto steps = call.Lost();
    EXPECT_EQ(steps.GoHome, c.goHome);
    EXPECT_EQ(steps.HomeCaption, c.homeCaption);
    EXPECT_EQ(steps.StatusOtherLeft, c.otherLeft);
    EXPECT_EQ(call.Current(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ALostChatConnection,
    testing::Values(LostCase{"in a call", Phase::InCall, true, true, true, Phase::Home},
                    LostCase{"at home", Phase::Home, true, false, false, Phase::Home},
                    LostCase{"while calling", Phase::Calling, false, false, false, Phase::Calling}),
    NameOfCase());

TEST(CallMachine, ARefusalIsToldAndTakesTheCallHome) {
    CallMachine call = In(Phase::InCall);
    const auto refused = call.Refused();
    EXPECT_TRUE(refused.NoticeRefused);
    EXPECT_TRUE(refused.GoHome);
    EXPECT_TRUE(refused.HomeCaption);
    EXPECT_EQ(call.Current(), Phase::Home);
}

TEST(CallMachine, TickingTheDialInBoxGoesHomeAndKeepsTheCaption) {
    CallMachine call = In(Phase::Calling);
    const auto ticked = call.DialInTicked();
    EXPECT_TRUE(ticked.StopWait);
    EXPECT_TRUE(ticked.GoHome);
    EXPECT_FALSE(ticked.HomeCaption);
    EXPECT_EQ(call.Current(), Phase::Home);
}

}  // namespace
