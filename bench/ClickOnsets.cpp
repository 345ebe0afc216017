// Prints, one per line in milliseconds from the start of a raw recording (8000 Hz, mono,
// 16-bit signed little-endian), the moments where sound starts after at least 300 ms of quiet.
//   click_onsets FILE [THRESHOLD, 0 to 1, default 0.1]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [THRESHOLD]\n", argv[0]);
        return 2;
    }
    const double threshold = (argc > 2 ? std::atof(argv[2]) : 0.1) * 32767;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr int Rate = 8000;
    constexpr int QuietSamples = Rate * 300 / 1000;
    int quiet = QuietSamples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        if (std::abs(sample) >= threshold) {
            if (quiet >= QuietSamples) {
                std::printf("%.2f\n", static_cast<double>(i / 2) * 1000.0 / Rate);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return 0;
}
