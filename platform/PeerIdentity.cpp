/*
 * Holds one user's key pair and the certificate for it. The constructor makes the pair with
 * OpenSSL and passes it to Qt as PEM; the public half goes out to be signed, and Certify accepts
 * what comes back only if it fits. HubConfiguration uses the certificate as it stands, so Certify
 * must have succeeded before it.
 */
#include "platform/PeerIdentity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QList>
#include <QSslSocket>
#include <memory>
#include <stdexcept>

#include "common/OpenSslHandles.h"
#include "platform/TlsIdentity.h"

namespace {

using OwnedKey = OpenSsl::Key;
using OpenSsl::Bio;

QByteArray Pem(EVP_PKEY* key, bool privatePart) {
    const Bio bio(BIO_new(BIO_s_mem()));
    // A BIO that could not be made counts as a failed write, so one check covers both. The private
    // key is written without a passphrase.
    const int written = !bio          ? 0
                        : privatePart ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr,
                                                                 0, nullptr, nullptr)
                                      : PEM_write_bio_PUBKEY(bio.get(), key);
    if (written != 1) {
        throw std::runtime_error("Cannot make a key");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

}  // namespace

PeerIdentity::PeerIdentity() {
    const OwnedKey key(EVP_EC_gen("P-256"));
    if (!key) {
        throw std::runtime_error("Cannot make a key");
    }
    QByteArray privatePem = Pem(key.get(), true);
    key_ = QSslKey(privatePem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    // The private key's text goes as soon as Qt holds the key.
    privatePem.fill('\0');
    publicKeyPem_ = Pem(key.get(), false).toStdString();
    if (key_.isNull()) {
        throw std::runtime_error("Cannot make a key");
    }
}

bool PeerIdentity::Certify(const std::string& certificatePem) {
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(QByteArray::fromStdString(certificatePem), QSsl::Pem);
    // Both keys go through Qt's own PEM writer, so a difference in line breaks or layout does not
    // count, only a different key.
    if (certificates.size() != 1 ||
        certificates.front().publicKey().toPem() !=
            QSslKey(QByteArray::fromStdString(publicKeyPem_), QSsl::Ec, QSsl::Pem, QSsl::PublicKey)
                .toPem()) {
        return false;
    }
    // Reached only after the checks, so a renewal that is turned down leaves the earlier
    // certificate in use.
    certificate_ = certificates.front();
    return true;
}

QSslConfiguration PeerIdentity::HubConfiguration() const {
    return TlsIdentity::Serving(certificate_, key_, QSslSocket::QueryPeer);
}
