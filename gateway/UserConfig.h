#pragma once

#include <QString>
#include <filesystem>

#include "client/session/SessionConfig.h"

// What the gateway keeps for one browser user, in a folder of that user's own under the
// gateway's data folder (owner-only): settings.ini, the history, received files. The server's
// pin is the gateway's, one for all its users, in the data folder's gateway.ini: the gateway
// pins the server's key as a desktop does, and no user can take another one for it. Nothing
// is written for a user before the user's session starts.
class UserConfig : public SessionConfig {
  public:
    struct Rules {
        bool RefuseUnproven = false;
        TransferLimits Files;
        std::optional<std::uint64_t> RateInCall;
    };
    UserConfig(std::filesystem::path dataFolder, const std::string& user, Rules rules);

    std::string ServerKey(const std::string& address) const override;
    void PinServerKey(const std::string& address, const std::string& fingerprint) override;
    bool PeerProvedBefore(const std::string& server, std::string_view name) const override;
    void RememberProvenPeer(const std::string& server, std::string_view name) override;
    bool KeepHistory() const override;
    void SetKeepHistory(bool keep) override;
    std::filesystem::path HistoryFolder() const override;
    std::filesystem::path DownloadFolder() const override;
    bool RefuseUnprovenPeers() const override { return rules_.RefuseUnproven; }
    TransferLimits FileLimits() const override { return rules_.Files; }
    std::optional<std::uint64_t> FileRateInCall() const override { return rules_.RateInCall; }

    // Makes the user's folder, owner-only, before anything of the session goes in it (the
    // history makes only its own folder so).
    void MakeFolder();

  private:
    QString Settings() const;
    // Writes `key` in `file`; throws std::runtime_error when that cannot be done.
    static void Write(const QString& file, const QString& key, const QVariant& value);

    std::filesystem::path dataFolder_;
    std::filesystem::path folder_;
    Rules rules_;
};
