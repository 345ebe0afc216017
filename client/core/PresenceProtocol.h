#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "client/core/ClientState.h"
#include "client/core/PresenceReply.h"
#include "common/MessageText.h"

// What one reply on the presence connection asks of the main window.
struct PresenceUpdate {
    enum class Show {
        UserNames,    // the recipient list: UserNames
        Online,       // the online grid and the new-message sign: Online
        Board,        // the talk board's whole text: Text
        Status,       // the status line: Text, the reply as it came
        Certificate,  // the user's certificate in PEM, for the session: Text, empty if refused
    };
    Show What = Show::Status;
    std::vector<MessageText> UserNames;
    PresenceReply::OnlineList Online;
    MessageText Text;
    // Sent on the presence connection once the update is shown.
    std::optional<MessageText> Request;
};

// The client's side of the presence connection, apart from the widgets: the requests it sends
// for the logged-on user, and what each reply comes to.
class PresenceProtocol {
  public:
    explicit PresenceProtocol(const ClientState& state) : state_(state) {}

    // Each reply is known by its first bytes alone; two replies read together are one.
    PresenceUpdate Read(std::string_view reply) const;

    MessageText ConnectRequest() const;
    MessageText PollRequest() const;
    MessageText FetchBoardRequest() const;
    MessageText ClearBoardRequest() const;
    MessageText LeaveMessageRequest(std::string_view recipient, std::string_view content) const;
    MessageText LogoutRequest() const;

  private:
    const ClientState& state_;
};
