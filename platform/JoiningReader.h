#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/MessageJoiner.h"

// The reads of one socket as whole messages: without a rule every read is one message, as the
// sockets always delivered them; with one, pieces are joined by it and the quiet time runs on
// the event loop.
class QSslSocket;

class JoiningReader : public QObject {
  public:
    explicit JoiningReader(QObject* parent = nullptr);

    void SetRule(const JoinRule& rule);
    // Inside TLS, what the network cut comes as records of up to 16 KiB, each handed over only
    // once it is whole: on a slow link one record takes longer than the quiet time (131 ms at
    // 1 Mbit/s). Watches the encrypted bytes arriving under `socket`, so that the quiet time
    // runs from the last of them, as in the clear.
    void WatchEncrypted(QSslSocket* socket);
    // One read's bytes: hands every message that is whole to OnMessage.
    void Read(std::string_view bytes);
    // The connection closed: what waits is the last message.
    void Flush();
    // The connection is given up on: what waits is dropped.
    void Clear();

    std::function<void(std::string_view)> OnMessage;

  private:
    void Deliver(const std::vector<MessageText>& messages);

    std::optional<MessageJoiner> joiner_;
    QTimer quiet_;
};
