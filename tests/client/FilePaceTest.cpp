#include "client/core/FilePace.h"

#include <gtest/gtest.h>

namespace {

class FilePaceTest : public testing::Test {
  protected:
    std::int64_t now = 1000;
    FilePace pace{[this] { return now; }};
};

TEST_F(FilePaceTest, WithoutARateNothingWaits) {
    pace.Spend(1ULL << 40);
    EXPECT_EQ(pace.WaitMs(), 0);
    pace.SetRate(0);
    pace.Spend(1ULL << 40);
    EXPECT_EQ(pace.WaitMs(), 0);
    EXPECT_FALSE(pace.Rate().has_value());
}

TEST_F(FilePaceTest, AnOverdraftWaitsUntilTheRateHasPaidItOff) {
    pace.SetRate(1000000);  // a byte a microsecond: 1,000 a millisecond
    EXPECT_EQ(pace.WaitMs(), 0);
    pace.Spend(250000);
    EXPECT_EQ(pace.WaitMs(), 250);
    now += 100;
    EXPECT_EQ(pace.WaitMs(), 150);
    now += 150;
    EXPECT_EQ(pace.WaitMs(), 0);
    pace.Spend(1);
    EXPECT_EQ(pace.WaitMs(), 1);
}

// What goes over a long stretch is the rate, however the bytes were cut: a connection that
// sends whenever it may never gets ahead of it by more than the burst and one piece.
TEST_F(FilePaceTest, OverAStretchNoMoreGoesThanTheRateAllows) {
    pace.SetRate(2000000);
    std::uint64_t sent = 0;
    const std::int64_t start = now;
    while (now - start < 10000) {
        if (pace.WaitMs() == 0) {
            pace.Spend(65536);
            sent += 65536;
        } else {
            now += 1;
        }
    }
    EXPECT_LE(sent, 20000000u + 2000000u * FilePace::BurstMs / 1000 + 65536);
    EXPECT_GE(sent, 20000000u - 65536);
}

TEST_F(FilePaceTest, ALongPauseLetsNoMoreThanTheBurstThrough) {
    pace.SetRate(1000000);
    now += 60000;
    pace.Spend(FilePace::BurstMs * 1000);
    EXPECT_EQ(pace.WaitMs(), 0);
    pace.Spend(1000);
    EXPECT_EQ(pace.WaitMs(), 1);
}

TEST_F(FilePaceTest, LiftingTheRateForgivesTheDebt) {
    pace.SetRate(1000);
    pace.Spend(1000000);
    EXPECT_GT(pace.WaitMs(), 0);
    pace.SetRate(std::nullopt);
    EXPECT_EQ(pace.WaitMs(), 0);
}

}  // namespace
