#include "client/session/ClientSession.h"

#include "common/PeerForm.h"
#include "common/PeerTexts.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"

namespace {

const QString OtherLeft = QStringLiteral("对方已离开");
const QString HomeUnreachable = QStringLiteral("无法连接本机的对话中心，正在重试");

}  // namespace

ClientSession::ClientSession(SessionView& view, SessionSettings settings)
    : ServerSocket1(settings.Hub, 5),
      ClientSocketChat(settings.Hub),
      view_(view),
      presence_(view, State, settings.Server,
                PresenceConnection::Polls{settings.FirstPollMs, settings.PollIntervalMs}),
      callWaitMs_(settings.CallWaitMs) {
    ServerSocket1.SetBindAddress(settings.HubAddress);
    ServerSocket1.SetJoinRule(PeerJoinRule());
    ClientSocketChat.SetJoinRule(PeerJoinRule());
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
        if (!closed_) {
            Take(call_.Failed());
        }
    };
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
    ClientSocketChat.SetAddress(State.LocalIP);
    ClientSocketChat.SetPort(ServerSocket1.Port());
    ClientSocketChat.Open();
}

// The hub goes first, so an invitation that comes while the log-off waits finds nobody.
void ClientSession::Close() {
    closed_ = true;  // a call still waiting gives up, nothing rejoins the hub
    callWait_.stop();
    homeRetry_.stop();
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
    std::vector<HubPeer> peers;
    for (const TcpConnection* open : ServerSocket1.Connections()) {
        peers.push_back({open->Serial(), open->RemoteAddress()});
    }
    const HubAction action = hub_.Read(peers, {connection.Serial(), connection.RemoteAddress()},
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

void ClientSession::ClientSocketChatConnect() {
    Take(call_.Connected());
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
        ClientSocketChat.Close();
        ClientSocketChat.SetAddress(*steps.ConnectTo);
        ClientSocketChat.Open();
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
    ClientSocketChat.Close();
    ClientSocketChat.SetAddress(State.LocalIP);
    ClientSocketChat.Open();
}

void ClientSession::SetVoice(bool on) {
    voice_.SetVoice(on);
}
