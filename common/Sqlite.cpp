/*
 * Wraps the steps of SQLite's C API, with failures in opening, preparing and stepping thrown as
 * Failure. A caller opens a database, then either runs plain SQL through Execute or prepares a
 * statement, binds its values and steps it. The column readers work on the row at which the
 * statement last stopped.
 */
#include "common/Sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Sqlite {

void Fail(sqlite3* database, int code) {
    // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is
    // 5, SQLITE_BUSY.
    throw Failure{code & 0xff,
                  database != nullptr ? sqlite3_errmsg(database) : sqlite3_errstr(code)};
}

void OpenOwnerOnly(const std::string& fileName, sqlite3*& database) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The mode given here counts
    // only for a new file, and the umask can narrow it, so fchmod sets it again on the open
    // descriptor.
    const int made =
        ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (made < 0) {
        throw Failure{SQLITE_CANTOPEN, std::strerror(errno)};
    }
    const bool owned = ::fchmod(made, S_IRUSR | S_IWUSR) == 0;
    ::close(made);
    if (!owned) {
        throw Failure{SQLITE_CANTOPEN, std::strerror(errno)};
    }
    for (const char* side : {"-wal", "-shm"}) {
        ::chmod((fileName + side).c_str(), S_IRUSR | S_IWUSR);
    }
    const int opened = sqlite3_open_v2(fileName.c_str(), &database,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        Fail(database, opened);
    }
}

Statement Prepare(sqlite3* database, const char* text) {
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(database, text, -1, &statement, nullptr);
    if (prepared != SQLITE_OK) {
        sqlite3_finalize(statement);
        Fail(database, prepared);
    }
    return Statement(statement);
}

void Execute(sqlite3* database, const char* statements) {
    const int executed = sqlite3_exec(database, statements, nullptr, nullptr, nullptr);
    if (executed != SQLITE_OK) {
        Fail(database, executed);
    }
}

void Run(sqlite3* database, sqlite3_stmt* statement) {
    const int stepped = sqlite3_step(statement);
    // A row counts as success but is not read. The statement is not reset here, so a caller that
    // wants to bind and run it again must reset it first.
    if (stepped != SQLITE_DONE && stepped != SQLITE_ROW) {
        Fail(database, stepped);
    }
}

void BindBytes(sqlite3_stmt* statement, int index, std::string_view bytes) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
    sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

std::string ColumnBytes(sqlite3_stmt* statement, int index) {
    // A NULL value and a blob of no bytes both give a null pointer, and both come back as an empty
    // string.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
}

void BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
    // Reading the text may convert the value to UTF-8, so the size is asked for afterwards and
    // counts the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text == nullptr
               ? std::string()
               : std::string(text,
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

}  // namespace Sqlite
