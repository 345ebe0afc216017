/*
 * Keeps a balance that time refills and transferred bytes draw down, and turns a debt into a wait.
 * At 1,000,000 bytes a second the balance tops out at 50,000; spending 65,000 then leaves -15,000,
 * a wait of 15 ms.
 */
#include "client/core/FilePace.h"

#include <algorithm>
#include <cmath>

FilePace::FilePace(Clock clock) : clock_(std::move(clock)) {}

void FilePace::SetRate(std::optional<std::uint64_t> bytesPerSecond) {
    // Zero means no limit; kept as a rate, it would be a divisor in WaitMs.
    if (bytesPerSecond && *bytesPerSecond == 0) {
        bytesPerSecond.reset();
    }
    rate_ = bytesPerSecond;
    balance_ = 0;
    lastMs_ = clock_();
}

// Needs rate_ set, which both callers check first.
void FilePace::Refill() {
    const std::int64_t now = clock_();
    const double perMs = static_cast<double>(*rate_) / 1000.0;
    const double most = perMs * BurstMs;
    balance_ = std::min(most, balance_ + perMs * static_cast<double>(now - lastMs_));
    lastMs_ = now;
}

void FilePace::Spend(std::uint64_t bytes) {
    if (!rate_) {
        return;
    }
    Refill();
    balance_ -= static_cast<double>(bytes);
}

std::int64_t FilePace::WaitMs() {
    if (!rate_) {
        return 0;
    }
    Refill();
    if (balance_ >= 0) {
        return 0;
    }
    const double perMs = static_cast<double>(*rate_) / 1000.0;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(-balance_ / perMs)));
}
