#include "client/session/Hub.h"

#include <vector>

#include "client/core/PeerReader.h"
#include "common/PeerForm.h"
#include "common/TlsOpening.h"
#include "platform/PeerCertificate.h"

Hub::Hub(std::uint16_t port, const std::string& bindAddress, bool refuseUnproven)
    : ServerSocket1(port, 5) {
    relay_.SetRefuseUnproven(refuseUnproven);
    ServerSocket1.SetBindAddress(bindAddress);
    ServerSocket1.SetJoinRule(PeerJoinRule());
    ServerSocket1.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
        ServerSocket1ClientRead(connection, text);
    };
    // The one place a closed connection is forgotten.
    ServerSocket1.OnClientGone = [this](std::uint64_t serial) {
        relay_.Forget(serial);
        proofs_.erase(serial);
        if (OnGone) {
            OnGone(serial);
        }
    };
}

void Hub::Open() {
    ServerSocket1.Open();
}

void Hub::Close() {
    ServerSocket1.Close();
}

void Hub::Certified(const QSslKey& ownKey, const QSslConfiguration& configuration,
                    const QSslCertificate& issuer) {
    certified_ = true;
    issuer_ = issuer;
    ownKey_ = ownKey;
    relay_.SetCertified();
    ServerSocket1.SetTls(configuration);
}

bool Hub::Proves(std::uint64_t serial, const MessageText& name) {
    const TcpConnection* connection = ServerSocket1.Find(serial);
    return connection != nullptr && ProofOf(*connection).Name == name;
}

void Hub::ServerSocket1ClientRead(TcpConnection& connection, std::string_view text) {
    // A hub that cannot prove its user yet serves no TLS: a caller's hello is ended at once, so
    // the caller goes on in the clear without waiting.
    if (!certified_ && TlsOpening::Of(text) == TlsOpening::Kind::Tls) {
        connection.Close();
        return;
    }
    std::vector<HubPeer> peers;
    for (const TcpConnection* open : ServerSocket1.Connections()) {
        peers.push_back(PeerOf(*open));
    }
    const HubAction action =
        relay_.Read(peers, PeerOf(connection), PeerReader::Read(text), localIP_, DialIn);
    if (action.What != HubAction::Kind::Relay) {
        if (OnInvitation) {
            OnInvitation(action, connection.Serial());
        }
        connection.SendText(action.Answer);
        return;
    }
    for (const std::uint64_t receiver : action.Receivers) {
        if (TcpConnection* open = ServerSocket1.Find(receiver)) {
            open->SendText(action.Relayed);
        }
    }
}

HubPeer Hub::PeerOf(const TcpConnection& connection) {
    const Proof proof = ProofOf(connection);
    return {connection.Serial(), connection.RemoteAddress(), proof.Name, proof.OwnKey};
}

// A connection shows a certificate only inside TLS, which the hub serves once certified, so
// what it proves is settled the first time it is asked after the handshake.
Hub::Proof Hub::ProofOf(const TcpConnection& connection) {
    const auto found = proofs_.find(connection.Serial());
    if (found != proofs_.end()) {
        return found->second;
    }
    const QSslCertificate shown = connection.PeerCertificate();
    if (shown.isNull()) {
        return {};
    }
    return proofs_[connection.Serial()] = {PeerCertificate::ProvenName(shown, issuer_),
                                           shown.publicKey() == ownKey_};
}
