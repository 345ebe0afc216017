#include "server/core/UserJournal.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "common/StreamError.h"
#include "server/core/JournalTail.h"

namespace {

struct Finalizing {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizing>;

Statement Prepare(sqlite3* database, const char* text) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, text, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw StreamError::WriteError();
    }
    return Statement(statement);
}

void Bind(sqlite3_stmt* statement, int index, std::string_view bytes) {
    sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

MessageText Column(sqlite3_stmt* statement, int index) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    return bytes == nullptr ? MessageText() : MessageText(bytes, static_cast<std::size_t>(size));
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
    sqlite3* database = nullptr;
    const int opened = sqlite3_open_v2(fileName_.c_str(), &database,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    database_ = database;
    try {
        if (opened != SQLITE_OK) {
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
        // The same bytes stand in the user file beside it, so zeroing them here protects
        // nothing.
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
    if (sqlite3_exec(database_, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw StreamError::WriteError();
    }
}

void UserJournal::Append(std::string_view name, const TUser* user) {
    Open();
    const Statement insert = Prepare(database_,
                                     "INSERT INTO changes (name, removed, password, sex, memo, "
                                     "board) VALUES (?, ?, ?, ?, ?, ?)");
    Bind(insert.get(), 1, name);
    sqlite3_bind_int(insert.get(), 2, user == nullptr ? 1 : 0);
    if (user != nullptr) {
        Bind(insert.get(), 3, user->Password);
        Bind(insert.get(), 4, user->Sex);
        Bind(insert.get(), 5, user->Memo);
        Bind(insert.get(), 6, user->MsgBoard);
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
        const MessageText name = Column(changes.get(), 0);
        if (sqlite3_column_int(changes.get(), 1) != 0) {
            apply(name, nullptr);
            continue;
        }
        TUser user;
        user.Name = name;
        user.Password = Column(changes.get(), 2);
        user.Sex = Column(changes.get(), 3);
        user.Memo = Column(changes.get(), 4);
        user.MsgBoard = Column(changes.get(), 5);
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
    const Statement forget = Prepare(database_, "DELETE FROM changes WHERE number <= ?");
    sqlite3_bind_int64(forget.get(), 1, last);
    if (sqlite3_step(forget.get()) != SQLITE_DONE) {
        throw StreamError::WriteError();
    }
    forgotten_ = std::max(forgotten_, last);
    if (!Holds()) {
        bytes_ = 0;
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
