#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

// The few steps both programs take with SQLite's C API (the server's journal, the client's
// history), done one way: prepared statements that finalise themselves, values bound and read
// as bytes or as UTF-8 text, and every failure as a `Sqlite::Failure` carrying SQLite's code.
namespace Sqlite {

struct Failure {
    int Code;  // the primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...)
    std::string What;
};

struct Finalizing {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizing>;

// Throws the failure of a call that returned `code` on `database` (which may be null).
[[noreturn]] void Fail(sqlite3* database, int code);
// Opens (creating it if need be) the database `fileName` for its owner alone: the file, and a
// log or index file an earlier run left, are made or set readable and writable by the owner
// only, whatever the umask, before SQLite opens it; SQLite gives the log and index files it
// makes later the database file's permissions. The handle is set in `database` even when the
// opening failed, so the caller closes it.
void OpenOwnerOnly(const std::string& fileName, sqlite3*& database);
Statement Prepare(sqlite3* database, const char* text);
// Runs statements that return no rows.
void Execute(sqlite3* database, const char* statements);
// Steps a statement that returns no rows (or whose row is not wanted).
void Run(sqlite3* database, sqlite3_stmt* statement);

// Any bytes, as a blob: what the design's files hold (GBK).
void BindBytes(sqlite3_stmt* statement, int index, std::string_view bytes);
std::string ColumnBytes(sqlite3_stmt* statement, int index);
// UTF-8 text, which the full-text indexes read.
void BindText(sqlite3_stmt* statement, int index, std::string_view text);
std::string ColumnText(sqlite3_stmt* statement, int index);

}  // namespace Sqlite
