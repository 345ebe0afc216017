#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/TcpListener.h"
#include "server/PasswordHasher.h"
#include "server/RequestDispatcher.h"
#include "server/UserDirectory.h"
#include "server/UserFile.h"

class Clock;

// The serving part of KelvamS, the same in the window and in a headless run: the listener on
// port 6666 answering every request through the dispatcher, the user directory with its file,
// and the one-minute presence countdown.
class ServerHost {
  public:
    struct Settings {
        std::uint16_t Port = 6666;
        std::string UserFileName = std::string(UserFile::FileName);
        PasswordHasher::Cost DigestCost = PasswordHasher::ServerCost;
    };
    static constexpr int Backlog = 5;
    static constexpr int ExpiryIntervalMs = 60000;

    ServerHost(const Clock& clock, const Settings& settings);

    // Throws SocketError when the port cannot be had.
    void OpenListener();
    // Loads the user file when there is one; throws StreamError, keeping the users read whole.
    void LoadUsers();
    // Closes every client connection, then the listener.
    void CloseListener();

    UserDirectory& Directory() { return directory_; }
    // After every log-on and log-off request and after each expired entry.
    void SetRefreshGrid(std::function<void()> refreshGrid);

    TcpListener ServerSocket;
    QTimer Timer1;

  private:
    void ServerSocketClientRead(TcpConnection& connection, std::string_view request);
    void Timer1Timer();

    PasswordHasher hasher_;
    UserDirectory directory_;
    UserFile userFile_;
    RequestDispatcher dispatcher_;
    std::function<void()> refreshGrid_;
};
