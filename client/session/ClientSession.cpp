#include "client/session/ClientSession.h"

#include <utility>

#include "common/PeerTexts.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"

namespace {

const QString OtherLeft = QStringLiteral("对方已离开");
const QString HomeUnreachable = QStringLiteral("无法连接本机的对话中心，正在重试");
const QString CalleeUnproven = QStringLiteral("未验证：对方的名字没有经过服务器证明，通话未加密");

}  // namespace

ClientSession::ClientSession(SessionView& view, SessionConfig& config, SessionSettings settings)
    : view_(view),
      presence_(view, State, config, settings.Server,
                PresenceConnection::Polls{settings.FirstPollMs, settings.PollIntervalMs}),
      hub_(settings.Hub, settings.HubAddress, config.RefuseUnprovenPeers()),
      chat_(config),
      files_(hub_, view, config.FileLimits(), config.RefuseUnprovenPeers()),
      history_(
          this, [this](const QString& trouble) { view_.ShowStatus(trouble); }, config),
      marks_(view),
      callWaitMs_(settings.CallWaitMs),
      firstPollMs_(settings.FirstPollMs),
      pollIntervalMs_(settings.PollIntervalMs),
      usualHubPort_(settings.UsualHub != 0 ? settings.UsualHub : settings.Hub),
      hubPortFixed_(settings.HubPortFixed),
      hubLast_(settings.HubLast) {
    files_.SetFolder(config.DownloadFolder());
    files_.SetRateInCall(config.FileRateInCall());
    files_.HubPortOf = [this](const MessageText& user, const std::string& address) {
        return HubPortOf(user, address);
    };
    presence_.OnCertified = [this](const std::string& pem, const QSslCertificate& server) {
        Certified(pem, server);
    };
    presence_.OnBoard = [this](const MessageText& board) { history_.Board(board); };
    files_.OnFileDone = [this](bool sent, const QString& peer, bool proven,
                               const std::filesystem::path& local, std::uint64_t size,
                               const std::string& sha256Hex) {
        history_.File(sent, peer, proven, local, size, sha256Hex);
    };
    presence_.OnEnded = [this] {
        if (OnEnded) {
            OnEnded();
        }
    };
    credentials_.OnAsk = [this](const std::string& publicKeyPem) {
        presence_.Certify(publicKeyPem);
    };

    hub_.OnInvitation = [this](const HubAction& action, std::uint64_t serial) {
        Invited(action, serial);
    };
    hub_.OnGone = [this](std::uint64_t serial) { Take(call_.CallerGone(serial)); };
    hub_.OnQuestionGone = [this] { view_.WithdrawQuestion(); };
    hub_.OnMembersChanged = [this] { RefreshMarks(); };

    chat_.OnAskPlain = [this](const MessageText& callee, std::function<void(bool)> answer) {
        view_.AskPlainCall(callee, std::move(answer));
    };
    chat_.OnQuestionGone = [this] { view_.WithdrawQuestion(); };
    chat_.OnConnect = [this](bool unproven) {
        Take(call_.Connected());
        if (unproven) {
            view_.ShowStatus(CalleeUnproven);
        }
    };
    chat_.OnMessage = [this](const PeerMessage& message) { Heard(message); };
    chat_.OnLost = [this] {
        if (!closed_) {
            Take(call_.Lost());
        }
    };
    chat_.OnFail = [this] {
        if (!closed_) {
            Take(call_.Failed());
        }
    };
    chat_.OnAbandon = [this](const QString& why) {
        if (!closed_) {
            view_.ShowStatus(why);
            Take(call_.Abandoned());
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

    // Live sound is not held: before the callee's hub answers, it would only spoil the
    // invitation.
    voice_.OnFrame = [this](std::string_view frame) {
        if (!Inviting()) {
            chat_.Send(frame);
        }
    };
    voice_.OnTrouble = [this](const std::exception& error) {
        view_.ShowError(FromGbk(error.what()));
    };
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
    hub_.SetLocalIP(State.LocalIP);
    hub_.SetOwnName(State.MyName);
    files_.SetOwnName(State.MyName);
    hub_.Open(!hubPortFixed_, hubLast_);
    State.HubPort = hub_.Port();
    presence_.Start(logOn);
    credentials_.Ask();
    reminders_.Start(firstPollMs_, pollIntervalMs_);
    chat_.SetOwner(State.MyName, State.ServerHost);
    BackToOwnHub();
}

// The server signed our key: from now on the hub proves this user and asks callers to prove
// themselves, and the chat connection does both.
void ClientSession::Certified(const std::string& certificatePem, const QSslCertificate& server) {
    const bool first = !credentials_.Proven();
    if (!credentials_.Take(certificatePem, server, State.MyName)) {
        return;
    }
    const PeerIdentity& identity = credentials_.Identity();
    hub_.Certified(identity.Certificate().publicKey(), identity.HubConfiguration(),
                   credentials_.Issuer());
    chat_.Certified(identity.Certificate(), identity.Key(), credentials_.Issuer());
    files_.Certified(identity.Certificate(), identity.Key(), credentials_.Issuer());
    // The own connection opened in the clear before; at home it comes back proving its name.
    if (first && !closed_ && call_.Current() == CallMachine::Phase::Home) {
        BackToOwnHub();
    }
}

// The hub goes first, so an invitation that comes while the log-off waits finds nobody.
void ClientSession::Close() {
    closed_ = true;  // a call still waiting gives up, nothing rejoins the hub
    Take(call_.Closing());
    callWait_.stop();
    homeRetry_.stop();
    credentials_.Stop();
    reminders_.Stop();
    files_.CancelAll();
    SetVoice(false);
    chat_.Close();
    hub_.Close();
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

// Sent as it is, also when it is empty or nobody listens; held while a call's invitation
// waits for its answer.
void ClientSession::Say(const MessageText& text) {
    MessageText line = PeerTexts::TalkLine(State.MyName, text);
    if (Inviting()) {
        held_.push_back(std::move(line));
    } else {
        chat_.Send(line);
    }
    view_.AppendToTalkBoard(State.MyName + ":" + text);
    history_.Line(State.MyName, true, text);
}

void ClientSession::SetDialIn(bool on) {
    const bool ticked = on && !hub_.DialIn;
    hub_.DialIn = on;
    if (ticked) {
        Take(call_.DialInTicked());
    }
}

// Our own lines are ours for sure. Another's is proven when the hub the chat connection is in
// proved itself and vouched for the speaker: a protected hub writes every member's name itself
// and marks those it cannot vouch for; an old hub relays whatever its members wrote.
bool ClientSession::Vouched(const MessageText& speaker) const {
    return chat_.Proven() && !speaker.starts_with(HubRelay::UnprovenMark);
}

void ClientSession::ShowLastLinesWith(const MessageText& peer) {
    for (const MessageText& line : history_.LastLinesWith(peer, HistoryLinesAtCallStart)) {
        view_.AppendToTalkBoard(line);
    }
}

void ClientSession::Invited(const HubAction& action, std::uint64_t serial) {
    switch (action.What) {
        case HubAction::Kind::AcceptCall:
            Take(call_.Accepted(action.Caller, serial));
            break;
        case HubAction::Kind::Refuse:
            Take(call_.Declined(action.Caller));
            break;
        case HubAction::Kind::Ask:
            // An answer about a caller that has gone meanwhile does nothing.
            view_.AskUnprovenCaller(action.Caller,
                                    [this, serial](bool yes) { hub_.Answer(serial, yes); });
            break;
        case HubAction::Kind::AcceptOwn:
        case HubAction::Kind::Relay:
            break;
    }
    view_.ShowStatus(FromGbk(action.Status));
}

void ClientSession::Heard(const PeerMessage& message) {
    switch (message.What) {
        case PeerMessage::Kind::Refuse:
            Take(call_.Refused());
            break;
        case PeerMessage::Kind::Accept: {
            const std::vector<MessageText> held = std::exchange(held_, {});
            Take(call_.Answered());
            for (const MessageText& line : held) {
                chat_.Send(line);
            }
            break;
        }
        case PeerMessage::Kind::TalkLine:
            view_.AppendToTalkBoard(message.Line);
            history_.Line(message.Name, Vouched(message.Name), message.Text);
            break;
        case PeerMessage::Kind::VoiceFrame:
            voice_.PlayVoiceFrame(message.Text);
            break;
        case PeerMessage::Kind::UnprovenMembers:
            RefreshMarks();
            break;
        case PeerMessage::Kind::Invitation:
        case PeerMessage::Kind::Other:
            break;
    }
}

bool ClientSession::SendFilesInCall(const std::vector<std::filesystem::path>& picked) {
    const std::optional<CallMachine::Record>& call = call_.UnderWay();
    if (!call) {
        return false;
    }
    // A callee is reached at the hub the chat connection is in; a caller at its own hub, on
    // the address it called from.
    std::string address = chat_.Socket().Address();
    if (!call->Outgoing) {
        const TcpConnection* caller = hub_.Find(call->Serial);
        address = caller != nullptr ? caller->RemoteAddress() : std::string();
    }
    if (address.empty()) {
        return false;
    }
    files_.Send(call->Peer, address, picked);
    return true;
}

MessageText ClientSession::Caller(const CallMachine::Record& call) const {
    return call.Outgoing ? State.MyName : call.Peer;
}

MessageText ClientSession::Callee(const CallMachine::Record& call) const {
    return call.Outgoing ? call.Peer : State.MyName;
}

void ClientSession::Take(const CallMachine::Steps& steps) {
    if (steps.StopWait) {
        callWait_.stop();
    }
    if (steps.ConnectTo) {
        chat_.Open(*steps.ConnectTo, HubPortOf(call_.Callee(), *steps.ConnectTo), call_.Callee());
    }
    if (steps.StartWait) {
        callWait_.start(callWaitMs_);
    }
    if (steps.SendInvite) {
        chat_.Send(PeerTexts::InviteMessage(State.MyName));
    }
    if (steps.NotTaken) {
        history_.NotTaken(Caller(*steps.NotTaken), Callee(*steps.NotTaken));
    }
    if (steps.EndCall) {
        history_.EndCall(Caller(*steps.EndCall), Callee(*steps.EndCall), steps.EndCall->Accepted);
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
        hub_.DialIn = false;
        view_.ClearDialIn();
    }
    if (steps.RingIn) {
        view_.CallComingIn();
    }
    if (steps.BeginCall) {
        history_.BeginCall(steps.BeginCall->Peer);
        ShowLastLinesWith(steps.BeginCall->Peer);
    }
    if (steps.StatusOtherLeft) {
        view_.ShowStatus(OtherLeft);
    }
    if (steps.HomeUnreachable) {
        view_.ShowStatus(HomeUnreachable);
        homeRetry_.start(HomeRetryMs);
    }
    if (!Inviting()) {
        held_.clear();
    }
    RefreshMarks();
    PaceFiles();
}

bool ClientSession::Inviting() const {
    return call_.Current() == CallMachine::Phase::Calling || call_.AwaitingAnswer();
}

// Files keep to their rate in a call only while voice goes both ways through this program.
void ClientSession::PaceFiles() {
    files_.SetVoiceCall(voice_.On() && Calling());
}

// At home the own hub is the room and knows its members; away, the callee's hub says.
void ClientSession::RefreshMarks() {
    const bool home = call_.Current() == CallMachine::Phase::Home;
    marks_.Show(call_.Current() == CallMachine::Phase::InCall && chat_.Unprotected(),
                home ? hub_.UnprovenMembers() : chat_.UnprovenThere());
}

void ClientSession::BackToOwnHub() {
    chat_.Open(State.LocalIP, hub_.Port(), State.MyName);
}

std::uint16_t ClientSession::HubPortOf(const MessageText& user, const std::string& address) const {
    const std::uint16_t told = presence_.HubPortOf(user, address);
    if (told != 0) {
        return told;
    }
    // With no usual port set, this hub's own port is the one others are taken to share.
    return usualHubPort_ != 0 ? usualHubPort_ : hub_.Port();
}

void ClientSession::SetVoice(bool on) {
    voice_.SetVoice(on);
    PaceFiles();
}
