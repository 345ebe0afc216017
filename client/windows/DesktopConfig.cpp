#include "client/windows/DesktopConfig.h"

#include <QStandardPaths>

#include "platform/HostSetting.h"

DesktopConfig& DesktopConfig::OfThisUser() {
    static DesktopConfig config;
    return config;
}

std::string DesktopConfig::ServerKey(const std::string& address) const {
    return HostSetting::ReadServerKey(address);
}

void DesktopConfig::PinServerKey(const std::string& address, const std::string& fingerprint) {
    HostSetting::WriteServerKey(address, fingerprint);
}

bool DesktopConfig::PeerProvedBefore(const std::string& server, std::string_view name) const {
    return HostSetting::PeerProvedBefore(server, name);
}

void DesktopConfig::RememberProvenPeer(const std::string& server, std::string_view name) {
    HostSetting::RememberProvenPeer(server, name);
}

bool DesktopConfig::KeepHistory() const {
    return HostSetting::ReadKeepHistory();
}

void DesktopConfig::SetKeepHistory(bool keep) {
    HostSetting::WriteKeepHistory(keep);
}

std::filesystem::path DesktopConfig::HistoryFolder() const {
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   .toStdString()) /
           "kelvam";
}

std::filesystem::path DesktopConfig::DownloadFolder() const {
    return HostSetting::DownloadFolder();
}

bool DesktopConfig::RefuseUnprovenPeers() const {
    return HostSetting::RefuseUnprovenPeers();
}

TransferLimits DesktopConfig::FileLimits() const {
    return TransferLimits{HostSetting::FilesAllowed(), HostSetting::MaxFileBytes(),
                          HostSetting::RefusedFileExtensions()};
}

std::optional<std::uint64_t> DesktopConfig::FileRateInCall() const {
    return HostSetting::FileRateInCall();
}
