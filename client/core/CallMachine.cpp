/*
 * Answers each call event with a Steps value and touches no socket or window itself, so the caller
 * has to carry the steps out. Two states are kept side by side: phase_ says where the chat
 * connection stands, underWay_ holds the call being recorded. They move separately: an incoming
 * call runs while phase_ is Home. An outgoing call passes through Dial, then Connected, and an
 * answer or refusal counts only after that.
 */
#include "client/core/CallMachine.h"

CallMachine::Steps CallMachine::Dial(const std::string& address, const MessageText& callee) {
    Steps steps;
    // Read before phase_ changes: a second dial during the wait stops the first time-out, then
    // starts its own.
    steps.StopWait = phase_ == Phase::Calling;
    steps.ConnectTo = address;
    steps.StartWait = true;
    phase_ = Phase::Calling;
    callee_ = callee;
    return steps;
}

CallMachine::Steps CallMachine::Connected() {
    Steps steps;
    // Outside Calling this is the own hub's connection standing again, which needs no steps.
    if (phase_ != Phase::Calling) {
        return steps;
    }
    steps.StopWait = true;
    steps.SendInvite = true;
    steps.CallCaption = callee_;
    steps.ClearDialIn = true;
    phase_ = Phase::InCall;
    // Must come before Begin, which overwrites underWay_: an incoming call still running would
    // otherwise vanish without its EndCall.
    EndUnderWay(steps);
    Begin(steps, {callee_, true, false, 0});
    return steps;
}

CallMachine::Steps CallMachine::Answered() {
    if (AwaitingAnswer()) {
        underWay_->Accepted = true;
    }
    return {};
}

bool CallMachine::AwaitingAnswer() const {
    return phase_ == Phase::InCall && underWay_ && underWay_->Outgoing && !underWay_->Accepted;
}

CallMachine::Steps CallMachine::WaitEnded() {
    Steps steps;
    // A time-out that fires after the connection was made finds InCall and changes nothing.
    if (phase_ == Phase::Calling) {
        steps.GoHome = true;
        phase_ = Phase::Home;
    }
    return steps;
}

CallMachine::Steps CallMachine::Accepted(const MessageText& caller, std::uint64_t serial) {
    Steps steps = GoingHome();
    steps.HomeCaption = true;
    steps.RingIn = true;
    EndUnderWay(steps);
    Begin(steps, {caller, false, true, serial});
    return steps;
}

CallMachine::Steps CallMachine::Declined(const MessageText& caller) {
    Steps steps;
    steps.NotTaken = Record{caller, false, false, 0};
    return steps;
}

CallMachine::Steps CallMachine::Refused() {
    // Tested before GoingHome, which sets phase_ to Home and would make the test fail for every
    // call.
    if (!AwaitingAnswer()) {
        return {};
    }
    Steps steps = GoingHome();
    steps.HomeCaption = true;
    steps.NoticeRefused = true;
    EndOutgoing(steps);
    return steps;
}

CallMachine::Steps CallMachine::Lost() {
    Steps steps;
    if (phase_ == Phase::Calling) {
        return steps;
    }
    steps.GoHome = true;
    if (phase_ == Phase::InCall) {
        steps.HomeCaption = true;
        steps.StatusOtherLeft = true;
        phase_ = Phase::Home;
        EndOutgoing(steps);
    }
    return steps;
}

CallMachine::Steps CallMachine::CallerGone(std::uint64_t serial) {
    Steps steps;
    // The serial keeps an older connection's end from ending a newer call: with serial 9 under
    // way, the loss of serial 7 does nothing.
    if (underWay_ && !underWay_->Outgoing && underWay_->Serial == serial) {
        EndUnderWay(steps);
    }
    return steps;
}

CallMachine::Steps CallMachine::Failed() {
    Steps steps;
    if (phase_ != Phase::Calling) {
        steps.HomeUnreachable = true;
        phase_ = Phase::Home;
    }
    return steps;
}

CallMachine::Steps CallMachine::DialInTicked() {
    return GoingHome();
}

CallMachine::Steps CallMachine::Abandoned() {
    Steps steps = GoingHome();
    steps.HomeCaption = true;
    EndOutgoing(steps);
    return steps;
}

CallMachine::Steps CallMachine::Closing() {
    Steps steps;
    steps.StopWait = phase_ == Phase::Calling;
    phase_ = Phase::Home;
    EndUnderWay(steps);
    return steps;
}

CallMachine::Steps CallMachine::GoingHome() {
    Steps steps;
    // Taken from the old phase, so it has to precede the change to Home.
    steps.StopWait = phase_ == Phase::Calling;
    steps.GoHome = true;
    phase_ = Phase::Home;
    return steps;
}

void CallMachine::EndUnderWay(Steps& steps) {
    if (underWay_) {
        steps.EndCall = underWay_;
        underWay_.reset();
    }
}

// The home caption ends the call that this side made; an incoming one goes on meanwhile.
void CallMachine::EndOutgoing(Steps& steps) {
    if (underWay_ && underWay_->Outgoing) {
        EndUnderWay(steps);
    }
}

void CallMachine::Begin(Steps& steps, const Record& call) {
    underWay_ = call;
    steps.BeginCall = call;
}
