/*
 * Refuses a frame that would overfill the queue, and every twentieth in a row that finds it long.
 */
#include "client/PlaybackPolicy.h"

bool PlaybackPolicy::Admit(std::uint64_t queued, std::size_t incoming) {
    if (queued <= TargetQueuedBytes) {
        arrivalsAboveTarget_ = 0;
    } else if (++arrivalsAboveTarget_ >= PatientArrivals) {
        arrivalsAboveTarget_ = 0;
        return false;
    }
    return queued + incoming <= MaxQueuedBytes;
}
