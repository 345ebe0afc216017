#include "client/core/PresenceProtocol.h"

#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"

PresenceUpdate PresenceProtocol::Read(std::string_view reply) {
    PresenceUpdate update;
    std::string_view payload;
    if (MatchCommand(reply, ReplyTexts::Changes, payload)) {
        update.What = PresenceUpdate::Show::Online;
        update.Changes = true;
        polling_ = Polling::Changes;
        // An answer that cannot be read leaves the rows, and asks for the whole list next.
        if (!roster_.Apply(payload)) {
            roster_.Forget();
        }
        update.Online = roster_.List();
    } else if (MatchCommand(reply, ReplyTexts::Users, payload)) {
        update.What = PresenceUpdate::Show::UserNames;
        update.UserNames = PresenceReply::ParseUserNames(payload);
        // The board follows the user list, as at the first connection.
        update.Request = FetchBoardRequest();
    } else if (MatchCommand(reply, ReplyTexts::Online, payload)) {
        update.What = PresenceUpdate::Show::Online;
        update.Online = PresenceReply::ParseOnline(payload);
    } else if (MatchCommand(reply, ReplyTexts::Certificate, payload)) {
        update.What = PresenceUpdate::Show::Certificate;
        update.Text = payload;
    } else if (MatchCommand(reply, ReplyTexts::Msg, payload)) {
        update.What = PresenceUpdate::Show::Board;
        update.Text = payload;
    } else {
        update.Text = reply;
    }
    return update;
}

MessageText PresenceProtocol::ConnectRequest() const {
    return RequestTexts::GetUsersRequest();
}

MessageText PresenceProtocol::PollRequest() const {
    switch (polling_) {
        case Polling::FullLists:
            return RequestTexts::GetOnlineRequest();
        case Polling::Asking:
            // Asking for everything is answered at once: it never waits at the server, where
            // it would hold up the requests behind it.
            return RequestTexts::GetChangesRequest({}, state_.HubPort);
        case Polling::Changes:
            break;
    }
    return RequestTexts::GetChangesRequest(roster_.Version(), state_.HubPort);
}

MessageText PresenceProtocol::FetchBoardRequest() const {
    return RequestTexts::GetMsgRequest(state_.MyName);
}

MessageText PresenceProtocol::ClearBoardRequest() const {
    return RequestTexts::ClearMsgRequest(state_.MyName);
}

MessageText PresenceProtocol::LeaveMessageRequest(std::string_view recipient,
                                                  std::string_view content) const {
    return RequestTexts::PutMsgRequest(recipient, state_.MyName, content);
}

MessageText PresenceProtocol::LogoutRequest() const {
    return RequestTexts::LogoutRequest(state_.MyName);
}
