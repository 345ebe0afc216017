#include "server/core/RequestDispatcher.h"

#include <vector>

#include "common/Clock.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "server/core/PasswordHasher.h"
#include "server/core/UserDirectory.h"

DispatchResult RequestDispatcher::Dispatch(std::string_view request, std::string_view requester,
                                           bool protectedChannel) {
    std::string_view payload;
    if (protectedPasswords_ && !protectedChannel) {
        if (MatchCommand(request, RequestTexts::Register, payload)) {
            return {MessageText(ReplyTexts::NameTaken), false, nullptr};
        }
        if (MatchCommand(request, RequestTexts::RegModify, payload)) {
            return {MessageText(ReplyTexts::NameNotFound), false, nullptr};
        }
        if (MatchCommand(request, RequestTexts::Login, payload)) {
            return {MessageText(ReplyTexts::LogonFailed), false, nullptr};
        }
    }
    if (MatchCommand(request, RequestTexts::GetTime, payload)) {
        return {DateTimeText(clock_.Now()), false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::Register, payload)) {
        return Register(payload);
    }
    if (MatchCommand(request, RequestTexts::RegModify, payload)) {
        return Modify(payload, requester);
    }
    if (MatchCommand(request, RequestTexts::GetOnline, payload)) {
        // The poll renews the sender's presence before the list is built.
        MessageText reply(ReplyTexts::Online);
        reply.append(directory_.CheckNewMsg(requester));
        return {reply + directory_.OnlineText(), false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::GetUsers, payload)) {
        return {MessageText(ReplyTexts::Users) + directory_.UserNamesText(), false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::Login, payload)) {
        return Login(payload, requester);
    }
    if (MatchCommand(request, RequestTexts::Logout, payload)) {
        directory_.LogoutUser(payload, requester);
        return {std::nullopt, true, nullptr};
    }
    if (MatchCommand(request, RequestTexts::GetMsg, payload)) {
        return {MessageText(ReplyTexts::Msg) + directory_.GetMessages(payload, requester), false,
                nullptr};
    }
    if (MatchCommand(request, RequestTexts::PutMsg, payload)) {
        // Telling the sender "sent" for a name that is not registered would lose the
        // message without a word.
        const bool stored = directory_.PutMessage(payload);
        return {MessageText(stored ? ReplyTexts::Sent : ReplyTexts::NameNotFound), false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::Certify, payload)) {
        return Certify(payload, requester, protectedChannel);
    }
    if (MatchCommand(request, RequestTexts::ClearMsg, payload)) {
        return {directory_.ClearMessages(payload, requester), false, nullptr};
    }
    return {MessageText(requester), false, nullptr};
}

DispatchResult RequestDispatcher::DispatchNow(std::string_view request, std::string_view requester,
                                              bool protectedChannel) {
    DispatchResult result = Dispatch(request, requester, protectedChannel);
    if (result.Job) {
        result.Job->Work();
        return result.Job->Finish();
    }
    return result;
}

// A taken name is refused at once; only a free one costs a digest.
DispatchResult RequestDispatcher::Register(std::string_view payload) {
    std::string_view fields = payload;
    const RequestTexts::Registration registration = RequestTexts::ParseRegistration(fields);
    if (!directory_.MayRegister(registration.Name)) {
        return {MessageText(ReplyTexts::NameTaken), false, nullptr};
    }
    auto user = std::make_shared<TUser>(UserDirectory::UserOf(registration));
    auto job = std::make_shared<PasswordJob>();
    job->Work = [&hasher = directory_.Hasher(), user, password = registration.Password] {
        user->Password = hasher.Digest(password);
    };
    job->Finish = [this, user]() -> DispatchResult {
        return {directory_.AddRegistered(std::make_unique<TUser>(std::move(*user))), false,
                nullptr};
    };
    return {std::nullopt, false, job};
}

DispatchResult RequestDispatcher::Modify(std::string_view payload, std::string_view requester) {
    const MessageText oldPassword(UserDirectory::OldPassword(payload));
    std::string_view fields = payload;
    const RequestTexts::Registration registration = RequestTexts::ParseRegistration(fields);
    auto changed = std::make_shared<TUser>(UserDirectory::UserOf(registration));
    // The new password costs a digest only when the old one was right.
    return CheckPassword(
        registration.Name, oldPassword, requester,
        {MessageText(ReplyTexts::NameNotFound), false, nullptr},
        [&hasher = directory_.Hasher(), changed, newPassword = registration.Password] {
            changed->Password = hasher.Digest(newPassword);
        },
        [this, changed](const std::string& digest, bool matched) -> DispatchResult {
            return {directory_.ModifyChecked(*changed, digest, matched), false, nullptr};
        });
}

DispatchResult RequestDispatcher::Login(std::string_view payload, std::string_view requester) {
    const MessageText name(SplitField(payload));
    return CheckPassword(
        name, payload, requester, {MessageText(ReplyTexts::LogonFailed), true, nullptr}, nullptr,
        [this, name, requester = std::string(requester)](const std::string& digest,
                                                         bool matched) -> DispatchResult {
            return {directory_.LoginChecked(name, digest, matched, requester), true, nullptr};
        });
}

// A certificate proves the name to everyone who trusts this server, so it costs the same
// password check as a log-on, and it is never asked or given in the clear, where a listener
// could take the password or a relay could put in its own key.
DispatchResult RequestDispatcher::Certify(std::string_view payload, std::string_view requester,
                                          bool protectedChannel) {
    const DispatchResult refused{MessageText(ReplyTexts::Certificate), false, nullptr};
    if (!protectedChannel || !signer_) {
        return refused;
    }
    const MessageText name(SplitField(payload));
    const std::string_view password = SplitField(payload);
    return CheckPassword(
        name, password, requester, refused, nullptr,
        [this, name, publicKey = MessageText(payload)](const std::string& digest,
                                                       bool matched) -> DispatchResult {
            MessageText reply(ReplyTexts::Certificate);
            // Looked up again: the user may have gone, or changed the
            // password, while it was checked.
            if (matched && signer_ && directory_.FindUserDigest(name, digest) >= 0) {
                reply.append(signer_(name, publicKey));
            }
            return {reply, false, nullptr};
        });
}

// An unknown name is refused at once; a known one costs a check against its stored digest. A
// file from an older server may hold one name twice: the first record whose password matches
// is the one, as the lookup by name and password always took it.
DispatchResult RequestDispatcher::CheckPassword(std::string_view name, std::string_view password,
                                                std::string_view requester,
                                                const DispatchResult& refused,
                                                std::function<void()> whenRight, Checked finish) {
    if (!limiter_.MayCheck(requester)) {
        return refused;
    }
    std::vector<std::string> digests;
    for (const auto& user : directory_.UserList()) {
        if (user->Name == name) {
            digests.push_back(user->Password);
        }
    }
    if (digests.empty()) {
        limiter_.Wrong(requester);
        return refused;
    }
    // The digest the password matched, or the first when none did.
    auto checked = std::make_shared<std::string>(digests.front());
    auto matched = std::make_shared<bool>(false);
    auto job = std::make_shared<PasswordJob>();
    job->Work = [&hasher = directory_.Hasher(), digests = std::move(digests),
                 password = MessageText(password), checked, matched,
                 whenRight = std::move(whenRight)] {
        for (const std::string& digest : digests) {
            if (hasher.Matches(digest, password)) {
                *checked = digest;
                *matched = true;
                break;
            }
        }
        if (*matched && whenRight) {
            whenRight();
        }
    };
    job->Finish = [this, checked, matched, requester = std::string(requester),
                   finish = std::move(finish)]() -> DispatchResult {
        if (!*matched) {
            limiter_.Wrong(requester);
        }
        return finish(*checked, *matched);
    };
    return {std::nullopt, refused.RefreshGrid, job};
}
