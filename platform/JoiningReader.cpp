#include "platform/JoiningReader.h"

#include <algorithm>

JoiningReader::JoiningReader(QObject* parent) : QObject(parent) {
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, [this] { Flush(); });
}

void JoiningReader::ForTls(bool on) {
    if (!rule_) {
        return;
    }
    JoinRule used = *rule_;
    if (on) {
        used.QuietMs = std::max(used.QuietMs, TlsQuietMs);
    }
    joiner_.emplace(used);
    quiet_.setInterval(used.QuietMs);
}

void JoiningReader::SetRule(const JoinRule& rule) {
    rule_ = rule;
    joiner_.emplace(rule);
    quiet_.setInterval(rule.QuietMs);
}

void JoiningReader::Read(std::string_view bytes) {
    if (!joiner_ || joiner_->PassesWhole(bytes)) {
        if (OnMessage) {
            OnMessage(bytes);
        }
        return;
    }
    const std::vector<MessageText> messages = joiner_->Take(bytes);
    if (joiner_->Holding()) {
        quiet_.start();  // every piece starts the quiet time afresh
    } else {
        quiet_.stop();
    }
    Deliver(messages);
}

void JoiningReader::Flush() {
    quiet_.stop();
    if (joiner_) {
        if (std::optional<MessageText> message = joiner_->Flush()) {
            Deliver({*message});
        }
    }
}

void JoiningReader::Clear() {
    quiet_.stop();
    if (joiner_) {
        joiner_->Clear();
    }
}

void JoiningReader::Deliver(const std::vector<MessageText>& messages) {
    for (const MessageText& message : messages) {
        if (OnMessage) {
            OnMessage(message);
        }
    }
}
