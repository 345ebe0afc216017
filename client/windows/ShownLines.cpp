/*
 * Copies a text line by line, cutting each overlong line and noting its full length after the cut.
 */
#include "client/windows/ShownLines.h"

namespace ShownLines {

QString Of(const QString& text) {
    QString shown;
    qsizetype start = 0;
    // With <= the empty line after a final newline gets its pass: "a\n" has size 2, and start goes
    // 0, 2, 3.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = text.size();
        }
        const qsizetype length = end - start;
        if (length > MaxShownCharacters) {
            qsizetype cut = start + MaxShownCharacters;
            // A surrogate pair is one character: never split it.
            if (text.at(cut - 1).isHighSurrogate()) {
                --cut;
            }
            shown += QStringView(text).mid(start, cut - start);
            shown += QStringLiteral("……（此行共%1字，全文见历史）").arg(length);
        } else {
            shown += QStringView(text).mid(start, length);
        }
        // Only a newline that was in the text is put back, so the last line gains none.
        if (end < text.size()) {
            shown += QLatin1Char('\n');
        }
        start = end + 1;
    }
    return shown;
}

}  // namespace ShownLines
