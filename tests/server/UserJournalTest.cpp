// The journal of changes between writings of the user file, with real SQLite files in a
// temporary folder, and a child process killed in the middle of its work.
#include "server/core/UserJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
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
    journal.Forget(2);
    EXPECT_FALSE(journal.Holds());
    EXPECT_EQ(journal.Bytes(), 0u);
    journal.Append("alice", nullptr);
    EXPECT_EQ(journal.Last(), 3);
    UserJournal reopened(file);
    EXPECT_EQ(Replayed(reopened), std::vector<std::string>{"alice removed"});
    EXPECT_EQ(reopened.Last(), 3);
    reopened.Forget(3);
    UserJournal emptied(file);
    emptied.Open();
    EXPECT_FALSE(emptied.Holds());
    EXPECT_EQ(emptied.Last(), 3);
}

// A crash while a change is written: the change whose commit was cut short was never
// acknowledged, and the ones before it are all there.
TEST_F(UserJournalTest, AChangeCutShortByACrashIsDroppedAndTheOnesBeforeItKept) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserJournal journal(file);
        const TUser alice = Record("alice", "acknowledged");
        journal.Append("alice", &alice);
        const TUser bob = Record("bob", std::string(100000, 'b'));
        journal.Append("bob", &bob);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Tear the last commit: its frames lose their end, as when the power went mid-write.
    const std::string wal = file + std::string(UserJournal::Suffix) + "-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    std::filesystem::resize_file(wal, std::filesystem::file_size(wal) - 1000);

    UserJournal journal(file);
    EXPECT_EQ(Replayed(journal), std::vector<std::string>{"alice=acknowledged"});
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

}  // namespace
