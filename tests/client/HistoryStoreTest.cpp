// The client's history with real SQLite files in a temporary folder: lines and board messages
// found by any text, a damaged file set aside, a crash that keeps what was written, a clearing
// that leaves nothing readable.
#include "client/core/HistoryStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/core/HistoryText.h"
#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"

namespace {

// The defaults put a line in one call with bob; tests about several calls or people pass their own
// peer and thread. Proven is set throughout, as no test here depends on it.
HistoryEntry Line(std::int64_t at, const std::string& who, const std::string& text,
                  const std::string& peer = "bob", const std::string& thread = "bob@1000") {
    HistoryEntry line;
    line.At = at;
    line.Thread = thread;
    line.Peer = peer;
    line.Who = who;
    line.Proven = true;
    line.Text = text;
    return line;
}

// Keeps the order of the entries, so comparing the result checks the order as well as the texts.
std::vector<std::string> Texts(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> texts;
    for (const HistoryEntry& entry : entries) {
        texts.push_back(entry.Text);
    }
    return texts;
}

// Reads the raw bytes, past SQLite, to see what is really on disk. A file that does not exist
// gives an empty string.
std::string Bytes(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The database lies in a subfolder that does not exist yet, so opening a store has to make it.
// Tests that put a file there beforehand create the folder themselves.
class HistoryStoreTest : public testing::Test {
  protected:
    TempFolder folder;
    const std::string file = folder.File("kelvam/alice@server.db");
};

// The texts searched in every case below, oldest first.
const std::vector<std::string> Said = {
    "周二开会讨论发布计划",   "会议改到星期三",       "OK, the meeting is on Tuesday",
    "我们在会议室见",         "Okay 会议纪要发你了",  "release v2.1 今天打包",
    "他说 \"AND\" 不是命令*", "一二三四五六七八九十",
};

// The expected results name entries of Said by index, so adding a text there means checking every
// query against it. The name becomes part of the test's name and may hold only letters, digits and
// underscores.
struct QueryCase {
    const char* name;
    const char* query;
    std::vector<std::string> found;  // newest first
};

class HistorySearch : public HistoryStoreTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(HistorySearch, FindsEveryLineHoldingTheTextNewestFirst) {
    HistoryStore store(file);
    std::int64_t at = 1000;
    for (const std::string& text : Said) {
        // The time grows before it is used, so the first text is at 2000 and the last at 9000:
        // newest first is the reverse of Said.
        store.AddLine(Line(at += 1000, "bob", text));
    }
    EXPECT_EQ(Texts(store.Search(GetParam().query, 100)), GetParam().found);
    // Quotes, stars and blanks in a query must not surface as a database error either.
    EXPECT_EQ(store.TakeTrouble(), "");
}

// "会" is in texts 0, 1, 3 and 4, while "会议" drops text 0, where 讨论 follows 会. "ok" finds both
// "OK," and "Okay", so a short Latin query matches the start of a word in any case. A query of
// spaces finds nothing rather than everything.
INSTANTIATE_TEST_SUITE_P(
    HistoryStoreTest, HistorySearch,
    testing::Values(QueryCase{"OneChineseCharacter", "会", {Said[4], Said[3], Said[1], Said[0]}},
                    QueryCase{"TwoChineseCharacters", "会议", {Said[4], Said[3], Said[1]}},
                    QueryCase{"ThreeChineseCharacters", "会议室", {Said[3]}},
                    QueryCase{"SixChineseCharacters", "三四五六七八", {Said[7]}},
                    QueryCase{"ChineseAcrossAWordOfLatin", "纪要发", {Said[4]}},
                    QueryCase{"LatinInsideAWordAnyCase", "EETIN", {Said[2]}},
                    QueryCase{"TwoLatinLettersStartingAWord", "ok", {Said[4], Said[2]}},
                    QueryCase{"LatinAndDigits", "v2.1", {Said[5]}},
                    QueryCase{"QuotesAndOperatorsAsText", "\"AND\"", {Said[6]}},
                    QueryCase{"AStarAsText", "命令*", {Said[6]}},
                    QueryCase{"NothingHoldsIt", "周末", {}}, QueryCase{"OnlySpaces", "   ", {}}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(HistoryText, SpacesEveryChineseCharacterAndLeavesLatinWordsWhole) {
    // A Chinese character gets a space on both sides, so two neighbours stand two spaces apart and
    // each becomes a word of its own for the full-text index.
    EXPECT_EQ(HistoryText::Spaced("ok会议v2"), "ok 会  议 v2");
    // 会, 议 and a make three; the stray byte \xff is not valid UTF-8 and counts as one more instead
    // of stopping the count.
    EXPECT_EQ(HistoryText::Characters("会议a\xff"), 4u);
    // The quotes make the spaced characters one phrase, to be found side by side and in this
    // order; the star after them lets the last word be a beginning.
    EXPECT_EQ(HistoryText::MatchQuery("会议"), "\" 会  议 \"*");
    // A quote inside the text is doubled, which keeps it from ending the quoted string.
    EXPECT_EQ(HistoryText::MatchQuery("a\"b"), "\"a\"\"b\"");
}

TEST_F(HistoryStoreTest, ABoardFetchedAgainAddsOnlyItsNewMessages) {
    HistoryStore store(file);
    EXPECT_TRUE(store.AddBoardMessage(1000, "carol", "作者:carol\r\n内容:周五交周报"));
    EXPECT_TRUE(store.AddBoardMessage(1000, "dave", "作者:dave\r\n内容:周五交周报"));
    // The same board fetched again, with one new message.
    EXPECT_FALSE(store.AddBoardMessage(2000, "carol", "作者:carol\r\n内容:周五交周报"));
    EXPECT_TRUE(store.AddBoardMessage(2000, "carol", "作者:carol\r\n内容:别忘了"));
    const std::vector<HistoryEntry> found = store.Search("周报", 10);
    ASSERT_EQ(found.size(), 2u);
    // Both messages carry the time 1000, and the one added later comes first: equal times fall
    // back on the order of writing.
    EXPECT_EQ(found[0].What, HistoryEntry::Kind::Board);
    EXPECT_EQ(found[0].Who, "dave");
    EXPECT_EQ(found[0].Thread, "board");
    EXPECT_EQ(found[1].Who, "carol");
}

TEST_F(HistoryStoreTest, AroundAResultAreTheLinesOfItsOwnCallAndTheLastWithAPersonAreHis) {
    HistoryStore store(file);
    store.AddLine(Line(1, "alice", "first call", "bob", "bob@1"));
    store.AddLine(Line(2, "carol", "carol's call", "carol", "carol@2"));
    store.AddLine(Line(3, "bob", "second call, line 1", "bob", "bob@3"));
    store.AddLine(Line(4, "alice", "second call, line 2 周二", "bob", "bob@3"));
    store.AddLine(Line(5, "carol", "carol again", "carol", "carol@2"));
    store.AddLine(Line(6, "bob", "second call, line 3", "bob", "bob@3"));
    store.AddLine(Line(7, "bob", "second call, line 4", "bob", "bob@3"));

    const std::vector<HistoryEntry> hit = store.Search("周二", 10);
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(Texts(store.Around(hit[0].Id, 5, 1)),
              (std::vector<std::string>{"second call, line 1", "second call, line 2 周二",
                                        "second call, line 3"}));
    // Chosen from the newest end but returned oldest first, ready to be read. The peer decides,
    // not the speaker: alice's own line to bob is among them.
    EXPECT_EQ(Texts(store.LastWith("bob", 3)),
              (std::vector<std::string>{"second call, line 2 周二", "second call, line 3",
                                        "second call, line 4"}));
    // Asking for more than there are gives what there is.
    EXPECT_EQ(Texts(store.LastWith("carol", 10)),
              (std::vector<std::string>{"carol's call", "carol again"}));
}

TEST_F(HistoryStoreTest, CallsAreKeptNewestFirstWithTheirLengthAndAnswer) {
    HistoryStore store(file);
    store.AddCall({1000, "alice", "bob", 95, true});
    // Written last and with the later time, so it must come back first. A call that was not taken
    // has a length of 0.
    store.AddCall({5000, "carol", "alice", 0, false});
    const std::vector<HistoryCall> calls = store.Calls(10);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Caller, "carol");
    EXPECT_FALSE(calls[0].Accepted);
    EXPECT_EQ(calls[1].Callee, "bob");
    EXPECT_EQ(calls[1].Seconds, 95);
    EXPECT_TRUE(calls[1].Accepted);
}

// Only the user may read what was said: the folder and the database are made for the user alone.
TEST_F(HistoryStoreTest, TheFolderAndTheDatabaseAreTheUsersAlone) {
    HistoryStore store(file);
    store.AddLine(Line(1, "bob", "private"));
    struct stat made {};
    ASSERT_EQ(::stat(file.c_str(), &made), 0);
    // The mask drops the file type bits that stat puts in the same field.
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(file).parent_path().c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    // New lines go to this log before they reach the database, so it needs the same protection. It
    // is there to check because the store is still open: SQLite removes it when the last
    // connection closes.
    ASSERT_TRUE(std::filesystem::exists(file + "-wal"));
    ASSERT_EQ(::stat((file + "-wal").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
}

TEST_F(HistoryStoreTest, ADatabaseLeftReadableByOthersIsMadeTheUsersAloneWhenItOpens) {
    {
        // The block closes this store, so the one below opens an existing file and does not profit
        // from having just made it.
        HistoryStore store(file);
        store.AddLine(Line(1, "bob", "private"));
    }
    ::chmod(file.c_str(), 0644);
    HistoryStore store(file);
    // Tightening the permissions must not cost the lines already kept.
    EXPECT_EQ(store.Search("private", 10).size(), 1u);
    struct stat made {};
    ASSERT_EQ(::stat(file.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
}

TEST_F(HistoryStoreTest, ADamagedFileIsSetAsideReportedOnceAndANewOneStarted) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << std::string(8192, 'x');
    HistoryStore store(file);
    // Given to a store whose file was unusable, this line must end up in the new database and not
    // be lost with the old one.
    store.AddLine(Line(1, "bob", "after the damage"));
    const std::string trouble = store.TakeTrouble();
    // The copy keeps the full old name with ".bad-" and an ending after it, which is left
    // unchecked.
    EXPECT_NE(trouble.find(Gbk("已另存为 alice@server.db.bad-")), std::string::npos) << trouble;
    // Taking the trouble also empties it, so the same damage is not reported twice.
    EXPECT_EQ(store.TakeTrouble(), "");
    EXPECT_EQ(Texts(store.Search("damage", 10)), std::vector<std::string>{"after the damage"});

    std::vector<std::string> aside;
    for (const auto& found : std::filesystem::directory_iterator(folder.File("kelvam"))) {
        if (found.path().filename().string().find(".bad-") != std::string::npos) {
            aside.push_back(found.path().filename().string());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    // The copy holds the same 8192 bytes: the damaged file is moved away whole, neither repaired
    // nor cut short.
    EXPECT_EQ(Bytes(folder.File("kelvam/" + aside[0])), std::string(8192, 'x'));
}

// A crash of the program right after a line was written: the line is there afterwards.
TEST_F(HistoryStoreTest, ALineWrittenBeforeACrashIsThereAfterIt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened in the child alone, because an SQLite connection must not be carried across a
        // fork. SIGKILL then ends the process without running the store's destructor, so no
        // orderly closing can help the line onto the disk.
        HistoryStore store(file);
        store.AddLine(Line(1, "bob", "said just before the crash"));
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Makes sure the child really died of a signal; a normal exit would prove nothing about a
    // crash.
    ASSERT_TRUE(WIFSIGNALED(status));
    HistoryStore store(file);
    EXPECT_EQ(Texts(store.Search("before the crash", 10)),
              std::vector<std::string>{"said just before the crash"});
}

TEST_F(HistoryStoreTest, ClearingLeavesNothingFoundAndNothingReadableInTheFiles) {
    HistoryStore store(file);
    // Enough lines to spread the text over many pages, in the database as well as in its log.
    for (int i = 0; i < 200; ++i) {
        store.AddLine(Line(i, "bob", "secret plan number " + std::to_string(i) + " 绝密"));
    }
    store.AddCall({1, "alice", "bob", 10, true});
    store.Clear();
    EXPECT_TRUE(store.Search("secret", 10).empty());
    EXPECT_TRUE(store.Search("绝", 10).empty());
    EXPECT_TRUE(store.Calls(10).empty());
    // A search finding nothing is not enough: SQLite normally leaves the bytes of deleted rows in
    // free pages and in the log until they are overwritten. So both files are searched raw.
    for (const char* side : {"", "-wal"}) {
        EXPECT_EQ(Bytes(file + side).find("secret plan"), std::string::npos) << side;
    }
    // The store must stay usable after the clearing, with its full-text index intact.
    store.AddLine(Line(1, "bob", "a new start"));
    EXPECT_EQ(store.Search("new", 10).size(), 1u);
}

// Copies set aside after earlier trouble hold the old lines too: clearing removes them.
TEST_F(HistoryStoreTest, ClearingRemovesTheCopiesSetAsideEarlier) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << std::string(8192, 'x');
    HistoryStore store(file);
    store.AddLine(Line(1, "bob", "after the damage"));
    const auto setAside = [&] {
        int count = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
            // The comparison adds 1 for a copy set aside and 0 for any other file.
            count += entry.path().filename().string().find(".bad-") != std::string::npos;
        }
        return count;
    };
    ASSERT_EQ(setAside(), 1);
    // Takes the message about the damage out of the way, so the last check speaks of the clearing
    // alone.
    store.TakeTrouble();
    store.Clear();
    EXPECT_EQ(setAside(), 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(store.TakeTrouble(), "");
}

// Lines cost their own writing only; the upkeep at a pause copies the log into the database, so
// the log starts again from its beginning instead of growing with every line.
TEST_F(HistoryStoreTest, TidyingAtAPauseLetsTheLogStartAgain) {
    HistoryStore store(file);
    for (int i = 0; i < 300; ++i) {
        store.AddLine(Line(i, "bob", "line number " + std::to_string(i)));
    }
    store.Tidy();
    // Copying the log into the database does not shrink the log file; the next lines overwrite it
    // from the start. The ten below need less room than the 300 before, so the size stays the
    // same, while appending them would make it grow.
    const std::uintmax_t before = std::filesystem::file_size(file + "-wal");
    for (int i = 0; i < 10; ++i) {
        store.AddLine(Line(1000 + i, "bob", "after the pause " + std::to_string(i)));
    }
    EXPECT_EQ(std::filesystem::file_size(file + "-wal"), before);
    // The oldest lines now come from the database and the newest from the log; a search must see
    // both.
    EXPECT_EQ(store.Search("line number 299", 10).size(), 1u);
    EXPECT_EQ(store.Search("after the pause", 20).size(), 10u);
    EXPECT_EQ(store.TakeTrouble(), "");
}

// The window and a call's start read while the writer may hold the database for its upkeep: a
// reader opening it writes nothing, so it neither waits nor takes the wait for damage.
TEST_F(HistoryStoreTest, AReaderOpensAndSearchesWhileTheWriterHoldsTheDatabase) {
    {
        // Closed before the lock is taken, so the reader below meets a finished database that
        // somebody else is holding.
        HistoryStore writer(file);
        writer.AddLine(Line(1, "bob", "already kept"));
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    // With a write-ahead log this lock keeps out other writers but not readers, so a reader that
    // tried to write on opening would be stopped here.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    HistoryStore reader(file);
    EXPECT_EQ(Texts(reader.Search("kept", 10)), std::vector<std::string>{"already kept"});
    EXPECT_EQ(reader.TakeTrouble(), "");
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    for (const auto& found : std::filesystem::directory_iterator(folder.File("kelvam"))) {
        EXPECT_EQ(found.path().filename().string().find(".bad-"), std::string::npos);
    }
}

// Two connections opening a new file at once (the writer making it, the window or a call's
// start reading it) get SQLITE_BUSY at once: the file is the writer's, in use, and is never set
// aside for it, which once moved a user's first lines out of the history.
TEST_F(HistoryStoreTest, ADatabaseBeingMadeByAnotherConnectionIsNeverSetAside) {
    std::filesystem::create_directories(folder.File("kelvam"));
    sqlite3* maker = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &maker), SQLITE_OK);
    // The table makes the transaction change the new file instead of merely locking it, which
    // leaves it half made while the reader opens it.
    ASSERT_EQ(
        sqlite3_exec(maker, "BEGIN IMMEDIATE; CREATE TABLE making (a)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    HistoryStore reader(file);
    // The reader answers with an empty list as long as the database cannot be read.
    EXPECT_TRUE(reader.Latest(10).empty());
    // The commit succeeding shows that the reader left no lock behind and the file in its place.
    EXPECT_EQ(sqlite3_exec(maker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(maker);
    for (const auto& found : std::filesystem::directory_iterator(folder.File("kelvam"))) {
        EXPECT_EQ(found.path().filename().string().find(".bad-"), std::string::npos);
    }
}

}  // namespace
