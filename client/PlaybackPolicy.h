#pragma once

#include <cstddef>
#include <cstdint>

// Which arriving voice frames playback takes, so that live speech stays live. A frame that
// would put more than MaxQueuedBytes (300 ms) of sound in front of the device is dropped. And
// since sender and listener run on clocks of their own, sound that piled up once (a stall on
// the network, the device starting late) would otherwise stay in front of everything said
// after it: when the queue has held more than TargetQueuedBytes (100 ms) at every arrival for a
// second, one frame is dropped to bring it down.
class PlaybackPolicy {
  public:
    static constexpr std::uint64_t MaxQueuedBytes = 4800;
    static constexpr std::uint64_t TargetQueuedBytes = 1600;
    static constexpr int PatientArrivals = 20;

    // `queued`: the bytes written and not yet played when the frame of `incoming` bytes comes.
    bool Admit(std::uint64_t queued, std::size_t incoming);

  private:
    int arrivalsAboveTarget_ = 0;
};
