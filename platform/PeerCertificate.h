#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <optional>
#include <string>
#include <string_view>

// Certificates that prove a user's name to other users: the server, which every client of an
// office already trusts by its pinned key, signs a user's public key for the user's name, and a
// peer checks that signature against the same server's certificate. The name travels as GBK
// bytes, exactly, whatever they are.
namespace PeerCertificate {

// How long a certificate stands: a quarter of an hour, renewed by the client every third of
// that, so that a user deleted or whose password changed (whom the server no longer signs for)
// stops being proven within it, while one renewal missed (a server restarting) costs nothing.
inline constexpr long ValiditySeconds = 15L * 60;
inline constexpr long RenewalSeconds = ValiditySeconds / 3;

// The server's side: `publicKeyPem`'s key certified for `name`, signed with the issuer's private
// key and named after the issuer's certificate, valid from a few minutes ago (clocks of one
// office differ a little) for ValiditySeconds. The empty array when the public key cannot be
// read.
QByteArray Sign(const QByteArray& issuerKeyPem, const QSslCertificate& issuer,
                std::string_view name, std::string_view publicKeyPem);

// The name `peer` proves: signed by `issuer`'s key, valid now, and carrying a user's name.
// None otherwise, also for a missing certificate.
std::optional<std::string> ProvenName(const QSslCertificate& peer, const QSslCertificate& issuer);

}  // namespace PeerCertificate
