#include "client/core/HistoryStore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "client/core/HistoryText.h"
#include "common/Clock.h"
#include "common/SetAside.h"
#include "common/Sqlite.h"
#include "common/StreamError.h"

namespace {

// What the status line says of the database's trouble, as every core text the user sees: GBK.
// "历史记录无法使用（" (the history cannot be used ()
constexpr std::string_view CannotUse =
    "\xC0\xFA\xCA\xB7\xBC\xC7\xC2\xBC\xCE\xDE\xB7\xA8\xCA\xB9\xD3\xC3\xA3\xA8";
// "），已另存为 " (), set aside as )
constexpr std::string_view SetAsideAs = "\xA3\xA9\xA3\xAC\xD2\xD1\xC1\xED\xB4\xE6\xCE\xAA ";
// "，重新开始记录" (, keeping starts again)
constexpr std::string_view StartedAgain =
    "\xA3\xAC\xD6\xD8\xD0\xC2\xBF\xAA\xCA\xBC\xBC\xC7\xC2\xBC";
// "历史记录的日志未能清空，请关闭其他窗口后再清除一次" (the history's log could not be emptied:
// close the other windows and clear once more)
constexpr std::string_view LogNotEmptied =
    "\xC0\xFA\xCA\xB7\xBC\xC7\xC2\xBC\xB5\xC4\xC8\xD5\xD6\xBE\xCE\xB4\xC4\xDC\xC7\xE5\xBF\xD5"
    "\xA3\xAC\xC7\xEB\xB9\xD8\xB1\xD5\xC6\xE4\xCB\xFB\xB4\xB0\xBF\xDA\xBA\xF3\xD4\xD9\xC7\xE5"
    "\xB3\xFD\xD2\xBB\xB4\xCE";
// "历史记录无法写入：" (the history cannot be written:)
constexpr std::string_view CannotWrite =
    "\xC0\xFA\xCA\xB7\xBC\xC7\xC2\xBC\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xA3\xBA";

using Sqlite::Fail;
using Sqlite::Prepare;
using Sqlite::Run;
using Sqlite::Statement;

constexpr const char* EntryColumns = "id, at, kind, thread, peer, who, proven, text";

std::vector<HistoryEntry> Entries(sqlite3* database, sqlite3_stmt* statement) {
    std::vector<HistoryEntry> entries;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        HistoryEntry entry;
        entry.Id = sqlite3_column_int64(statement, 0);
        entry.At = sqlite3_column_int64(statement, 1);
        const int kind = sqlite3_column_int(statement, 2);
        entry.What = kind == 1   ? HistoryEntry::Kind::Board
                     : kind == 2 ? HistoryEntry::Kind::File
                                 : HistoryEntry::Kind::Talk;
        entry.Thread = Sqlite::ColumnText(statement, 3);
        entry.Peer = Sqlite::ColumnText(statement, 4);
        entry.Who = Sqlite::ColumnText(statement, 5);
        entry.Proven = sqlite3_column_int(statement, 6) != 0;
        entry.Text = Sqlite::ColumnText(statement, 7);
        entries.push_back(std::move(entry));
    }
    if (stepped != SQLITE_DONE) {
        Fail(database, stepped);
    }
    return entries;
}

// The entries' columns as Entries reads them, from entries chosen by `rest` of the query.
Statement SelectEntries(sqlite3* database, std::string_view rest) {
    const std::string text =
        std::string("SELECT ") + EntryColumns + " FROM entries " + std::string(rest);
    return Prepare(database, text.c_str());
}

// The three statements that keep an entry, prepared once for a transaction's entries.
struct Inserts {
    Inserts(sqlite3* database, bool once)
        : Entry(Prepare(database, once ? "INSERT OR IGNORE INTO entries (at, kind, thread, peer, "
                                         "who, proven, text) VALUES (?, ?, ?, ?, ?, ?, ?)"
                                       : "INSERT INTO entries (at, kind, thread, peer, who, "
                                         "proven, text) VALUES (?, ?, ?, ?, ?, ?, ?)")),
          ByTrigram(Prepare(database, "INSERT INTO by_trigram (rowid, text) VALUES (?, ?)")),
          ByCharacter(Prepare(database, "INSERT INTO by_character (rowid, text) VALUES (?, ?)")) {}

    Statement Entry;
    Statement ByTrigram;
    Statement ByCharacter;
};

// Keeps one entry inside the caller's transaction: its id, 0 when `once` found it kept already.
std::int64_t Insert(sqlite3* database, Inserts& inserts, const HistoryEntry& entry) {
    sqlite3_stmt* insert = inserts.Entry.get();
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, entry.At);
    sqlite3_bind_int(insert, 2, static_cast<int>(entry.What));
    Sqlite::BindText(insert, 3, entry.Thread);
    Sqlite::BindText(insert, 4, entry.Peer);
    Sqlite::BindText(insert, 5, entry.Who);
    sqlite3_bind_int(insert, 6, entry.Proven ? 1 : 0);
    Sqlite::BindText(insert, 7, entry.Text);
    Run(database, insert);
    if (sqlite3_changes(database) == 0) {
        return 0;
    }
    const std::int64_t id = sqlite3_last_insert_rowid(database);
    for (const auto& [indexed, text] :
         {std::pair<sqlite3_stmt*, std::string>{inserts.ByTrigram.get(), entry.Text},
          {inserts.ByCharacter.get(), HistoryText::Spaced(entry.Text)}}) {
        sqlite3_reset(indexed);
        sqlite3_bind_int64(indexed, 1, id);
        Sqlite::BindText(indexed, 2, text);
        Run(database, indexed);
    }
    return id;
}

// Failures that say the file is no usable database of ours: it is moved aside and a new one
// started. A database busy in another connection is no such file: it is the writer's, this
// program's own (two connections opening a new file at once get SQLITE_BUSY at once, whatever
// the wait), and moving it aside lost what the writer went on writing. Others (a full disk, a
// folder that cannot be written) would be no better with a new file either.
bool SetAsideFor(int code) {
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_CANTOPEN;
}

}  // namespace

HistoryStore::HistoryStore(std::string fileName) : fileName_(std::move(fileName)) {}

HistoryStore::~HistoryStore() {
    Close();
}

void HistoryStore::Close() {
    sqlite3_close(database_);
    database_ = nullptr;
}

void HistoryStore::Execute(const char* statement) {
    Sqlite::Execute(database_, statement);
}

// The folder and the files are the user's alone.
void HistoryStore::OpenOnce() {
    const std::filesystem::path path(fileName_);
    if (path.has_parent_path() && !std::filesystem::exists(path.parent_path())) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        ::chmod(path.parent_path().c_str(), 0700);
    }
    Sqlite::OpenOwnerOnly(fileName_, database_);
    sqlite3_busy_timeout(database_, 2000);
    Execute("PRAGMA journal_mode=WAL");
    // Committed changes reach the operating system at once, which keeps them across a crash of
    // the program; syncing every line to the disk would cost the conversation for no more.
    Execute("PRAGMA synchronous=NORMAL");
    // A cleared history leaves no readable text in the file's free pages.
    Execute("PRAGMA secure_delete=ON");
    // Copying the log into the database and merging the indexes' segments are left to Tidy,
    // which the writer runs when the conversation pauses, so that a line costs its own writing
    // only. SQLite's own bound on the log stays as a net far above what a pause leaves.
    Execute("PRAGMA wal_autocheckpoint=10000");
    // Made once, in one transaction: a reader opening it (the window, a call's start) then
    // writes nothing, and so never waits for the writer.
    const Statement schema =
        Prepare(database_, "SELECT count(*) FROM sqlite_master WHERE name = 'calls'");
    const int stepped = sqlite3_step(schema.get());
    if (stepped != SQLITE_ROW) {
        Fail(database_, stepped);
    }
    if (sqlite3_column_int(schema.get(), 0) == 0) {
        Execute(
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS entries (id INTEGER PRIMARY KEY, at INTEGER NOT NULL, "
            "kind INTEGER NOT NULL, thread TEXT NOT NULL, peer TEXT NOT NULL, who TEXT NOT NULL, "
            "proven INTEGER NOT NULL, text TEXT NOT NULL);"
            "CREATE INDEX IF NOT EXISTS entries_by_thread ON entries (thread, id);"
            "CREATE INDEX IF NOT EXISTS entries_by_peer ON entries (peer, kind, id);"
            "CREATE UNIQUE INDEX IF NOT EXISTS board_messages_once ON entries (peer, text) "
            "WHERE kind = 1;"
            "CREATE VIRTUAL TABLE IF NOT EXISTS by_trigram USING fts5(text, content='', "
            "columnsize=0, tokenize='trigram');"
            "CREATE VIRTUAL TABLE IF NOT EXISTS by_character USING fts5(text, content='', "
            "columnsize=0);"
            "INSERT INTO by_trigram (by_trigram, rank) VALUES ('automerge', 0);"
            "INSERT INTO by_character (by_character, rank) VALUES ('automerge', 0);"
            "CREATE TABLE IF NOT EXISTS calls (id INTEGER PRIMARY KEY, at INTEGER NOT NULL, "
            "caller TEXT NOT NULL, callee TEXT NOT NULL, seconds INTEGER NOT NULL, "
            "accepted INTEGER NOT NULL);"
            "COMMIT;");
    }
}

void HistoryStore::Open() {
    if (database_ != nullptr) {
        return;
    }
    try {
        OpenOnce();
    } catch (const Sqlite::Failure& failure) {
        Close();
        if (!SetAsideFor(failure.Code)) {
            throw;
        }
        if (!SetAside(failure.What)) {
            throw;
        }
        OpenOnce();
    }
}

// Moves the database and its log aside under one dated name, never over an earlier one; false
// when there was no file to move.
bool HistoryStore::SetAside(const std::string& why) {
    Close();
    std::optional<std::string> target;
    try {
        target = SetAsideFile(fileName_, SystemClock().Now());
    } catch (const StreamError& error) {
        throw Sqlite::Failure{SQLITE_CANTOPEN, error.what()};
    }
    if (!target) {
        return false;
    }
    for (const char* side : {"-wal", "-shm"}) {
        ::rename((fileName_ + side).c_str(), (*target + side).c_str());
    }
    trouble_ = MessageText(CannotUse) + why + std::string(SetAsideAs) +
               std::filesystem::path(*target).filename().string() + std::string(StartedAgain);
    return true;
}

// Runs `work` on the open database. A database found unusable on the way is set aside and the
// work done once more on a new one; anything else is kept for TakeTrouble, and the work then
// gives its empty result: the conversation goes on without its history.
template <typename Work>
auto HistoryStore::Guarded(Work&& work) -> decltype(work()) {
    try {
        Open();
        try {
            return work();
        } catch (const Sqlite::Failure& failure) {
            if (!SetAsideFor(failure.Code)) {
                throw;
            }
            if (!SetAside(failure.What)) {
                throw;
            }
            OpenOnce();
            return work();
        }
    } catch (const Sqlite::Failure& failure) {
        Close();
        if (trouble_.empty()) {
            trouble_ = MessageText(CannotWrite) + failure.What;
        }
    }
    return decltype(work())();
}

// One transaction around `work`: all of it is kept, or none.
template <typename Work>
auto HistoryStore::Transaction(Work&& work) -> decltype(work()) {
    Execute("BEGIN IMMEDIATE");
    try {
        auto result = work();
        Execute("COMMIT");
        return result;
    } catch (const Sqlite::Failure&) {
        sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void HistoryStore::AddLines(const std::vector<HistoryEntry>& lines) {
    Guarded([&] {
        Transaction([&] {
            Inserts inserts(database_, false);
            for (const HistoryEntry& line : lines) {
                // Board messages come only through AddBoardMessage, which keeps each once.
                HistoryEntry kept = line;
                if (kept.What == HistoryEntry::Kind::Board) {
                    kept.What = HistoryEntry::Kind::Talk;
                }
                Insert(database_, inserts, kept);
            }
            return true;
        });
    });
}

void HistoryStore::AddLine(const HistoryEntry& line) {
    AddLines({line});
}

bool HistoryStore::AddBoardMessage(std::int64_t at, std::string_view author,
                                   std::string_view text) {
    return Guarded([&] {
        HistoryEntry message;
        message.At = at;
        message.What = HistoryEntry::Kind::Board;
        message.Thread = "board";
        message.Peer = std::string(author);
        message.Who = std::string(author);
        message.Text = std::string(text);
        return Transaction([&] {
            Inserts inserts(database_, true);
            return Insert(database_, inserts, message) != 0;
        });
    });
}

void HistoryStore::AddCall(const HistoryCall& call) {
    Guarded([&] {
        const Statement insert = Prepare(database_,
                                         "INSERT INTO calls (at, caller, callee, seconds, "
                                         "accepted) VALUES (?, ?, ?, ?, ?)");
        sqlite3_bind_int64(insert.get(), 1, call.At);
        Sqlite::BindText(insert.get(), 2, call.Caller);
        Sqlite::BindText(insert.get(), 3, call.Callee);
        sqlite3_bind_int64(insert.get(), 4, call.Seconds);
        sqlite3_bind_int(insert.get(), 5, call.Accepted ? 1 : 0);
        Run(database_, insert.get());
    });
}

std::vector<HistoryEntry> HistoryStore::Search(std::string_view query, std::size_t limit) {
    if (query.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return {};
    }
    return Guarded([&] {
        const Statement search = SelectEntries(
            database_, std::string("WHERE id IN (SELECT rowid FROM ") +
                           (HistoryText::ByTrigrams(query) ? "by_trigram WHERE by_trigram"
                                                           : "by_character WHERE by_character") +
                           " MATCH ? ORDER BY rowid DESC LIMIT ?) ORDER BY id DESC");
        Sqlite::BindText(search.get(), 1, HistoryText::MatchQuery(query));
        sqlite3_bind_int64(search.get(), 2, static_cast<std::int64_t>(limit));
        return Entries(database_, search.get());
    });
}

std::vector<HistoryEntry> HistoryStore::Latest(std::size_t limit) {
    return Guarded([&] {
        const Statement latest = SelectEntries(database_, "ORDER BY id DESC LIMIT ?");
        sqlite3_bind_int64(latest.get(), 1, static_cast<std::int64_t>(limit));
        return Entries(database_, latest.get());
    });
}

std::vector<HistoryEntry> HistoryStore::Around(std::int64_t id, std::size_t before,
                                               std::size_t after) {
    return Guarded([&] {
        const Statement up = SelectEntries(database_,
                                           "WHERE thread = (SELECT thread FROM entries WHERE id = "
                                           "?1) AND id <= ?1 ORDER BY id DESC LIMIT ?2");
        sqlite3_bind_int64(up.get(), 1, id);
        sqlite3_bind_int64(up.get(), 2, static_cast<std::int64_t>(before + 1));
        std::vector<HistoryEntry> entries = Entries(database_, up.get());
        std::reverse(entries.begin(), entries.end());
        const Statement down = SelectEntries(database_,
                                             "WHERE thread = (SELECT thread FROM entries WHERE "
                                             "id = ?1) AND id > ?1 ORDER BY id LIMIT ?2");
        sqlite3_bind_int64(down.get(), 1, id);
        sqlite3_bind_int64(down.get(), 2, static_cast<std::int64_t>(after));
        for (HistoryEntry& entry : Entries(database_, down.get())) {
            entries.push_back(std::move(entry));
        }
        return entries;
    });
}

std::vector<HistoryEntry> HistoryStore::LastWith(std::string_view peer, std::size_t count) {
    return Guarded([&] {
        const Statement last =
            SelectEntries(database_, "WHERE peer = ? AND kind = 0 ORDER BY id DESC LIMIT ?");
        Sqlite::BindText(last.get(), 1, peer);
        sqlite3_bind_int64(last.get(), 2, static_cast<std::int64_t>(count));
        std::vector<HistoryEntry> entries = Entries(database_, last.get());
        std::reverse(entries.begin(), entries.end());
        return entries;
    });
}

std::vector<HistoryCall> HistoryStore::Calls(std::size_t limit) {
    return Guarded([&] {
        const Statement calls = Prepare(database_,
                                        "SELECT at, caller, callee, seconds, accepted FROM calls "
                                        "ORDER BY id DESC LIMIT ?");
        sqlite3_bind_int64(calls.get(), 1, static_cast<std::int64_t>(limit));
        std::vector<HistoryCall> found;
        int stepped = SQLITE_ROW;
        while ((stepped = sqlite3_step(calls.get())) == SQLITE_ROW) {
            found.push_back({sqlite3_column_int64(calls.get(), 0),
                             Sqlite::ColumnText(calls.get(), 1), Sqlite::ColumnText(calls.get(), 2),
                             sqlite3_column_int64(calls.get(), 3),
                             sqlite3_column_int(calls.get(), 4) != 0});
        }
        if (stepped != SQLITE_DONE) {
            Fail(database_, stepped);
        }
        return found;
    });
}

// Deleted pages are zeroed (secure deletion), the log emptied and the file shrunk, so nothing
// cleared can be read from the disk afterwards.
// What was cleared must not stay readable anywhere: not in the database's free pages (secure
// deletion and a vacuum), not in its log (truncated, or said when a reader kept it), and not in
// copies set aside after earlier trouble.
void HistoryStore::Clear() {
    Guarded([&] {
        Execute(
            "BEGIN IMMEDIATE; DELETE FROM entries; DELETE FROM calls; "
            "INSERT INTO by_trigram (by_trigram) VALUES ('delete-all'); "
            "INSERT INTO by_character (by_character) VALUES ('delete-all'); COMMIT;");
        Execute("VACUUM");
        const Statement checkpoint = Prepare(database_, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (sqlite3_step(checkpoint.get()) != SQLITE_ROW ||
            sqlite3_column_int(checkpoint.get(), 0) != 0) {
            trouble_ = MessageText(LogNotEmptied);
        }
    });
    RemoveSetAside();
}

void HistoryStore::RemoveSetAside() {
    const std::filesystem::path path(fileName_);
    const std::string prefix = path.filename().string() + ".bad-";
    std::error_code error;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

// Merges what the indexes' segments allow (their default of four on a level), in bounded pieces
// until nothing is left to merge, and copies the log into the database as far as no reader
// needs it.
void HistoryStore::Tidy() {
    Guarded([&] {
        // Each round is a bounded piece of work; rounds go on while they still merge something.
        for (const char* merge : {"INSERT INTO by_trigram (by_trigram, rank) VALUES ('merge', 500)",
                                  "INSERT INTO by_character (by_character, rank) VALUES ('merge', "
                                  "500)"}) {
            for (int round = 0; round < 64; ++round) {
                const int before = sqlite3_total_changes(database_);
                Execute(merge);
                if (sqlite3_total_changes(database_) - before < 2) {
                    break;  // it merged nothing
                }
            }
        }
        Execute("PRAGMA wal_checkpoint(PASSIVE)");
    });
}

MessageText HistoryStore::TakeTrouble() {
    std::string trouble;
    trouble.swap(trouble_);
    return trouble;
}
