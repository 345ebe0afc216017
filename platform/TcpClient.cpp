#include "platform/TcpClient.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "platform/ErrorBox.h"
#include "platform/SocketError.h"

TcpClient::TcpClient(std::uint16_t port, QObject* parent)
    : QObject(parent), port_(port), socket_(new QTcpSocket(this)) {
    connect(socket_, &QTcpSocket::connected, this, [this] {
        connected_ = true;
        // Short messages go out at once, not after the peer's delayed acknowledgement.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (OnConnect) {
            ErrorBox::Guard(OnConnect);
        }
    });
    reader_.OnMessage = [this](std::string_view message) {
        if (OnRead) {
            ErrorBox::Guard([&] { OnRead(message); });
        }
    };
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_->readAll();
        if (OnBytes) {
            ErrorBox::Guard(OnBytes);
        }
        reader_.Read(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        reader_.Flush();
        if (closing_) {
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
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        const bool attempt = !connected_;
        socket_->abort();
        if (finishing_) {
            finishing_ = false;
            Later(OnFinished);
        } else if (attempt && !closing_) {
            Later(OnFail);
        }
    });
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
    socket_->connectToHost(host, port_);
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

bool TcpClient::IsConnected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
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
