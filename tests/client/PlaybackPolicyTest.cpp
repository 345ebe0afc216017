#include "client/PlaybackPolicy.h"

#include <gtest/gtest.h>

namespace {

constexpr std::size_t Frame = 800;

TEST(PlaybackPolicy, TakesFramesUpTo300msQueuedAndDropsTheOneThatWouldGoPast) {
    PlaybackPolicy policy;
    EXPECT_TRUE(policy.Admit(0, Frame));
    EXPECT_TRUE(policy.Admit(4000, Frame));
    EXPECT_FALSE(policy.Admit(4001, Frame));
    EXPECT_TRUE(policy.Admit(0, Frame));
}

TEST(PlaybackPolicy, AQueueThatStaysAbove100msForASecondLosesOneFrame) {
    PlaybackPolicy policy;
    for (int arrival = 1; arrival < PlaybackPolicy::PatientArrivals; ++arrival) {
        EXPECT_TRUE(policy.Admit(2400, Frame)) << arrival;
    }
    EXPECT_FALSE(policy.Admit(2400, Frame));
    // The count starts again after the drop.
    EXPECT_TRUE(policy.Admit(2400, Frame));
}

TEST(PlaybackPolicy, OneArrivalAtOrBelowTheTargetStartsTheSecondAgain) {
    PlaybackPolicy policy;
    for (int second = 0; second < 3; ++second) {
        for (int arrival = 1; arrival < PlaybackPolicy::PatientArrivals; ++arrival) {
            EXPECT_TRUE(policy.Admit(2400, Frame));
        }
        EXPECT_TRUE(policy.Admit(PlaybackPolicy::TargetQueuedBytes, Frame));
    }
}

}  // namespace
