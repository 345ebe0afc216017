/*
 * Decides how many leading bytes of a frame to skip, from a sliding window of queue levels and a
 * hard cap.
 */
#include "client/core/PlaybackPolicy.h"

#include <algorithm>

namespace {

// Clears the lowest bit, so an odd count rounds down: 7 becomes 6.
std::uint64_t WholeSamples(std::uint64_t bytes) {
    return bytes & ~std::uint64_t{1};
}

}  // namespace

std::size_t PlaybackPolicy::Skip(std::uint64_t queued, std::size_t incoming) {
    levels_.push_back(queued);
    if (levels_.size() > WindowArrivals) {
        levels_.pop_front();
    }
    std::uint64_t skip = 0;
    if (levels_.size() == WindowArrivals) {
        const std::uint64_t low = *std::min_element(levels_.begin(), levels_.end());
        if (low > SlackBytes) {
            skip = WholeSamples(low - SlackBytes);
        }
    }
    if (queued + incoming > MaxQueuedBytes) {
        // The + 1 offsets the rounding down: an excess of 5 skips 6, where 4 would leave the queue
        // over the cap.
        skip = std::max(skip, WholeSamples(queued + incoming - MaxQueuedBytes + 1));
    }
    skip = std::min<std::uint64_t>(skip, incoming);
    for (std::uint64_t& level : levels_) {
        // Without this, the same surplus would be skipped again at the next arrival.
        level -= std::min(level, skip);
    }

    tally_.SkippedBytes += skip;
    if (skip == 0) {
        ++tally_.Whole;
    } else if (skip == incoming) {
        ++tally_.Dropped;
    } else {
        ++tally_.Trimmed;
    }
    return static_cast<std::size_t>(skip);
}
