/*
 * Checks the conversion between Qt strings and GBK bytes, including line ends and characters GBK
 * lacks.
 */
#include "platform/GbkText.h"

#include <gtest/gtest.h>

#include "tests/support/Gbk.h"
#include "tests/support/QtPrinters.h"

namespace {

TEST(GbkText, ChineseCrossesTheWidgetBoundaryAsItsGbkBytesBothWays) {
    const QString text = QStringLiteral("登录成功 abc 张三");
    EXPECT_EQ(ToGbk(text), Gbk("登录成功 abc 张三"));
    EXPECT_EQ(FromGbk(Gbk("登录成功 abc 张三")), text);
    EXPECT_EQ(ToGbk(QStringLiteral("登录成功")), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
}

TEST(GbkText, ACharacterOutsideGbkBecomesAQuestionMark) {
    // The character takes two UTF-16 units in the QString, yet gives one question mark.
    EXPECT_EQ(ToGbk(QStringLiteral("a\U0001F600b")), "a?b");
}

TEST(GbkText, MemoLinesAreCrLfInTextsAndNewlinesInWidgets) {
    EXPECT_EQ(FromGbkLines(Gbk("第一行\r\n第二行\r\n")), QStringLiteral("第一行\n第二行\n"));
    EXPECT_EQ(ToGbkLines(QStringLiteral("one\ntwo\n")), "one\r\ntwo\r\n");
    EXPECT_EQ(ToGbkLines(QStringLiteral("kept\r\nas one")), "kept\r\nas one");
}

TEST(GbkText, SeparatorBytesPassUnchanged) {
    // The literal is split because a hex escape runs on through hex digits: "\x11b" would be read
    // as one escape.
    const std::string bytes =
        "a\x11"
        "b\x12"
        "c";
    EXPECT_EQ(ToGbk(FromGbk(bytes)), bytes);
}

}  // namespace
