/*
 * Reads and writes the client's settings with a QSettings object opened afresh in each function,
 * so no value is held here between calls. The scope chosen decides who has the last word:
 * UserScope looks in the user's file first and then in the system's, while SystemScope skips the
 * user's file, which is how administrator's rules are read. Setters all go through Write, which
 * touches the user's file alone and throws when it fails. Readers never report an error: a missing
 * entry gives the default named beside it.
 */
#include "platform/HostSetting.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

#include "platform/GbkText.h"

namespace {

constexpr auto Key = "HostIP";
// The closing slash makes a QSettings group, so the address appended to it becomes a key inside
// that group.
constexpr auto ServerKeys = "ServerKeys/";
constexpr auto PlainServers = "PlainServers/";

void Write(const QString& key, const QVariant& value, const QString& what) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    settings.setValue(key, value);
    // setValue alone only changes memory and would reach the disk later, with nobody to hear of a
    // failure. Syncing here makes status() tell whether this very write succeeded.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // Error texts are GBK, like every text the error box shows.
        throw std::runtime_error(ToGbk(QStringLiteral("Cannot write ") + what +
                                       QStringLiteral(" to ") + settings.fileName()));
    }
}

// Names are GBK bytes, whatever they hold: in hex they make a key of any settings file.
QString ProvenPeerKey(const std::string& server, std::string_view name) {
    return QStringLiteral("ProvenPeers/") + QString::fromStdString(server) + QLatin1Char('-') +
           QString::fromLatin1(
               QByteArray(name.data(), static_cast<qsizetype>(name.size())).toHex());
}

}  // namespace

namespace HostSetting {

std::string ReadHostIP() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    return settings.value(Key).toString().toStdString();
}

void WriteHostIP(const std::string& address) {
    Write(QString::fromLatin1(Key), QString::fromStdString(address),
          QStringLiteral("the server address"));
}

// The administrator's pin comes first: a user's own file cannot replace it.
std::string ReadServerKey(const std::string& address) {
    // A lookup in user scope alone would find the user's entry before the system's, so the
    // system's pin has to be asked for separately and first.
    const std::string pinned = SystemServerKey(address);
    if (!pinned.empty()) {
        return pinned;
    }
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    return settings.value(QLatin1String(ServerKeys) + QString::fromStdString(address))
        .toString()
        .toStdString();
}

std::string SystemServerKey(const std::string& address) {
    const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Kq"));
    return settings.value(QLatin1String(ServerKeys) + QString::fromStdString(address))
        .toString()
        .toStdString();
}

bool PlainServerAccepted(const std::string& address) {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    return settings.value(QLatin1String(PlainServers) + QString::fromStdString(address), false)
        .toBool();
}

void AcceptPlainServer(const std::string& address) {
    Write(QLatin1String(PlainServers) + QString::fromStdString(address), true,
          QStringLiteral("the server in the clear"));
}

bool PeerProvedBefore(const std::string& server, std::string_view name) {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    return settings.value(ProvenPeerKey(server, name), false).toBool();
}

void RememberProvenPeer(const std::string& server, std::string_view name) {
    // The check saves rewriting the file at every call with a known peer. It also means that a
    // file that cannot be written throws only for a peer not yet recorded.
    if (!PeerProvedBefore(server, name)) {
        Write(ProvenPeerKey(server, name), true, QStringLiteral("a proven peer"));
    }
}

bool RefusePlainServers() {
    const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Kq"));
    return settings.value(QStringLiteral("Servers/RefusePlain"), false).toBool();
}

// Replaces the pin the user's file held for this address. While the system's file has a pin too,
// ReadServerKey goes on returning that one.
void WriteServerKey(const std::string& address, const std::string& fingerprint) {
    Write(QLatin1String(ServerKeys) + QString::fromStdString(address),
          QString::fromStdString(fingerprint), QStringLiteral("the server's key"));
}

bool ReadKeepHistory() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    return settings.value(QStringLiteral("History/Keep"), true).toBool();
}

void WriteKeepHistory(bool keep) {
    Write(QStringLiteral("History/Keep"), keep, QStringLiteral("the history setting"));
}

bool RefuseUnprovenPeers() {
    const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Kq"));
    return settings.value(QStringLiteral("Peers/RefuseUnproven"), false).toBool();
}

std::optional<std::uint16_t> HubPort() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    bool number = false;
    const uint port = settings.value(QStringLiteral("Hub/Port")).toUInt(&number);
    // A missing entry or a word leaves `number` false. The range check must come before the cast
    // to 16 bits, which would wrap: 65537 would turn into port 1.
    if (!number || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

bool FilesAllowed() {
    const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Kq"));
    return settings.value(QStringLiteral("Files/Enabled"), true).toBool();
}

std::uint64_t MaxFileBytes() {
    const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Kq"));
    // Text that is not a number converts to 0 as well, the value that stands for no limit.
    return settings.value(QStringLiteral("Files/MaxBytes"), 0).toULongLong();
}

std::vector<std::string> RefusedFileExtensions() {
    const QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Kq"));
    // QSettings reads "exe, bat" as a list already; one word comes as a text.
    QStringList words = settings.value(QStringLiteral("Files/RefusedExtensions")).toStringList();
    std::vector<std::string> extensions;
    // Joining and splitting again brings both forms to one word per entry, even when a list
    // element itself contains commas. "exe, .BAT" ends as "exe" and "bat".
    for (const QString& word : words.join(',').split(',', Qt::SkipEmptyParts)) {
        QString extension = word.trimmed().toLower();
        if (extension.startsWith('.')) {
            // Only the first dot goes: ".tar.gz" is kept as "tar.gz".
            extension.remove(0, 1);
        }
        // An entry of blanks or a lone dot has nothing left by now and is dropped.
        if (!extension.isEmpty()) {
            extensions.push_back(extension.toStdString());
        }
    }
    return extensions;
}

std::optional<std::uint64_t> FileRateInCall() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    bool number = false;
    const qulonglong megabytes =
        settings.value(QStringLiteral("Files/RateInCall")).toULongLong(&number);
    // A failed conversion gives 0 too, so `number` is what tells an unset entry (the default, 16
    // megabytes or 16000000 bytes a second) from a 0 the user wrote (no limit).
    if (!number) {
        return DefaultRateInCall * 1000000;
    }
    if (megabytes == 0) {
        return std::nullopt;
    }
    // The cap comes before the multiplication, so the product is at most 1000000000000 bytes a
    // second and cannot overflow 64 bits, however large the number in the file.
    return std::min<std::uint64_t>(megabytes, 1000000) * 1000000;
}

std::string DownloadFolder() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    const QString chosen = settings.value(QStringLiteral("Files/Folder")).toString();
    // An entry that is present but empty counts as unset.
    return (chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                             : chosen)
        .toStdString();
}

// Storing the empty text brings back the desktop's download folder, since DownloadFolder treats it
// as no choice. The folder is not checked or created here.
void SetDownloadFolder(const std::string& folder) {
    Write(QStringLiteral("Files/Folder"), QString::fromStdString(folder),
          QStringLiteral("the download folder"));
}

}  // namespace HostSetting
