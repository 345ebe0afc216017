#include "client/session/ClientSession.h"

#include <QDateTime>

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
      refuseUnproven_(HostSetting::RefuseUnprovenPeers()),
      history_(this, [this](const QString& trouble) { view_.ShowStatus(trouble); }) {
    hub_.SetRefuseUnproven(refuseUnproven_);
    ServerSocket1.SetBindAddress(settings.HubAddress);
    ServerSocket1.SetJoinRule(PeerJoinRule());
    ClientSocketChat.SetJoinRule(PeerJoinRule());
    presence_.OnCertified = [this](const std::string& pem, const QSslCertificate& server) {
        Certified(pem, server);
    };
    presence_.OnBoard = [this](const MessageText& board) { history_.Board(board); };
    presence_.OnEnded = [this] {
        if (OnEnded) {
            OnEnded();
        }
    };

    ServerSocket1.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
        ServerSocket1ClientRead(connection, text);
    };
    ServerSocket1.OnClientGone = [this](std::uint64_t serial) {
        if (callUnderWay_.Active && !callUnderWay_.Outgoing && callUnderWay_.Serial == serial) {
            EndCall();
        }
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
    history_.Start(logOn.Name, logOn.Host);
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
    EndCall();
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
    Keep(State.MyName, text);
}

// Our own lines are ours for sure; another's is taken as proven when it names the person the
// call's hub proved (a hub relays lines as they come, so in a room others could name anyone).
void ClientSession::Keep(const MessageText& who, const MessageText& text) {
    const bool proven = who == State.MyName ||
                        (callUnderWay_.Active && who == callUnderWay_.Peer &&
                         (callUnderWay_.Outgoing ? ClientSocketChat.Tls() && identity_.Certified()
                                                 : ProvenCaller(callUnderWay_.Serial)));
    history_.Line(callUnderWay_.Thread, callUnderWay_.Active ? callUnderWay_.Peer : MessageText(),
                  who, proven, text);
}

bool ClientSession::ProvenCaller(std::uint64_t serial) {
    const TcpConnection* connection = ServerSocket1.Find(serial);
    return connection != nullptr && ProvenName(*connection) == callUnderWay_.Peer;
}

void ClientSession::BeginCall(const MessageText& peer, bool outgoing, std::uint64_t serial) {
    EndCall();
    callUnderWay_.Active = true;
    callUnderWay_.Outgoing = outgoing;
    callUnderWay_.Answered = false;
    callUnderWay_.Peer = peer;
    callUnderWay_.StartedMs = ConversationHistory::NowMs();
    callUnderWay_.Serial = serial;
    callUnderWay_.Thread =
        FromGbk(peer).toStdString() + "@" + std::to_string(callUnderWay_.StartedMs);
    for (const HistoryEntry& line : history_.LastWith(peer, HistoryLinesAtCallStart)) {
        const QString when = QDateTime::fromMSecsSinceEpoch(line.At).toString("MM-dd HH:mm");
        view_.AppendToTalkBoard(ToGbk(QStringLiteral("〔历史 ") + when + QStringLiteral("〕") +
                                      QString::fromStdString(line.Who) + ":" +
                                      QString::fromStdString(line.Text)));
    }
}

void ClientSession::EndCall() {
    if (!callUnderWay_.Active) {
        return;
    }
    const std::int64_t seconds =
        (ConversationHistory::NowMs() - callUnderWay_.StartedMs + 500) / 1000;
    history_.Call(callUnderWay_.Outgoing ? State.MyName : callUnderWay_.Peer,
                  callUnderWay_.Outgoing ? callUnderWay_.Peer : State.MyName,
                  callUnderWay_.StartedMs, seconds,
                  !callUnderWay_.Outgoing || callUnderWay_.Answered);
    callUnderWay_ = CallUnderWay();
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
            BeginCall(action.Caller, false, connection.Serial());
            [[fallthrough]];
        case HubAction::Kind::AcceptOwn:
            view_.ShowStatus(FromGbk(action.Status));
            connection.SendText(action.Answer);
            return;
        case HubAction::Kind::Refuse:
            history_.Call(action.Caller, State.MyName, ConversationHistory::NowMs(), 0, false);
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
    } else if (text.starts_with(PeerTexts::Accept)) {
        callUnderWay_.Answered = callUnderWay_.Active && callUnderWay_.Outgoing;
    } else if (text.starts_with(PeerTexts::Talk)) {
        const std::string_view line = text.substr(PeerTexts::Talk.size());
        view_.AppendToTalkBoard(MessageText(line));
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            Keep(MessageText(line.substr(0, colon)), MessageText(line.substr(colon + 1)));
        } else {
            Keep(MessageText(), MessageText(line));
        }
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
        callUnderWay_ = CallUnderWay();  // it never began
        history_.Call(State.MyName, call_.Callee(), ConversationHistory::NowMs(), 0, false);
        view_.NoticeRefused();
    }
    if (steps.GoHome) {
        BackToOwnHub();
    }
    if (steps.HomeCaption) {
        if (callUnderWay_.Outgoing) {
            EndCall();
        }
        view_.ShowHomeCaption();
    }
    if (steps.CallCaption) {
        view_.ShowCallCaption(*steps.CallCaption);
        BeginCall(*steps.CallCaption, true, 0);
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
