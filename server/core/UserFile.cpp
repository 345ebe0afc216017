#include "server/core/UserFile.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/Clock.h"
#include "common/FileStream.h"
#include "common/RecordReader.h"
#include "common/RecordWriter.h"
#include "common/ReplacingFile.h"
#include "common/StreamError.h"
#include "server/core/PasswordHasher.h"
#include "server/core/UserDirectory.h"

UserFile::UserFile(UserDirectory& directory, const PasswordHasher& hasher, const Clock& clock,
                   std::string fileName)
    : directory_(directory), hasher_(hasher), clock_(clock), fileName_(std::move(fileName)) {}

bool UserFile::Exists() const {
    return FileExists(fileName_);
}

void UserFile::LoadUsers() {
    setAsideBeforeSave_ = true;
    FileStream file = FileStream::OpenForReading(fileName_);
    RecordReader reader(file);
    reader.GetString();
    const std::int32_t count = reader.GetInteger();
    for (std::int32_t i = 0; i < count; ++i) {
        auto user = std::make_unique<TUser>();
        for (MessageText* field :
             {&user->Name, &user->Password, &user->Sex, &user->Memo, &user->MsgBoard}) {
            *field = reader.GetString();
        }
        // A hand-made file may hold clear passwords; from here on only their digests exist.
        if (!PasswordHasher::IsDigest(user->Password)) {
            user->Password = hasher_.Digest(user->Password);
        }
        directory_.AddLoadedUser(std::move(user));
    }
    setAsideBeforeSave_ = false;
}

void UserFile::SaveUsers() {
    if (setAsideBeforeSave_) {
        SetAside();
    }
    ReplacingFile file(fileName_);
    RecordWriter writer(file.Stream());
    writer.PutString(Banner);
    const auto& users = directory_.UserList();
    writer.PutInteger(static_cast<std::int32_t>(users.size()));
    for (const auto& user : users) {
        for (const MessageText* field :
             {&user->Name, &user->Password, &user->Sex, &user->Memo, &user->MsgBoard}) {
            writer.PutString(*field);
        }
    }
    writer.Flush();
    file.Commit();
}

// Moves a file that did not load whole to a name of its own, never over an earlier one.
void UserFile::SetAside() {
    const LocalTime now = clock_.Now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, ".bad-%04d%02d%02d-%02d%02d%02d", now.Year, now.Month,
                  now.Day, now.Hour, now.Minute, now.Second);
    for (int attempt = 1;; ++attempt) {
        const std::string target =
            fileName_ + stamp + (attempt == 1 ? "" : "-" + std::to_string(attempt));
        if (::renameat2(AT_FDCWD, fileName_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
                0 ||
            errno == ENOENT) {
            setAsideBeforeSave_ = false;
            return;
        }
        if (errno != EEXIST) {
            throw StreamError::CannotCreate(fileName_);
        }
    }
}
