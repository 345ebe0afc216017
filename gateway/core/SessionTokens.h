#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The browser sessions as the browsers name them. A session's cookie holds a token: random,
// long, never shown to the page's scripts. The page that logged on gets a ticket instead,
// which it exchanges once, within TicketMs, for the cookie. A token or ticket that is unknown,
// used up or of a session that ended names nothing.
class SessionTokens {
  public:
    static constexpr std::int64_t TicketMs = 10000;

    // `nowMs`: a steady clock in milliseconds; `random`: a new random text on every call, long
    // enough that nobody guesses one.
    SessionTokens(std::function<std::int64_t()> nowMs, std::function<std::string()> random)
        : nowMs_(std::move(nowMs)), random_(std::move(random)) {}

    // The ticket for `session`, which is to be named from now on.
    std::string Issue(std::uint64_t session);
    // The cookie's token for the session a ticket is for: once, and only within TicketMs.
    std::optional<std::string> Redeem(const std::string& ticket);
    // The session a cookie's token names.
    std::optional<std::uint64_t> Find(const std::string& token) const;
    // The session has ended: nothing names it any more.
    void End(std::uint64_t session);

  private:
    struct Ticket {
        std::uint64_t Session = 0;
        std::int64_t IssuedMs = 0;
    };

    std::function<std::int64_t()> nowMs_;
    std::function<std::string()> random_;
    std::map<std::string, Ticket> tickets_;
    std::map<std::string, std::uint64_t> tokens_;
};
