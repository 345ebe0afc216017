#include "client/core/CallMachine.h"

CallMachine::Steps CallMachine::Dial(const std::string& address, const MessageText& callee) {
    Steps steps;
    steps.StopWait = phase_ == Phase::Calling;
    steps.ConnectTo = address;
    steps.StartWait = true;
    phase_ = Phase::Calling;
    callee_ = callee;
    return steps;
}

CallMachine::Steps CallMachine::Connected() {
    Steps steps;
    if (phase_ != Phase::Calling) {
        return steps;
    }
    steps.StopWait = true;
    steps.SendInvite = true;
    steps.CallCaption = callee_;
    steps.ClearDialIn = true;
    phase_ = Phase::InCall;
    return steps;
}

CallMachine::Steps CallMachine::WaitEnded() {
    Steps steps;
    if (phase_ == Phase::Calling) {
        steps.GoHome = true;
        phase_ = Phase::Home;
    }
    return steps;
}

CallMachine::Steps CallMachine::Accepted() {
    Steps steps = GoingHome();
    steps.HomeCaption = true;
    return steps;
}

CallMachine::Steps CallMachine::Refused() {
    Steps steps = Accepted();
    steps.NoticeRefused = true;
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
    return steps;
}

CallMachine::Steps CallMachine::GoingHome() {
    Steps steps;
    steps.StopWait = phase_ == Phase::Calling;
    steps.GoHome = true;
    phase_ = Phase::Home;
    return steps;
}
