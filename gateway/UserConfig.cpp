#include "gateway/UserConfig.h"

#include <QByteArray>
#include <QSettings>
#include <QVariant>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

QString Key(const std::string& group, const std::string& name) {
    return QString::fromStdString(group) + "/" +
           QString::fromLatin1(QByteArray::fromStdString(name).toHex());
}

}  // namespace

// A user's folder is named by the name's bytes in hex: no name climbs out of the data folder
// or meets another's.
UserConfig::UserConfig(fs::path dataFolder, const std::string& user, Rules rules)
    : dataFolder_(std::move(dataFolder)),
      folder_(dataFolder_ / "users" / QByteArray::fromStdString(user).toHex().toStdString()),
      rules_(std::move(rules)) {}

QString UserConfig::Settings() const {
    return QString::fromStdString((folder_ / "settings.ini").string());
}

void UserConfig::MakeFolder() {
    std::error_code error;
    fs::create_directories(folder_, error);
    fs::permissions(dataFolder_ / "users", fs::perms::owner_all, error);
    fs::permissions(folder_, fs::perms::owner_all, error);
}

void UserConfig::Write(const QString& file, const QString& key, const QVariant& value) {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw std::runtime_error("cannot write " + file.toStdString());
    }
}

std::string UserConfig::ServerKey(const std::string& address) const {
    const QSettings settings(QString::fromStdString((dataFolder_ / "gateway.ini").string()),
                             QSettings::IniFormat);
    return settings.value(QStringLiteral("ServerKeys/") + QString::fromStdString(address))
        .toString()
        .toStdString();
}

void UserConfig::PinServerKey(const std::string& address, const std::string& fingerprint) {
    Write(QString::fromStdString((dataFolder_ / "gateway.ini").string()),
          QStringLiteral("ServerKeys/") + QString::fromStdString(address),
          QString::fromStdString(fingerprint));
}

bool UserConfig::PeerProvedBefore(const std::string& server, std::string_view name) const {
    const QSettings settings(Settings(), QSettings::IniFormat);
    return settings.value(Key("ProvenPeers", server + "-" + std::string(name))).toBool();
}

void UserConfig::RememberProvenPeer(const std::string& server, std::string_view name) {
    Write(Settings(), Key("ProvenPeers", server + "-" + std::string(name)), true);
}

bool UserConfig::KeepHistory() const {
    const QSettings settings(Settings(), QSettings::IniFormat);
    return settings.value(QStringLiteral("History/Keep"), true).toBool();
}

void UserConfig::SetKeepHistory(bool keep) {
    Write(Settings(), QStringLiteral("History/Keep"), keep);
}

fs::path UserConfig::HistoryFolder() const {
    return folder_ / "history";
}

fs::path UserConfig::DownloadFolder() const {
    return folder_ / "received";
}
