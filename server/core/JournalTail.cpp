#include "server/core/JournalTail.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace {

constexpr std::size_t HeaderBytes = 32;
constexpr std::size_t FrameHeaderBytes = 24;
constexpr std::uint32_t LittleEndianMagic = 0x377f0682;
constexpr std::uint32_t BigEndianMagic = 0x377f0683;

std::uint32_t BigEndian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::uint32_t LittleEndian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[1]} << 8) | std::uint32_t{bytes[0]};
}

// The log's running checksum: pairs of words in the byte order its magic names, each frame's
// sum going on from the one before, so a frame checks only when everything before it does.
struct Checksum {
    bool bigEndian = false;
    std::array<std::uint32_t, 2> sum{0, 0};

    void Add(const unsigned char* bytes, std::size_t size) {
        for (std::size_t at = 0; at + 8 <= size; at += 8) {
            const std::uint32_t first =
                bigEndian ? BigEndian(bytes + at) : LittleEndian(bytes + at);
            const std::uint32_t second =
                bigEndian ? BigEndian(bytes + at + 4) : LittleEndian(bytes + at + 4);
            sum[0] += first + sum[1];
            sum[1] += second + sum[0];
        }
    }
    bool Matches(const unsigned char* stored) const {
        return BigEndian(stored) == sum[0] && BigEndian(stored + 4) == sum[1];
    }
};

}  // namespace

std::uint64_t UncommittedTail(const std::string& logFileName) {
    std::ifstream file(logFileName, std::ios::binary);
    const std::vector<unsigned char> log((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    if (log.size() < HeaderBytes) {
        return 0;
    }
    const std::uint32_t magic = BigEndian(log.data());
    const std::uint32_t pageBytes = BigEndian(log.data() + 8);
    if ((magic != LittleEndianMagic && magic != BigEndianMagic) || pageBytes < 512 ||
        pageBytes > 65536 || (pageBytes & (pageBytes - 1)) != 0) {
        return 0;
    }
    Checksum checksum{magic == BigEndianMagic, {0, 0}};
    checksum.Add(log.data(), 24);
    if (!checksum.Matches(log.data() + 24)) {
        return 0;  // a header never completed: the log holds nothing of this run
    }
    const unsigned char* salts = log.data() + 16;
    const std::size_t frameBytes = FrameHeaderBytes + pageBytes;

    // Valid frames run as long as the salts and the checksum hold; the log's content ends at the
    // last valid commit.
    std::size_t at = HeaderBytes;
    std::size_t committed = HeaderBytes;
    while (at + frameBytes <= log.size()) {
        const unsigned char* frame = log.data() + at;
        if (!std::equal(salts, salts + 8, frame + 8)) {
            break;
        }
        checksum.Add(frame, 8);
        checksum.Add(frame + FrameHeaderBytes, pageBytes);
        if (!checksum.Matches(frame + 16)) {
            break;
        }
        at += frameBytes;
        if (BigEndian(frame + 4) != 0) {
            committed = at;
        }
    }
    // Past it, whatever still carries this run's salts (or is too short to say) was written for
    // a commit that never completed.
    std::uint64_t tail = 0;
    for (at = committed; at < log.size(); at += frameBytes) {
        const unsigned char* frame = log.data() + at;
        const std::size_t left = log.size() - at;
        if (left >= 16 && !std::equal(salts, salts + 8, frame + 8)) {
            break;
        }
        tail += std::min(left, frameBytes);
    }
    return tail;
}
