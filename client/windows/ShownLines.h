#pragma once

#include <QString>

// What the talk board shows of a text: every line as it is, but a line longer than
// MaxShownCharacters cut there and marked, with its length. Laying out a line of a million
// characters held the window for seconds; the whole line stays in the history.
namespace ShownLines {

inline constexpr int MaxShownCharacters = 4096;

QString Of(const QString& text);

}  // namespace ShownLines
