#include "client/core/HubRelay.h"

#include <algorithm>

#include "common/PeerTexts.h"

namespace {

// "正打入电话。" (is calling in.)
constexpr std::string_view CallingIn = "\xD5\xFD\xB4\xF2\xC8\xEB\xB5\xE7\xBB\xB0\xA1\xA3";

}  // namespace

HubAction HubRelay::Read(const std::vector<HubPeer>& peers, const HubPeer& from,
                         std::string_view text, std::string_view localIP, bool dialIn) {
    // Connections that have gone take their admission with them.
    std::erase_if(admitted_, [&](std::uint64_t serial) {
        return std::none_of(peers.begin(), peers.end(),
                            [serial](const HubPeer& peer) { return peer.Serial == serial; });
    });

    HubAction action;
    std::string_view caller;
    if (MatchCommand(text, PeerTexts::Invite, caller)) {
        action.Status = MessageText(caller.substr(0, ShownNameBytes)).append(CallingIn);
        if (from.RemoteAddress == localIP) {
            action.What = HubAction::Kind::AcceptOwn;
            action.Answer = PeerTexts::Accept;
        } else if (dialIn) {
            action.What = HubAction::Kind::AcceptCall;
            action.Answer = PeerTexts::Accept;
            admitted_.insert(from.Serial);
        } else {
            action.What = HubAction::Kind::Refuse;
            action.Answer = PeerTexts::Refuse;
        }
        return action;
    }
    if (!Admitted(from, localIP)) {
        return action;
    }
    for (const HubPeer& peer : peers) {
        if (peer.Serial != from.Serial && Admitted(peer, localIP)) {
            action.Receivers.push_back(peer.Serial);
        }
    }
    return action;
}

bool HubRelay::Admitted(const HubPeer& peer, std::string_view localIP) const {
    return peer.RemoteAddress == localIP || admitted_.contains(peer.Serial);
}
