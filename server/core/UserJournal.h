#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/core/TUser.h"

struct sqlite3;

// Every acknowledged change to the users since "Users.Lst" was last written whole, in an SQLite
// database beside it ("Users.Lst.journal", WAL, each change committed and synced before its
// answer goes). A change is the changed user's whole record, or its removal, so replaying them
// in order over the file gives the users as they were, however often a change was replayed
// already. SQLite's own recovery drops a change whose commit a crash cut short: that change was
// never acknowledged.
class UserJournal {
  public:
    static constexpr std::string_view Suffix = ".journal";

    explicit UserJournal(std::string userFileName);
    UserJournal(const UserJournal&) = delete;
    UserJournal& operator=(const UserJournal&) = delete;
    ~UserJournal();

    // Opens the journal, making it when missing. Throws StreamError ("Cannot open file ...")
    // when it cannot be opened or is no journal.
    void Open();
    // Opens the journal at start, while nothing else has it open, and returns the bytes of a
    // commit that a crash cut short: SQLite's recovery drops them silently, and the server says
    // so. The log is emptied into the journal then, so that what is left of them is not taken
    // for a new tail after the next crash.
    std::uint64_t Recover();
    // Appends one change and syncs it: `user` is the record as it stands now, none when the
    // user named was removed. Throws StreamError ("Stream write error").
    void Append(std::string_view name, const TUser* user);
    // Every change up to number `upTo` in the order it was made; a removal comes with no user.
    void Replay(const std::function<void(std::string_view name, const TUser* user)>& apply,
                std::int64_t upTo = INT64_MAX);
    // The number of the latest change; numbers only grow, also across emptyings.
    std::int64_t Last() const { return last_; }
    // Whether it holds changes not yet forgotten.
    bool Holds() const { return last_ > forgotten_; }
    // Bytes of the records appended since the journal was last emptied.
    std::uint64_t Bytes() const { return bytes_; }
    // Copies the log into the database as far as no reader needs it, so the log starts again
    // from its beginning: the background fold's work, never a reply's.
    void Checkpoint();
    // Forgets every change up to `last`: they are in the user file now. When nothing is left,
    // the journal's files are made anew, so nothing forgotten stays readable in them.
    void Forget(std::int64_t last);
    // Closes the journal and removes its files: the user file holds everything.
    void Remove();
    const std::string& FileName() const { return fileName_; }

  private:
    void Execute(const char* statement);

    std::string fileName_;
    sqlite3* database_ = nullptr;
    std::int64_t last_ = 0;
    std::int64_t forgotten_ = 0;
    std::uint64_t bytes_ = 0;
};
