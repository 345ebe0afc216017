#include "server/core/UserFile.h"

#include <algorithm>
#include <memory>

#include "common/Clock.h"
#include "common/FileStream.h"
#include "common/RecordReader.h"
#include "common/RecordWriter.h"
#include "common/ReplacingFile.h"
#include "common/SetAside.h"
#include "common/StreamError.h"
#include "server/core/PasswordHasher.h"
#include "server/core/UserDirectory.h"

UserFile::UserFile(UserDirectory& directory, const PasswordHasher& hasher, const Clock& clock,
                   std::string fileName)
    : directory_(directory),
      hasher_(hasher),
      clock_(clock),
      fileName_(std::move(fileName)),
      journal_(fileName_) {}

bool UserFile::Exists() const {
    return FileExists(fileName_);
}

namespace {

// Reads the users one by one, handing each over as soon as it is whole, so that the users
// before a failure are kept.
template <typename Take>
void ReadUsers(const std::string& fileName, Take take) {
    FileStream file = FileStream::OpenForReading(fileName);
    RecordReader reader(file);
    reader.GetString();
    const std::int32_t count = reader.GetInteger();
    for (std::int32_t i = 0; i < count; ++i) {
        auto user = std::make_unique<TUser>();
        for (MessageText* field :
             {&user->Name, &user->Password, &user->Sex, &user->Memo, &user->MsgBoard}) {
            *field = reader.GetString();
        }
        take(std::move(user));
    }
}

}  // namespace

void UserFile::LoadUsers() {
    setAsideBeforeSave_ = true;
    ReadUsers(fileName_, [&](std::unique_ptr<TUser> user) {
        // A hand-made file may hold clear passwords; from here on only their digests exist.
        if (!PasswordHasher::IsDigest(user->Password)) {
            user->Password = hasher_.Digest(user->Password);
            heldClearPasswords_ = true;
        }
        directory_.AddLoadedUser(std::move(user));
    });
    setAsideBeforeSave_ = false;
}

std::vector<TUser> UserFile::Read(const std::string& fileName) {
    std::vector<TUser> users;
    ReadUsers(fileName, [&](std::unique_ptr<TUser> user) { users.push_back(std::move(*user)); });
    return users;
}

void UserFile::Write(const std::string& fileName, const std::vector<const TUser*>& users) {
    // Digests and boards: readable by the server's user alone, wherever it runs.
    ReplacingFile file(fileName, 0600);
    RecordWriter writer(file.Stream());
    writer.PutString(Banner);
    writer.PutInteger(static_cast<std::int32_t>(users.size()));
    for (const TUser* user : users) {
        for (const MessageText* field :
             {&user->Name, &user->Password, &user->Sex, &user->Memo, &user->MsgBoard}) {
            writer.PutString(*field);
        }
    }
    writer.Flush();
    file.Commit();
}

void UserFile::SaveUsers() {
    if (setAsideBeforeSave_) {
        SetAside();
    }
    std::vector<const TUser*> users;
    for (const auto& user : directory_.UserList()) {
        users.push_back(user.get());
    }
    Write(fileName_, users);
}

// While a file that did not load whole waits to be set aside, changes are saved whole as
// before: the fold reads the file, which it could not.
void UserFile::Record(std::string_view name, const TUser* user) {
    if (setAsideBeforeSave_) {
        SaveUsers();
        return;
    }
    journal_.Append(name, user);
}

// The journal is opened (made, when missing) here at start, so the first change of the run
// does not pay for making it.
bool UserFile::ReplayJournal() {
    if (!FileExists(journal_.FileName())) {
        journal_.Open();
        return false;
    }
    droppedTail_ = journal_.Recover();
    bool any = false;
    journal_.Replay([&](std::string_view name, const TUser* user) {
        directory_.ApplyJournaled(name, user);
        any = true;
    });
    return any;
}

void UserFile::Fold() {
    const std::int64_t last = journal_.Last();
    SaveUsers();
    journal_.Forget(last);
}

void UserFile::Close() {
    if (journal_.Holds()) {
        SaveUsers();
    }
    if (FileExists(journal_.FileName())) {
        journal_.Remove();
    }
}

// A change replayed twice gives the same users, so a fold cut short by a crash is harmless:
// the journal still holds what the file may lack.
void UserFile::FoldFile(const std::string& fileName, std::int64_t last) {
    std::vector<TUser> users = FileExists(fileName) ? Read(fileName) : std::vector<TUser>();
    UserJournal journal(fileName);
    journal.Replay(
        [&](std::string_view name, const TUser* user) {
            const auto found = std::find_if(users.begin(), users.end(), [&](const TUser& stored) {
                return stored.Name == name;
            });
            if (user == nullptr) {
                if (found != users.end()) {
                    users.erase(found);
                }
            } else if (found != users.end()) {
                *found = *user;
            } else {
                users.push_back(*user);
            }
        },
        last);
    std::vector<const TUser*> pointers;
    for (const TUser& user : users) {
        pointers.push_back(&user);
    }
    Write(fileName, pointers);
    journal.Checkpoint();
}

// Moves a file that did not load whole to a name of its own, never over an earlier one.
void UserFile::SetAside() {
    SetAsideFile(fileName_, clock_.Now());
    setAsideBeforeSave_ = false;
}
