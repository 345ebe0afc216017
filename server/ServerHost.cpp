#include "server/ServerHost.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "common/Clock.h"
#include "common/LimitLog.h"
#include "common/RequestForm.h"
#include "common/RequestTexts.h"
#include "common/StreamError.h"
#include "platform/ErrorBox.h"
#include "platform/Handler.h"
#include "platform/TlsIdentity.h"

ServerHost::ServerHost(const Clock& clock, const Settings& settings)
    : ServerSocket(settings.Port, Backlog),
      hasher_(settings.DigestCost),
      directory_(clock, hasher_),
      userFileName_(settings.UserFileName),
      userFile_(directory_, hasher_, clock, settings.UserFileName),
      dispatcher_(directory_, clock),
      maxWaitingChecks_(settings.MaxWaitingChecks),
      watchMs_(settings.WatchMs) {
    gather_.setSingleShot(true);
    gather_.setInterval(settings.GatherMs);
    OnSignal(&gather_, &QTimer::timeout, &gather_, [this] { WakeWatchers(true); });
    worker_.setMaxThreadCount(1);
    folder_.setMaxThreadCount(1);
    dispatcher_.RequireProtectedPasswords(settings.RequireTls);
    directory_.SetMaxRegistrations(settings.MaxUsers);
    directory_.SetSaveUsers(
        [this](std::string_view name, const TUser* user) { Record(name, user); });
    foldQuiet_.setSingleShot(true);
    foldQuiet_.setInterval(settings.FoldQuietMs);
    OnSignal(&foldQuiet_, &QTimer::timeout, &foldQuiet_, [this] { StartFold(); });
    directory_.SetRefreshGrid([this] {
        if (refreshGrid_) {
            refreshGrid_();
        }
    });
    ServerSocket.SetJoinRule(RequestJoinRule(settings.JoinQuietMs));
    ServerSocket.OnClientRead = [this](TcpConnection& connection, std::string_view request) {
        ServerSocketClientRead(connection, request);
    };
    ServerSocket.SetName("KelvamS");
    ServerSocket.SetIdleLimitMs(IdleLimitMs);
    ServerSocket.SetPerAddressLimit(PerAddressLimit);
    ServerSocket.OnClientGone = [this](std::uint64_t serial) {
        dispatcher_.ConnectionClosed(serial);
        watching_.erase(serial);
    };
    watchClock_.start();
    // A waiting poll ends within a tick of its time, which is all its client needs.
    watchTick_.setInterval(std::min(1000, watchMs_));
    OnSignal(&watchTick_, &QTimer::timeout, &watchTick_, [this] { WakeWatchers(); });
    watchTick_.start();
    Timer1.setInterval(ExpiryIntervalMs);
    OnSignal(&Timer1, &QTimer::timeout, &Timer1, [this] { Timer1Timer(); });
    Timer1.start();
}

void ServerHost::OpenListener() {
    ServerSocket.Open();
}

ServerHost::~ServerHost() {
    CloseUsers();
}

void ServerHost::CloseUsers() {
    foldQuiet_.stop();
    folder_.waitForDone();
    ErrorBox::Guard([&] { userFile_.Close(); });
}

// The journal is read even after a file that did not load whole: its changes are the latest.
void ServerHost::LoadUsers() {
    std::exception_ptr failed;
    if (userFile_.Exists()) {
        try {
            userFile_.LoadUsers();
        } catch (const StreamError&) {
            failed = std::current_exception();
        }
    }
    // Clear passwords of an older server's file leave it at once: the whole file is written
    // again from the directory, which holds only their digests.
    const bool replayed = userFile_.ReplayJournal();
    if ((replayed || userFile_.HeldClearPasswords()) && !failed) {
        userFile_.Fold();
    }
    if (userFile_.DroppedTail() > 0) {
        ErrorBox::Show(
            QStringLiteral("%1%2: a change cut short by a crash was dropped (%3 bytes, "
                           "never acknowledged)")
                .arg(QString::fromStdString(userFileName_),
                     QString::fromLatin1(UserJournal::Suffix.data(), UserJournal::Suffix.size()))
                .arg(userFile_.DroppedTail()));
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

// Synced in the journal before the answer goes: what is acknowledged survives a crash.
void ServerHost::Record(std::string_view name, const TUser* user) {
    userFile_.Record(name, user);
    if (userFile_.JournalBytes() > FoldBytes) {
        StartFold();
    } else {
        foldQuiet_.start();
    }
}

// The whole file is written on a thread of its own from the file and the journal, so no reply
// waits for it; the changes it took are forgotten once it is in place, and changes made
// meanwhile wait for the next fold.
void ServerHost::StartFold() {
    if (folding_ || !userFile_.JournalHolds()) {
        return;
    }
    folding_ = true;
    const std::int64_t last = userFile_.JournalLast();
    folder_.start([this, last, fileName = userFileName_] {
        bool written = true;
        try {
            UserFile::FoldFile(fileName, last);
        } catch (const StreamError&) {
            written = false;  // the journal keeps everything; the next fold tries again
        }
        QMetaObject::invokeMethod(
            &events_,
            [this, last, written] {
                folding_ = false;
                if (written) {
                    ErrorBox::Guard([&] { userFile_.Folded(last); });
                }
                if (userFile_.JournalHolds() && !foldQuiet_.isActive()) {
                    foldQuiet_.start();
                }
            },
            Qt::QueuedConnection);
    });
}

void ServerHost::CloseListener() {
    ServerSocket.Close();
}

QString ServerHost::OfferTls() {
    const TlsIdentity identity =
        TlsIdentity::LoadOrMake(std::filesystem::path(userFileName_).parent_path().string());
    ServerSocket.SetTls(identity.ServerConfiguration());
    // Users' certificates are signed with the same key the clients pin, so a peer that trusts
    // this server can check a caller's name without asking it.
    dispatcher_.SetPeerSigner([identity](std::string_view name, std::string_view publicKeyPem) {
        return identity.SignPeer(name, publicKeyPem).toStdString();
    });
    return identity.Fingerprint();
}

void ServerHost::SetRefreshGrid(std::function<void()> refreshGrid) {
    refreshGrid_ = std::move(refreshGrid);
}

// A request whose save fails gets no reply: the error leaves the handler for the error box
// before anything is sent, and the connection stays.
void ServerHost::ServerSocketClientRead(TcpConnection& connection, std::string_view request) {
    const std::uint64_t serial = connection.Serial();
    Waiting waiting{MessageText(request), connection.RemoteAddress(), connection.Protected()};
    if (checking_.contains(serial)) {
        waiting_[serial].push_back(std::move(waiting));
        return;
    }
    Serve(serial, waiting);
    WakeWatchers();
}

void ServerHost::Serve(std::uint64_t connection, const Waiting& request) {
    watching_.erase(connection);
    if (gather_.isActive() && request.Request.starts_with(RequestTexts::GetChanges)) {
        // Changes are being gathered: a poll behind them is answered with them all when the
        // gathering ends, not with each as it comes. Otherwise, in an office of thousands, the
        // polls that come back while a wave of answers goes out are each behind by a change
        // or two, are answered at once, come back at once, and the server answers every
        // client at every change.
        KeepWaiting(connection, request);
        return;
    }
    const DispatchResult result = dispatcher_.Dispatch(request.Request, request.Requester,
                                                       request.Protected, connection, true);
    if (result.Wait) {
        KeepWaiting(connection, request);
        return;
    }
    if (!result.Job) {
        Deliver(connection, result);
        return;
    }
    if (checking_.size() >= maxWaitingChecks_) {
        LimitLog::Once("KelvamS: password checks waiting capped at " +
                       std::to_string(maxWaitingChecks_) +
                       "; further ones are refused unchecked until the worker catches up");
        Deliver(connection, result.Job->Refused());
        return;
    }
    checking_.insert(connection);
    const std::shared_ptr<PasswordJob> job = result.Job;
    worker_.start([this, connection, job] {
        job->Work();
        QMetaObject::invokeMethod(
            &events_, [this, connection, job] { Checked(connection, job); }, Qt::QueuedConnection);
    });
}

void ServerHost::KeepWaiting(std::uint64_t connection, const Waiting& request) {
    const std::int64_t until = watchClock_.elapsed() + watchMs_;
    watching_[connection] = {request, until};
    deadlines_.emplace_back(until, connection);
}

// Back on the main thread: the job's result, then what the connection sent meanwhile, in order,
// until one of those needs the worker again.
void ServerHost::Checked(std::uint64_t connection, const std::shared_ptr<PasswordJob>& job) {
    checking_.erase(connection);
    ErrorBox::Guard([&] { Deliver(connection, job->Finish()); });
    // A connection that closed during its check may have been given a name by it: it holds it
    // no more than any other closed connection.
    if (ServerSocket.Find(connection) == nullptr) {
        dispatcher_.ConnectionClosed(connection);
    }
    auto waiting = waiting_.find(connection);
    while (waiting != waiting_.end() && !waiting->second.empty() &&
           !checking_.contains(connection)) {
        const Waiting next = std::move(waiting->second.front());
        waiting->second.pop_front();
        ErrorBox::Guard([&] { Serve(connection, next); });
        waiting = waiting_.find(connection);
    }
    if (waiting != waiting_.end() && waiting->second.empty()) {
        waiting_.erase(waiting);
    }
    WakeWatchers();
}

void ServerHost::WakeWatchers(bool gathered) {
    bool changed = directory_.OnlineVersion() != watchedVersion_;
    if (changed && !gathered && gather_.interval() > 0) {
        if (!gather_.isActive()) {
            gather_.start();
        }
        changed = false;
    }
    if (changed) {
        watchedVersion_ = directory_.OnlineVersion();
    }
    const std::int64_t now = watchClock_.elapsed();
    // The polls whose wait is over, oldest first: a few at a time, whatever the office's size.
    while (!deadlines_.empty() && deadlines_.front().first <= now) {
        const auto [until, connection] = deadlines_.front();
        deadlines_.pop_front();
        const auto watch = watching_.find(connection);
        if (watch != watching_.end() && watch->second.Until == until) {
            Answer(watch, false);
        }
    }
    if (!changed) {
        return;
    }
    for (auto watch = watching_.begin(); watch != watching_.end();) {
        watch = Answer(watch, true);
    }
}

// Asked again: a poll that came after the changes holds the version they made, and waits on.
std::map<std::uint64_t, ServerHost::Watch>::iterator ServerHost::Answer(
    std::map<std::uint64_t, Watch>::iterator watch, bool mayWait) {
    const std::uint64_t connection = watch->first;
    const Waiting& request = watch->second.Request;
    DispatchResult result;
    ErrorBox::Guard([&] {
        result = dispatcher_.Dispatch(request.Request, request.Requester, request.Protected,
                                      connection, mayWait);
    });
    if (result.Wait) {
        return std::next(watch);
    }
    const auto next = watching_.erase(watch);
    Deliver(connection, result);
    return next;
}

// A connection that has gone meanwhile gets nothing; what the request changed stands.
void ServerHost::Deliver(std::uint64_t connection, const DispatchResult& result) {
    TcpConnection* open = ServerSocket.Find(connection);
    if (result.Reply && open != nullptr) {
        open->SendText(*result.Reply);
    }
    if (result.RefreshGrid && refreshGrid_) {
        refreshGrid_();
    }
}

void ServerHost::Timer1Timer() {
    directory_.ExpireTick();
    WakeWatchers();
}
