#include "client/session/ChatLink.h"

#include "common/PeerForm.h"
#include "platform/Handler.h"
#include "platform/PeerCertificate.h"

namespace {

const QString CalleeMismatch = QStringLiteral("对方证明的身份与所呼叫的人不符，呼叫已取消");
const QString UnprovenRefused = QStringLiteral("未验证的通话按管理员的设置不能接通");

}  // namespace

// The port comes with each opening: every hub listens where its session could.
ChatLink::ChatLink(bool refuseUnproven) : ClientSocketChat(0), refuseUnproven_(refuseUnproven) {
    ClientSocketChat.SetJoinRule(PeerJoinRule());
    ClientSocketChat.OnConnect = [this] {
        handshake_.stop();
        if (OnConnect) {
            OnConnect(Unprotected());
        }
    };
    ClientSocketChat.OnRead = [this](std::string_view text) {
        if (OnMessage) {
            OnMessage(PeerReader::Read(text));
        }
    };
    ClientSocketChat.OnDisconnect = [this] {
        if (OnLost) {
            OnLost();
        }
    };
    ClientSocketChat.OnFail = [this] {
        handshake_.stop();
        if (OnFail) {
            OnFail();
        }
    };
    ClientSocketChat.OnSecured = [this](const std::string&) { return Secured(); };
    ClientSocketChat.OnHandshakeFailed = [this] { InTheClear(); };
    handshake_.setSingleShot(true);
    OnSignal(&handshake_, &QTimer::timeout, this, [this] {
        if (!ClientSocketChat.IsConnected() && !ClientSocketChat.IsClosed()) {
            InTheClear();
        }
    });
}

void ChatLink::Certified(const QSslCertificate& certificate, const QSslKey& key,
                         const QSslCertificate& issuer) {
    certified_ = true;
    issuer_ = issuer;
    ClientSocketChat.SetIdentity(certificate, key);
}

void ChatLink::Open(const std::string& address, std::uint16_t port, const MessageText& expects) {
    Close();
    expects_ = expects;
    ClientSocketChat.SetAddress(address);
    ClientSocketChat.SetPort(port);
    if (refuseUnproven_ && !Own() && !certified_) {
        Abandon(UnprovenRefused);
        return;
    }
    ClientSocketChat.SetTls(certified_);
    ClientSocketChat.Open();
    if (certified_) {
        handshake_.start(HandshakeMs);
    }
}

void ChatLink::Close() {
    ++generation_;
    handshake_.stop();
    ClientSocketChat.Close();
}

// The hub at the other end proved a name: the called person's, or ours at home.
bool ChatLink::Secured() {
    handshake_.stop();
    if (PeerCertificate::ProvenName(ClientSocketChat.PeerCertificate(), issuer_) == expects_) {
        return true;
    }
    if (Own()) {
        Later([this] {
            if (OnFail) {
                OnFail();
            }
        });
    } else {
        Abandon(CalleeMismatch);
    }
    return false;
}

// The hub at the other end speaks only in the clear (an older client, or somebody in the middle
// who makes it look so): called so at home; another's not at all where the administrator
// refuses unproven calls, and otherwise only once the session decided it may be.
void ChatLink::InTheClear() {
    handshake_.stop();
    ClientSocketChat.Close();
    if (refuseUnproven_ && !Own()) {
        Abandon(UnprovenRefused);
        return;
    }
    if (certified_ && !Own() && OnStepDown) {
        steppingDown_ = generation_;
        Later([this] { OnStepDown(expects_); });
        return;
    }
    OpenInTheClear();
}

void ChatLink::StepDown(bool inTheClear, const QString& why) {
    if (steppingDown_ != generation_) {
        return;
    }
    steppingDown_.reset();
    if (inTheClear) {
        OpenInTheClear();
    } else {
        Abandon(why);
    }
}

void ChatLink::OpenInTheClear() {
    ClientSocketChat.SetTls(false);
    ClientSocketChat.Open();
}

void ChatLink::Abandon(const QString& why) {
    Later([this, why] {
        if (OnAbandon) {
            OnAbandon(why);
        }
    });
}

void ChatLink::Later(const std::function<void()>& hook) {
    QMetaObject::invokeMethod(
        this,
        [this, hook, generation = generation_] {
            if (generation == generation_) {
                hook();
            }
        },
        Qt::QueuedConnection);
}
