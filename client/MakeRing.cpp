// make_ring: writes the client's ring sound, a wave file of our own making, to the path given.
// Two short bursts of a two-tone bell (440 Hz and 480 Hz), 16-bit mono at 22050 Hz.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <vector>

namespace {

constexpr std::uint32_t SampleRate = 22050;

void PutLittleEndian(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::vector<std::int16_t> Samples() {
    std::vector<std::int16_t> samples;
    const auto burst = [&](double seconds) {
        const auto count = static_cast<std::size_t>(seconds * SampleRate);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / SampleRate;
            // A quick rise and a smooth fall, so neither edge clicks.
            const double envelope = std::min(1.0, t / 0.01) * std::exp(-4.0 * t);
            const double tone =
                std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 480 * t);
            samples.push_back(static_cast<std::int16_t>(12000 * envelope * tone / 2));
        }
    };
    const auto silence = [&](double seconds) {
        samples.insert(samples.end(), static_cast<std::size_t>(seconds * SampleRate), 0);
    };
    burst(0.4);
    silence(0.2);
    burst(0.4);
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_ring <wave file>\n";
        return 2;
    }
    const std::vector<std::int16_t> samples = Samples();
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
    std::ofstream out(argv[1], std::ios::binary);
    out.write("RIFF", 4);
    PutLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittleEndian(out, 16, 4);              // format chunk size
    PutLittleEndian(out, 1, 2);               // PCM
    PutLittleEndian(out, 1, 2);               // mono
    PutLittleEndian(out, SampleRate, 4);      // samples per second
    PutLittleEndian(out, SampleRate * 2, 4);  // bytes per second
    PutLittleEndian(out, 2, 2);               // bytes per sample
    PutLittleEndian(out, 16, 2);              // bits per sample
    out.write("data", 4);
    PutLittleEndian(out, dataBytes, 4);
    for (const std::int16_t sample : samples) {
        PutLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
    }
    out.close();
    if (!out) {
        std::cerr << "make_ring: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
