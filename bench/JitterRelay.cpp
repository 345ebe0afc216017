// jitter_relay: a TCP relay that makes a LAN link uneven, for the voice benchmarks.
//   jitter_relay LISTEN_PORT TARGET_ADDRESS TARGET_PORT MAX_DELAY_MS
// Every connection to LISTEN_PORT is carried to the target. Both ways, each read of up to one
// voice frame (801 bytes) is held a random 0 to MAX_DELAY_MS before it is passed on, in the
// order read, as a busy network would. SIGUSR1 stalls the link once: nothing passes for 300 ms
// from then on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t FrameBytes = 801;
constexpr auto StallTime = std::chrono::milliseconds(300);

std::atomic<bool> stallAsked{false};
std::mutex stallMutex;
Clock::time_point stallEnd;

void AskStall(int) {
    stallAsked = true;
}

// The end of a stall that the signal asked for, started by the first read after it.
Clock::time_point StallEnd(Clock::time_point now) {
    const std::lock_guard lock(stallMutex);
    if (stallAsked.exchange(false)) {
        stallEnd = now + StallTime;
        std::fprintf(stderr, "jitter_relay: stalled for 300 ms\n");
    }
    return stallEnd;
}

struct Piece {
    std::string Bytes;
    Clock::time_point Due;
};

// One way of one connection: a reader that stamps each piece with its time to go, a writer
// that sends each when due.
class Way {
  public:
    Way(int from, int to, int maxDelayMs, unsigned seed)
        : from_(from), to_(to), delay_(0, maxDelayMs * 1000), random_(seed) {}

    void Run() {
        std::thread writer([this] { Write(); });
        Read();
        writer.join();
        shutdown(to_, SHUT_WR);
    }

  private:
    void Read() {
        Clock::time_point last = Clock::now();
        char buffer[FrameBytes];
        for (;;) {
            const ssize_t got = recv(from_, buffer, sizeof buffer, 0);
            const Clock::time_point now = Clock::now();
            const std::lock_guard lock(mutex_);
            if (got <= 0) {
                ended_ = true;
                ready_.notify_one();
                return;
            }
            Clock::time_point due = now + std::chrono::microseconds(delay_(random_));
            due = std::max({due, last, StallEnd(now)});
            last = due;
            pieces_.push_back({std::string(buffer, static_cast<std::size_t>(got)), due});
            ready_.notify_one();
        }
    }
    void Write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return ended_ || !pieces_.empty(); });
            if (pieces_.empty()) {
                return;
            }
            const Piece piece = pieces_.front();
            pieces_.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(piece.Due);
            std::size_t sent = 0;
            while (sent < piece.Bytes.size()) {
                const ssize_t n =
                    send(to_, piece.Bytes.data() + sent, piece.Bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    return;
                }
                sent += static_cast<std::size_t>(n);
            }
            lock.lock();
        }
    }

    int from_;
    int to_;
    std::uniform_int_distribution<int> delay_;
    std::mt19937 random_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Piece> pieces_;
    bool ended_ = false;
};

void NoDelay(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Carry(int client, sockaddr_in target, int maxDelayMs, unsigned seed) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        std::perror("jitter_relay: connect");
        close(client);
        close(server);
        return;
    }
    NoDelay(client);
    NoDelay(server);
    Way up(client, server, maxDelayMs, seed);
    Way down(server, client, maxDelayMs, seed + 1);
    std::thread upward([&up] { up.Run(); });
    down.Run();
    upward.join();
    close(client);
    close(server);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: jitter_relay LISTEN_PORT TARGET_ADDRESS TARGET_PORT MAX_DELAY_MS\n");
        return 2;
    }
    std::signal(SIGUSR1, AskStall);
    const int maxDelayMs = std::atoi(argv[4]);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[3])));
    if (inet_pton(AF_INET, argv[2], &target.sin_addr) != 1) {
        std::fprintf(stderr, "jitter_relay: bad address %s\n", argv[2]);
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, 16) != 0) {
        std::perror("jitter_relay: listen");
        return 1;
    }
    for (unsigned seed = 1;; seed += 2) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        std::thread(Carry, client, target, maxDelayMs, seed).detach();
    }
}
