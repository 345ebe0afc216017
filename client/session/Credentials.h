#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <functional>
#include <string>

#include "common/MessageText.h"
#include "platform/PeerIdentity.h"

// This run's key (made at start, kept in memory only) and the certificate the server signs for
// it and the user's name. The certificate is taken only for this key and this name, from the
// server whose certificate the presence connection shows, and it is asked for again every third
// of its life, so a deleted user or a changed password stops being proven within a quarter of
// an hour; one the server would not sign is asked for again after a while.
class Credentials : public QObject {
  public:
    // A certificate the server did not sign is asked for again after this long.
    static constexpr int RetryMs = 2 * 60 * 1000;

    Credentials();

    // Asks the server now (through OnAsk).
    void Ask();
    void Stop();
    // The server's answer to the last request. True when it made `name` proven.
    bool Take(const std::string& certificatePem, const QSslCertificate& server,
              const MessageText& name);

    const PeerIdentity& Identity() const { return identity_; }
    bool Proven() const { return identity_.Certified(); }
    // The certificate of the server that signed ours: what a peer's name is checked against.
    const QSslCertificate& Issuer() const { return issuer_; }

    // Sends the request with this public key (PEM).
    std::function<void(const std::string& publicKeyPem)> OnAsk;

  private:
    PeerIdentity identity_;
    QSslCertificate issuer_;
    QTimer renew_;
};
