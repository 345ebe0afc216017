#pragma once

#include <map>
#include <string>
#include <string_view>

class Clock;

// Online password guessing, slowed per requesting address: after WrongPerMinute wrong passwords
// from one address within one minute of the clock, its further attempts in that minute are
// refused without checking. A person mistyping a password never comes near it; a guesser gets
// ten tries a minute instead of one per password check.
class LogonLimiter {
  public:
    static constexpr int WrongPerMinute = 10;

    explicit LogonLimiter(const Clock& clock) : clock_(clock) {}

    bool MayCheck(std::string_view address);
    void Wrong(std::string_view address);

  private:
    // Counts belong to one minute; a new minute starts them all afresh.
    void Roll();

    const Clock& clock_;
    std::string minute_;
    std::map<std::string, int, std::less<>> wrong_;
};
