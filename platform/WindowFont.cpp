#include "platform/WindowFont.h"

#include <QStringList>

QFont WindowFont() {
    QFont font(QStringLiteral("SimSun"));
    // Where SimSun is missing, a CJK font of Debian's stands in for all of it, Latin letters
    // included, rather than the desktop's default font for those.
    font.setFamilies(QStringList{QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
                                 QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(14);
    return font;
}
