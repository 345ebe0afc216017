#include "server/core/UserJournal.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "common/Sqlite.h"
#include "common/StreamError.h"
#include "server/core/JournalTail.h"

namespace {

using Sqlite::Statement;

// The journal fails as the user file does: with the texts the error box shows.
Statement Prepare(sqlite3* database, const char* text) {
    try {
        return Sqlite::Prepare(database, text);
    } catch (const Sqlite::Failure&) {
        throw StreamError::WriteError();
    }
}

}  // namespace

UserJournal::UserJournal(std::string userFileName)
    : fileName_(std::move(userFileName) + std::string(Suffix)) {}

UserJournal::~UserJournal() {
    sqlite3_close(database_);
}

void UserJournal::Open() {
    if (database_ != nullptr) {
        return;
    }
    try {
        // Digests and boards: readable by the server's user alone, wherever it runs.
        try {
            Sqlite::OpenOwnerOnly(fileName_, database_);
        } catch (const Sqlite::Failure&) {
            throw StreamError::CannotOpen(fileName_);
        }
        // Synced at every commit: an answer goes only once its change is on the disk.
        Execute("PRAGMA journal_mode=WAL");
        Execute("PRAGMA synchronous=FULL");
        // SQLite copies the log into the database inside whichever commit crosses a bound of
        // the log's size, a reply's. The background fold does it (Checkpoint), so SQLite's own
        // bound is set far above what a fold leaves: it only holds the log if folds fail.
        Execute("PRAGMA wal_autocheckpoint=16384");
        // Forgetting folded changes must not write their bytes again as zeros (as a build with
        // secure deletion would), which costs a large fold's worth of log on the main thread.
        // What they held (a cleared board, a deleted user, an old digest) leaves with the
        // journal's files instead, once a fold leaves nothing in it (Forget).
        Execute("PRAGMA secure_delete=FAST");
        Execute(
            "CREATE TABLE IF NOT EXISTS changes (number INTEGER PRIMARY KEY AUTOINCREMENT, "
            "name BLOB NOT NULL, "
            "removed INTEGER NOT NULL, password BLOB, sex BLOB, memo BLOB, board BLOB)");
        // The numbers go on from the highest ever given, so that one forgotten is never reused.
        const Statement latest =
            Prepare(database_,
                    "SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'changes'), 0), "
                    "coalesce((SELECT min(number) FROM changes), 0)");
        if (sqlite3_step(latest.get()) != SQLITE_ROW) {
            throw StreamError::CannotOpen(fileName_);
        }
        last_ = sqlite3_column_int64(latest.get(), 0);
        const std::int64_t first = sqlite3_column_int64(latest.get(), 1);
        forgotten_ = first == 0 ? last_ : first - 1;
    } catch (const StreamError&) {
        sqlite3_close(database_);
        database_ = nullptr;
        throw StreamError::CannotOpen(fileName_);
    }
}

std::uint64_t UserJournal::Recover() {
    const std::uint64_t dropped = UncommittedTail(fileName_ + "-wal");
    Open();
    if (dropped > 0) {
        Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    return dropped;
}

void UserJournal::Execute(const char* statement) {
    try {
        Sqlite::Execute(database_, statement);
    } catch (const Sqlite::Failure&) {
        throw StreamError::WriteError();
    }
}

void UserJournal::Append(std::string_view name, const TUser* user) {
    Open();
    const Statement insert = Prepare(database_,
                                     "INSERT INTO changes (name, removed, password, sex, memo, "
                                     "board) VALUES (?, ?, ?, ?, ?, ?)");
    Sqlite::BindBytes(insert.get(), 1, name);
    sqlite3_bind_int(insert.get(), 2, user == nullptr ? 1 : 0);
    if (user != nullptr) {
        Sqlite::BindBytes(insert.get(), 3, user->Password);
        Sqlite::BindBytes(insert.get(), 4, user->Sex);
        Sqlite::BindBytes(insert.get(), 5, user->Memo);
        Sqlite::BindBytes(insert.get(), 6, user->MsgBoard);
        bytes_ +=
            user->Password.size() + user->Sex.size() + user->Memo.size() + user->MsgBoard.size();
    }
    bytes_ += name.size();
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
        throw StreamError::WriteError();
    }
    last_ = sqlite3_last_insert_rowid(database_);
}

void UserJournal::Replay(const std::function<void(std::string_view name, const TUser* user)>& apply,
                         std::int64_t upTo) {
    Open();
    const Statement changes = Prepare(database_,
                                      "SELECT name, removed, password, sex, memo, board FROM "
                                      "changes WHERE number <= ? ORDER BY number");
    sqlite3_bind_int64(changes.get(), 1, upTo);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(changes.get())) == SQLITE_ROW) {
        const MessageText name = Sqlite::ColumnBytes(changes.get(), 0);
        if (sqlite3_column_int(changes.get(), 1) != 0) {
            apply(name, nullptr);
            continue;
        }
        TUser user;
        user.Name = name;
        user.Password = Sqlite::ColumnBytes(changes.get(), 2);
        user.Sex = Sqlite::ColumnBytes(changes.get(), 3);
        user.Memo = Sqlite::ColumnBytes(changes.get(), 4);
        user.MsgBoard = Sqlite::ColumnBytes(changes.get(), 5);
        apply(name, &user);
    }
    if (step != SQLITE_DONE) {
        throw StreamError::ReadError();
    }
}

// The log starts again from its beginning only at a commit that finds all of it copied, so a
// copy is tried again while changes committed during it are left; each round is shorter.
void UserJournal::Checkpoint() {
    Open();
    for (int round = 0; round < 3; ++round) {
        int logFrames = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(database_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                      &copied) != SQLITE_OK ||
            copied >= logFrames) {
            return;
        }
    }
}

void UserJournal::Forget(std::int64_t last) {
    Open();
    {
        // Finished before the journal may close below: an open statement keeps SQLite from
        // closing the database.
        const Statement forget = Prepare(database_, "DELETE FROM changes WHERE number <= ?");
        sqlite3_bind_int64(forget.get(), 1, last);
        if (sqlite3_step(forget.get()) != SQLITE_DONE) {
            throw StreamError::WriteError();
        }
    }
    forgotten_ = std::max(forgotten_, last);
    if (!Holds()) {
        // Forgotten rows stay readable in the free pages and the log; a journal that holds
        // nothing more is made anew, so they go with the old files.
        Remove();
        Open();
    }
}

void UserJournal::Remove() {
    sqlite3_close(database_);
    database_ = nullptr;
    last_ = 0;
    forgotten_ = 0;
    bytes_ = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ::unlink((fileName_ + suffix).c_str());
    }
}
