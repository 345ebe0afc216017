/*
 * Answers one client request by trying the known commands in turn; the first match returns, so a
 * request runs one command at most. The directory does the work, and the limiter stands before the
 * two commands that check a password. The flag in each result asks for a grid refresh and is true
 * for log-on and log-off alone.
 */
#include "server/RequestDispatcher.h"

#include "common/Clock.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "server/UserDirectory.h"

DispatchResult RequestDispatcher::Dispatch(std::string_view request, std::string_view requester) {
    std::string_view payload;
    if (MatchCommand(request, RequestTexts::GetTime, payload)) {
        return {DateTimeText(clock_.Now()), false};
    }
    if (MatchCommand(request, RequestTexts::Register, payload)) {
        return {directory_.RegisterUser(payload), false};
    }
    if (MatchCommand(request, RequestTexts::RegModify, payload)) {
        // Asked before the directory is, so a requester over the limit changes nothing and learns
        // nothing about the password sent.
        if (!limiter_.MayCheck(requester)) {
            return {MessageText(ReplyTexts::NameNotFound), false};
        }
        bool wrong = false;
        MessageText reply = directory_.ModifyUser(payload, &wrong);
        // Only what the directory marks as a wrong password counts against the requester, not
        // every request that fails.
        if (wrong) {
            limiter_.Wrong(requester);
        }
        return {std::move(reply), false};
    }
    if (MatchCommand(request, RequestTexts::GetOnline, payload)) {
        // The poll renews the sender's presence before the list is built.
        MessageText reply(ReplyTexts::Online);
        // A statement of its own because C++ does not fix which operand of + is evaluated first:
        // in a single sum the list could be built before the renewal.
        reply.append(directory_.CheckNewMsg(requester));
        return {reply + directory_.OnlineText(), false};
    }
    if (MatchCommand(request, RequestTexts::GetUsers, payload)) {
        return {MessageText(ReplyTexts::Users) + directory_.UserNamesText(), false};
    }
    if (MatchCommand(request, RequestTexts::Login, payload)) {
        if (!limiter_.MayCheck(requester)) {
            return {MessageText(ReplyTexts::LogonFailed), true};
        }
        bool wrong = false;
        MessageText reply = directory_.LoginUser(payload, requester, &wrong);
        if (wrong) {
            limiter_.Wrong(requester);
        }
        return {std::move(reply), true};
    }
    if (MatchCommand(request, RequestTexts::Logout, payload)) {
        directory_.LogoutUser(payload, requester);
        // No reply at all, which differs from an empty one, but the grid is still refreshed.
        return {std::nullopt, true};
    }
    if (MatchCommand(request, RequestTexts::GetMsg, payload)) {
        return {MessageText(ReplyTexts::Msg) + directory_.GetMessages(payload, requester), false};
    }
    if (MatchCommand(request, RequestTexts::PutMsg, payload)) {
        // Telling the sender "sent" for a name that is not registered would lose the
        // message without a word.
        const bool stored = directory_.PutMessage(payload);
        return {MessageText(stored ? ReplyTexts::Sent : ReplyTexts::NameNotFound), false};
    }
    if (MatchCommand(request, RequestTexts::ClearMsg, payload)) {
        return {directory_.ClearMessages(payload, requester), false};
    }
    // Whatever matches no command is answered with the requester's own address.
    return {MessageText(requester), false};
}
