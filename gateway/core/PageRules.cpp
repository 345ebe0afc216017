#include "gateway/core/PageRules.h"

namespace PageRules {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool SameOrigin(std::string_view origin, std::string_view host) {
    constexpr std::string_view Scheme = "https://";
    return !host.empty() && origin.size() == Scheme.size() + host.size() &&
           origin.starts_with(Scheme) && origin.substr(Scheme.size()) == host;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        const std::string_view pair = Trimmed(header.substr(0, end));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && Trimmed(pair.substr(0, equals)) == name) {
            return std::string(Trimmed(pair.substr(equals + 1)));
        }
        if (end == std::string_view::npos) {
            break;
        }
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string SessionCookie(const std::string& token) {
    std::string cookie =
        std::string(CookieName) + "=" + token + "; Path=/; HttpOnly; Secure; SameSite=Strict";
    if (token.empty()) {
        cookie += "; Max-Age=0";
    }
    return cookie;
}

}  // namespace PageRules
