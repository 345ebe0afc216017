#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// What one browser address may do at the gateway. The server sees the gateway's one address
// for every browser user, so the gateway keeps the limits per browser itself: so many log-on
// attempts a minute (a guesser at one desk is stopped here, and the others log on), so many
// pages open at once, so many messages a second from its pages.
class AddressLimits {
  public:
    struct Most {
        int LogOnsPerMinute = 10;
        int PagesAtOnce = 16;
        int MessagesPerSecond = 50;
    };

    // `nowMs`: a steady clock in milliseconds.
    explicit AddressLimits(std::function<std::int64_t()> nowMs)
        : AddressLimits(std::move(nowMs), Most()) {}
    AddressLimits(std::function<std::int64_t()> nowMs, Most most)
        : nowMs_(std::move(nowMs)), most_(most) {}

    // Whether `address` may try a log-on, registration or change now; a try that may is
    // counted.
    bool MayLogOn(const std::string& address);
    // Whether `address` may open one more page; one that may is counted until PageClosed.
    bool MayOpenPage(const std::string& address);
    void PageClosed(const std::string& address);
    // Whether a message from a page at `address` is read; counted either way.
    bool MayRead(const std::string& address);

  private:
    // A count that starts afresh in every window of its length.
    struct Window {
        std::int64_t Start = 0;
        int Count = 0;
    };
    bool Counted(std::map<std::string, Window>& windows, const std::string& address,
                 std::int64_t lengthMs, int most);

    std::function<std::int64_t()> nowMs_;
    Most most_;
    std::map<std::string, Window> logOns_;
    std::map<std::string, Window> messages_;
    std::map<std::string, int> pages_;
};
