/*
 * Gives a test a D-Bus daemon of its own and an object on it that answers notification calls. A
 * test constructs PrivateBus, checks Running, takes a connection from Connect and hands it to
 * Register; calls to Notify that then arrive over the bus add to Shown. Qt delivers them through
 * the event loop, so it has to run before Shown is read.
 */
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <vector>

// The desktop's notification service as far as notices go: each one asked for is kept, and
// answered with a new id.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    static inline const QString Name = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");

    struct Notice {
        uint Id;
        QString App;
        uint Replaces;
        QString Icon;
        QString Summary;
        QString Body;
        QStringList Actions;
        QVariantMap Hints;
    };

    // The object is exported before the name is claimed, so a caller that sees the name finds the
    // object there.
    bool Register(QDBusConnection& bus) {
        return bus.registerObject(Path, this, QDBusConnection::ExportAllSlots) &&
               bus.registerService(Name);
    }

    std::vector<Notice> Shown;

  public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        static_cast<void>(timeout);
        // Ids run 1, 2, 3; a notice with `replaces` set still gets a new id and its own entry.
        Shown.push_back({++last_, app, replaces, icon, summary, body, actions, hints});
        return last_;
    }

  private:
    uint last_ = 0;
};

// A session bus of the test's own, ended with the test.
class PrivateBus {
  public:
    PrivateBus() {
        daemon_.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"),
             QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:tmpdir=/tmp")});
        // With no line within 5 seconds the address stays empty, and Running returns false.
        if (daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        // Qt keeps named connections open until they are disconnected by name.
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.kill();
        daemon_.waitForFinished();
    }
    // A connection of its own, closed with the bus.
    QDBusConnection Connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }
    bool Running() const { return !address_.isEmpty(); }

  private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};
