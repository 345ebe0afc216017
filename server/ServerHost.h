#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "common/Timings.h"
#include "platform/TcpListener.h"
#include "server/core/PasswordHasher.h"
#include "server/core/RequestDispatcher.h"
#include "server/core/UserDirectory.h"
#include "server/core/UserFile.h"

class Clock;

// The serving part of KelvamS, the same in the window and in a headless run: the listener on
// port 6666 answering every request through the dispatcher, the user directory with its file,
// and the one-minute presence countdown. Password checks and digests run on one worker
// thread, so that they stall nobody; everything else, the directory and the file included,
// stays on the main thread. A connection's later requests wait until its check is done, so
// each connection is answered in order. A request that the network delivers in pieces is
// served once, whole.
class ServerHost {
  public:
    struct Settings {
        std::uint16_t Port = 6666;
        std::string UserFileName = std::string(UserFile::FileName);
        PasswordHasher::Cost DigestCost = PasswordHasher::ServerCost;
        // How long a connection that sent part of a request is waited for before the part is
        // taken as the request.
        int JoinQuietMs = JoinRule().QuietMs;
        // A request that carries a password is answered only inside TLS.
        bool RequireTls = false;
        // The journal is folded into the user file once changes have stopped this long, or
        // at once past FoldBytes of records.
        int FoldQuietMs = 2000;
        // Password checks waiting for the worker: beyond, a request carrying a password is
        // refused at once with its own failure, so that a flood never queues without bound.
        std::size_t MaxWaitingChecks = 64;
        // Users that may be registered (--max-users).
        std::size_t MaxUsers = UserDirectory::MaxRegistrations;
        // A poll for changes that finds none waits this long for one before it is answered
        // with none: below the clients' poll period, so that a waiting client is renewed as
        // often.
        int WatchMs = Timings::WatchMs;
        // Changes are gathered this long before the waiting polls are answered, so that a
        // burst of log-ons costs each waiting client one answer, not one per change.
        int GatherMs = Timings::GatherMs;
    };
    static constexpr std::uint64_t FoldBytes = std::uint64_t{32} << 20;
    // Connections the kernel keeps waiting for the accept: not the few a 1990s stack allowed,
    // which drop a user's connect in any burst of others (an office coming back after a
    // restart, a flood) and make the user wait out the kernel's retries of 1 s, 3 s, 7 s.
    static constexpr int Backlog = 128;
    // A client says its request this soon after connecting, or is ended.
    static constexpr int IdleLimitMs = Timings::IdleLimitMs;
    // Connections from one address at once: the users of a terminal server, not a flood.
    static constexpr std::size_t PerAddressLimit = 256;
    static constexpr int ExpiryIntervalMs = Timings::ExpiryIntervalMs;

    ServerHost(const Clock& clock, const Settings& settings);
    // Closes the users as CloseUsers does.
    ~ServerHost();

    // Throws SocketError when the port cannot be had.
    void OpenListener();
    // Loads the user file when there is one, then the journal's changes after it (folding them
    // into the file at once); throws StreamError, keeping the users read whole.
    void LoadUsers();
    // A fold is running in the background.
    bool Folding() const { return folding_; }
    // The journal holds changes not yet folded into the user file.
    bool JournalHolds() const { return userFile_.JournalHolds(); }
    // Closes every client connection, then the listener.
    void CloseListener();
    // A clean stop: any fold under way finished, the user file written whole when the journal
    // holds changes, and the journal removed. A change after it starts a journal anew.
    void CloseUsers();
    // Reads the server's TLS identity beside the user file, making it at the first start, and
    // offers TLS on the port from then on; gives its fingerprint for the administrator. Throws
    // StreamError when the files cannot be read or made: the port then stays plain.
    QString OfferTls();

    UserDirectory& Directory() { return directory_; }
    // After every log-on and log-off request and after each expired entry.
    void SetRefreshGrid(std::function<void()> refreshGrid);

    // The port 6666 listener, to be watched, and the port it listens on.
    const TcpListener& Listener() const { return ServerSocket; }
    // The presence countdown's tick; tests shorten it.
    const QTimer& Countdown() const { return Timer1; }
    void SetCountdownInterval(int ms) { Timer1.start(ms); }
    // Polls for changes waiting for one.
    std::size_t Watching() const { return watching_.size(); }

  private:
    TcpListener ServerSocket;
    QTimer Timer1;

    struct Waiting {
        MessageText Request;
        std::string Requester;
        bool Protected;
    };
    void ServerSocketClientRead(TcpConnection& connection, std::string_view request);
    void Serve(std::uint64_t connection, const Waiting& request);
    void Checked(std::uint64_t connection, const std::shared_ptr<PasswordJob>& job);
    void Deliver(std::uint64_t connection, const DispatchResult& result);
    void Timer1Timer();
    // Answers the waiting polls whose wait is over, and all of them once the changes since
    // they came have been gathered (`gathered`: the gathering time is over).
    void WakeWatchers(bool gathered = false);
    // Keeps a poll waiting at the server until changes come or its wait is over.
    void KeepWaiting(std::uint64_t connection, const Waiting& request);
    // Saves one acknowledged change in the journal and plans the next fold.
    void Record(std::string_view name, const TUser* user);
    void StartFold();

    PasswordHasher hasher_;
    UserDirectory directory_;
    std::string userFileName_;
    UserFile userFile_;
    RequestDispatcher dispatcher_;
    std::function<void()> refreshGrid_;
    // Connections with a password job under way, and what they sent meanwhile.
    std::set<std::uint64_t> checking_;
    std::size_t maxWaitingChecks_;
    std::map<std::uint64_t, std::deque<Waiting>> waiting_;
    // Polls for changes that wait, by connection, with when their wait ends; a connection's
    // next request takes the place of its waiting poll, which then goes unanswered.
    struct Watch {
        Waiting Request;
        std::int64_t Until;
    };
    std::map<std::uint64_t, Watch> watching_;
    // When each wait ends, in the order the polls came (the order their waits end); an entry
    // whose poll was answered or replaced meanwhile is passed over.
    std::deque<std::pair<std::int64_t, std::uint64_t>> deadlines_;
    // Answers a waiting poll, unless (`mayWait`) it is current and waits on; the next one.
    std::map<std::uint64_t, Watch>::iterator Answer(std::map<std::uint64_t, Watch>::iterator watch,
                                                    bool mayWait);
    std::uint64_t watchedVersion_ = 0;
    int watchMs_;
    QTimer watchTick_;
    QTimer gather_;
    QElapsedTimer watchClock_;
    QTimer foldQuiet_;
    bool folding_ = false;
    // Where the workers' results come back to the main thread.
    QObject events_;
    // Last, so that they go first and wait for a job still running: the password worker, and
    // the one that folds the journal into the user file.
    QThreadPool worker_;
    QThreadPool folder_;
};
