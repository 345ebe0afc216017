// Figures for the server core: the presence poll, saving and loading the user file (beside
// a plain write-and-sync of the same bytes), and one log-on with its password check.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "server/core/PasswordHasher.h"
#include "server/core/RequestDispatcher.h"
#include "server/core/UserDirectory.h"
#include "server/core/UserFile.h"

namespace {

// The benchmarks call the core classes directly in one process, so no socket or client is part of
// any figure. Each function builds its directory, hasher and files before its state loop, and only
// the loop is timed; the library may call a function again with more iterations, and then that
// setup is made anew. The three file benchmarks start from a SavedDirectory, whose file is already
// on disk, while the two dispatcher ones fill a directory in memory.
constexpr int Users = 64;
// The boards make up the bulk of the data: 64 users times 16 KiB is 1 MiB of text.
constexpr std::size_t BoardBytes = 16 * 1024;

// The files go to a folder under the working directory, on the disk being measured.
class BenchFolder {
  public:
    BenchFolder() {
        // mkdtemp writes the folder's final name over the six X's, so the pattern has to be a
        // writable string of our own.
        std::string pattern = "kelvam-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = std::filesystem::absolute(pattern).string();
    }
    ~BenchFolder() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string Address(int i) {
    return "192.168.0." + std::to_string(i + 1);
}

// 64 users, each with a digest at the server's cost and a 16 KiB board, saved once.
struct SavedDirectory {
    SavedDirectory() {
        // Digested once and shared by all users, since a digest at this cost is slow by design and
        // 64 of them would only lengthen the setup.
        const std::string digest = hasher.Digest("password");
        for (int i = 0; i < Users; ++i) {
            auto user = std::make_unique<TUser>();
            user->Name = "user" + std::to_string(i);
            user->Password = digest;
            user->Sex = "\xC4\xD0";
            user->Memo = "memo of user " + std::to_string(i);
            user->MsgBoard = std::string(BoardBytes, static_cast<char>('a' + i % 26));
            directory.AddLoadedUser(std::move(user));
        }
        file.SaveUsers();
    }
    // Needs the file to exist, which the constructor's SaveUsers sees to; file_size throws
    // otherwise.
    std::int64_t FileBytes() const {
        return static_cast<std::int64_t>(std::filesystem::file_size(folder.File("Users.Lst")));
    }

    // The order of these members matters: directory is built from clock and hasher, and file from
    // all the others. Destruction runs backwards, so file is gone before folder deletes what is on
    // disk.
    const SystemClock clock;
    const PasswordHasher hasher;
    UserDirectory directory{clock, hasher};
    const BenchFolder folder;
    UserFile file{directory, hasher, clock, folder.File("Users.Lst")};
};

void BM_DispatchGetOnline(benchmark::State& state) {
    const SystemClock clock;
    const PasswordHasher hasher(PasswordHasher::CheapestCost);
    UserDirectory directory(clock, hasher);
    RequestDispatcher dispatcher(directory, clock);
    for (int i = 0; i < Users; ++i) {
        auto user = std::make_unique<TUser>();
        user->Name = "user" + std::to_string(i);
        user->Password = hasher.Digest("pw");
        user->Memo = "memo";
        directory.AddLoadedUser(std::move(user));
        // The poll carries no name, only an address, so each user logs on from one of their own.
        dispatcher.DispatchNow("Login:user" + std::to_string(i) + "\x11pw", Address(i));
    }
    // The last to log on: the poll scans the whole online list.
    const std::string requester = Address(Users - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dispatcher.DispatchNow("GetOnline:", requester));
    }
}
BENCHMARK(BM_DispatchGetOnline);

void BM_SaveUsers(benchmark::State& state) {
    SavedDirectory saved;
    for (auto _ : state) {
        saved.file.SaveUsers();
    }
    state.SetBytesProcessed(state.iterations() * saved.FileBytes());
}
// Real time, because a thread waiting for the disk uses hardly any CPU time, and a rate based on
// CPU time would look far too high.
BENCHMARK(BM_SaveUsers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for a save: the same number of bytes written in 1 KiB pieces, then synced.
void BM_WriteAndSyncFloor(benchmark::State& state) {
    const SavedDirectory saved;
    const auto bytes = static_cast<std::size_t>(saved.FileBytes());
    const std::string piece(1024, 'x');
    const std::string path = saved.folder.File("plain");
    for (auto _ : state) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t done = 0; done < bytes; done += piece.size()) {
            // The last piece is cut to what remains: 2500 bytes go out as 1024, 1024 and 452.
            const auto size = std::min(piece.size(), bytes - done);
            if (::write(descriptor, piece.data(), size) != static_cast<ssize_t>(size)) {
                state.SkipWithError("write failed");
            }
        }
        ::fsync(descriptor);
        ::close(descriptor);
    }
    state.SetBytesProcessed(state.iterations() * saved.FileBytes());
}
BENCHMARK(BM_WriteAndSyncFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadUsers(benchmark::State& state) {
    const SavedDirectory saved;
    for (auto _ : state) {
        // A new directory for each round, so that every load starts from an empty one; building
        // and destroying it is part of the time.
        UserDirectory directory(saved.clock, saved.hasher);
        UserFile(directory, saved.hasher, saved.clock, saved.folder.File("Users.Lst")).LoadUsers();
        benchmark::DoNotOptimize(directory.UserList().size());
    }
}
BENCHMARK(BM_LoadUsers)->Unit(benchmark::kMicrosecond);

void BM_LogOnWithPasswordCheck(benchmark::State& state) {
    const SystemClock clock;
    const PasswordHasher hasher;
    UserDirectory directory(clock, hasher);
    RequestDispatcher dispatcher(directory, clock);
    // The literal is split after the separator because a hex escape takes in every hex digit that
    // follows: unsplit, the "a" of alice would be read as part of \x11.
    directory.RegisterUser(
        "secret\x11"
        "alice\x11\x11\x11\x11");
    for (auto _ : state) {
        benchmark::DoNotOptimize(dispatcher.DispatchNow("Login:alice\x11secret", "10.0.0.1"));
        // Logs alice off again so that the next round is a fresh log-on; this call is timed too.
        directory.LogoutUser("alice", "10.0.0.1");
    }
}
BENCHMARK(BM_LogOnWithPasswordCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
