#pragma once

#include <string>
#include <string_view>

class Clock;
class PasswordHasher;
class UserDirectory;

// "Users.Lst": a banner, the user count, then name, password digest, sex, memo and board of
// every user. Read once at start, written whole after every change.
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

  private:
    void SetAside();

    UserDirectory& directory_;
    const PasswordHasher& hasher_;
    const Clock& clock_;
    std::string fileName_;
    bool setAsideBeforeSave_ = false;
};
