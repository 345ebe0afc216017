#pragma once

#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

#include "gateway/Gateway.h"

// KelvamW's configuration file (ini): where it listens, the server it hosts sessions for, the
// hubs' port range, its folders and its certificate.
//   [Gateway]  Listen=0.0.0.0  Port=8443  DataFolder=.  PageFolder=<beside the program>/page
//              Certificate=  Key=     (an administrator's PEM files; else its own, made once)
//   [Server]   Address=127.0.0.1  Port=6666
//   [Hubs]     First=20000  Last=20999
//   [Sessions] GraceSeconds=30
//   [Limits]   LogOnsPerMinute=10  PagesAtOnce=16  MessagesPerSecond=50   (per browser address)
struct GatewayConfig {
    GatewaySettings Settings;
    QHostAddress Listen = QHostAddress::Any;
    quint16 Port = 8443;
    QString CertificateFile;
    QString KeyFile;

    // What `file` says, the defaults where it says nothing; a missing file says nothing.
    static GatewayConfig Read(const QString& file, const QString& programFolder);
    // The TLS the gateway serves with: the administrator's files, or its own key and
    // certificate in the data folder, made at the first start. Throws StreamError (or
    // std::runtime_error for files that hold no certificate or key).
    QSslConfiguration Tls(QString& fingerprint) const;
};
