/*
 * Makes and checks the short-lived X.509 certificates that tie a user's name to a public key. Sign
 * parses the keys and the issuer into OpenSSL objects, fills a new certificate, with AddName
 * writing the name, signs it and returns it as PEM; a step that fails gives the empty array.
 * ProvenName passes both certificates as DER to UserCertificate, which also supplies the URI form
 * of the name that Sign puts in.
 */
#include "platform/PeerCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>

#include "common/OpenSslHandles.h"
#include "common/UserCertificate.h"

namespace {

using OpenSsl::Bio;
using OpenSsl::Certificate;
using OpenSsl::Key;
using OpenSsl::Names;

// A certificate made at 12:00 is valid from 11:55, so a peer whose clock runs four minutes behind
// still accepts it at once.
constexpr long EarlierSeconds = 5L * 60;

Certificate FromQt(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    // d2i_X509 moves the pointer it is given past what it has read, so it gets this copy. Bytes it
    // cannot parse give a null certificate, which Sign checks for.
    const auto* at = reinterpret_cast<const unsigned char*>(der.constData());
    return Certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
}

bool AddName(X509* certificate, std::string_view name) {
    Names names(GENERAL_NAMES_new());
    GENERAL_NAME* entry = GENERAL_NAME_new();
    ASN1_IA5STRING* uri = ASN1_IA5STRING_new();
    const std::string text = UserCertificate::NameUri(name);
    // Until they are handed on, `entry` and `uri` belong to this function and must be freed on
    // failure; both free functions accept null.
    if (!names || entry == nullptr || uri == nullptr ||
        ASN1_STRING_set(uri, text.data(), static_cast<int>(text.size())) != 1) {
        GENERAL_NAME_free(entry);
        ASN1_IA5STRING_free(uri);
        return false;
    }
    // From here `entry` owns `uri`, and after the push `names` owns `entry`; freeing either again
    // later would be a double free.
    GENERAL_NAME_set0_value(entry, GEN_URI, uri);
    if (sk_GENERAL_NAME_push(names.get(), entry) == 0) {
        GENERAL_NAME_free(entry);
        return false;
    }
    // The extension is encoded into the certificate as a copy, so `names` is still freed here.
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, 0) == 1;
}

}  // namespace

QByteArray PeerCertificate::Sign(const QByteArray& issuerKeyPem, const QSslCertificate& issuer,
                                 std::string_view name, std::string_view publicKeyPem) {
    // These BIOs read the caller's memory without copying it, and the explicit lengths mean the
    // text needs no closing zero.
    const Bio keyBio(
        BIO_new_mem_buf(issuerKeyPem.constData(), static_cast<int>(issuerKeyPem.size())));
    const Bio publicBio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    if (!keyBio || !publicBio) {
        return {};
    }
    const Key issuerKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    const Key subjectKey(PEM_read_bio_PUBKEY(publicBio.get(), nullptr, nullptr, nullptr));
    const Certificate issuerCertificate = FromQt(issuer);
    const Certificate certificate(X509_new());
    std::uint64_t serial = 0;
    if (!issuerKey || !subjectKey || !issuerCertificate || !certificate ||
        RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) {
        return {};
    }
    X509* made = certificate.get();
    // The chain stops at the first step that fails. Signing must stay last, because the signature
    // covers all the fields set before it. Version 2 is how X.509 writes v3, which extensions
    // need, and the shift drops the serial's top bit so that it fits eight bytes as a positive
    // number. The subject is the same for every user; the name stands only in the extension.
    const bool filled =
        X509_set_version(made, 2) == 1 &&
        ASN1_INTEGER_set_uint64(X509_get_serialNumber(made), serial >> 1) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(made), -EarlierSeconds) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(made), PeerCertificate::ValiditySeconds) != nullptr &&
        X509_set_pubkey(made, subjectKey.get()) == 1 &&
        X509_NAME_add_entry_by_txt(X509_get_subject_name(made), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Kelvam user"), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(made, X509_get_subject_name(issuerCertificate.get())) == 1 &&
        AddName(made, name) && X509_sign(made, issuerKey.get(), EVP_sha256()) > 0;
    if (!filled) {
        return {};
    }
    const Bio out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), made) != 1) {
        return {};
    }
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the bytes are copied into the result before
    // `out` is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

std::optional<std::string> PeerCertificate::ProvenName(const QSslCertificate& peer,
                                                       const QSslCertificate& issuer) {
    if (peer.isNull() || issuer.isNull()) {
        return std::nullopt;
    }
    const QByteArray peerDer = peer.toDer();
    const QByteArray issuerDer = issuer.toDer();
    return UserCertificate::ProvenName(std::string_view(peerDer.constData(), peerDer.size()),
                                       std::string_view(issuerDer.constData(), issuerDer.size()));
}
