#include "client/core/PlaybackPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Frame = 800;
constexpr double BytesPerMs = 16.0;
constexpr double FrameMs = 50.0;
constexpr int Frames = 1200;  // a minute of speech

// One frame as the listener met it.
struct Heard {
    double ArrivedMs;
    std::uint64_t QueuedBefore;
    std::size_t Skipped;
    // From the end of the frame's capture to its first kept sample reaching the device's output.
    double DelayMs;
};

// A device playing 16 bytes a millisecond, which stops while it has nothing and goes on with
// the next frame, fed by the policy at the given arrival times of frames captured every 50 ms.
std::vector<Heard> Listen(PlaybackPolicy& policy, const std::vector<double>& arrivals) {
    std::vector<Heard> heard;
    double queued = 0;
    double last = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const double at = arrivals[i];
        queued = std::max(0.0, queued - (at - last) * BytesPerMs);
        last = at;
        const auto before = static_cast<std::uint64_t>(std::lround(queued));
        const std::size_t skip = policy.Skip(before, Frame);
        heard.push_back(
            {at, before, skip, at - FrameMs * static_cast<double>(i) + queued / BytesPerMs});
        queued += static_cast<double>(Frame - skip);
    }
    return heard;
}

std::vector<double> Arrivals(const std::function<double(int)>& delay) {
    std::vector<double> at;
    for (int i = 0; i < Frames; ++i) {
        const double arrival = FrameMs * i + delay(i);
        // One TCP connection: no frame overtakes another.
        at.push_back(at.empty() ? arrival : std::max(at.back(), arrival));
    }
    return at;
}

std::function<double(int)> Jitter(double maxMs) {
    auto random = std::make_shared<std::mt19937>(20261216);
    return [random, maxMs](int) { return std::uniform_real_distribution<>(0, maxMs)(*random); };
}

// The link holds everything back for 300 ms once, 20 s into the call.
constexpr double StallFromMs = 20000;
constexpr double StallMs = 300;
std::function<double(int)> StalledOnce(std::function<double(int)> delay) {
    return [delay](int i) {
        const double sent = FrameMs * i;
        const double normal = sent + delay(i);
        const bool held = normal >= StallFromMs && normal < StallFromMs + StallMs;
        return (held ? StallFromMs + StallMs : normal) - sent;
    };
}

double WorstDelay(const std::vector<Heard>& heard, double fromMs, double toMs) {
    double worst = 0;
    for (const Heard& frame : heard) {
        if (frame.ArrivedMs >= fromMs && frame.ArrivedMs < toMs && frame.Skipped < Frame) {
            worst = std::max(worst, frame.DelayMs);
        }
    }
    return worst;
}

struct Case {
    std::string Name;
    std::function<double(int)> Delay;
    // Bounds over the whole call.
    std::uint64_t MaxDroppedFrames;
    std::uint64_t MaxSkippedBytes;
    // The most the listener ever holds waiting at an arrival, after the first second.
    std::uint64_t MaxQueuedAfterStart;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.Name;
}

class PlaybackPolicyArrivals : public testing::TestWithParam<Case> {};

TEST_P(PlaybackPolicyArrivals, HoldsTheQueueDropsAndRecoversAsTheLinkNeeds) {
    const Case& c = GetParam();
    PlaybackPolicy policy;
    const std::vector<Heard> heard = Listen(policy, Arrivals(c.Delay));

    const PlaybackPolicy::Tally& counts = policy.Counts();
    // Every frame counted once, as whole, trimmed or dropped.
    EXPECT_EQ(counts.Frames(), static_cast<std::uint64_t>(Frames));
    EXPECT_LE(counts.Dropped, c.MaxDroppedFrames);
    EXPECT_LE(counts.SkippedBytes, c.MaxSkippedBytes);
    std::uint64_t skipped = 0;
    std::uint64_t queuedAfterStart = 0;
    for (const Heard& frame : heard) {
        skipped += frame.Skipped;
        EXPECT_LE(frame.QueuedBefore + Frame - frame.Skipped, PlaybackPolicy::MaxQueuedBytes);
        EXPECT_EQ(frame.Skipped % 2, 0U) << "half a sample skipped";
        if (frame.ArrivedMs > 1000) {
            queuedAfterStart = std::max(queuedAfterStart, frame.QueuedBefore);
        }
    }
    EXPECT_EQ(skipped, counts.SkippedBytes);
    EXPECT_LE(queuedAfterStart, c.MaxQueuedAfterStart);

    // Whatever a stall piled up is gone 2 s after it: no frame waits longer than before it, but
    // for the slack the queue keeps once it has been cut.
    const double before = WorstDelay(heard, StallFromMs - 10000, StallFromMs);
    const double after = WorstDelay(heard, StallFromMs + StallMs + 2000, FrameMs * Frames);
    const double slackMs = static_cast<double>(PlaybackPolicy::SlackBytes) / BytesPerMs;
    EXPECT_LE(after, before + slackMs + 1)
        << "before " << before << " ms, after " << after << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlaybackPolicyArrivals,
    testing::Values(
        // Every frame 1 ms after its capture: nothing waits, nothing goes.
        Case{"Steady", [](int) { return 1.0; }, 0, 0, 0},
        // Frames leave the capture device in 20 ms pieces: at most a frame waits, nothing goes.
        Case{"CapturedIn20msPieces",
             [](int i) { return std::ceil(FrameMs * i / 20) * 20 - FrameMs * i; }, 0, 0, Frame},
        // 0 to 40 ms on the way: the queue grows to what that needs and no frame goes whole.
        Case{"Jitter40ms", Jitter(40), 0, 20 * Frame, 40 * 16 + Frame},
        // The 300 ms held back are dropped in whole frames, and no more than that.
        Case{"SteadyStalled300msOnce", StalledOnce([](int) { return 1.0; }), 6, 6 * Frame,
             PlaybackPolicy::MaxQueuedBytes},
        Case{"JitterStalled300msOnce", StalledOnce(Jitter(40)), 7, 27 * Frame,
             PlaybackPolicy::MaxQueuedBytes}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

TEST(PlaybackPolicy, NeverPutsMoreThan300msInFrontOfTheDevice) {
    PlaybackPolicy policy;
    EXPECT_EQ(policy.Skip(0, Frame), 0U);
    EXPECT_EQ(policy.Skip(4000, Frame), 0U);
    EXPECT_EQ(policy.Skip(4400, Frame), 400U);
    EXPECT_EQ(policy.Skip(4401, Frame), 402U);
    EXPECT_EQ(policy.Skip(4800, Frame), Frame);
    EXPECT_EQ(policy.Counts().Dropped, 1U);
    EXPECT_EQ(policy.Counts().Trimmed, 2U);
}

TEST(PlaybackPolicy, SkipsOnlyAfterASecondOfArrivalsAboveTheSlack) {
    PlaybackPolicy policy;
    for (std::size_t arrival = 1; arrival < PlaybackPolicy::WindowArrivals; ++arrival) {
        EXPECT_EQ(policy.Skip(1600, Frame), 0U) << arrival;
    }
    // A second never below 100 ms: this frame goes whole, the next is cut to leave the slack.
    EXPECT_EQ(policy.Skip(1600, Frame), Frame);
    EXPECT_EQ(policy.Skip(800, Frame), 800 - PlaybackPolicy::SlackBytes);
    EXPECT_EQ(policy.Skip(PlaybackPolicy::SlackBytes, Frame), 0U);
}

}  // namespace
