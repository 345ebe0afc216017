/*
 * Numbers the changes and keeps the latest in a bounded queue. Token hands out the current
 * version, and Since later answers it from the queue. Changed raises the version by one per entry,
 * so the kept versions have no gaps and the front one alone tells how far back an answer can
 * reach.
 */
#include "server/core/OnlineChanges.h"

#include <charconv>
#include <set>
#include <string>

namespace {

// The whole field must be digits: an empty one, '12x' or a number past 64 bits gives nothing.
std::optional<std::uint64_t> Number(std::string_view digits) {
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void OnlineChanges::Changed(std::string_view name) {
    ++version_;
    kept_.push_back({version_, MessageText(name)});
    if (kept_.size() > Kept) {
        kept_.pop_front();
    }
}

MessageText OnlineChanges::Token() const {
    return std::to_string(epoch_) + '.' + std::to_string(version_);
}

std::optional<std::vector<MessageText>> OnlineChanges::Since(std::string_view token) const {
    const std::size_t dot = token.find('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> epoch = Number(token.substr(0, dot));
    const std::optional<std::uint64_t> version = Number(token.substr(dot + 1));
    if (epoch != epoch_ || !version || *version > version_) {
        return std::nullopt;
    }
    // The kept changes tell every change after `version` only if the first kept one is the
    // very next.
    const std::uint64_t firstKept = kept_.empty() ? version_ + 1 : kept_.front().Version;
    // After 5000 changes the queue starts at 905: a token at 904 is still answered, one at 903 is
    // not.
    if (*version + 1 < firstKept) {
        return std::nullopt;
    }
    std::vector<MessageText> names;
    std::set<std::string_view> told;
    // Newest first, so the first sight of a name is its last change: A, B, A gives A, B, turned
    // round to B, A on return.
    for (auto change = kept_.rbegin(); change != kept_.rend() && change->Version > *version;
         ++change) {
        if (told.insert(change->Name).second) {
            names.push_back(change->Name);
        }
    }
    return std::vector<MessageText>(names.rbegin(), names.rend());
}
