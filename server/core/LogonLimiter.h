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
// no flood of log-ons, even with the right password, holds up everybody else's.
//
// The cap per name must stop the guessers of a name, not its user. So it spares the addresses
// where the name's password was right before (the last KnownPerName of them), and it keeps
// KeptForNewcomers of its checks for addresses that have tried the name at most FirstTries
// times this minute and the one before: someone at a new desk, or two typing errors there.
// An address that keeps trying (every guesser of a flood, a moment after it began) shares the
// rest with the others that do. The kept checks are let out one by one over the minute, so
// that the first tries of a flood's many addresses, all coming at its start, take only what
// was out then: the user finds one within a few seconds. The guessers together get no more
// checks than the cap.
class LogonLimiter {
  public:
    static constexpr int WrongPerMinute = 10;
    static constexpr int ChecksPerAddress = 60;
    static constexpr int ChecksPerName = 30;
    static constexpr int KeptForNewcomers = 10;
    static constexpr int FirstTries = 3;
    static constexpr std::size_t KnownPerName = 8;

    explicit LogonLimiter(const Clock& clock) : clock_(clock) {}

    // Whether a check for `name` from `address` may run now; when it may, it is counted. Every
    // call counts as a try of the name from the address.
    bool MayCheck(std::string_view address, std::string_view name);
    void Wrong(std::string_view address);
    // The password of `name` was right from `address`.
    void Right(std::string_view address, std::string_view name);

  private:
    using Counts = std::map<std::string, int, std::less<>>;
    // Counts belong to one minute; a new minute starts them all afresh, but for the tries,
    // whose last minute is kept.
    void Roll();
    static int& Count(Counts& counts, std::string_view key);
    bool Known(std::string_view address, std::string_view name) const;
    // Counts this try; whether the address has tried the name more than FirstTries times.
    bool KeepsTrying(std::string_view address, std::string_view name);

    const Clock& clock_;
    std::string minute_;
    int second_ = 0;
    Counts wrong_;
    Counts byAddress_;
    Counts byName_;
    // Tries per name and address, this minute and the one before.
    Counts tries_;
    Counts triesBefore_;
    // Per name, the addresses its password was last right from, oldest first; kept across
    // minutes.
    std::map<std::string, std::deque<std::string>, std::less<>> known_;
};
