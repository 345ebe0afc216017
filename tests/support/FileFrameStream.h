#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/FileFrames.h"

// Bytes of a file that differ from place to place (and from `seed` to seed), so that a piece
// delivered at the wrong offset or from the wrong file shows.
inline std::string PatternedContent(std::uint64_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 13 % 241);
    }
    return bytes;
}

// The whole frames in a stream of file frames.
inline std::vector<FileFrames::Frame> FramesOf(const std::string& stream) {
    FileFrames::Reader reader;
    reader.Add(stream);
    std::vector<FileFrames::Frame> frames;
    while (auto frame = reader.Next()) {
        frames.push_back({frame->FrameKind, std::string(frame->Payload)});
    }
    return frames;
}
