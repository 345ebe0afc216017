/*
 * Pins the text forms of a LocalTime: dates with dashes, 24-hour times with a replaceable
 * separator, and the reading of a time back from text. The separator is state shared by the
 * writing and reading functions and outlives a test, so the tests run in a fixture that puts the
 * colon back.
 */
#include "common/DateTimeText.h"

#include <gtest/gtest.h>

namespace {

class SeparatorRestored : public testing::Test {
  protected:
    // Runs even after a failed assertion, so a test that set a dot cannot change what the next one
    // sees.
    ~SeparatorRestored() override { SetTimeSeparator(":"); }
};

TEST_F(SeparatorRestored, TextsAreZeroPaddedTwentyFourHour) {
    const LocalTime morning{2026, 3, 4, 5, 6, 7};
    EXPECT_EQ(DateTimeText(morning), "2026-03-04 05:06:07");
    EXPECT_EQ(DateText(morning), "2026-03-04");
    EXPECT_EQ(TimeText(morning), "05:06:07");
    EXPECT_EQ(ShortTimeText(morning), "05:06");

    // The year is padded to four digits too, 999 becoming 0999.
    const LocalTime evening{999, 12, 31, 23, 59, 59};
    EXPECT_EQ(DateTimeText(evening), "0999-12-31 23:59:59");
}

TEST_F(SeparatorRestored, EveryTimeTextUsesTheRegionalSeparator) {
    SetTimeSeparator(".");
    const LocalTime time{2026, 12, 15, 13, 45, 0};
    EXPECT_EQ(DateTimeText(time), "2026-12-15 13.45.00");
    EXPECT_EQ(TimeText(time), "13.45.00");
    EXPECT_EQ(ShortTimeText(time), "13.45");
    EXPECT_EQ(DateText(time), "2026-12-15");
}

TEST_F(SeparatorRestored, ATimeIsReadBackWithOrWithoutSecondsByTheRegionalSeparator) {
    struct Case {
        const char* text;
        bool read;
        int hour, minute, second;
    };
    const Case cases[] = {
        {"09:05:07", true, 9, 5, 7}, {"9:5", true, 9, 5, 0},      {"23:59:59", true, 23, 59, 59},
        {"24:00", false, 0, 0, 0},   {"12:60", false, 0, 0, 0},   {"12:30:60", false, 0, 0, 0},
        {"12", false, 0, 0, 0},      {"1:2:3:4", false, 0, 0, 0}, {"ab:cd", false, 0, 0, 0},
        {"", false, 0, 0, 0},        {"123:00", false, 0, 0, 0},  {"12:", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LocalTime time;
        EXPECT_EQ(ReadTimeText(c.text, time), c.read) << c.text;
        // After a refusal the time is not looked at, so the zeros in those rows mean nothing.
        if (c.read) {
            EXPECT_EQ(time.Hour, c.hour) << c.text;
            EXPECT_EQ(time.Minute, c.minute) << c.text;
            EXPECT_EQ(time.Second, c.second) << c.text;
        }
    }
    SetTimeSeparator(".");
    LocalTime time;
    EXPECT_TRUE(ReadTimeText("13.45", time));
    // With the dot set, a colon is no longer accepted.
    EXPECT_FALSE(ReadTimeText("13:45", time));
}

}  // namespace
