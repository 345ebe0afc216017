#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/core/CallMachine.h"
#include "client/core/ClientState.h"
#include "client/core/PeerReader.h"
#include "client/session/CaptionMarks.h"
#include "client/session/ChatLink.h"
#include "client/session/ConversationHistory.h"
#include "client/session/Credentials.h"
#include "client/session/FileTransfers.h"
#include "client/session/Hub.h"
#include "client/session/PresenceConnection.h"
#include "client/session/ReminderTicks.h"
#include "client/session/SessionConfig.h"
#include "client/session/SessionView.h"
#include "client/session/VoiceLink.h"
#include "common/Timings.h"

// The session's ports and timings. Tests pass their own: ports 0, the hub bound to one
// loopback address so that other hubs can listen on the same port beside it, and shorter waits.
struct SessionSettings {
    std::uint16_t Server = 6666;
    // The hub's usual port, which callers try where the server tells none. Another session on
    // this machine may hold it: the hub then listens where the system lets it, and the server
    // tells callers where.
    std::uint16_t Hub = 5555;
    std::string HubAddress;  // every local address when empty
    // The first poll comes this long after the log-on, the next ones every PollIntervalMs;
    // the reminders are looked for at the same times.
    int FirstPollMs = 1000;
    int PollIntervalMs = Timings::PollIntervalMs;
    // How long a call waits for the other hub: 0.0003 of a day.
    int CallWaitMs = 25920;
    // The user's setting fixes the hub's port: that one or none.
    bool HubPortFixed = false;
    // The hub listens on the first free port from Hub up to this one, and on none outside
    // them: a range an administrator's firewall opens. 0 for no range.
    std::uint16_t HubLast = 0;
    // Where other users' hubs are called when the server tells no port; 0 for Hub.
    std::uint16_t UsualHub = 0;
};

// The client's conversation, apart from any window. It composes its rooms (the presence
// connection with its poll and its way back to the server, the hub, the chat link, the
// credentials that prove the user's name in calls, the voice link, the history and the
// reminders' ticks) and carries out the steps of the call machine. It tells its view what to
// show; the main window forwards its designed handlers here.
class ClientSession : public QObject {
  public:
    // How long an own hub that could not be reached is left before the next try.
    static constexpr int HomeRetryMs = 2000;

    // What the user has set and where the session's files go come from `config`, which
    // outlives the session.
    ClientSession(SessionView& view, SessionConfig& config,
                  SessionSettings settings = SessionSettings());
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
    // The dial-in choice: invitations from others are taken while it is on; turning it on
    // leaves a call.
    void SetDialIn(bool on);
    bool DialIn() const { return hub_.DialIn; }
    void SetVoice(bool on);

    QString HomeCaption() const;
    QString CallCaption(const QString& callee) const;

    // What the windows read of the session: the leave-message dialog and the schedule read the
    // names. Only the session writes it (at the log-on, and the names with each "Users:").
    const ClientState& SharedState() const { return State; }
    // The hub's listener and the chat connection, to be watched.
    const TcpListener& Hub() const { return hub_.Listener(); }
    const TcpClient& Chat() const { return chat_.Socket(); }

    // A "V" message on the chat connection: played by the voice link.
    void PlayVoiceFrame(std::string_view text) { Heard(PeerReader::Read(text)); }
    // Tests put fake sound devices in the real ones' place.
    void SetSoundDevices(std::unique_ptr<Sound::Source> source, std::unique_ptr<Sound::Sink> sink) {
        voice_.SetDevices(std::move(source), std::move(sink));
    }

    const CallMachine& Call() const { return call_; }
    // What was said, kept for this user and server.
    ConversationHistory& History() { return history_; }
    // When the schedule looks for reminders due.
    ReminderTicks& Reminders() { return reminders_; }
    // How many lines of the last calls with a person the talk board shows when a new call
    // with that person starts.
    static constexpr std::size_t HistoryLinesAtCallStart = 5;
    // This run's key and, once the server signed it, its certificate.
    const PeerIdentity& Identity() const { return credentials_.Identity(); }
    // Sends what the user picked (files and folders) to `user`, whose hub is at `address`.
    void SendFiles(const MessageText& user, const std::string& address,
                   const std::vector<std::filesystem::path>& picked) {
        files_.Send(user, address, picked);
    }
    // A call stands, going out or coming in.
    bool Calling() const { return call_.UnderWay().has_value(); }
    // Sends what the user picked to the other side of the call under way; false when no call
    // stands.
    bool SendFilesInCall(const std::vector<std::filesystem::path>& picked);
    FileTransfers& Files() { return files_; }

    const PresenceConnection& Presence() const { return presence_; }
    const VoiceLink& Voice() const { return voice_; }
    // A call waits for the other hub's answer.
    bool CallWaiting() const { return callWait_.isActive(); }
    // The own hub could not be reached, and is tried again soon.
    bool HomeRetryScheduled() const { return homeRetry_.isActive(); }

  private:
    void Invited(const HubAction& action, std::uint64_t serial);
    // The caption's marks as the call stands now.
    void RefreshMarks();
    void PaceFiles();
    // A call connects, or its invitation waits for the callee's hub to answer: what is said
    // now would reach the hub with the invitation.
    bool Inviting() const;
    void Heard(const PeerMessage& message);
    void Take(const CallMachine::Steps& steps);
    void BackToOwnHub();
    void Certified(const std::string& certificatePem, const QSslCertificate& server);
    // The talk board shows the last lines said with the peer of a call that begins.
    void ShowLastLinesWith(const MessageText& peer);
    // The hub the chat connection is in vouches for a line's speaker.
    bool Vouched(const MessageText& speaker) const;
    MessageText Caller(const CallMachine::Record& call) const;
    MessageText Callee(const CallMachine::Record& call) const;
    // Where a user's hub listens: where the server said, else the usual port.
    std::uint16_t HubPortOf(const MessageText& user, const std::string& address) const;

    ClientState State;
    SessionView& view_;
    PresenceConnection presence_;
    ::Hub hub_;
    ChatLink chat_;
    FileTransfers files_;
    Credentials credentials_;
    VoiceLink voice_;
    CallMachine call_;
    ConversationHistory history_;
    ReminderTicks reminders_;
    CaptionMarks marks_;
    int callWaitMs_;
    int firstPollMs_;
    int pollIntervalMs_;
    std::uint16_t usualHubPort_;
    bool hubPortFixed_;
    std::uint16_t hubLast_;
    QTimer callWait_;
    QTimer homeRetry_;
    bool closed_ = false;
    // Talk lines said while the callee's hub has not yet taken the invitation: sent behind it
    // once it answers, or dropped with the call. The hub reads what comes in one piece as one
    // message, so a line right behind the invitation made the invitation claim another name.
    std::vector<MessageText> held_;
};
