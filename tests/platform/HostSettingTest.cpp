#include "platform/HostSetting.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QSettings>
#include <QtGlobal>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

// The user's settings folder and the machine's, as XDG names them; the machine's holds the
// example that administrators copy to /etc/xdg/Kq.conf.
class HostSettingTest : public testing::Test {
  protected:
    HostSettingTest()
        : savedHome_(qgetenv("XDG_CONFIG_HOME")), savedDirs_(qgetenv("XDG_CONFIG_DIRS")) {
        std::filesystem::create_directory(user_.Path() + "/config");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(user_.Path() + "/config"));
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(machine_.Path()));
        std::filesystem::copy_file(KQ_CONF_EXAMPLE, machine_.File("Kq.conf"));
        // Qt reads the folders from the environment once per program: each test's own are set
        // here as well, so that no test reads another's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(user_.Path() + "/config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           QString::fromStdString(machine_.Path()));
    }
    ~HostSettingTest() override {
        qputenv("XDG_CONFIG_HOME", savedHome_);
        qputenv("XDG_CONFIG_DIRS", savedDirs_);
    }

    QByteArray savedHome_;
    QByteArray savedDirs_;
    TempFolder user_;
    TempFolder machine_;
};

TEST_F(HostSettingTest, TheMachineWideAddressServesUntilTheUserHasOneOfTheirOwn) {
    EXPECT_EQ(HostSetting::ReadHostIP(), "192.0.2.10");
    EXPECT_FALSE(std::filesystem::exists(user_.File("config/Kq.conf")));

    HostSetting::WriteHostIP("10.1.2.3");

    EXPECT_EQ(HostSetting::ReadHostIP(), "10.1.2.3");
    EXPECT_NE(ReadWholeFile(user_.File("config/Kq.conf")).find("HostIP=10.1.2.3"),
              std::string::npos);
    EXPECT_EQ(ReadWholeFile(machine_.File("Kq.conf")), ReadWholeFile(KQ_CONF_EXAMPLE));
}

// Refusing unproven calls is the administrator's rule: only the machine's file sets it.
TEST_F(HostSettingTest, OnlyTheMachinesFileRefusesUnprovenCalls) {
    EXPECT_FALSE(HostSetting::RefuseUnprovenPeers());
    std::filesystem::create_directories(user_.File("config"));
    WriteWholeFile(user_.File("config/Kq.conf"), "[Peers]\nRefuseUnproven=true\n");
    EXPECT_FALSE(HostSetting::RefuseUnprovenPeers());

    WriteWholeFile(machine_.File("Kq.conf"),
                   ReadWholeFile(KQ_CONF_EXAMPLE) + "[Peers]\nRefuseUnproven=true\n");
    WriteWholeFile(user_.File("config/Kq.conf"), "[Peers]\nRefuseUnproven=false\n");
    EXPECT_TRUE(HostSetting::RefuseUnprovenPeers());
}

// A fixed hub port is a port: anything else leaves the hub free to move.
TEST_F(HostSettingTest, AFixedHubPortIsReadFromEitherFileWhenItIsAPort) {
    EXPECT_EQ(HostSetting::HubPort(), std::nullopt);
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {"5600", 5600},       {"65535", 65535},       {"0", std::nullopt}, {"65536", std::nullopt},
        {"-1", std::nullopt}, {"port", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, port] : cases) {
        WriteWholeFile(user_.File("config/Kq.conf"), "[Hub]\nPort=" + text + "\n");
        EXPECT_EQ(HostSetting::HubPort(), port) << text;
    }
    WriteWholeFile(user_.File("config/Kq.conf"), "");
    WriteWholeFile(machine_.File("Kq.conf"), "[Hub]\nPort=5601\n");
    EXPECT_EQ(HostSetting::HubPort(), 5601);
}

// The rate files keep to in a call is megabytes a second from either file; 0 lifts it, and
// anything that is no number keeps the default. (Each file is longer than the one before: Qt
// rereads a file only when its size or time changed, and two writes may share a time.)
TEST_F(HostSettingTest, TheRateInCallIsReadInMegabytesWithZeroForNone) {
    constexpr std::uint64_t Default = HostSetting::DefaultRateInCall * 1000000;
    EXPECT_EQ(HostSetting::FileRateInCall(), Default);
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"40", 40000000},  {"1", 1000000},  {"0", std::nullopt},
        {"fast", Default}, {"-5", Default}, {"", Default}};
    std::string longer;
    for (const auto& [text, rate] : cases) {
        longer += "xxxxxxxxxx";
        WriteWholeFile(user_.File("config/Kq.conf"),
                       "[Files]\nRateInCall=" + text + "\n;" + longer + "\n");
        EXPECT_EQ(HostSetting::FileRateInCall(), rate) << text;
    }
    WriteWholeFile(user_.File("config/Kq.conf"), "");
    WriteWholeFile(machine_.File("Kq.conf"), "[Files]\nRateInCall=8\n");
    EXPECT_EQ(HostSetting::FileRateInCall(), 8000000u);
}

}  // namespace
