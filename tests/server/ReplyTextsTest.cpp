#include "ReplyTexts.h"

#include <gtest/gtest.h>

#include <string>

#include "Gbk.h"

namespace {

struct ReplyCase {
    std::string_view constant;
    std::string chinese;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.chinese;
}

class ReplyTextBytes : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTextBytes, AreTheGbkBytesOfTheChineseText) {
    EXPECT_EQ(std::string(GetParam().constant), Gbk(GetParam().chinese));
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyTextBytes,
                         testing::Values(ReplyCase{ReplyTexts::Registered, "注册成功"},
                                         ReplyCase{ReplyTexts::NameTaken, "名字已被占用"},
                                         ReplyCase{ReplyTexts::Modified, "注册修改成功"},
                                         ReplyCase{ReplyTexts::NameNotFound, "没有找到名字"},
                                         ReplyCase{ReplyTexts::Deleted, "已经删除"},
                                         ReplyCase{ReplyTexts::LoggedOn, "登录成功"},
                                         ReplyCase{ReplyTexts::LogonFailed, "登录失败"},
                                         ReplyCase{ReplyTexts::Sent, "发送成功"},
                                         ReplyCase{ReplyTexts::Cleared, "留言已清除"},
                                         ReplyCase{ReplyTexts::UnreadCannotClear,
                                                   "还有未读留言，不能清除"},
                                         ReplyCase{ReplyTexts::TimeLabel, "时间:"},
                                         ReplyCase{ReplyTexts::AuthorLabel, "作者:"},
                                         ReplyCase{ReplyTexts::ContentLabel, "内容:"}));

TEST(ReplyTextBytes, LogonSucceededIsTheEightBytesClientsLookFor) {
    EXPECT_EQ(std::string(ReplyTexts::LoggedOn), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
}

}  // namespace
