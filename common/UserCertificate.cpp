/*
 * Writes a user's name as a URI, reads it back, and takes it from a certificate that holds up
 * against its issuer's key. ProvenName parses both certificates, checks the signature and the
 * dates, and only then offers the URI entries to NameOf. A check that fails ends in an empty
 * result, not an exception. NameUri and NameOf share the scheme and the escapes, so they must
 * change together.
 */
#include "common/UserCertificate.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "common/OpenSslHandles.h"

namespace {

// Certificates already signed carry this prefix; with another one NameOf would find no name in
// them.
constexpr std::string_view Scheme = "kelvam-user:";

using OpenSsl::Names;

// Takes upper-case digits only, as NameUri writes them, so "%d6" is refused where "%D6" is read.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

OpenSsl::Certificate FromDer(std::string_view der) {
    // d2i_X509 moves the pointer it is given, hence a local one. Bytes it cannot parse give an
    // empty handle, which ProvenName tests for.
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    return OpenSsl::Certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
}

}  // namespace

std::string UserCertificate::NameUri(std::string_view name) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri(Scheme);
    for (const char c : name) {
        // Plain char may be signed, and a byte such as 0xD6 would then give a negative index
        // below. As unsigned it splits into 13 and 6 and is written "%D6".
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

std::optional<std::string> UserCertificate::NameOf(std::string_view uri) {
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
        // Both digits must lie inside the text: "%4" at the end has at + 2 equal to the size and
        // is refused.
        if (at + 2 >= uri.size()) {
            return std::nullopt;
        }
        const int high = HexValue(uri[at + 1]);
        const int low = HexValue(uri[at + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        name.push_back(static_cast<char>(high << 4 | low));
        // Stops on the second digit, and the loop's own step moves past it.
        at += 2;
    }
    return name;
}

std::optional<std::string> UserCertificate::ProvenName(std::string_view peerDer,
                                                       std::string_view issuerDer) {
    if (peerDer.empty() || issuerDer.empty()) {
        return std::nullopt;
    }
    const OpenSsl::Certificate shown = FromDer(peerDer);
    const OpenSsl::Certificate signer = FromDer(issuerDer);
    if (!shown || !signer) {
        return std::nullopt;
    }
    // The key still belongs to `signer`, so it is not freed here and must not be used after
    // `signer` is gone.
    EVP_PKEY* issuerKey = X509_get0_pubkey(signer.get());
    // X509_cmp_current_time gives a negative value for a past time, a positive one for a future
    // time and 0 for an error, so these comparisons also refuse a date that cannot be read.
    if (issuerKey == nullptr || X509_verify(shown.get(), issuerKey) != 1 ||
        X509_cmp_current_time(X509_get0_notBefore(shown.get())) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(shown.get())) <= 0) {
        return std::nullopt;
    }
    // Gives null when the certificate has no such extension or it cannot be decoded. The decoded
    // list is a copy of its own, which `names` releases.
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
        // A URI of another scheme or with a broken escape is passed over, and the first one that
        // reads as a name decides.
        if (auto name = NameOf(text)) {
            return name;
        }
    }
    return std::nullopt;
}
