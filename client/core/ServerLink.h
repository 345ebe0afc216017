#pragma once

#include <optional>
#include <string_view>

#include "client/core/PresenceProtocol.h"
#include "common/MessageText.h"

// The presence connection's life, apart from the socket, in one phase: offline, before the
// log-on; connecting; online; away, trying again with a calm back-off; back, finding out whether
// the server still lists the user (after a short break in the network the polls simply work again)
// or logging on again with the name and password of this run (after a restart of the server);
// refused, when the server no longer takes them, and then no longer trying (but away again when
// only a limit on tries refused the log-on, unchecked); and at the end
// closing, the last answer awaited before the log-off, and closed. The socket is connected in
// Online, Checking, LoggingOn and Closing, and in no other phase.
class ServerLink {
  public:
    enum class Phase {
        Offline,
        Connecting,
        Online,
        Away,
        Checking,
        LoggingOn,
        Refused,
        Closing,
        Closed
    };

    struct Outcome {
        enum class Kind {
            Nothing,     // an ordinary reply
            Back,        // online again: the user list, the board and the polls resume
            LogOnAgain,  // the server does not list the user: Request logs on
            Refused,     // the server refused the log-on: stop trying
            Later,       // a limit of the server's refused the log-on unchecked: try later
            LogOff,      // the last answer came while closing: log off now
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
    // so that the user is told once; never once closing.
    bool Lost();
    // What closing does first, given whether an answer is still awaited: log off now, wait
    // for that answer (the log-off must not be joined to it at the server), or nothing, when
    // no connection stands.
    enum class CloseStep { LogOffNow, AwaitAnswer, Nothing };
    CloseStep Close(bool awaitingAnswer);
    // The next connection attempt; its number, for RetryDelayMs.
    int NextAttempt() { return ++attempts_; }
    // The connection stands: the first request on it, "GetUsers:" after the log-on and
    // "GetOnline:" when coming back.
    MessageText Connected();
    // Asks for this run's user's public key (PEM) to be certified, with the log-on's name and
    // password.
    MessageText CertifyRequest(std::string_view publicKeyPem) const;
    // A reply on the presence connection, as the presence protocol read it, while coming back
    // or closing.
    Outcome Reply(const PresenceUpdate& reply);

    Phase Current() const { return phase_; }
    bool MayTry() const { return phase_ == Phase::Away; }
    // Requests of the user go out only online; while coming back they would be refused.
    bool Online() const { return phase_ == Phase::Online; }
    bool Ending() const { return phase_ == Phase::Closing || phase_ == Phase::Closed; }

  private:
    Phase phase_ = Phase::Offline;
    MessageText name_;
    MessageText password_;
    int attempts_ = 0;
};
