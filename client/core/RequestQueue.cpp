/*
 * Holds requests in order and releases one at a time: Send and Answered both go through Next,
 * which notes whether an answer is due.
 */
#include "client/core/RequestQueue.h"

std::optional<MessageText> RequestQueue::Send(MessageText request, bool answered) {
    waiting_.push_back({std::move(request), answered});
    return unanswered_ ? std::nullopt : Next();
}

std::optional<MessageText> RequestQueue::Answered() {
    unanswered_ = false;
    return Next();
}

void RequestQueue::Clear() {
    unanswered_ = false;
    waiting_.clear();
}

std::optional<MessageText> RequestQueue::Next() {
    if (waiting_.empty()) {
        return std::nullopt;
    }
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    unanswered_ = next.Answered;
    // Copied before the move below, because UnansweredIs still needs the text afterwards.
    current_ = next.Request;
    return std::move(next.Request);
}
