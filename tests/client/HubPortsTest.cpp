// Where the own hub listens: the port it was made for, the next free one of a range an
// administrator opens, or any the system gives, and never outside a range.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <cerrno>
#include <memory>
#include <vector>

#include "client/session/Hub.h"
#include "platform/SocketError.h"
#include "tests/support/Loopback.h"

namespace {

// Holds ports on loopback, as other programs would.
class TakenPorts {
  public:
    bool Take(std::uint16_t port) {
        auto& server = servers_.emplace_back(std::make_unique<QTcpServer>());
        return server->listen(QHostAddress::LocalHost, port);
    }

  private:
    std::vector<std::unique_ptr<QTcpServer>> servers_;
};

// The first of `count` ports in a row that are free now.
std::uint16_t FreeRun(std::uint16_t count) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::uint16_t first = FreePort();
        if (first > 65535 - count) {
            continue;
        }
        bool free = true;
        for (std::uint16_t port = first; free && port < first + count; ++port) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, port);
        }
        if (free) {
            return first;
        }
    }
    return 0;
}

struct PortCase {
    const char* Name;
    // Ports taken from the first, of three in a row.
    std::uint16_t Taken;
    bool OrAnyFree;
    bool Range;
    // Where the hub is found, counted from the first; -1 for anywhere outside the three, and
    // none for no listening at all.
    std::optional<int> Listens;
};

class HubPorts : public testing::TestWithParam<PortCase> {};

TEST_P(HubPorts, ListenOnTheFirstFreePortAllowedOrOnNone) {
    const PortCase& test = GetParam();
    const std::uint16_t first = FreeRun(3);
    ASSERT_NE(first, 0);
    TakenPorts taken;
    for (std::uint16_t port = first; port < first + test.Taken; ++port) {
        ASSERT_TRUE(taken.Take(port));
    }
    Hub hub(first, "127.0.0.1", false);
    const std::uint16_t last = test.Range ? static_cast<std::uint16_t>(first + 2) : 0;
    if (!test.Listens) {
        try {
            hub.Open(test.OrAnyFree, last);
            FAIL() << "listens on " << hub.Port();
        } catch (const SocketError& error) {
            EXPECT_EQ(error.Code(), EADDRINUSE);
        }
        EXPECT_EQ(hub.Port(), 0);
        return;
    }
    hub.Open(test.OrAnyFree, last);
    if (*test.Listens >= 0) {
        EXPECT_EQ(hub.Port(), first + *test.Listens);
    } else {
        EXPECT_NE(hub.Port(), 0);
        EXPECT_TRUE(hub.Port() < first || hub.Port() > first + 2) << hub.Port();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HubPorts,
    testing::Values(PortCase{"ItsOwnPortWhenFree", 0, true, false, 0},
                    PortCase{"AnyPortWhenItsOwnIsTaken", 1, true, false, -1},
                    PortCase{"NoneWhenItsFixedPortIsTaken", 1, false, false, std::nullopt},
                    PortCase{"TheFirstOfTheRangeWhenFree", 0, true, true, 0},
                    PortCase{"TheNextFreeOneOfTheRange", 2, true, true, 2},
                    PortCase{"NoneOutsideAWholeTakenRange", 3, true, true, std::nullopt}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.Name); });

}  // namespace
