#include "server/core/UserDirectory.h"

#include <algorithm>
#include <random>
#include <string>

#include "common/Clock.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "server/core/PasswordHasher.h"

namespace {

// Each run's versions are told apart from another's by an epoch nobody can guess from the last.
std::uint64_t NewEpoch() {
    std::random_device random;
    return (std::uint64_t{random()} << 32) | random();
}

// Each field is ended, not just separated, by FieldSep. With port 7000 a row is address, name,
// sex, remark, 7000, then RecSep.
void AppendRow(MessageText& text, const TUser& user) {
    for (const MessageText* field : {&user.IP, &user.Name, &user.Sex, &user.Memo}) {
        text.append(*field).push_back(FieldSep);
    }
    // An untold port leaves its field empty, but the separator still follows, so the row keeps
    // five fields.
    if (user.HubPort != 0) {
        text.append(std::to_string(user.HubPort));
    }
    text.push_back(FieldSep);
    text.push_back(RecSep);
}

}  // namespace

UserDirectory::UserDirectory(const Clock& clock, const PasswordHasher& hasher)
    : clock_(clock), hasher_(hasher), changes_(NewEpoch()) {}

// Names match byte for byte and the first match wins. The index holds only until userList_ next
// loses a record.
int UserDirectory::FindUser(std::string_view name) const {
    for (std::size_t i = 0; i < userList_.size(); ++i) {
        if (userList_[i]->Name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The result is a position in onlineList_, not to be mixed with the userList_ index that FindUser
// gives.
int UserDirectory::FindOnline(std::string_view name) const {
    for (std::size_t i = 0; i < onlineList_.size(); ++i) {
        if (onlineList_[i]->Name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::unique_ptr<TUser> UserDirectory::ParseUserRecord(std::string_view payload) const {
    const RequestTexts::Registration registration = RequestTexts::ParseRegistration(payload);
    auto user = std::make_unique<TUser>(UserOf(registration));
    user->Password = hasher_.Digest(registration.Password);
    return user;
}

// Password stays empty here. The caller must put a digest in before the record goes to
// AddRegistered or ModifyChecked, which store what they are given.
TUser UserDirectory::UserOf(const RequestTexts::Registration& registration) {
    TUser user;
    user.Name = registration.Name;
    user.Sex = registration.Sex;
    user.Memo = registration.Memo;
    user.IP = registration.IP;
    return user;
}

// With the limit at 64, the 64th user is admitted and the 65th refused. A loaded list already over
// the limit admits nobody until deletions bring it below.
bool UserDirectory::MayRegister(std::string_view name) const {
    return FindUser(name) < 0 && userList_.size() < maxRegistrations_;
}

// The old password follows the first RecSep; without one the whole payload is taken. A 20-byte
// password is cut to its first 16 bytes, a shorter one is kept whole. The result is a view into
// the payload and must not outlive it.
std::string_view UserDirectory::OldPassword(std::string_view payload) {
    const auto recSep = payload.find(RecSep);
    return (recSep == std::string_view::npos ? payload : payload.substr(recSep + 1))
        .substr(0, OldPasswordBytes);
}

// A name that is taken, or a full directory, is refused before the password costs a digest.
MessageText UserDirectory::RegisterUser(std::string_view payload) {
    // Parsing works on a copy of the view, so payload still spans the whole registration for
    // ParseUserRecord below.
    std::string_view fields = payload;
    if (!MayRegister(RequestTexts::ParseRegistration(fields).Name)) {
        return MessageText(ReplyTexts::NameTaken);
    }
    return AddRegistered(ParseUserRecord(payload));
}

// The name is looked at again: it may have been taken while the password was digested.
MessageText UserDirectory::AddRegistered(std::unique_ptr<TUser> user) {
    if (!MayRegister(user->Name)) {
        return MessageText(ReplyTexts::NameTaken);
    }
    // The pointer is empty after the move, so Save takes the record from the list. Growth of the
    // list moves only the owning pointers, so those in onlineList_ stay good.
    userList_.push_back(std::move(user));
    Save(*userList_.back());
    return MessageText(ReplyTexts::Registered);
}

// Asking for the digest as well as the name catches a password changed while the check ran on the
// worker: the stored digest then differs, and the result is -1 although the password had matched.
int UserDirectory::FindUserDigest(std::string_view name, const std::string& digest) const {
    for (std::size_t i = 0; i < userList_.size(); ++i) {
        if (userList_[i]->Name == name && userList_[i]->Password == digest) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The old password is checked before the new one costs a digest.
MessageText UserDirectory::ModifyChecked(const TUser& changed, const std::string& checkedDigest,
                                         bool matched) {
    const int found = matched ? FindUserDigest(changed.Name, checkedDigest) : -1;
    if (found < 0) {
        return MessageText(ReplyTexts::NameNotFound);
    }
    return ModifyFound(found, changed);
}

// Name, address, board and port stay as they were. EntryChanged comes before Save because Save can
// throw: the change stands in memory then, and pollers must still learn of it.
MessageText UserDirectory::ModifyFound(int found, TUser changed) {
    TUser& user = *userList_[static_cast<std::size_t>(found)];
    user.Password = std::move(changed.Password);
    user.Sex = std::move(changed.Sex);
    user.Memo = std::move(changed.Memo);
    EntryChanged(user);
    Save(user);
    return MessageText(ReplyTexts::Modified);
}

MessageText UserDirectory::DeleteUser(std::string_view name) {
    const int found = FindUser(name);
    if (found < 0) {
        return MessageText(ReplyTexts::NameNotFound);
    }
    // Must come before the erase, which destroys the record that onlineList_ points to.
    LeaveOnline(userList_[static_cast<std::size_t>(found)].get());
    // Copied because the erase destroys the record's own name, and the caller's view may point
    // into it.
    const MessageText removed = userList_[static_cast<std::size_t>(found)]->Name;
    userList_.erase(userList_.begin() + found);
    SaveRemoval(removed);
    return MessageText(ReplyTexts::Deleted);
}

MessageText UserDirectory::LoginChecked(std::string_view name, const std::string& checkedDigest,
                                        bool matched, std::string_view requester) {
    return LoginFound(matched ? FindUserDigest(name, checkedDigest) : -1, requester);
}

MessageText UserDirectory::LoginFound(int found, std::string_view requester) {
    if (found < 0) {
        return MessageText(ReplyTexts::LogonFailed);
    }
    TUser* user = userList_[static_cast<std::size_t>(found)].get();
    // The address moves even when the user is online already: polls from the old
    // address stop counting from here on.
    const bool moved = user->IP != requester;
    user->IP = requester;
    if (FindOnline(user->Name) >= 0) {
        OnlineMoved();
        if (moved) {
            changes_.Changed(user->Name);
        }
        return MessageText(ReplyTexts::LogonFailed);
    }
    // A new session tells its hub's port anew; until then its callers try the usual one.
    user->HubPort = 0;
    onlineList_.push_back(user);
    OnlineMoved();
    changes_.Changed(user->Name);
    return MessageText(ReplyTexts::LoggedOn);
}

void UserDirectory::LogoutUser(std::string_view name, std::string_view requester) {
    TUser* user = RequestedBy(name, requester);
    if (user == nullptr) {
        return;
    }
    user->IP.clear();
    const int online = FindOnline(name);
    if (online >= 0) {
        onlineList_.erase(onlineList_.begin() + online);
    }
    OnlineMoved();
    if (online >= 0) {
        changes_.Changed(name);
    }
}

// A refused request and an empty board both give an empty text. Fetching sets MsgRead, which
// ClearMessages demands.
MessageText UserDirectory::GetMessages(std::string_view name, std::string_view requester) {
    TUser* user = RequestedBy(name, requester);
    if (user == nullptr) {
        return {};
    }
    user->MsgRead = true;
    return user->MsgBoard;
}

UserDirectory::Put UserDirectory::PutMessage(std::string_view payload) {
    const std::string_view recipient = SplitField(payload);
    const int found = FindUser(recipient);
    if (found < 0) {
        return Put::NotRegistered;
    }
    if (payload.size() > MaxMessageBytes) {
        return Put::TooLong;
    }
    TUser& user = *userList_[static_cast<std::size_t>(found)];
    // With 1,000,000 bytes on the board, a message of 48,576 just fits and one byte more is
    // refused. The sum counts the message itself; the time stamp added below comes on top.
    if (user.MsgBoard.size() + payload.size() > MaxBoardBytes) {
        return Put::BoardFull;
    }
    user.MsgBoard.append(ReplyTexts::TimeLabel)
        .append(DateTimeText(clock_.Now()))
        .append(CrLf)
        .append(payload);
    // A message that arrives between a fetch and a clear thus blocks the clear, so it isn't wiped
    // unread.
    user.MsgRead = false;
    Save(user);
    return Put::Stored;
}

MessageText UserDirectory::ClearMessages(std::string_view name, std::string_view requester) {
    TUser* user = RequestedBy(name, requester);
    if (user == nullptr || !user->MsgRead) {
        return MessageText(ReplyTexts::UnreadCannotClear);
    }
    // MsgRead stays true, so polls report nothing new on the emptied board.
    user->MsgBoard.clear();
    Save(*user);
    return MessageText(ReplyTexts::Cleared);
}

MessageText UserDirectory::CheckNewMsg(std::string_view requester) {
    return Renew(Index().OnlineAt(requester));
}

MessageText UserDirectory::CheckNewMsgFor(const std::string* held, std::string_view requester) {
    return Renew(PolledBy(held, requester));
}

// A held name that is not online gives null; there is no falling back to the address, which could
// renew another user.
TUser* UserDirectory::PolledBy(const std::string* held, std::string_view requester) const {
    return held != nullptr ? Index().OnlineNamed(*held) : Index().OnlineAt(requester);
}

// Built from onlineList_ at the first lookup and kept until OnlineMoved. Code that alters the list
// or an online address must call that before the next lookup.
const OnlineIndex& UserDirectory::Index() const {
    if (!index_) {
        index_.emplace(onlineList_);
    }
    return *index_;
}

MessageText UserDirectory::PollChanges(const std::string* held, std::string_view requester,
                                       std::uint16_t hubPort) {
    TUser* user = PolledBy(held, requester);
    // Where several users are online from the poll's address and its connection holds no
    // name, the port may be anyone's of them: it is noted only once a poll can tell.
    const bool whose = held != nullptr || !Index().Shared(requester);
    if (user != nullptr && whose && hubPort != 0 && user->HubPort != hubPort) {
        user->HubPort = hubPort;
        ListsChanged();
        changes_.Changed(user->Name);
    }
    return Renew(user);
}

MessageText UserDirectory::ChangesText(std::string_view token) const {
    // Both must match: the token says where the client stands, the version where the list stands
    // now.
    if (changesText_ && changesText_->Token == token &&
        changesText_->Version == changes_.Version()) {
        return changesText_->Text;
    }
    MessageText text = changes_.Token();
    text.push_back(FieldSep);
    // No value means the changes since this token cannot be told, so the client gets the whole
    // list. An empty vector means nothing changed, and no rows follow the marker.
    const std::optional<std::vector<MessageText>> since = changes_.Since(token);
    if (!since) {
        text.append(ReplyTexts::WholeList);
        for (const TUser* user : onlineList_) {
            AppendRow(text, *user);
        }
    } else {
        text.append(ReplyTexts::ChangedRows);
        // Names are looked up as things stand now: someone who left and came back since the token
        // gets one full row, not a departure.
        for (const MessageText& name : *since) {
            if (const TUser* online = Index().OnlineNamed(name)) {
                AppendRow(text, *online);
            } else {
                // A row without an address: this user has gone.
                text.push_back(FieldSep);
                text.append(name).push_back(FieldSep);
                text.push_back(RecSep);
            }
        }
    }
    changesText_ = CachedChanges{MessageText(token), changes_.Version(), text};
    return text;
}

// Nobody online gives OldMsg, the same answer as a board already read, and renews nothing.
MessageText UserDirectory::Renew(TUser* entry) {
    if (entry == nullptr) {
        return MessageText(ReplyTexts::OldMsg);
    }
    entry->TimeToLive = TUser::FreshTimeToLive;
    return MessageText(entry->MsgRead ? ReplyTexts::OldMsg : ReplyTexts::NewMsg);
}

// The reference stays good only until ListsChanged drops the text, so a caller that keeps it
// across a change needs a copy.
const MessageText& UserDirectory::UserNamesText() const {
    if (!userNamesText_) {
        MessageText& text = userNamesText_.emplace();
        for (const auto& user : userList_) {
            text.append(user->Name).push_back(FieldSep);
        }
    }
    return *userNamesText_;
}

// These rows end after the remark, without the port field that AppendRow adds for ChangesText.
const MessageText& UserDirectory::OnlineText() const {
    if (!onlineText_) {
        MessageText& text = onlineText_.emplace();
        for (const TUser* user : onlineList_) {
            for (const MessageText* field : {&user->IP, &user->Name, &user->Sex, &user->Memo}) {
                text.append(*field).push_back(FieldSep);
            }
            text.push_back(RecSep);
        }
    }
    return *onlineText_;
}

// A poll sets the countdown to 5; without another, five ticks take it to 0 and the fifth removes
// the user.
void UserDirectory::ExpireTick() {
    // Entries leave during the pass, so walk a copy: each is visited exactly once.
    const std::vector<TUser*> visiting = onlineList_;
    for (TUser* user : visiting) {
        if (user->TimeToLive > 0) {
            --user->TimeToLive;
        }
        if (user->TimeToLive < 1) {
            // Cleared before LeaveOnline, whose OnlineMoved then drops the texts and index built
            // with the old address.
            user->IP.clear();
            LeaveOnline(user);
            if (refreshGrid_) {
                refreshGrid_();
            }
        }
    }
}

// Doesn't look for a duplicate name: a second record would sit behind the first, which is the one
// FindUser returns.
void UserDirectory::AddLoadedUser(std::unique_ptr<TUser> user) {
    userList_.push_back(std::move(user));
    ListsChanged();
}

void UserDirectory::ApplyJournaled(std::string_view name, const TUser* user) {
    const int found = FindUser(name);
    if (user == nullptr) {
        if (found >= 0) {
            LeaveOnline(userList_[static_cast<std::size_t>(found)].get());
            userList_.erase(userList_.begin() + found);
        }
    } else if (found >= 0) {
        // Overwritten in place, because onlineList_ may point to this record. Address, port,
        // countdown and MsgRead belong to the running session and are left alone.
        TUser& stored = *userList_[static_cast<std::size_t>(found)];
        stored.Password = user->Password;
        stored.Sex = user->Sex;
        stored.Memo = user->Memo;
        stored.MsgBoard = user->MsgBoard;
        EntryChanged(stored);
    } else {
        userList_.push_back(std::make_unique<TUser>(*user));
    }
    ListsChanged();
}

// The named record when the request comes from the address it last logged on from.
TUser* UserDirectory::RequestedBy(std::string_view name, std::string_view requester) const {
    const int found = FindUser(name);
    if (found < 0) {
        return nullptr;
    }
    TUser* user = userList_[static_cast<std::size_t>(found)].get();
    // The test for an empty address keeps a logged-off user from matching an empty requester.
    return !user->IP.empty() && user->IP == requester ? user : nullptr;
}

// Only a user who really was online becomes news. The lists and index are dropped either way,
// since ExpireTick has just cleared the address.
void UserDirectory::LeaveOnline(const TUser* user) {
    if (std::erase(onlineList_, user) > 0) {
        changes_.Changed(user->Name);
    }
    OnlineMoved();
}

void UserDirectory::EntryChanged(const TUser& user) {
    if (FindOnline(user.Name) >= 0) {
        changes_.Changed(user.Name);
    }
}

// Every change that is saved may touch what the lists show (a registration, a change of sex or
// remark, a deletion): the lists follow before anything else can ask.
void UserDirectory::Save(const TUser& user) {
    // Comes before the hook, which may throw: the cached texts must not outlive the change in
    // memory.
    ListsChanged();
    if (saveUsers_) {
        saveUsers_(user.Name, &user);
    }
}

void UserDirectory::SaveRemoval(std::string_view name) {
    ListsChanged();
    if (saveUsers_) {
        saveUsers_(name, nullptr);
    }
}

void UserDirectory::ListsChanged() {
    userNamesText_.reset();
    onlineText_.reset();
    changesText_.reset();
}

void UserDirectory::OnlineMoved() {
    ListsChanged();
    index_.reset();
}
