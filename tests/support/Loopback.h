#pragma once

#include <QTcpSocket>
#include <cstdint>
#include <string>

// A port that nobody listens on now, for a listener that the test opens there later.
std::uint16_t FreePort();
// A port that nobody listens on now at either loopback address, for two listeners of one port
// (a hub and a stand-in for another user's hub): a port free at the first alone may be taken
// at the second, by another test's connection from there.
std::uint16_t FreePortAt(const char* first, const char* second);

// Starts a connect to `port` of 127.0.0.1 from a non-blocking socket and returns at once with
// its descriptor, which the caller closes: writable once the connection is made.
int ConnectWithoutWaiting(std::uint16_t port);

// A test's own client connection on loopback, driven without blocking the event loop the
// server under test runs in.
class LoopbackClient {
  public:
    // Connects to `port` of 127.0.0.1, from the loopback address `from` when one is given.
    explicit LoopbackClient(std::uint16_t port, const char* from = nullptr);

    void Send(const std::string& bytes);
    // Waits (serving events meanwhile) until bytes arrive, and returns all that came.
    std::string Receive(int timeoutMs = 5000);
    // Sends a request and returns its reply.
    std::string Exchange(const std::string& request) {
        Send(request);
        return Receive();
    }
    // Serves events for `ms` and returns whatever arrived meanwhile (usually nothing).
    std::string ReceiveFor(int ms);
    bool WaitForDisconnect(int timeoutMs = 5000);

    QTcpSocket& Socket() { return socket_; }

  private:
    QTcpSocket socket_;
};
