#pragma once

#include <deque>
#include <optional>
#include <string_view>

#include "common/MessageText.h"

// The presence connection's requests, one at a time: the server takes everything that arrives
// close together as one request, so a request sent while another is unanswered could be joined
// to it and lost. The next goes out once the answer to the one before has come; a lost
// connection empties the queue.
class RequestQueue {
  public:
    // The request to send now, or nothing when it waits its turn. One that has no answer
    // ("Logout:") keeps nobody waiting.
    std::optional<MessageText> Send(MessageText request, bool answered = true);
    // The answer came: the next request to send, if one waits.
    std::optional<MessageText> Answered();
    bool Unanswered() const { return unanswered_; }
    // The request unanswered begins with `prefix`: the answer due is to that request.
    bool UnansweredIs(std::string_view prefix) const {
        return unanswered_ && current_.starts_with(prefix);
    }
    // Nothing unanswered and nothing waiting.
    bool Idle() const { return !unanswered_ && waiting_.empty(); }
    // The unanswered request and those waiting their turn.
    std::size_t Pending() const { return (unanswered_ ? 1 : 0) + waiting_.size(); }
    // The connection is gone: nothing is unanswered, and what waited is dropped.
    void Clear();
    // Drops what waits its turn; the one unanswered stays so.
    void DropWaiting() { waiting_.clear(); }

  private:
    struct Waiting {
        MessageText Request;
        bool Answered;
    };
    std::optional<MessageText> Next();

    bool unanswered_ = false;
    // The last request sent.
    MessageText current_;
    std::deque<Waiting> waiting_;
};
