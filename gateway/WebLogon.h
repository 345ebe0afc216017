#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "client/core/ClientState.h"
#include "client/session/ServerConnection.h"
#include "gateway/UserConfig.h"

// One log-on of a browser user at the server, as the desktop's logon dialog makes it: a
// connection of its own inside TLS with the server's key pinned, the "Login:" request, and its
// answer. A gateway never sends a password in the clear, and never takes another key than the
// one it pinned: both end the attempt, said as such.
class WebLogon : public QObject {
  public:
    // `config` (the user's, for the gateway's pin) is kept for as long as the attempt.
    WebLogon(const std::string& server, std::uint16_t port, UserConfig config);

    void Start(const MessageText& name, const MessageText& password);

    // The server took the password: the session goes online with `details`.
    std::function<void(const LogOnDetails& details)> OnLoggedOn;
    // It did not, or no protected connection stood; `why` is for the user.
    std::function<void(const QString& why)> OnFailed;

  private:
    void Fail(const QString& why);

    UserConfig config_;
    ServerConnection connection_;
    std::string server_;
    MessageText name_;
    MessageText password_;
    bool done_ = false;
};
