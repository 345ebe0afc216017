#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/PeerReader.h"
#include "common/MessageText.h"

// One connection of the hub, as the hub's listener lists it in acceptance order. The serial
// tells connections apart for the connection's whole life and is never used again.
struct HubPeer {
    std::uint64_t Serial = 0;
    std::string RemoteAddress;
    // The name the connection's certificate proves (signed by the server this hub's user
    // trusts); none for a connection in the clear or without such a certificate.
    std::optional<MessageText> ProvenName;
    // The connection shows this run's own key: it is this user's own chat connection.
    bool OwnKey = false;
};

// What the hub does with one message.
struct HubAction {
    enum class Kind {
        AcceptOwn,   // an invitation from this machine: "Accept" at once, nothing else
        AcceptCall,  // an invitation taken: home, show, ring, "Accept"
        Refuse,      // an invitation refused: "Refuse"
        Ask,         // an invitation proving no name: the user decides (Answer), nothing sent yet
        Relay,       // the message, unchanged, to Receivers
    };
    Kind What = Kind::Relay;
    // For an invitation: the status line, the first 32 bytes of the caller's name and
    // "正打入电话。", marked "未验证：" in front when the name is not proven; for one whose
    // proven name differs from its "Invite:" name, that it was refused.
    MessageText Status;
    // For an invitation: the name it calls with (proven where Status does not mark it).
    MessageText Caller;
    // For an invitation: the answer on the inviting connection; none while the user is asked.
    MessageText Answer;
    // For a relay, in acceptance order; empty when the sender may not be heard or said what no
    // member may say.
    std::vector<std::uint64_t> Receivers;
    // For a relay: what the receivers get (a talk line under its sender's name, "未验证：" in
    // front in a protected hub when the sender proved none).
    MessageText Relayed;
};

// The hub's decisions, apart from the sockets. Only admitted connections hear the room and are
// heard in it: the user's own chat connection and those whose invitation this hub accepted. A
// caller that proves no name is let in to a hub whose own user is proven (the call is
// protected) only on the user's explicit yes, whatever the dial-in box says, and never under
// the administrator's RefuseUnproven. With a server that proves nobody (an old one), nobody
// stands out and the dial-in box decides as it always did. A
// connection that was refused, or never invited, gets nothing relayed, and nothing it sends is
// relayed. Once the user's own name is proven, the own connection is the one showing this run's
// own key: a certificate for the same name with another key (a leaked password is enough to
// get one) is somebody else. Before, as with an old server that proves nothing, the own
// connection is the one from this machine's address.
class HubRelay {
  public:
    static constexpr std::size_t ShownNameBytes = 32;
    // The longest name a caller may call with: 64 Chinese characters.
    static constexpr std::size_t MaxNameBytes = 128;
    // "未验证：" (unproven:), in front of a name nobody proved.
    static constexpr std::string_view UnprovenMark = "\xCE\xB4\xD1\xE9\xD6\xA4\xA3\xBA";
    // The longest talk line text relayed: what the talk line takes (32,767 characters, two GBK
    // bytes at most each). A longer one is refused rather than sent to every member, who would
    // each fall so far behind that the hub cut them off.
    static constexpr std::size_t MaxTalkTextBytes = 64 * 1024;

    // A name members may speak under: not over MaxNameBytes, no control character (a line
    // break least of all). An invitation with anything else is refused.
    static bool IsName(std::string_view name);

    // This hub's user proves a name: from now on, own is the connection showing the own key.
    void SetCertified() { certified_ = true; }
    // The hub's user's name, under which the own connection's talk lines go out.
    void SetOwnName(const MessageText& name) { ownName_ = name; }
    // An administrator's choice: an invitation whose name is not proven is refused.
    void SetRefuseUnproven(bool refuse) { refuseUnproven_ = refuse; }

    // A connection has gone: its admission, or the question about it, goes with it. True when
    // it took an open question along.
    bool Forget(std::uint64_t serial);
    // `peers` are the hub's open connections in acceptance order, `from` among them;
    // `message` is what `from` sent, read.
    HubAction Read(const std::vector<HubPeer>& peers, const HubPeer& from,
                   const PeerMessage& message, std::string_view localIP, bool dialIn);
    // The user's answer about the caller the hub asked for (Kind::Ask): taken with `yes`, else
    // refused. None when that question is no longer open (the caller has gone).
    std::optional<HubAction> Answer(std::uint64_t serial, bool yes);
    // Admitted members whose name nobody proved, once this hub's own user is proven (before,
    // nobody's is, and none is counted).
    std::size_t UnprovenMembers() const;
    // Those of `peers` that are admitted: the own connection and the members let in.
    std::vector<std::uint64_t> Members(const std::vector<HubPeer>& peers,
                                       std::string_view localIP) const;

    // `peer` is this user's own chat connection.
    bool Own(const HubPeer& peer, std::string_view localIP) const;

  private:
    bool Admitted(const HubPeer& peer, std::string_view localIP) const;

    struct Member {
        MessageText Name;  // the name it came in with
        bool Proven = false;
    };
    // The connections whose invitation was accepted.
    std::map<std::uint64_t, Member> admitted_;
    // The one invitation proving no name that waits for the user's answer: one question at a
    // time, so a flood of invitations makes no flood of windows.
    std::optional<std::pair<std::uint64_t, MessageText>> asking_;
    bool certified_ = false;
    MessageText ownName_;
    bool refuseUnproven_ = false;
};
