#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// What a failing comparison of Qt texts prints: the text itself, not its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i == 0 ? "" : ", ");
        PrintTo(texts[i], out);
    }
    *out << '}';
}

// Bytes on the wire: printable ASCII as it is, everything else as \xNN.
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    static constexpr char Hex[] = "0123456789abcdef";
    *out << '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            *out << c;
        } else {
            *out << "\\x" << Hex[byte >> 4] << Hex[byte & 0xF];
        }
    }
    *out << '"';
}
