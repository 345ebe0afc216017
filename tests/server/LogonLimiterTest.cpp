#include "server/core/LogonLimiter.h"

#include <gtest/gtest.h>

#include "tests/support/TestClock.h"

namespace {

TEST(LogonLimiter, TenWrongPasswordsInAMinuteStopTheChecksFromThatAddressForTheMinute) {
    TestClock clock;  // 09:05:07
    LogonLimiter limiter(clock);
    for (int i = 0; i < LogonLimiter::WrongPerMinute; ++i) {
        EXPECT_TRUE(limiter.MayCheck("10.0.0.9")) << i;
        limiter.Wrong("10.0.0.9");
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.0.9"));
    EXPECT_TRUE(limiter.MayCheck("10.0.0.8"));  // every address counts for itself
    clock.Set({2026, 12, 15, 9, 5, 59});
    EXPECT_FALSE(limiter.MayCheck("10.0.0.9"));
    clock.Set({2026, 12, 15, 9, 6, 0});
    EXPECT_TRUE(limiter.MayCheck("10.0.0.9"));
}

TEST(LogonLimiter, NineMistypesAMinuteNeverMeetTheLimit) {
    TestClock clock;
    LogonLimiter limiter(clock);
    for (int minute = 0; minute < 3; ++minute) {
        clock.Set({2026, 12, 15, 10, minute, 0});
        for (int i = 0; i < LogonLimiter::WrongPerMinute - 1; ++i) {
            limiter.Wrong("10.0.0.9");
        }
        EXPECT_TRUE(limiter.MayCheck("10.0.0.9")) << minute;
    }
}

}  // namespace
