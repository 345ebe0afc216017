#pragma once

#include <optional>
#include <string>

// Whether a connection to the server may carry anything, from what its TLS handshake showed and
// the key pinned for the server's address (fingerprints as text). Trust on first use: the first
// key a server shows is pinned; after that only that key is taken, and a server that no longer
// speaks TLS is refused, never quietly used in the clear. A server that has never spoken TLS is
// an old one and may be used in the clear, marked so.
namespace ServerTrust {

enum class Verdict {
    Use,         // the pinned key, or an old server used in the clear
    UseAndPin,   // the first key this address showed: pin it, then use it
    KeyChanged,  // another key than the pinned one: send nothing, ask the user
    TryPlain,    // no TLS here and nothing pinned: an old server, try it in the clear
    Refuse,      // no TLS here, but a key is pinned: send nothing
};

// A handshake that succeeded, with the key it showed.
Verdict Secured(const std::optional<std::string>& pinned, const std::string& shown);
// A handshake that failed.
Verdict NoTls(const std::optional<std::string>& pinned);

}  // namespace ServerTrust
