#include "platform/WindowFont.h"

QFont WindowFont() {
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(14);
    return font;
}
