#pragma once

#include <optional>
#include <string_view>

#include "common/MessageText.h"

// The presence connection's life after the log-on, apart from the socket: online; away, trying
// again with a calm back-off; back, finding out whether the server still lists the user (after
// a short break in the network the polls simply work again) or logging on again with the name
// and password of this run (after a restart of the server); or refused, when the server no
// longer takes them, and then no longer trying.
class ServerLink {
  public:
    enum class Phase { Online, Away, Checking, LoggingOn, Refused };

    struct Outcome {
        enum class Kind {
            Nothing,     // an ordinary reply
            Back,        // online again: the user list, the board and the polls resume
            LogOnAgain,  // the server does not list the user: Request logs on
            Refused,     // the server refused the log-on: stop trying
        };
        Kind What = Kind::Nothing;
        std::optional<MessageText> Request;
    };

    // The wait before attempt `attempt` (1, 2, ...): the first within a few seconds, then about
    // ten seconds; `spread` in [0, 1) moves each by up to a fifth, so that the clients of an
    // office do not all knock at the same instant.
    static int RetryDelayMs(int attempt, double spread);

    // A log-on of this run succeeded; the password stays in memory only.
    void LoggedOn(const MessageText& name, const MessageText& password);
    // The connection was lost, or an answer is overdue. True when this ends being connected,
    // so that the user is told once.
    bool Lost();
    // The next connection attempt; its number, for RetryDelayMs.
    int NextAttempt() { return ++attempts_; }
    // The connection stands: the first request on it, "GetUsers:" after the log-on and
    // "GetOnline:" when coming back.
    MessageText Connected();
    // A reply on the presence connection, while coming back.
    Outcome Reply(std::string_view reply);

    Phase Current() const { return phase_; }
    bool MayTry() const { return phase_ == Phase::Away; }

  private:
    Phase phase_ = Phase::Online;
    MessageText name_;
    MessageText password_;
    int attempts_ = 0;
};
