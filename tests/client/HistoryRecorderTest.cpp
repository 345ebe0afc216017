// The history's writer thread, with real SQLite files in a temporary folder.
#include "client/core/HistoryRecorder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"

namespace {

HistoryEntry Said(int number) {
    HistoryEntry line;
    line.At = number;
    line.Thread = "bob@1";
    line.Peer = "bob";
    line.Who = number % 2 == 0 ? "alice" : "bob";
    line.Text = "line " + std::to_string(number);
    return line;
}

// Reads through a second store on the same file, so it sees what has reached the database and
// nothing still waiting in the recorder. Call it after Flush or after the recorder is gone. The
// texts come back oldest first.
std::vector<std::string> LastTexts(const std::string& file, std::size_t count) {
    HistoryStore store(file);
    std::vector<std::string> texts;
    for (const HistoryEntry& entry : store.LastWith("bob", count)) {
        texts.push_back(entry.Text);
    }
    return texts;
}

class HistoryRecorderTest : public testing::Test {
  protected:
    TempFolder folder;
    // Built from folder, so folder must stay declared above it: members are initialised in the
    // order they are declared.
    const std::string file = folder.File("history.db");
    std::vector<std::string> troubles;
};

TEST_F(HistoryRecorderTest, EverythingHandedOverIsWrittenInItsOrderByTheEnd) {
    std::vector<std::string> expected;
    {
        // No Flush here. The end of this block destroys the recorder, and the checks below hold
        // only if its destructor writes out all that is still waiting.
        HistoryRecorder recorder(file,
                                 [&](const std::string& trouble) { troubles.push_back(trouble); });
        for (int i = 0; i < 500; ++i) {
            recorder.Line(Said(i));
            expected.push_back("line " + std::to_string(i));
            if (i == 250) {
                recorder.BoardMessage(7, "carol", "作者:carol\r\n内容:周报");
                recorder.Call({8, "alice", "bob", 3, true});
            }
        }
    }
    // Asks for 1000 where 500 were handed over, so a line written twice would show as well as a
    // lost one.
    EXPECT_EQ(LastTexts(file, 1000), expected);
    HistoryStore store(file);
    EXPECT_EQ(store.Search("周报", 10).size(), 1u);
    EXPECT_EQ(store.Calls(10).size(), 1u);
    EXPECT_TRUE(troubles.empty());
}

// Another program holding the database for a moment (a second copy of the client, say) does
// not hold up handing lines over; they are written once it lets go.
TEST_F(HistoryRecorderTest, LinesAreHandedOverWhileTheDatabaseIsHeldAndWrittenOnceItIsFree) {
    HistoryRecorder recorder(file,
                             [&](const std::string& trouble) { troubles.push_back(trouble); });
    recorder.Line(Said(1));
    // The database must be complete before the second connection opens it; otherwise the lock
    // below would compete with its creation.
    recorder.Flush();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // statement that needs it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // This same thread commits later, so a Line that waited for the database would be waiting for
    // a lock its own caller holds.
    recorder.Line(Said(2));
    recorder.Line(Said(3));
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Must come after the COMMIT: flushing earlier would wait for lines that cannot be written
    // while this thread holds the lock.
    recorder.Flush();
    EXPECT_EQ(LastTexts(file, 10), (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    EXPECT_TRUE(troubles.empty());
}

TEST_F(HistoryRecorderTest, ADamagedDatabaseIsReportedOnceAndTheLinesStillKept) {
    // These bytes are no SQLite header, so the file is refused as a database. The temporary stream
    // closes at the end of the statement, so they are on disk before the recorder starts.
    std::ofstream(file) << std::string(4096, '?');
    HistoryRecorder recorder(file,
                             [&](const std::string& trouble) { troubles.push_back(trouble); });
    recorder.Line(Said(1));
    recorder.Flush();
    // A second write and flush give the trouble a chance to be reported again; the count of one
    // below shows that it is not.
    recorder.Line(Said(2));
    recorder.Flush();
    ASSERT_EQ(troubles.size(), 1u);
    EXPECT_NE(troubles[0].find(Gbk("已另存为")), std::string::npos) << troubles[0];
    EXPECT_EQ(LastTexts(file, 10), (std::vector<std::string>{"line 1", "line 2"}));
}

TEST_F(HistoryRecorderTest, ClearingForgetsWhatCameBeforeItOnly) {
    HistoryRecorder recorder(file, nullptr);
    recorder.Line(Said(1));
    recorder.Clear();
    recorder.Line(Said(2));
    recorder.Flush();
    EXPECT_EQ(LastTexts(file, 10), std::vector<std::string>{"line 2"});
}

}  // namespace
