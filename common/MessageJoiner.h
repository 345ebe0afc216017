#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "common/MessageText.h"

// How many of the bytes that came make one whole message, by the message's form: all of them
// for a message whole by its form, fewer where the form sets a length (a voice frame), none
// while more may follow. None of the protocols carries a length or a terminator, so each judges
// its messages by their form.
using FormTest = std::size_t (*)(std::string_view message);
// Whether `piece`, arriving while the message `held` waits, begins a message of its own.
using BreakTest = bool (*)(std::string_view held, std::string_view piece);

// One connection's rule for joining: its protocol's form test, what breaks a waiting message
// off (nothing, when none is given), the largest message it holds before taking what it has,
// and how long a quiet connection is waited for.
struct JoinRule {
    FormTest Form = nullptr;
    BreakTest Breaks = nullptr;
    std::size_t Limit = 1 << 20;
    int QuietMs = 150;
};

// Puts one connection's messages back together when the network delivered them in pieces. A
// message that one read delivers whole by its form passes at once, untouched, as it always did;
// pieces wait until the joined bytes are whole by their form, or until the connection has been
// quiet for the rule's time (the caller's timer), and what has come by then is the message,
// as one read always was. A message that reaches the limit is taken as it stands, so a peer
// that sends without end costs at most that much.
class MessageJoiner {
  public:
    explicit MessageJoiner(const JoinRule& rule) : rule_(rule) {}

    // Whether one read's bytes are a message just as they came: nothing waits and their form is
    // whole. Such a read needs no Take, and no copy.
    bool PassesWhole(std::string_view piece) const {
        return !held_ && WholeLength(piece) == piece.size();
    }
    // What one read delivered: the messages it made whole, in order; none while it waits.
    std::vector<MessageText> Take(std::string_view piece);
    // The connection was quiet, or closed: whatever waits is the message.
    std::optional<MessageText> Flush();
    // Forgets what waits (the connection is given up on).
    void Clear() { held_.reset(); }
    bool Holding() const { return held_.has_value(); }

  private:
    // The length of the first whole message in `bytes`, 0 while it waits.
    std::size_t WholeLength(std::string_view bytes) const;

    JoinRule rule_;
    std::optional<MessageText> held_;
};
