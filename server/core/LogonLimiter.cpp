#include "server/core/LogonLimiter.h"

#include <algorithm>

#include "common/Clock.h"
#include "common/LimitLog.h"

void LogonLimiter::Roll() {
    const LocalTime now = clock_.Now();
    std::string minute = DateText(now) + " " + ShortTimeText(now);
    second_ = now.Second;
    if (minute != minute_) {
        minute_ = std::move(minute);
        wrong_.clear();
        byAddress_.clear();
        byName_.clear();
        triesBefore_ = std::move(tries_);
        tries_.clear();
    }
}

int& LogonLimiter::Count(Counts& counts, std::string_view key) {
    const auto found = counts.find(key);
    return found != counts.end() ? found->second
                                 : counts.emplace(std::string(key), 0).first->second;
}

bool LogonLimiter::Known(std::string_view address, std::string_view name) const {
    const auto known = known_.find(name);
    return known != known_.end() &&
           std::find(known->second.begin(), known->second.end(), address) != known->second.end();
}

bool LogonLimiter::KeepsTrying(std::string_view address, std::string_view name) {
    // A name never holds a NUL byte, so the pair's key is unambiguous.
    std::string key(name);
    key.push_back('\0');
    key.append(address);
    const int now = ++Count(tries_, key);
    const auto before = triesBefore_.find(key);
    return now + (before != triesBefore_.end() ? before->second : 0) > FirstTries;
}

bool LogonLimiter::MayCheck(std::string_view address, std::string_view name) {
    Roll();
    const bool keepsTrying = KeepsTrying(address, name);
    const auto wrong = wrong_.find(address);
    if (wrong != wrong_.end() && wrong->second >= WrongPerMinute) {
        LimitLog::Once(
            "KelvamS: an address with 10 wrong passwords in a minute is refused "
            "unchecked until the minute ends");
        return false;
    }
    int& fromAddress = Count(byAddress_, address);
    int& forName = Count(byName_, name);
    if (fromAddress >= ChecksPerAddress) {
        LimitLog::Once("KelvamS: password checks from one address capped at 60 a minute");
        return false;
    }
    const int shared = ChecksPerName - KeptForNewcomers;
    const int keptOut = std::min(KeptForNewcomers, second_ * KeptForNewcomers / 60 + 1);
    const int cap = keepsTrying ? shared : shared + keptOut;
    if (forName >= cap && !Known(address, name)) {
        LimitLog::Once(
            "KelvamS: password checks for one name capped at 30 a minute, 10 of them kept for "
            "addresses new to it, but from where it was right before");
        return false;
    }
    ++fromAddress;
    ++forName;
    return true;
}

void LogonLimiter::Right(std::string_view address, std::string_view name) {
    auto known = known_.find(name);
    if (known == known_.end()) {
        known = known_.emplace(std::string(name), std::deque<std::string>()).first;
    }
    std::deque<std::string>& addresses = known->second;
    const auto already = std::find(addresses.begin(), addresses.end(), address);
    // An address already listed moves to the back and pushes none out; a ninth one drops the
    // front, the one right longest ago.
    if (already != addresses.end()) {
        addresses.erase(already);
    } else if (addresses.size() >= KnownPerName) {
        addresses.pop_front();
    }
    addresses.emplace_back(address);
}

void LogonLimiter::Wrong(std::string_view address) {
    Roll();
    ++Count(wrong_, address);
}
