#pragma once

#include <string>
#include <string_view>

struct LocalTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

// The time separator of the user's regional settings; a colon until the platform layer
// sets it from the locale at start-up. Formatting and reading back both use it.
void SetTimeSeparator(std::string separator);
const std::string& TimeSeparator();

std::string DateTimeText(const LocalTime& time);   // yyyy-mm-dd hh:nn:ss
std::string DateText(const LocalTime& time);       // yyyy-mm-dd
std::string TimeText(const LocalTime& time);       // hh:nn:ss
std::string ShortTimeText(const LocalTime& time);  // hh:nn

// Reads hours, minutes and optional seconds separated by the regional time separator, one or
// two digits each, into `time`'s Hour, Minute and Second. False when `text` is no such time.
bool ReadTimeText(std::string_view text, LocalTime& time);
