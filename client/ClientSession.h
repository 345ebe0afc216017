#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/CallMachine.h"
#include "client/ClientState.h"
#include "client/HubRelay.h"
#include "client/PlaybackPolicy.h"
#include "client/PresenceProtocol.h"
#include "client/RequestQueue.h"
#include "client/ServerLink.h"
#include "common/PeerTexts.h"
#include "platform/TcpClient.h"
#include "platform/TcpListener.h"
#include "platform/Wave.h"

class QEventLoop;

// The server's port and the hubs' port; tests pass their own, and bind the hub to one
// loopback address so that other hubs can listen on the same port beside it.
struct ClientPorts {
    std::uint16_t Server = 6666;
    std::uint16_t Hub = 5555;
    std::string HubAddress;  // every local address when empty
};

// What the session asks of whoever shows it: the main window, or a test.
class SessionView {
  public:
    virtual ~SessionView() = default;
    virtual void ShowOnline(const PresenceReply::OnlineList& list) = 0;
    // The online list is no longer known: no rows as if current, no new-message sign.
    virtual void ClearOnline() = 0;
    virtual void ShowBoard(const MessageText& board) = 0;
    virtual void AppendToTalkBoard(const MessageText& line) = 0;
    virtual void ShowStatus(const QString& text) = 0;
    virtual void ShowHomeCaption() = 0;
    virtual void ShowCallCaption(const MessageText& callee) = 0;
    virtual bool DialIn() const = 0;
    virtual void ClearDialIn() = 0;
    // An invitation was accepted: the window comes to the front and rings.
    virtual void CallComingIn() = 0;
    virtual void NoticeRefused() = 0;
    // Every poll tick, after the poll: the reminder pass.
    virtual void PollTicked() = 0;
};

// The client's conversation, apart from any window: the presence connection with its poll and
// its way back to the server, the hub on 5555, the chat connection with its call, and the voice
// link. It tells its view what to show; the main window forwards its designed handlers here.
class ClientSession : public QObject {
  public:
    static constexpr int PollIntervalMs = 30000;
    static constexpr int FirstPollMs = 1000;
    // How long a call waits for the other hub: 0.0003 of a day.
    static constexpr int CallTimeoutMs = 25920;
    // An unanswered request is given up after this long without a byte from the server, and
    // the connection is taken for lost.
    static constexpr int ReplyWaitMs = 20000;

    ClientSession(SessionView& view, ClientPorts ports = ClientPorts());
    ~ClientSession() override;

    // After a successful log-on: the name and the password of this run, kept in memory only;
    // the first poll comes a second later.
    void LoggedOn(const MessageText& name, const MessageText& password);
    // Opens the hub, the presence connection and the chat connection. Throws SocketError when
    // the hub cannot listen.
    void GoOnline();
    // The program ends: voice off, "Logout:" after any answer still awaited, every connection
    // closed; nothing reconnects afterwards.
    void Close();

    // What the user does, from the window.
    void Dial(const std::string& address, const MessageText& callee);
    void FetchBoard();
    void ClearBoard();
    void LeaveMessage(std::string_view recipient, std::string_view content);
    void Say(const MessageText& text);
    void DialInTicked();
    void SetVoice(bool on);

    QString HomeCaption() const;
    QString CallCaption(const QString& callee) const;

    ClientState State;
    PresenceProtocol Presence{State};
    TcpListener ServerSocket1;
    TcpClient ClientSocketOnline;
    QTimer Timer1;
    TcpClient ClientSocketChat;
    // Tests wait less for a call.
    int CallWaitMs = CallTimeoutMs;

    // The voice link: 50 ms frames captured into five circulating buffers and sent on the
    // chat connection; frames that arrive there played in the order they came.
    static constexpr std::uint32_t CaptureBytes = PeerTexts::VoiceFrameBytes;
    static constexpr std::size_t CaptureBuffers = 5;
    WaveCapture WaveIn;
    WavePlayback WaveOut;
    std::array<WaveHeader, 6> WaveHdrs{};
    std::array<std::array<char, 897>, 6> WaveBufs{};
    void PlayVoiceFrame(std::string_view text);

    const CallMachine& Call() const { return call_; }
    const ServerLink& Link() const { return link_; }
    // Every try to reach the server while it is away, for the figures.
    int ConnectAttempts() const { return connectAttempts_; }

  private:
    void ClientSocketOnlineConnect();
    void ClientSocketOnlineRead(std::string_view reply);
    void ClientSocketOnlineLost();
    void Timer1Timer();
    void TryServerAgain();
    void ScheduleRetry();
    void SendPresence(MessageText request, bool answered = true);
    void SendNextPresence(std::optional<MessageText> request);
    // What the user asked for cannot go: told in the status line.
    bool Unreachable(const QString& what);

    void ServerSocket1ClientRead(TcpConnection& connection, std::string_view text);
    void ClientSocketChatConnect();
    void ClientSocketChatRead(std::string_view text);
    void Take(const CallMachine::Steps& steps);
    void BackToOwnHub();

    void StartRecord();
    void StopRecord();
    void OpenPlay();
    void ClosePlay();
    void WaveInData(WaveHeader* header);
    void WaveOutDone(WaveHeader* header);

    SessionView& view_;
    HubRelay hub_;
    PlaybackPolicy playback_;
    CallMachine call_;
    ServerLink link_;
    RequestQueue requests_;
    QTimer replyWait_;
    QTimer callWait_;
    QTimer retry_;
    int connectAttempts_ = 0;
    bool voiceOn_ = false;
    bool closed_ = false;
    // While the session closes, the wait for the last answer before the log-off.
    QEventLoop* closingWait_ = nullptr;
};
