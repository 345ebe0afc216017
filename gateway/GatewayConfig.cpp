#include "gateway/GatewayConfig.h"

#include <QFile>
#include <QSettings>
#include <QSslKey>
#include <stdexcept>

#include "platform/TlsIdentity.h"

GatewayConfig GatewayConfig::Read(const QString& file, const QString& programFolder) {
    const QSettings ini(file, QSettings::IniFormat);
    const auto text = [&ini](const char* key, const QString& otherwise) {
        return ini.value(QString::fromLatin1(key), otherwise).toString();
    };
    const auto port = [&ini](const char* key, quint16 otherwise) {
        bool number = false;
        const uint value = ini.value(QString::fromLatin1(key)).toUInt(&number);
        return number && value > 0 && value <= 65535 ? static_cast<quint16>(value) : otherwise;
    };
    GatewayConfig config;
    config.Listen = QHostAddress(text("Gateway/Listen", QStringLiteral("0.0.0.0")));
    config.Port = port("Gateway/Port", 8443);
    config.CertificateFile = text("Gateway/Certificate", QString());
    config.KeyFile = text("Gateway/Key", QString());
    GatewaySettings& settings = config.Settings;
    settings.DataFolder = text("Gateway/DataFolder", QStringLiteral(".")).toStdString();
    settings.PageFolder =
        text("Gateway/PageFolder", programFolder + QStringLiteral("/page")).toStdString();
    settings.Server = text("Server/Address", QStringLiteral("127.0.0.1")).toStdString();
    settings.ServerPort = port("Server/Port", 6666);
    settings.HubFirst = port("Hubs/First", 20000);
    settings.HubLast = std::max(port("Hubs/Last", 20999), settings.HubFirst);
    settings.GraceMs = ini.value(QStringLiteral("Sessions/GraceSeconds"), 30).toInt() * 1000;
    const auto most = [&ini](const char* key, int otherwise) {
        bool number = false;
        const int value = ini.value(QString::fromLatin1(key)).toInt(&number);
        return number && value > 0 ? value : otherwise;
    };
    AddressLimits::Most& limits = settings.Limits;
    limits.LogOnsPerMinute = most("Limits/LogOnsPerMinute", limits.LogOnsPerMinute);
    limits.PagesAtOnce = most("Limits/PagesAtOnce", limits.PagesAtOnce);
    limits.MessagesPerSecond = most("Limits/MessagesPerSecond", limits.MessagesPerSecond);
    return config;
}

QSslConfiguration GatewayConfig::Tls(QString& fingerprint) const {
    if (CertificateFile.isEmpty() || KeyFile.isEmpty()) {
        const TlsIdentity own = TlsIdentity::LoadOrMake(Settings.DataFolder.string());
        fingerprint = own.Fingerprint();
        return own.ServerConfiguration();
    }
    QFile certificateFile(CertificateFile);
    QFile keyFile(KeyFile);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + CertificateFile.toStdString() + " or " +
                                 KeyFile.toStdString());
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll());
    const QByteArray keyText = keyFile.readAll();
    QSslKey key(keyText, QSsl::Rsa);
    if (key.isNull()) {
        key = QSslKey(keyText, QSsl::Ec);
    }
    if (chain.isEmpty() || key.isNull()) {
        throw std::runtime_error("no certificate or key in " + CertificateFile.toStdString() +
                                 " and " + KeyFile.toStdString());
    }
    fingerprint = TlsIdentity::FingerprintOf(chain.first());
    QSslConfiguration tls = TlsIdentity::Serving(chain.first(), key, QSslSocket::VerifyNone);
    tls.setLocalCertificateChain(chain);
    return tls;
}
