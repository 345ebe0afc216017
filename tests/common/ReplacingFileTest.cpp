/*
 * Checks how ReplacingFile saves: the new version is written beside the old file, under its path
 * with ".new" added, and takes its place only on Commit. An object that goes out of scope without
 * Commit removes the new version and leaves the old file as it was, which is why the tests put it
 * in a block and look at the folder afterwards. A file that cannot be replaced is reported by the
 * constructor, with a StreamError that names the final path.
 */
#include "common/ReplacingFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/StreamError.h"
#include "tests/support/TempFolder.h"

namespace {

class ReplacingFileTest : public testing::Test {
  protected:
    void Write(ReplacingFile& file, const std::string& bytes) {
        file.Stream().Write(bytes.data(), bytes.size());
    }

    TempFolder folder_;
    std::string path_ = folder_.File("data.lst");
};

TEST_F(ReplacingFileTest, CommitPutsTheNewVersionInPlaceAndLeavesNothingElse) {
    WriteWholeFile(path_, "old");
    {
        ReplacingFile file(path_);
        Write(file, "new contents");
        // Until Commit, whoever reads the path still gets the old bytes.
        EXPECT_EQ(ReadWholeFile(path_), "old");
        file.Commit();
    }
    EXPECT_EQ(ReadWholeFile(path_), "new contents");
    // A count of one proves that no ".new" file stayed beside data.lst.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ReplacingFileTest, CreatesTheFileWhenThereWasNone) {
    {
        ReplacingFile file(path_);
        Write(file, "first");
        file.Commit();
    }
    EXPECT_EQ(ReadWholeFile(path_), "first");
}

TEST_F(ReplacingFileTest, WithoutCommitTheOldFileStaysWholeAndTheNewVersionGoes) {
    WriteWholeFile(path_, "old");
    {
        ReplacingFile file(path_);
        Write(file, "half");
    }
    EXPECT_EQ(ReadWholeFile(path_), "old");
    EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
}

TEST_F(ReplacingFileTest, WithoutCommitNoFileAppearsWhereThereWasNone) {
    {
        ReplacingFile file(path_);
        Write(file, "half");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
}

TEST_F(ReplacingFileTest, AFileHeldOpenIsNotReplaced) {
    WriteWholeFile(path_, "held");
    // Has to live through the attempt below, as its lock is what makes the constructor fail.
    FileStream held = FileStream::OpenForReading(path_);
    try {
        ReplacingFile file(path_);
        FAIL() << "replaced a file held open";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + path_);
    }
    EXPECT_EQ(ReadWholeFile(path_), "held");
}

TEST_F(ReplacingFileTest, AMissingFolderFailsWithCannotCreate) {
    const std::string missing = folder_.File("gone/data.lst");
    try {
        ReplacingFile file(missing);
        FAIL() << "created a file in a missing folder";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + missing);
    }
}

// A key's file is never readable by others, not even through a new version that an earlier,
// interrupted save left behind with wider permissions.
TEST_F(ReplacingFileTest, TheNewVersionHasTheModeGivenFromItsCreation) {
    namespace fs = std::filesystem;
    // The second round begins with a ".new" file open to everyone. A mode passed when opening a
    // file counts only if the file is created, so a leftover needs more than that to end up at
    // 0600.
    for (const bool leftOver : {false, true}) {
        if (leftOver) {
            WriteWholeFile(path_ + ".new", "left over");
            fs::permissions(path_ + ".new", fs::perms::all);
        }
        ReplacingFile file(path_, 0600);
        // Looked at before anything is written, since a mode tightened later would leave a moment
        // in which others could read the contents.
        EXPECT_EQ(fs::status(path_ + ".new").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << "left over: " << leftOver;
        Write(file, "secret");
        file.Commit();
        // The mode goes with the new version when it takes the old file's place.
        EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << "left over: " << leftOver;
    }
}

}  // namespace
