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

// The steps an event gave, by name, in the order the session takes them.
std::string Summary(const CallMachine::Steps& steps) {
    std::string names;
    const auto add = [&](bool taken, const char* name) {
        if (taken) {
            names += names.empty() ? "" : " ";
            names += name;
        }
    };
    add(steps.StopWait, "stop");
    add(steps.ConnectTo.has_value(), "connect");
    add(steps.StartWait, "start");
    add(steps.SendInvite, "invite");
    add(steps.NoticeRefused, "refused");
    add(steps.GoHome, "home");
    add(steps.HomeCaption, "homecaption");
    add(steps.CallCaption.has_value(), "callcaption");
    add(steps.ClearDialIn, "cleardialin");
    add(steps.StatusOtherLeft, "otherleft");
    add(steps.HomeUnreachable, "unreachable");
    return names;
}

enum class Event {
    Dial,
    Connected,
    Failed,
    WaitEnded,
    Accepted,
    Refused,
    Lost,
    DialInTicked,
    Abandoned
};

CallMachine::Steps Apply(CallMachine& call, Event event) {
    switch (event) {
        case Event::Dial:
            return call.Dial("10.0.0.8", "dave");
        case Event::Connected:
            return call.Connected();
        case Event::Failed:
            return call.Failed();
        case Event::WaitEnded:
            return call.WaitEnded();
        case Event::Accepted:
            return call.Accepted();
        case Event::Refused:
            return call.Refused();
        case Event::Lost:
            return call.Lost();
        case Event::DialInTicked:
            return call.DialInTicked();
        case Event::Abandoned:
            return call.Abandoned();
    }
    return {};
}

struct StepCase {
    std::string name;
    Phase before;
    Event event;
    std::string steps;
    Phase after;
};

class EveryPhaseAndEvent : public testing::TestWithParam<StepCase> {};

TEST_P(EveryPhaseAndEvent, TakesItsStepsAndEndsInItsPhase) {
    const StepCase& c = GetParam();
    CallMachine call = In(c.before);
    EXPECT_EQ(Summary(Apply(call, c.event)), c.steps);
    EXPECT_EQ(call.Current(), c.after);
}

// A wait runs only while calling: whatever leaves that phase stops it, and a late time-out,
// connection or failure elsewhere changes nothing. Home is the only way out of a call but a new
// dial, and only an accepted invitation, a refusal or an abandoned call changes the caption to
// home's.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryPhaseAndEvent,
    testing::Values(
        StepCase{"home dial", Phase::Home, Event::Dial, "connect start", Phase::Calling},
        StepCase{"calling dial", Phase::Calling, Event::Dial, "stop connect start", Phase::Calling},
        StepCase{"in call dial", Phase::InCall, Event::Dial, "connect start", Phase::Calling},
        StepCase{"home connected", Phase::Home, Event::Connected, "", Phase::Home},
        StepCase{"calling connected", Phase::Calling, Event::Connected,
                 "stop invite callcaption cleardialin", Phase::InCall},
        StepCase{"in call connected", Phase::InCall, Event::Connected, "", Phase::InCall},
        StepCase{"home failed", Phase::Home, Event::Failed, "unreachable", Phase::Home},
        StepCase{"calling failed", Phase::Calling, Event::Failed, "", Phase::Calling},
        StepCase{"in call failed", Phase::InCall, Event::Failed, "unreachable", Phase::Home},
        StepCase{"home wait ended", Phase::Home, Event::WaitEnded, "", Phase::Home},
        StepCase{"calling wait ended", Phase::Calling, Event::WaitEnded, "home", Phase::Home},
        StepCase{"in call wait ended", Phase::InCall, Event::WaitEnded, "", Phase::InCall},
        StepCase{"home accepted", Phase::Home, Event::Accepted, "home homecaption", Phase::Home},
        StepCase{"calling accepted", Phase::Calling, Event::Accepted, "stop home homecaption",
                 Phase::Home},
        StepCase{"in call accepted", Phase::InCall, Event::Accepted, "home homecaption",
                 Phase::Home},
        StepCase{"home refused", Phase::Home, Event::Refused, "refused home homecaption",
                 Phase::Home},
        StepCase{"calling refused", Phase::Calling, Event::Refused, "stop refused home homecaption",
                 Phase::Home},
        StepCase{"in call refused", Phase::InCall, Event::Refused, "refused home homecaption",
                 Phase::Home},
        StepCase{"home lost", Phase::Home, Event::Lost, "home", Phase::Home},
        StepCase{"calling lost", Phase::Calling, Event::Lost, "", Phase::Calling},
        StepCase{"in call lost", Phase::InCall, Event::Lost, "home homecaption otherleft",
                 Phase::Home},
        StepCase{"home dial in ticked", Phase::Home, Event::DialInTicked, "home", Phase::Home},
        StepCase{"calling dial in ticked", Phase::Calling, Event::DialInTicked, "stop home",
                 Phase::Home},
        StepCase{"in call dial in ticked", Phase::InCall, Event::DialInTicked, "home", Phase::Home},
        StepCase{"home abandoned", Phase::Home, Event::Abandoned, "home homecaption", Phase::Home},
        StepCase{"calling abandoned", Phase::Calling, Event::Abandoned, "stop home homecaption",
                 Phase::Home},
        StepCase{"in call abandoned", Phase::InCall, Event::Abandoned, "home homecaption",
                 Phase::Home}),
    NameOfCase());

}  // namespace
