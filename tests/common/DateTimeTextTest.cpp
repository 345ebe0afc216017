#include "common/DateTimeText.h"

#include <gtest/gtest.h>

namespace {

class SeparatorRestored : public testing::Test {
  protected:
    ~SeparatorRestored() override { SetTimeSeparator(":"); }
};

TEST_F(SeparatorRestored, TextsAreZeroPaddedTwentyFourHour) {
    const LocalTime morning{2026, 3, 4, 5, 6, 7};
    EXPECT_EQ(DateTimeText(morning), "2026-03-04 05:06:07");
    EXPECT_EQ(DateText(morning), "2026-03-04");
    EXPECT_EQ(TimeText(morning), "05:06:07");
    EXPECT_EQ(ShortTimeText(morning), "05:06");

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

}  // namespace
