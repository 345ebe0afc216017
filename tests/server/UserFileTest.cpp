/*
 * Saves a directory of users to a file, loads it back into a fresh directory and compares bytes,
 * users and error messages. The file is a run of tagged values: a banner string, a user count,
 * then five strings for a user. Registering or deleting through the fixture's directory triggers a
 * save by a callback, while tests that change a user directly must save by hand. Later tests make
 * loading or saving fail, through locks, a missing folder, cut bytes or a file size limit, and
 * check that the earlier contents survive.
 */
#include "server/core/UserFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/FileStream.h"
#include "common/RecordWriter.h"
#include "common/StreamError.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempFolder.h"

namespace {

// These 35 characters give the length byte 0x23 that the byte comparisons below expect.
const std::string Banner = "BrisolanServer Ver 0.517 1999.07.10";

// The password is written exactly as given, so a case can put clear text in the file where a save
// by the server would leave a digest.
struct StoredUser {
    std::string name, password, sex, memo, board;
};

// A user file written value by value, the way a hand-made or older file would be.
std::string FileBytes(const std::string& banner, int count, const std::vector<StoredUser>& users) {
    // The folder is separate from the fixture's, so building bytes leaves no extra entry in a
    // folder whose listing a test checks.
    TempFolder scratch;
    const std::string path = scratch.File("f");
    {
        // The stream lives in an inner block so that it is closed before the file is read back.
        FileStream file = FileStream::CreateForWriting(path);
        RecordWriter writer(file);
        writer.PutString(banner);
        // The count is passed apart from the users, so a case can promise more or fewer than are
        // really written.
        writer.PutInteger(count);
        for (const StoredUser& u : users) {
            // This order is the file format: the loader tells the five strings apart by position
            // alone, since they all carry the same kind of tag.
            for (const std::string* field : {&u.name, &u.password, &u.sex, &u.memo, &u.board}) {
                writer.PutString(*field);
            }
        }
        writer.Flush();
    }
    return ReadWholeFile(path);
}

class UserFileTest : public testing::Test, protected DirectoryFixture {
  protected:
    UserFileTest() {
        // With this callback a registration or deletion reaches the disk before the call returns,
        // which is why many tests read the file without saving first.
        directory.SetSaveUsers([this](std::string_view, const TUser*) { file.SaveUsers(); });
    }

    // Loads the file into a fresh directory, as a restarted server does.
    struct Restarted : DirectoryFixture {
        // The base class builds the directory, hasher and clock before the file that refers to
        // them. No save callback is set here, so a test must save explicitly or install one.
        explicit Restarted(const std::string& path) : file(directory, hasher, clock, path) {}
        std::string Load() {
            // Turning the exception into text lets a test compare success and each failure message
            // in the same way.
            try {
                file.LoadUsers();
            } catch (const StreamError& error) {
                return error.what();
            }
            return "loaded";
        }
        std::vector<std::string> Names() const {
            std::vector<std::string> names;
            for (const auto& user : directory.UserList()) {
                names.push_back(user->Name);
            }
            return names;
        }
        UserFile file;
    };

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are built in this order: the path needs the folder and the file needs the path. On
    // destruction the file goes first, while its folder still exists.
    TempFolder folder;
    std::string path = folder.File("Users.Lst");
    UserFile file{directory, hasher, clock, path};
};

TEST_F(UserFileTest, AnEmptyDirectoryIsTheBannerAndCountZero) {
    file.SaveUsers();
    const std::string bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes.size(), 39u);
    // 06 tags a short string and is followed by one length byte; 02 tags a small integer. That
    // makes 2 + 35 + 2 = 39 bytes. The banner is joined separately because its first letter is a
    // hex digit and would be absorbed into the \x23 escape. The explicit length 2 keeps the zero
    // byte.
    EXPECT_EQ(bytes, std::string("\x06\x23") + Banner + std::string("\x02\x00", 2));
}

TEST_F(UserFileTest, SavedUsersLoadBackInOrderWithBoardsAndDigestsButNobodyOnline) {
    directory.RegisterUser(RegistrationPayload(Gbk("张三"), "pw1", Gbk("男"), "m1"));
    directory.RegisterUser(RegistrationPayload("bob", "pw2", Gbk("女"), "m2\r\nline"));
    // Logging bob in gives the original directory a live session, so the checks after the load
    // show that it is not carried over.
    LogIn(LogonPayload("bob", "pw2"), "10.0.0.2");
    directory.GetMessages("bob", "10.0.0.2");
    directory.PutMessage(Gbk("张三") + FieldSep + Gbk("作者:bob\r\n内容:你好\r\n\r\n"));

    Restarted restarted(path);
    ASSERT_EQ(restarted.Load(), "loaded");
    ASSERT_EQ(restarted.Names(), (std::vector<std::string>{Gbk("张三"), "bob"}));
    for (std::size_t i = 0; i < 2; ++i) {
        const TUser& before = *directory.UserList()[i];
        const TUser& after = *restarted.directory.UserList()[i];
        EXPECT_EQ(after.Password, before.Password);
        EXPECT_EQ(after.Sex, before.Sex);
        EXPECT_EQ(after.Memo, before.Memo);
        EXPECT_EQ(after.MsgBoard, before.MsgBoard);
        // Address, read flag and time to live are checked against fixed starting values instead of
        // the old user, because the file has no field for them.
        EXPECT_EQ(after.IP, "");
        EXPECT_FALSE(after.MsgRead);
        EXPECT_EQ(after.TimeToLive, 5);
    }
    EXPECT_TRUE(restarted.directory.OnlineList().empty());
    // The stored digest must still match the clear password after the round trip, not merely equal
    // the old text.
    EXPECT_EQ(restarted.LogIn(LogonPayload("bob", "pw2"), "1.1.1.1"), Gbk("登录成功"));
}

TEST_F(UserFileTest, EachSavedFieldTakesItsExactBytes) {
    directory.RegisterUser(RegistrationPayload("n", "pw", "s", "m"));
    const std::string digest = directory.UserList()[0]->Password;
    // The digest's length is written as one byte, so this expectation holds for digests of at most
    // 255 bytes. The final 06 00 is the empty board.
    EXPECT_EQ(ReadWholeFile(path), std::string("\x06\x23") + Banner + "\x02\x01" + "\x06\x01n" +
                                       "\x06" + static_cast<char>(digest.size()) + digest +
                                       "\x06\x01s\x06\x01m" + std::string("\x06\x00", 2));
}

TEST_F(UserFileTest, BoardsOf255And256BytesTakeTheShortAndLongFormsAndReadBackEqual) {
    directory.RegisterUser(RegistrationPayload("a", ""));
    directory.RegisterUser(RegistrationPayload("b", ""));
    // Setting the board directly bypasses the callback, hence the explicit save below.
    directory.UserList()[0]->MsgBoard = std::string(255, 'x');
    directory.UserList()[1]->MsgBoard = std::string(256, 'y');
    file.SaveUsers();
    const std::string bytes = ReadWholeFile(path);
    EXPECT_NE(bytes.find(std::string("\x06\xFF") + std::string(255, 'x')), std::string::npos);
    // 255 is the largest length one byte can hold, giving 06 FF. 256 needs the long form: tag 0C
    // and a four-byte length, lowest byte first, so 00 01 00 00.
    EXPECT_NE(bytes.find(std::string("\x0C\x00\x01\x00\x00", 5) + std::string(256, 'y')),
              std::string::npos);
    Restarted restarted(path);
    ASSERT_EQ(restarted.Load(), "loaded");
    EXPECT_EQ(restarted.directory.UserList()[0]->MsgBoard, std::string(255, 'x'));
    EXPECT_EQ(restarted.directory.UserList()[1]->MsgBoard, std::string(256, 'y'));
}

TEST_F(UserFileTest, DeletingTheLastUserSavesCountZero) {
    directory.RegisterUser(RegistrationPayload("a", ""));
    directory.DeleteUser("a");
    EXPECT_EQ(ReadWholeFile(path), std::string("\x06\x23") + Banner + std::string("\x02\x00", 2));
}

TEST_F(UserFileTest, ClearPasswordsLoadAsDigestsAndAreSavedAsDigests) {
    // The banner differs from the server's own and the load still succeeds, so its text is not
    // checked. User b covers the empty password, which must become a digest too.
    WriteWholeFile(path, FileBytes("any banner at all", 2,
                                   {{"a", "plain", "", "", ""}, {"b", "", "", "", ""}}));
    Restarted restarted(path);
    ASSERT_EQ(restarted.Load(), "loaded");
    for (const auto& user : restarted.directory.UserList()) {
        EXPECT_TRUE(PasswordHasher::IsDigest(user->Password)) << user->Name;
    }
    EXPECT_EQ(restarted.LogIn(LogonPayload("a", "plain"), "1.1.1.1"), Gbk("登录成功"));
    EXPECT_EQ(restarted.LogIn(LogonPayload("b", ""), "1.1.1.2"), Gbk("登录成功"));
    restarted.file.SaveUsers();
    EXPECT_EQ(ReadWholeFile(path).find("plain"), std::string::npos);
}

TEST_F(UserFileTest, MoreThanSixtyFourUsersAndRepeatedNamesLoadWhole) {
    std::vector<StoredUser> users;
    for (int i = 0; i < 70; ++i) {
        // The names run from u0 to u68, and the seventieth entry repeats u0. Loading must keep
        // both entries instead of merging or rejecting them.
        users.push_back({i == 69 ? "u0" : "u" + std::to_string(i), "p", "", "", ""});
    }
    WriteWholeFile(path, FileBytes(Banner, 70, users));
    Restarted restarted(path);
    ASSERT_EQ(restarted.Load(), "loaded");
    EXPECT_EQ(restarted.directory.UserList().size(), 70u);
    // No loaded user is called "new", yet registration answers that the name is taken: a directory
    // this large takes no more registrations, although loading filled it.
    EXPECT_EQ(restarted.directory.RegisterUser(RegistrationPayload("new", "")),
              Gbk("名字已被占用"));
}

struct LoadCase {
    std::string name;
    std::string bytes;
    std::string outcome;
    std::vector<std::string> users;
};

// GoogleTest finds this function by its parameter type and prints the case name in place of the
// raw file bytes.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadOutcomes : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadOutcomes, KeepTheUsersReadWholeBeforeAnyFailure) {
    TempFolder folder;
    WriteWholeFile(folder.File("Users.Lst"), GetParam().bytes);
    DirectoryFixture fixture;
    UserFile file(fixture.directory, fixture.hasher, fixture.clock, folder.File("Users.Lst"));
    std::string outcome = "loaded";
    try {
        file.LoadUsers();
    } catch (const StreamError& error) {
        outcome = error.what();
    }
    // Both the message and the names are checked, because a failed load must still leave the users
    // completed before it in the directory.
    EXPECT_EQ(outcome, GetParam().outcome);
    std::vector<std::string> names;
    for (const auto& user : fixture.directory.UserList()) {
        names.push_back(user->Name);
    }
    EXPECT_EQ(names, GetParam().users);
}

// Banner must be defined above this line, as globals in one source file are initialized in order.
// The last field is 06 05 "board", so cutting three bytes leaves "bo" where five characters are
// promised, and b is dropped while a stays.
const std::string TwoUsers =
    FileBytes(Banner, 2, {{"a", "p", "", "", ""}, {"b", "p", "", "", "board"}});

// The count decides how much is read: with 0 or -3 no user is read even if one follows, and with 3
// the reader takes a and then runs out of bytes. A wrong tag gives a different message from
// missing bytes. The first 37 bytes, used in the last case, are the banner with its tag and
// length.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadOutcomes,
    testing::Values(
        LoadCase{"Whole", TwoUsers, "loaded", {"a", "b"}},
        LoadCase{"TrailingBytesIgnored", TwoUsers + "junk", "loaded", {"a", "b"}},
        LoadCase{"CountZero", FileBytes(Banner, 0, {{"a", "p", "", "", ""}}), "loaded", {}},
        LoadCase{"CountNegative", FileBytes(Banner, -3, {}), "loaded", {}},
        LoadCase{"CutInTheSecondUser",
                 TwoUsers.substr(0, TwoUsers.size() - 3),
                 "Stream read error",
                 {"a"}},
        LoadCase{"CountPromisesMore",
                 FileBytes(Banner, 3, {{"a", "p", "", "", ""}}),
                 "Stream read error",
                 {"a"}},
        LoadCase{"Empty", "", "Stream read error", {}},
        LoadCase{"BeginsWithAnInteger", std::string("\x02\x00", 2), "Invalid property value", {}},
        LoadCase{"IntegerInsteadOfName",
                 FileBytes(Banner, 1, {}) + std::string("\x02\x05", 2),
                 "Invalid property value",
                 {}},
        LoadCase{"StringInsteadOfCount",
                 FileBytes(Banner, 0, {}).substr(0, 37) + "\x06\x00",
                 "Invalid property value",
                 {}}),
    NameOfCase());

TEST_F(UserFileTest, AFileHeldOpenElsewhereCanBeNeitherLoadedNorReplaced) {
    WriteWholeFile(path, TwoUsers);
    // A flock lock belongs to the open file, not to the process, so this second descriptor acts as
    // another holder even within the same test.
    const int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    Restarted restarted(path);
    EXPECT_EQ(restarted.Load(), "Cannot open file " + path);
    try {
        file.SaveUsers();
        // This records the failure without leaving the test, so the descriptor is still closed
        // below.
        ADD_FAILURE() << "saved over a file held open";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + path);
    }
    ::close(other);
    EXPECT_EQ(ReadWholeFile(path), TwoUsers);
}

TEST_F(UserFileTest, SavingIntoAMissingFolderFailsWithCannotCreate) {
    const std::string missing = folder.File("gone/Users.Lst");
    UserFile nowhere(directory, hasher, clock, missing);
    try {
        nowhere.SaveUsers();
        FAIL() << "saved into a missing folder";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + missing);
    }
}

// Runs a save in a child process whose files may not grow beyond `limit` bytes, as on a
// full disk, and returns the message the save failed with ("saved" when it did not fail).
std::string SaveWithFileSizeLimit(UserFile& file, rlim_t limit) {
    // The pipe carries the child's outcome back, since the exception and the string exist only in
    // the child's own memory.
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    // The limit applies to a whole process, so it is set in a child and the test runner stays
    // unlimited. SIGXFSZ is ignored because it would otherwise kill the child; ignored, the
    // oversized write returns an error. The child leaves by _exit so that it does not run the exit
    // handlers it inherited.
    if (child == 0) {
        ::close(pipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::string outcome = "saved";
        try {
            file.SaveUsers();
        } catch (const StreamError& error) {
            outcome = error.what();
        }
        [[maybe_unused]] const auto written = ::write(pipe[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string outcome;
    char buffer[256];
    // The parent closes its own write end first, otherwise read would never see the end of the
    // data. If the child dies without reporting, the outcome stays empty and matches no expected
    // message.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return outcome;
}

TEST_F(UserFileTest, ASaveThatFailsPartWayLeavesThePreviousFileWhole) {
    directory.RegisterUser(RegistrationPayload("a", "pw"));
    const std::string before = ReadWholeFile(path);
    // A 64 KiB board cannot fit under the 8 KiB limit, so the save breaks off in the middle of
    // writing.
    directory.UserList()[0]->MsgBoard = std::string(64 * 1024, 'm');
    EXPECT_EQ(SaveWithFileSizeLimit(file, 8 * 1024), "Stream write error");
    EXPECT_EQ(ReadWholeFile(path), before);
    // The listing shows that the failed save also left no partial file beside the old one.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Users.Lst"}));
    EXPECT_EQ(SaveWithFileSizeLimit(file, 1024 * 1024), "saved");
    // The empty board (06 00) became a long string (0C, four length bytes, 64 KiB).
    EXPECT_EQ(ReadWholeFile(path).size(), before.size() - 2 + 5 + 64 * 1024);
}

TEST_F(UserFileTest, AFirstSaveThatFailsLeavesNoFileBehind) {
    // The literal is split because "\x11a" would be read as one longer hex escape. The payload is
    // the name a with the remaining fields empty.
    directory.RegisterUser(
        "\x11"
        "a\x11\x11\x11\x11");
    // Registering has already saved once through the callback, so the file is removed to make the
    // next save a first one.
    std::filesystem::remove(path);
    directory.UserList()[0]->MsgBoard = std::string(64 * 1024, 'm');
    EXPECT_EQ(SaveWithFileSizeLimit(file, 4096), "Stream write error");
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(UserFileTest, AFileThatDidNotLoadWholeIsSetAsideBeforeTheFirstSaveAndNeverReplaced) {
    // Two bytes less leaves "boa" of "board", so only a is read whole.
    const std::string cut = TwoUsers.substr(0, TwoUsers.size() - 2);
    WriteWholeFile(path, cut);
    // This takes the name the fixture's clock would produce, which forces the set-aside file to
    // the suffix -2 instead of overwriting it.
    WriteWholeFile(path + ".bad-20261215-090507", "an earlier one");
    Restarted restarted(path);
    ASSERT_EQ(restarted.Load(), "Stream read error");
    restarted.directory.SetSaveUsers(
        [&](std::string_view, const TUser*) { restarted.file.SaveUsers(); });
    restarted.directory.RegisterUser(RegistrationPayload("c", ""));
    // The second registration saves again, and the listing must still show just one new set-aside
    // file: the good file written by the first save is replaced normally.
    restarted.directory.RegisterUser(RegistrationPayload("d", ""));

    EXPECT_EQ(FolderEntries(),
              (std::vector<std::string>{"Users.Lst", "Users.Lst.bad-20261215-090507",
                                        "Users.Lst.bad-20261215-090507-2"}));
    EXPECT_EQ(ReadWholeFile(path + ".bad-20261215-090507"), "an earlier one");
    EXPECT_EQ(ReadWholeFile(path + ".bad-20261215-090507-2"), cut);
    Restarted again(path);
    ASSERT_EQ(again.Load(), "loaded");
    // b was cut off and is missing here, but its remaining bytes are kept in the set-aside copy.
    EXPECT_EQ(again.Names(), (std::vector<std::string>{"a", "c", "d"}));
}

TEST_F(UserFileTest, AFileThatCouldNotBeOpenedIsAlsoSetAside) {
    WriteWholeFile(path, TwoUsers);
    const int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    Restarted restarted(path);
    ASSERT_EQ(restarted.Load(), "Cannot open file " + path);
    ::close(other);
    // The lock is released before this save, because a held file cannot be replaced. No user was
    // loaded, so without the set-aside copy this save would wipe out both.
    restarted.file.SaveUsers();
    EXPECT_EQ(ReadWholeFile(path + ".bad-20261215-090507"), TwoUsers);
}

TEST_F(UserFileTest, AFileThatLoadedWholeIsSimplyReplaced) {
    WriteWholeFile(path, TwoUsers);
    Restarted restarted(path);
    ASSERT_EQ(restarted.Load(), "loaded");
    restarted.file.SaveUsers();
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Users.Lst"}));
}

// Digests and boards are for the server's user alone, also when it runs by hand from a folder
// under an umask that would leave its files readable by everyone.
TEST_F(UserFileTest, TheUserFileAndItsJournalAreTheOwnersAloneWhateverTheUmask) {
    // A umask of 0 strips no permission bits, so the 0600 checked below must come from the code
    // that makes the files. It is restored before the assertions, as it is process-wide and a
    // failed ASSERT returns at once.
    const mode_t before = ::umask(0);
    directory.RegisterUser(RegistrationPayload("alice", "pw"));
    const TUser& alice = User("alice");
    // Registering writes only the user file here, so this call brings the journal into being.
    // SQLite keeps the -wal and -shm files beside it while the database is open.
    file.Record("alice", &alice);
    ::umask(before);
    for (const std::string& name :
         {path, path + ".journal", path + ".journal-wal", path + ".journal-shm"}) {
        struct stat made {};
        ASSERT_EQ(::stat(name.c_str(), &made), 0) << name;
        // The mask drops the file type bits that stat returns together with the permissions.
        EXPECT_EQ(made.st_mode & 0777, 0600u) << name;
    }
}

}  // namespace
