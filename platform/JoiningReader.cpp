#include "platform/JoiningReader.h"

#include <QSslSocket>
#include <QTcpSocket>

JoiningReader::JoiningReader(QObject* parent) : QObject(parent) {
    quiet_.setSingleShot(true);
    // A coarse timer may end the quiet time up to a twentieth early or late: early cuts a
    // message sent with a gap just under the rule's, late delays every answer by that much.
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, [this] { Flush(); });
}

// The socket's encrypted bytes come through the plain socket it keeps as its child; the
// slow-link end-to-end test shows it if a Qt to come keeps them elsewhere.
void JoiningReader::WatchEncrypted(QSslSocket* socket) {
    if (auto* plain = socket->findChild<QTcpSocket*>()) {
        connect(plain, &QTcpSocket::readyRead, this, [this] {
            if (joiner_ && joiner_->Holding()) {
                quiet_.start();
            }
        });
    }
}

void JoiningReader::SetRule(const JoinRule& rule) {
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
