// Feeds arbitrary bytes to the server as its user file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/Clock.h"
#include "common/StreamError.h"
#include "server/core/PasswordHasher.h"
#include "server/core/UserDirectory.h"
#include "server/core/UserFile.h"

namespace {

// The folder is made on the first call and kept for the whole process, so each fuzzing process
// writes to a file of its own. mkdtemp writes the chosen name over the X's, hence the string that
// can be changed.
const std::string& FilePath() {
    static const std::string path = [] {
        std::string folder = "/tmp/kelvam-fuzz-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        return folder + "/Users.Lst";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        // The block closes the stream, so the bytes are on file before LoadUsers reads them.
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static const SystemClock clock;
    static const PasswordHasher hasher(PasswordHasher::CheapestCost);
    UserDirectory directory(clock, hasher);
    UserFile file(directory, hasher, clock, FilePath());
    try {
        file.LoadUsers();
    } catch (const StreamError&) {
        // Malformed input is expected; only crashes, leaks and huge allocations are faults.
    }
    // Checked after a StreamError too: users taken in before the bad part must also hold digests.
    for (const auto& user : directory.UserList()) {
        if (!PasswordHasher::IsDigest(user->Password)) {
            std::abort();
        }
    }
    return 0;
}
