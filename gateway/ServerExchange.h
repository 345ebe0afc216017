#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "client/session/ServerConnection.h"
#include "gateway/UserConfig.h"

// One request of a browser user to the server and its answer, as the desktop's logon and
// registration dialogs make them: a connection of its own inside TLS with the server's key
// pinned. A gateway never sends a password in the clear and never takes another key than the
// one it pinned: either ends the attempt, said as such.
class ServerExchange : public QObject {
  public:
    // `config` (the user's, for the gateway's pin) is kept for as long as the exchange.
    ServerExchange(const std::string& server, std::uint16_t port, UserConfig config);

    void Start(const MessageText& request);

    // The server's answer, and where the connection came from as the server saw it.
    std::function<void(std::string_view reply, const std::string& localAddress)> OnAnswer;
    // No protected connection stood, or it went before the answer; `why` is for the user.
    std::function<void(const QString& why)> OnFailed;

  private:
    void Fail(const QString& why);

    UserConfig config_;
    ServerConnection connection_;
    MessageText request_;
    bool done_ = false;
};
