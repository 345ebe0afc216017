#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Bytes as lower-case hexadecimal text, two digits each: a transfer's id as a folder name, a
// digest as the history shows it.
template <std::size_t Size>
std::string HexText(const std::array<std::uint8_t, Size>& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * Size);
    for (const std::uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}
