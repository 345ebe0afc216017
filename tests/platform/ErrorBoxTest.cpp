#include "ErrorBox.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct FullStopCase {
    const char* text;
    const char* shown;
};

void PrintTo(const FullStopCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class FullStopRule : public testing::TestWithParam<FullStopCase> {};

TEST_P(FullStopRule, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    EXPECT_EQ(ErrorBox::WithFullStop(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullStopRule,
    testing::Values(FullStopCase{"Stream read error", "Stream read error."},
                    FullStopCase{"Cannot create file Users.Lst", "Cannot create file Users.Lst."},
                    FullStopCase{"Already ends.", "Already ends."},
                    FullStopCase{"on API 'bind'", "on API 'bind'"},
                    FullStopCase{"ends with a bracket)", "ends with a bracket)"},
                    FullStopCase{"dash-", "dash-"}, FullStopCase{"digit 5", "digit 5."},
                    FullStopCase{"slash/", "slash/."}, FullStopCase{"", ""},
                    FullStopCase{"中文", "中文."}));

TEST(ErrorBox, TheCaptionIsTheProgramNameInLowerCaseButForItsFirstLetter) {
    // This program is "platform_tests"; "KelvamS" becomes "Kelvams" (seen in the e2e test).
    EXPECT_EQ(ErrorBox::Caption(), QStringLiteral("platform_tests"));
}

TEST(ErrorBox, AGuardedHandlerShowsItsExceptionAndTheProgramGoesOn) {
    QString caption;
    QString shown;
    ErrorBox::SetPresenter([&](const QString& c, const QString& t) {
        caption = c;
        shown = t;
    });
    EXPECT_FALSE(ErrorBox::Guard([] { throw std::runtime_error("Stream write error"); }));
    EXPECT_EQ(shown, QStringLiteral("Stream write error."));
    EXPECT_EQ(caption, ErrorBox::Caption());
    shown.clear();
    EXPECT_TRUE(ErrorBox::Guard([] {}));
    EXPECT_TRUE(shown.isEmpty());
    ErrorBox::SetPresenter(nullptr);
}

}  // namespace
