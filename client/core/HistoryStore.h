#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageText.h"

struct sqlite3;

// One thing kept: a talk line of a call, or a message of the user's board as fetched.
struct HistoryEntry {
    enum class Kind { Talk = 0, Board = 1, File = 2 };

    std::int64_t Id = 0;
    std::int64_t At = 0;  // milliseconds since the epoch
    Kind What = Kind::Talk;
    // The call the line belongs to (whose hub, and when it began), "board", or "files".
    Utf8Text Thread;
    // The other person of the call; the author of a board message.
    Utf8Text Peer;
    // Who said it: the proven name where the call proved one.
    Utf8Text Who;
    bool Proven = false;
    Utf8Text Text;
};

// A call made or taken: who called whom, when, for how long, and whether it was accepted.
struct HistoryCall {
    std::int64_t At = 0;
    Utf8Text Caller;
    Utf8Text Callee;
    std::int64_t Seconds = 0;
    bool Accepted = false;
};

// The user's history with one server, in an SQLite database (WAL) readable by the user alone.
// Texts are UTF-8, as the user saw them. It is opened at its first use. A database that cannot
// be opened or read as one, or is locked past a short wait, is moved aside under a dated name
// ("<file>.bad-<yyyymmdd>-<hhnnss>") and started anew; `Trouble` says so once. Every change is
// committed at once; the log is synced lazily, which keeps what was written across a crash of
// the program (not across a power cut).
class HistoryStore {
  public:
    explicit HistoryStore(std::string fileName);
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;
    ~HistoryStore();

    void AddLine(const HistoryEntry& line);
    // Several lines in one commit, as a writer that fell behind hands them over.
    void AddLines(const std::vector<HistoryEntry>& lines);
    // False when the same message of the same author is kept already: a board is fetched
    // whole again and again until it is cleared.
    bool AddBoardMessage(std::int64_t at, std::string_view author, std::string_view text);
    void AddCall(const HistoryCall& call);

    // Entries holding `query` (any text; case is ignored for Latin letters), newest first.
    std::vector<HistoryEntry> Search(std::string_view query, std::size_t limit);
    // The latest entries, newest first.
    std::vector<HistoryEntry> Latest(std::size_t limit);
    // The entries of the same call or board around entry `id`, oldest first, `id` among them.
    std::vector<HistoryEntry> Around(std::int64_t id, std::size_t before, std::size_t after);
    // The last `count` lines of calls with `peer`, oldest first.
    std::vector<HistoryEntry> LastWith(std::string_view peer, std::size_t count);
    std::vector<HistoryCall> Calls(std::size_t limit);
    // Forgets everything kept, the copies set aside after earlier trouble included.
    void Clear();
    // The upkeep a line leaves: merging the indexes and copying the log into the database.
    // For a pause in the conversation; done as lines are written, it would cost some of them
    // tens of milliseconds.
    void Tidy();

    // What went wrong with the database since the last call, once, for the status line (GBK):
    // empty when nothing did.
    MessageText TakeTrouble();
    const std::string& FileName() const { return fileName_; }

  private:
    void Open();
    void OpenOnce();
    void Close();
    bool SetAside(const std::string& why);
    void RemoveSetAside();
    template <typename Work>
    auto Guarded(Work&& work) -> decltype(work());
    template <typename Work>
    auto Transaction(Work&& work) -> decltype(work());
    void Execute(const char* statement);

    std::string fileName_;
    sqlite3* database_ = nullptr;
    MessageText trouble_;
};
