#include "server/ServerHost.h"

#include "common/Clock.h"
#include "platform/Handler.h"

ServerHost::ServerHost(const Clock& clock, const Settings& settings)
    : ServerSocket(settings.Port, Backlog),
      hasher_(settings.DigestCost),
      directory_(clock, hasher_),
      userFile_(directory_, hasher_, clock, settings.UserFileName),
      dispatcher_(directory_, clock) {
    directory_.SetSaveUsers([this] { userFile_.SaveUsers(); });
    directory_.SetRefreshGrid([this] {
        if (refreshGrid_) {
            refreshGrid_();
        }
    });
    ServerSocket.OnClientRead = [this](TcpConnection& connection, std::string_view request) {
        ServerSocketClientRead(connection, request);
    };
    Timer1.setInterval(ExpiryIntervalMs);
    OnSignal(&Timer1, &QTimer::timeout, &Timer1, [this] { Timer1Timer(); });
    Timer1.start();
}

void ServerHost::OpenListener() {
    ServerSocket.Open();
}

void ServerHost::LoadUsers() {
    if (userFile_.Exists()) {
        userFile_.LoadUsers();
    }
}

void ServerHost::CloseListener() {
    ServerSocket.Close();
}

void ServerHost::SetRefreshGrid(std::function<void()> refreshGrid) {
    refreshGrid_ = std::move(refreshGrid);
}

// A request whose save fails gets no reply: the error leaves the handler for the error box
// before anything is sent, and the connection stays.
void ServerHost::ServerSocketClientRead(TcpConnection& connection, std::string_view request) {
    const DispatchResult result = dispatcher_.Dispatch(request, connection.RemoteAddress());
    if (result.Reply) {
        connection.SendText(*result.Reply);
    }
    if (result.RefreshGrid && refreshGrid_) {
        refreshGrid_();
    }
}

void ServerHost::Timer1Timer() {
    directory_.ExpireTick();
}
