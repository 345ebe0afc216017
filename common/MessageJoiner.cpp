/*
 * Collects pieces in held_ and cuts whole messages off its front, as the rule's form test measures
 * them. Take first releases a waiting message that the new piece breaks off, then joins and cuts.
 */
#include "common/MessageJoiner.h"

std::vector<MessageText> MessageJoiner::Take(std::string_view piece) {
    std::vector<MessageText> messages;
    if (held_ && rule_.Breaks != nullptr && rule_.Breaks(*held_, piece)) {
        messages.push_back(*Flush());
    }
    if (!held_) {
        if (WholeLength(piece) == piece.size()) {
            messages.emplace_back(piece);
            return messages;
        }
        held_.emplace(piece);
    } else {
        held_->append(piece);
    }
    // Cuts until the rest is incomplete or nothing is left: 1700 held bytes of 801-byte frames
    // give two messages, and 98 bytes stay held.
    for (std::size_t length = WholeLength(*held_); length > 0; length = WholeLength(*held_)) {
        messages.push_back(held_->substr(0, length));
        if (length == held_->size()) {
            held_.reset();
            break;
        }
        held_->erase(0, length);
    }
    return messages;
}

std::optional<MessageText> MessageJoiner::Flush() {
    std::optional<MessageText> message = std::move(held_);
    held_.reset();
    return message;
}

std::size_t MessageJoiner::WholeLength(std::string_view bytes) const {
    const std::size_t length = rule_.Form(bytes);
    return length == 0 && bytes.size() >= rule_.Limit ? bytes.size() : length;
}
