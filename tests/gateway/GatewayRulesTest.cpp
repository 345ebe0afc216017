// What a browser address may do at the gateway, the sessions' tokens and tickets, and the
// rules every request meets.
#include <gtest/gtest.h>

#include <string>

#include "gateway/core/AddressLimits.h"
#include "gateway/core/PageRules.h"
#include "gateway/core/SessionTokens.h"

namespace {

class Moments {
  public:
    std::int64_t now = 1'000'000;
    std::function<std::int64_t()> Clock() {
        return [this] { return now; };
    }
};

TEST(AddressLimits, AnAddressGetsTenLogOnsAMinuteWhileAnotherLogsOnAsUsual) {
    Moments time;
    AddressLimits limits(time.Clock());
    for (int attempt = 0; attempt < AddressLimits::Most().LogOnsPerMinute; ++attempt) {
        EXPECT_TRUE(limits.MayLogOn("10.0.0.9")) << attempt;
    }
    EXPECT_FALSE(limits.MayLogOn("10.0.0.9"));
    EXPECT_TRUE(limits.MayLogOn("10.0.0.10"));
    time.now += 60000;
    EXPECT_TRUE(limits.MayLogOn("10.0.0.9"));
}

TEST(AddressLimits, PagesAreCountedWhileOpenAndFreedWhenClosed) {
    Moments time;
    AddressLimits limits(time.Clock());
    for (int page = 0; page < AddressLimits::Most().PagesAtOnce; ++page) {
        ASSERT_TRUE(limits.MayOpenPage("10.0.0.9"));
    }
    EXPECT_FALSE(limits.MayOpenPage("10.0.0.9"));
    EXPECT_TRUE(limits.MayOpenPage("10.0.0.10"));
    limits.PageClosed("10.0.0.9");
    EXPECT_TRUE(limits.MayOpenPage("10.0.0.9"));
    EXPECT_FALSE(limits.MayOpenPage("10.0.0.9"));
}

TEST(AddressLimits, AFloodOfMessagesIsCutAtItsRateAndReadAgainTheNextSecond) {
    Moments time;
    AddressLimits limits(time.Clock());
    int read = 0;
    for (int message = 0; message < 3 * AddressLimits::Most().MessagesPerSecond; ++message) {
        read += limits.MayRead("10.0.0.9") ? 1 : 0;
    }
    EXPECT_EQ(read, AddressLimits::Most().MessagesPerSecond);
    time.now += 1000;
    EXPECT_TRUE(limits.MayRead("10.0.0.9"));
}

class SessionTokensTest : public testing::Test {
  protected:
    Moments time;
    int made = 0;
    SessionTokens tokens{time.Clock(), [this] { return "random-" + std::to_string(++made); }};
};

TEST_F(SessionTokensTest, ATicketIsExchangedOnceForATokenThatNamesItsSession) {
    const std::string ticket = tokens.Issue(7);
    const std::optional<std::string> token = tokens.Redeem(ticket);
    ASSERT_TRUE(token.has_value());
    EXPECT_NE(*token, ticket);
    EXPECT_EQ(tokens.Find(*token), 7u);
    EXPECT_FALSE(tokens.Redeem(ticket).has_value());
    // Neither the ticket nor anything else names a session.
    EXPECT_FALSE(tokens.Find(ticket).has_value());
    EXPECT_FALSE(tokens.Find("forged").has_value());
}

TEST_F(SessionTokensTest, AStaleTicketGetsNothing) {
    const std::string ticket = tokens.Issue(7);
    time.now += SessionTokens::TicketMs + 1;
    EXPECT_FALSE(tokens.Redeem(ticket).has_value());
}

TEST_F(SessionTokensTest, AnEndedSessionIsNamedByNothing) {
    const std::string token = *tokens.Redeem(tokens.Issue(7));
    const std::string other = *tokens.Redeem(tokens.Issue(8));
    const std::string waiting = tokens.Issue(7);
    tokens.End(7);
    EXPECT_FALSE(tokens.Find(token).has_value());
    EXPECT_FALSE(tokens.Redeem(waiting).has_value());
    EXPECT_EQ(tokens.Find(other), 8u);
}

struct OriginCase {
    const char* Name;
    const char* Origin;
    const char* Host;
    bool Same;
};

class Origins : public testing::TestWithParam<OriginCase> {};

TEST_P(Origins, AreTheGatewaysOwnOnlyForItsSchemeAndTheHostAskedFor) {
    EXPECT_EQ(PageRules::SameOrigin(GetParam().Origin, GetParam().Host), GetParam().Same);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Origins,
    testing::Values(OriginCase{"Own", "https://10.0.0.1:8443", "10.0.0.1:8443", true},
                    OriginCase{"OwnByName", "https://chat.office:8443", "chat.office:8443", true},
                    OriginCase{"AnotherSite", "https://evil.example", "10.0.0.1:8443", false},
                    OriginCase{"InTheClear", "http://10.0.0.1:8443", "10.0.0.1:8443", false},
                    OriginCase{"AnotherPort", "https://10.0.0.1:9443", "10.0.0.1:8443", false},
                    OriginCase{"ALongerHost", "https://10.0.0.1:8443.evil", "10.0.0.1:8443", false},
                    OriginCase{"None", "", "10.0.0.1:8443", false},
                    OriginCase{"NullOrigin", "null", "10.0.0.1:8443", false},
                    OriginCase{"NoHost", "https://", "", false}),
    [](const testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.Name); });

struct CookieCase {
    const char* Name;
    const char* Header;
    std::optional<std::string> Value;
};

class Cookies : public testing::TestWithParam<CookieCase> {};

TEST_P(Cookies, AreFoundByTheirExactName) {
    EXPECT_EQ(PageRules::CookieValue(GetParam().Header, "kelvam"), GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cookies,
    testing::Values(CookieCase{"Alone", "kelvam=abc", "abc"},
                    CookieCase{"AmongOthers", "theme=dark; kelvam=abc; lang=zh", "abc"},
                    CookieCase{"Spaced", "  kelvam = abc ", "abc"},
                    CookieCase{"AnotherNameEndingSo", "xkelvam=abc", std::nullopt},
                    CookieCase{"APrefixOfIt", "kelvamx=abc", std::nullopt},
                    CookieCase{"Missing", "theme=dark", std::nullopt},
                    CookieCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<CookieCase>& info) { return std::string(info.param.Name); });

TEST(PageRules, TheSessionCookieIsHttpOnlySecureAndStrictAndAnEmptyOneEndsIt) {
    const std::string cookie = PageRules::SessionCookie("abc");
    EXPECT_EQ(cookie, "kelvam=abc; Path=/; HttpOnly; Secure; SameSite=Strict");
    EXPECT_EQ(PageRules::SessionCookie(""),
              "kelvam=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0");
}

}  // namespace
