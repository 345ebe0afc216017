#pragma once

#include <optional>
#include <string>
#include <string_view>

// The reading of a certificate that proves a user's name, on OpenSSL alone: what a peer shows in
// its handshake is outside input, so this is the part the fuzzers drive without Qt. The name is
// carried as a URI of its own scheme in the subject's alternative names, every byte but letters
// and digits as %XX, so the GBK bytes of any name survive the certificate's IA5 text.
namespace UserCertificate {

// `name` as the URI a certificate carries.
std::string NameUri(std::string_view name);
// The name a URI carries; none when it is not of this scheme or an escape is cut or not hex.
std::optional<std::string> NameOf(std::string_view uri);

// The name the DER certificate `peerDer` proves: signed by the key of the DER certificate
// `issuerDer`, valid now, and carrying a user's name. None for anything else, bytes that are no
// certificate included.
std::optional<std::string> ProvenName(std::string_view peerDer, std::string_view issuerDer);

}  // namespace UserCertificate
