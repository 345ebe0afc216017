#include "client/session/ServerConnection.h"

#include "client/core/ServerTrust.h"
#include "client/session/Guarded.h"
#include "common/ReplyForm.h"
#include "platform/Handler.h"

ServerConnection::ServerConnection(std::uint16_t port, SessionConfig& config, QObject* parent)
    : QObject(parent), config_(config), socket_(port) {
    socket_.SetJoinRule(ReplyJoinRule());
    socket_.OnConnect = [this] {
        if (OnConnect) {
            OnConnect();
        }
    };
    socket_.OnRead = [this](std::string_view reply) {
        replyWait_.stop();
        if (OnReply) {
            OnReply(reply);
        }
    };
    // Any byte from the server shows it is there, however long a board takes to come; an
    // answer under way is then waited for as any other.
    socket_.OnBytes = [this] {
        if (replyWait_.isActive()) {
            replyWait_.start(ReplyWaitMs);
        }
    };
    socket_.OnDisconnect = [this] { Lost(); };
    // A first connection that never comes is a lost one too.
    socket_.OnFail = [this] { Lost(); };
    socket_.OnSecured = [this](const std::string& shown) { return Secured(shown); };
    socket_.OnHandshakeFailed = [this] { NoTls(); };
    socket_.OnFinished = [this] {
        if (OnFinished) {
            OnFinished();
        }
    };
    replyWait_.setSingleShot(true);
    OnSignal(&replyWait_, &QTimer::timeout, this, [this] {
        socket_.Close();
        Lost();
    });
}

// A new attempt opens with TLS; one under way (in the clear after a failed handshake, too)
// goes on as it is.
void ServerConnection::Open() {
    if (!socket_.IsClosed()) {
        return;
    }
    socket_.SetTls(true);
    pinned_ = config_.ServerKey(Address());
    socket_.Open();
}

bool ServerConnection::Secured(const std::string& shown) {
    switch (ServerTrust::Secured(pinned_, shown)) {
        case ServerTrust::Verdict::UseAndPin:
            // A pin that cannot be stored is said; this connection is still the one shown.
            Guarded(OnTrouble, [&] { config_.PinServerKey(Address(), shown); });
            pinned_ = shown;
            return true;
        case ServerTrust::Verdict::Use:
            return true;
        case ServerTrust::Verdict::KeyChanged:
            QMetaObject::invokeMethod(
                this,
                [this, pinned = pinned_, shown] {
                    if (OnKeyChanged) {
                        Guarded(OnTrouble, [&] { OnKeyChanged(pinned, shown); });
                    }
                },
                Qt::QueuedConnection);
            return false;
        case ServerTrust::Verdict::TryPlain:
        case ServerTrust::Verdict::Refuse:
            break;
    }
    return false;
}

void ServerConnection::NoTls() {
    if (ServerTrust::NoTls(pinned_) == ServerTrust::Verdict::TryPlain) {
        socket_.SetTls(false);
        socket_.Open();
        return;
    }
    if (OnRefused) {
        OnRefused();
    }
}

void ServerConnection::AcceptKey(const std::string& shown) {
    config_.PinServerKey(Address(), shown);
}

void ServerConnection::Close() {
    replyWait_.stop();
    socket_.Close();
}

void ServerConnection::Finish() {
    replyWait_.stop();
    socket_.Finish();
}

void ServerConnection::Send(std::string_view request, bool answered, int waitMs) {
    if (!socket_.IsConnected()) {
        return;
    }
    socket_.SendText(request);
    if (answered) {
        replyWait_.start(waitMs);
    }
}

void ServerConnection::Lost() {
    replyWait_.stop();
    if (OnLost) {
        OnLost();
    }
}
