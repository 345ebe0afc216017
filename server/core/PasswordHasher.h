#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

// Salted one-way password digests (argon2id in libsodium's text form, "$argon2id$v=19$...").
// The clear password is only ever held for the length of one call.
class PasswordHasher {
  public:
    struct Cost {
        std::uint64_t Passes;
        std::size_t MemoryBytes;
    };
    // What the server runs with: 19 MiB and two passes.
    static constexpr Cost ServerCost{2, 19u * 1024u * 1024u};
    // The least libsodium allows: for tests, fuzzers and benchmarks, which check behaviour, not
    // strength.
    static constexpr Cost CheapestCost{crypto_pwhash_argon2id_OPSLIMIT_MIN,
                                       crypto_pwhash_argon2id_MEMLIMIT_MIN};

    explicit PasswordHasher(Cost cost = ServerCost);

    // A fresh salt every call, so one password never gives the same digest twice.
    std::string Digest(std::string_view clearPassword) const;
    bool Matches(const std::string& digest, std::string_view clearPassword) const;
    // Tells a stored digest from a field holding a clear password.
    static bool IsDigest(std::string_view field);

  private:
    Cost cost_;
};
