// KelvamW: the gateway that serves the browser client and hosts each browser user's session.
//   KelvamW [--config FILE]   (FILE: /etc/kelvam/KelvamW.conf by default)
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "gateway/Gateway.h"
#include "gateway/GatewayConfig.h"
#include "platform/GbkText.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KelvamW"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Kelvam's gateway: the browser client, and a session for each of its users"));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("The configuration file."), QStringLiteral("file"),
        QStringLiteral("/etc/kelvam/KelvamW.conf"));
    parser.addOption(configOption);
    parser.process(app);

    const GatewayConfig config =
        GatewayConfig::Read(parser.value(configOption), QCoreApplication::applicationDirPath());
    QString fingerprint;
    QSslConfiguration tls;
    try {
        tls = config.Tls(fingerprint);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "KelvamW: %s\n", qPrintable(FromGbk(error.what())));
        return 1;
    }
    Gateway gateway(config.Settings);
    const quint16 port = gateway.Listen(config.Listen, config.Port, tls);
    if (port == 0) {
        std::fprintf(stderr, "KelvamW: cannot listen on port %u\n", config.Port);
        return 1;
    }
    std::printf("KelvamW key fingerprint (SHA-256): %s\n", qPrintable(fingerprint));
    std::printf("KelvamW listens on port %u: open https://<this machine>:%u/\n", port, port);
    std::fflush(stdout);
    return QCoreApplication::exec();
}
