#include "gateway/core/AddressLimits.h"

bool AddressLimits::Counted(std::map<std::string, Window>& windows, const std::string& address,
                            std::int64_t lengthMs, int most) {
    const std::int64_t now = nowMs_();
    Window& window = windows[address];
    if (window.Count == 0 || now - window.Start >= lengthMs) {
        window = Window{now, 0};
    }
    ++window.Count;
    return window.Count <= most;
}

bool AddressLimits::MayLogOn(const std::string& address) {
    return Counted(logOns_, address, 60000, most_.LogOnsPerMinute);
}

bool AddressLimits::MayOpenPage(const std::string& address) {
    int& open = pages_[address];
    if (open >= most_.PagesAtOnce) {
        return false;
    }
    ++open;
    return true;
}

void AddressLimits::PageClosed(const std::string& address) {
    const auto open = pages_.find(address);
    if (open != pages_.end() && --open->second <= 0) {
        pages_.erase(open);
    }
}

bool AddressLimits::MayRead(const std::string& address) {
    return Counted(messages_, address, 1000, most_.MessagesPerSecond);
}
