#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The client's settings: the server's address, "HostIP", and the key pinned for each server
// address, in the settings named "Kq"
// ($XDG_CONFIG_HOME/Kq.conf, read falling back to $XDG_CONFIG_DIRS/Kq.conf, /etc/xdg by default).
namespace HostSetting {

// The empty text when nothing is stored; reading creates nothing.
std::string ReadHostIP();
// Creates the user's file when missing; throws std::runtime_error when it cannot be written.
void WriteHostIP(const std::string& address);

// The key fingerprint pinned for the server at `address` ("ServerKeys/<address>"), the empty
// text when none is; an administrator may pin it beforehand in the system's file, and that pin
// binds: it is read first, whatever the user's file says.
std::string ReadServerKey(const std::string& address);
// The administrator's pin alone, from the system's file; empty when there is none.
std::string SystemServerKey(const std::string& address);
// The user said yes to giving passwords in the clear to the server at `address`, which never
// answered in TLS: an older server ("PlainServers/<address>" in the user's file).
bool PlainServerAccepted(const std::string& address);
// Throws std::runtime_error when the user's file cannot be written.
void AcceptPlainServer(const std::string& address);
// An administrator's rule in the system's file ("Servers/RefusePlain"): no password goes to a
// server in the clear, and nobody is asked.
bool RefusePlainServers();
// Users of the server at `server` who proved their name in a call of this user's
// ("ProvenPeers/<server>-<name in hex>" in the user's file): a handshake they fail later is
// somebody in the middle, never a reason to call them in the clear.
bool PeerProvedBefore(const std::string& server, std::string_view name);
void RememberProvenPeer(const std::string& server, std::string_view name);
// Pins it in the user's file; throws std::runtime_error when that cannot be written.
void WriteServerKey(const std::string& address, const std::string& fingerprint);

// Whether the client keeps a history of what was said ("History/Keep", on unless the user
// turned it off).
bool ReadKeepHistory();
// Throws std::runtime_error when the user's file cannot be written.
void WriteKeepHistory(bool keep);

// An administrator's rule in the system's file ("Peers/RefuseUnproven" in
// $XDG_CONFIG_DIRS/Kq.conf, /etc/xdg by default; a user's own file cannot lift it): a call
// whose name is not proven by the server is refused, coming in and going out.
bool RefuseUnprovenPeers();

// The port the hub must listen on ("Hub/Port", the user's file or else the system's), for a
// firewall that opens only that one; none when unset or not a port.
std::optional<std::uint16_t> HubPort();

// The administrator's limits on files received, from the system's file only: "Files/Enabled"
// (true unless set false), "Files/MaxBytes" (the largest file, 0 or missing for none) and
// "Files/RefusedExtensions" (extensions refused, comma-separated, without dots; compared in
// lower case).
bool FilesAllowed();
std::uint64_t MaxFileBytes();
std::vector<std::string> RefusedFileExtensions();
// What files may take of the machine while a voice call stands ("Files/RateInCall", megabytes
// a second, the user's file or else the system's): DefaultRateInCall when unset or not a
// number, none (no limit) when 0.
std::optional<std::uint64_t> FileRateInCall();
constexpr std::uint64_t DefaultRateInCall = 16;
// Where received files go ("Files/Folder" in the user's file); the desktop's download folder
// when none is set.
std::string DownloadFolder();
// Throws std::runtime_error when the user's file cannot be written.
void SetDownloadFolder(const std::string& folder);

}  // namespace HostSetting
