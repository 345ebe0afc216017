#include "platform/HostSetting.h"

#include <QSettings>
#include <stdexcept>

#include "platform/GbkText.h"

namespace {

constexpr auto Key = "HostIP";

}  // namespace

namespace HostSetting {

std::string ReadHostIP() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    return settings.value(Key).toString().toStdString();
}

void WriteHostIP(const std::string& address) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kq"));
    settings.setValue(Key, QString::fromStdString(address));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // Error texts are GBK, like every text the error box shows.
        throw std::runtime_error(
            ToGbk(QStringLiteral("Cannot write the server address to ") + settings.fileName()));
    }
}

}  // namespace HostSetting
