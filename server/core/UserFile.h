#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/TUser.h"
#include "server/core/UserJournal.h"

class Clock;
class PasswordHasher;
class UserDirectory;

// "Users.Lst": a banner, the user count, then name, password digest, sex, memo and board of
// every user; the file an administrator backs up and carries to another machine. Read once at
// start; between its writings, each acknowledged change goes to the journal beside it, and the
// journal is folded into a fresh file (written whole: new file, sync, rename) away from the
// replies. A clean stop leaves the file whole and no journal.
class UserFile {
  public:
    static constexpr std::string_view FileName = "Users.Lst";
    static constexpr std::string_view Banner = "BrisolanServer Ver 0.517 1999.07.10";

    UserFile(UserDirectory& directory, const PasswordHasher& hasher, const Clock& clock,
             std::string fileName = std::string(FileName));

    bool Exists() const;
    // Appends the file's users to the directory. On failure the users read whole stay and
    // the error is thrown; the file is then set aside before the first save, so that the
    // users it holds beyond the failure are not written over.
    void LoadUsers();
    // Replaces the file with the whole directory, or leaves the previous file untouched.
    void SaveUsers();

    // One acknowledged change, synced to the journal before the caller answers: the user's
    // record as it stands, none for a removal. Throws StreamError.
    void Record(std::string_view name, const TUser* user);
    // After LoadUsers: opens the journal, making it when missing, and applies its changes to
    // the directory, in order; false when there was none. Throws StreamError when the journal
    // cannot be opened or read.
    bool ReplayJournal();
    // Bytes of a change that a crash cut short while it was written, found and dropped by
    // ReplayJournal: never acknowledged, so nothing was lost, but worth telling.
    std::uint64_t DroppedTail() const { return droppedTail_; }
    // The file LoadUsers read held passwords in clear (a file carried over from an older
    // server): they are digests in memory only until the file is written whole again.
    bool HeldClearPasswords() const { return heldClearPasswords_; }
    // Writes the whole directory and empties the journal (at start, after the replay).
    void Fold();
    // A clean stop: the file written whole when the journal holds anything, the journal
    // removed.
    void Close();
    // Bytes of records in the journal since it was last folded; whether it holds any, and its
    // latest change.
    std::uint64_t JournalBytes() const { return journal_.Bytes(); }
    bool JournalHolds() const { return journal_.Holds(); }
    std::int64_t JournalLast() const { return journal_.Last(); }
    // The background fold, on any thread: the file as it stands plus the journal's changes up
    // to `last`, written whole as a fresh file. It reads both through connections of its own,
    // so the main thread goes on appending meanwhile.
    static void FoldFile(const std::string& fileName, std::int64_t last);
    // Back on the main thread once FoldFile is done: those changes are in the file.
    void Folded(std::int64_t last) { journal_.Forget(last); }

    // The file's layout, for any list of users.
    static void Write(const std::string& fileName, const std::vector<const TUser*>& users);
    static std::vector<TUser> Read(const std::string& fileName);

  private:
    void SetAside();

    UserDirectory& directory_;
    const PasswordHasher& hasher_;
    const Clock& clock_;
    std::string fileName_;
    bool setAsideBeforeSave_ = false;
    bool heldClearPasswords_ = false;
    std::uint64_t droppedTail_ = 0;
    UserJournal journal_;
};
