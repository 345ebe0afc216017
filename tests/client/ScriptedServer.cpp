/*
 * Gives client tests a server that records requests and answers as told, and settings folders of
 * their own. An environment registered at program start creates a temporary folder and points the
 * XDG variables into it before the first test runs. StoreHost and Clear then prepare or empty
 * those settings. ScriptedServer keeps each request it reads, and tests wait for a number of them
 * before they look or reply.
 */
#include "tests/client/ScriptedServer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>

#include "common/TlsOpening.h"
#include "tests/support/TempFolder.h"

namespace {

class SettingsEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // The folder comes first, since the three paths below are built from it.
        folder = std::make_unique<TempFolder>();
        qputenv("XDG_CONFIG_HOME", SettingsFolders::User().c_str());
        qputenv("XDG_CONFIG_DIRS", SettingsFolders::System().c_str());
        qputenv("XDG_DATA_HOME", SettingsFolders::Data().c_str());
    }
    void TearDown() override { folder.reset(); }

    static inline std::unique_ptr<TempFolder> folder;
};

// GoogleTest takes ownership of the environment. The variable exists only so that the registration
// runs before main.
const auto* const environment = testing::AddGlobalTestEnvironment(new SettingsEnvironment);

}  // namespace

namespace SettingsFolders {

// Like the two below, usable only between SetUp and TearDown, while the folder exists.
std::string User() {
    return SettingsEnvironment::folder->File("user");
}
std::string System() {
    return SettingsEnvironment::folder->File("system");
}

std::string Data() {
    return SettingsEnvironment::folder->File("data");
}

// A folder that was never created is no error for remove_all.
void Clear() {
    std::filesystem::remove_all(User());
    std::filesystem::remove_all(System());
    std::filesystem::remove_all(Data());
}

}  // namespace SettingsFolders

// Writes the whole file anew, so an earlier host is lost. With plainAccepted the address also
// becomes a key set to true under PlainServers.
void StoreHost(const std::string& folder, const std::string& address, bool plainAccepted) {
    std::filesystem::create_directories(folder);
    WriteWholeFile(folder + "/Kq.conf",
                   "[General]\nHostIP=" + address + "\n" +
                       (plainAccepted ? "\n[PlainServers]\n" + address + "=true\n" : ""));
}

ScriptedServer::ScriptedServer() {
    listener.OnClientRead = [this](TcpConnection& connection, std::string_view request) {
        // A server of the wire as it stands knows no TLS: a client's handshake ends at once,
        // and is no request.
        if (TlsOpening::Of(request) == TlsOpening::Kind::Tls) {
            ++handshakesRefused;
            connection.Close();
            return;
        }
        // Copied, because the view is only lent for the call.
        requests.emplace_back(request);
        latest = &connection;
        // An empty reply leaves the client waiting until the test answers through latest.
        if (!reply.empty()) {
            connection.SendText(reply);
        }
    };
    listener.Open();
}

// For a server that has had no request yet and has no reply set. GetMsg: is awaited only after
// Users: has gone out, as the client sends one request at a time.
void ScriptedServer::AnswerOpening() {
    ASSERT_TRUE(WaitForRequests(1));
    EXPECT_EQ(requests.front(), "GetUsers:");
    latest->SendText("Users:");
    ASSERT_TRUE(WaitForRequests(2));
    EXPECT_EQ(requests.back().rfind("GetMsg:", 0), 0u);
    latest->SendText("Msg:");
}

// Counts all requests since the start, not new ones, and handles events for up to five seconds
// while waiting.
bool ScriptedServer::WaitForRequests(std::size_t count) {
    return QTest::qWaitFor([&] { return requests.size() >= count; }, 5000);
}
