// Log-on flood against KelvamS on 127.0.0.1:PORT: FLOODERS threads send wrong "Login:" for NAME
// nonstop, each attempt on a new connection from a new loopback address (127.1.x.y), so no
// per-address limit spares the server a check. Meanwhile one client polls "GetOnline:" back to
// back from 127.0.0.2 and another logs NAME on with PASSWORD once a second from 127.0.0.3 (and
// off again). Prints the polls' p50, p99 and max round trip, the log-ons' median and max, and
// how many wrong attempts were answered.
//   logon_flood PORT SECONDS FLOODERS NAME PASSWORD
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(std::uint16_t port, std::uint32_t from) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    ::bind(descriptor, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return descriptor;
}

// Sends a request and waits for its reply (a single read; the replies here are short).
bool Exchange(int descriptor, const std::string& request) {
    if (::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        return false;
    }
    char buffer[4096];
    return ::recv(descriptor, buffer, sizeof buffer, 0) > 0;
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PORT SECONDS FLOODERS NAME PASSWORD\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto seconds = std::chrono::duration<double>(std::atof(argv[2]));
    const int flooders = std::atoi(argv[3]);
    const std::string name = argv[4];
    const std::string password = argv[5];
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);

    std::atomic<std::uint32_t> nextAddress{0x7F010000};  // 127.1.0.0
    std::atomic<long> attempts{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < flooders; ++i) {
        threads.emplace_back([&] {
            const std::string wrong = "Login:" + name + '\x11' + "wrong";
            while (Clock::now() < end) {
                const int descriptor = Connect(port, ++nextAddress);
                if (descriptor < 0) {
                    continue;
                }
                if (Exchange(descriptor, wrong)) {
                    ++attempts;
                }
                ::close(descriptor);
            }
        });
    }
    std::vector<double> logons;
    threads.emplace_back([&] {
        while (Clock::now() + std::chrono::seconds(1) < end) {
            const int descriptor = Connect(port, 0x7F000003);
            const auto start = Clock::now();
            if (descriptor >= 0 && Exchange(descriptor, "Login:" + name + '\x11' + password)) {
                logons.push_back(Milliseconds(Clock::now() - start));
                const std::string logout = "Logout:" + name;
                ::send(descriptor, logout.data(), logout.size(), MSG_NOSIGNAL);
            }
            ::usleep(100000);
            ::close(descriptor);
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        }
    });
    std::vector<double> polls;
    const int poller = Connect(port, 0x7F000002);
    while (poller >= 0 && Clock::now() < end) {
        const auto start = Clock::now();
        if (!Exchange(poller, "GetOnline:")) {
            break;
        }
        polls.push_back(Milliseconds(Clock::now() - start));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::printf(
        "flooders=%d polls=%zu p50=%.2fms p99=%.2fms max=%.2fms logon_median=%.1fms "
        "logon_max=%.1fms wrong_answered=%ld\n",
        flooders, polls.size(), Percentile(polls, 0.5), Percentile(polls, 0.99),
        Percentile(polls, 1.0), Percentile(logons, 0.5), Percentile(logons, 1.0), attempts.load());
    return 0;
}
