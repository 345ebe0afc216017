/*
 * Ties a window's visibility to a tray icon: minimising shows the icon and hides the window, and a
 * click, arriving through the activated signal, toggles the window.
 */
#include "platform/TrayIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

// The window is the icon's Qt parent and deletes it, so this object has to go before the window
// does: its destructor still hides the icon.
TrayIcon::TrayIcon(QWidget& window, const QString& tip, const QIcon& picture)
    : window_(window), icon_(new QSystemTrayIcon(picture, &window)) {
    icon_->setToolTip(tip);
    QObject::connect(icon_, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) {
                             TrayNotify();
                         }
                     });
}

TrayIcon::~TrayIcon() {
    DeleteTrayIcon();
}

void TrayIcon::AddTrayIcon() {
    added_ = true;
    icon_->show();
}

void TrayIcon::DeleteTrayIcon() {
    added_ = false;
    icon_->hide();
}

void TrayIcon::SysCommand() {
    AddTrayIcon();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        window_.hide();
    }
}

void TrayIcon::TrayNotify() {
    if (window_.isVisible()) {
        window_.hide();
    } else {
        // showNormal also undoes the minimised state the window was hidden in.
        window_.showNormal();
        window_.activateWindow();
    }
}

QIcon TrayIcon::Picture(const QColor& ground, QChar letter) {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(ground);
    painter.setPen(QPen(ground.darker(160), 2));
    // The 2-pixel pen reaches one pixel beyond the rectangle, so an outline from 1 to 31 just
    // fills the 32-pixel picture.
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QString(letter));
    return QIcon(picture);
}
