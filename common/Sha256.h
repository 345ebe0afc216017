#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

// SHA-256 over bytes that come in parts, on OpenSSL: a file's pieces and the whole of it are
// hashed as the bytes pass, never read twice for it.
class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void Add(std::string_view bytes);
    // The digest of everything added since the start or the last Finish; starts afresh.
    Digest Finish();

    static Digest Of(std::string_view bytes);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};
