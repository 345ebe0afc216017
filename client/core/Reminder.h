#pragma once

#include <string_view>

#include "common/DateTimeText.h"

// Whether a schedule row is due at `now`: not fired yet (status other than "*"), its date the
// date of `now` and the first five bytes of its time the hour and minute of `now`, byte for
// byte; the seconds play no part.
bool ReminderDue(std::string_view status, std::string_view date, std::string_view time,
                 const LocalTime& now);
