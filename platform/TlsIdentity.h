#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <string>
#include <string_view>

// A server's TLS identity: its private key and a self-signed certificate for it, kept in two
// files (the key readable by the server's own user alone) and made on the first start. Clients
// pin the key, not the certificate, so the fingerprint is the SHA-256 of the public key.
class TlsIdentity {
  public:
    static constexpr const char* KeyFileName = "Kelvam.key";
    static constexpr const char* CertificateFileName = "Kelvam.crt";

    // Reads the key and certificate from `folder`, making both when neither is there. Throws
    // StreamError naming the file that cannot be read, made or written; a key without its
    // certificate (or the other way round) is refused rather than replaced, so that an
    // administrator's pinned key is never lost silently.
    static TlsIdentity LoadOrMake(const std::string& folder);
    // Reads them only; throws StreamError when either is missing or unreadable.
    static TlsIdentity Load(const std::string& folder);

    // What a server socket serves with: TLS 1.2 or later, this key and certificate.
    QSslConfiguration ServerConfiguration() const;
    // The SHA-256 of the public key as colon-separated pairs of hex digits.
    QString Fingerprint() const { return FingerprintOf(certificate_); }
    const QSslCertificate& Certificate() const { return certificate_; }
    // A user's public key certified for the user's name with this key; empty when the public
    // key cannot be read.
    QByteArray SignPeer(std::string_view name, std::string_view publicKeyPem) const;

    static QString FingerprintOf(const QSslCertificate& certificate);
    // What a listening socket serves with: TLS 1.2 or later, this certificate and key, and the
    // peer's certificate as `peerMode` asks for it.
    static QSslConfiguration Serving(const QSslCertificate& certificate, const QSslKey& key,
                                     QSslSocket::PeerVerifyMode peerMode);

  private:
    TlsIdentity(QSslKey key, QSslCertificate certificate)
        : key_(std::move(key)), certificate_(std::move(certificate)) {}

    QSslKey key_;
    QSslCertificate certificate_;
};
