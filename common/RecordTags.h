#pragma once

#include <cstdint>

// The tag byte in front of every value of a data file.
namespace RecordTags {
inline constexpr std::uint8_t Int8 = 0x02;
inline constexpr std::uint8_t Int16 = 0x03;
inline constexpr std::uint8_t Int32 = 0x04;
inline constexpr std::uint8_t ShortString = 0x06;
inline constexpr std::uint8_t LongString = 0x0C;
}  // namespace RecordTags
