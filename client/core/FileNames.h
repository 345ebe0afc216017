#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <variant>
#include <vector>

#include "common/MessageText.h"

// The names a sender offers, judged before a byte is written: each is a path relative to the
// receiver's download folder, parted by '/', in UTF-8 (the file system's own text, so every
// name a sender's desktop holds survives, which GBK would not). Nothing in it may climb out of
// that folder or mean something else to the file system than it says.
namespace FileNames {

enum class Fault : std::uint8_t {
    Empty,      // no name, or an empty part ("a//b", a trailing '/')
    Dots,       // "." or ".." as a part
    Absolute,   // starts with '/'
    Backslash,  // another system's separator, read differently by whoever opens it
    Control,    // NUL or another control character
    TooLong,    // a part over 255 bytes, or the whole over 4,096
    NotUtf8,    // bytes that are no UTF-8 text
    TooDeep,    // more than 64 folders down
};

inline constexpr std::size_t MaxPartBytes = 255;
inline constexpr std::size_t MaxPathBytes = 4096;
inline constexpr std::size_t MaxDepth = 64;

// The parts of `offered`, each a plain name, or what is wrong with it.
std::variant<std::vector<Utf8Text>, Fault> Parts(std::string_view offered);

// What the user is told of a refused name.
MessageText Said(Fault fault);

// `wanted` when nothing is there, else the first of "name (2).ext", "name (3).ext"... that is
// free: a received file never replaces one the user has. `taken` says whether a path is used.
std::filesystem::path Unused(const std::filesystem::path& wanted,
                             bool (*taken)(const std::filesystem::path&));

// The extension of a file's name as an administrator lists it: lower case, without the dot;
// empty when there is none (".profile" has none).
std::string Extension(std::string_view name);

bool ValidUtf8(std::string_view text);

}  // namespace FileNames
