#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/FileFrames.h"
#include "common/MessageText.h"
#include "platform/TcpClient.h"

// A receiver's request for the rest of a transfer that broke off: a connection of its own to
// the sender's hub (inside TLS and standing only where that hub proves the sender's name, when
// this user is certified), one frame naming the transfer, and the connection goes. The sender's
// program then offers the transfer again, and the parts already held are kept.
class FileAgain {
  public:
    FileAgain(const FileFrames::TransferId& id, std::uint16_t port);

    void Certified(const QSslCertificate& certificate, const QSslKey& key,
                   const QSslCertificate& issuer);
    // Asks the hub at `address`, which must prove `expects` when certified.
    void Ask(const std::string& address, const MessageText& expects);

    // The request went (none), or could not (why not).
    std::function<void(const std::optional<MessageText>& reason)> OnEnded;

  private:
    void End(const std::optional<MessageText>& reason);

    TcpClient socket_;
    FileFrames::TransferId id_;
    bool certified_ = false;
    QSslCertificate issuer_;
    MessageText expects_;
    bool ended_ = false;
};
