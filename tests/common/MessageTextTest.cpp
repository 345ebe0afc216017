#include "MessageText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gbk.h"

namespace {

struct SplitCase {
    std::string text;
    std::string field;
    std::string rest;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.text);
}

class SplitFieldCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldCases, GivesTheBytesBeforeTheFirstSeparatorAndTheRestAfterIt) {
    std::string_view text = GetParam().text;
    const std::string field(SplitField(text));
    EXPECT_EQ(field, GetParam().field);
    EXPECT_EQ(std::string(text), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitFieldCases,
                         testing::Values(SplitCase{"name\x11pass", "name", "pass"},
                                         SplitCase{"no separator", "", "no separator"},
                                         SplitCase{"", "", ""}, SplitCase{"ends\x11", "ends", ""},
                                         SplitCase{"\x11starts", "", "starts"},
                                         SplitCase{"a\x11"
                                                   "b\x11"
                                                   "c",
                                                   "a",
                                                   "b\x11"
                                                   "c"},
                                         SplitCase{"rec\x12sep\x11x", "rec\x12sep", "x"},
                                         SplitCase{std::string("zero\0byte\x11rest", 14),
                                                   std::string("zero\0byte", 9), "rest"}));

TEST(SplitField, RepeatedOnTheRestWalksTheFieldsAndLeavesTheUnterminatedTail) {
    std::string_view payload = "pw\x11name\x11sex\x11memo\x11tail";
    std::vector<std::string> fields;
    for (int i = 0; i < 5; ++i) {
        fields.emplace_back(SplitField(payload));
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"pw", "name", "sex", "memo", ""}));
    EXPECT_EQ(payload, "tail");
}

TEST(SplitField, CanCutAGbkCharacterOnlyAtSeparatorsWhichNeverOccurInsideOne) {
    const std::string chinese = Gbk("张三");
    const std::string joined = chinese + FieldSep + Gbk("李四");
    std::string_view text = joined;
    EXPECT_EQ(SplitField(text), chinese);
    EXPECT_EQ(text, Gbk("李四"));
}

struct PrefixCase {
    std::string text;
    bool matches;
    std::string payload;
};

void PrintTo(const PrefixCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.text);
}

class MatchCommandCases : public testing::TestWithParam<PrefixCase> {};

TEST_P(MatchCommandCases, MatchesOnlyTheExactPrefixAtTheVeryStart) {
    std::string_view payload = "untouched";
    EXPECT_EQ(MatchCommand(GetParam().text, "Login:", payload), GetParam().matches);
    if (GetParam().matches) {
        EXPECT_EQ(payload, GetParam().payload);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MatchCommandCases,
                         testing::Values(PrefixCase{"Login:", true, ""},
                                         PrefixCase{"Login:bob\x11pw", true, "bob\x11pw"},
                                         PrefixCase{"login:bob", false, ""},
                                         PrefixCase{"LOGIN:bob", false, ""},
                                         PrefixCase{" Login:bob", false, ""},
                                         PrefixCase{"Login", false, ""}, PrefixCase{"", false, ""},
                                         PrefixCase{"Login:Login:", true, "Login:"}));

}  // namespace
