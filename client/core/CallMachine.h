#pragma once

#include <optional>
#include <string>

#include "common/MessageText.h"

// The chat connection's call, apart from the sockets and the window: at home on the own hub,
// calling (the connection to a callee's hub being made, with one time-out), or in a call. Each
// event gives the steps the session takes, in the order of the fields.
class CallMachine {
  public:
    enum class Phase { Home, Calling, InCall };

    struct Steps {
        bool StopWait = false;
        // Closes the chat connection and opens it to this address, the callee's hub.
        std::optional<std::string> ConnectTo;
        bool StartWait = false;
        bool SendInvite = false;
        bool NoticeRefused = false;  // "对方不接受对话"
        bool GoHome = false;         // back to the own hub
        bool HomeCaption = false;
        std::optional<MessageText> CallCaption;  // the callee's name
        bool ClearDialIn = false;
        bool StatusOtherLeft = false;  // "对方已离开"
        // The own hub could not be reached: said on the status line, and tried again later.
        bool HomeUnreachable = false;
    };

    // A double-click on another user's row; one during a call's wait abandons that call.
    Steps Dial(const std::string& address, const MessageText& callee);
    // The chat connection stands: the callee's hub, while calling.
    Steps Connected();
    // A connection attempt failed. While calling the wait goes on; at home the own hub is
    // unreachable.
    Steps Failed();
    // The call's time-out ran out before the callee's hub took the connection.
    Steps WaitEnded();
    // This hub accepted an invitation: the chat connection belongs home again, and a call still
    // waiting is never completed.
    Steps Accepted();
    // The callee's hub answered "Refuse": told, then as after an accepted invitation.
    Steps Refused();
    // The chat connection ended from the other side: a call ends, the own hub is joined again.
    // A failed attempt while calling changes nothing: the wait runs its time.
    Steps Lost();
    // The dial-in box was ticked: home, the caption as it was.
    Steps DialInTicked();
    // The other hub cannot be trusted (it proves another name than the one called, or only
    // speaks in the clear where that is refused): home, the home caption.
    Steps Abandoned();

    Phase Current() const { return phase_; }
    // Whom the latest dial called.
    const MessageText& Callee() const { return callee_; }

  private:
    // Home from wherever the call stands: a wait stops, the chat connection goes home.
    Steps GoingHome();

    Phase phase_ = Phase::Home;
    MessageText callee_;
};
