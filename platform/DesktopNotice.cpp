#include "platform/DesktopNotice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString Click = QStringLiteral("default");

}  // namespace

DesktopNotice::DesktopNotice(QDBusConnection bus) {
    UseBus(std::move(bus));
}

void DesktopNotice::UseBus(QDBusConnection bus) {
    // Without this, clicks signalled on the former bus would still arrive here.
    bus_.disconnect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(ActionInvoked(uint, QString)));
    bus_ = std::move(bus);
    busChosen_ = true;
    // Ids count only for the service that gave them; 0 makes the next notice a new one.
    shown_ = 0;
    bus_.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(ActionInvoked(uint, QString)));
}

void DesktopNotice::Show(const QString& summary, const QString& body) {
    if (!busChosen_) {
        UseBus(QDBusConnection::sessionBus());
    }
    if (!bus_.isConnected()) {
        return;
    }
    QDBusMessage notify =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("kelvam")}};
    // A notification's body may be read as markup: names and file names in it are a peer's.
    notify << QStringLiteral("Kelvam") << shown_ << QStringLiteral("kelvam") << summary
           << body.toHtmlEscaped() << QStringList{Click, QStringLiteral("打开")} << hints << -1;
    // Asked without waiting: a service that is slow or missing holds nothing up.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isValid()) {
                    shown_ = reply.value();
                }
                call->deleteLater();
            });
}

void DesktopNotice::ActionInvoked(uint id, const QString& action) {
    // The signal tells of other programs' notices too: with shown_ at 7, a click on notice 9 is
    // passed over.
    if (id == shown_ && shown_ != 0 && action == Click && OnClicked) {
        OnClicked();
    }
}
