/*
 * Decides what follows each connection, loss and reply on the presence link, without touching the
 * socket. After a loss, Connected asks for the online list; Reply looks for the user in it and
 * either resumes or hands back a log-on request, whose answer settles between online and refused.
 */
#include "client/ServerLink.h"

#include "client/PresenceReply.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"

namespace {

constexpr int FirstRetryMs = 2000;
constexpr int RetryMs = 10000;
constexpr double Spread = 0.2;

// The online list's rows are address, name, sex, remark.
constexpr std::size_t NameField = 1;

bool Lists(std::string_view reply, const MessageText& name) {
    std::string_view payload;
    if (!MatchCommand(reply, ReplyTexts::Online, payload)) {
        return false;
    }
    for (const auto& row : PresenceReply::ParseOnline(payload).Rows) {
        if (row.size() > NameField && row[NameField] == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

int ServerLink::RetryDelayMs(int attempt, double spread) {
    const int base = attempt <= 1 ? FirstRetryMs : RetryMs;
    // Spread 0 gives 0.8 of the base and 0.5 the base itself: a first wait runs from 1600 ms to
    // just under 2400, later ones from 8000 to just under 12000.
    return static_cast<int>(base * (1.0 - Spread + 2 * Spread * spread));
}

void ServerLink::LoggedOn(const MessageText& name, const MessageText& password) {
    name_ = name;
    password_ = password;
    phase_ = Phase::Online;
    attempts_ = 0;
}

bool ServerLink::Lost() {
    // Repeated losses while away return here, so the attempt count survives and the longer waits
    // are reached.
    if (phase_ == Phase::Refused || phase_ == Phase::Away) {
        return false;
    }
    phase_ = Phase::Away;
    attempts_ = 0;
    return true;
}

MessageText ServerLink::Connected() {
    if (phase_ == Phase::Away) {
        phase_ = Phase::Checking;
        return RequestTexts::GetOnlineRequest();
    }
    return RequestTexts::GetUsersRequest();
}

ServerLink::Outcome ServerLink::Reply(std::string_view reply) {
    Outcome outcome;
    if (phase_ == Phase::Checking) {
        // A reply that is not an online list counts as not listed too.
        if (Lists(reply, name_)) {
            phase_ = Phase::Online;
            outcome.What = Outcome::Kind::Back;
        } else {
            phase_ = Phase::LoggingOn;
            outcome.What = Outcome::Kind::LogOnAgain;
            outcome.Request = RequestTexts::LoginRequest(name_, password_);
        }
    } else if (phase_ == Phase::LoggingOn) {
        const bool back = reply.starts_with(ReplyTexts::LoggedOn);
        phase_ = back ? Phase::Online : Phase::Refused;
        outcome.What = back ? Outcome::Kind::Back : Outcome::Kind::Refused;
    }
    return outcome;
}
