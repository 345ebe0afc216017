/*
 * Holds ReminderDue against one fixed moment, with a table of schedule rows around it. Each
 * DueCase carries a row's status, date and time as stored text plus the expected answer, and the
 * one test body passes them on with the shared Now. PrintTo makes a failing row show its words
 * instead of its bytes.
 */
#include "client/core/Reminder.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

namespace {

struct DueCase {
    const char* name;
    const char* status;
    const char* date;
    const char* time;
    bool due;
};

void PrintTo(const DueCase& c, std::ostream* out) {
    *out << c.name;
}

class ReminderRows : public testing::TestWithParam<DueCase> {};

// The 40 seconds lie between the :00 and :59 of the due rows, so those rows pass only if seconds
// are left out of the match.
const LocalTime Now{2026, 12, 15, 9, 5, 40};

TEST_P(ReminderRows, AreDueInTheirMinuteOnlyUntilTheyFired) {
    EXPECT_EQ(ReminderDue(GetParam().status, GetParam().date, GetParam().time, Now),
              GetParam().due);
}

// Only "*" counts as fired; "x" does not. The hour needs its leading zero: 9:05:00 is not due
// although 09:05:00 is.
INSTANTIATE_TEST_SUITE_P(
    Table, ReminderRows,
    testing::Values(DueCase{"this minute", "", "2026-12-15", "09:05:00", true},
                    DueCase{"seconds after the tick", "", "2026-12-15", "09:05:59", true},
                    DueCase{"no seconds", "", "2026-12-15", "09:05", true},
                    DueCase{"other status text", "x", "2026-12-15", "09:05:00", true},
                    DueCase{"fired", "*", "2026-12-15", "09:05:00", false},
                    DueCase{"next minute", "", "2026-12-15", "09:06:00", false},
                    DueCase{"another day", "", "2026-12-16", "09:05:00", false},
                    DueCase{"one digit hour", "", "2026-12-15", "9:05:00", false},
                    DueCase{"date in another form", "", "2026/12/15", "09:05:00", false},
                    DueCase{"empty date", "", "", "09:05:00", false},
                    DueCase{"empty time", "", "2026-12-15", "", false}),
    NameOfCase());

}  // namespace
