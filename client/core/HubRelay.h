#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageText.h"

// One connection of the hub, as the hub's listener lists it in acceptance order. The serial
// tells connections apart for the connection's whole life and is never used again.
struct HubPeer {
    std::uint64_t Serial = 0;
    std::string RemoteAddress;
};

// What the hub does with one message.
struct HubAction {
    enum class Kind {
        AcceptOwn,   // an invitation from this machine: "Accept" at once, nothing else
        AcceptCall,  // an invitation the dial-in box takes: home, show, ring, "Accept"
        Refuse,      // an invitation the dial-in box refuses: "Refuse"
        Relay,       // the message, unchanged, to Receivers
    };
    Kind What = Kind::Relay;
    // For an invitation: the status line, the first 32 bytes of the caller's name and
    // "正打入电话。".
    MessageText Status;
    // For an invitation: the answer on the inviting connection.
    MessageText Answer;
    // For a relay, in acceptance order; empty when the sender may not be heard.
    std::vector<std::uint64_t> Receivers;
};

// The hub's decisions, apart from the sockets. Only admitted connections hear the room and are
// heard in it: those from this machine's own address (the own chat connection) and those whose
// invitation this hub accepted. A connection that was refused, or never invited, gets nothing
// relayed, and nothing it sends is relayed.
class HubRelay {
  public:
    static constexpr std::size_t ShownNameBytes = 32;

    // `peers` are the hub's open connections in acceptance order, `from` among them.
    HubAction Read(const std::vector<HubPeer>& peers, const HubPeer& from, std::string_view text,
                   std::string_view localIP, bool dialIn);

  private:
    bool Admitted(const HubPeer& peer, std::string_view localIP) const;

    std::set<std::uint64_t> admitted_;
};
