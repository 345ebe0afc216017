/*
 * Checks the two functions that take a text message apart: SplitField cuts off the bytes before
 * the first 0x11, and MatchCommand looks for a command prefix and hands out what follows it. Both
 * report the remaining text through a string_view passed by reference, so their calls can be
 * chained along one message without copying it.
 */
#include "common/MessageText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::string field;
    std::string rest;
};

// GoogleTest finds this overload by the argument's type when it prints a parameter; PrintToString
// escapes control bytes, which keeps the separators visible.
void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.text);
}

class SplitFieldCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldCases, GivesTheBytesBeforeTheFirstSeparatorAndTheRestAfterIt) {
    // A view into the parameter, which SplitField moves past the field and its separator.
    std::string_view text = GetParam().text;
    const std::string field(SplitField(text));
    EXPECT_EQ(field, GetParam().field);
    EXPECT_EQ(std::string(text), GetParam().rest);
}

// Without a separator the field is empty and the text stays whole, whereas a separator at the
// start is consumed. Some literals are split because a hex escape takes in every hex digit after
// it: "\x11b" would be one number.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitFieldCases,
    testing::Values(SplitCase{"one separator", "name\x11pass", "name", "pass"},
                    SplitCase{"no separator", "no separator", "", "no separator"},
                    SplitCase{"empty text", "", "", ""},
                    SplitCase{"separator at the end", "ends\x11", "ends", ""},
                    SplitCase{"separator at the start", "\x11starts", "", "starts"},
                    SplitCase{"first of two separators",
                              "a\x11"
                              "b\x11"
                              "c",
                              "a",
                              "b\x11"
                              "c"},
                    SplitCase{"record separator inside the field", "rec\x12sep\x11x", "rec\x12sep",
                              "x"},
                    SplitCase{"zero byte inside the field", std::string("zero\0byte\x11rest", 14),
                              std::string("zero\0byte", 9), "rest"}),
    NameOfCase());

TEST(SplitField, RepeatedOnTheRestWalksTheFieldsAndLeavesTheUnterminatedTail) {
    std::string_view payload = "pw\x11name\x11sex\x11memo\x11tail";
    std::vector<std::string> fields;
    for (int i = 0; i < 5; ++i) {
        fields.emplace_back(SplitField(payload));
    }
    // The fifth call finds no separator and gives an empty field, so an empty result alone does
    // not tell an empty field from the end.
    EXPECT_EQ(fields, (std::vector<std::string>{"pw", "name", "sex", "memo", ""}));
    EXPECT_EQ(payload, "tail");
}

TEST(SplitField, CanCutAGbkCharacterOnlyAtSeparatorsWhichNeverOccurInsideOne) {
    const std::string chinese = Gbk("张三");
    // The second byte of a GBK character is 0x40 or higher, so 0x11 cannot be half of one.
    const std::string joined = chinese + FieldSep + Gbk("李四");
    std::string_view text = joined;
    EXPECT_EQ(SplitField(text), chinese);
    EXPECT_EQ(text, Gbk("李四"));
}

struct PrefixCase {
    const char* name;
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
    // The payload is checked only after a match; a miss promises nothing about it here.
    if (GetParam().matches) {
        EXPECT_EQ(payload, GetParam().payload);
    }
}

// The prefix is taken off once, so a second "Login:" belongs to the payload.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchCommandCases,
    testing::Values(PrefixCase{"prefix alone", "Login:", true, ""},
                    PrefixCase{"prefix and payload", "Login:bob\x11pw", true, "bob\x11pw"},
                    PrefixCase{"lower case", "login:bob", false, ""},
                    PrefixCase{"upper case", "LOGIN:bob", false, ""},
                    PrefixCase{"leading blank", " Login:bob", false, ""},
                    PrefixCase{"prefix without colon", "Login", false, ""},
                    PrefixCase{"empty text", "", false, ""},
                    PrefixCase{"prefix twice", "Login:Login:", true, "Login:"}),
    NameOfCase());

}  // namespace
