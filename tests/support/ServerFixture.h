#pragma once

#include <string>

#include "common/MessageText.h"
#include "common/RequestTexts.h"
#include "server/core/PasswordHasher.h"
#include "server/core/RequestDispatcher.h"
#include "server/core/UserDirectory.h"
#include "tests/support/TestClock.h"

// A "Register:" payload as the client builds it.
inline std::string RegistrationPayload(const std::string& name, const std::string& password,
                                       const std::string& sex = "", const std::string& memo = "",
                                       const std::string& address = "") {
    return RequestTexts::RegistrationRecord({password, name, sex, memo, address});
}

// A "Login:" payload as the client builds it.
inline std::string LogonPayload(const std::string& name, const std::string& password) {
    return RequestTexts::LoginRequest(name, password).substr(RequestTexts::Login.size());
}

// A directory with a test clock, cheap digests and counters on its two hooks.
class DirectoryFixture {
  public:
    DirectoryFixture() {
        directory.SetSaveUsers([this](std::string_view, const TUser*) {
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

    // What the server answers a "Login:" or "RegModify:" with this payload, its password work
    // done at once, as the worker would.
    MessageText LogIn(const std::string& payload, const std::string& requester) {
        return *dispatcher.DispatchNow(std::string(RequestTexts::Login) + payload, requester).Reply;
    }
    MessageText Modify(const std::string& payload, const std::string& requester = "10.9.9.9") {
        return *dispatcher.DispatchNow(std::string(RequestTexts::RegModify) + payload, requester)
                    .Reply;
    }

    TestClock clock;
    PasswordHasher hasher{PasswordHasher::CheapestCost};
    UserDirectory directory{clock, hasher};
    RequestDispatcher dispatcher{directory, clock};
    int saves = 0;
    int refreshes = 0;
    bool failSaves = false;
};
