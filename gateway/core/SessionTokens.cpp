#include "gateway/core/SessionTokens.h"

#include <iterator>

std::string SessionTokens::Issue(std::uint64_t session) {
    // Tickets never redeemed go once they are stale.
    const std::int64_t now = nowMs_();
    for (auto ticket = tickets_.begin(); ticket != tickets_.end();) {
        ticket =
            now - ticket->second.IssuedMs > TicketMs ? tickets_.erase(ticket) : std::next(ticket);
    }
    std::string ticket = random_();
    tickets_[ticket] = Ticket{session, now};
    return ticket;
}

std::optional<std::string> SessionTokens::Redeem(const std::string& ticket) {
    const auto found = tickets_.find(ticket);
    if (found == tickets_.end()) {
        return std::nullopt;
    }
    const Ticket redeemed = found->second;
    tickets_.erase(found);
    if (nowMs_() - redeemed.IssuedMs > TicketMs) {
        return std::nullopt;
    }
    std::string token = random_();
    tokens_[token] = redeemed.Session;
    return token;
}

std::optional<std::uint64_t> SessionTokens::Find(const std::string& token) const {
    const auto found = tokens_.find(token);
    if (found == tokens_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SessionTokens::End(std::uint64_t session) {
    std::erase_if(tokens_, [session](const auto& token) { return token.second == session; });
    std::erase_if(tickets_,
                  [session](const auto& ticket) { return ticket.second.Session == session; });
}
