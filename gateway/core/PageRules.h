#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the gateway asks of every request a browser makes, and the headers it answers with.
namespace PageRules {

// The name of the session cookie.
inline constexpr std::string_view CookieName = "kelvam";

// A request from a page of the gateway's own: its Origin is the gateway's scheme and the host
// the browser asked for (the Host header), nothing else. A page of any other site that opens
// the gateway's WebSocket or posts to it sends its own origin, and is refused.
bool SameOrigin(std::string_view origin, std::string_view host);
// The value of cookie `name` in a Cookie header; none when it is not there.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);
// The Set-Cookie value that gives the browser `token`: HttpOnly, Secure, SameSite=Strict, for
// the whole gateway, ended with the browser's session; empty `token` ends it at once.
std::string SessionCookie(const std::string& token);
// What every answer carries: only the gateway's own scripts, styles and connections, no
// inline script, no framing, no sniffing, no referrer.
inline constexpr std::string_view ContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; font-src 'self'; manifest-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

}  // namespace PageRules
