#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

// OpenSSL's objects owned the C++ way: each freed by its own function when its owner goes, on
// every path out, errors included.
namespace OpenSsl {

template <typename T, void (*Free)(T*)>
struct Freeing {
    void operator()(T* object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freeing<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freeing<BIO, BIO_free_all>>;

inline void FreeNames(GENERAL_NAMES* names) {
    GENERAL_NAMES_free(names);
}
using Names = std::unique_ptr<GENERAL_NAMES, Freeing<GENERAL_NAMES, FreeNames>>;

}  // namespace OpenSsl
