/*
 * Checks how the payloads of user list and online list replies, already without their prefix, are
 * cut into names and rows. Both parsers share one rule: a field counts only once its closing \x11
 * has been seen. Each call depends on its payload alone, so the tests share no state and can run
 * in any order.
 */
#include "client/core/PresenceReply.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"

namespace {

using Names = std::vector<MessageText>;
using Rows = std::vector<std::vector<MessageText>>;

struct UsersCase {
    const char* name;
    std::string payload;
    Names expected;
};

void PrintTo(const UsersCase& c, std::ostream* out) {
    *out << c.name;
}

class UserNamesTest : public testing::TestWithParam<UsersCase> {};

TEST_P(UserNamesTest, TakesTheNamesUpToTheFirstEmptyOne) {
    EXPECT_EQ(PresenceReply::ParseUserNames(GetParam().payload), GetParam().expected);
}

// A missing separator loses the last name: "amy\x11" "bob" gives only amy. Order and duplicates
// are kept, and bytes above ASCII pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Replies, UserNamesTest,
    testing::Values(
        UsersCase{"two names", "amy\x11\xd5\xc5\xc8\xfd\x11", {"amy", "\xd5\xc5\xc8\xfd"}},
        UsersCase{"an empty name ends the list",
                  "A\x11"
                  "B\x11\x11"
                  "C\x11",
                  {"A", "B"}},
        UsersCase{"no separator at all", "amy", {}}, UsersCase{"nothing", "", {}},
        UsersCase{"a last name with no separator",
                  "amy\x11"
                  "bob",
                  {"amy"}},
        UsersCase{"the same name twice stays twice", "x\x11x\x11", {"x", "x"}}),
    NameOfCase());

TEST(OnlineListTest, ReadsTheFlagAndOneRowPerEntry) {
    const auto list = PresenceReply::ParseOnline(
        "NewMsg10.0.0.5\x11"
        "amy\x11\xc5\xae\x11hi\x11\x12"
        "10.0.0.6\x11"
        "bob\x11\x11\x11\x12");
    EXPECT_TRUE(list.NewMsg);
    EXPECT_EQ(list.Rows,
              (Rows{{"10.0.0.5", "amy", "\xc5\xae", "hi"}, {"10.0.0.6", "bob", "", ""}}));
}

TEST(OnlineListTest, AnyOtherFlagIsOldAndNoEntriesIsNoRows) {
    // "Old" and the empty payload are shorter than the six-byte flag and must still parse without
    // error.
    for (const std::string payload : {"OldMsg", "", "Old", "XXXXXX"}) {
        const auto list = PresenceReply::ParseOnline(payload);
        EXPECT_FALSE(list.NewMsg) << payload;
        EXPECT_TRUE(list.Rows.empty()) << payload;
    }
}

TEST(OnlineListTest, AnEntryOfThreeFieldsFillsThreeColumns) {
    const auto list = PresenceReply::ParseOnline(
        "OldMsg1.2.3.4\x11"
        "amy\x11\xc5\xae\x11\x12"
        "5.6.7.8\x11"
        "bob\x11x\x11y\x11\x12");
    // \x12 ends a row, not a count of four, so amy's row stops at three cells and bob's address
    // does not slide into it.
    EXPECT_EQ(list.Rows, (Rows{{"1.2.3.4", "amy", "\xc5\xae"}, {"5.6.7.8", "bob", "x", "y"}}));
}

TEST(OnlineListTest, BytesAfterTheLastSeparatorAreNotAField) {
    const auto list = PresenceReply::ParseOnline(
        "NewMsg1.2.3.4\x11"
        "amy\x11tail");
    // The row is kept although no \x12 closes it; only the unfinished field "tail" is dropped.
    EXPECT_EQ(list.Rows, (Rows{{"1.2.3.4", "amy"}}));
}

TEST(OnlineListTest, TheFlagsSixBytesAreSkippedWhateverTheyAre) {
    // The flag here is "Msg" plus three \x11 bytes; splitting before skipping six bytes would give
    // the row "Msg", "", "", "a".
    const auto list = PresenceReply::ParseOnline(
        "Msg\x11\x11\x11"
        "a\x11\x12");
    EXPECT_FALSE(list.NewMsg);
    EXPECT_EQ(list.Rows, (Rows{{"a"}}));
}

}  // namespace
