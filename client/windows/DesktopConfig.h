#pragma once

#include "client/session/SessionConfig.h"

// The desktop user's settings, from Kq.conf (the user's own file, and the administrator's
// under $XDG_CONFIG_DIRS), for the session this program runs; the history under
// $XDG_DATA_HOME/kelvam.
class DesktopConfig : public SessionConfig {
  public:
    // This program's user's: it keeps nothing itself, so every window may share it.
    static DesktopConfig& OfThisUser();

    std::string ServerKey(const std::string& address) const override;
    void PinServerKey(const std::string& address, const std::string& fingerprint) override;
    bool PeerProvedBefore(const std::string& server, std::string_view name) const override;
    void RememberProvenPeer(const std::string& server, std::string_view name) override;
    bool KeepHistory() const override;
    void SetKeepHistory(bool keep) override;
    std::filesystem::path HistoryFolder() const override;
    std::filesystem::path DownloadFolder() const override;
    bool RefuseUnprovenPeers() const override;
    TransferLimits FileLimits() const override;
    std::optional<std::uint64_t> FileRateInCall() const override;
};
