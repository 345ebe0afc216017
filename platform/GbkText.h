#pragma once

#include <QString>
#include <string>

// The widget boundary: below it every text is GBK bytes, above it a QString.
// A character that GBK cannot hold becomes "?".
QString FromGbk(const std::string& bytes);
std::string ToGbk(const QString& text);

// Memos show line breaks as newlines; texts hold them as CR LF.
QString FromGbkLines(const std::string& bytes);
std::string ToGbkLines(const QString& text);
