#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/MessageText.h"

// What the client's session knows and its windows read: the registered names, the logged-on
// user, this machine's address as the server sees it, and the server's address. The session
// writes it; the windows get it read-only.
struct ClientState {
    std::vector<MessageText> UserNames;
    MessageText MyName;
    std::string LocalIP;
    std::string ServerHost;
    // Where this session's hub listens, told to the server with each poll for changes.
    std::uint16_t HubPort = 0;
};

// A log-on that succeeded, as the session goes online with it: the server's address, this
// machine's address as the server sees it, the name, and the password of this run (kept in
// memory only, for logging on again after a restart of the server).
struct LogOnDetails {
    std::string Host;
    std::string LocalIP;
    MessageText Name;
    MessageText Password;
};
