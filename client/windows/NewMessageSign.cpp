#include "client/windows/NewMessageSign.h"

#include <QPainter>

QPixmap NewMessageSign() {
    QPixmap sign(15, 15);
    sign.fill(Qt::transparent);
    QPainter painter(&sign);
    // The envelope's body, then its flap as two lines meeting below the middle.
    painter.setPen(QColor(0x80, 0x00, 0x00));
    painter.setBrush(QColor(0xFF, 0xE0, 0x60));
    painter.drawRect(0, 3, 14, 9);
    painter.setPen(QPen(QColor(0xC0, 0x00, 0x00), 1));
    painter.drawLine(0, 3, 7, 9);
    painter.drawLine(7, 9, 14, 3);
    return sign;
}
