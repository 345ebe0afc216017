// The call's states: each event in each phase, and the steps it takes.
#include "client/core/CallMachine.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

namespace {

using Phase = CallMachine::Phase;

// Brings a new machine to the phase by feeding it events, as no phase can be set from here. The
// steps those events return are dropped, so a test sees just the ones its own event gives.
CallMachine In(Phase phase) {
    CallMachine call;
    if (phase != Phase::Home) {
        call.Dial("10.0.0.7", "carol");
    }
    // A call in progress has passed both conditions: the dial must come first, because a
    // connection reported at home changes nothing and would leave the machine in Home.
    if (phase == Phase::InCall) {
        call.Connected();
    }
    return call;
}

// Follows one outgoing call through both halves. The dial names the address and starts the wait;
// the invitation goes out with the connection, not with the dial.
TEST(CallMachine, ADialConnectsToTheCalleeAndTheConnectionSendsTheInvitation) {
    CallMachine call;
    const auto dial = call.Dial("10.0.0.7", "carol");
    EXPECT_EQ(dial.ConnectTo, "10.0.0.7");
    EXPECT_TRUE(dial.StartWait);
    // No wait was running at home, so there is none to stop. The same event during Calling does
    // stop one, as the next test shows.
    EXPECT_FALSE(dial.StopWait);
    EXPECT_EQ(call.Current(), Phase::Calling);

    const auto connected = call.Connected();
    EXPECT_TRUE(connected.StopWait);
    EXPECT_TRUE(connected.SendInvite);
    EXPECT_EQ(connected.CallCaption, "carol");
    EXPECT_TRUE(connected.ClearDialIn);
    EXPECT_EQ(call.Current(), Phase::InCall);
}

// The machine keeps one pending callee. The second dial stops the running wait before a new one
// starts, and replaces carol with dave as the name the next connection will use.
TEST(CallMachine, ASecondDialDuringTheWaitAbandonsTheFirstAndOnlyTheSecondIsCompleted) {
    CallMachine call;
    call.Dial("10.0.0.7", "carol");
    const auto second = call.Dial("10.0.0.8", "dave");
    EXPECT_TRUE(second.StopWait);
    EXPECT_EQ(second.ConnectTo, "10.0.0.8");
    // The connection event carries no name or address, so the caption can come only from what the
    // last dial left in the machine.
    EXPECT_EQ(call.Connected().CallCaption, "dave");
}

// The steps an event gave, by name, in the order the session takes them.
std::string Summary(const CallMachine::Steps& steps) {
    // The order of the words is fixed by the calls below, not by the machine, so expected strings
    // must follow it. Optional steps count by presence alone; their contents are checked in the
    // separate tests. A step added to the machine goes unnoticed by the table until it is added
    // here.
    std::string names;
    // Puts a space before each name but the first: StopWait and GoHome together give "stop home",
    // and an event without steps gives an empty string.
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
    add(steps.NotTaken.has_value(), "nottaken");
    add(steps.EndCall.has_value(), "end");
    add(steps.NoticeRefused, "refused");
    add(steps.GoHome, "home");
    add(steps.HomeCaption, "homecaption");
    add(steps.CallCaption.has_value(), "callcaption");
    add(steps.ClearDialIn, "cleardialin");
    add(steps.RingIn, "ring");
    add(steps.BeginCall.has_value(), "begin");
    add(steps.StatusOtherLeft, "otherleft");
    add(steps.HomeUnreachable, "unreachable");
    return names;
}

// The call under way: "out carol", "in eve taken", or empty.
std::string UnderWay(const CallMachine& call) {
    // An empty text stands for no call, so a table row can state that a call has ended, or never
    // began, in the same column that otherwise names the peer.
    if (!call.UnderWay()) {
        return "";
    }
    const CallMachine::Record& record = *call.UnderWay();
    // An outgoing call reads "out carol" until it is answered and "out carol taken" afterwards. An
    // incoming one is "taken" from its start, since accepting the invitation is what begins it.
    return std::string(record.Outgoing ? "out " : "in ") + record.Peer +
           (record.Accepted ? " taken" : "");
}

// Where a case starts: the three phases, and at home with an incoming call under way (eve's,
// on the hub's connection 9).
enum class Start { Home, Calling, InCall, Incoming };

// Shared by From, which begins eve's call with it, and Apply, which reports that caller gone. Both
// must use the same number, or the "incoming caller gone" row would no longer end the call.
constexpr std::uint64_t EveSerial = 9;

// An incoming call leaves the phase at Home, so a phase alone cannot tell that start from an idle
// machine. This is why the cases use Start and not Phase.
CallMachine From(Start start) {
    if (start == Start::Incoming) {
        CallMachine call;
        call.Accepted("eve", EveSerial);
        return call;
    }
    return In(start == Start::Home      ? Phase::Home
              : start == Start::Calling ? Phase::Calling
                                        : Phase::InCall);
}

// The table pairs each of these with each Start, 13 times 4 or 52 rows. The rows are written by
// hand, so a new event needs a case in Apply and four rows of its own.
enum class Event {
    Dial,
    Connected,
    Answered,
    Failed,
    WaitEnded,
    Accepted,
    Declined,
    Refused,
    Lost,
    CallerGone,
    DialInTicked,
    Abandoned,
    Closing
};

// The arguments are fixed, and their names differ from those From uses, so the record left
// afterwards tells which call survived. Dialling dave during carol's call still leaves "out
// carol", while accepting erin leaves "in erin taken".
CallMachine::Steps Apply(CallMachine& call, Event event) {
    switch (event) {
        case Event::Dial:
            return call.Dial("10.0.0.8", "dave");
        case Event::Connected:
            return call.Connected();
        case Event::Answered:
            return call.Answered();
        case Event::Failed:
            return call.Failed();
        case Event::WaitEnded:
            return call.WaitEnded();
        case Event::Accepted:
            return call.Accepted("erin", 11);
        case Event::Declined:
            return call.Declined("mallory");
        case Event::Refused:
            return call.Refused();
        case Event::Lost:
            return call.Lost();
        case Event::CallerGone:
            // Matches a call just for the Incoming start. From the other starts no call has this
            // number, so the event must give no steps.
            return call.CallerGone(EveSerial);
        case Event::DialInTicked:
            return call.DialInTicked();
        case Event::Abandoned:
            return call.Abandoned();
        case Event::Closing:
            return call.Closing();
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler can
    // still warn about an event that has no case above.
    return {};
}

// One row of the table. The steps are compared as the exact text Summary builds, so an unexpected
// extra step fails a row just as a lacking one does.
struct StepCase {
    std::string name;
    Start before;
    Event event;
    std::string steps;
    Phase after;
    std::string underWay;  // after the event
};

class EveryPhaseAndEvent : public testing::TestWithParam<StepCase> {};

// In the "in call lost" row, for example, From leaves carol's call connected, Lost must give "end
// home homecaption otherleft", the phase must be Home and no call may remain.
TEST_P(EveryPhaseAndEvent, TakesItsStepsAndEndsInItsPhaseWithItsCallUnderWay) {
    const StepCase& c = GetParam();
    CallMachine call = From(c.before);
    // The event is applied here, so this line must stay ahead of the two checks that read the
    // machine's state.
    EXPECT_EQ(Summary(Apply(call, c.event)), c.steps);
    EXPECT_EQ(call.Current(), c.after);
    // Checked apart from the phase because the two move independently: a dial during a call goes
    // to Calling while "out carol" is still under way.
    EXPECT_EQ(UnderWay(call), c.underWay);
}

// A wait runs only while calling: whatever leaves that phase stops it, and a late time-out,
// connection or failure elsewhere changes nothing. Home is the only way out of a call but a new
// dial, and only an accepted invitation, a refusal of our invitation or an abandoned call
// changes the caption to home's. A call is under way from the moment the callee's hub took the
// connection, or this hub accepted the invitation, until the other side leaves, the session closes,
// or another call begins; the home caption ends a call of ours, never one that came in.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryPhaseAndEvent,
    testing::Values(
        StepCase{"home dial", Start::Home, Event::Dial, "connect start", Phase::Calling, ""},
        StepCase{"home connected", Start::Home, Event::Connected, "", Phase::Home, ""},
        StepCase{"home answered", Start::Home, Event::Answered, "", Phase::Home, ""},
        StepCase{"home failed", Start::Home, Event::Failed, "unreachable", Phase::Home, ""},
        StepCase{"home wait ended", Start::Home, Event::WaitEnded, "", Phase::Home, ""},
        StepCase{"home accepted", Start::Home, Event::Accepted, "home homecaption ring begin",
                 Phase::Home, "in erin taken"},
        StepCase{"home declined", Start::Home, Event::Declined, "nottaken", Phase::Home, ""},
        StepCase{"home refused", Start::Home, Event::Refused, "", Phase::Home, ""},
        StepCase{"home lost", Start::Home, Event::Lost, "home", Phase::Home, ""},
        StepCase{"home caller gone", Start::Home, Event::CallerGone, "", Phase::Home, ""},
        StepCase{"home dial in ticked", Start::Home, Event::DialInTicked, "home", Phase::Home, ""},
        StepCase{"home abandoned", Start::Home, Event::Abandoned, "home homecaption", Phase::Home,
                 ""},
        StepCase{"home closing", Start::Home, Event::Closing, "", Phase::Home, ""},

        StepCase{"calling dial", Start::Calling, Event::Dial, "stop connect start", Phase::Calling,
                 ""},
        StepCase{"calling connected", Start::Calling, Event::Connected,
                 "stop invite callcaption cleardialin begin", Phase::InCall, "out carol"},
        StepCase{"calling answered", Start::Calling, Event::Answered, "", Phase::Calling, ""},
        StepCase{"calling failed", Start::Calling, Event::Failed, "", Phase::Calling, ""},
        StepCase{"calling wait ended", Start::Calling, Event::WaitEnded, "home", Phase::Home, ""},
        StepCase{"calling accepted", Start::Calling, Event::Accepted,
                 "stop home homecaption ring begin", Phase::Home, "in erin taken"},
        StepCase{"calling declined", Start::Calling, Event::Declined, "nottaken", Phase::Calling,
                 ""},
        StepCase{"calling refused", Start::Calling, Event::Refused, "", Phase::Calling, ""},
        StepCase{"calling lost", Start::Calling, Event::Lost, "", Phase::Calling, ""},
        StepCase{"calling caller gone", Start::Calling, Event::CallerGone, "", Phase::Calling, ""},
        StepCase{"calling dial in ticked", Start::Calling, Event::DialInTicked, "stop home",
                 Phase::Home, ""},
        StepCase{"calling abandoned", Start::Calling, Event::Abandoned, "stop home homecaption",
                 Phase::Home, ""},
        StepCase{"calling closing", Start::Calling, Event::Closing, "stop", Phase::Home, ""},

        StepCase{"in call dial", Start::InCall, Event::Dial, "connect start", Phase::Calling,
                 "out carol"},
        StepCase{"in call connected", Start::InCall, Event::Connected, "", Phase::InCall,
                 "out carol"},
        StepCase{"in call answered", Start::InCall, Event::Answered, "", Phase::InCall,
                 "out carol taken"},
        StepCase{"in call failed", Start::InCall, Event::Failed, "unreachable", Phase::Home,
                 "out carol"},
        StepCase{"in call wait ended", Start::InCall, Event::WaitEnded, "", Phase::InCall,
                 "out carol"},
        StepCase{"in call accepted", Start::InCall, Event::Accepted,
                 "end home homecaption ring begin", Phase::Home, "in erin taken"},
        StepCase{"in call declined", Start::InCall, Event::Declined, "nottaken", Phase::InCall,
                 "out carol"},
        StepCase{"in call refused", Start::InCall, Event::Refused, "end refused home homecaption",
                 Phase::Home, ""},
        StepCase{"in call lost", Start::InCall, Event::Lost, "end home homecaption otherleft",
                 Phase::Home, ""},
        StepCase{"in call caller gone", Start::InCall, Event::CallerGone, "", Phase::InCall,
                 "out carol"},
        StepCase{"in call dial in ticked", Start::InCall, Event::DialInTicked, "home", Phase::Home,
                 "out carol"},
        StepCase{"in call abandoned", Start::InCall, Event::Abandoned, "end home homecaption",
                 Phase::Home, ""},
        StepCase{"in call closing", Start::InCall, Event::Closing, "end", Phase::Home, ""},

        StepCase{"incoming dial", Start::Incoming, Event::Dial, "connect start", Phase::Calling,
                 "in eve taken"},
        StepCase{"incoming connected", Start::Incoming, Event::Connected, "", Phase::Home,
                 "in eve taken"},
        StepCase{"incoming answered", Start::Incoming, Event::Answered, "", Phase::Home,
                 "in eve taken"},
        StepCase{"incoming failed", Start::Incoming, Event::Failed, "unreachable", Phase::Home,
                 "in eve taken"},
        StepCase{"incoming wait ended", Start::Incoming, Event::WaitEnded, "", Phase::Home,
                 "in eve taken"},
        StepCase{"incoming accepted", Start::Incoming, Event::Accepted,
                 "end home homecaption ring begin", Phase::Home, "in erin taken"},
        StepCase{"incoming declined", Start::Incoming, Event::Declined, "nottaken", Phase::Home,
                 "in eve taken"},
        StepCase{"incoming refused", Start::Incoming, Event::Refused, "", Phase::Home,
                 "in eve taken"},
        StepCase{"incoming lost", Start::Incoming, Event::Lost, "home", Phase::Home,
                 "in eve taken"},
        StepCase{"incoming caller gone", Start::Incoming, Event::CallerGone, "end", Phase::Home,
                 ""},
        StepCase{"incoming dial in ticked", Start::Incoming, Event::DialInTicked, "home",
                 Phase::Home, "in eve taken"},
        StepCase{"incoming abandoned", Start::Incoming, Event::Abandoned, "home homecaption",
                 Phase::Home, "in eve taken"},
        StepCase{"incoming closing", Start::Incoming, Event::Closing, "end", Phase::Home, ""}),
    NameOfCase());

// "Accept" and "Refuse" answer our invitation: once it was answered, or when none is out, they
// are about no call of ours (a member of a room could send them) and change nothing.
TEST(CallMachine, AnAnswerCountsOnlyWhileTheInvitationWaitsForIt) {
    // Reaching InCall sends the invitation but does not answer it. The first answer uses it up, so
    // the refusal after it gives nothing, whereas in the "in call refused" row, with no answer
    // before it, the refusal ends the call.
    CallMachine call = In(Phase::InCall);
    call.Answered();
    EXPECT_EQ(Summary(call.Refused()), "");
    EXPECT_EQ(call.Current(), Phase::InCall);
    EXPECT_EQ(UnderWay(call), "out carol taken");

    // Here no invitation of ours is out, and eve's record must come through the stray answer
    // unchanged.
    CallMachine incoming = From(Start::Incoming);
    incoming.Answered();
    EXPECT_EQ(UnderWay(incoming), "in eve taken");
}

// What the history keeps of each call comes from the steps: who, which way, and whether the
// other side took it.
TEST(CallMachine, AnOutgoingCallEndsAsTakenOnlyOnceItsHubAnswered) {
    // Connected but never answered: the connection alone begins the call, yet its record must end
    // with Accepted false.
    CallMachine unanswered = In(Phase::InCall);
    const auto lost = unanswered.Lost();
    // An assertion that stops the test, since the lines below read through the optional and must
    // not run when it is empty.
    ASSERT_TRUE(lost.EndCall);
    EXPECT_EQ(lost.EndCall->Peer, "carol");
    EXPECT_TRUE(lost.EndCall->Outgoing);
    EXPECT_FALSE(lost.EndCall->Accepted);

    // A second machine is needed, as Lost has already ended the first one's call and sent it home.
    CallMachine answered = In(Phase::InCall);
    answered.Answered();
    const auto ended = answered.Lost();
    ASSERT_TRUE(ended.EndCall);
    EXPECT_TRUE(ended.EndCall->Accepted);
}

TEST(CallMachine, AnIncomingCallEndsOnlyWithItsOwnCallersConnection) {
    // Built by hand and not with From, which would drop the steps of the acceptance that this test
    // examines.
    CallMachine call;
    const auto accepted = call.Accepted("eve", EveSerial);
    ASSERT_TRUE(accepted.BeginCall);
    EXPECT_EQ(accepted.BeginCall->Peer, "eve");
    EXPECT_FALSE(accepted.BeginCall->Outgoing);
    // Connection 10 is not eve's 9, so it ends nothing. It has to be tried first: once the right
    // number has ended the call, no number could end it again.
    EXPECT_FALSE(call.CallerGone(EveSerial + 1).EndCall);
    const auto gone = call.CallerGone(EveSerial);
    ASSERT_TRUE(gone.EndCall);
    EXPECT_EQ(gone.EndCall->Peer, "eve");
    EXPECT_TRUE(gone.EndCall->Accepted);
}

// Needs two events in a row, which the table's single-event rows cannot show. Dialling leaves
// eve's call alone, so it would outlast a dial that never connects.
TEST(CallMachine, ACallMadeDuringAnIncomingOneEndsItOnceTheCalleesHubTookTheConnection) {
    CallMachine call = From(Start::Incoming);
    EXPECT_FALSE(call.Dial("10.0.0.8", "dave").EndCall);
    // One event hands over both records: the ended call with eve and the begun one with dave. Each
    // must carry its own peer, so the old record has to be taken before the new one replaces it.
    const auto connected = call.Connected();
    ASSERT_TRUE(connected.EndCall);
    EXPECT_EQ(connected.EndCall->Peer, "eve");
    ASSERT_TRUE(connected.BeginCall);
    EXPECT_EQ(connected.BeginCall->Peer, "dave");
    EXPECT_TRUE(connected.BeginCall->Outgoing);
}

// The declined caller gets a record of its own in NotTaken, incoming and not accepted, rather than
// passing through BeginCall and EndCall. Carol's call therefore stays the one under way.
TEST(CallMachine, ADeclinedInvitationIsKeptWithoutTouchingTheCallUnderWay) {
    CallMachine call = In(Phase::InCall);
    const auto declined = call.Declined("mallory");
    ASSERT_TRUE(declined.NotTaken);
    EXPECT_EQ(declined.NotTaken->Peer, "mallory");
    EXPECT_FALSE(declined.NotTaken->Outgoing);
    EXPECT_FALSE(declined.NotTaken->Accepted);
    EXPECT_EQ(UnderWay(call), "out carol");
}

}  // namespace
