#pragma once

#include <string_view>

// How a connection on a port that speaks both TLS and the plain protocol tells which it is: a
// TLS handshake record begins with 0x16, and no request, reply or peer message of the
// protocols does (each begins with an ASCII letter), so the first byte decides.
namespace TlsOpening {

inline constexpr char HandshakeByte = 0x16;

enum class Kind {
    Undecided,  // nothing has come yet
    Tls,
    Plain,
};

constexpr Kind Of(std::string_view firstBytes) {
    if (firstBytes.empty()) {
        return Kind::Undecided;
    }
    return firstBytes.front() == HandshakeByte ? Kind::Tls : Kind::Plain;
}

}  // namespace TlsOpening
