#pragma once

#include <string>
#include <vector>

#include "common/MessageText.h"

// What the client's windows share, held by the main window: the registered names, the
// logged-on user, this machine's address as the server sees it, and the server's address.
struct ClientState {
    std::vector<MessageText> UserNames;
    MessageText MyName;
    std::string LocalIP;
    std::string ServerHost;
};
