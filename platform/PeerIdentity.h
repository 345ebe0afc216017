#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <string>

// A user's identity towards other users for one run: a key made at start that lives in memory
// only, and the certificate the server signs for it at the log-on. Until that certificate has
// come, the user has nothing to prove and its hub and calls speak as they always did.
class PeerIdentity {
  public:
    // Makes a fresh key (EC P-256); throws std::runtime_error when none can be made.
    PeerIdentity();

    // What the server is asked to sign.
    const std::string& PublicKeyPem() const { return publicKeyPem_; }
    // Takes the certificate the server signed; false, and nothing taken, when it is no
    // certificate or is for another key.
    bool Certify(const std::string& certificatePem);
    bool Certified() const { return !certificate_.isNull(); }
    const QSslCertificate& Certificate() const { return certificate_; }

    // For the hub: this identity, TLS 1.2 or later, and the caller's certificate asked for but
    // left to the hub to judge.
    QSslConfiguration HubConfiguration() const;
    const QSslKey& Key() const { return key_; }

  private:
    QSslKey key_;
    std::string publicKeyPem_;
    QSslCertificate certificate_;
};
