// Feeds arbitrary reads on the presence connection as the client takes them: joined into replies
// by the reply form (the quiet time ending after a read marked so), each read once by the
// presence protocol, the board split into its messages, and every reply handed to the link's
// life while it logs on again, comes back and closes. Checks that what a reply asks to send is
// one of the client's own requests, that a list shows no more names or rows than the replies
// so far held bytes (changes apply to the rows kept), that every row of changes has its port,
// and that the link is always in a phase it can be in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "client/core/BoardMessages.h"
#include "client/core/ClientState.h"
#include "client/core/PresenceProtocol.h"
#include "client/core/ServerLink.h"
#include "common/MessageJoiner.h"
#include "common/ReplyForm.h"
#include "common/RequestTexts.h"
#include "fuzz/FuzzReads.h"

namespace {

// Reads (FuzzReads.h): bit 0x40 of a read's selector ends the quiet time after it; bit 0x20
// loses the connection before it (the link then comes back), bit 0x10 starts closing.
bool OwnRequest(const MessageText& request) {
    for (const std::string_view prefix :
         {RequestTexts::GetOnline, RequestTexts::GetUsers, RequestTexts::GetMsg,
          RequestTexts::Login, RequestTexts::Logout, RequestTexts::GetChanges}) {
        if (request.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ClientState state;
    state.MyName = "me";
    state.LocalIP = "10.0.0.1";
    PresenceProtocol presence(state);
    ServerLink link;
    link.LoggedOn("me", "pw");
    link.Connected();
    MessageJoiner joiner(ReplyJoinRule());
    std::size_t bytesRead = 0;

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (const std::optional<FuzzRead> next = NextRead(input)) {
        if ((next->Selector & 0x20) != 0 && link.Lost() && link.MayTry()) {
            link.NextAttempt();
            if (!OwnRequest(link.Connected())) {
                std::abort();
            }
        }
        if ((next->Selector & 0x10) != 0) {
            link.Close(true);
        }
        std::vector<MessageText> replies = joiner.Take(next->Bytes);
        if ((next->Selector & 0x40) != 0) {
            if (auto waiting = joiner.Flush()) {
                replies.push_back(*waiting);
            }
        }
        for (const MessageText& reply : replies) {
            bytesRead += reply.size();
            const PresenceUpdate update = presence.Read(reply);
            if (update.Request && !OwnRequest(*update.Request)) {
                std::abort();
            }
            if (!OwnRequest(presence.PollRequest())) {
                std::abort();
            }
            if (update.UserNames.size() > reply.size() || update.Online.Rows.size() > bytesRead) {
                std::abort();
            }
            if (update.Changes && update.Online.Ports.size() != update.Online.Rows.size()) {
                std::abort();
            }
            if (update.What == PresenceUpdate::Show::Board) {
                const std::vector<BoardMessage> messages = SplitBoard(update.Text);
                if (messages.size() > update.Text.size() + 1) {
                    std::abort();
                }
            }
            const ServerLink::Outcome outcome = link.Reply(update);
            if (outcome.Request && !OwnRequest(*outcome.Request)) {
                std::abort();
            }
            if (link.Current() == ServerLink::Phase::Offline) {
                std::abort();
            }
        }
    }
    return 0;
}
