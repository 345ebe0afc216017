/*
 * Compares each reply constant, byte for byte, with its Chinese text converted to GBK, one
 * generated test per table row. A final test spells out one constant's bytes without the
 * conversion helper.
 */
#include "common/ReplyTexts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"

namespace {

struct ReplyCase {
    const char* name;
    std::string_view constant;
    std::string chinese;
};

// GoogleTest finds this through the type's namespace and prints the readable text for a failed
// case instead of the struct's raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.chinese;
}

class ReplyTextBytes : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTextBytes, AreTheGbkBytesOfTheChineseText) {
    EXPECT_EQ(std::string(GetParam().constant), Gbk(GetParam().chinese));
}

// A new reply text needs a row here to be covered. The first member names the generated test, so
// it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyTextBytes,
    testing::Values(ReplyCase{"Registered", ReplyTexts::Registered, "注册成功"},
                    ReplyCase{"NameTaken", ReplyTexts::NameTaken, "名字已被占用"},
                    ReplyCase{"Modified", ReplyTexts::Modified, "注册修改成功"},
                    ReplyCase{"NameNotFound", ReplyTexts::NameNotFound, "没有找到名字"},
                    ReplyCase{"Deleted", ReplyTexts::Deleted, "已经删除"},
                    ReplyCase{"LoggedOn", ReplyTexts::LoggedOn, "登录成功"},
                    ReplyCase{"LogonFailed", ReplyTexts::LogonFailed, "登录失败"},
                    ReplyCase{"Sent", ReplyTexts::Sent, "发送成功"},
                    ReplyCase{"Cleared", ReplyTexts::Cleared, "留言已清除"},
                    ReplyCase{"UnreadCannotClear", ReplyTexts::UnreadCannotClear,
                              "还有未读留言，不能清除"},
                    ReplyCase{"TimeLabel", ReplyTexts::TimeLabel, "时间:"},
                    ReplyCase{"AuthorLabel", ReplyTexts::AuthorLabel, "作者:"},
                    ReplyCase{"ContentLabel", ReplyTexts::ContentLabel, "内容:"}),
    NameOfCase());

// Literal bytes here catch a mistake that the constant and the Gbk helper might share.
TEST(ReplyTextBytes, LogonSucceededIsTheEightBytesClientsLookFor) {
    EXPECT_EQ(std::string(ReplyTexts::LoggedOn), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
}

}  // namespace
