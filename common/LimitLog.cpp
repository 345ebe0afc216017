/*
 * Prints a text to standard error once, remembering it in a process-wide set; one mutex covers the
 * lookup, the insertion and the output.
 */
#include "common/LimitLog.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace LimitLog {

void Once(std::string_view what) {
    static std::mutex guard;
    static std::set<std::string, std::less<>> told;
    const std::lock_guard<std::mutex> lock(guard);
    if (told.contains(what)) {
        return;
    }
    told.emplace(what);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
}

}  // namespace LimitLog
