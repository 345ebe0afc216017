#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// One rate shared by every file connection of the program, sent and received alike: while a
// voice call stands, files leave the machine's cores to the call instead of taking all of them
// (on two cores a transfer at full speed delays voice frames by tens of milliseconds, now and
// then by a second). Unlimited until a rate is set. Bytes are counted once they have gone, so a
// connection may overdraw by one read or one frame; it then waits until the debt is paid.
class FilePace {
  public:
    using Clock = std::function<std::int64_t()>;

    // Milliseconds on the steady clock unless a test gives its own.
    explicit FilePace(Clock clock = SteadyMs);

    // None for no limit. What was spent before does not carry over.
    void SetRate(std::optional<std::uint64_t> bytesPerSecond);
    const std::optional<std::uint64_t>& Rate() const { return rate_; }
    // Bytes that went, sent or read.
    void Spend(std::uint64_t bytes);
    // How long before more may go; 0 when it may now.
    std::int64_t WaitMs();

    // What an idle pace holds in hand at most: the rate for this long, so that a pause does not
    // let a burst through.
    static constexpr std::int64_t BurstMs = 50;

  private:
    static std::int64_t SteadyMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Refill();

    Clock clock_;
    std::optional<std::uint64_t> rate_;
    // Bytes that may go now; below zero while a debt is paid off.
    double balance_ = 0;
    std::int64_t lastMs_ = 0;
};
