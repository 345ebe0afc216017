#pragma once

#include <optional>
#include <string_view>

#include "common/MessageText.h"
#include "server/LogonLimiter.h"

class Clock;
class UserDirectory;

// What one request on port 6666 comes to.
struct DispatchResult {
    std::optional<MessageText> Reply;  // none for "Logout:"
    bool RefreshGrid = false;          // after every log-on and log-off request
};

// Answers the client-server requests: everything one read delivered is one request,
// recognised by its prefix. Errors from saving the user file pass through to the caller,
// which then sends no reply.
class RequestDispatcher {
  public:
    RequestDispatcher(UserDirectory& directory, const Clock& clock)
        : directory_(directory), clock_(clock), limiter_(clock) {}

    DispatchResult Dispatch(std::string_view request, std::string_view requester);

  private:
    UserDirectory& directory_;
    const Clock& clock_;
    // Wrong passwords per requesting address, for "Login:" and "RegModify:".
    LogonLimiter limiter_;
};
