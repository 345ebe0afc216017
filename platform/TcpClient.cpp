#include "platform/TcpClient.h"

#include <QHostAddress>
#include <QSslSocket>

#include "platform/ErrorBox.h"
#include "platform/SocketError.h"
#include "platform/TlsIdentity.h"

TcpClient::TcpClient(std::uint16_t port, QObject* parent)
    : QObject(parent), port_(port), socket_(new QSslSocket(this)) {
    connect(socket_, &QSslSocket::connected, this, [this] {
        // Short messages go out at once, not after the peer's delayed acknowledgement.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!tls_) {
            Stands();
        }
    });
    // The key is judged before anything is sent: a connection whose key is refused goes at
    // once, having carried nothing of ours.
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        const QString shown = TlsIdentity::FingerprintOf(socket_->peerCertificate());
        if (OnSecured && !OnSecured(shown.toStdString())) {
            Close();
            return;
        }
        Stands();
    });
    reader_.OnMessage = [this](std::string_view message) {
        if (OnRead) {
            ErrorBox::Guard([&] { OnRead(message); });
        }
    };
    connect(socket_, &QSslSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_->readAll();
        if (OnBytes) {
            ErrorBox::Guard(OnBytes);
        }
        reader_.Read(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    });
    connect(socket_, &QSslSocket::bytesWritten, this, [this] {
        if (OnWritten) {
            ErrorBox::Guard(OnWritten);
        }
    });
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, [this] {
        if (OnWritten) {
            ErrorBox::Guard(OnWritten);
        }
    });
    connect(socket_, &QSslSocket::disconnected, this, [this] {
        reader_.Flush();
        // An attempt that never stood is reported by the error that ended it.
        if (closing_ || !connected_) {
            return;
        }
        if (finishing_) {
            finishing_ = false;
            Later(OnFinished);
            return;
        }
        // After the socket has finished going down, so that the handler may open it again.
        Later(OnDisconnect);
    });
    connect(socket_, &QSslSocket::errorOccurred, this, [this] {
        const bool attempt = !connected_;
        const bool handshake = tls_ && socket_->state() == QAbstractSocket::ConnectedState;
        socket_->abort();
        if (finishing_) {
            finishing_ = false;
            Later(OnFinished);
        } else if (attempt && !closing_) {
            Later(handshake ? OnHandshakeFailed : OnFail);
        }
    });
}

void TcpClient::Stands() {
    connected_ = true;
    if (OnConnect) {
        ErrorBox::Guard(OnConnect);
    }
}

// Runs the hook once control is back in the event loop, unless this end has opened a new
// connection meanwhile, whose news it would not be.
void TcpClient::Later(const std::function<void()>& hook) {
    QMetaObject::invokeMethod(
        this,
        [this, &hook, attempt = attempt_] {
            if (hook && attempt == attempt_) {
                ErrorBox::Guard(hook);
            }
        },
        Qt::QueuedConnection);
}

void TcpClient::Open() {
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    if (address_.empty()) {
        throw SocketError(EDESTADDRREQ, "connect");
    }
    QHostAddress host;
    if (!host.setAddress(QString::fromStdString(address_)) ||
        host.protocol() != QAbstractSocket::IPv4Protocol) {
        return;
    }
    reader_.Clear();
    connected_ = false;
    ++attempt_;
    QHostAddress local;
    if (local.setAddress(QString::fromStdString(localAddress_)) &&
        local.protocol() == QAbstractSocket::IPv4Protocol && !socket_->bind(local)) {
        socket_->abort();
    }
    if (!tls_) {
        socket_->connectToHost(host, port_);
        return;
    }
    // The server's certificate is its own, signed by itself: what counts is its key, which
    // OnSecured judges against the one pinned for the address.
    socket_->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket_->setProtocol(QSsl::TlsV1_2OrLater);
    socket_->connectToHostEncrypted(host.toString(), port_);
    reader_.WatchEncrypted(socket_);
}

void TcpClient::SetIdentity(const QSslCertificate& certificate, const QSslKey& key) {
    socket_->setLocalCertificate(certificate);
    socket_->setPrivateKey(key);
}

QSslCertificate TcpClient::PeerCertificate() const {
    return socket_->isEncrypted() ? socket_->peerCertificate() : QSslCertificate();
}

void TcpClient::Finish() {
    if (!IsConnected()) {
        Close();
        Later(OnFinished);
        return;
    }
    finishing_ = true;
    socket_->disconnectFromHost();
}

void TcpClient::Close() {
    reader_.Clear();
    finishing_ = false;
    closing_ = true;
    socket_->abort();
    closing_ = false;
}

bool TcpClient::IsClosed() const {
    return socket_->state() == QAbstractSocket::UnconnectedState;
}

bool TcpClient::IsConnected() const {
    return connected_ && socket_->state() == QAbstractSocket::ConnectedState;
}

std::int64_t TcpClient::Queued() const {
    return socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
}

void TcpClient::SendText(std::string_view text) {
    if (IsConnected()) {
        socket_->write(text.data(), static_cast<qint64>(text.size()));
    }
}

std::string TcpClient::LocalAddress() const {
    bool isIpv4 = false;
    const quint32 address = socket_->localAddress().toIPv4Address(&isIpv4);
    return QHostAddress(isIpv4 ? address : 0).toString().toStdString();
}
