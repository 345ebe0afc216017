/*
 * Makes one short connection that sends a single frame with the transfer's id and then finishes.
 * Certified, when used, has to come before Ask, which sets TLS from certified_. The socket's
 * outcomes meet in End, which reports the first one only.
 */
#include "client/session/FileAgain.h"

#include "client/core/FileTexts.h"
#include "platform/PeerCertificate.h"

FileAgain::FileAgain(const FileFrames::TransferId& id, std::uint16_t port)
    : socket_(port), id_(id) {
    socket_.OnConnect = [this] {
        socket_.SendText(FileFrames::Encode(
            FileFrames::Kind::Again,
            std::string_view(reinterpret_cast<const char*>(id_.data()), id_.size())));
        socket_.Finish();
    };
    socket_.OnFinished = [this] { End(std::nullopt); };
    socket_.OnSecured = [this](const std::string&) {
        if (PeerCertificate::ProvenName(socket_.PeerCertificate(), issuer_) == expects_) {
            return true;
        }
        // Ends before refusing the connection, so this reason is the one reported: a disconnect
        // that follows finds ended_ set and adds nothing.
        End(MessageText(FileTexts::NotTheSender));
        return false;
    };
    socket_.OnHandshakeFailed = [this] { End(MessageText(FileTexts::NoTls)); };
    socket_.OnFail = [this] { End(MessageText(FileTexts::SenderUnreachable)); };
    socket_.OnDisconnect = [this] { End(std::nullopt); };
}

void FileAgain::Certified(const QSslCertificate& certificate, const QSslKey& key,
                          const QSslCertificate& issuer) {
    certified_ = true;
    issuer_ = issuer;
    socket_.SetIdentity(certificate, key);
}

void FileAgain::Ask(const std::string& address, const MessageText& expects) {
    expects_ = expects;
    socket_.SetAddress(address);
    socket_.SetTls(certified_);
    socket_.Open();
}

void FileAgain::End(const std::optional<MessageText>& reason) {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (OnEnded) {
        OnEnded(reason);
    }
}
