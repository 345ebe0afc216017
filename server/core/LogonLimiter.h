#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>

class Clock;

// Password checks, bounded per minute of the clock. After WrongPerMinute wrong passwords from
// one address, its further attempts in that minute are refused without checking: a person
// mistyping a password never comes near it; a guesser gets ten tries a minute instead of one
// per password check. And every check costs the server's worker a digest, right password or
// wrong: one address gets ChecksPerAddress of them a minute, one name ChecksPerName, so that
// no flood of log-ons, even with the right password, holds up everybody else's. The cap per
// name spares the addresses where the name's password was right before (the last
// KnownPerName of them): a flood from many addresses would otherwise lock its user out.
class LogonLimiter {
  public:
    static constexpr int WrongPerMinute = 10;
    static constexpr int ChecksPerAddress = 60;
    static constexpr int ChecksPerName = 30;

    explicit LogonLimiter(const Clock& clock) : clock_(clock) {}

    static constexpr std::size_t KnownPerName = 8;

    // Whether a check for `name` from `address` may run now; when it may, it is counted.
    bool MayCheck(std::string_view address, std::string_view name);
    void Wrong(std::string_view address);
    // The password of `name` was right from `address`.
    void Right(std::string_view address, std::string_view name);

  private:
    using Counts = std::map<std::string, int, std::less<>>;
    // Counts belong to one minute; a new minute starts them all afresh.
    void Roll();
    static int& Count(Counts& counts, std::string_view key);

    const Clock& clock_;
    std::string minute_;
    Counts wrong_;
    Counts byAddress_;
    Counts byName_;
    // Per name, the addresses its password was last right from, oldest first; kept across
    // minutes.
    std::map<std::string, std::deque<std::string>, std::less<>> known_;
};
