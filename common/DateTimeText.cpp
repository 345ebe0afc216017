/*
 * Writes local times as text with zero-padded parts and reads a typed time of day back. Both
 * directions use one separator held for the whole program, so setting it changes what is written
 * and what is accepted from then on.
 */
#include "common/DateTimeText.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

std::string& Separator() {
    static std::string separator = ":";
    return separator;
}

// The width is a minimum: 7 at width 2 becomes "07", while a longer number is not cut.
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

namespace {

// One or two digits standing for a number below `limit`.
bool ReadPart(std::string_view part, int limit, int& value) {
    if (part.empty() || part.size() > 2) {
        return false;
    }
    value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value < limit;
}

}  // namespace

bool ReadTimeText(std::string_view text, LocalTime& time) {
    const std::string& separator = TimeSeparator();
    std::vector<std::string_view> parts;
    // An empty separator would be found at 0 and remove nothing, looping forever; the check leaves
    // the text as one part, which is refused below.
    for (std::size_t at = text.find(separator); at != std::string_view::npos && !separator.empty();
         at = text.find(separator)) {
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    parts.push_back(text);
    int hour = 0;
    int minute = 0;
    int second = 0;
    // With a colon, "8:05" splits into "8" and "05" and reads as 8 hours, 5 minutes, 0 seconds.
    // "24:00" fails, as hours must be below 24.
    if (parts.size() < 2 || parts.size() > 3 || !ReadPart(parts[0], 24, hour) ||
        !ReadPart(parts[1], 60, minute) || (parts.size() == 3 && !ReadPart(parts[2], 60, second))) {
        return false;
    }
    // Written only once every part has passed, so a refused text leaves `time` as it was. The date
    // fields are not touched either way.
    time.Hour = hour;
    time.Minute = minute;
    time.Second = second;
    return true;
}
