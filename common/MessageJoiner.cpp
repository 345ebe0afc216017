#include "common/MessageJoiner.h"

std::optional<MessageText> MessageJoiner::Take(std::string_view piece) {
    if (!held_) {
        if (rule_.Form(piece) == MessageForm::Whole || piece.size() >= rule_.Limit) {
            return MessageText(piece);
        }
        held_.emplace(piece);
        return std::nullopt;
    }
    held_->append(piece);
    if (rule_.Form(*held_) == MessageForm::Whole || held_->size() >= rule_.Limit) {
        return Flush();
    }
    return std::nullopt;
}

std::optional<MessageText> MessageJoiner::Flush() {
    std::optional<MessageText> message = std::move(held_);
    held_.reset();
    return message;
}
