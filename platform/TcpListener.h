#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QTcpServer;
class QTcpSocket;

// One accepted connection of a TcpListener. It lives as long as its socket, which goes at the
// next turn of the event loop after the connection closes, so a handler may go on using it.
class TcpConnection : public QObject {
  public:
    explicit TcpConnection(QTcpSocket* socket);

    // The remote end's IPv4 address as dotted-quad text, worked out once per connection.
    const std::string& RemoteAddress() const { return remoteAddress_; }
    // Queues the whole text. A peer that stops reading while more than WriteQueueLimit
    // bytes wait for it is cut off rather than allowed to eat the server's memory.
    void SendText(std::string_view text);
    void Close();

    static constexpr std::int64_t WriteQueueLimit = 1 << 20;

  private:
    friend class TcpListener;
    QTcpSocket* socket_;
    std::string remoteAddress_;
};

// A non-blocking TCP listener on every local IPv4 address, served by the event loop. Each read
// notification of a connection hands over everything received so far as one text, to a handler
// that runs through ErrorBox::Guard; errors on connections go no further; closed connections
// just go.
class TcpListener : public QObject {
  public:
    TcpListener(std::uint16_t port, int backlog, QObject* parent = nullptr);
    ~TcpListener() override;

    // Throws SocketError naming the call that failed (socket, bind, listen).
    void Open();
    // Closes every connection, then the listener.
    void Close();
    bool IsOpen() const;
    std::uint16_t Port() const;
    std::size_t ConnectionCount() const { return connections_.size(); }

    std::function<void(TcpConnection&, std::string_view)> OnClientRead;

  private:
    void Accept();
    void Forget(TcpConnection* connection);

    std::uint16_t port_;
    int backlog_;
    QTcpServer* server_;
    std::vector<TcpConnection*> connections_;
};
