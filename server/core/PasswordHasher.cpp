/*
 * Makes and checks password digests through libsodium, which the constructor starts before either
 * can run. Digest gets a text that carries its own salt and cost, so Matches needs no cost_.
 * Matches first asks IsDigest, so a field holding a clear password matches nothing.
 */
#include "server/core/PasswordHasher.h"

#include <sodium.h>

#include <stdexcept>

namespace {

// libsodium wants a real pointer even for the empty password.
const char* Bytes(std::string_view text) {
    return text.empty() ? "" : text.data();
}

}  // namespace

PasswordHasher::PasswordHasher(Cost cost) : cost_(cost) {
    // A result of 1 means the library was already started, which is no failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("Cannot start the password library");
    }
}

std::string PasswordHasher::Digest(std::string_view clearPassword) const {
    char digest[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(digest, Bytes(clearPassword), clearPassword.size(), cost_.Passes,
                              cost_.MemoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("Out of memory while hashing a password");
    }
    return digest;
}

bool PasswordHasher::Matches(const std::string& digest, std::string_view clearPassword) const {
    return IsDigest(digest) && crypto_pwhash_str_verify(digest.c_str(), Bytes(clearPassword),
                                                        clearPassword.size()) == 0;
}

bool PasswordHasher::IsDigest(std::string_view field) {
    // STRBYTES counts the closing zero, so the text must be shorter; a zero inside would cut it
    // short at c_str().
    return field.starts_with(crypto_pwhash_argon2id_STRPREFIX) &&
           field.size() < crypto_pwhash_STRBYTES && field.find('\0') == std::string_view::npos;
}
