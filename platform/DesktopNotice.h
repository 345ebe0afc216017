#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

// A notice through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), under the program's name and icon. One click on it runs OnClicked. Each notice
// takes the place of the one before, so a hidden window piles nothing up. Where no service runs,
// or no bus, nothing is shown and nothing fails.
class DesktopNotice : public QObject {
    Q_OBJECT

  public:
    explicit DesktopNotice(QDBusConnection bus = QDBusConnection::sessionBus());
    // Tests give a bus of their own.
    void UseBus(QDBusConnection bus);

    void Show(const QString& summary, const QString& body);
    // The service's id of the notice shown last; 0 until the service has answered.
    uint Id() const { return shown_; }

    std::function<void()> OnClicked;

  private slots:
    void ActionInvoked(uint id, const QString& action);

  private:
    QDBusConnection bus_;
    uint shown_ = 0;
};
