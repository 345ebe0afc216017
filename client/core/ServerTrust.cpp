/*
 * Maps each handshake outcome and the stored pin to a verdict without storing anything; an empty
 * pin counts as none in both.
 */
#include "client/core/ServerTrust.h"

namespace ServerTrust {

Verdict Secured(const std::optional<std::string>& pinned, const std::string& shown) {
    if (!pinned || pinned->empty()) {
        return Verdict::UseAndPin;
    }
    return *pinned == shown ? Verdict::Use : Verdict::KeyChanged;
}

Verdict NoTls(const std::optional<std::string>& pinned) {
    return pinned && !pinned->empty() ? Verdict::Refuse : Verdict::TryPlain;
}

}  // namespace ServerTrust
