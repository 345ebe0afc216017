// Sessions of two users in one process, each with settings and files of its own, as a host of
// many sessions runs them: nothing one keeps reaches the other or the desktop user's files.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "client/session/SessionConfig.h"
#include "tests/client/TwoSessions.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Kept in memory, its files under a folder of its own.
class MemoryConfig : public SessionConfig {
  public:
    explicit MemoryConfig(const std::string& folder) : folder_(folder) {}

    std::string ServerKey(const std::string& address) const override {
        const auto pin = pins.find(address);
        return pin != pins.end() ? pin->second : std::string();
    }
    void PinServerKey(const std::string& address, const std::string& fingerprint) override {
        pins[address] = fingerprint;
    }
    bool PeerProvedBefore(const std::string& server, std::string_view name) const override {
        return proven.contains(server + "/" + std::string(name));
    }
    void RememberProvenPeer(const std::string& server, std::string_view name) override {
        proven.insert(server + "/" + std::string(name));
    }
    bool KeepHistory() const override { return true; }
    void SetKeepHistory(bool) override {}
    fs::path HistoryFolder() const override { return folder_ / "history"; }
    fs::path DownloadFolder() const override { return folder_ / "received"; }
    bool RefuseUnprovenPeers() const override { return false; }
    TransferLimits FileLimits() const override { return {}; }
    std::optional<std::uint64_t> FileRateInCall() const override { return std::nullopt; }

    std::map<std::string, std::string> pins;
    std::set<std::string> proven;

  private:
    fs::path folder_;
};

class SessionConfigTest : public TwoSessions {
  protected:
    TempFolder amyFolder;
    TempFolder bobFolder;
    MemoryConfig amyConfig{amyFolder.Path()};
    MemoryConfig bobConfig{bobFolder.Path()};
};

bool HoldsFiles(const fs::path& folder) {
    return fs::is_directory(folder) && !fs::is_empty(folder);
}

TEST_F(SessionConfigTest, TwoSessionsInOneProcessKeepEachItsOwnPinsPeersAndHistory) {
    amy = Start(amyView, AmyAddress, "amy", &amyConfig);
    bob = Start(bobView, BobAddress, "bob", &bobConfig);
    // Each pinned the server's key in its own settings.
    ASSERT_EQ(amyConfig.pins.size(), 1u);
    EXPECT_EQ(amyConfig.pins, bobConfig.pins);

    bob->Dial(AmyAddress, "amy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.callsIn == 1; }, 10000));
    bob->Say("hello amy");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::find(amyView.lines.begin(), amyView.lines.end(), "bob:hello amy") !=
                   amyView.lines.end();
        },
        10000));
    // Bob saw amy prove her name; amy called nobody.
    EXPECT_EQ(bobConfig.proven, (std::set<std::string>{std::string(AmyAddress) + "/amy"}));
    EXPECT_TRUE(amyConfig.proven.empty());

    amy->Close();
    bob->Close();
    amy.reset();
    bob.reset();
    EXPECT_TRUE(HoldsFiles(fs::path(amyFolder.Path()) / "history"));
    EXPECT_TRUE(HoldsFiles(fs::path(bobFolder.Path()) / "history"));
    // Nothing went to the desktop user's settings or history.
    EXPECT_FALSE(fs::exists(fs::path(SettingsFolders::User()) / "Kq.conf"));
    EXPECT_FALSE(HoldsFiles(fs::path(SettingsFolders::Data()) / "kelvam"));
}

}  // namespace
