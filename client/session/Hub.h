#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/HubRelay.h"
#include "common/MessageText.h"
#include "common/Timings.h"
#include "platform/TcpListener.h"

// The own hub: the listener that other clients call and this client's own chat connection
// joins, who is admitted to the room and hears it, and the names its connections proved.
// Invitations are answered here; what they mean for the call is the session's.
class Hub {
  public:
    // A caller says its invitation this soon after connecting, or is ended; the own chat
    // connection alone may stay silent.
    static constexpr int IdleLimitMs = Timings::IdleLimitMs;
    // Connections from one other address at once: the callers of a shared machine, not a flood.
    static constexpr std::size_t PerAddressLimit = 8;

    // `port` 0 lets the system choose; an empty `bindAddress` listens on every local address.
    Hub(std::uint16_t port, const std::string& bindAddress, bool refuseUnproven);

    // Throws SocketError when the port cannot be listened on. With `orAnyFree`, a port another
    // program holds (a second session on this machine) gives way to one the system chooses.
    // With `last` above the port, the ports from it up to `last` are tried in turn instead, for
    // a firewall that opens only those, and none outside them.
    void Open(bool orAnyFree, std::uint16_t last = 0);
    void Close();
    std::uint16_t Port() const { return ServerSocket1.Port(); }
    // This machine's address as the server sees it: before the user's name is proven, the
    // own connection is the one from there.
    void SetLocalIP(const std::string& localIP);
    // The user's name, under which the own connection's talk lines reach the others.
    void SetOwnName(const MessageText& name) { relay_.SetOwnName(name); }
    // Whether invitations from others are taken: the dial-in choice, the session's to change.
    bool DialIn = true;
    // The user's name is proven: the hub serves TLS beside plain with `configuration`, checks
    // what callers prove against `issuer`, and knows its own connection by `ownKey`, the key
    // this run's chat connection shows.
    void Certified(const QSslKey& ownKey, const QSslConfiguration& configuration,
                   const QSslCertificate& issuer);

    const TcpListener& Listener() const { return ServerSocket1; }

    // The user's answer about the caller proving no name that OnInvitation asked for
    // (HubAction::Kind::Ask); nothing when that caller has gone.
    void Answer(std::uint64_t serial, bool yes);
    // Members let in whose name nobody proved; each member is told when this changes.
    std::size_t UnprovenMembers() const { return relay_.UnprovenMembers(); }

    // An invitation was answered (`action` says how), or the user is to be asked about it;
    // told before the answer leaves.
    std::function<void(const HubAction& action, std::uint64_t serial)> OnInvitation;
    // A connection has gone.
    std::function<void(std::uint64_t serial)> OnGone;
    // The count of unproven members changed.
    std::function<void()> OnMembersChanged;
    // The caller the user was asked about has gone: the question is moot.
    std::function<void()> OnQuestionGone;
    // A file connection's bytes as they came, with what its sender proved; never relayed.
    std::function<void(TcpConnection& connection, std::string_view bytes, const HubPeer& from)>
        OnFileRead;
    // A connection has gone, for the file receiver (beside OnGone, the session's).
    std::function<void(std::uint64_t serial)> OnFileGone;
    // An open connection by serial, for the file receiver's answers.
    TcpConnection* Find(std::uint64_t serial) const { return ServerSocket1.Find(serial); }

  private:
    void ServerSocket1ClientRead(TcpConnection& connection, std::string_view text);
    // What a connection's certificate proves: a name signed by the server, and whether it
    // carries this run's own key.
    struct Proof {
        std::optional<MessageText> Name;
        bool OwnKey = false;
    };
    Proof ProofOf(const TcpConnection& connection);
    HubPeer PeerOf(const TcpConnection& connection);
    std::vector<HubPeer> Peers();
    // Tells the invitation's outcome, answers it and, for one taken, tells the members.
    void Answered(const HubAction& action, TcpConnection& connection);
    // Every member hears how many members prove no name.
    void TellMembers();

    TcpListener ServerSocket1;
    // The port the hub was made for: the first one tried.
    std::uint16_t port_;
    HubRelay relay_;
    std::string localIP_;
    bool certified_ = false;
    QSslCertificate issuer_;
    QSslKey ownKey_;
    // What each protected connection proved, checked once after its handshake.
    std::map<std::uint64_t, Proof> proofs_;
    // The count of unproven members the members were last told.
    std::size_t told_ = 0;
};
