#include "platform/GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>

// One converter per thread, made once: opening one looks the encoding up by name, which cost
// more than the text itself (a list of thousands of users decodes tens of thousands of
// fields). Stateless, each text is converted on its own.
QString FromGbk(const std::string& bytes) {
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToGbk(const QString& text) {
    thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromGbkLines(const std::string& bytes) {
    return FromGbk(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string ToGbkLines(const QString& text) {
    QString lines = text;
    return ToGbk(lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                     .replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
}
