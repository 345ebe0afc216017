#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/MessageText.h"
#include "server/core/LogonLimiter.h"
#include "server/core/NameHolders.h"

class Clock;
class UserDirectory;

struct DispatchResult;

// The costly part of a request, a password check or digest, which the caller runs on a worker
// thread: Work touches only what it holds itself; Finish then runs on the main thread, applies
// the outcome to the directory and gives the request's result.
struct PasswordJob {
    std::function<void()> Work;
    std::function<DispatchResult()> Finish;
    // The answer when the server has too many checks waiting to take this one: the request's
    // own failure, unchecked.
    std::function<DispatchResult()> Refused;
};

// What one request on port 6666 comes to: a result at once, or a password job whose Finish
// gives it.
struct DispatchResult {
    std::optional<MessageText> Reply;  // none for "Logout:"
    bool RefreshGrid = false;          // after every log-on and log-off request
    std::shared_ptr<PasswordJob> Job;
    // A poll for changes when nothing changed: no reply now; the caller asks again, without
    // leave to wait, once the online list changes or the wait is over.
    bool Wait = false;
};

// Answers the client-server requests: everything one read delivered is one request,
// recognised by its prefix. Errors from saving the user file pass through to the caller,
// which then sends no reply.
class RequestDispatcher {
  public:
    RequestDispatcher(UserDirectory& directory, const Clock& clock)
        : directory_(directory), clock_(clock), limiter_(clock) {}

    // `protectedChannel`: the request came inside TLS. `connection` tells the requester's
    // connections apart (never 0 for a real one, never used again); 0 is none known, which
    // holds no name.
    // `mayWait`: a poll for changes may be answered later (DispatchResult::Wait).
    DispatchResult Dispatch(std::string_view request, std::string_view requester,
                            bool protectedChannel = false, std::uint64_t connection = 0,
                            bool mayWait = false);
    // Dispatch with any password job run at once, on this thread.
    DispatchResult DispatchNow(std::string_view request, std::string_view requester,
                               bool protectedChannel = false, std::uint64_t connection = 0);
    // A connection has closed: the names it held are held by nobody until proved again.
    void ConnectionClosed(std::uint64_t connection) { holders_.Gone(connection); }
    // An administrator's choice: a request that carries a password ("Login:", "Register:",
    // "RegModify:") is answered only inside TLS; on a plain connection it is refused with its
    // own failure text, unread, so that no password is ever checked or stored from the clear.
    void RequireProtectedPasswords(bool required) { protectedPasswords_ = required; }
    // Signs a user's public key (PEM) for the user's name with the server's key; the
    // certificate's PEM text, or nothing when the key cannot be read. Without a signer, as
    // without TLS, "Cert:" is refused.
    using PeerSigner =
        std::function<MessageText(std::string_view name, std::string_view publicKeyPem)>;
    void SetPeerSigner(PeerSigner signer) { signer_ = std::move(signer); }

  private:
    DispatchResult Register(std::string_view payload, bool protectedChannel);
    MessageText RegistrationRefused(std::string_view name, bool protectedChannel) const;
    DispatchResult Modify(std::string_view payload, std::string_view requester,
                          bool protectedChannel);
    DispatchResult Login(std::string_view payload, std::string_view requester,
                         bool protectedChannel);
    static DispatchResult Limited(const DispatchResult& refused, bool protectedChannel);
    DispatchResult Changes(std::string_view payload, std::string_view requester,
                           std::uint64_t connection, bool mayWait);
    DispatchResult Certify(std::string_view payload, std::string_view requester,
                           bool protectedChannel, std::uint64_t connection);
    // The one password check of "Login:", "RegModify:" and "Cert:": `limited` at once when a
    // limit on checks refuses it, `refused` for an unknown name (counted as wrong); otherwise
    // a job that checks `password` against the stored digest on the worker, runs `whenRight`
    // there too when it matched, and gives `finish`'s result on the main thread, a wrong
    // password counted.
    using Checked = std::function<DispatchResult(const std::string& digest, bool matched)>;
    DispatchResult CheckPassword(std::string_view name, std::string_view password,
                                 std::string_view requester, const DispatchResult& refused,
                                 const DispatchResult& limited, std::function<void()> whenRight,
                                 Checked finish);

    UserDirectory& directory_;
    const Clock& clock_;
    // Wrong passwords per requesting address, for "Login:" and "RegModify:".
    LogonLimiter limiter_;
    // Which connection speaks for a name that proved its password on one.
    NameHolders holders_;
    bool protectedPasswords_ = false;
    PeerSigner signer_;
};
