#include "client/core/ServerLink.h"

#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"

namespace {

constexpr int FirstRetryMs = 2000;
constexpr int RetryMs = 10000;
constexpr double Spread = 0.2;

// The online list's rows are address, name, sex, remark.
constexpr std::size_t NameField = 1;

bool Lists(const PresenceUpdate& reply, const MessageText& name) {
    if (reply.What != PresenceUpdate::Show::Online) {
        return false;
    }
    for (const auto& row : reply.Online.Rows) {
        // A row too short to hold a name is passed over, not read beyond its end.
        if (row.size() > NameField && row[NameField] == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

int ServerLink::RetryDelayMs(int attempt, double spread) {
    const int base = attempt <= 1 ? FirstRetryMs : RetryMs;
    // A spread of 0 gives 0.8 of the base, 0.5 the base itself: the first wait is about 1600 to
    // 2400 ms, later ones 8000 to 12000 ms.
    return static_cast<int>(base * (1.0 - Spread + 2 * Spread * spread));
}

void ServerLink::LoggedOn(const MessageText& name, const MessageText& password) {
    name_ = name;
    password_ = password;
    phase_ = Phase::Connecting;
    attempts_ = 0;
}

bool ServerLink::Lost() {
    switch (phase_) {
        case Phase::Offline:
        case Phase::Refused:
        case Phase::Away:
        case Phase::Closed:
            return false;
        case Phase::Closing:
            // With the connection gone no last answer can come, so closing ends here.
            phase_ = Phase::Closed;
            return false;
        case Phase::Connecting:
        case Phase::Online:
        case Phase::Checking:
        case Phase::LoggingOn:
            break;
    }
    phase_ = Phase::Away;
    // Counting starts over, so each new loss begins with the short first wait.
    attempts_ = 0;
    return true;
}

ServerLink::CloseStep ServerLink::Close(bool awaitingAnswer) {
    const bool connected =
        phase_ == Phase::Online || phase_ == Phase::Checking || phase_ == Phase::LoggingOn;
    if (connected && awaitingAnswer) {
        phase_ = Phase::Closing;
        return CloseStep::AwaitAnswer;
    }
    phase_ = Phase::Closed;
    return connected ? CloseStep::LogOffNow : CloseStep::Nothing;
}

MessageText ServerLink::Connected() {
    if (phase_ == Phase::Away) {
        phase_ = Phase::Checking;
        return RequestTexts::GetOnlineRequest();
    }
    phase_ = Phase::Online;
    return RequestTexts::GetUsersRequest();
}

MessageText ServerLink::CertifyRequest(std::string_view publicKeyPem) const {
    return RequestTexts::CertifyRequest(name_, password_, publicKeyPem);
}

ServerLink::Outcome ServerLink::Reply(const PresenceUpdate& reply) {
    Outcome outcome;
    if (phase_ == Phase::Closing) {
        phase_ = Phase::Closed;
        outcome.What = Outcome::Kind::LogOff;
    } else if (phase_ == Phase::Checking) {
        if (Lists(reply, name_)) {
            phase_ = Phase::Online;
            outcome.What = Outcome::Kind::Back;
        } else {
            phase_ = Phase::LoggingOn;
            outcome.What = Outcome::Kind::LogOnAgain;
            outcome.Request = RequestTexts::LoginRequest(name_, password_);
        }
    } else if (phase_ == Phase::LoggingOn) {
        // Someone else's guesses spent the tries for the name: the password was not checked.
        if (reply.What == PresenceUpdate::Show::Status &&
            reply.Text.starts_with(ReplyTexts::TooManyTries)) {
            phase_ = Phase::Away;
            outcome.What = Outcome::Kind::Later;
            return outcome;
        }
        const bool back = reply.What == PresenceUpdate::Show::Status &&
                          reply.Text.starts_with(ReplyTexts::LoggedOn);
        phase_ = back ? Phase::Online : Phase::Refused;
        outcome.What = back ? Outcome::Kind::Back : Outcome::Kind::Refused;
    }
    return outcome;
}
