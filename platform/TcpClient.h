#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/JoiningReader.h"

class QSslSocket;

// A non-blocking client connection to a numeric IPv4 address, served by the event loop. Each
// read notification hands over everything received so far as one text (with a join rule, what
// the network cut apart comes as one message; what waits when the peer closes comes last, and
// what waits when this end closes is dropped); a send while not connected does nothing; errors
// go no further and leave the connection closed. The handlers run through ErrorBox::Guard.
class TcpClient : public QObject {
  public:
    explicit TcpClient(std::uint16_t port, QObject* parent = nullptr);

    void SetAddress(const std::string& address) { address_ = address; }
    void SetPort(std::uint16_t port) { port_ = port; }
    const std::string& Address() const { return address_; }
    std::uint16_t Port() const { return port_; }
    // The attempts from now on leave from this local address (a dotted quad), so that the other
    // end sees the address it saw before on another connection; the system's choice when that
    // address is no longer this machine's, or when empty.
    void SetLocalAddress(const std::string& address) { localAddress_ = address; }
    void SetJoinRule(const JoinRule& rule) { reader_.SetRule(rule); }
    // The attempts from now on open with a TLS handshake (1.2 or later); the connection stands
    // only once OnSecured has taken the server's key.
    void SetTls(bool on) { tls_ = on; }
    bool Tls() const { return tls_; }
    // What this end shows in its TLS handshakes from now on (a client certificate and its
    // key); none by default.
    void SetIdentity(const QSslCertificate& certificate, const QSslKey& key);
    // The other end's certificate once the handshake is done; a null one otherwise.
    QSslCertificate PeerCertificate() const;
    // Starts a connection attempt unless connected or connecting already. An empty address
    // fails at once with a SocketError; a text that is no IPv4 address
    // fails quietly and leaves the connection closed.
    void Open();
    void Close();
    // Sends what is still queued, then closes; OnFinished runs once the connection has gone,
    // however it went (at once when there was none).
    void Finish();
    bool IsConnected() const;
    // Neither connected nor connecting.
    bool IsClosed() const;
    void SendText(std::string_view text);
    // Bytes sent but not yet taken by the network (inside TLS, before and after encryption).
    std::int64_t Queued() const;
    // This end's address as a dotted quad, once connected.
    std::string LocalAddress() const;

    std::function<void()> OnConnect;
    std::function<void(std::string_view)> OnRead;
    // The connection ended from the other side or by an error, after the last message was read;
    // not when this end closes it.
    std::function<void()> OnDisconnect;
    // A connection attempt failed (refused, unreachable, ...); not when this end closes it.
    std::function<void()> OnFail;
    // Bytes arrived, before they are joined into messages.
    std::function<void()> OnBytes;
    std::function<void()> OnFinished;
    // The network took some of what was queued: a sender that paces itself sends more.
    std::function<void()> OnWritten;
    // The handshake is done: the server's key fingerprint (SHA-256, colon-separated hex);
    // false closes the connection before anything is sent, with no further news.
    std::function<bool(const std::string& fingerprint)> OnSecured;
    // The server was reached but no TLS came of it (an old server, or something else on the
    // port); after this, as after OnFail, the connection is closed.
    std::function<void()> OnHandshakeFailed;

  private:
    void Later(const std::function<void()>& hook);
    void Stands();

    std::uint16_t port_;
    std::string address_;
    std::string localAddress_;
    QSslSocket* socket_;
    JoiningReader reader_;
    bool closing_ = false;
    bool finishing_ = false;
    bool tls_ = false;
    bool connected_ = false;     // the current attempt got through (and its key was taken)
    std::uint64_t attempt_ = 0;  // counts the attempts, so that late news of one is dropped
};
