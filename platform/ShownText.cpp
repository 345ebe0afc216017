#include "platform/ShownText.h"

namespace ShownText {

namespace {

bool Hidden(QChar c) {
    const char16_t unit = c.unicode();
    const bool bidi = unit == 0x061C || unit == 0x200E || unit == 0x200F ||
                      (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
    return c.category() == QChar::Other_Control || unit == 0x2028 || unit == 0x2029 || bidi;
}

}  // namespace

QString OneLine(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (Hidden(c)) {
            c = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

QString Name(const QString& text) {
    if (text.size() <= MaxNameCharacters) {
        return OneLine(text);
    }
    qsizetype cut = MaxNameCharacters;
    // A surrogate pair is one character: never split it.
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return OneLine(text.left(cut)) + QStringLiteral("…");
}

}  // namespace ShownText
