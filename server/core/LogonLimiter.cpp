#include "server/core/LogonLimiter.h"

#include "common/Clock.h"

void LogonLimiter::Roll() {
    const LocalTime now = clock_.Now();
    std::string minute = DateText(now) + " " + ShortTimeText(now);
    if (minute != minute_) {
        minute_ = std::move(minute);
        wrong_.clear();
    }
}

bool LogonLimiter::MayCheck(std::string_view address) {
    Roll();
    const auto found = wrong_.find(address);
    return found == wrong_.end() || found->second < WrongPerMinute;
}

void LogonLimiter::Wrong(std::string_view address) {
    Roll();
    const auto found = wrong_.find(address);
    if (found == wrong_.end()) {
        wrong_.emplace(std::string(address), 1);
    } else {
        ++found->second;
    }
}
