#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/MessageText.h"

// A call from its start to its end, apart from the sockets and the window. The chat connection
// is at home on the own hub, calling (the connection to a callee's hub being made, with one
// time-out), or in a call there. Beside it runs the call under way as the history keeps it:
// an outgoing one from the moment its hub takes the connection, an incoming one from the
// moment this hub accepts the invitation, each until it ends. Each event gives the steps the
// session takes, in the order of the fields.
class CallMachine {
  public:
    enum class Phase { Home, Calling, InCall };

    // A call as the history keeps it.
    struct Record {
        MessageText Peer;
        bool Outgoing = false;
        // The other side took it: an outgoing call's hub said "Accept"; an incoming call was
        // accepted from its start.
        bool Accepted = false;
        // An incoming call's connection to this hub: its end ends the call.
        std::uint64_t Serial = 0;
    };

    struct Steps {
        bool StopWait = false;
        // Closes the chat connection and opens it to this address, the callee's hub.
        std::optional<std::string> ConnectTo;
        bool StartWait = false;
        bool SendInvite = false;
        // An invitation this hub refused: kept as a call not taken, with no length.
        std::optional<Record> NotTaken;
        // The call under way ends: kept with its length, before anything waits on the user.
        std::optional<Record> EndCall;
        bool NoticeRefused = false;  // "对方不接受对话"
        bool GoHome = false;         // back to the own hub
        bool HomeCaption = false;
        std::optional<MessageText> CallCaption;  // the callee's name
        bool ClearDialIn = false;
        // This hub accepted an invitation: the window comes to the front and rings.
        bool RingIn = false;
        // A call begins: what is said from now on belongs to it.
        std::optional<Record> BeginCall;
        bool StatusOtherLeft = false;  // "对方已离开"
        // The own hub could not be reached: said on the status line, and tried again later.
        bool HomeUnreachable = false;
    };

    // A double-click on another user's row; one during a call's wait abandons that call.
    Steps Dial(const std::string& address, const MessageText& callee);
    // The chat connection stands: the callee's hub, while calling.
    Steps Connected();
    // The callee's hub answered "Accept"; heard only while an outgoing call waits for its answer.
    Steps Answered();
    // A connection attempt failed. While calling the wait goes on; at home the own hub is
    // unreachable.
    Steps Failed();
    // The call's time-out ran out before the callee's hub took the connection.
    Steps WaitEnded();
    // This hub accepted `caller`'s invitation on connection `serial`: the chat connection
    // belongs home again, a call still waiting is never completed, and the incoming call
    // begins.
    Steps Accepted(const MessageText& caller, std::uint64_t serial);
    // This hub refused `caller`'s invitation.
    Steps Declined(const MessageText& caller);
    // The callee's hub answered "Refuse": told, then home as after an accepted invitation. Heard
    // only while an outgoing call waits for its answer: at any other time it is about no call of
    // ours.
    Steps Refused();
    // The chat connection ended from the other side: a call ends, the own hub is joined again.
    // A failed attempt while calling changes nothing: the wait runs its time.
    Steps Lost();
    // A connection to this hub went: when it was the caller's, the incoming call ends.
    Steps CallerGone(std::uint64_t serial);
    // The dial-in box was ticked: home, the caption as it was.
    Steps DialInTicked();
    // The other hub cannot be trusted (it proves another name than the one called, or only
    // speaks in the clear where that is refused): home, the home caption.
    Steps Abandoned();
    // The session closes: a wait stops and the call under way ends.
    Steps Closing();

    Phase Current() const { return phase_; }
    // Whom the latest dial called.
    const MessageText& Callee() const { return callee_; }
    // The call under way, if any.
    const std::optional<Record>& UnderWay() const { return underWay_; }

    // The invitation of an outgoing call went out and no answer came yet.
    bool AwaitingAnswer() const;

  private:
    // Home from wherever the call stands: a wait stops, the chat connection goes home.
    Steps GoingHome();
    // The call under way, when there is one, ends with these steps.
    void EndUnderWay(Steps& steps);
    void EndOutgoing(Steps& steps);
    void Begin(Steps& steps, const Record& call);

    Phase phase_ = Phase::Home;
    MessageText callee_;
    std::optional<Record> underWay_;
};
