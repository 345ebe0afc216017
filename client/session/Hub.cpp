#include "client/session/Hub.h"

#include <cerrno>
#include <vector>

#include "client/core/PeerReader.h"
#include "common/FileFrames.h"
#include "common/PeerForm.h"
#include "common/PeerTexts.h"
#include "common/TlsOpening.h"
#include "platform/PeerCertificate.h"
#include "platform/SocketError.h"

Hub::Hub(std::uint16_t port, const std::string& bindAddress, bool refuseUnproven)
    : ServerSocket1(port, 5), port_(port) {
    relay_.SetRefuseUnproven(refuseUnproven);
    ServerSocket1.SetBindAddress(bindAddress);
    ServerSocket1.SetJoinRule(PeerJoinRule());
    ServerSocket1.SetName("hub");
    ServerSocket1.SetIdleLimitMs(IdleLimitMs, [this](const TcpConnection& connection) {
        return relay_.Own(PeerOf(connection), localIP_);
    });
    ServerSocket1.SetPerAddressLimit(PerAddressLimit);
    ServerSocket1.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
        ServerSocket1ClientRead(connection, text);
    };
    // A file connection opens with an offer's frame, or a request to offer one again, whose
    // first bytes no chat word has.
    ServerSocket1.SetRawOpening([](char first) {
        return first == static_cast<char>(FileFrames::Kind::Offer) ||
               first == static_cast<char>(FileFrames::Kind::Again);
    });
    ServerSocket1.OnRawRead = [this](TcpConnection& connection, std::string_view bytes) {
        if (OnFileRead) {
            OnFileRead(connection, bytes, PeerOf(connection));
        } else {
            connection.Close();
        }
    };
    // The one place a closed connection is forgotten.
    ServerSocket1.OnClientGone = [this](std::uint64_t serial) {
        const bool questionGone = relay_.Forget(serial);
        proofs_.erase(serial);
        if (questionGone && OnQuestionGone) {
            OnQuestionGone();
        }
        if (OnGone) {
            OnGone(serial);
        }
        if (OnFileGone) {
            OnFileGone(serial);
        }
        TellMembers();
    };
}

void Hub::SetLocalIP(const std::string& localIP) {
    localIP_ = localIP;
    ServerSocket1.SetPerAddressLimit(PerAddressLimit, localIP_);
}

void Hub::Open(bool orAnyFree, std::uint16_t last) {
    for (std::uint32_t port = port_;; ++port) {
        ServerSocket1.SetPort(static_cast<std::uint16_t>(port));
        try {
            ServerSocket1.Open();
            return;
        } catch (const SocketError& error) {
            const bool taken = error.Code() == EADDRINUSE;
            if (taken && port < last) {
                continue;
            }
            if (!taken || !orAnyFree || last != 0) {
                throw;
            }
        }
        break;
    }
    // Taken, and any port will do.
    ServerSocket1.SetPort(0);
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

void Hub::ServerSocket1ClientRead(TcpConnection& connection, std::string_view text) {
    // A hub that cannot prove its user yet serves no TLS: a caller's hello is ended at once, so
    // the caller goes on in the clear without waiting.
    if (!certified_ && TlsOpening::Of(text) == TlsOpening::Kind::Tls) {
        connection.Close();
        return;
    }
    const HubAction action =
        relay_.Read(Peers(), PeerOf(connection), PeerReader::Read(text), localIP_, DialIn);
    if (action.What != HubAction::Kind::Relay) {
        Answered(action, connection);
        return;
    }
    for (const std::uint64_t receiver : action.Receivers) {
        if (TcpConnection* open = ServerSocket1.Find(receiver)) {
            open->SendText(action.Relayed);
        }
    }
}

void Hub::Answer(std::uint64_t serial, bool yes) {
    const std::optional<HubAction> action = relay_.Answer(serial, yes);
    TcpConnection* connection = ServerSocket1.Find(serial);
    if (action && connection != nullptr) {
        Answered(*action, *connection);
    }
}

void Hub::Answered(const HubAction& action, TcpConnection& connection) {
    if (OnInvitation) {
        OnInvitation(action, connection.Serial());
    }
    if (action.Answer.empty()) {
        return;
    }
    connection.SendText(action.Answer);
    if (action.What != HubAction::Kind::AcceptCall) {
        return;
    }
    if (relay_.UnprovenMembers() != told_) {
        TellMembers();
    } else if (told_ > 0) {
        connection.SendText(PeerTexts::UnprovenNotice(told_));
    }
}

// Only news goes out: a hub whose members all prove their names (or where nobody can) sends
// nothing an old peer has not heard before.
void Hub::TellMembers() {
    if (relay_.UnprovenMembers() == told_) {
        return;
    }
    told_ = relay_.UnprovenMembers();
    const MessageText notice = PeerTexts::UnprovenNotice(told_);
    for (const std::uint64_t member : relay_.Members(Peers(), localIP_)) {
        if (TcpConnection* open = ServerSocket1.Find(member)) {
            open->SendText(notice);
        }
    }
    if (OnMembersChanged) {
        OnMembersChanged();
    }
}

std::vector<HubPeer> Hub::Peers() {
    std::vector<HubPeer> peers;
    for (const TcpConnection* open : ServerSocket1.Connections()) {
        peers.push_back(PeerOf(*open));
    }
    return peers;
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
