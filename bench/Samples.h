#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// What the bench programs share to report timings: milliseconds of a steady-clock duration, and
// a line of count, p50, p99 and maximum.
namespace Samples {

inline double Milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

inline void Report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double p) {
        return samples.empty() ? 0.0 : samples[static_cast<std::size_t>(p * (samples.size() - 1))];
    };
    std::printf("%s: n=%zu p50=%.3f ms p99=%.3f ms max=%.3f ms\n", what, samples.size(), at(0.5),
                at(0.99), samples.empty() ? 0.0 : samples.back());
}

}  // namespace Samples
