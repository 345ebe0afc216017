#include "RequestDispatcher.h"

#include "Clock.h"
#include "ReplyTexts.h"
#include "UserDirectory.h"

DispatchResult RequestDispatcher::Dispatch(std::string_view request, std::string_view requester) {
    std::string_view payload;
    if (MatchCommand(request, "GetTime:", payload)) {
        return {DateTimeText(clock_.Now()), false};
    }
    if (MatchCommand(request, "Register:", payload)) {
        return {directory_.RegisterUser(payload), false};
    }
    if (MatchCommand(request, "RegModify:", payload)) {
        return {directory_.ModifyUser(payload), false};
    }
    if (MatchCommand(request, "GetOnline:", payload)) {
        // The poll renews the sender's presence before the list is built.
        MessageText reply = "Online:" + directory_.CheckNewMsg(requester);
        return {reply + directory_.OnlineText(), false};
    }
    if (MatchCommand(request, "GetUsers:", payload)) {
        return {"Users:" + directory_.UserNamesText(), false};
    }
    if (MatchCommand(request, "Login:", payload)) {
        return {directory_.LoginUser(payload, requester), true};
    }
    if (MatchCommand(request, "Logout:", payload)) {
        directory_.LogoutUser(payload, requester);
        return {std::nullopt, true};
    }
    if (MatchCommand(request, "GetMsg:", payload)) {
        return {"Msg:" + directory_.GetMessages(payload, requester), false};
    }
    if (MatchCommand(request, "PutMsg:", payload)) {
        // Telling the sender "sent" for a name that is not registered would lose the
        // message without a word.
        const bool stored = directory_.PutMessage(payload);
        return {MessageText(stored ? ReplyTexts::Sent : ReplyTexts::NameNotFound), false};
    }
    if (MatchCommand(request, "ClearMsg:", payload)) {
        return {directory_.ClearMessages(payload, requester), false};
    }
    return {MessageText(requester), false};
}
