#include "server/core/LogonLimiter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestClock.h"

namespace {

TEST(LogonLimiter, TenWrongPasswordsInAMinuteStopTheChecksFromThatAddressForTheMinute) {
    TestClock clock;  // 09:05:07
    LogonLimiter limiter(clock);
    for (int i = 0; i < LogonLimiter::WrongPerMinute; ++i) {
        EXPECT_TRUE(limiter.MayCheck("10.0.0.9", "bob")) << i;
        limiter.Wrong("10.0.0.9");
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.0.9", "bob"));
    EXPECT_TRUE(limiter.MayCheck("10.0.0.8", "bob"));  // every address counts for itself
    clock.Set({2026, 12, 15, 9, 5, 59});
    EXPECT_FALSE(limiter.MayCheck("10.0.0.9", "bob"));
    clock.Set({2026, 12, 15, 9, 6, 0});
    EXPECT_TRUE(limiter.MayCheck("10.0.0.9", "bob"));
}

TEST(LogonLimiter, NineMistypesAMinuteNeverMeetTheLimit) {
    TestClock clock;
    LogonLimiter limiter(clock);
    for (int minute = 0; minute < 3; ++minute) {
        clock.Set({2026, 12, 15, 10, minute, 0});
        for (int i = 0; i < LogonLimiter::WrongPerMinute - 1; ++i) {
            limiter.Wrong("10.0.0.9");
        }
        EXPECT_TRUE(limiter.MayCheck("10.0.0.9", "bob")) << minute;
    }
}

// Every check costs a digest, right password or wrong: one address gets 60 a minute, one name
// 30, whatever the passwords were.
TEST(LogonLimiter, EveryCheckCountsPerAddressAndPerNameUntilTheMinuteEnds) {
    TestClock clock;
    LogonLimiter limiter(clock);
    for (int i = 0; i < LogonLimiter::ChecksPerName; ++i) {
        ASSERT_TRUE(limiter.MayCheck("10.0.1." + std::to_string(i), "amy")) << i;
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.2.1", "amy"));
    EXPECT_TRUE(limiter.MayCheck("10.0.2.1", "bob"));

    for (int i = 1; i < LogonLimiter::ChecksPerAddress; ++i) {
        ASSERT_TRUE(limiter.MayCheck("10.0.2.1", "user" + std::to_string(i))) << i;
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.2.1", "carol"));
    EXPECT_TRUE(limiter.MayCheck("10.0.2.2", "carol"));

    clock.Set({2026, 12, 15, 9, 6, 0});
    EXPECT_TRUE(limiter.MayCheck("10.0.2.1", "amy"));
}

// A flood from many addresses for one name would lock its user out: where the password was
// right before, the cap per name does not hold the user back (only the one per address does).
TEST(LogonLimiter, TheCapPerNameSparesTheAddressesItsPasswordWasRightFrom) {
    TestClock clock;
    LogonLimiter limiter(clock);
    limiter.Right("10.0.0.5", "amy");
    for (int i = 0; i < LogonLimiter::ChecksPerName; ++i) {
        ASSERT_TRUE(limiter.MayCheck("10.0.1." + std::to_string(i), "amy")) << i;
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.3.1", "amy"));
    EXPECT_TRUE(limiter.MayCheck("10.0.0.5", "amy"));
    // Only the last few such addresses are known.
    for (std::size_t i = 0; i < LogonLimiter::KnownPerName; ++i) {
        limiter.Right("10.0.4." + std::to_string(i), "amy");
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.0.5", "amy"));
    EXPECT_TRUE(limiter.MayCheck("10.0.4.0", "amy"));
}

}  // namespace
