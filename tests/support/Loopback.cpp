/*
 * Finds free loopback ports and opens client connections for tests whose server shares their event
 * loop. The port functions release the port on return, so the test has to open its listener before
 * something else takes it. LoopbackClient connects in its constructor and waits through QTest,
 * which goes on processing events, so the server can accept and answer meanwhile; a blocking wait
 * would stall it.
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <stdexcept>

// Probed on every address: a server that then listens on all of them must not meet another
// test's connection bound to one loopback address at that port.
std::uint16_t FreePort() {
    // Port 0 lets the system choose; a returned 0 means that listening failed.
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, 0) ? probe.serverPort() : 0;
}

std::uint16_t FreePortAt(const char* first, const char* second) {
    // The second listener needs the very port the first was given. If it is taken there, both
    // close at the end of the round and another port is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer one;
        QTcpServer other;
        if (one.listen(QHostAddress(QString::fromLatin1(first)), 0) &&
            other.listen(QHostAddress(QString::fromLatin1(second)), one.serverPort())) {
            return one.serverPort();
        }
    }
    throw std::runtime_error("no port free at both test addresses");
}

int ConnectWithoutWaiting(std::uint16_t port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect usually reports EINPROGRESS while the handshake goes on, which counts
    // as started.
    if (descriptor < 0 ||
        (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
         errno != EINPROGRESS)) {
        throw std::runtime_error("cannot start a test connection");
    }
    return descriptor;
}

LoopbackClient::LoopbackClient(std::uint16_t port, const char* from) {
    // The source address has to be bound before connecting.
    if (from != nullptr && !socket_.bind(QHostAddress(QString::fromLatin1(from)))) {
        throw std::runtime_error("cannot bind a test client to its address");
    }
    socket_.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; },
                         5000)) {
        throw std::runtime_error("cannot connect to the server under test");
    }
}

void LoopbackClient::Send(const std::string& bytes) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_.flush();
}

std::string LoopbackClient::Receive(int timeoutMs) {
    // An empty result means that nothing came in time.
    if (!QTest::qWaitFor([&] { return socket_.bytesAvailable() > 0; }, timeoutMs)) {
        return {};
    }
    // Let the rest of a reply that the network cut in two arrive as well.
    QTest::qWait(10);
    const QByteArray bytes = socket_.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string LoopbackClient::ReceiveFor(int ms) {
    QTest::qWait(ms);
    const QByteArray bytes = socket_.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool LoopbackClient::WaitForDisconnect(int timeoutMs) {
    return QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                           timeoutMs);
}
