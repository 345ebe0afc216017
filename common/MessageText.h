#pragma once

#include <string>
#include <string_view>

// Every text on the wire and in the data files: GBK bytes, any byte value allowed,
// lengths and cuts counted in bytes.
using MessageText = std::string;
// Text in UTF-8: only what the client's own history database keeps, whose full-text indexes
// read UTF-8. Everything else below the widgets, user texts of the cores included, is GBK.
using Utf8Text = std::string;

inline constexpr char FieldSep = '\x11';
inline constexpr char RecSep = '\x12';
inline constexpr std::string_view CrLf = "\r\n";

// Splits `text` at its first FieldSep: returns the bytes before it and leaves `text` holding
// the bytes after it. Without a separator the field is empty and `text` stays whole, so a
// trailing token that no separator follows is never taken.
std::string_view SplitField(std::string_view& text);

// True when `text` begins with `prefix`, byte for byte; `payload` then holds the rest.
bool MatchCommand(std::string_view text, std::string_view prefix, std::string_view& payload);
