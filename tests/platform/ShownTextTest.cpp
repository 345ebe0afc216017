#include "platform/ShownText.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

namespace {

struct ShownCase {
    const char* name;
    QString sent;
    QString shown;
};

class OneLine : public testing::TestWithParam<ShownCase> {};

// Whatever a peer sent shows as the characters it holds; what would break the line, hide or
// turn the text around shows as U+FFFD in its place.
TEST_P(OneLine, ShowsEveryCharacterSentAndMarksWhatWouldBreakOrTurnTheLine) {
    EXPECT_EQ(ShownText::OneLine(GetParam().sent), GetParam().shown);
}

const QString Mark(QChar::ReplacementCharacter);

INSTANTIATE_TEST_SUITE_P(
    Texts, OneLine,
    testing::Values(
        ShownCase{"Markup", QStringLiteral("张三<b></b>"), QStringLiteral("张三<b></b>")},
        ShownCase{"LineBreaks", QStringLiteral("x\r\n张三:你好"),
                  QStringLiteral("x") + Mark + Mark + QStringLiteral("张三:你好")},
        ShownCase{"UnicodeLineSeparator", QStringLiteral("a\u2028b\u2029c"),
                  QStringLiteral("a") + Mark + QStringLiteral("b") + Mark + QStringLiteral("c")},
        ShownCase{"ControlCharacters", QStringLiteral("a\x01\x1b[2Jb\x7f"),
                  QStringLiteral("a") + Mark + Mark + QStringLiteral("[2Jb") + Mark},
        ShownCase{"RightToLeftOverride", QStringLiteral("photo\u202Egpj.exe"),
                  QStringLiteral("photo") + Mark + QStringLiteral("gpj.exe")},
        ShownCase{"IsolatesAndMarks", QStringLiteral("\u2067a\u2069\u200Fb\u061C"),
                  Mark + QStringLiteral("a") + Mark + Mark + QStringLiteral("b") + Mark},
        ShownCase{"ArabicLettersStay", QStringLiteral("مرحبا"), QStringLiteral("مرحبا")}),
    [](const testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

TEST(ShownName, IsCutAtItsLongestWithAMarkAndNeverInsideACharacter) {
    const QString longest(ShownText::MaxNameCharacters, QChar(u'名'));
    EXPECT_EQ(ShownText::Name(longest), longest);
    EXPECT_EQ(ShownText::Name(longest + QStringLiteral("x")), longest + QStringLiteral("…"));
    // A character outside the basic plane where the cut falls stays whole or goes whole.
    const QString wide = QString(ShownText::MaxNameCharacters - 1, QChar(u'a')) +
                         QStringLiteral("\U0001F600") + QStringLiteral("tail");
    EXPECT_EQ(ShownText::Name(wide),
              QString(ShownText::MaxNameCharacters - 1, QChar(u'a')) + QStringLiteral("…"));
    EXPECT_EQ(ShownText::Name(QStringLiteral("a\nb")), QStringLiteral("a") + Mark + "b");
}

}  // namespace
