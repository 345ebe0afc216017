// The journal of changes between writings of the user file, with real SQLite files in a
// temporary folder, and a child process killed in the middle of its work.
#include "server/core/UserJournal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/StreamError.h"
#include "server/core/UserFile.h"
#include "tests/support/TempFolder.h"

namespace {

TUser Record(const std::string& name, const std::string& board) {
    TUser user;
    user.Name = name;
    user.Password = "digest of " + name;
    user.Sex = "f";
    user.Memo = "memo";
    user.MsgBoard = board;
    return user;
}

// What a journal replays, as "name=board" or "name removed".
std::vector<std::string> Replayed(UserJournal& journal, std::int64_t upTo = INT64_MAX) {
    std::vector<std::string> changes;
    journal.Replay(
        [&](std::string_view name, const TUser* user) {
            changes.push_back(std::string(name) +
                              (user == nullptr ? " removed" : "=" + user->MsgBoard));
        },
        upTo);
    return changes;
}

class UserJournalTest : public testing::Test {
  protected:
    TempFolder folder;
    const std::string file = folder.File("Users.Lst");
};

TEST_F(UserJournalTest, ChangesComeBackInTheirOrderAfterTheJournalIsOpenedAgain) {
    {
        UserJournal journal(file);
        const TUser alice = Record("alice", "one");
        const TUser bob = Record("bob", std::string("\x00\x11\xff", 3));
        journal.Append("alice", &alice);
        journal.Append("bob", &bob);
        journal.Append("alice", nullptr);
        EXPECT_EQ(journal.Last(), 3);
        EXPECT_TRUE(journal.Holds());
    }
    UserJournal reopened(file);
    EXPECT_EQ(Replayed(reopened),
              (std::vector<std::string>{"alice=one", "bob=" + std::string("\x00\x11\xff", 3),
                                        "alice removed"}));
    EXPECT_EQ(Replayed(reopened, 1), std::vector<std::string>{"alice=one"});
    EXPECT_TRUE(reopened.Holds());
}

TEST_F(UserJournalTest, ForgottenChangesStayForgottenAndTheirNumbersAreNeverGivenAgain) {
    UserJournal journal(file);
    const TUser alice = Record("alice", "one");
    journal.Append("alice", &alice);
    journal.Append("alice", &alice);
    journal.Append("alice", &alice);
    journal.Forget(2);
    EXPECT_TRUE(journal.Holds());
    journal.Append("alice", nullptr);
    EXPECT_EQ(journal.Last(), 4);
    UserJournal reopened(file);
    EXPECT_EQ(Replayed(reopened), (std::vector<std::string>{"alice=one", "alice removed"}));
    EXPECT_EQ(reopened.Last(), 4);
}

// Once a fold leaves nothing, the journal is made anew: what it held goes with the old files,
// and the next change is the new journal's first.
TEST_F(UserJournalTest, AJournalEmptiedByAFoldStartsAnewAndKeepsNoneOfTheOldBytes) {
    UserJournal journal(file);
    const TUser alice = Record("alice", "secret-board");
    journal.Append("alice", &alice);
    journal.Append("alice", &alice);
    journal.Forget(2);
    EXPECT_FALSE(journal.Holds());
    EXPECT_EQ(journal.Bytes(), 0u);
    for (const char* side : {"", "-wal"}) {
        const std::string path = file + side;
        if (std::filesystem::exists(path)) {
            EXPECT_EQ(ReadWholeFile(path).find("secret-board"), std::string::npos) << side;
        }
    }
    journal.Append("alice", nullptr);
    UserJournal reopened(file);
    EXPECT_EQ(Replayed(reopened), std::vector<std::string>{"alice removed"});
    reopened.Forget(reopened.Last());
    UserJournal emptied(file);
    emptied.Open();
    EXPECT_FALSE(emptied.Holds());
}

// A child starts as the server does (recovering the journal), appends `changes` (board texts,
// one user each) and is killed with its journal open, as a crash leaves it.
void AppendAndCrash(const std::string& file, const std::vector<std::string>& changes) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserJournal journal(file);
        journal.Recover();
        int user = 0;
        for (const std::string& board : changes) {
            const TUser changed = Record("user" + std::to_string(++user), board);
            journal.Append(changed.Name, &changed);
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

std::string LogOf(const std::string& file) {
    return file + std::string(UserJournal::Suffix) + "-wal";
}

// A crash after the answers: everything acknowledged is there and no tail is reported. A crash
// while the last commit was written (its frames lose their end, as when the power went): that
// change was never acknowledged and is dropped, the ones before it are kept, and the dropped
// bytes are reported.
struct CrashCase {
    const char* name;
    std::uintmax_t tornBytes;
    std::vector<std::string> kept;
};

class JournalCrash : public UserJournalTest, public testing::WithParamInterface<CrashCase> {};

TEST_P(JournalCrash, KeepsEveryAcknowledgedChangeAndReportsOnlyATornCommit) {
    AppendAndCrash(file, {"acknowledged", std::string(100000, 'b')});
    ASSERT_TRUE(std::filesystem::exists(LogOf(file)));
    std::filesystem::resize_file(LogOf(file),
                                 std::filesystem::file_size(LogOf(file)) - GetParam().tornBytes);

    UserJournal journal(file);
    const std::uint64_t dropped = journal.Recover();
    if (GetParam().tornBytes == 0) {
        EXPECT_EQ(dropped, 0u);
    } else {
        EXPECT_GT(dropped, 0u);
    }
    std::vector<std::string> replayed;
    journal.Replay([&](std::string_view name, const TUser* user) {
        replayed.push_back(std::string(name) + "=" + user->MsgBoard.substr(0, 12));
    });
    EXPECT_EQ(replayed, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    UserJournalTest, JournalCrash,
    testing::Values(CrashCase{"AfterTheAnswers", 0, {"user1=acknowledged", "user2=bbbbbbbbbbbb"}},
                    CrashCase{"WhileTheLastCommitWasWritten", 1000, {"user1=acknowledged"}}),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// What a torn commit left in the log is gone once recovered: the next crash, after answers
// only, reports nothing.
TEST_F(UserJournalTest, ATornCommitIsForgottenOnceRecoveredAndNotReportedAfterTheNextCrash) {
    AppendAndCrash(file, {"first", std::string(100000, 'b')});
    std::filesystem::resize_file(LogOf(file), std::filesystem::file_size(LogOf(file)) - 1000);
    // The next run recovers the journal, appends a short change over the start of what the torn
    // commit left, and crashes too.
    AppendAndCrash(file, {"second"});
    UserJournal journal(file);
    EXPECT_EQ(journal.Recover(), 0u);
    EXPECT_EQ(Replayed(journal), (std::vector<std::string>{"user1=first", "user1=second"}));
}

TEST_F(UserJournalTest, AFileThatIsNoJournalIsRefusedWhenOpened) {
    std::FILE* junk = std::fopen((file + std::string(UserJournal::Suffix)).c_str(), "w");
    ASSERT_NE(junk, nullptr);
    std::fputs("this is not a database, not even close to one, and rather long", junk);
    std::fclose(junk);
    UserJournal journal(file);
    EXPECT_THROW(journal.Open(), StreamError);
}

// The background fold: the file as it stands, the journal's changes up to its mark, written
// whole; a change after the mark waits for the next fold.
TEST_F(UserJournalTest, AFoldWritesTheFileAndTheChangesUpToItsMarkOnly) {
    const TUser alice = Record("alice", "old");
    const TUser bob = Record("bob", "b");
    UserFile::Write(file, {&alice, &bob});
    UserJournal journal(file);
    const TUser newAlice = Record("alice", "new");
    const TUser carol = Record("carol", "c");
    journal.Append("alice", &newAlice);
    journal.Append("bob", nullptr);
    journal.Append("carol", &carol);
    const TUser later = Record("dave", "d");
    journal.Append("dave", &later);

    UserFile::FoldFile(file, 3);
    const std::vector<TUser> users = UserFile::Read(file);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].Name, "alice");
    EXPECT_EQ(users[0].MsgBoard, "new");
    EXPECT_EQ(users[1].Name, "carol");
    // Folding the same changes again changes nothing.
    UserFile::FoldFile(file, 3);
    EXPECT_EQ(UserFile::Read(file).size(), 2u);
}

// The copy of the log into the database is the fold's, not a reply's, and forgetting the folded
// changes writes little: after a fold the log starts again from its beginning and holds the
// changes since, not every change of the run nor the forgotten ones again as zeros.
TEST_F(UserJournalTest, AFoldLetsTheLogStartAgainInsteadOfGrowingWithEveryChange) {
    UserJournal journal(file);
    const TUser big = Record("bob", std::string(100000, 'b'));
    for (int i = 0; i < 20; ++i) {
        journal.Append("bob", &big);
    }
    const std::uintmax_t before = std::filesystem::file_size(LogOf(file));
    UserFile::FoldFile(file, journal.Last());
    journal.Forget(journal.Last());
    for (int i = 0; i < 5; ++i) {
        journal.Append("bob", &big);
    }
    EXPECT_LT(std::filesystem::file_size(LogOf(file)), before / 2);
    EXPECT_EQ(Replayed(journal).size(), 5u);
}

// A journal an earlier version left readable by others is made the owner's alone when it opens,
// and so is the log SQLite makes beside it.
TEST_F(UserJournalTest, AJournalLeftReadableByOthersIsMadeTheOwnersAlone) {
    const std::string journalFile = file + std::string(UserJournal::Suffix);
    WriteWholeFile(journalFile, "");
    ::chmod(journalFile.c_str(), 0644);
    UserJournal journal(file);
    TUser alice;
    alice.Name = "alice";
    journal.Append("alice", &alice);
    for (const std::string& name : {journalFile, journalFile + "-wal"}) {
        struct stat made {};
        ASSERT_EQ(::stat(name.c_str(), &made), 0) << name;
        EXPECT_EQ(made.st_mode & 0777, 0600u) << name;
    }
}

}  // namespace
