#include "server/core/RequestDispatcher.h"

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
    if (!limiter_.MayCheck(requester)) {
        return {MessageText(ReplyTexts::NameNotFound), false, nullptr};
    }
    const MessageText oldPassword(UserDirectory::OldPassword(payload));
    std::string_view fields = payload;
    const RequestTexts::Registration registration = RequestTexts::ParseRegistration(fields);
    const int found = directory_.FindUser(registration.Name);
    if (found < 0) {
        limiter_.Wrong(requester);
        return {MessageText(ReplyTexts::NameNotFound), false, nullptr};
    }
    const std::string digest = directory_.UserList()[static_cast<std::size_t>(found)]->Password;
    auto changed = std::make_shared<TUser>(UserDirectory::UserOf(registration));
    auto matched = std::make_shared<bool>(false);
    auto job = std::make_shared<PasswordJob>();
    // The new password costs a digest only when the old one was right.
    job->Work = [&hasher = directory_.Hasher(), digest, oldPassword,
                 newPassword = registration.Password, changed, matched] {
        *matched = hasher.Matches(digest, oldPassword);
        if (*matched) {
            changed->Password = hasher.Digest(newPassword);
        }
    };
    job->Finish = [this, changed, digest, matched,
                   requester = std::string(requester)]() -> DispatchResult {
        if (!*matched) {
            limiter_.Wrong(requester);
        }
        return {directory_.ModifyChecked(*changed, digest, *matched), false, nullptr};
    };
    return {std::nullopt, false, job};
}

// An unknown name is refused at once; a known one costs a check against its stored digest.
DispatchResult RequestDispatcher::Login(std::string_view payload, std::string_view requester) {
    if (!limiter_.MayCheck(requester)) {
        return {MessageText(ReplyTexts::LogonFailed), true, nullptr};
    }
    const std::string_view name = SplitField(payload);
    const int found = directory_.FindUser(name);
    if (found < 0) {
        limiter_.Wrong(requester);
        return {MessageText(ReplyTexts::LogonFailed), true, nullptr};
    }
    const std::string digest = directory_.UserList()[static_cast<std::size_t>(found)]->Password;
    auto matched = std::make_shared<bool>(false);
    auto job = std::make_shared<PasswordJob>();
    job->Work = [&hasher = directory_.Hasher(), digest, password = MessageText(payload), matched] {
        *matched = hasher.Matches(digest, password);
    };
    job->Finish = [this, name = MessageText(name), digest, matched,
                   requester = std::string(requester)]() -> DispatchResult {
        if (!*matched) {
            limiter_.Wrong(requester);
        }
        return {directory_.LoginChecked(name, digest, *matched, requester), true, nullptr};
    };
    return {std::nullopt, true, job};
}

// A certificate proves the name to everyone who trusts this server, so it costs the same
// password check as a log-on, and it is never asked or given in the clear, where a listener
// could take the password or a relay could put in its own key.
DispatchResult RequestDispatcher::Certify(std::string_view payload, std::string_view requester,
                                          bool protectedChannel) {
    const DispatchResult refused{MessageText(ReplyTexts::Certificate), false, nullptr};
    if (!protectedChannel || !signer_ || !limiter_.MayCheck(requester)) {
        return refused;
    }
    const std::string_view name = SplitField(payload);
    const std::string_view password = SplitField(payload);
    const int found = directory_.FindUser(name);
    if (found < 0) {
        limiter_.Wrong(requester);
        return refused;
    }
    const std::string digest = directory_.UserList()[static_cast<std::size_t>(found)]->Password;
    auto matched = std::make_shared<bool>(false);
    auto job = std::make_shared<PasswordJob>();
    job->Work = [&hasher = directory_.Hasher(), digest, password = MessageText(password), matched] {
        *matched = hasher.Matches(digest, password);
    };
    job->Finish = [this, name = MessageText(name), publicKey = MessageText(payload), matched,
                   requester = std::string(requester)]() -> DispatchResult {
        MessageText reply(ReplyTexts::Certificate);
        if (!*matched) {
            limiter_.Wrong(requester);
        } else if (signer_) {
            reply.append(signer_(name, publicKey));
        }
        return {reply, false, nullptr};
    };
    return {std::nullopt, false, job};
}
