/*
 * Keeps one OpenSSL digest context that the constructor starts, Add feeds and Finish reads and
 * starts again, with a refusal by OpenSSL thrown as std::runtime_error.
 */
#include "common/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Sha256::Context {
    EVP_MD_CTX* Handle = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(Handle); }
};

namespace {

void Start(EVP_MD_CTX* handle) {
    if (handle == nullptr || EVP_DigestInit_ex(handle, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("Cannot start SHA-256");
    }
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    Start(context_->Handle);
}

// Defaulted here because unique_ptr can delete a Context only where the type is complete. A
// moved-from object has no context left, so it may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->Handle, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("Cannot hash with SHA-256");
    }
}

Sha256::Digest Sha256::Finish() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_->Handle, digest.data(), &size) != 1 || size != digest.size()) {
        throw std::runtime_error("Cannot hash with SHA-256");
    }
    // OpenSSL takes no more bytes after the final call until the context is initialised again.
    Start(context_->Handle);
    return digest;
}

Sha256::Digest Sha256::Of(std::string_view bytes) {
    Sha256 hash;
    hash.Add(bytes);
    return hash.Finish();
}
