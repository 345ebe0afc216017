/*
 * Checks the schedule file's bytes, its behaviour on damaged input and the file names it accepts.
 * Saves are compared with bytes put together here by S, and loads run into a Loaded, whose
 * callbacks note the row count and each cell as they arrive. What was delivered before a
 * StreamError therefore stays there to be examined. The name table at the end needs no file at
 * all.
 */
#include "client/core/ScheduleFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/StreamError.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/TempFolder.h"

namespace {

// A short string as the record encoding writes it.
std::string S(const std::string& text) {
    // The tag byte is followed by a length of one byte, so this form holds at most 255 bytes of
    // text. An empty string still takes two bytes.
    return std::string(1, '\x06') + static_cast<char>(text.size()) + text;
}

const std::vector<ScheduleFile::Row> TwoRows{
    {"*", "2026-12-15", "09:30:00", Gbk("开会，三楼")},
    {"", "", "", ""},
};
// After the banner come a tag byte and the count 2, then the cells row by row: status, date, time,
// note. The empty second row is thus the last eight bytes.
const std::string TwoRowsBytes = S("Schedule Ver 0.6") + "\x02\x02" + S("*") + S("2026-12-15") +
                                 S("09:30:00") + S(Gbk("开会，三楼")) + S("") + S("") + S("") +
                                 S("");

// What a load put where.
struct Loaded {
    // Both callbacks capture this, so the Loaded has to stay in place for as long as the target is
    // used.
    ScheduleFile::Target Target() {
        return {[this](std::int32_t count) { rows = count; },
                [this](std::int32_t row, int column, MessageText text) {
                    cells[{row, column}] = std::move(text);
                }};
    }
    // Stays -1 until a count is delivered, which tells "no count" from a count of 0.
    std::int32_t rows = -1;
    std::map<std::pair<std::int32_t, int>, MessageText> cells;
};

TEST(ScheduleFile, ASaveWritesTheBannerTheCountAndFourStringsARowByteForByte) {
    TempFolder folder;
    ScheduleFile::Save(folder.File("a.dat"), TwoRows, "a.dat");
    EXPECT_EQ(ReadWholeFile(folder.File("a.dat")), TwoRowsBytes);

    Loaded loaded;
    ScheduleFile::Load(folder.File("a.dat"), loaded.Target());
    EXPECT_EQ(loaded.rows, 2);
    EXPECT_EQ(loaded.cells[std::make_pair(0, 3)], Gbk("开会，三楼"));
    EXPECT_EQ(loaded.cells.size(), 8u);
}

TEST(ScheduleFile, ALoadCutInTheMiddleOfARowKeepsTheCellsReadSoFar) {
    TempFolder folder;
    // The second row is four empty strings of two bytes. Five bytes less leaves three: its whole
    // status and the tag byte of its date.
    const std::string cut = TwoRowsBytes.substr(0, TwoRowsBytes.size() - 5);
    WriteWholeFile(folder.File("a.dat"), cut);
    Loaded loaded;
    try {
        ScheduleFile::Load(folder.File("a.dat"), loaded.Target());
        FAIL() << "the cut file loaded";
    } catch (const StreamError& error) {
        EXPECT_STREQ(error.what(), "Stream read error");
    }
    EXPECT_EQ(loaded.rows, 2);
    // Counted before the lookup below, since [] on a map adds a missing key.
    EXPECT_EQ(loaded.cells.size(), 5u);  // the first row, then the status of the second
    EXPECT_EQ(loaded.cells[std::make_pair(0, 1)], "2026-12-15");
}

TEST(ScheduleFile, ARowCountBeyondWhatTheFileHoldsIsCutToWhatItCanHold) {
    TempFolder folder;
    // 2,000,000,000 rows announced, 27 bytes of file.
    WriteWholeFile(folder.File("a.dat"), S("x") + "\x04\x00\x94\x35\x77" + S("") + S("") + S("") +
                                             S("") + S("") + S("") + S("") + S(""));
    Loaded loaded;
    EXPECT_THROW(ScheduleFile::Load(folder.File("a.dat"), loaded.Target()), StreamError);
    EXPECT_LE(loaded.rows, 4);
}

TEST(ScheduleFile, AFailedSaveNamesTheFileAsTheUserKnowsIt) {
    TempFolder folder;
    try {
        // The path decides where the file goes; the third argument is only the name put into the
        // message, which is why the two differ here.
        ScheduleFile::Save(folder.File("missing/a.dat"), TwoRows, Gbk("张三.dat"));
        FAIL() << "saved into a folder that does not exist";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + Gbk("张三.dat"));
    }
}

// No file means that the user name cannot serve as a file name. The user is a std::string so that
// it can hold a zero byte.
struct NameCase {
    const char* name;
    std::string user;
    std::optional<std::string> file;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, StayInTheWorkingFolder) {
    EXPECT_EQ(ScheduleFile::FileName(GetParam().user), GetParam().file);
}

// The limit is on the whole name: 251 bytes and ".dat" make 255, while 252 make 256 and are
// refused. Two dots are refused as the whole name but not inside one.
INSTANTIATE_TEST_SUITE_P(
    Table, FileNames,
    testing::Values(NameCase{"plain", "bob", "bob.dat"}, NameCase{"chinese", "张三", "张三.dat"},
                    NameCase{"longest", std::string(251, 'n'), std::string(251, 'n') + ".dat"},
                    NameCase{"too long", std::string(252, 'n'), std::nullopt},
                    NameCase{"empty", "", std::nullopt}, NameCase{"dot", ".", std::nullopt},
                    NameCase{"two dots", "..", std::nullopt},
                    NameCase{"slash", "../etc/passwd", std::nullopt},
                    NameCase{"nul byte", std::string("a\0b", 3), std::nullopt},
                    NameCase{"dots inside", "a..b", "a..b.dat"}),
    NameOfCase());

}  // namespace
