#pragma once

#include <string>

#include "MessageText.h"
#include "PasswordHasher.h"
#include "TestClock.h"
#include "UserDirectory.h"

// The cheapest digest cost libsodium allows: the tests check behaviour, not strength.
inline constexpr PasswordHasher::Cost TestCost{1, 8192};

// "Register:" payload: password, name, sex, memo, address position.
inline std::string RegistrationPayload(const std::string& name, const std::string& password,
                                       const std::string& sex = "", const std::string& memo = "",
                                       const std::string& address = "") {
    return password + FieldSep + name + FieldSep + sex + FieldSep + memo + FieldSep + address +
           FieldSep;
}

inline std::string LogonPayload(const std::string& name, const std::string& password) {
    return name + FieldSep + password;
}

// A directory with a test clock, cheap digests and counters on its two hooks.
class DirectoryFixture {
  public:
    DirectoryFixture() {
        directory.SetSaveUsers([this] {
            ++saves;
            if (failSaves) {
                throw std::runtime_error("Stream write error");
            }
        });
        directory.SetRefreshGrid([this] { ++refreshes; });
    }

    TUser& User(const std::string& name) {
        const int index = directory.FindUser(name);
        if (index < 0) {
            throw std::runtime_error("no user " + name);
        }
        return *directory.UserList()[static_cast<std::size_t>(index)];
    }

    TestClock clock;
    PasswordHasher hasher{TestCost};
    UserDirectory directory{clock, hasher};
    int saves = 0;
    int refreshes = 0;
    bool failSaves = false;
};
