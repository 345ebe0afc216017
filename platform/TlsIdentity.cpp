/*
 * Makes, stores and loads the key and certificate a server identifies itself with, and turns them
 * into socket settings, signatures and a fingerprint. OpenSSL makes a new pair and checks that the
 * two files match; Qt then parses the same PEM bytes into the objects the identity keeps. A new
 * pair takes the same road as an old one: it is written to disk first and read back through Load,
 * so both pass the same checks.
 */
#include "platform/TlsIdentity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/OpenSslHandles.h"
#include "common/ReplacingFile.h"
#include "common/StreamError.h"
#include "platform/PeerCertificate.h"

namespace {

// Twenty years of 366 days, 632,448,000 seconds, which still fits a 32-bit long.
constexpr long ValiditySeconds = 20L * 366 * 24 * 60 * 60;

using OpenSsl::Bio;
using OpenSsl::Certificate;
using OpenSsl::Key;

// An empty folder gives the bare name, relative to the working directory; a slash in front would
// point at the root instead.
std::string Joined(const std::string& folder, const char* name) {
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

bool Exists(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0;
}

QByteArray ReadAll(const std::string& name) {
    QFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw StreamError::CannotOpen(name);
    }
    return file.readAll();
}

// Runs one of OpenSSL's PEM writers, which return 1 on success, against a memory BIO and returns
// what it wrote.
QByteArray Pem(const std::function<int(BIO*)>& write) {
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        throw StreamError::WriteError();
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes are copied because the buffer belongs to the BIO, which is freed on return.
    return QByteArray(data, static_cast<qsizetype>(size));
}

// Written whole beside its name, synced and renamed into place, with the given mode from the
// start: the key is never readable by others, not even for a moment. The folder is synced too,
// so a crash right after the first start cannot take the key back, which would make every
// client that pinned it refuse the server.
void WriteNew(const std::string& name, const QByteArray& bytes, mode_t mode) {
    ReplacingFile file(name, mode);
    file.Stream().Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    file.Commit();
}

// An elliptic-curve key on P-256 and a certificate for it, signed by itself, named after the
// program; the serial number is random, as certificates of one issuer should not share one.
std::pair<QByteArray, QByteArray> MakeKeyAndCertificate() {
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    std::uint64_t serial = 0;
    if (!key || !certificate ||
        RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) {
        throw StreamError::WriteError();
    }
    X509* made = certificate.get();
    // This points into the certificate, so it is not freed separately, and entries added to it
    // change the subject in place.
    X509_NAME* name = X509_get_subject_name(made);
    // The order matters: the issuer is copied from the subject after its CN has been added, and
    // the signature comes last because it covers every field before it. The version is counted
    // from zero, so 2 means X.509 v3. The shift keeps the serial below 2^63, so it takes at most
    // eight bytes as a signed DER integer. X509_sign returns the signature's size, hence the test
    // for more than 0. The first failure skips the rest.
    const bool filled =
        X509_set_version(made, 2) == 1 &&
        ASN1_INTEGER_set_uint64(X509_get_serialNumber(made), serial >> 1) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(made), 0) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(made), ValiditySeconds) != nullptr &&
        X509_set_pubkey(made, key.get()) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("KelvamS"), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(made, name) == 1 && X509_sign(made, key.get(), EVP_sha256()) > 0;
    if (!filled) {
        throw StreamError::WriteError();
    }
    // No cipher is passed, so the key's PEM text is unencrypted, and access to it rests on the
    // mode its file is written with.
    return {Pem([&](BIO* bio) {
                return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr,
                                                nullptr);
            }),
            Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, made); })};
}

// Whether the certificate is for this key: a pair that was mixed up would fail every handshake.
bool Belong(const QByteArray& keyPem, const QByteArray& certificatePem) {
    // These BIOs read the byte arrays in place without copying, so the arrays must outlive them.
    const Bio keyBio(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())));
    const Bio certificateBio(
        BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size())));
    if (!keyBio || !certificateBio) {
        return false;
    }
    const Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    const Certificate certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    // Text that does not parse as a key or a certificate counts as a mismatch too.
    return key && certificate && X509_check_private_key(certificate.get(), key.get()) == 1;
}

}  // namespace

TlsIdentity TlsIdentity::LoadOrMake(const std::string& folder) {
    const std::string keyName = Joined(folder, KeyFileName);
    const std::string certificateName = Joined(folder, CertificateFileName);
    // Only when both are absent is a pair made. With one of them there, control goes straight to
    // Load, where ReadAll throws for the missing one and the file that exists stays untouched.
    if (!Exists(keyName) && !Exists(certificateName)) {
        const auto [key, certificate] = MakeKeyAndCertificate();
        WriteNew(certificateName, certificate, 0644);
        WriteNew(keyName, key, 0600);
    }
    return Load(folder);
}

TlsIdentity TlsIdentity::Load(const std::string& folder) {
    const std::string keyName = Joined(folder, KeyFileName);
    const std::string certificateName = Joined(folder, CertificateFileName);
    const QByteArray keyPem = ReadAll(keyName);
    const QByteArray certificatePem = ReadAll(certificateName);
    // Checked before Qt parses anything, so a mixed-up pair fails here at load and not later in
    // each handshake.
    if (!Belong(keyPem, certificatePem)) {
        throw StreamError::InvalidValue();
    }
    // Qt has to be told the algorithm; EC matches the P-256 key that MakeKeyAndCertificate makes.
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(certificatePem, QSsl::Pem);
    if (key.isNull() || certificates.isEmpty()) {
        throw StreamError::InvalidValue();
    }
    // With several certificates in the file the first one is used, which is also the one Belong
    // has checked against the key.
    return TlsIdentity(std::move(key), certificates.front());
}

QSslConfiguration TlsIdentity::ServerConfiguration() const {
    // VerifyNone: a client is not asked for a certificate.
    return Serving(certificate_, key_, QSslSocket::VerifyNone);
}

QSslConfiguration TlsIdentity::Serving(const QSslCertificate& certificate, const QSslKey& key,
                                       QSslSocket::PeerVerifyMode peerMode) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(peerMode);
    return configuration;
}

QByteArray TlsIdentity::SignPeer(std::string_view name, std::string_view publicKeyPem) const {
    return PeerCertificate::Sign(key_.toPem(), certificate_, name, publicKeyPem);
}

QString TlsIdentity::FingerprintOf(const QSslCertificate& certificate) {
    // Only the public key is hashed, so a new certificate for the same key keeps its fingerprint.
    // Bytes AB 01 come out as "AB:01"; all 32 bytes make 95 characters.
    const QByteArray digest =
        QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex(':').toUpper());
}
