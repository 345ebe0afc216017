/*
 * Checks the wording rules of ErrorBox and its guard around handlers. Two tables feed the static
 * text functions, one for how a message ends and one for the caption made from a program's name.
 * The last test puts a recording presenter in place, so that it can compare the caption and text
 * which a caught exception leads to. That presenter is state shared through ErrorBox, so the test
 * takes it out again.
 */
#include "platform/ErrorBox.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/CaseName.h"
#include "tests/support/QtPrinters.h"

namespace {

struct FullStopCase {
    const char* name;
    const char* text;
    const char* shown;
};

// googletest finds this by its argument type and uses it to print the case when a check fails.
void PrintTo(const FullStopCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class FullStopRule : public testing::TestWithParam<FullStopCase> {};

TEST_P(FullStopRule, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    EXPECT_EQ(ErrorBox::WithFullStop(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().shown));
}

// The last character is compared with the full stop by code, not by kind. A quote (0x27), a
// bracket (0x29) and a dash (0x2D) lie below 0x2E and stay bare; a slash (0x2F), digits, letters
// and Chinese lie above it and get one. Empty text has no last character and stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, FullStopRule,
    testing::Values(FullStopCase{"letter", "Stream read error", "Stream read error."},
                    FullStopCase{"file name", "Cannot create file Users.Lst",
                                 "Cannot create file Users.Lst."},
                    FullStopCase{"full stop", "Already ends.", "Already ends."},
                    FullStopCase{"quote", "on API 'bind'", "on API 'bind'"},
                    FullStopCase{"bracket", "ends with a bracket)", "ends with a bracket)"},
                    FullStopCase{"dash", "dash-", "dash-"},
                    FullStopCase{"digit", "digit 5", "digit 5."},
                    FullStopCase{"slash", "slash/", "slash/."}, FullStopCase{"empty text", "", ""},
                    FullStopCase{"chinese", "中文", "中文."}),
    NameOfCase());

struct CaptionCase {
    const char* name;
    const char* program;
    const char* caption;
};

void PrintTo(const CaptionCase& c, std::ostream* out) {
    *out << c.program;
}

class CaptionRule : public testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionRule, IsTheProgramNameInLowerCaseButForItsFirstLetter) {
    EXPECT_EQ(ErrorBox::CaptionOf(QString::fromUtf8(GetParam().program)),
              QString::fromUtf8(GetParam().caption));
}

// The first character is kept as it is, not raised: "kELVAM" gives "kelvam", while "ABC" gives
// "Abc".
INSTANTIATE_TEST_SUITE_P(Table, CaptionRule,
                         testing::Values(CaptionCase{"server", "KelvamS", "Kelvams"},
                                         CaptionCase{"client", "KelvamC", "Kelvamc"},
                                         CaptionCase{"all capitals", "ABC", "Abc"},
                                         CaptionCase{"lower case first", "kELVAM", "kelvam"},
                                         CaptionCase{"one letter", "K", "K"},
                                         CaptionCase{"digits and signs", "A1_B-C", "A1_b-c"},
                                         CaptionCase{"empty", "", ""}),
                         NameOfCase());

// Ties the test to its executable's name: renaming the binary breaks it.
TEST(ErrorBox, TheCaptionFollowsTheRunningProgramsFileName) {
    EXPECT_EQ(ErrorBox::Caption(), QStringLiteral("platform_tests"));
}

TEST(ErrorBox, AGuardedHandlerShowsItsExceptionAndTheProgramGoesOn) {
    QString caption;
    QString shown;
    ErrorBox::SetPresenter([&](const QString& c, const QString& t) {
        caption = c;
        shown = t;
    });
    // False tells the caller that the handler threw. The exception's text also goes through the
    // full stop rule on its way to the presenter.
    EXPECT_FALSE(ErrorBox::Guard([] { throw std::runtime_error("Stream write error"); }));
    EXPECT_EQ(shown, QStringLiteral("Stream write error."));
    EXPECT_EQ(caption, ErrorBox::Caption());
    // Without this the text of the first call would still be there and hide whether the second
    // showed anything.
    shown.clear();
    EXPECT_TRUE(ErrorBox::Guard([] {}));
    EXPECT_TRUE(shown.isEmpty());
    // The presenter holds references to this test's locals, so it must not outlive them.
    ErrorBox::SetPresenter(nullptr);
}

}  // namespace
