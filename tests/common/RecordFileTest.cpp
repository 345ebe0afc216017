/*
 * Pins the record format on disk in both directions, and the StreamError texts when a read or an
 * open fails. A value is a tag byte followed by its contents, with integers and string lengths
 * stored lowest byte first. The fixture supplies a path in a temporary folder: Written saves
 * through a RecordWriter and returns the raw bytes, while the reading tests plant raw bytes or
 * reopen what was written. The last tests turn to FileStream itself, to its locking, creation and
 * emptying of files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/FileStream.h"
#include "common/RecordReader.h"
#include "common/RecordWriter.h"
#include "common/StreamError.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempFolder.h"

namespace {

// Takes ints so that values such as 0xFF can stand in the braces without a narrowing error.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

class RecordFile : public testing::Test {
  protected:
    // The inner block closes the stream before the file is read back, so the bytes compared are
    // those of a finished file. The file stays at path_ for a test to reopen.
    std::string Written(const std::function<void(RecordWriter&)>& write) {
        {
            FileStream file = FileStream::CreateForWriting(path_);
            RecordWriter writer(file);
            write(writer);
            // The writer buffers what it is given, so it is flushed while the stream is still
            // open.
            writer.Flush();
        }
        return ReadWholeFile(path_);
    }

    // Runs `read` on a file holding `bytes` and returns the message it failed with.
    std::string FailureReading(const std::string& bytes,
                               const std::function<void(RecordReader&)>& read) {
        WriteWholeFile(path_, bytes);
        // Opening lies inside the try as well, so its failure would also come back as text.
        try {
            FileStream file = FileStream::OpenForReading(path_);
            RecordReader reader(file);
            read(reader);
        } catch (const StreamError& error) {
            return error.what();
        }
        // None of the expected messages reads like this, so a read that wrongly succeeds fails the
        // comparison.
        return "no failure";
    }

    // Must be declared before path_, whose initialiser asks it for a file name; members are built
    // in the order of declaration.
    TempFolder folder_;
    std::string path_ = folder_.File("records.dat");
};

struct IntegerCase {
    std::int32_t value;
    std::string bytes;
};

void PrintTo(const IntegerCase& c, std::ostream* out) {
    *out << c.value;
}

class IntegerForms : public RecordFile, public testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerForms, TakeTheSmallestFormAndReadBackTheSameValue) {
    const std::int32_t value = GetParam().value;
    EXPECT_EQ(Written([&](RecordWriter& w) { w.PutInteger(value); }), GetParam().bytes);
    FileStream file = FileStream::OpenForReading(path_);
    RecordReader reader(file);
    EXPECT_EQ(reader.GetInteger(), value);
}

// Tag 02 carries one signed byte, 03 two and 04 four, and the rows sit on both sides of the
// limits. 127 fits one byte, but 128 does not and becomes 03 80 00, while -128 still fits as 02
// 80. In the same way 32768 needs four bytes and -32768 only two.
INSTANTIATE_TEST_SUITE_P(
    Bounds, IntegerForms,
    testing::Values(
        IntegerCase{0, Bytes({0x02, 0x00})}, IntegerCase{1, Bytes({0x02, 0x01})},
        IntegerCase{127, Bytes({0x02, 0x7F})}, IntegerCase{128, Bytes({0x03, 0x80, 0x00})},
        IntegerCase{-128, Bytes({0x02, 0x80})}, IntegerCase{-129, Bytes({0x03, 0x7F, 0xFF})},
        IntegerCase{200, Bytes({0x03, 0xC8, 0x00})}, IntegerCase{32767, Bytes({0x03, 0xFF, 0x7F})},
        IntegerCase{32768, Bytes({0x04, 0x00, 0x80, 0x00, 0x00})},
        IntegerCase{-32768, Bytes({0x03, 0x00, 0x80})},
        IntegerCase{-32769, Bytes({0x04, 0xFF, 0x7F, 0xFF, 0xFF})},
        IntegerCase{INT32_MAX, Bytes({0x04, 0xFF, 0xFF, 0xFF, 0x7F})},
        IntegerCase{INT32_MIN, Bytes({0x04, 0x00, 0x00, 0x00, 0x80})}),
    [](const testing::TestParamInfo<IntegerCase>& info) {
        // GoogleTest allows no minus sign in a test name, so it is spelled out. The negation is
        // done in 64 bits because INT32_MIN has no positive counterpart in 32; its name ends in
        // minus_2147483648.
        const std::int32_t value = info.param.value;
        return (value < 0 ? "minus_" : "") +
               std::to_string(value < 0 ? -std::int64_t{value} : std::int64_t{value});
    });

TEST_F(RecordFile, StringsUpTo255BytesTakeTheShortFormAndLongerOnesTheLongForm) {
    EXPECT_EQ(Written([](RecordWriter& w) { w.PutString(""); }), Bytes({0x06, 0x00}));
    EXPECT_EQ(Written([](RecordWriter& w) { w.PutString("*"); }), Bytes({0x06, 0x01, 0x2A}));

    // The longest string whose length fits the single byte after tag 06. One byte more takes tag
    // 0C with a four-byte length, 256 being 00 01 00 00.
    const std::string bytes255(255, '\xB0');
    EXPECT_EQ(Written([&](RecordWriter& w) { w.PutString(bytes255); }),
              Bytes({0x06, 0xFF}) + bytes255);
    const std::string bytes256(256, '\x12');
    EXPECT_EQ(Written([&](RecordWriter& w) { w.PutString(bytes256); }),
              Bytes({0x0C, 0x00, 0x01, 0x00, 0x00}) + bytes256);
}

TEST_F(RecordFile, ValuesLongerThanTheBufferRoundTripByteForByte) {
    std::string board;
    for (int i = 0; i < 5000; ++i) {
        // 7 shares no factor with 256, so the bytes run through all 256 values and any that were
        // treated specially, such as zero or a line break, would show.
        board.push_back(static_cast<char>(i * 7));
    }
    Written([&](RecordWriter& w) {
        w.PutString("banner");
        // The integers go through all three forms: one byte for 0, two from 1000 to 32000, four
        // from 33000 on.
        for (int i = 0; i < 300; ++i) {
            w.PutInteger(i * 1000);
        }
        w.PutString(board);
        w.PutString(std::string("\0\r\n", 3));
    });
    FileStream file = FileStream::OpenForReading(path_);
    RecordReader reader(file);
    EXPECT_EQ(reader.GetString(), "banner");
    for (int i = 0; i < 300; ++i) {
        // Stops at the first wrong value, since the reads after it would be out of step.
        ASSERT_EQ(reader.GetInteger(), i * 1000);
    }
    EXPECT_EQ(reader.GetString(), board);
    EXPECT_EQ(reader.GetString(), std::string("\0\r\n", 3));
}

TEST_F(RecordFile, WiderFormsThanNeededReadBackTheSameValue) {
    // The length 2 and the integer 5 are stored in four bytes where one would do, and -2 in two,
    // as FE FF. The reader goes by the tag and does not insist on the smallest form.
    WriteWholeFile(path_, Bytes({0x0C, 0x02, 0x00, 0x00, 0x00, 'h', 'i', 0x04, 0x05, 0x00, 0x00,
                                 0x00, 0x03, 0xFE, 0xFF, 0x99}));
    FileStream file = FileStream::OpenForReading(path_);
    RecordReader reader(file);
    EXPECT_EQ(reader.GetString(), "hi");
    EXPECT_EQ(reader.GetInteger(), 5);
    EXPECT_EQ(reader.GetInteger(), -2);  // the trailing byte is never looked at
}

struct ReadFailureCase {
    std::string name;
    std::string bytes;
    bool readString;  // else an integer
    std::string message;
};

void PrintTo(const ReadFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadFailures : public RecordFile, public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailures, EndTheReadWithThePlatformMessage) {
    const ReadFailureCase& c = GetParam();
    EXPECT_EQ(FailureReading(c.bytes,
                             [&](RecordReader& r) {
                                 if (c.readString) {
                                     r.GetString();
                                 } else {
                                     r.GetInteger();
                                 }
                             }),
              c.message);
}

// Two messages keep two failures apart: contents that run out are a read error, a tag of the wrong
// kind is an invalid value. The length FF FF FF FF is -1, and 00 00 00 7F claims 2,130,706,432
// bytes where one follows; both end as read errors.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFailures,
    testing::Values(
        ReadFailureCase{"EmptyFile", "", true, "Stream read error"},
        ReadFailureCase{"ShortStringCut", Bytes({0x06, 0x05, 'a', 'b'}), true, "Stream read error"},
        ReadFailureCase{"LengthByteMissing", Bytes({0x06}), true, "Stream read error"},
        ReadFailureCase{"LongLengthCut", Bytes({0x0C, 0x01, 0x00}), true, "Stream read error"},
        ReadFailureCase{"NegativeLongLength", Bytes({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}), true,
                        "Stream read error"},
        ReadFailureCase{"HugeLongLength", Bytes({0x0C, 0x00, 0x00, 0x00, 0x7F, 'x'}), true,
                        "Stream read error"},
        ReadFailureCase{"IntegerCut", Bytes({0x04, 0x01, 0x02}), false, "Stream read error"},
        ReadFailureCase{"IntegerWhereStringExpected", Bytes({0x02, 0x01}), true,
                        "Invalid property value"},
        ReadFailureCase{"StringWhereIntegerExpected", Bytes({0x06, 0x00}), false,
                        "Invalid property value"},
        ReadFailureCase{"NoTagAtAll", Bytes({0x41, 0x00}), true, "Invalid property value"},
        ReadFailureCase{"NoIntegerTag", Bytes({0x05, 0x00}), false, "Invalid property value"}),
    NameOfCase());

TEST_F(RecordFile, AFailedReadKeepsTheValuesReadBeforeIt) {
    // After "a" and 7 comes a string that claims nine bytes and has one.
    WriteWholeFile(path_, Bytes({0x06, 0x01, 'a', 0x02, 0x07, 0x06, 0x09, 'c'}));
    FileStream file = FileStream::OpenForReading(path_);
    RecordReader reader(file);
    EXPECT_EQ(reader.GetString(), "a");
    EXPECT_EQ(reader.GetInteger(), 7);
    EXPECT_THROW(reader.GetString(), StreamError);
}

TEST_F(RecordFile, CreatingInAMissingFolderFailsAndLeavesNoFileBehind) {
    const std::string missing = folder_.File("nowhere/records.dat");
    try {
        FileStream::CreateForWriting(missing);
        FAIL() << "created a file in a missing folder";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + missing);
    }
    // The missing folder is not created on the way either.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("nowhere")));
}

TEST_F(RecordFile, OpeningAMissingFileNamesIt) {
    try {
        FileStream::OpenForReading(path_);
        FAIL() << "opened a missing file";
    } catch (const StreamError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file " + path_);
    }
}

TEST_F(RecordFile, AFileHeldOpenCanBeNeitherReadNorEmptiedAndKeepsItsBytes) {
    WriteWholeFile(path_, "keep me");
    {
        FileStream held = FileStream::OpenForReading(path_);
        EXPECT_THROW(FileStream::OpenForReading(path_), StreamError);
        // The bytes must survive this refused call, so the file may be emptied only once its lock
        // is held; emptying it on opening would lose them.
        EXPECT_THROW(FileStream::CreateForWriting(path_), StreamError);
    }
    EXPECT_EQ(ReadWholeFile(path_), "keep me");
    // Released with its holder: the next open succeeds.
    EXPECT_NO_THROW(FileStream::OpenForReading(path_));
}

TEST_F(RecordFile, AFileLockedByAnotherProgramCannotBeOpened) {
    WriteWholeFile(path_, "x");
    // A flock belongs to the open file description, not to the process, so a second descriptor in
    // this same test conflicts just as another program's would.
    const int other = ::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_THROW(FileStream::OpenForReading(path_), StreamError);
    ::close(other);
    EXPECT_NO_THROW(FileStream::OpenForReading(path_));
}

TEST_F(RecordFile, CreatingAnExistingFileEmptiesIt) {
    WriteWholeFile(path_, "old contents that are longer");
    // Bytes left over from the longer text would show up behind these two.
    EXPECT_EQ(Written([](RecordWriter& w) { w.PutInteger(1); }), Bytes({0x02, 0x01}));
}

TEST_F(RecordFile, ExistenceMeansAnEntryThatIsNoFolder) {
    EXPECT_FALSE(FileExists(path_));
    // A file without any bytes still counts as existing.
    WriteWholeFile(path_, "");
    EXPECT_TRUE(FileExists(path_));
    EXPECT_FALSE(FileExists(folder_.Path()));
}

}  // namespace
