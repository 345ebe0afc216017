#pragma once

#include <QIcon>
#include <QString>

class QSystemTrayIcon;
class QWidget;

// A main window's icon in the notification area. Minimising puts the icon there and hides the
// window; a left click on the icon shows a hidden window and hides a shown one. Where the
// desktop has no notification area, minimising leaves the window minimised in the task bar, so
// it never goes out of reach.
class TrayIcon {
  public:
    TrayIcon(QWidget& window, const QString& tip, const QIcon& picture);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon();

    // Adding an icon that is there already changes nothing.
    void AddTrayIcon();
    void DeleteTrayIcon();
    bool IsAdded() const { return added_; }

    // The window was minimised.
    void SysCommand();
    // The left button was released over the icon.
    void TrayNotify();

    // A 32 x 32 picture of one letter on a coloured ground, the programs' own icons.
    static QIcon Picture(const QColor& ground, QChar letter);

  private:
    QWidget& window_;
    QSystemTrayIcon* icon_;
    bool added_ = false;
};
