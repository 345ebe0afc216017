#include "client/session/ClientSession.h"

#include "common/PeerForm.h"
#include "common/PeerTexts.h"
#include "common/TlsOpening.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/HostSetting.h"
#include "platform/PeerCertificate.h"

namespace {

const QString OtherLeft = QStringLiteral("对方已离开");
const QString HomeUnreachable = QStringLiteral("无法连接本机的对话中心，正在重试");
const QString CalleeUnproven = QStringLiteral("未验证：对方的名字没有经过服务器证明，通话未加密");
const QString CalleeMismatch = QStringLiteral("对方证明的身份与所呼叫的人不符，呼叫已取消");
const QString UnprovenRefused = QStringLiteral("未验证的通话按管理员的设置不能接通");

}  // namespace

ClientSession::ClientSession(SessionView& view, SessionSettings settings)
    : ServerSocket1(settings.Hub, 5),
      ClientSocketChat(settings.Hub),
      view_(view),
      presence_(view, State, settings.Server,
                PresenceConnection::Polls{settings.FirstPollMs, settings.PollIntervalMs}),
      callWaitMs_(settings.CallWaitMs),
      refuseUnproven_(HostSetting::RefuseUnprovenPeers()) {
    hub_.SetRefuseUnproven(refuseUnproven_);
    ServerSocket1.SetBindAddress(settings.HubAddress);
    ServerSocket1.SetJoinRule(PeerJoinRule());
    ClientSocketChat.SetJoinRule(PeerJoinRule());
    presence_.OnCertified = [this](const std::string& pem, const QSslCertificate& server) {
        Certified(pem, server);
    };
    presence_.OnEnded = [this] {
        if (OnEnded) {
            OnEnded();
        }
    };

    ServerSocket1.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
        ServerSocket1ClientRead(connection, text);
    };
    ClientSocketChat.OnConnect = [this] { ClientSocketChatConnect(); };
    ClientSocketChat.OnRead = [this](std::string_view text) { ClientSocketChatRead(text); };
    ClientSocketChat.OnDisconnect = [this] {
        if (!closed_) {
            Take(call_.Lost());
        }
    };
    ClientSocketChat.OnFail = [this] {
        chatHandshake_.stop();
        if (!closed_) {
            Take(call_.Failed());
        }
    };
    ClientSocketChat.OnSecured = [this](const std::string&) { return ChatSecured(); };
    ClientSocketChat.OnHandshakeFailed = [this] { ChatInTheClear(); };
    chatHandshake_.setSingleShot(true);
    OnSignal(&chatHandshake_, &QTimer::timeout, this, [this] {
        if (!ClientSocketChat.IsConnected() && !ClientSocketChat.IsClosed()) {
            ChatInTheClear();
        }
    });
    renew_.setSingleShot(true);
    OnSignal(&renew_, &QTimer::timeout, this,
             [this] { presence_.Certify(identity_.PublicKeyPem()); });
    homeRetry_.setSingleShot(true);
    OnSignal(&homeRetry_, &QTimer::timeout, this, [this] {
        if (!closed_ && call_.Current() == CallMachine::Phase::Home) {
            BackToOwnHub();
        }
    });
    callWait_.setSingleShot(true);
    // A coarse timer may end early, and a call waits its full time.
    callWait_.setTimerType(Qt::PreciseTimer);
    OnSignal(&callWait_, &QTimer::timeout, this, [this] { Take(call_.WaitEnded()); });

    voice_.OnFrame = [this](std::string_view frame) { ClientSocketChat.SendText(frame); };
}

ClientSession::~ClientSession() {
    closed_ = true;
}

QString ClientSession::HomeCaption() const {
    return QStringLiteral("Kelvam-本地IP:") + QString::fromStdString(State.LocalIP);
}

QString ClientSession::CallCaption(const QString& callee) const {
    return HomeCaption() + QStringLiteral("正与") + callee + QStringLiteral("连接");
}

// A hub that cannot listen ends here, in the caller's error box: nothing else opens.
void ClientSession::LogOn(const LogOnDetails& logOn) {
    State.ServerHost = logOn.Host;
    State.LocalIP = logOn.LocalIP;
    State.MyName = logOn.Name;
    ServerSocket1.Open();
    presence_.Start(logOn);
    presence_.Certify(identity_.PublicKeyPem());
    ClientSocketChat.SetPort(ServerSocket1.Port());
    OpenChat(State.LocalIP, State.MyName);
}

// The server signed our key: from now on the hub proves this user and asks callers to prove
// themselves, and the chat connection does both. A certificate for another name or key, or
// from a server other than the one pinned, is not taken.
void ClientSession::Certified(const std::string& certificatePem, const QSslCertificate& server) {
    const bool first = !identity_.Certified();
    if (certificatePem.empty() || server.isNull() || !identity_.Certify(certificatePem) ||
        PeerCertificate::ProvenName(identity_.Certificate(), server) != State.MyName) {
        renew_.start(CertifyRetryMs);
        return;
    }
    issuer_ = server;
    renew_.start(static_cast<int>(PeerCertificate::ValiditySeconds / 2 * 1000));
    hub_.SetOwnName(State.MyName);
    ServerSocket1.SetTls(identity_.HubConfiguration());
    ClientSocketChat.SetIdentity(identity_.Certificate(), identity_.Key());
    // The own connection opened in the clear before; at home it comes back proving its name.
    if (first && !closed_ && call_.Current() == CallMachine::Phase::Home) {
        BackToOwnHub();
    }
}

// The hub goes first, so an invitation that comes while the log-off waits finds nobody.
void ClientSession::Close() {
    closed_ = true;  // a call still waiting gives up, nothing rejoins the hub
    callWait_.stop();
    homeRetry_.stop();
    renew_.stop();
    chatHandshake_.stop();
    SetVoice(false);
    ClientSocketChat.Close();
    ServerSocket1.Close();
    presence_.Close();
}

void ClientSession::FetchBoard() {
    presence_.FetchBoard();
}

void ClientSession::ClearBoard() {
    presence_.ClearBoard();
}

void ClientSession::LeaveMessage(std::string_view recipient, std::string_view content) {
    presence_.LeaveMessage(recipient, content);
}

void ClientSession::Dial(const std::string& address, const MessageText& callee) {
    Take(call_.Dial(address, callee));
}

// Sent as it is, also when it is empty or nobody listens.
void ClientSession::Say(const MessageText& text) {
    ClientSocketChat.SendText(PeerTexts::TalkLine(State.MyName, text));
    view_.AppendToTalkBoard(State.MyName + ":" + text);
}

void ClientSession::DialInTicked() {
    Take(call_.DialInTicked());
}

void ClientSession::ServerSocket1ClientRead(TcpConnection& connection, std::string_view text) {
    // A hub that cannot prove its user yet serves no TLS: a caller's hello is ended at once, so
    // the caller goes on in the clear without waiting.
    if (!identity_.Certified() && TlsOpening::Of(text) == TlsOpening::Kind::Tls) {
        connection.Close();
        return;
    }
    std::erase_if(provenNames_,
                  [this](const auto& entry) { return ServerSocket1.Find(entry.first) == nullptr; });
    std::vector<HubPeer> peers;
    for (const TcpConnection* open : ServerSocket1.Connections()) {
        peers.push_back({open->Serial(), open->RemoteAddress(), ProvenName(*open)});
    }
    const HubAction action =
        hub_.Read(peers, {connection.Serial(), connection.RemoteAddress(), ProvenName(connection)},
                  text, State.LocalIP, view_.DialIn());
    switch (action.What) {
        case HubAction::Kind::AcceptCall:
            Take(call_.Accepted());
            view_.CallComingIn();
            [[fallthrough]];
        case HubAction::Kind::AcceptOwn:
        case HubAction::Kind::Refuse:
            view_.ShowStatus(FromGbk(action.Status));
            connection.SendText(action.Answer);
            return;
        case HubAction::Kind::Relay:
            break;
    }
    for (const std::uint64_t receiver : action.Receivers) {
        if (TcpConnection* open = ServerSocket1.Find(receiver)) {
            open->SendText(text);
        }
    }
}

// Each connection's certificate is checked once, when its handshake is done.
std::optional<MessageText> ClientSession::ProvenName(const TcpConnection& connection) {
    const auto found = provenNames_.find(connection.Serial());
    if (found != provenNames_.end()) {
        return found->second;
    }
    const QSslCertificate shown = connection.PeerCertificate();
    if (shown.isNull()) {
        return std::nullopt;
    }
    return provenNames_[connection.Serial()] = PeerCertificate::ProvenName(shown, issuer_);
}

void ClientSession::ClientSocketChatConnect() {
    chatHandshake_.stop();
    const bool unproven = identity_.Certified() && !ClientSocketChat.Tls();
    Take(call_.Connected());
    if (unproven) {
        view_.ShowStatus(CalleeUnproven);
    }
}

void ClientSession::OpenChat(const std::string& address, const MessageText& expects) {
    ClientSocketChat.Close();
    chatHandshake_.stop();
    chatExpects_ = expects;
    ClientSocketChat.SetAddress(address);
    const bool own = expects == State.MyName;
    if (refuseUnproven_ && !own && !identity_.Certified()) {
        Abandon(UnprovenRefused);
        return;
    }
    ClientSocketChat.SetTls(identity_.Certified());
    ClientSocketChat.Open();
    if (identity_.Certified()) {
        chatHandshake_.start(ChatHandshakeMs);
    }
}

// The hub at the other end proved a name: the called person's, or ours at home.
bool ClientSession::ChatSecured() {
    chatHandshake_.stop();
    if (PeerCertificate::ProvenName(ClientSocketChat.PeerCertificate(), issuer_) == chatExpects_) {
        return true;
    }
    if (chatExpects_ == State.MyName) {
        QMetaObject::invokeMethod(
            this, [this] { Take(call_.Failed()); }, Qt::QueuedConnection);
    } else {
        Abandon(CalleeMismatch);
    }
    return false;
}

// The hub at the other end speaks only in the clear (an older client): called so, marked, or
// not at all where the administrator refuses unproven calls.
void ClientSession::ChatInTheClear() {
    chatHandshake_.stop();
    if (refuseUnproven_ && chatExpects_ != State.MyName) {
        ClientSocketChat.Close();
        Abandon(UnprovenRefused);
        return;
    }
    ClientSocketChat.Close();
    ClientSocketChat.SetTls(false);
    ClientSocketChat.Open();
}

void ClientSession::Abandon(const QString& why) {
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            if (!closed_) {
                view_.ShowStatus(why);
                Take(call_.Abandoned());
            }
        },
        Qt::QueuedConnection);
}

void ClientSession::ClientSocketChatRead(std::string_view text) {
    if (text.starts_with(PeerTexts::Refuse)) {
        Take(call_.Refused());
    } else if (text.starts_with(PeerTexts::Talk)) {
        view_.AppendToTalkBoard(MessageText(text.substr(PeerTexts::Talk.size())));
    } else if (text.starts_with(PeerTexts::Voice)) {
        PlayVoiceFrame(text);
    }
}

void ClientSession::Take(const CallMachine::Steps& steps) {
    if (steps.StopWait) {
        callWait_.stop();
    }
    if (steps.ConnectTo) {
        OpenChat(*steps.ConnectTo, call_.Callee());
    }
    if (steps.StartWait) {
        callWait_.start(callWaitMs_);
    }
    if (steps.SendInvite) {
        ClientSocketChat.SendText(PeerTexts::InviteMessage(State.MyName));
    }
    if (steps.NoticeRefused) {
        view_.NoticeRefused();
    }
    if (steps.GoHome) {
        BackToOwnHub();
    }
    if (steps.HomeCaption) {
        view_.ShowHomeCaption();
    }
    if (steps.CallCaption) {
        view_.ShowCallCaption(*steps.CallCaption);
    }
    if (steps.ClearDialIn) {
        view_.ClearDialIn();
    }
    if (steps.StatusOtherLeft) {
        view_.ShowStatus(OtherLeft);
    }
    if (steps.HomeUnreachable) {
        view_.ShowStatus(HomeUnreachable);
        homeRetry_.start(HomeRetryMs);
    }
}

void ClientSession::BackToOwnHub() {
    OpenChat(State.LocalIP, State.MyName);
}

void ClientSession::SetVoice(bool on) {
    voice_.SetVoice(on);
}
