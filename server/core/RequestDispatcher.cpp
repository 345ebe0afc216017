#include "server/core/RequestDispatcher.h"

#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "server/core/PasswordHasher.h"
#include "server/core/UserDirectory.h"

DispatchResult RequestDispatcher::Dispatch(std::string_view request, std::string_view requester,
                                           bool protectedChannel, std::uint64_t connection,
                                           bool mayWait) {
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
        return Register(payload, protectedChannel);
    }
    if (MatchCommand(request, RequestTexts::RegModify, payload)) {
        return Modify(payload, requester, protectedChannel);
    }
    if (MatchCommand(request, RequestTexts::GetOnline, payload)) {
        // The poll renews the sender's presence before the list is built: the user whose name
        // the connection holds, else (a design client) the first user of the address.
        MessageText reply(ReplyTexts::Online);
        reply.append(directory_.CheckNewMsgFor(holders_.HeldBy(connection), requester));
        return {reply + directory_.OnlineText(), false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::GetChanges, payload)) {
        return Changes(payload, requester, connection, mayWait);
    }
    if (MatchCommand(request, RequestTexts::GetUsers, payload)) {
        return {MessageText(ReplyTexts::Users) + directory_.UserNamesText(), false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::Login, payload)) {
        return Login(payload, requester, protectedChannel);
    }
    // A user's board and log-off are the user's own: a name held by a connection is served
    // there alone, as if any other connection came from elsewhere.
    if (MatchCommand(request, RequestTexts::Logout, payload)) {
        if (holders_.Serves(payload, connection)) {
            directory_.LogoutUser(payload, requester);
            holders_.Release(payload);
        }
        return {std::nullopt, true, nullptr};
    }
    if (MatchCommand(request, RequestTexts::GetMsg, payload)) {
        MessageText reply(ReplyTexts::Msg);
        if (holders_.Serves(payload, connection)) {
            reply.append(directory_.GetMessages(payload, requester));
        }
        return {reply, false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::PutMsg, payload)) {
        // Telling the sender "sent" for a message not stored would lose it without a word.
        switch (directory_.PutMessage(payload)) {
            case UserDirectory::Put::Stored:
                return {MessageText(ReplyTexts::Sent), false, nullptr};
            case UserDirectory::Put::NotRegistered:
                return {MessageText(ReplyTexts::NameNotFound), false, nullptr};
            case UserDirectory::Put::TooLong:
                return {MessageText(ReplyTexts::MessageTooLong), false, nullptr};
            case UserDirectory::Put::BoardFull:
                return {MessageText(ReplyTexts::BoardFull), false, nullptr};
        }
        return {MessageText(ReplyTexts::NameNotFound), false, nullptr};
    }
    if (MatchCommand(request, RequestTexts::Certify, payload)) {
        return Certify(payload, requester, protectedChannel, connection);
    }
    if (MatchCommand(request, RequestTexts::ClearMsg, payload)) {
        if (!holders_.Serves(payload, connection)) {
            return {MessageText(ReplyTexts::UnreadCannotClear), false, nullptr};
        }
        return {directory_.ClearMessages(payload, requester), false, nullptr};
    }
    return {MessageText(requester), false, nullptr};
}

DispatchResult RequestDispatcher::DispatchNow(std::string_view request, std::string_view requester,
                                              bool protectedChannel, std::uint64_t connection) {
    DispatchResult result = Dispatch(request, requester, protectedChannel, connection);
    if (result.Job) {
        result.Job->Work();
        return result.Job->Finish();
    }
    return result;
}

// A taken name is refused at once; only a free one costs a digest.
DispatchResult RequestDispatcher::Register(std::string_view payload, bool protectedChannel) {
    std::string_view fields = payload;
    const RequestTexts::Registration registration = RequestTexts::ParseRegistration(fields);
    if (!directory_.MayRegister(registration.Name)) {
        return {RegistrationRefused(registration.Name, protectedChannel), false, nullptr};
    }
    auto user = std::make_shared<TUser>(UserDirectory::UserOf(registration));
    auto job = std::make_shared<PasswordJob>();
    job->Work = [&hasher = directory_.Hasher(), user, password = registration.Password] {
        user->Password = hasher.Digest(password);
    };
    job->Finish = [this, user, protectedChannel]() -> DispatchResult {
        const MessageText name = user->Name;
        MessageText reply = directory_.AddRegistered(std::make_unique<TUser>(std::move(*user)));
        if (reply == ReplyTexts::NameTaken) {
            reply = RegistrationRefused(name, protectedChannel);
        }
        return {reply, false, nullptr};
    };
    job->Refused = []() -> DispatchResult {
        return {MessageText(ReplyTexts::NameTaken), false, nullptr};
    };
    return {std::nullopt, false, job};
}

// A free name is refused only for a full directory: said so to a client of ours, which speaks
// TLS, and in the design's words to any other.
MessageText RequestDispatcher::RegistrationRefused(std::string_view name,
                                                   bool protectedChannel) const {
    const bool full = directory_.FindUser(name) < 0;
    return MessageText(full && protectedChannel ? ReplyTexts::DirectoryFull
                                                : ReplyTexts::NameTaken);
}

// A client of ours, which speaks TLS, is told that a limit refused its password unchecked, so
// that its user does not take it for a wrong one; any other gets the request's own failure.
DispatchResult RequestDispatcher::Limited(const DispatchResult& refused, bool protectedChannel) {
    DispatchResult limited = refused;
    if (protectedChannel) {
        limited.Reply = MessageText(ReplyTexts::TooManyTries);
    }
    return limited;
}

DispatchResult RequestDispatcher::Modify(std::string_view payload, std::string_view requester,
                                         bool protectedChannel) {
    const MessageText oldPassword(UserDirectory::OldPassword(payload));
    std::string_view fields = payload;
    const RequestTexts::Registration registration = RequestTexts::ParseRegistration(fields);
    auto changed = std::make_shared<TUser>(UserDirectory::UserOf(registration));
    // The new password costs a digest only when the old one was right.
    const DispatchResult refused{MessageText(ReplyTexts::NameNotFound), false, nullptr};
    return CheckPassword(
        registration.Name, oldPassword, requester, refused, Limited(refused, protectedChannel),
        [&hasher = directory_.Hasher(), changed, newPassword = registration.Password] {
            changed->Password = hasher.Digest(newPassword);
        },
        [this, changed](const std::string& digest, bool matched) -> DispatchResult {
            return {directory_.ModifyChecked(*changed, digest, matched), false, nullptr};
        });
}

DispatchResult RequestDispatcher::Login(std::string_view payload, std::string_view requester,
                                        bool protectedChannel) {
    const MessageText name(SplitField(payload));
    const DispatchResult refused{MessageText(ReplyTexts::LogonFailed), true, nullptr};
    return CheckPassword(
        name, payload, requester, refused, Limited(refused, protectedChannel), nullptr,
        [this, name, requester = std::string(requester)](const std::string& digest,
                                                         bool matched) -> DispatchResult {
            // The client that held the name has gone (a crash, a lost network): with the right
            // password its user is back, not logging on a second time, and is no longer
            // listed from the old connection's address.
            if (matched && holders_.LoggedOn(name)) {
                const int online = directory_.FindOnline(name);
                if (online >= 0) {
                    const TUser& user = *directory_.OnlineList()[static_cast<std::size_t>(online)];
                    directory_.LogoutUser(name, std::string(user.IP));
                }
            }
            return {directory_.LoginChecked(name, digest, matched, requester), true, nullptr};
        });
}

// A certificate proves the name to everyone who trusts this server, so it costs the same
// password check as a log-on, and it is never asked or given in the clear, where a listener
// could take the password or a relay could put in its own key. It is signed only for a user
// logged on from the requesting address, looked up again after the check (the user may have
// gone, or changed the password, meanwhile); the connection that proved the password then
// holds the name.
DispatchResult RequestDispatcher::Changes(std::string_view payload, std::string_view requester,
                                          std::uint64_t connection, bool mayWait) {
    const RequestTexts::ChangesPoll poll = RequestTexts::ParseChangesPoll(payload);
    // Renewed as by "GetOnline:", and the port noted first: a new port is a change itself.
    const MessageText flag =
        directory_.PollChanges(holders_.HeldBy(connection), requester, poll.HubPort);
    if (mayWait && poll.Version == directory_.OnlineToken()) {
        DispatchResult waiting;
        waiting.Wait = true;
        return waiting;
    }
    const MessageText body = flag + directory_.ChangesText(poll.Version);
    MessageText reply(ReplyTexts::Changes);
    reply.append(std::to_string(body.size())).append(1, FieldSep).append(body);
    return {reply, false, nullptr};
}

DispatchResult RequestDispatcher::Certify(std::string_view payload, std::string_view requester,
                                          bool protectedChannel, std::uint64_t connection) {
    const DispatchResult refused{MessageText(ReplyTexts::Certificate), false, nullptr};
    if (!protectedChannel || !signer_) {
        return refused;
    }
    const MessageText name(SplitField(payload));
    const std::string_view password = SplitField(payload);
    return CheckPassword(
        name, password, requester, refused, refused, nullptr,
        [this, name, publicKey = MessageText(payload), requester = std::string(requester),
         connection](const std::string& digest, bool matched) -> DispatchResult {
            MessageText reply(ReplyTexts::Certificate);
            const int found = directory_.FindUserDigest(name, digest);
            if (matched && signer_ && found >= 0 && directory_.FindOnline(name) >= 0 &&
                directory_.UserList()[static_cast<std::size_t>(found)]->IP == requester) {
                if (connection != 0) {
                    holders_.Hold(name, connection);
                }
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
                                                const DispatchResult& limited,
                                                std::function<void()> whenRight, Checked finish) {
    if (!limiter_.MayCheck(requester, name)) {
        return limited;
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
    job->Refused = [refused] { return refused; };
    job->Finish = [this, checked, matched, requester = std::string(requester),
                   name = MessageText(name), finish = std::move(finish)]() -> DispatchResult {
        if (*matched) {
            limiter_.Right(requester, name);
        } else {
            limiter_.Wrong(requester);
        }
        return finish(*checked, *matched);
    };
    return {std::nullopt, refused.RefreshGrid, job};
}
