#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/TransferLimits.h"

// What a session reads and keeps of its user's settings, and where its files go. A session
// never reads them from the system user's own files: the desktop hands it that user's
// settings, and a host of many sessions hands each the settings of the user it serves. The
// writers throw std::runtime_error when what they keep cannot be written.
class SessionConfig {
  public:
    virtual ~SessionConfig() = default;

    // The key fingerprint pinned for the server at `address`; empty when none is.
    virtual std::string ServerKey(const std::string& address) const = 0;
    virtual void PinServerKey(const std::string& address, const std::string& fingerprint) = 0;

    // Users of the server at `server` who proved their name in one of this user's calls: a
    // handshake they fail later is somebody in the middle, never a reason to call them in the
    // clear.
    virtual bool PeerProvedBefore(const std::string& server, std::string_view name) const = 0;
    virtual void RememberProvenPeer(const std::string& server, std::string_view name) = 0;

    // Whether what is said is kept in the history, and the folder the history's files go in.
    virtual bool KeepHistory() const = 0;
    virtual void SetKeepHistory(bool keep) = 0;
    virtual std::filesystem::path HistoryFolder() const = 0;

    // Where received files go.
    virtual std::filesystem::path DownloadFolder() const = 0;

    // The administrator's rules: calls and files from users whose name the server does not
    // prove are refused; which files may be received; what files may take of the machine in a
    // voice call (none for no limit), in bytes a second.
    virtual bool RefuseUnprovenPeers() const = 0;
    virtual TransferLimits FileLimits() const = 0;
    virtual std::optional<std::uint64_t> FileRateInCall() const = 0;
};
