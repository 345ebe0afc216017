// Trust in the server's key: the first one pinned, only that one taken afterwards, and no step
// down to the clear once a key is pinned.
#include "client/core/ServerTrust.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

namespace {

using ServerTrust::Verdict;

struct TrustCase {
    std::string name;
    std::optional<std::string> pinned;
    std::optional<std::string> shown;  // none: the handshake failed
    Verdict verdict;
};

void PrintTo(const TrustCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerTrustTable : public testing::TestWithParam<TrustCase> {};

TEST_P(ServerTrustTable, GivesItsVerdict) {
    const TrustCase& c = GetParam();
    EXPECT_EQ(c.shown ? ServerTrust::Secured(c.pinned, *c.shown) : ServerTrust::NoTls(c.pinned),
              c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerTrustTable,
    testing::Values(TrustCase{"first key is pinned", std::nullopt, "AA:BB", Verdict::UseAndPin},
                    TrustCase{"an empty pin is none", "", "AA:BB", Verdict::UseAndPin},
                    TrustCase{"the pinned key is used", "AA:BB", "AA:BB", Verdict::Use},
                    TrustCase{"another key is asked about", "AA:BB", "CC:DD", Verdict::KeyChanged},
                    TrustCase{"an old server is tried in the clear", std::nullopt, std::nullopt,
                              Verdict::TryPlain},
                    TrustCase{"no step down once pinned", "AA:BB", std::nullopt, Verdict::Refuse}),
    NameOfCase());

}  // namespace
