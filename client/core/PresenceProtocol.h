#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "client/core/ClientState.h"
#include "client/core/OnlineRoster.h"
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
    // The answer to a poll for changes (Online then shows the rows as they now stand).
    bool Changes = false;
};

// The client's side of the presence connection, apart from the widgets: the requests it sends
// for the logged-on user, and what each reply comes to.
class PresenceProtocol {
  public:
    // How the server is polled. Asking: the next poll asks for every change (the whole list),
    // and its answer tells whether the server knows changes. Changes: it does; a poll that
    // finds nothing new waits at the server for the next change, and the other requests go
    // beside it. FullLists: a server of the design's, which answered with the address: the
    // whole list every 30 seconds.
    enum class Polling { Asking, Changes, FullLists };

    explicit PresenceProtocol(const ClientState& state) : state_(state) {}

    // Each reply is known by its first bytes alone; two replies read together are one, except
    // behind a changes answer, which says its length.
    PresenceUpdate Read(std::string_view reply);

    MessageText ConnectRequest() const;
    MessageText PollRequest() const;
    Polling Mode() const { return polling_; }
    // The answer to a poll for changes was something else: this server lists as designed.
    void FallBack() { polling_ = Polling::FullLists; }
    // A new connection: the server may have changed with it, so the next poll asks again.
    void AskAgain() { polling_ = Polling::Asking; }
    // Where `name`'s hub listens, as the server told from `address`; 0 where it told none.
    std::uint16_t HubPortOf(std::string_view name, std::string_view address) const {
        return roster_.PortOf(name, address);
    }
    MessageText FetchBoardRequest() const;
    MessageText ClearBoardRequest() const;
    MessageText LeaveMessageRequest(std::string_view recipient, std::string_view content) const;
    MessageText LogoutRequest() const;

  private:
    const ClientState& state_;
    Polling polling_ = Polling::Asking;
    OnlineRoster roster_;
};
