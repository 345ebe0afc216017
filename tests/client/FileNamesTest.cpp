// The names a sender offers are judged before a byte is written: nothing may climb out of the
// download folder, and a received file never takes the place of one the user has.
#include "client/core/FileNames.h"

#include <gtest/gtest.h>

#include <set>

#include "client/core/FileTexts.h"
#include "client/core/TransferLimits.h"
#include "tests/support/CaseName.h"

namespace {

using FileNames::Fault;

// One row of the table: a label for the case, the name as a sender would offer it, and the fault
// it must give. The offered name is a std::string so that it can hold a zero byte.
struct BadName {
    const char* name;
    std::string Offered;
    Fault Expected;
};

class RefusedNames : public testing::TestWithParam<BadName> {};

TEST_P(RefusedNames, AreRefusedWithTheirFault) {
    // Parts returns either the list of parts or a fault, so the alternative is checked before it
    // is read; std::get on the wrong one would throw.
    const auto parts = FileNames::Parts(GetParam().Offered);
    ASSERT_TRUE(std::holds_alternative<Fault>(parts));
    EXPECT_EQ(std::get<Fault>(parts), GetParam().Expected);
}

// Several rows fix which fault wins. A leading slash is Absolute, not an empty first part, and
// dots joined by backslashes are Backslash, not Dots. The name with a zero byte is given its
// length, 3, or it would end after the first letter. The bytes C0 AF are an overlong form of a
// slash, and E6 8A are the first two bytes of a three-byte character.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedNames,
    testing::Values(BadName{"Empty", "", Fault::Empty}, BadName{"EmptyPart", "a//b", Fault::Empty},
                    BadName{"TrailingSlash", "folder/", Fault::Empty},
                    BadName{"Dot", ".", Fault::Dots}, BadName{"DotDot", "..", Fault::Dots},
                    BadName{"Climbing", "../../.bashrc", Fault::Dots},
                    BadName{"ClimbingInside", "a/../../b", Fault::Dots},
                    BadName{"Absolute", "/etc/passwd", Fault::Absolute},
                    BadName{"Backslash", "..\\..\\x", Fault::Backslash},
                    BadName{"Nul", std::string("a\0b", 3), Fault::Control},
                    BadName{"Newline", "a\nb", Fault::Control},
                    BadName{"PartOver255Bytes", std::string(256, 'a'), Fault::TooLong},
                    BadName{"WholeOver4096Bytes", std::string(4097, 'a'), Fault::TooLong},
                    BadName{"GbkBytes", "\xB1\xA8\xB8\xE6.txt", Fault::NotUtf8},
                    BadName{"OverlongSlash", "\xC0\xAF", Fault::NotUtf8},
                    BadName{"Surrogate", "\xED\xA0\x80", Fault::NotUtf8},
                    BadName{"CutSequence", "a\xE6\x8A", Fault::NotUtf8},
                    BadName{"TooDeep",
                            [] {
                                std::string deep;
                                // 66 folders and the final name make 67 parts. Each part is valid
                                // and the whole is 133 bytes long, so depth is the one thing left
                                // to refuse.
                                for (int i = 0; i < 66; ++i) {
                                    deep += "d/";
                                }
                                return deep + "f";
                            }(),
                            Fault::TooDeep}),
    NameOfCase());

TEST(OfferedNames, KeepFoldersAsPartsAndTakeAnyUnicodeName) {
    // The slash splits the name, while spaces, brackets and Chinese text stay in the parts
    // unchanged.
    const auto parts = FileNames::Parts("报告/2026 年/第一章 (终稿).txt");
    ASSERT_TRUE(std::holds_alternative<std::vector<Utf8Text>>(parts));
    EXPECT_EQ(std::get<std::vector<Utf8Text>>(parts),
              (std::vector<Utf8Text>{"报告", "2026 年", "第一章 (终稿).txt"}));
    // A name of 255 bytes is the file system's longest, and "..." is a name like any other.
    EXPECT_TRUE(
        std::holds_alternative<std::vector<Utf8Text>>(FileNames::Parts(std::string(255, 'a'))));
    EXPECT_TRUE(std::holds_alternative<std::vector<Utf8Text>>(FileNames::Parts("...")));
    EXPECT_TRUE(std::holds_alternative<std::vector<Utf8Text>>(FileNames::Parts("😀.png")));
}

// Stands in for the disk, so numbering can be tested without creating files. IsTaken is a plain
// function with no captures, so the set lives at namespace scope.
std::set<std::filesystem::path> Taken;
bool IsTaken(const std::filesystem::path& path) {
    return Taken.count(path) > 0;
}

TEST(ReceivedFileNames, AreNumberedPastThoseTakenAndNeverReplaceOne) {
    Taken = {"/dl/report.tar.gz", "/dl/report.tar (2).gz", "/dl/notes", "/dl/.profile"};
    EXPECT_EQ(FileNames::Unused("/dl/new.txt", IsTaken), "/dl/new.txt");
    // The number goes before the last extension. The plain name and the one with (2) are both
    // taken, so the search ends at (3).
    EXPECT_EQ(FileNames::Unused("/dl/report.tar.gz", IsTaken), "/dl/report.tar (3).gz");
    EXPECT_EQ(FileNames::Unused("/dl/notes", IsTaken), "/dl/notes (2)");
    // A leading dot starts a name, not an extension, so the number goes at the end.
    EXPECT_EQ(FileNames::Unused("/dl/.profile", IsTaken), "/dl/.profile (2)");
}

TEST(FileExtensions, AreLowerCaseWithoutTheDot) {
    EXPECT_EQ(FileNames::Extension("setup.EXE"), "exe");
    // The dot belongs to the folder, and the last part has none, so there is no extension.
    EXPECT_EQ(FileNames::Extension("a.b/readme"), "");
    EXPECT_EQ(FileNames::Extension(".bashrc"), "");
    EXPECT_EQ(FileNames::Extension("dir/archive.tar.gz"), "gz");
}

FileFrames::FileOffer OfferOf(std::vector<FileFrames::OfferedFile> files) {
    FileFrames::FileOffer offer;
    offer.Files = std::move(files);
    return offer;
}

TEST(AdministratorsLimits, RefuseAnOfferBeforeTheUserIsAskedAndSayWhy) {
    TransferLimits limits;
    limits.MaxFileBytes = 1000;
    limits.RefusedExtensions = {"exe", "bat"};
    // No value means the offer may go on. The limit is inclusive: 1000 bytes pass and 1001 are
    // refused below.
    EXPECT_EQ(limits.Refusal(OfferOf({{"a.txt", 1000}, {"docs/b.pdf", 1}})), std::nullopt);
    EXPECT_EQ(limits.Refusal(OfferOf({{"a.txt", 1001}})), MessageText(FileTexts::TooLarge));
    // One refused file refuses the whole offer. The extension is compared in lower case, so EXE
    // matches the listed exe and is reported in that form.
    EXPECT_EQ(limits.Refusal(OfferOf({{"a.txt", 1}, {"tools/Setup.EXE", 1}})),
              MessageText(FileTexts::ExtensionRefused) + ".exe");
    EXPECT_EQ(limits.Refusal(OfferOf({{"../a.txt", 1}})), FileNames::Said(Fault::Dots));
    // Switching transfers off refuses even an offer that breaks no other limit.
    limits.Enabled = false;
    EXPECT_EQ(limits.Refusal(OfferOf({{"a.txt", 1}})), MessageText(FileTexts::TransferOff));
    // With no limits set, only the names are judged.
    EXPECT_EQ(TransferLimits{}.Refusal(OfferOf({{"big.iso", 1ull << 40}})), std::nullopt);
}

}  // namespace
