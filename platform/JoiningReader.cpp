#include "platform/JoiningReader.h"

JoiningReader::JoiningReader(QObject* parent) : QObject(parent) {
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, [this] { Flush(); });
}

void JoiningReader::SetRule(const JoinRule& rule) {
    joiner_.emplace(rule);
    quiet_.setInterval(rule.QuietMs);
}

void JoiningReader::Read(std::string_view bytes) {
    if (!joiner_) {
        if (OnMessage) {
            OnMessage(bytes);
        }
        return;
    }
    const std::optional<MessageText> message = joiner_->Take(bytes);
    if (joiner_->Holding()) {
        quiet_.start();  // every piece starts the quiet time afresh
    } else {
        quiet_.stop();
    }
    Deliver(message);
}

void JoiningReader::Flush() {
    quiet_.stop();
    if (joiner_) {
        Deliver(joiner_->Flush());
    }
}

void JoiningReader::Clear() {
    quiet_.stop();
    if (joiner_) {
        joiner_->Clear();
    }
}

void JoiningReader::Deliver(const std::optional<MessageText>& message) {
    if (message && OnMessage) {
        OnMessage(*message);
    }
}
