/*
 * Keeps the certificate current with one single-shot timer: Ask hands out the public key, and Take
 * sets the timer to the renewal time on success or to RetryMs on failure.
 */
#include "client/session/Credentials.h"

#include "platform/Handler.h"
#include "platform/PeerCertificate.h"

Credentials::Credentials() {
    renew_.setSingleShot(true);
    OnSignal(&renew_, &QTimer::timeout, this, [this] { Ask(); });
}

void Credentials::Ask() {
    if (OnAsk) {
        OnAsk(identity_.PublicKeyPem());
    }
}

void Credentials::Stop() {
    renew_.stop();
}

bool Credentials::Take(const std::string& certificatePem, const QSslCertificate& server,
                       const MessageText& name) {
    // Certify has to come before ProvenName, which reads the certificate from identity_.
    if (certificatePem.empty() || server.isNull() || !identity_.Certify(certificatePem) ||
        PeerCertificate::ProvenName(identity_.Certificate(), server) != name) {
        renew_.start(RetryMs);
        return false;
    }
    issuer_ = server;
    renew_.start(static_cast<int>(PeerCertificate::RenewalSeconds * 1000));
    return true;
}
