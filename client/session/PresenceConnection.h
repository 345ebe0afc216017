#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/ClientState.h"
#include "client/core/PresenceProtocol.h"
#include "client/core/RequestQueue.h"
#include "client/core/ServerLink.h"
#include "client/session/ServerConnection.h"
#include "client/session/SessionView.h"
#include "common/Timings.h"

// The presence connection after the log-on: its requests one at a time, the poll, and the way
// back to the server when it goes away. Its life is the link's one phase; each reply is read
// once and shown through the view.
class PresenceConnection : public QObject {
  public:
    // The first poll comes a second after the log-on, then one every 30 seconds.
    struct Polls {
        int FirstMs = 1000;
        int IntervalMs = Timings::PollIntervalMs;
    };

    PresenceConnection(SessionView& view, ClientState& state, SessionConfig& config,
                       std::uint16_t port, Polls polls);

    // Connects to the server the log-on reached; the first poll follows.
    void Start(const LogOnDetails& logOn);
    // Closing: "Logout:" goes once any answer still awaited has come, or the connection has
    // gone; then OnEnded, once the log-off has left. Nothing reconnects or polls afterwards.
    void Close();

    void FetchBoard();
    void ClearBoard();
    void LeaveMessage(std::string_view recipient, std::string_view content);
    // Asks the server, once online inside TLS, to certify this public key (PEM) for the user's
    // name; OnCertified tells the outcome. Asked again on every way back: the password it
    // proves makes the new connection the one the server serves this user's board on.
    void Certify(std::string publicKeyPem);
    // The certificate's PEM text, or the empty text when the server signed none; the
    // certificate of the server that signed it.
    std::function<void(const std::string& certificatePem, const QSslCertificate& server)>
        OnCertified;
    // A board was fetched and shown: its text as it came.
    std::function<void(const MessageText& board)> OnBoard;

    ServerLink::Phase Phase() const { return link_.Current(); }
    // Where `name`'s hub listens, as the server told from `address`; 0 where it told none.
    std::uint16_t HubPortOf(std::string_view name, std::string_view address) const {
        return presence_.HubPortOf(name, address);
    }
    // Every try to reach the server while it is away, for the figures.
    int ConnectAttempts() const { return connectAttempts_; }
    bool RetryScheduled() const { return retry_.isActive(); }
    // Requests that wait for an answer: the one sent, and those queued behind it.
    std::size_t RequestsPending() const { return requests_.Pending(); }
    bool Polling() const { return poll_.isActive(); }
    int PollInterval() const { return poll_.interval(); }

    std::function<void()> OnEnded;

  private:
    void Connected();
    void Read(std::string_view reply);
    void Lost();
    void PollTick();
    void TryAgain();
    void ScheduleRetry();
    void Send(MessageText request);
    void SendNext(std::optional<MessageText> request);
    // Where the server knows changes, a poll stands there whenever no other request waits for
    // an answer: the next change comes the moment it happens.
    void KeepWatching();
    void LogOff();
    void Ended();
    void AskCertificate();
    // The status line marks a connection in the clear.
    void MarkUnprotected();
    // What the user asked for cannot go: told in the status line.
    bool Unreachable(const QString& what);

    SessionView& view_;
    ClientState& state_;
    PresenceProtocol presence_{state_};
    ServerConnection connection_;
    Polls polls_;
    ServerLink link_;
    RequestQueue requests_;
    QTimer poll_;
    QTimer retry_;
    int connectAttempts_ = 0;
    // The public key to be certified; empty before the first request.
    std::string certifyKey_;
    bool certifying_ = false;
    // A poll for changes stands at the server.
    bool watching_ = false;
};
