// Feeds what a peer may show in its handshake to the reading of users' certificates. The first
// byte chooses how: odd, the rest is taken as a certificate's DER bytes as they came; even, the
// rest is the URI of a certificate the office's server did sign, so that every input reaches the
// reading of the name behind a good signature. Checks that a name read back is the one the
// certificate carries, and that bytes which are no signed certificate prove nothing.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/OpenSslHandles.h"
#include "common/UserCertificate.h"

namespace {

struct Issuer {
    OpenSsl::Key Key;
    std::string Der;
};

std::string Der(X509* certificate) {
    unsigned char* bytes = nullptr;
    const int size = i2d_X509(certificate, &bytes);
    if (size <= 0) {
        std::abort();
    }
    std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    OPENSSL_free(bytes);
    return der;
}

// A certificate for `key`, valid for an hour from a minute ago, with `uri` as its one
// alternative name when there is one, signed with `signer`.
std::string Made(EVP_PKEY* key, EVP_PKEY* signer, const std::string_view* uri) {
    const OpenSsl::Certificate made(X509_new());
    X509* certificate = made.get();
    bool filled = certificate != nullptr && X509_set_version(certificate, 2) == 1 &&
                  X509_gmtime_adj(X509_getm_notBefore(certificate), -60) != nullptr &&
                  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600) != nullptr &&
                  X509_set_pubkey(certificate, key) == 1;
    if (filled && uri != nullptr) {
        OpenSsl::Names names(GENERAL_NAMES_new());
        GENERAL_NAME* entry = GENERAL_NAME_new();
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        filled = names && entry != nullptr && text != nullptr &&
                 ASN1_STRING_set(text, uri->data(), static_cast<int>(uri->size())) == 1;
        if (!filled) {
            std::abort();
        }
        GENERAL_NAME_set0_value(entry, GEN_URI, text);
        filled = sk_GENERAL_NAME_push(names.get(), entry) != 0 &&
                 X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, 0) == 1;
    }
    if (!filled || X509_sign(certificate, signer, EVP_sha256()) <= 0) {
        std::abort();
    }
    return Der(certificate);
}

const Issuer& Office() {
    static const Issuer issuer = [] {
        Issuer made{OpenSsl::Key(EVP_EC_gen("P-256")), {}};
        if (!made.Key) {
            std::abort();
        }
        made.Der = Made(made.Key.get(), made.Key.get(), nullptr);
        return made;
    }();
    return issuer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Issuer& issuer = Office();
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) != 0) {
        const auto name = UserCertificate::ProvenName(rest, issuer.Der);
        // Nothing but a certificate signed with the office's key proves a name, and the fuzzer
        // cannot make that signature.
        if (name) {
            std::abort();
        }
        return 0;
    }
    const std::string der = Made(issuer.Key.get(), issuer.Key.get(), &rest);
    const auto name = UserCertificate::ProvenName(der, issuer.Der);
    if (name != UserCertificate::NameOf(rest)) {
        std::abort();
    }
    if (name && UserCertificate::NameOf(UserCertificate::NameUri(*name)) != name) {
        std::abort();
    }
    return 0;
}
