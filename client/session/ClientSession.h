#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/CallMachine.h"
#include "client/core/ClientState.h"
#include "client/core/HubRelay.h"
#include "client/session/ConversationHistory.h"
#include "client/session/PresenceConnection.h"
#include "client/session/SessionView.h"
#include "client/session/VoiceLink.h"
#include "common/PeerTexts.h"
#include "platform/PeerIdentity.h"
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
//
// Calls are protected once the server has certified this run's key for the user's name (asked
// right after the log-on, inside TLS): the hub then serves TLS beside plain, the chat
// connection opens with TLS, and each side checks the name the other proves against the
// server's own certificate. A peer in the clear is still served, marked "未验证", unless the
// administrator refuses such calls.
class ClientSession : public QObject {
  public:
    // How long an own hub that could not be reached is left before the next try.
    static constexpr int HomeRetryMs = 2000;
    // A hub that takes a TLS hello in silence (an older client's) is called in the clear after
    // this long.
    static constexpr int ChatHandshakeMs = 3000;
    // A certificate the server did not sign is asked for again after this long.
    static constexpr int CertifyRetryMs = 10 * 60 * 1000;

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
    // What was said, kept for this user and server.
    ConversationHistory& History() { return history_; }
    // How many lines of the last calls with a person the talk board shows when a new call
    // with that person starts.
    static constexpr std::size_t HistoryLinesAtCallStart = 5;
    // This run's key and, once the server signed it, its certificate.
    const PeerIdentity& Identity() const { return identity_; }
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
    // The chat connection to a hub that must prove `expects`: with TLS once this user can prove
    // its own name, in the clear before.
    void OpenChat(const std::string& address, const MessageText& expects);
    bool ChatSecured();
    void ChatInTheClear();
    // Leaves a call that cannot be trusted, once control is back in the event loop.
    void Abandon(const QString& why);
    // A call with `peer` began (`outgoing`: we called): the lines said from now on belong to
    // it, and the talk board shows the last ones said with that person before. An incoming
    // call ends when the caller's connection to the hub (`serial`) goes.
    void BeginCall(const MessageText& peer, bool outgoing, std::uint64_t serial);
    void EndCall();
    // A talk line shown, kept in the history: `who` said `text`.
    void Keep(const MessageText& who, const MessageText& text);
    bool ProvenCaller(std::uint64_t serial);
    void Certified(const std::string& certificatePem, const QSslCertificate& server);
    std::optional<MessageText> ProvenName(const TcpConnection& connection);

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
    PeerIdentity identity_;
    // The certificate of the server that signed ours: what a peer's name is checked against.
    QSslCertificate issuer_;
    // The names the hub's protected connections proved, once their handshakes were done.
    std::map<std::uint64_t, std::optional<MessageText>> provenNames_;
    // The name the hub the chat connection goes to must prove.
    MessageText chatExpects_;
    bool refuseUnproven_;
    QTimer renew_;
    QTimer chatHandshake_;
    ConversationHistory history_;
    // The call under way, for the history: lines said outside a call belong to "home".
    struct CallUnderWay {
        bool Active = false;
        bool Outgoing = false;
        // An outgoing call's invitation was accepted by the other hub.
        bool Answered = false;
        MessageText Peer;
        std::string Thread = "home";
        std::int64_t StartedMs = 0;
        std::uint64_t Serial = 0;
    } callUnderWay_;
};
