#include "common/DateTimeText.h"

#include <cstdio>
#include <utility>

namespace {

std::string& Separator() {
    static std::string separator = ":";
    return separator;
}

std::string Padded(int value, int width) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", width, value);
    return digits;
}

}  // namespace

void SetTimeSeparator(std::string separator) {
    Separator() = std::move(separator);
}

const std::string& TimeSeparator() {
    return Separator();
}

std::string DateText(const LocalTime& time) {
    return Padded(time.Year, 4) + "-" + Padded(time.Month, 2) + "-" + Padded(time.Day, 2);
}

std::string ShortTimeText(const LocalTime& time) {
    return Padded(time.Hour, 2) + TimeSeparator() + Padded(time.Minute, 2);
}

std::string TimeText(const LocalTime& time) {
    return ShortTimeText(time) + TimeSeparator() + Padded(time.Second, 2);
}

std::string DateTimeText(const LocalTime& time) {
    return DateText(time) + " " + TimeText(time);
}
