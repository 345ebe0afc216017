#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Timings.h"
#include "platform/JoiningReader.h"

class QSocketNotifier;
class QTcpSocket;

// One accepted connection of a TcpListener. It lives as long as its socket, which goes at the
// next turn of the event loop after the connection closes, so a handler may go on using it.
class TcpConnection : public QObject {
  public:
    TcpConnection(QTcpSocket* socket, std::uint64_t serial);

    // The remote end's IPv4 address as dotted-quad text, worked out once per connection.
    const std::string& RemoteAddress() const { return remoteAddress_; }
    // The connection opened with a TLS handshake and is served inside it.
    bool Protected() const { return protected_; }
    // The other end's certificate once the handshake is done; a null one otherwise (in the
    // clear, during the handshake, or when it showed none).
    QSslCertificate PeerCertificate() const;
    // Tells this connection from every other one the program ever accepted.
    std::uint64_t Serial() const { return serial_; }
    // Queues the whole text, however long. A peer that has left more than WriteQueueLimit
    // bytes of earlier replies untaken is cut off rather than allowed to eat the server's
    // memory.
    void SendText(std::string_view text);
    void Close();
    // Bytes written but not yet taken by the network.
    std::int64_t Queued() const;
    // A raw connection's reading stops here until GoOnReading: what comes meanwhile waits in
    // the socket's buffer and then the system's, and the peer is held back (a receiver keeping
    // to a rate). What waits when the peer closes is still handed over first.
    void HoldReading() { held_ = true; }
    void GoOnReading();

    static constexpr std::int64_t WriteQueueLimit = 1 << 20;

  private:
    friend class TcpListener;
    QTcpSocket* socket_;
    JoiningReader reader_;
    std::string remoteAddress_;
    std::uint64_t serial_;
    // With TLS offered, a connection's first byte tells TLS from plain; until it has come,
    // nothing is read.
    bool deciding_ = false;
    bool protected_ = false;
    // A whole message has come.
    bool spoken_ = false;
    // Its first data has come and decided how it is read; served raw (SetRawOpening).
    bool routed_ = false;
    bool raw_ = false;
    bool held_ = false;
    // Within SendText.
    bool sending_ = false;
    // Reads what waits, as a notification of the socket does.
    std::function<void()> read_;
};

// A non-blocking TCP listener on every local IPv4 address, served by the event loop. Each read
// notification of a connection hands over everything received so far as one text, to a handler
// that runs through ErrorBox::Guard; with a join rule, pieces the network cut apart are handed
// over as one message instead, and what waits when the peer closes comes last. Errors on
// connections go no further; closed connections just go.
class TcpListener : public QObject {
  public:
    TcpListener(std::uint16_t port, int backlog, QObject* parent = nullptr);
    // The port the next Open listens on; 0 lets the system choose.
    void SetPort(std::uint16_t port) { port_ = port; }
    ~TcpListener() override;

    // Listens on this one IPv4 address instead of every local one: tests run several hubs on
    // one port, each on a loopback address of its own.
    void SetBindAddress(const std::string& address) { bindAddress_ = address; }
    // How the connections accepted from now on join their reads into messages.
    void SetJoinRule(const JoinRule& rule) { joinRule_ = rule; }
    // Offers TLS on the same port to the connections accepted from now on: one whose first
    // byte opens a TLS handshake (0x16; no request of the protocol begins so) is served inside
    // TLS with this configuration, any other as plain as ever.
    void SetTls(const QSslConfiguration& configuration) { tls_ = configuration; }
    // A handshake not done within this long is ended: a peer that opens one and then stalls
    // would otherwise hold a connection and a descriptor for ever.
    void SetHandshakeLimitMs(int ms) { handshakeLimitMs_ = ms; }
    static constexpr int HandshakeLimitMs = Timings::HandshakeLimitMs;
    // A connection that has not sent one whole message this long after it was accepted is
    // ended, unless `keep` says it may stay silent (the hub's own chat connection, which
    // speaks only when its user does); 0 turns the limit off.
    void SetIdleLimitMs(int ms, std::function<bool(const TcpConnection&)> keep = nullptr) {
        idleLimitMs_ = ms;
        keepIdle_ = std::move(keep);
    }
    // At most this many connections from one address at once, `exempt` (this machine's own,
    // when given) aside: a further one is ended as it is accepted; 0 for no cap.
    void SetPerAddressLimit(std::size_t connections, std::string exempt = {}) {
        perAddressLimit_ = connections;
        exemptAddress_ = std::move(exempt);
    }
    // Connections whose first byte of data (inside TLS where they opened it) `opens` takes
    // are served raw from then on: every read goes to OnRawRead as it came, never joined into
    // messages (a protocol of framed binary beside the texts; no text begins with such a byte).
    void SetRawOpening(std::function<bool(char first)> opens) { rawOpening_ = std::move(opens); }
    // What a raw connection reads ahead of its handler at most.
    static constexpr qint64 RawReadBufferBytes = 1024 * 1024;
    // Named in the line that says a limit bit.
    void SetName(std::string_view name) { name_ = name; }
    // Throws SocketError naming the call that failed (socket, bind, listen).
    void Open();
    // Closes every connection, then the listener.
    void Close();
    bool IsOpen() const;
    std::uint16_t Port() const;
    std::size_t ConnectionCount() const { return connections_.size(); }
    // The open connections in acceptance order.
    const std::vector<TcpConnection*>& Connections() const { return connections_; }
    // The open connection with this serial number; none once it has gone.
    TcpConnection* Find(std::uint64_t serial) const;

    std::function<void(TcpConnection&, std::string_view)> OnClientRead;
    std::function<void(TcpConnection&, std::string_view)> OnRawRead;
    // A connection has gone (closed by either side); its serial number.
    std::function<void(std::uint64_t serial)> OnClientGone;

    // While the process has no descriptor left, accepting pauses this long and tries again.
    static constexpr int AcceptPauseMs = 100;

  private:
    void Accept();
    bool Opens(TcpConnection& connection);
    // Whether `address` already has as many connections as it may.
    bool Crowded(const std::string& address) const;
    void Forget(TcpConnection* connection);
    void Serve(TcpConnection* connection);
    void Gone(TcpConnection* connection);

    std::uint16_t port_;
    int backlog_;
    std::string bindAddress_;
    std::optional<JoinRule> joinRule_;
    std::optional<QSslConfiguration> tls_;
    int handshakeLimitMs_ = HandshakeLimitMs;
    int idleLimitMs_ = 0;
    std::function<bool(const TcpConnection&)> keepIdle_;
    std::function<bool(char)> rawOpening_;
    std::size_t perAddressLimit_ = 0;
    std::string exemptAddress_;
    std::string name_ = "listener";
    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<TcpConnection*> connections_;
    std::vector<TcpConnection*>::const_iterator Position(std::uint64_t serial) const;
    // The open connections per remote address, kept as they come and go, so that the cap is
    // no scan of every connection at each accept.
    std::map<std::string, std::size_t, std::less<>> perAddress_;
};
