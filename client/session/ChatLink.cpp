#include "client/session/ChatLink.h"

#include "common/PeerForm.h"
#include "platform/Handler.h"
#include "platform/PeerCertificate.h"

namespace {

const QString CalleeMismatch = QStringLiteral("对方证明的身份与所呼叫的人不符，呼叫已取消");
const QString UnprovenRefused = QStringLiteral("未验证的通话按管理员的设置不能接通");
const QString PlainCallDeclined = QStringLiteral("无法加密，呼叫已取消");
const QString ProvenPeerInTheClear =
    QStringLiteral("对方以前证明过身份，这次却不能加密连接，呼叫已取消（可能有人在中间）");

}  // namespace

// The port comes with each opening: every hub listens where its session could.
ChatLink::ChatLink(SessionConfig& config)
    : ClientSocketChat(0), config_(config), refuseUnproven_(config.RefuseUnprovenPeers()) {
    ClientSocketChat.SetJoinRule(PeerJoinRule());
    ClientSocketChat.OnConnect = [this] {
        handshake_.stop();
        unprovenThere_ = 0;
        if (Proven() && !Own()) {
            config_.RememberProvenPeer(server_, expects_);
        }
        if (OnConnect) {
            OnConnect(Unprotected());
        }
    };
    ClientSocketChat.OnRead = [this](std::string_view text) {
        const PeerMessage message = PeerReader::Read(text);
        if (message.What == PeerMessage::Kind::UnprovenMembers) {
            unprovenThere_ = static_cast<std::size_t>(message.Text[0] - '0');
        }
        if (OnMessage) {
            OnMessage(message);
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
    if (steppingDown_) {
        steppingDown_.reset();
        if (OnQuestionGone) {
            OnQuestionGone();
        }
    }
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
    if (certified_ && !Own()) {
        Later([this] { AskPlain(); });
        return;
    }
    OpenInTheClear();
}

// A callee that proved its name before and now cannot is somebody in the middle.
void ChatLink::AskPlain() {
    if (config_.PeerProvedBefore(server_, expects_)) {
        Abandon(ProvenPeerInTheClear);
        return;
    }
    if (!OnAskPlain) {
        Abandon(PlainCallDeclined);
        return;
    }
    steppingDown_ = generation_;
    OnAskPlain(expects_, [this, generation = generation_](bool yes) {
        if (steppingDown_ == generation) {
            StepDown(yes, PlainCallDeclined);
        }
    });
}

void ChatLink::StepDown(bool inTheClear, const QString& why) {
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
