#pragma once

#include <string>

// The one setting of the client: the server's address, "HostIP" in the settings named "Kq"
// ($XDG_CONFIG_HOME/Kq.conf, read falling back to $XDG_CONFIG_DIRS/Kq.conf, /etc/xdg by default).
namespace HostSetting {

// The empty text when nothing is stored; reading creates nothing.
std::string ReadHostIP();
// Creates the user's file when missing; throws std::runtime_error when it cannot be written.
void WriteHostIP(const std::string& address);

}  // namespace HostSetting
