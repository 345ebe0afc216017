#pragma once

#include <string>
#include <vector>

#include "platform/TcpListener.h"

// QSettings works out its folders once per process: the client tests share two temporary
// ones, set before the first test, and a third for the history.
namespace SettingsFolders {
std::string User();
std::string System();
// Where the client keeps its history ($XDG_DATA_HOME).
std::string Data();
// Empties all three: no test sees the settings or the history another one left.
void Clear();
}  // namespace SettingsFolders

// Empties the settings and the history where it is made: a fixture's first member, so that
// nothing the fixture builds reads what an earlier test left.
struct FreshSettings {
    FreshSettings() { SettingsFolders::Clear(); }
};

// Stores the server address the way an administrator or an earlier logon would; the user's yes
// to giving passwords in the clear to that address (the scripted server knows no TLS) with it,
// unless `plainAccepted` is false.
void StoreHost(const std::string& folder, const std::string& address, bool plainAccepted = true);
inline void StoreHostForTest(const std::string& address) {
    SettingsFolders::Clear();
    StoreHost(SettingsFolders::User(), address);
}

// A server that records every request and answers with what the test puts in `reply`.
class ScriptedServer {
  public:
    ScriptedServer();
    bool WaitForRequests(std::size_t count);
    // Answers a presence connection's first two requests ("GetUsers:", then "GetMsg:") with an
    // empty user list and an empty board, so that the client, which sends one request at a
    // time, sends the next at once.
    void AnswerOpening();

    TcpListener listener{0, 5};
    std::vector<std::string> requests;
    std::string reply;
    // TLS handshakes refused: every client tries TLS first.
    int handshakesRefused = 0;
    // The connection of the latest request, for replies the server sends of its own accord.
    TcpConnection* latest = nullptr;
};
