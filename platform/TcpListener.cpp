#include "platform/TcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "common/LimitLog.h"
#include "common/TlsOpening.h"
#include "platform/ErrorBox.h"
#include "platform/SocketError.h"

TcpConnection::TcpConnection(QTcpSocket* socket, std::uint64_t serial)
    : QObject(socket), socket_(socket), serial_(serial) {
    bool isIpv4 = false;
    const quint32 address = socket->peerAddress().toIPv4Address(&isIpv4);
    remoteAddress_ = QHostAddress(isIpv4 ? address : 0).toString().toStdString();
}

void TcpConnection::SendText(std::string_view text) {
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // A connection that ends in here (cut off below, or a write the peer reset) is forgotten
    // only once the sender has returned: it may be walking what a forgotten connection
    // takes with it.
    sending_ = true;
    if (socket_->bytesToWrite() > WriteQueueLimit) {
        socket_->abort();
    } else {
        socket_->write(text.data(), static_cast<qint64>(text.size()));
        // Written now, as far as the network takes it: left to the next turn of the loop,
        // each reply would first be watched for and then unwatched, which among thousands
        // of connections costs the server more than the write itself.
        socket_->flush();
    }
    sending_ = false;
}

std::int64_t TcpConnection::Queued() const {
    return socket_->bytesToWrite();
}

QSslCertificate TcpConnection::PeerCertificate() const {
    const auto* tls = qobject_cast<const QSslSocket*>(socket_);
    return protected_ && tls != nullptr && tls->isEncrypted() ? tls->peerCertificate()
                                                              : QSslCertificate();
}

void TcpConnection::GoOnReading() {
    if (!held_) {
        return;
    }
    held_ = false;
    if (socket_->bytesAvailable() > 0 && read_) {
        read_();
    }
}

void TcpConnection::Close() {
    socket_->disconnectFromHost();
}

TcpListener::TcpListener(std::uint16_t port, int backlog, QObject* parent)
    : QObject(parent), port_(port), backlog_(backlog) {}

TcpListener::~TcpListener() {
    Close();
}

// The socket is made by hand so that the backlog and the failing call are exactly known.
void TcpListener::Open() {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        throw SocketError(errno, "socket");
    }
    // Lets a restarted server take its port back at once; a second listener still fails.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bindAddress_.empty() &&
        ::inet_pton(AF_INET, bindAddress_.c_str(), &address.sin_addr) != 1) {
        ::close(descriptor);
        throw SocketError(EINVAL, "bind");
    }
    const char* failed = nullptr;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failed = "bind";
    } else if (::listen(descriptor, backlog_) != 0) {
        failed = "listen";
    }
    if (failed != nullptr) {
        const int code = errno;
        ::close(descriptor);
        throw SocketError(code, failed);
    }
    descriptor_ = descriptor;
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
}

void TcpListener::Close() {
    std::vector<TcpConnection*> closing;
    closing.swap(connections_);
    perAddress_.clear();
    for (TcpConnection* connection : closing) {
        connection->socket_->disconnect(this);
        connection->reader_.Clear();
        connection->socket_->abort();
        connection->socket_->deleteLater();
    }
    delete notifier_;
    notifier_ = nullptr;
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool TcpListener::IsOpen() const {
    return descriptor_ >= 0;
}

// Connections are kept in acceptance order, which is the order of their serials: a reply to
// one of thousands finds it by halving, not by a walk.
std::vector<TcpConnection*>::const_iterator TcpListener::Position(std::uint64_t serial) const {
    return std::lower_bound(
        connections_.begin(), connections_.end(), serial,
        [](const TcpConnection* open, std::uint64_t wanted) { return open->Serial() < wanted; });
}

TcpConnection* TcpListener::Find(std::uint64_t serial) const {
    const auto found = Position(serial);
    return found != connections_.end() && (*found)->Serial() == serial ? *found : nullptr;
}

std::uint16_t TcpListener::Port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (descriptor_ < 0 ||
        ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// Takes every waiting connection. Out of descriptors, the waiting ones stay in the backlog and
// accepting pauses for a moment instead of failing again and again at once.
void TcpListener::Accept() {
    while (descriptor_ >= 0) {
        const int accepted = ::accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                notifier_->setEnabled(false);
                QTimer::singleShot(AcceptPauseMs, notifier_,
                                   [this] { notifier_->setEnabled(true); });
                return;
            }
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
                continue;
            }
            return;  // nothing more waits (or the listener failed: the next turn tells)
        }
        QTcpSocket* socket = nullptr;
        if (tls_) {
            auto* offering = new QSslSocket(this);
            offering->setSslConfiguration(*tls_);
            socket = offering;
        } else {
            socket = new QTcpSocket(this);
        }
        if (!socket->setSocketDescriptor(accepted)) {
            ::close(accepted);
            delete socket;
            continue;
        }
        // Short messages (talk lines, voice frames, replies) go out at once, not after the
        // peer's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        static std::uint64_t serial = 0;
        auto* connection = new TcpConnection(socket, ++serial);
        if (Crowded(connection->RemoteAddress())) {
            LimitLog::Once(name_ + ": connections from one address capped at " +
                           std::to_string(perAddressLimit_) + "; further ones are ended");
            socket->abort();
            delete socket;  // and the connection, its child
            continue;
        }
        connections_.push_back(connection);
        ++perAddress_[connection->RemoteAddress()];
        connection->deciding_ = tls_.has_value();
        if (joinRule_) {
            connection->reader_.SetRule(*joinRule_);
        }
        if (idleLimitMs_ > 0) {
            QTimer::singleShot(idleLimitMs_, connection, [this, connection] {
                if (!connection->spoken_ && !(keepIdle_ && keepIdle_(*connection))) {
                    LimitLog::Once(name_ + ": connections silent for " +
                                   std::to_string(idleLimitMs_ / 1000) +
                                   " s after opening are ended");
                    connection->socket_->abort();
                }
            });
        }
        connection->reader_.OnMessage = [this, connection](std::string_view message) {
            connection->spoken_ = true;
            if (OnClientRead) {
                ErrorBox::Guard([&] { OnClientRead(*connection, message); });
            }
        };
        connection->read_ = [this, connection] { Serve(connection); };
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { Serve(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            if (!connection->sending_) {
                Gone(connection);
                return;
            }
            const QPointer<TcpListener> listener(this);
            QTimer::singleShot(0, connection, [listener, connection] {
                if (listener) {
                    listener->Gone(connection);
                }
            });
        });
    }
}

// What waits of a raw connection is handed over first, then what a join rule still holds.
void TcpListener::Gone(TcpConnection* connection) {
    connection->held_ = false;
    if (connection->raw_ && connection->socket_->bytesAvailable() > 0) {
        Serve(connection);
    }
    connection->reader_.Flush();
    Forget(connection);
}

void TcpListener::Serve(TcpConnection* connection) {
    if (connection->held_) {
        return;
    }
    if (connection->deciding_ && Opens(*connection)) {
        return;
    }
    const QByteArray bytes = connection->socket_->readAll();
    const std::string_view read(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!connection->routed_ && !read.empty()) {
        connection->routed_ = true;
        connection->raw_ = rawOpening_ && rawOpening_(read.front());
        connection->spoken_ = connection->raw_;
        if (connection->raw_) {
            // A raw peer may send faster than its handler takes it (a file to a disk
            // slower than the link): what is not read waits in the system, and the
            // peer is held back, instead of growing this process.
            connection->socket_->setReadBufferSize(RawReadBufferBytes);
        }
    }
    if (connection->raw_) {
        if (OnRawRead) {
            ErrorBox::Guard([&] { OnRawRead(*connection, read); });
        }
        return;
    }
    connection->reader_.Read(read);
}

// The first byte of a connection offered TLS: a handshake's starts TLS, whose data comes with
// later notifications; anything else is read as plain. Peeking leaves the byte for whichever.
bool TcpListener::Opens(TcpConnection& connection) {
    char first = 0;
    const qint64 peeked = connection.socket_->peek(&first, 1);
    switch (TlsOpening::Of(std::string_view(&first, peeked == 1 ? 1 : 0))) {
        case TlsOpening::Kind::Undecided:
            return true;
        case TlsOpening::Kind::Plain:
            connection.deciding_ = false;
            return false;
        case TlsOpening::Kind::Tls:
            connection.deciding_ = false;
            break;
    }
    connection.protected_ = true;
    auto* socket = static_cast<QSslSocket*>(connection.socket_);
    connection.reader_.WatchEncrypted(socket);
    socket->startServerEncryption();
    QTimer::singleShot(handshakeLimitMs_, &connection, [this, socket] {
        if (!socket->isEncrypted()) {
            LimitLog::Once(name_ + ": TLS handshakes not done within " +
                           std::to_string(handshakeLimitMs_ / 1000) + " s are ended");
            socket->abort();
        }
    });
    return true;
}

bool TcpListener::Crowded(const std::string& address) const {
    if (perAddressLimit_ == 0 || address == exemptAddress_) {
        return false;
    }
    const auto open = perAddress_.find(address);
    return open != perAddress_.end() && open->second >= perAddressLimit_;
}

void TcpListener::Forget(TcpConnection* connection) {
    const auto found = Position(connection->Serial());
    if (found != connections_.end() && *found == connection) {
        connections_.erase(found);
        const auto open = perAddress_.find(connection->RemoteAddress());
        if (--open->second == 0) {
            perAddress_.erase(open);
        }
        connection->socket_->deleteLater();
        if (OnClientGone) {
            OnClientGone(connection->Serial());
        }
    }
}
