#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "common/MessageText.h"

// Who came, left or changed in the online list, by version, so that a client holding a version
// is told only what changed since. A version is told as a token of this run's epoch and the
// count of changes; a token of another run, or one older than the changes kept, is answered
// with the whole list instead.
class OnlineChanges {
  public:
    // Enough for an office's busiest minutes between two polls of a slow client.
    static constexpr std::size_t Kept = 4096;

    explicit OnlineChanges(std::uint64_t epoch) : epoch_(epoch) {}

    // `name`'s online entry came, went, or shows something else now.
    void Changed(std::string_view name);
    std::uint64_t Version() const { return version_; }
    // The current version, as clients hold it: epoch '.' version, digits only.
    MessageText Token() const;
    // The names changed after `token`'s version, each once, in the order of their last change;
    // none when the token is current; nothing when the token says no version of this run
    // that is still kept (or says nothing readable): the whole list is due.
    std::optional<std::vector<MessageText>> Since(std::string_view token) const;

  private:
    std::uint64_t epoch_;
    std::uint64_t version_ = 0;
    // The last Kept changes: the version each made, and whose entry changed.
    struct Change {
        std::uint64_t Version;
        MessageText Name;
    };
    std::deque<Change> kept_;
};
