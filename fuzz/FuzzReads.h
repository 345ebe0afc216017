#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A fuzzer's input as a run of reads on several connections: reads are parted by the two bytes
// 0xFF 0x00, and the first byte of each (its selector) says which connection it came on and
// what else happens around it; an empty read is skipped.
struct FuzzRead {
    std::uint8_t Selector = 0;
    std::string_view Bytes;
};

inline std::optional<FuzzRead> NextRead(std::string_view& input) {
    constexpr std::string_view Parting("\xFF\x00", 2);
    while (!input.empty()) {
        const auto end = input.find(Parting);
        std::string_view read = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 2);
        if (!read.empty()) {
            return FuzzRead{static_cast<std::uint8_t>(read.front()), read.substr(1)};
        }
    }
    return std::nullopt;
}
