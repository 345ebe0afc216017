#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/core/CallMachine.h"
#include "client/core/ClientState.h"
#include "client/core/HubRelay.h"
#include "client/session/PresenceConnection.h"
#include "client/session/SessionView.h"
#include "client/session/VoiceLink.h"
#include "common/PeerTexts.h"
#include "platform/TcpClient.h"
#include "platform/TcpListener.h"

// The session's ports and timings. Tests pass their own: ports 0, the hub bound to one
// loopback address so that other hubs can listen on the same port beside it, and shorter waits.
struct SessionSettings {
    std::uint16_t Server = 6666;
    std::uint16_t Hub = 5555;
    std::string HubAddress;  // every local address when empty
    // The first poll comes this long after the log-on, the next ones every PollIntervalMs.
    int FirstPollMs = 1000;
    int PollIntervalMs = 30000;
    // How long a call waits for the other hub: 0.0003 of a day.
    int CallWaitMs = 25920;
};

// The client's conversation, apart from any window: the presence connection with its poll and
// its way back to the server, the hub on 5555, the chat connection with its call, and the voice
// link. It tells its view what to show; the main window forwards its designed handlers here.
class ClientSession : public QObject {
  public:
    // How long an own hub that could not be reached is left before the next try.
    static constexpr int HomeRetryMs = 2000;

    ClientSession(SessionView& view, SessionSettings settings = SessionSettings());
    ~ClientSession() override;

    // After a successful log-on: opens the hub, the presence connection (the first poll comes
    // a second later) and the chat connection. Throws SocketError when the hub cannot listen,
    // and then nothing opens.
    void LogOn(const LogOnDetails& logOn);
    // The program ends: voice off, the hub and the chat connection closed at once, "Logout:"
    // after any answer still awaited; then OnEnded. Nothing reconnects afterwards.
    void Close();
    std::function<void()> OnEnded;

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

    // What the windows share with the session: the logon dialog writes the addresses, the
    // leave-message dialog and the schedule read the names.
    ClientState& SharedState() { return State; }
    const ClientState& SharedState() const { return State; }
    // The hub and the chat connection, to be watched.
    const TcpListener& Hub() const { return ServerSocket1; }
    const TcpClient& Chat() const { return ClientSocketChat; }

    // A "V" message on the chat connection: played by the voice link.
    void PlayVoiceFrame(std::string_view text) { voice_.PlayVoiceFrame(text); }
    // Tests put fake sound devices in the real ones' place.
    void SetSoundDevices(std::unique_ptr<Sound::Source> source, std::unique_ptr<Sound::Sink> sink) {
        voice_.SetDevices(std::move(source), std::move(sink));
    }

    const CallMachine& Call() const { return call_; }
    const PresenceConnection& Presence() const { return presence_; }
    const VoiceLink& Voice() const { return voice_; }
    // A call waits for the other hub's answer.
    bool CallWaiting() const { return callWait_.isActive(); }
    // The own hub could not be reached, and is tried again soon.
    bool HomeRetryScheduled() const { return homeRetry_.isActive(); }

  private:
    void ServerSocket1ClientRead(TcpConnection& connection, std::string_view text);
    void ClientSocketChatConnect();
    void ClientSocketChatRead(std::string_view text);
    void Take(const CallMachine::Steps& steps);
    void BackToOwnHub();

    ClientState State;
    TcpListener ServerSocket1;
    TcpClient ClientSocketChat;
    SessionView& view_;
    PresenceConnection presence_;
    VoiceLink voice_;
    HubRelay hub_;
    CallMachine call_;
    int callWaitMs_;
    QTimer callWait_;
    QTimer homeRetry_;
    bool closed_ = false;
};
