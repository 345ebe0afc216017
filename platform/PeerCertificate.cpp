#include "platform/PeerCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>

#include "platform/OpenSslHandles.h"

namespace {

using OpenSsl::Bio;
using OpenSsl::Certificate;
using OpenSsl::Key;

void FreeNames(GENERAL_NAMES* names) {
    GENERAL_NAMES_free(names);
}
using Names = std::unique_ptr<GENERAL_NAMES, OpenSsl::Freeing<GENERAL_NAMES, FreeNames>>;

// The user's name as a URI of its own scheme: every byte but letters and digits as %XX, so the
// GBK bytes of any name survive the IA5 text of the certificate.
constexpr std::string_view Scheme = "kelvam-user:";
constexpr long EarlierSeconds = 5L * 60;

std::string Encoded(std::string_view name) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri(Scheme);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z')) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(Hex[byte >> 4]);
            uri.push_back(Hex[byte & 0xF]);
        }
    }
    return uri;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> Decoded(std::string_view uri) {
    if (!uri.starts_with(Scheme)) {
        return std::nullopt;
    }
    uri.remove_prefix(Scheme.size());
    std::string name;
    for (std::size_t at = 0; at < uri.size(); ++at) {
        if (uri[at] != '%') {
            name.push_back(uri[at]);
            continue;
        }
        if (at + 2 >= uri.size()) {
            return std::nullopt;
        }
        const int high = HexValue(uri[at + 1]);
        const int low = HexValue(uri[at + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        name.push_back(static_cast<char>(high << 4 | low));
        at += 2;
    }
    return name;
}

Certificate FromQt(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* at = reinterpret_cast<const unsigned char*>(der.constData());
    return Certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
}

bool AddName(X509* certificate, std::string_view name) {
    Names names(GENERAL_NAMES_new());
    GENERAL_NAME* entry = GENERAL_NAME_new();
    ASN1_IA5STRING* uri = ASN1_IA5STRING_new();
    const std::string text = Encoded(name);
    if (!names || entry == nullptr || uri == nullptr ||
        ASN1_STRING_set(uri, text.data(), static_cast<int>(text.size())) != 1) {
        GENERAL_NAME_free(entry);
        ASN1_IA5STRING_free(uri);
        return false;
    }
    GENERAL_NAME_set0_value(entry, GEN_URI, uri);
    if (sk_GENERAL_NAME_push(names.get(), entry) == 0) {
        GENERAL_NAME_free(entry);
        return false;
    }
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, 0) == 1;
}

}  // namespace

QByteArray PeerCertificate::Sign(const QByteArray& issuerKeyPem, const QSslCertificate& issuer,
                                 std::string_view name, std::string_view publicKeyPem) {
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
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

std::optional<std::string> PeerCertificate::ProvenName(const QSslCertificate& peer,
                                                       const QSslCertificate& issuer) {
    if (peer.isNull() || issuer.isNull()) {
        return std::nullopt;
    }
    const Certificate shown = FromQt(peer);
    const Certificate signer = FromQt(issuer);
    if (!shown || !signer) {
        return std::nullopt;
    }
    EVP_PKEY* issuerKey = X509_get0_pubkey(signer.get());
    if (issuerKey == nullptr || X509_verify(shown.get(), issuerKey) != 1 ||
        X509_cmp_current_time(X509_get0_notBefore(shown.get())) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(shown.get())) <= 0) {
        return std::nullopt;
    }
    const Names names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(shown.get(), NID_subject_alt_name, nullptr, nullptr)));
    if (!names) {
        return std::nullopt;
    }
    for (int at = 0; at < sk_GENERAL_NAME_num(names.get()); ++at) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), at);
        if (entry->type != GEN_URI) {
            continue;
        }
        const ASN1_IA5STRING* uri = entry->d.uniformResourceIdentifier;
        const std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                    static_cast<std::size_t>(ASN1_STRING_length(uri)));
        if (auto name = Decoded(text)) {
            return name;
        }
    }
    return std::nullopt;
}
