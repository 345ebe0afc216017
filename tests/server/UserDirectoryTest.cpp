/*
 * Calls the user directory directly, without socket or window, from registration through logging
 * on, message boards and expiry to failing saves. The shared fixture supplies the directory, a
 * clock that can be set, a hasher, and counters of saves and refreshes. A test hands over a
 * payload, with the sender's address where that matters, compares the reply, and then reads the
 * record itself. The address ties a person to a connection: logging on records it, and log-offs,
 * polls, fetching and clearing are checked against it. Presence is a countdown in the record that
 * polls refill and ticks run down.
 */
#include "server/core/UserDirectory.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ReplyTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/ServerFixture.h"

namespace {

// Strings, not character pointers: `Alice + FieldSep` must append the separator, whereas adding a
// character to a literal would only move the pointer.
const std::string Alice = "alice";
const std::string Bob = "bob";
const std::string AliceAddress = "192.168.1.10";
const std::string OtherAddress = "192.168.1.20";

std::string Text(std::string_view reply) {
    return std::string(reply);
}

class UserDirectoryTest : public testing::Test, protected DirectoryFixture {
  protected:
    // Each use leaves one save behind, the registration's, since logging on saves nothing; tests
    // that count saves rely on this. A failing ASSERT leaves only this helper, and the test goes
    // on.
    void RegisterAndLogOn(const std::string& name, const std::string& address) {
        ASSERT_EQ(directory.RegisterUser(RegistrationPayload(name, "pw")),
                  Text(ReplyTexts::Registered));
        ASSERT_EQ(LogIn(LogonPayload(name, "pw"), address), Text(ReplyTexts::LoggedOn));
    }
};

// Registration

TEST_F(UserDirectoryTest, RegistrationStoresTheFieldsWithADigestAndSaves) {
    const std::string name = Gbk("张三");
    EXPECT_EQ(directory.RegisterUser(RegistrationPayload(name, "secret", Gbk("男"), "memo")),
              Text(ReplyTexts::Registered));
    const TUser& user = User(name);
    EXPECT_EQ(user.Sex, Gbk("男"));
    EXPECT_EQ(user.Memo, "memo");
    EXPECT_NE(user.Password, "secret");
    EXPECT_TRUE(hasher.Matches(user.Password, "secret"));
    // A new record starts as unread although its board is empty, and with a countdown of five
    // ticks.
    EXPECT_FALSE(user.MsgRead);
    EXPECT_EQ(user.TimeToLive, 5);
    EXPECT_EQ(saves, 1);
}

TEST_F(UserDirectoryTest, ATakenNameIsRefusedWithoutSaving) {
    directory.RegisterUser(RegistrationPayload(Alice, "one"));
    EXPECT_EQ(directory.RegisterUser(RegistrationPayload(Alice, "two")),
              Text(ReplyTexts::NameTaken));
    EXPECT_EQ(directory.UserList().size(), 1u);
    // Still the save of the first registration. The refused one has not touched the stored
    // password either, as the next check shows.
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(hasher.Matches(User(Alice).Password, "one"));
}

TEST_F(UserDirectoryTest, NamesAreComparedByteForByte) {
    directory.RegisterUser(RegistrationPayload(Alice, "pw"));
    EXPECT_EQ(directory.RegisterUser(RegistrationPayload("Alice", "pw")),
              Text(ReplyTexts::Registered));
}

TEST_F(UserDirectoryTest, TheSixtyFifthRegistrationIsRefusedUntilSomebodyIsDeleted) {
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(directory.RegisterUser(RegistrationPayload("user" + std::to_string(i), "")),
                  Text(ReplyTexts::Registered));
    }
    // A full directory gives the same reply as a taken name, so a client cannot tell the two
    // apart.
    EXPECT_EQ(directory.RegisterUser(RegistrationPayload("free name", "")),
              Text(ReplyTexts::NameTaken));
    EXPECT_EQ(directory.UserList().size(), 64u);
    directory.DeleteUser("user7");
    EXPECT_EQ(directory.RegisterUser(RegistrationPayload("free name", "")),
              Text(ReplyTexts::Registered));
    // The new record goes to the end of the list; it does not take over the place that user7 left.
    EXPECT_EQ(directory.UserList().back()->Name, "free name");
}

TEST_F(UserDirectoryTest, AnAdministratorsLimitAdmitsThatManyInEitherDirection) {
    for (const std::size_t limit : {std::size_t{3}, std::size_t{100}}) {
        SCOPED_TRACE(limit);
        directory.SetMaxRegistrations(limit);
        // Starting at the present size keeps the names distinct. The first round registers user0
        // to user2; the second goes on from user3 to user99, well past the 64 that apply when no
        // limit is set.
        for (std::size_t i = directory.UserList().size(); i < limit; ++i) {
            ASSERT_EQ(directory.RegisterUser(RegistrationPayload("user" + std::to_string(i), "")),
                      Text(ReplyTexts::Registered));
        }
        EXPECT_EQ(directory.RegisterUser(RegistrationPayload("one more", "")),
                  Text(ReplyTexts::NameTaken));
        EXPECT_EQ(directory.UserList().size(), limit);
    }
}

TEST_F(UserDirectoryTest, APayloadWithoutSeparatorsRegistersTheEmptyNameOnce) {
    // A field counts only if a separator ends it, so this text fills none: name, password and sex
    // are all empty. The empty payload below gives the same empty name, which is taken by then.
    EXPECT_EQ(directory.RegisterUser("whatever"), Text(ReplyTexts::Registered));
    const TUser& user = User("");
    EXPECT_TRUE(hasher.Matches(user.Password, ""));
    EXPECT_EQ(user.Sex, "");
    EXPECT_EQ(directory.RegisterUser(""), Text(ReplyTexts::NameTaken));
}

TEST_F(UserDirectoryTest, TheFifthFieldIsTheAddressUntilTheFirstLogOn) {
    // The payload ends its fifth field with a separator, so the text appended after it belongs to
    // no field and is dropped.
    directory.RegisterUser(RegistrationPayload(Alice, "pw", "", "", "10.0.0.9") + "ignored");
    EXPECT_EQ(User(Alice).IP, "10.0.0.9");
    LogIn(LogonPayload(Alice, "pw"), AliceAddress);
    EXPECT_EQ(User(Alice).IP, AliceAddress);
}

// Changing a registration

std::string ChangePayload(const std::string& name, const std::string& newPassword,
                          const std::string& oldPassword, const std::string& sex = "",
                          const std::string& memo = "") {
    // A change is a whole registration with the new password, then the record separator and the
    // old password as proof. Mind the order of the arguments: new before old.
    return RegistrationPayload(name, newPassword, sex, memo) + RecSep + oldPassword;
}

TEST_F(UserDirectoryTest, AChangeReplacesPasswordSexAndMemoAndKeepsTheRest) {
    RegisterAndLogOn(Alice, AliceAddress);
    directory.PutMessage(Alice + FieldSep + "hello");
    // Registering and leaving the message have saved already, so the change is measured against
    // the count at this point.
    const int savesBefore = saves;
    EXPECT_EQ(Modify(ChangePayload(Alice, "new", "pw", Gbk("女"), "note")),
              Text(ReplyTexts::Modified));
    const TUser& user = User(Alice);
    EXPECT_TRUE(hasher.Matches(user.Password, "new"));
    EXPECT_FALSE(hasher.Matches(user.Password, "pw"));
    EXPECT_EQ(user.Sex, Gbk("女"));
    EXPECT_EQ(user.Memo, "note");
    EXPECT_NE(user.MsgBoard.find("hello"), std::string::npos);
    EXPECT_EQ(user.IP, AliceAddress);
    // The find methods return an index: 0 is the first entry, and a negative number means not
    // found. Alice is still online after the change.
    EXPECT_EQ(directory.FindOnline(Alice), 0);
    EXPECT_EQ(saves, savesBefore + 1);
}

TEST_F(UserDirectoryTest, AChangeWithAWrongOldPasswordOrUnknownNameFindsNoName) {
    directory.RegisterUser(RegistrationPayload(Alice, "pw"));
    // A wrong password and an unknown name get the same reply, and neither saves.
    EXPECT_EQ(Modify(ChangePayload(Alice, "new", "wrong")), Text(ReplyTexts::NameNotFound));
    EXPECT_EQ(Modify(ChangePayload(Bob, "new", "pw")), Text(ReplyTexts::NameNotFound));
    EXPECT_TRUE(hasher.Matches(User(Alice).Password, "pw"));
    EXPECT_EQ(saves, 1);
}

// One row of the table: the password registered first, the old password sent with the change, and
// whether the change goes through.
struct OldPasswordCase {
    const char* name;
    std::string registered;
    std::string typedOld;
    bool accepted;
};

// googletest finds this by argument-dependent lookup and prints the row's name when a case fails,
// instead of the bytes of the struct.
void PrintTo(const OldPasswordCase& c, std::ostream* out) {
    *out << c.name;
}

class OldPasswordRule : public testing::TestWithParam<OldPasswordCase>,
                        protected DirectoryFixture {};

// The typed old password is cut to sixteen bytes and then checked against the digest of the full
// registered one. So `exactly16bytes!!and more` shrinks to the registered `exactly16bytes!!` and
// is accepted. A registered password of seventeen bytes can never be matched: `seventeen bytes!!`
// is cut to `seventeen bytes!`, which has another digest.
TEST_P(OldPasswordRule, OnlyTheFirstSixteenBytesOfTheOldPasswordCount) {
    directory.RegisterUser(RegistrationPayload(Alice, GetParam().registered));
    const std::string reply = Modify(ChangePayload(Alice, "n", GetParam().typedOld));
    EXPECT_EQ(reply, Text(GetParam().accepted ? ReplyTexts::Modified : ReplyTexts::NameNotFound));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OldPasswordRule,
    testing::Values(OldPasswordCase{"short password", "short", "short", true},
                    OldPasswordCase{"sixteen bytes", "exactly16bytes!!", "exactly16bytes!!", true},
                    OldPasswordCase{"bytes after the sixteenth ignored", "exactly16bytes!!",
                                    "exactly16bytes!!and more", true},
                    OldPasswordCase{"seventeen bytes never match", "seventeen bytes!!",
                                    "seventeen bytes!!", false},
                    OldPasswordCase{"empty password", "", "", true},
                    // eight Chinese characters are sixteen bytes; a ninth is cut away
                    OldPasswordCase{"ninth chinese character cut away", Gbk("一二三四五六七八"),
                                    Gbk("一二三四五六七八九"), true}),
    NameOfCase());

TEST_F(UserDirectoryTest, AChangeWithoutRecordSeparatorComparesThePayloadsFirstSixteenBytes) {
    // With no record separator the old password is read from the start of the payload, where the
    // new password stands. Its first sixteen bytes, `0123456789abcdef`, are the registered
    // password, so the change is accepted.
    const std::string payload = RegistrationPayload(Alice, "0123456789abcdefXYZ");
    directory.RegisterUser(RegistrationPayload(Alice, "0123456789abcdef"));
    EXPECT_EQ(Modify(payload), Text(ReplyTexts::Modified));
}

TEST_F(UserDirectoryTest, AChangeCannotRename) {
    directory.RegisterUser(RegistrationPayload(Alice, "pw"));
    // The name in the payload only selects the record. Bob is looked up, not found, and alice
    // keeps her name.
    EXPECT_EQ(Modify(ChangePayload(Bob, "pw", "pw")), Text(ReplyTexts::NameNotFound));
    EXPECT_GE(directory.FindUser(Alice), 0);
    EXPECT_LT(directory.FindUser(Bob), 0);
}

// Deleting

TEST_F(UserDirectoryTest, DeletingAnOnlineUserTakesItOffBothListsAndSaves) {
    RegisterAndLogOn(Alice, AliceAddress);
    RegisterAndLogOn(Bob, OtherAddress);
    const int savesBefore = saves;
    EXPECT_EQ(directory.DeleteUser(Alice), Text(ReplyTexts::Deleted));
    EXPECT_LT(directory.FindUser(Alice), 0);
    EXPECT_LT(directory.FindOnline(Alice), 0);
    EXPECT_EQ(directory.OnlineList().size(), 1u);
    EXPECT_EQ(directory.OnlineText().find(Alice), std::string::npos);
    EXPECT_EQ(saves, savesBefore + 1);
    // Deleting a name that is gone changes nothing, so the save counter must stand still too.
    EXPECT_EQ(directory.DeleteUser(Alice), Text(ReplyTexts::NameNotFound));
    EXPECT_EQ(saves, savesBefore + 1);
}

// Logging on and off

TEST_F(UserDirectoryTest, ALogOnChecksThePasswordAndRecordsTheAddress) {
    directory.RegisterUser(RegistrationPayload(Alice, "pw"));
    // A failed attempt must leave no address behind, since the address is what later requests are
    // checked against.
    EXPECT_EQ(LogIn(LogonPayload(Alice, "bad"), AliceAddress), Text(ReplyTexts::LogonFailed));
    EXPECT_EQ(User(Alice).IP, "");
    EXPECT_EQ(LogIn(LogonPayload(Bob, "pw"), AliceAddress), Text(ReplyTexts::LogonFailed));
    EXPECT_EQ(LogIn(LogonPayload(Alice, "pw"), AliceAddress), Text(ReplyTexts::LoggedOn));
    EXPECT_EQ(User(Alice).IP, AliceAddress);
    EXPECT_EQ(directory.OnlineList().size(), 1u);
    EXPECT_EQ(saves, 1);
}

TEST_F(UserDirectoryTest, ThePasswordOfALogOnIsEverythingAfterTheFirstSeparator) {
    // Only a user file can hold such a password: registration splits at every separator.
    auto loaded = std::make_unique<TUser>();
    loaded->Name = Bob;
    loaded->Password = hasher.Digest(
        "a\x11"
        "b");
    directory.AddLoadedUser(std::move(loaded));
    EXPECT_EQ(LogIn(Bob + FieldSep + "a", AliceAddress), Text(ReplyTexts::LogonFailed));
    // The split is at the first separator only, so the password sent is `a`, the separator and
    // `b`, just as it was digested. The attempt above sent only its first part and was refused.
    EXPECT_EQ(LogIn(Bob + FieldSep +
                        "a\x11"
                        "b",
                    AliceAddress),
              Text(ReplyTexts::LoggedOn));
}

TEST_F(UserDirectoryTest, ALogOnWithoutSeparatorIsTheEmptyNameWithTheWholePayloadAsPassword) {
    directory.RegisterUser(RegistrationPayload("", "secret"));
    // Registration drops text that no separator ends; a log-on takes it as the password instead.
    EXPECT_EQ(LogIn("secret", AliceAddress), Text(ReplyTexts::LoggedOn));
}

TEST_F(UserDirectoryTest, WithTwoRecordsOfOneNameALogOnTakesTheFirstWhosePasswordMatches) {
    for (const std::string password : {"first", "second"}) {
        auto loaded = std::make_unique<TUser>();
        loaded->Name = Alice;
        loaded->Password = hasher.Digest(password);
        // Loading does not reject a name that is present already, so two records called alice can
        // stand side by side.
        directory.AddLoadedUser(std::move(loaded));
    }
    EXPECT_EQ(LogIn(LogonPayload(Alice, "second"), AliceAddress), Text(ReplyTexts::LoggedOn));
    // The online list points at the records that the user list owns, so comparing pointers shows
    // which of the two logged on: the second. A search by name still stops at the first, index 0.
    EXPECT_EQ(directory.OnlineList()[0], directory.UserList()[1].get());
    EXPECT_EQ(directory.FindUser(Alice), 0);
}

TEST_F(UserDirectoryTest, ALogOnWhileOnlineFailsButMovesTheAddress) {
    RegisterAndLogOn(Alice, AliceAddress);
    // The password is right, but alice is online already, so the reply is a failure. Her address
    // moves to the new caller's nevertheless, and from here on the entry follows that address.
    EXPECT_EQ(LogIn(LogonPayload(Alice, "pw"), OtherAddress), Text(ReplyTexts::LogonFailed));
    EXPECT_EQ(User(Alice).IP, OtherAddress);
    EXPECT_EQ(directory.OnlineList().size(), 1u);
    // Polls from the first address no longer renew the entry.
    User(Alice).TimeToLive = 3;
    EXPECT_EQ(directory.CheckNewMsg(AliceAddress), "OldMsg");
    EXPECT_EQ(User(Alice).TimeToLive, 3);
    // A poll from the address now on record fills the countdown again, from 3 to 5.
    directory.CheckNewMsg(OtherAddress);
    EXPECT_EQ(User(Alice).TimeToLive, 5);
}

TEST_F(UserDirectoryTest, ALogOffCountsOnlyFromTheLogOnAddress) {
    RegisterAndLogOn(Alice, AliceAddress);
    // A log-off gives no reply, so the list and the address have to show that this one was
    // ignored.
    directory.LogoutUser(Alice, OtherAddress);
    EXPECT_EQ(directory.FindOnline(Alice), 0);
    EXPECT_EQ(User(Alice).IP, AliceAddress);
    directory.LogoutUser(Alice, AliceAddress);
    EXPECT_LT(directory.FindOnline(Alice), 0);
    EXPECT_EQ(User(Alice).IP, "");
    // Offline now: a second log-off from the same address finds an empty address and does nothing.
    directory.LogoutUser(Alice, AliceAddress);
    directory.LogoutUser("nobody", AliceAddress);
    // Only the registration has saved; logging off changes presence and nothing that is saved.
    EXPECT_EQ(saves, 1);
}

// Message boards

TEST_F(UserDirectoryTest, AMessageIsStampedAppendedAndMarksTheBoardUnread) {
    RegisterAndLogOn(Alice, AliceAddress);
    // Single digits throughout, so that the expected stamp shows the padding with zeros.
    clock.Set({2026, 1, 2, 3, 4, 5});
    const std::string body = Gbk("作者:bob\r\n内容:你好\r\n\r\n");
    EXPECT_EQ(directory.PutMessage(Alice + FieldSep + body), UserDirectory::Put::Stored);
    clock.Set({2026, 11, 12, 23, 14, 15});
    // Only the first separator divides name from text. The second belongs to the message and is
    // stored with it.
    EXPECT_EQ(directory.PutMessage(Alice + FieldSep + "x\x11y"), UserDirectory::Put::Stored);
    EXPECT_EQ(User(Alice).MsgBoard, Gbk("时间:") + "2026-01-02 03:04:05\r\n" + body + Gbk("时间:") +
                                        "2026-11-12 23:14:15\r\nx\x11y");
    EXPECT_FALSE(User(Alice).MsgRead);
    // One save for the registration and one for each of the two messages.
    EXPECT_EQ(saves, 3);
}

// Anyone may leave anyone a message without logging on: one message over 64 KiB, or one that
// would take a board past 1 MiB, is refused whole and stores nothing.
TEST_F(UserDirectoryTest, AMessageTooLongOrABoardTooFullIsRefusedAndNothingStored) {
    RegisterAndLogOn(Alice, AliceAddress);
    const std::string longest(UserDirectory::MaxMessageBytes, 'x');
    EXPECT_EQ(directory.PutMessage(Alice + FieldSep + longest), UserDirectory::Put::Stored);
    const std::size_t board = User(Alice).MsgBoard.size();
    // A single byte over the limit refuses the whole message; nothing is cut to fit, and the board
    // keeps its size.
    EXPECT_EQ(directory.PutMessage(Alice + FieldSep + longest + "x"), UserDirectory::Put::TooLong);
    EXPECT_EQ(User(Alice).MsgBoard.size(), board);
    // Fills the board until the longest message no longer fits. Each one also brings a stamp of 26
    // bytes: 5 for the label, 19 for the time and 2 for the line end. With limits of 64 KiB and 1
    // MiB an entry takes 65562 bytes, so fifteen fit, 983430 in all, and a sixteenth would pass
    // the limit by 416.
    while (directory.PutMessage(Alice + FieldSep + longest) == UserDirectory::Put::Stored) {
    }
    EXPECT_LE(User(Alice).MsgBoard.size(), UserDirectory::MaxBoardBytes);
    EXPECT_GT(User(Alice).MsgBoard.size() + longest.size(), UserDirectory::MaxBoardBytes);
    // Refusal depends on the size of each message: a short one still fits on a board that has just
    // turned away a long one.
    EXPECT_EQ(directory.PutMessage(Alice + FieldSep + "x"), UserDirectory::Put::Stored);
    EXPECT_EQ(directory.PutMessage(Alice + FieldSep + longest), UserDirectory::Put::BoardFull);
    EXPECT_EQ(directory.PutMessage(Gbk("无人") + FieldSep + "x"),
              UserDirectory::Put::NotRegistered);
}

TEST_F(UserDirectoryTest, AMessageForAnUnknownNameIsRefusedAndStoresNothing) {
    directory.RegisterUser(RegistrationPayload(Alice, "pw"));
    // The name is a literal here, so the separator is wrapped in a string to make the sum an
    // append.
    EXPECT_EQ(directory.PutMessage("nobody" + std::string(1, FieldSep) + "hi"),
              UserDirectory::Put::NotRegistered);
    EXPECT_EQ(directory.PutMessage("no separator"), UserDirectory::Put::NotRegistered);
    EXPECT_EQ(User(Alice).MsgBoard, "");
    EXPECT_EQ(saves, 1);
}

TEST_F(UserDirectoryTest, TheBoardIsFetchedAndClearedOnlyFromTheLogOnAddress) {
    RegisterAndLogOn(Alice, AliceAddress);
    directory.PutMessage(Alice + FieldSep + "note");
    const std::string board = User(Alice).MsgBoard;

    // A fetch from another address gets an empty text and must not mark the board as read;
    // otherwise a stranger's request would open the way to clearing messages that alice has not
    // seen.
    EXPECT_EQ(directory.GetMessages(Alice, OtherAddress), "");
    EXPECT_FALSE(User(Alice).MsgRead);
    EXPECT_EQ(directory.ClearMessages(Alice, OtherAddress), Text(ReplyTexts::UnreadCannotClear));

    EXPECT_EQ(directory.GetMessages(Alice, AliceAddress), board);
    EXPECT_EQ(directory.GetMessages(Alice, AliceAddress), board);  // fetching keeps the board
    EXPECT_TRUE(User(Alice).MsgRead);
    // Reading has lifted one condition, but the address is checked as well, and the refusal has
    // the same wording for both.
    EXPECT_EQ(directory.ClearMessages(Alice, OtherAddress), Text(ReplyTexts::UnreadCannotClear));
    EXPECT_EQ(User(Alice).MsgBoard, board);

    const int savesBefore = saves;
    EXPECT_EQ(directory.ClearMessages(Alice, AliceAddress), Text(ReplyTexts::Cleared));
    EXPECT_EQ(User(Alice).MsgBoard, "");
    // Clearing leaves the board marked as read, so an empty board is not announced as news.
    EXPECT_TRUE(User(Alice).MsgRead);
    EXPECT_EQ(saves, savesBefore + 1);
}

TEST_F(UserDirectoryTest, AMessageAfterTheLastFetchBlocksClearing) {
    RegisterAndLogOn(Alice, AliceAddress);
    directory.GetMessages(Alice, AliceAddress);
    // A new message takes the read mark away again. Without that, clearing would destroy a message
    // that arrived after the last fetch.
    directory.PutMessage(Alice + FieldSep + "late");
    EXPECT_EQ(directory.ClearMessages(Alice, AliceAddress), Text(ReplyTexts::UnreadCannotClear));
    EXPECT_NE(User(Alice).MsgBoard.find("late"), std::string::npos);
}

TEST_F(UserDirectoryTest, BeforeAnyFetchEvenAnEmptyBoardCannotBeCleared) {
    RegisterAndLogOn(Alice, AliceAddress);
    // What counts is the mark, not the size of the board, and the mark is only set by a fetch. An
    // unknown name gets the same reply.
    EXPECT_EQ(directory.ClearMessages(Alice, AliceAddress), Text(ReplyTexts::UnreadCannotClear));
    EXPECT_EQ(directory.ClearMessages("nobody", AliceAddress), Text(ReplyTexts::UnreadCannotClear));
}

// Presence

TEST_F(UserDirectoryTest, APollRenewsOnlyTheFirstEntryOfItsAddressAndReportsItsFlag) {
    RegisterAndLogOn(Alice, AliceAddress);
    RegisterAndLogOn(Bob, AliceAddress);
    User(Alice).TimeToLive = 2;
    User(Bob).TimeToLive = 2;
    // Both entries have the same address, and the search stops at alice, who logged on first.
    // Bob's countdown stays at 2, so polls from an address shared like this do not keep him
    // online.
    EXPECT_EQ(directory.CheckNewMsg(AliceAddress), "NewMsg");
    EXPECT_EQ(User(Alice).TimeToLive, 5);
    EXPECT_EQ(User(Bob).TimeToLive, 2);
    directory.GetMessages(Alice, AliceAddress);
    EXPECT_EQ(directory.CheckNewMsg(AliceAddress), "OldMsg");
    // An address with nobody online is told `OldMsg`, the same as one whose board has been read.
    EXPECT_EQ(directory.CheckNewMsg("10.9.9.9"), "OldMsg");
}

TEST_F(UserDirectoryTest, TheListsAreTextsInDirectoryAndLogOnOrder) {
    EXPECT_EQ(directory.UserNamesText(), "");
    EXPECT_EQ(directory.OnlineText(), "");
    // Bob registers first but alice logs on first, so the two lists must come out in opposite
    // orders.
    directory.RegisterUser(RegistrationPayload(Bob, "pw", Gbk("男"), "b memo"));
    directory.RegisterUser(RegistrationPayload(Alice, "pw", Gbk("女"), "a memo"));
    LogIn(LogonPayload(Alice, "pw"), AliceAddress);
    LogIn(LogonPayload(Bob, "pw"), OtherAddress);
    EXPECT_EQ(directory.UserNamesText(),
              "bob\x11"
              "alice\x11");
    // Each entry is address, name, sex and memo, every field ended by \x11, and the entry closed
    // by \x12.
    EXPECT_EQ(directory.OnlineText(), AliceAddress +
                                          "\x11"
                                          "alice\x11" +
                                          Gbk("女") +
                                          "\x11"
                                          "a memo\x11\x12" +
                                          OtherAddress +
                                          "\x11"
                                          "bob\x11" +
                                          Gbk("男") +
                                          "\x11"
                                          "b memo\x11\x12");
}

// The lists are kept between polls; after every kind of change each must read as one built
// from the records then.
TEST_F(UserDirectoryTest, TheListsKeptBetweenPollsFollowEveryChange) {
    // Puts both texts together from the records as they stand, without the directory's own text
    // methods, to serve as the yardstick.
    const auto built = [&] {
        std::string names;
        for (const auto& user : directory.UserList()) {
            names += user->Name + "\x11";
        }
        std::string online;
        for (const TUser* user : directory.OnlineList()) {
            online += user->IP + "\x11" + user->Name + "\x11" + user->Sex + "\x11" + user->Memo +
                      "\x11\x12";
        }
        return std::make_pair(names, online);
    };
    // Asking for the texts also leaves them freshly kept before the next change. A change that
    // failed to renew them would then show as a difference at the next call, under the name given
    // here.
    const auto follows = [&](const char* change) {
        EXPECT_EQ(std::make_pair(directory.UserNamesText(), directory.OnlineText()), built())
            << "after " << change;
    };
    follows("nothing");
    directory.RegisterUser(RegistrationPayload(Alice, "pw", "f", "a"));
    directory.RegisterUser(RegistrationPayload(Bob, "pw", "m", "b"));
    follows("registrations");
    LogIn(LogonPayload(Alice, "pw"), AliceAddress);
    follows("a log-on");
    LogIn(LogonPayload(Alice, "pw"), OtherAddress);
    follows("a second log-on from another address");
    // The part after the payload is the record separator followed by the old password.
    Modify(RegistrationPayload(Alice, "pw", "f", "new memo") + "\x12pw");
    follows("a change of registration");
    LogIn(LogonPayload(Bob, "pw"), "10.0.0.9");
    directory.LogoutUser(Bob, "10.0.0.9");
    follows("a log-off");
    directory.AddLoadedUser(std::make_unique<TUser>(TUser{"carol", "", "", "", "", "", false, 5}));
    follows("a user loaded");
    // With one tick left, a single call takes alice offline, so the online text must lose her
    // entry.
    User(Alice).TimeToLive = 1;
    directory.ExpireTick();
    follows("an expiry");
    LogIn(LogonPayload(Bob, "pw"), "10.0.0.9");
    directory.DeleteUser(Bob);
    follows("a deletion of a user online");
}

TEST_F(UserDirectoryTest, ExpiryRemovesEveryEntryThatRunsOutInOnePassAndDecrementsTheOthers) {
    for (const std::string name : {"a", "b", "c", "d", "e"}) {
        RegisterAndLogOn(name, "10.0.0." + name);
    }
    // The entries cover every outcome of one tick: 1 runs out, 3 drops to 2, and 0 leaves as well
    // without going below zero. Three leavers stand next to each other at the end of the list, so
    // a pass that skipped an entry after removing one would leave somebody behind.
    User("a").TimeToLive = 1;
    User("b").TimeToLive = 3;
    User("c").TimeToLive = 1;
    User("d").TimeToLive = 1;
    User("e").TimeToLive = 0;
    directory.ExpireTick();
    ASSERT_EQ(directory.OnlineList().size(), 1u);
    EXPECT_EQ(directory.OnlineList()[0]->Name, "b");
    EXPECT_EQ(User("b").TimeToLive, 2);
    for (const std::string name : {"a", "c", "d", "e"}) {
        EXPECT_EQ(User(name).IP, "") << name;
        EXPECT_EQ(User(name).TimeToLive, 0) << name;
    }
    // One refresh for each entry that leaves, not one for the whole pass. The records themselves
    // stay registered.
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(directory.UserList().size(), 5u);
}

TEST_F(UserDirectoryTest, AnEntryWhosePollsStopLeavesAtTheFifthTick) {
    RegisterAndLogOn(Alice, AliceAddress);
    directory.CheckNewMsg(AliceAddress);
    // The poll has set the countdown to 5; four ticks bring it to 1, and the fifth to 0.
    for (int tick = 1; tick <= 4; ++tick) {
        directory.ExpireTick();
        ASSERT_EQ(directory.FindOnline(Alice), 0) << "tick " << tick;
    }
    directory.ExpireTick();
    EXPECT_LT(directory.FindOnline(Alice), 0);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(UserDirectoryTest, ARecordExpiredBeforeLeavesAtTheNextTickUnlessItPolls) {
    RegisterAndLogOn(Alice, AliceAddress);
    User(Alice).TimeToLive = 1;
    directory.ExpireTick();
    // Logging on does not refill the countdown. It is still 0 from the expiry, so the next tick
    // removes alice again.
    ASSERT_EQ(LogIn(LogonPayload(Alice, "pw"), AliceAddress), Text(ReplyTexts::LoggedOn));
    directory.ExpireTick();
    EXPECT_LT(directory.FindOnline(Alice), 0);

    ASSERT_EQ(LogIn(LogonPayload(Alice, "pw"), AliceAddress), Text(ReplyTexts::LoggedOn));
    // The poll is what makes the difference: it sets the countdown to 5, and the tick leaves 4.
    directory.CheckNewMsg(AliceAddress);
    directory.ExpireTick();
    EXPECT_EQ(directory.FindOnline(Alice), 0);
}

// Saving

TEST_F(UserDirectoryTest, WhenSavingFailsTheChangeInMemoryStandsAndTheErrorReachesTheCaller) {
    RegisterAndLogOn(Alice, AliceAddress);
    directory.GetMessages(Alice, AliceAddress);
    failSaves = true;
    // The change is made first and saved afterwards, with no way back: bob is registered although
    // the caller gets the exception. The message and the deletion below behave alike, so after a
    // failed save memory is ahead of the file.
    EXPECT_THROW(directory.RegisterUser(RegistrationPayload(Bob, "pw")), std::runtime_error);
    EXPECT_GE(directory.FindUser(Bob), 0);
    EXPECT_THROW(directory.PutMessage(Alice + FieldSep + "kept"), std::runtime_error);
    EXPECT_NE(User(Alice).MsgBoard.find("kept"), std::string::npos);
    EXPECT_THROW(directory.DeleteUser(Bob), std::runtime_error);
    EXPECT_LT(directory.FindUser(Bob), 0);
}

}  // namespace
