#include "client/ClientSession.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "client/PeerForm.h"
#include "client/ReplyForm.h"
#include "common/PeerTexts.h"
#include "common/RequestTexts.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"

namespace {

const QString ServerLost = QStringLiteral("与服务器的连接已断开，正在重新连接");
const QString ServerBack = QStringLiteral("已重新连接服务器");
const QString ServerRefused = QStringLiteral("服务器不再接受本用户的登录，已停止重新连接");
const QString OtherLeft = QStringLiteral("对方已离开");
const QString MessageTooLong = QStringLiteral("留言太长，没有发出");

}  // namespace

ClientSession::ClientSession(SessionView& view, ClientPorts ports)
    : ServerSocket1(ports.Hub, 5),
      ClientSocketOnline(ports.Server),
      ClientSocketChat(ports.Hub),
      view_(view) {
    ServerSocket1.SetBindAddress(ports.HubAddress);
    ClientSocketOnline.SetJoinRule(ReplyJoinRule());
    ServerSocket1.SetJoinRule(PeerJoinRule());
    ClientSocketChat.SetJoinRule(PeerJoinRule());

    OnSignal(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ClientSocketOnline.OnConnect = [this] { ClientSocketOnlineConnect(); };
    ClientSocketOnline.OnRead = [this](std::string_view reply) { ClientSocketOnlineRead(reply); };
    ClientSocketOnline.OnDisconnect = [this] { ClientSocketOnlineLost(); };
    // A first connection that never comes is a lost one too.
    ClientSocketOnline.OnFail = [this] { ClientSocketOnlineLost(); };
    // Any byte from the server shows it is there, however long a board takes to come.
    ClientSocketOnline.OnBytes = [this] {
        if (replyWait_.isActive()) {
            replyWait_.start();
        }
    };
    replyWait_.setSingleShot(true);
    replyWait_.setInterval(ReplyWaitMs);
    OnSignal(&replyWait_, &QTimer::timeout, this, [this] {
        ClientSocketOnline.Close();
        ClientSocketOnlineLost();
    });
    retry_.setSingleShot(true);
    OnSignal(&retry_, &QTimer::timeout, this, [this] { TryServerAgain(); });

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
    callWait_.setSingleShot(true);
    // A coarse timer may end early, and a call waits its full time.
    callWait_.setTimerType(Qt::PreciseTimer);
    OnSignal(&callWait_, &QTimer::timeout, this, [this] { Take(call_.WaitEnded()); });

    WaveIn.OnData = [this](WaveHeader* header) {
        ErrorBox::Guard([this, header] { WaveInData(header); });
    };
    WaveOut.OnDone = [this](WaveHeader* header) {
        ErrorBox::Guard([this, header] { WaveOutDone(header); });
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

void ClientSession::LoggedOn(const MessageText& name, const MessageText& password) {
    State.MyName = name;
    link_.LoggedOn(name, password);
    Timer1.start(FirstPollMs);
}

// A hub that cannot listen ends here, in the caller's error box: nothing else opens.
void ClientSession::GoOnline() {
    ServerSocket1.Open();
    ClientSocketOnline.SetAddress(State.ServerHost);
    ClientSocketOnline.Open();
    ClientSocketChat.SetAddress(State.LocalIP);
    ClientSocketChat.SetPort(ServerSocket1.Port());
    ClientSocketChat.Open();
}

void ClientSession::Close() {
    closed_ = true;  // nothing reconnects or polls, a call still waiting gives up
    retry_.stop();
    callWait_.stop();
    Timer1.stop();
    SetVoice(false);
    // The log-off must not join an unanswered request at the server: that answer is waited for
    // (at most as long as any answer is), and nothing else goes out before the log-off.
    requests_.DropWaiting();
    if (requests_.Unanswered() && ClientSocketOnline.IsConnected()) {
        QEventLoop answered;
        closingWait_ = &answered;
        answered.exec();
        closingWait_ = nullptr;
    }
    requests_.Clear();
    SendPresence(Presence.LogoutRequest(), false);
    State.UserNames.clear();
    ClientSocketChat.Close();
    ServerSocket1.Close();
}

void ClientSession::ClientSocketOnlineConnect() {
    retry_.stop();
    requests_.Clear();
    SendPresence(link_.Connected());
}

void ClientSession::ClientSocketOnlineRead(std::string_view reply) {
    const ServerLink::Phase before = link_.Current();
    const ServerLink::Outcome outcome = link_.Reply(reply);
    if (outcome.What == ServerLink::Outcome::Kind::Refused) {
        replyWait_.stop();
        requests_.Clear();
        ClientSocketOnline.Close();
        view_.ClearOnline();
        view_.ShowStatus(ServerRefused);
        return;
    }
    std::optional<MessageText> follows;
    // The answer to a log-on of our own is no news for the status line.
    if (before != ServerLink::Phase::LoggingOn) {
        const PresenceUpdate update = Presence.Read(reply);
        switch (update.What) {
            case PresenceUpdate::Show::UserNames:
                State.UserNames = update.UserNames;
                break;
            case PresenceUpdate::Show::Online:
                view_.ShowOnline(update.Online);
                break;
            case PresenceUpdate::Show::Board:
                view_.ShowBoard(update.Text);
                break;
            case PresenceUpdate::Show::Status:
                view_.ShowStatus(FromGbk(update.Text));
                break;
        }
        follows = update.Request;
    }
    SendNextPresence(requests_.Answered());
    if (outcome.What == ServerLink::Outcome::Kind::Back) {
        view_.ShowStatus(ServerBack);
        // As after the log-on: the user list, then the board.
        SendPresence(Presence.ConnectRequest());
    } else if (outcome.What == ServerLink::Outcome::Kind::LogOnAgain) {
        SendPresence(*outcome.Request);
    }
    if (follows) {
        SendPresence(*follows);
    }
}

// The user is told at once, the rows are not left as if current, and the first try follows
// within seconds.
void ClientSession::ClientSocketOnlineLost() {
    replyWait_.stop();
    requests_.Clear();
    if (closingWait_ != nullptr) {
        closingWait_->quit();
    }
    if (closed_ || !link_.Lost()) {
        return;
    }
    view_.ClearOnline();
    view_.ShowStatus(ServerLost);
    ScheduleRetry();
}

// A try that is still connecting when the next is due is given up for it, so a server that
// answers nothing at all costs no more than one pending attempt.
void ClientSession::TryServerAgain() {
    if (closed_ || !link_.MayTry() || ClientSocketOnline.IsConnected()) {
        return;
    }
    ++connectAttempts_;
    ClientSocketOnline.Close();
    ClientSocketOnline.SetAddress(State.ServerHost);
    ClientSocketOnline.Open();
    ScheduleRetry();
}

void ClientSession::ScheduleRetry() {
    retry_.start(ServerLink::RetryDelayMs(link_.NextAttempt(),
                                          QRandomGenerator::global()->generateDouble()));
}

// The first tick, a second after the logon, sets the period for good. Away from the server,
// the status line keeps saying so, and the reminders still run.
void ClientSession::Timer1Timer() {
    Timer1.setInterval(PollIntervalMs);
    if (link_.Current() == ServerLink::Phase::Online) {
        SendPresence(Presence.PollRequest());
    }
    view_.ShowStatus(QString());
    if (link_.Current() == ServerLink::Phase::Refused) {
        view_.ShowStatus(ServerRefused);
    } else if (link_.Current() != ServerLink::Phase::Online) {
        view_.ShowStatus(ServerLost);
    }
    view_.PollTicked();
}

// Once closing, only the log-off goes out.
void ClientSession::SendPresence(MessageText request, bool answered) {
    if (ClientSocketOnline.IsConnected() && !(closed_ && answered)) {
        SendNextPresence(requests_.Send(std::move(request), answered));
    }
}

// The reply's time runs while a request is unanswered, from the moment it went out.
void ClientSession::SendNextPresence(std::optional<MessageText> request) {
    if (request) {
        ClientSocketOnline.SendText(*request);
    }
    if (!requests_.Unanswered()) {
        replyWait_.stop();
        if (closingWait_ != nullptr) {
            closingWait_->quit();
        }
    } else if (request) {
        replyWait_.start();
    }
}

bool ClientSession::Unreachable(const QString& what) {
    if (ClientSocketOnline.IsConnected() && link_.Current() == ServerLink::Phase::Online) {
        return false;
    }
    view_.ShowStatus(QStringLiteral("未连接服务器，") + what);
    return true;
}

void ClientSession::FetchBoard() {
    if (!Unreachable(QStringLiteral("取不到留言"))) {
        SendPresence(Presence.FetchBoardRequest());
    }
}

void ClientSession::ClearBoard() {
    if (!Unreachable(QStringLiteral("留言没有清除"))) {
        SendPresence(Presence.ClearBoardRequest());
    }
}

// Sent as typed: the server takes any recipient and any text. One the server would take in
// parts is not sent at all.
void ClientSession::LeaveMessage(std::string_view recipient, std::string_view content) {
    MessageText request = Presence.LeaveMessageRequest(recipient, content);
    if (request.size() > RequestTexts::MaxRequestBytes) {
        view_.ShowStatus(MessageTooLong);
    } else if (!Unreachable(QStringLiteral("留言没有发出"))) {
        SendPresence(std::move(request));
    }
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
        callWait_.start(CallWaitMs);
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
}

void ClientSession::BackToOwnHub() {
    ClientSocketChat.Close();
    ClientSocketChat.SetAddress(State.LocalIP);
    ClientSocketChat.Open();
}

void ClientSession::SetVoice(bool on) {
    if (on == voiceOn_) {
        return;
    }
    voiceOn_ = on;
    if (on) {
        StartRecord();
        OpenPlay();
    } else {
        StopRecord();
        ClosePlay();
    }
}

// A device that cannot be opened leaves voice silent: nothing is sent, nothing is shown.
void ClientSession::StartRecord() {
    WaveIn.Open();
    for (std::size_t i = 0; i < CaptureBuffers; ++i) {
        WaveHeader& header = WaveHdrs[i];
        header.Data = WaveBufs[i].data();
        header.BufferLength = CaptureBytes;
        header.Flags = 0;
        WaveIn.PrepareHeader(header);
        WaveIn.AddBuffer(header);
    }
    WaveIn.Start();
}

// The buffers handed back here come to WaveInData later, marked only done, and are not sent.
void ClientSession::StopRecord() {
    WaveIn.Reset();
    for (std::size_t i = 0; i < CaptureBuffers; ++i) {
        WaveIn.UnprepareHeader(WaveHdrs[i]);
    }
    WaveIn.Close();
}

void ClientSession::OpenPlay() {
    playback_ = PlaybackPolicy();
    WaveOut.Open();
}

// What playback took and left is logged, so that a call's sound can be judged afterwards.
void ClientSession::ClosePlay() {
    WaveOut.Reset();
    WaveOut.Close();
    const PlaybackPolicy::Tally& counts = playback_.Counts();
    if (counts.Frames() > 0) {
        std::fprintf(stderr,
                     "voice played: %llu frames, %llu whole, %llu trimmed, %llu dropped, %llu ms "
                     "skipped\n",
                     static_cast<unsigned long long>(counts.Frames()),
                     static_cast<unsigned long long>(counts.Whole),
                     static_cast<unsigned long long>(counts.Trimmed),
                     static_cast<unsigned long long>(counts.Dropped),
                     static_cast<unsigned long long>(counts.SkippedBytes * 1000 /
                                                     (Sound::SampleRate * Sound::BytesPerSample)));
    }
}

// A buffer that voice being switched off handed back is only done; one that is back in the
// queue already (voice switched on again before its notification came) is the device's.
void ClientSession::WaveInData(WaveHeader* header) {
    if (header->Flags == WaveHeader::Done || (header->Flags & WaveHeader::InQueue) != 0) {
        return;
    }
    MessageText frame(PeerTexts::Voice);
    frame.append(header->Data, header->BytesRecorded);
    ClientSocketChat.SendText(frame);
    header->BufferLength = CaptureBytes;
    WaveIn.AddBuffer(*header);
}

void ClientSession::WaveOutDone(WaveHeader* header) {
    WaveOut.UnprepareHeader(*header);
    delete[] header->Data;
    delete header;
}

// Everything after the first byte is one block, whatever it holds, less what the playback
// policy skips to stay live. What is left of it when playback is closed is dropped at once.
void ClientSession::PlayVoiceFrame(std::string_view text) {
    if (!WaveOut.IsOpen()) {
        return;
    }
    std::string_view payload = text.substr(1);
    payload.remove_prefix(playback_.Skip(WaveOut.QueuedBytes(), payload.size()));
    if (payload.empty()) {
        return;
    }
    std::unique_ptr<WaveHeader> header(new (std::nothrow) WaveHeader{});
    if (!header) {
        return;
    }
    std::unique_ptr<char[]> data(new (std::nothrow) char[payload.size() + 4]());
    if (!data) {
        return;
    }
    std::memcpy(data.get(), payload.data(), payload.size());
    header->Data = data.get();
    header->BufferLength = static_cast<std::uint32_t>(payload.size());
    header->Flags = 0;
    WaveOut.PrepareHeader(*header);
    if (WaveOut.Write(*header)) {
        // The device holds them now; WaveOutDone frees them.
        data.release();
        header.release();
    }
}
