#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageText.h"
#include "common/RequestTexts.h"
#include "server/core/OnlineChanges.h"
#include "server/core/OnlineIndex.h"
#include "server/core/TUser.h"

class Clock;
class PasswordHasher;

// The server's whole state: every registered user with a message board, and who is online.
// UserList owns the records; OnlineList only points into it, in order of logging on.
// Operations answer with the texts that go back to the clients. Every change to a
// registration or a board is saved at once through the save hook; a save that fails throws,
// and the change in memory stands.
class UserDirectory {
  public:
    // Registrations admitted unless the administrator sets another figure.
    static constexpr std::size_t MaxRegistrations = 64;
    // Only this many bytes of the old password in a change are compared.
    static constexpr std::size_t OldPasswordBytes = 16;

    UserDirectory(const Clock& clock, const PasswordHasher& hasher);

    // After each change to a registration or a board: the user's name and record as they stand
    // now, no record when the user was removed.
    using SaveHook = std::function<void(std::string_view name, const TUser* user)>;
    void SetSaveUsers(SaveHook saveUsers) { saveUsers_ = std::move(saveUsers); }
    // Called after each entry that the presence countdown removes.
    void SetRefreshGrid(std::function<void()> refreshGrid) {
        refreshGrid_ = std::move(refreshGrid);
    }

    const std::vector<std::unique_ptr<TUser>>& UserList() const { return userList_; }
    const std::vector<TUser*>& OnlineList() const { return onlineList_; }

    int FindUser(std::string_view name) const;
    int FindOnline(std::string_view name) const;
    std::unique_ptr<TUser> ParseUserRecord(std::string_view payload) const;
    // A registration's user, all but the password, which is only ever stored as a digest.
    static TUser UserOf(const RequestTexts::Registration& registration);
    // How many users may be registered; a file that holds more loads whole all the same.
    void SetMaxRegistrations(std::size_t limit) { maxRegistrations_ = limit; }
    // Whether `name` may still be registered: free, and room left.
    bool MayRegister(std::string_view name) const;
    // The part of a registration change compared with the stored password.
    static std::string_view OldPassword(std::string_view payload);

    MessageText RegisterUser(std::string_view payload);
    MessageText DeleteUser(std::string_view name);

    // The same operations with the password work done elsewhere (on the server's worker):
    // `checkedDigest` is the stored digest the password was checked against, and the user
    // must still hold it; the user given to AddRegistered and ModifyChecked holds the new
    // password's digest.
    MessageText AddRegistered(std::unique_ptr<TUser> user);
    MessageText LoginChecked(std::string_view name, const std::string& checkedDigest, bool matched,
                             std::string_view requester);
    MessageText ModifyChecked(const TUser& changed, const std::string& checkedDigest, bool matched);
    // The index of the user `name` whose stored digest is `digest`, or -1.
    int FindUserDigest(std::string_view name, const std::string& digest) const;
    const PasswordHasher& Hasher() const { return hasher_; }
    void LogoutUser(std::string_view name, std::string_view requester);
    MessageText GetMessages(std::string_view name, std::string_view requester);
    // Anyone may leave a message for anyone, unlogged: one message and one board are bounded,
    // so that nobody can fill a board, the server's memory or the user file.
    static constexpr std::size_t MaxMessageBytes = 64 * 1024;
    static constexpr std::size_t MaxBoardBytes = 1024 * 1024;
    enum class Put { Stored, NotRegistered, TooLong, BoardFull };
    // Nothing is stored unless Stored.
    Put PutMessage(std::string_view payload);
    MessageText ClearMessages(std::string_view name, std::string_view requester);
    MessageText CheckNewMsg(std::string_view requester);
    // The same for the user a poll renews: the one its connection holds (`held`; several users
    // may share one address), else, for a design client, the first user of the address.
    MessageText CheckNewMsgFor(const std::string* held, std::string_view requester);
    // The two lists as every poll sends them, built again only after they changed: a poll
    // costs what it sends, not the building of it.
    const MessageText& UserNamesText() const;
    const MessageText& OnlineText() const;
    // A poll for changes: the user the connection holds (`held`), else the first user of the
    // address, is renewed and, given a port, told to listen there; its board's flag.
    MessageText PollChanges(const std::string* held, std::string_view requester,
                            std::uint16_t hubPort);
    // What changed in the online list since `token` (a version a client holds): the current
    // token, FieldSep, then WholeList and every online entry, or ChangedRows and the rows of
    // those who came or changed and, with no address, of those who left. Rows carry the port
    // of each one's hub after the remark, empty where none was told.
    MessageText ChangesText(std::string_view token) const;
    std::uint64_t OnlineVersion() const { return changes_.Version(); }
    MessageText OnlineToken() const { return changes_.Token(); }
    void ExpireTick();

    // A record read from the user file; no limit applies.
    void AddLoadedUser(std::unique_ptr<TUser> user);
    // A change read back from the journal: the record takes the place of the user's, or comes
    // last for a new name; none removes the user. Nothing is saved.
    void ApplyJournaled(std::string_view name, const TUser* user);

  private:
    MessageText LoginFound(int found, std::string_view requester);
    MessageText ModifyFound(int found, TUser changed);
    TUser* RequestedBy(std::string_view name, std::string_view requester) const;
    void LeaveOnline(const TUser* user);
    // Something an online entry shows changed: its row is news for who watches.
    void EntryChanged(const TUser& user);
    TUser* PolledBy(const std::string* held, std::string_view requester) const;
    // A poll of the online entry `entry` (or of nobody): renewed, and its board's flag.
    MessageText Renew(TUser* entry);
    const OnlineIndex& Index() const;
    void Save(const TUser& user);
    void SaveRemoval(std::string_view name);
    // Something a list shows changed: both lists are built anew when next asked for. Called
    // after every such change.
    void ListsChanged();
    // Who is online changed, or from where: the lists and the index are built anew. A message or
    // a new remark leaves the index as it stands, which an office of thousands would otherwise
    // build again at every one.
    void OnlineMoved();

    const Clock& clock_;
    const PasswordHasher& hasher_;
    SaveHook saveUsers_;
    std::function<void()> refreshGrid_;
    std::vector<std::unique_ptr<TUser>> userList_;
    std::size_t maxRegistrations_ = MaxRegistrations;
    std::vector<TUser*> onlineList_;
    mutable std::optional<MessageText> userNamesText_;
    mutable std::optional<MessageText> onlineText_;
    OnlineChanges changes_;
    mutable std::optional<OnlineIndex> index_;
    // The last changes asked for, by token: a whole office waiting on one version asks alike.
    struct CachedChanges {
        MessageText Token;
        std::uint64_t Version;
        MessageText Text;
    };
    mutable std::optional<CachedChanges> changesText_;
};
