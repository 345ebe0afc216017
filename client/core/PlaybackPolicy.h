#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "common/Timings.h"

// How much of each arriving voice frame playback takes, so that live speech stays live.
//
// The queue in front of the device only has to cover the unevenness of arrivals. Its lowest
// level at an arrival, over the last second, is sound that protected nothing in that time:
// everything above SlackBytes of it is skipped from the front of the arriving frame. On a steady
// link that holds the queue at a little over nothing, so playback starts with the first frame
// and stays one frame or less behind. Uneven arrivals let the device run dry now and then; the
// queue grows by each such gap and stays as deep as the unevenness needs. After a stall the
// frames held back arrive together; once they have been in the window for a second, whole
// frames go until the queue is back at its level. No frame ever puts more than MaxQueuedBytes
// (300 ms) in front of the ear.
class PlaybackPolicy {
  public:
    // 8,000 samples of two bytes a second.
    static constexpr std::uint64_t MaxQueuedBytes = Timings::VoiceMostWaitingMs * 16;
    static constexpr std::uint64_t SlackBytes = 160;
    static constexpr std::size_t WindowArrivals = 20;

    struct Tally {
        std::uint64_t Whole = 0;
        std::uint64_t Trimmed = 0;
        std::uint64_t Dropped = 0;
        std::uint64_t SkippedBytes = 0;
        std::uint64_t Frames() const { return Whole + Trimmed + Dropped; }
    };

    // `queued`: the bytes written and not yet played when a frame of `incoming` bytes comes.
    // Returns how many bytes at its front are not played: 0 plays it whole, `incoming` drops it.
    // Sound is skipped in whole samples.
    std::size_t Skip(std::uint64_t queued, std::size_t incoming);
    const Tally& Counts() const { return tally_; }

  private:
    // The queue at the last arrivals, each less what was skipped since.
    std::deque<std::uint64_t> levels_;
    Tally tally_;
};
