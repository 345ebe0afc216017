/*
 * Matches a row's texts against the clock; the result holds for the whole minute.
 */
#include "client/core/Reminder.h"

bool ReminderDue(std::string_view status, std::string_view date, std::string_view time,
                 const LocalTime& now) {
    return status != "*" && date == DateText(now) && time.substr(0, 5) == ShortTimeText(now);
}
