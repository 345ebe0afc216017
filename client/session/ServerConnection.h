#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "client/session/SessionConfig.h"
#include "common/Timings.h"
#include "platform/TcpClient.h"

// The one way to the server: the logon dialog's connection, the registration dialog's and the
// session's presence connection are each one of these. It connects to the server's port at a
// numeric address, hands over each reply whole however the network cut it, and watches every
// answer it waits for: no byte from the server for the reply wait ends the connection as lost,
// so a server that went away without a word is noticed as surely as one that closed.
//
// Every attempt opens with TLS. The first key a server address shows is pinned in the
// settings; later only that key is taken, and a connection showing another carries nothing
// (OnKeyChanged). A server that never spoke TLS is an old one and is used in the clear
// (Protected() false); once a key is pinned, an answer in the clear is refused (OnRefused).
class ServerConnection : public QObject {
  public:
    static constexpr int ReplyWaitMs = Timings::ReplyWaitMs;
    // A standing changes poll is answered only once the server has waited for a change.
    static constexpr int WatchReplyWaitMs = Timings::WatchReplyWaitMs;

    // The pins are kept in `config`.
    ServerConnection(std::uint16_t port, SessionConfig& config, QObject* parent = nullptr);

    void SetAddress(const std::string& address) { socket_.SetAddress(address); }
    const std::string& Address() const { return socket_.Address(); }
    // Where the connection leaves from: the address the log-on came from.
    void SetLocalAddress(const std::string& address) { socket_.SetLocalAddress(address); }
    void SetPort(std::uint16_t port) { socket_.SetPort(port); }

    // Starts connecting unless connected or connecting already; an empty address fails at once
    // with a SocketError, a text that is no IPv4 address quietly.
    void Open();
    // Ends the connection at once; nothing is reported.
    void Close();
    // Sends what is queued (a log-off), then closes; OnFinished follows once it has gone.
    void Finish();
    bool IsConnected() const { return socket_.IsConnected(); }
    // This end's address as a dotted quad, once connected.
    std::string LocalAddress() const { return socket_.LocalAddress(); }
    bool AwaitingReply() const { return replyWait_.isActive(); }
    // The connection stands inside TLS, with the pinned key.
    bool Protected() const { return socket_.Tls() && socket_.IsConnected(); }
    // The certificate the server showed, once protected; a null one otherwise.
    QSslCertificate ServerCertificate() const {
        return Protected() ? socket_.PeerCertificate() : QSslCertificate();
    }
    // The user took the key that the server now shows: it is pinned for the address. Throws
    // std::runtime_error when the settings cannot be written.
    void AcceptKey(const std::string& shown);

    // Sent whole while connected, else nothing. A request that is answered starts the wait for
    // its answer, `waitMs` long; "Logout:" is not answered.
    void Send(std::string_view request, bool answered = true, int waitMs = ReplyWaitMs);

    std::function<void()> OnConnect;
    // A whole reply; the wait for it has ended.
    std::function<void(std::string_view)> OnReply;
    // The server closed, the connection attempt failed, or an answer is overdue; not after
    // this end closed.
    std::function<void()> OnLost;
    std::function<void()> OnFinished;
    // The server showed another key than the one pinned for its address: nothing was sent.
    std::function<void(const std::string& pinned, const std::string& shown)> OnKeyChanged;
    // The server no longer speaks TLS although a key is pinned for it: nothing was sent.
    std::function<void()> OnRefused;
    // What went wrong beside the connection (a pin that could not be kept, a handler that
    // failed), for whoever shows it.
    std::function<void(const std::exception&)> OnTrouble;
    // What the user is told then.
    static QString InTheClear() {
        return QStringLiteral("服务器没有用加密连接应答，而本机记住了它的密钥：没有发出任何内容");
    }

  private:
    void Lost();
    bool Secured(const std::string& shown);
    void NoTls();

    SessionConfig& config_;
    TcpClient socket_;
    QTimer replyWait_;
    // The fingerprint pinned for the address when the attempt began; empty when none is.
    std::string pinned_;
};
