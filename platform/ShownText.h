#pragma once

#include <QString>

// What a name, a file name or a reason from a peer or the server becomes where it stands in a
// line of our own: a status line, a caption, a question, a notification. Such a text is shown
// as the characters it holds and nothing else: no line break that would start a line of the
// sender's choosing, no control character, and no bidirectional control that would turn the
// rest of the line around ("exe.txt" posing as "txt.exe"). Each of those shows as U+FFFD,
// where the reader sees that something stood.
namespace ShownText {

QString OneLine(const QString& text);
// A person's name: one line, and at most MaxNameCharacters of it, marked "…" where cut.
inline constexpr int MaxNameCharacters = 64;
QString Name(const QString& text);

}  // namespace ShownText
