/*
 * Checks that stored passwords are salted Argon2id digests, that matching depends on every byte of
 * the password, and that digests can be told from clear text. Most tests use the cheapest cost to
 * stay quick; the last one pins the default cost.
 */
#include "server/core/PasswordHasher.h"

#include <gtest/gtest.h>

#include "tests/support/Gbk.h"
#include "tests/support/ServerFixture.h"

namespace {

TEST(PasswordHasher, DigestsTheSamePasswordDifferentlyEachTimeAndMatchesOnlyIt) {
    const PasswordHasher hasher(PasswordHasher::CheapestCost);
    const std::string password = Gbk("口令") + "\x11\x12";
    const std::string first = hasher.Digest(password);
    const std::string second = hasher.Digest(password);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find(password), std::string::npos);
    EXPECT_TRUE(hasher.Matches(first, password));
    EXPECT_TRUE(hasher.Matches(second, password));
    // The same password without its two trailing control bytes must not match, so those bytes are
    // part of what is digested.
    EXPECT_FALSE(hasher.Matches(first, Gbk("口令")));
    EXPECT_FALSE(hasher.Matches(first, ""));
}

TEST(PasswordHasher, TheEmptyPasswordIsAPasswordLikeAnyOther) {
    const PasswordHasher hasher(PasswordHasher::CheapestCost);
    // A default string_view has a null data pointer, unlike "", yet both must count as the same
    // empty password.
    const std::string digest = hasher.Digest(std::string_view());
    EXPECT_TRUE(hasher.Matches(digest, ""));
    EXPECT_FALSE(hasher.Matches(digest, "x"));
}

TEST(PasswordHasher, TellsStoredDigestsFromClearPasswords) {
    const PasswordHasher hasher(PasswordHasher::CheapestCost);
    EXPECT_TRUE(PasswordHasher::IsDigest(hasher.Digest("secret")));
    EXPECT_FALSE(PasswordHasher::IsDigest("secret"));
    EXPECT_FALSE(PasswordHasher::IsDigest(""));
    EXPECT_FALSE(PasswordHasher::IsDigest("$argon2i$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA"));
    // A clear password is never matched as though it were its own digest.
    EXPECT_FALSE(hasher.Matches("secret", "secret"));
}

TEST(PasswordHasher, TheServerCostIsAtLeastNineteenMebibytesAndTwoPasses) {
    const PasswordHasher hasher;
    const std::string digest = hasher.Digest("pw");
    // rfind from position 0 tests for a prefix. m is in KiB: 19456 / 1024 = 19 MiB.
    EXPECT_EQ(digest.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << digest;
}

}  // namespace
