#include "platform/Regional.h"

#include <QLocale>
#include <QRegularExpression>

#include "common/DateTimeText.h"
#include "platform/GbkText.h"

void ApplyRegionalSettings() {
    // The separator is whatever stands between the hour and the minute in the locale's format.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hour < 0) {
        return;
    }
    qsizetype start = hour;
    while (start < format.size() && (format[start] == u'h' || format[start] == u'H')) {
        ++start;
    }
    const qsizetype minute = format.indexOf(u'm', start);
    if (minute > start) {
        SetTimeSeparator(ToGbk(format.mid(start, minute - start)));
    }
}
