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
// 30, whatever the passwords were (late in the minute, when every check kept for newcomers is
// out).
TEST(LogonLimiter, EveryCheckCountsPerAddressAndPerNameUntilTheMinuteEnds) {
    TestClock clock;
    clock.Set({2026, 12, 15, 9, 5, 59});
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
    clock.Set({2026, 12, 15, 9, 5, 59});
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

// Guessers flood one name from many addresses, each trying once a second, every try that is
// checked a wrong password. The user, at an address that never tried, logs on a few seconds
// after the flood began and whenever it goes on; the guessers together never get more than
// the cap per name in a minute.
class Flood : public testing::TestWithParam<int> {
  protected:
    // One second of the flood at `second` seconds past 10:00.
    void Second(int second) {
        clock.Set({2026, 12, 15, 10, second / 60, second % 60});
        for (int i = 0; i < GetParam(); ++i) {
            const std::string address =
                "10." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ".2";
            if (limiter.MayCheck(address, "amy")) {
                limiter.Wrong(address);
                ++checked[second / 60];
            }
        }
    }

    TestClock clock;
    LogonLimiter limiter{clock};
    int checked[3] = {};
};

TEST_P(Flood, TheUserAtANewAddressLogsOnWhileTheGuessersGetNoMoreThanTheCap) {
    for (int second = 0; second <= 6; ++second) {
        Second(second);
    }
    EXPECT_TRUE(limiter.MayCheck("10.9.9.9", "amy"));
    limiter.Right("10.9.9.9", "amy");
    for (int second = 7; second < 180; ++second) {
        Second(second);
        // Every quarter of a minute someone else new to the name (the user at other desks).
        if (second % 15 == 0) {
            EXPECT_TRUE(limiter.MayCheck("10.8.8." + std::to_string(second / 15), "amy")) << second;
        }
    }
    for (const int minute : checked) {
        EXPECT_LE(minute, LogonLimiter::ChecksPerName);
    }
    // In a flood's steady minutes the guessers keep to what is not kept for newcomers (less
    // the newcomer who came before they had taken it all).
    const int shared = LogonLimiter::ChecksPerName - LogonLimiter::KeptForNewcomers;
    EXPECT_LE(checked[2], shared);
    EXPECT_GE(checked[2], shared - 1);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Flood, testing::Values(4, 64, 250));

// Two typing errors at a new desk are still a newcomer's; the fourth try of the same address is
// not, and waits behind the guessers.
TEST(LogonLimiter, AnAddressThatKeepsTryingSharesTheChecksTheGuessersHave) {
    TestClock clock;
    clock.Set({2026, 12, 15, 9, 5, 30});
    LogonLimiter limiter(clock);
    for (int i = 0; i < LogonLimiter::ChecksPerName - LogonLimiter::KeptForNewcomers; ++i) {
        ASSERT_TRUE(limiter.MayCheck("10.0.1." + std::to_string(i), "amy")) << i;
    }
    for (int i = 0; i < LogonLimiter::FirstTries; ++i) {
        EXPECT_TRUE(limiter.MayCheck("10.0.2.1", "amy")) << i;
        limiter.Wrong("10.0.2.1");
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.2.1", "amy"));
    // Its tries are remembered into the next minute.
    clock.Set({2026, 12, 15, 9, 6, 0});
    for (int i = 0; i < LogonLimiter::ChecksPerName - LogonLimiter::KeptForNewcomers; ++i) {
        ASSERT_TRUE(limiter.MayCheck("10.0.1." + std::to_string(i), "amy")) << i;
    }
    EXPECT_FALSE(limiter.MayCheck("10.0.2.1", "amy"));
    EXPECT_TRUE(limiter.MayCheck("10.0.3.1", "amy"));
}

}  // namespace
