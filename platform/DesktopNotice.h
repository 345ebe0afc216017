#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

// A notice through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), under the program's name and icon. One click on it runs OnClicked. Each notice
// takes the place of the one before, so a hidden window piles nothing up. Where no service runs,
// or no bus, nothing is shown and nothing fails. The session bus is reached with the first
// notice, not at start: where none runs, finding that out can take a while.
class DesktopNotice : public QObject {
    Q_OBJECT

  public:
    DesktopNotice() = default;
    // Tests give a bus of their own.
    explicit DesktopNotice(QDBusConnection bus);
    void UseBus(QDBusConnection bus);

    void Show(const QString& summary, const QString& body);
    // The service's id of the notice shown last; 0 until the service has answered.
    uint Id() const { return shown_; }

    std::function<void()> OnClicked;

  private slots:
    void ActionInvoked(uint id, const QString& action);

  private:
    QDBusConnection bus_{QString()};
    bool busChosen_ = false;
    uint shown_ = 0;
};
