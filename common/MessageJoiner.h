#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/MessageText.h"

// How far the bytes of one message tell where it ends. None of the protocols carries a length
// or a terminator, so each judges its messages by their form.
enum class MessageForm {
    Open,   // more may follow: only a quiet connection ends it
    Whole,  // complete, whatever the network did to it
};

using FormTest = MessageForm (*)(std::string_view message);

// One connection's rule for joining: its protocol's form test, the largest message it holds
// before taking what it has, and how long a quiet connection is waited for.
struct JoinRule {
    FormTest Form = nullptr;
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

    // What one read delivered: the message once it is whole, nothing while it waits for more.
    std::optional<MessageText> Take(std::string_view piece);
    // The connection was quiet, or closed: whatever waits is the message.
    std::optional<MessageText> Flush();
    // Forgets what waits (the connection is given up on).
    void Clear() { held_.reset(); }
    bool Holding() const { return held_.has_value(); }

  private:
    JoinRule rule_;
    std::optional<MessageText> held_;
};
