#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/HistoryRecorder.h"
#include "client/session/SessionConfig.h"
#include "common/MessageText.h"

// The session's history: what was said in calls, the board's messages as fetched, and the
// calls, kept for this user and server in $XDG_DATA_HOME/kelvam/ (see HistoryStore). Texts come
// in as GBK and are kept as the user saw them, decoded once here. Nothing is opened before the
// first thing is kept, nothing is written while the user has turned the history off, and no
// password ever comes here.
class ConversationHistory {
  public:
    // `onTrouble` is told on `context`'s thread what went wrong with the database; whether to
    // keep anything and where come from `config`.
    ConversationHistory(QObject* context, std::function<void(const QString&)> onTrouble,
                        SessionConfig& config);
    ~ConversationHistory();

    // The database for `user` at `server` in `folder`: "<user>@<server>.db", both
    // percent-encoded.
    static QString FileFor(const std::filesystem::path& folder, const MessageText& user,
                           const std::string& server);
    void Start(const MessageText& user, const std::string& server);
    const std::string& FileName() const { return fileName_; }

    bool Keeping() const { return keeping_; }
    // Kept in the settings; throws std::runtime_error when they cannot be written.
    void SetKeeping(bool keep);

    // A call with `peer` begins now: the lines said from now on belong to it.
    void BeginCall(const MessageText& peer);
    // The call under way ends: kept with its start and length.
    void EndCall(const MessageText& caller, const MessageText& callee, bool accepted);
    // A call that was not taken: kept at this moment, with no length.
    void NotTaken(const MessageText& caller, const MessageText& callee);
    // A line said, in the call under way or outside any call.
    void Line(const MessageText& who, bool proven, const MessageText& text);
    void Board(const MessageText& board);
    // A file that went whole between this user and `peer` (a proven name, or an address):
    // who sent it, its name, size and SHA-256, and where it is on this machine.
    void File(bool sent, const QString& peer, bool proven, const std::filesystem::path& local,
              std::uint64_t size, const std::string& sha256Hex);
    // The last lines of calls with `peer`, oldest first, as written so far, each as the talk
    // board shows it: marked "〔历史 月-日 时:分〕" before its speaker. Read at once through a
    // connection of its own, never waiting for the writer.
    std::vector<MessageText> LastLinesWith(const MessageText& peer, std::size_t count);
    // Forgets everything kept, on the writer's thread.
    void Clear();
    // Returns once everything handed over is written (closing, tests).
    void Flush();

    static std::int64_t NowMs();

  private:
    // Kept for a user, and not turned off.
    bool Keeps() const { return keeping_ && !fileName_.empty(); }
    HistoryRecorder& Recorder();

    QObject* context_;
    std::function<void(const QString&)> onTrouble_;
    SessionConfig& config_;
    std::string fileName_;
    MessageText user_;
    bool keeping_;
    std::unique_ptr<HistoryRecorder> recorder_;
    // The call under way: its thread ("<peer>@<start ms>"), peer and start. Lines said outside
    // a call belong to "home".
    std::string thread_ = "home";
    MessageText peer_;
    std::int64_t startedMs_ = 0;
};
