// Log-on flood against KelvamS on 127.0.0.1:PORT: FLOODERS threads flood the server nonstop,
// each attempt on a new connection from a new loopback address (127.1.x.y), so no per-address
// limit spares the server the work. Meanwhile one client polls "GetOnline:" back to back from
// 127.0.0.2 and another logs NAME on with PASSWORD once a second from 127.0.0.3 (and off
// again), timed from its connect, as the user waits for it. Prints the polls' p50, p99 and max
// round trip, the log-ons' median, p99 and max and how many were refused, and how many flood
// attempts were answered.
//   logon_flood PORT SECONDS FLOODERS NAME PASSWORD
//       wrong "Login:" for NAME
//   logon_flood PORT SECONDS FLOODERS NAME PASSWORD FLOOD_NAME FLOOD_PASSWORD
//       "Login:" for another user, FLOOD_NAME, with its right password
//   logon_flood PORT SECONDS STALLED NAME PASSWORD stall
//       STALLED connections, opened by four threads, that open a TLS handshake (one byte,
//       0x16) and say nothing more; prints how long opening them took, and how many the server
//       had ended once the last had waited past its deadline (12 s)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

// Opens `count` connections from addresses of their own that each send the first byte of a
// TLS handshake and nothing more; the descriptors that could be opened.
std::vector<int> Stall(std::uint16_t port, int count, std::atomic<std::uint32_t>& nextAddress) {
    std::vector<int> stalled;
    for (int i = 0; i < count; ++i) {
        const int descriptor = Connect(port, ++nextAddress);
        if (descriptor >= 0 && ::send(descriptor, "\x16", 1, MSG_NOSIGNAL) == 1) {
            stalled.push_back(descriptor);
        } else if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    return stalled;
}

// How many of `stalled` the server has ended.
std::size_t Ended(const std::vector<int>& stalled) {
    std::size_t ended = 0;
    for (const int descriptor : stalled) {
        pollfd ready{descriptor, POLLIN, 0};
        char byte = 0;
        if (::poll(&ready, 1, 0) > 0 && ::recv(descriptor, &byte, 1, MSG_DONTWAIT) <= 0) {
            ++ended;
        }
    }
    return ended;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: %s PORT SECONDS FLOODERS NAME PASSWORD [FLOOD_NAME FLOOD_PASSWORD "
                     "| stall]\n",
                     argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto seconds = std::chrono::duration<double>(std::atof(argv[2]));
    const int flooders = std::atoi(argv[3]);
    const std::string name = argv[4];
    const std::string password = argv[5];
    const bool stall = argc == 7 && std::string(argv[6]) == "stall";
    const std::string flood = argc == 8 ? "Login:" + std::string(argv[6]) + '\x11' + argv[7]
                                        : "Login:" + name + '\x11' + "wrong";
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);

    std::atomic<std::uint32_t> nextAddress{0x7F010000};  // 127.1.0.0
    std::atomic<long> attempts{0};
    std::vector<std::thread> threads;
    constexpr int StallThreads = 4;
    std::vector<std::vector<int>> stalled(StallThreads);
    std::atomic<int> opening{stall ? StallThreads : 0};
    Clock::time_point opened;
    const auto started = Clock::now();
    if (stall) {
        rlimit descriptors{};
        ::getrlimit(RLIMIT_NOFILE, &descriptors);
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
        for (int i = 0; i < StallThreads; ++i) {
            threads.emplace_back([&, i] {
                stalled[i] = Stall(port, flooders / StallThreads, nextAddress);
                if (--opening == 0) {
                    opened = Clock::now();
                }
            });
        }
    }
    for (int i = 0; !stall && i < flooders; ++i) {
        threads.emplace_back([&] {
            while (Clock::now() < end) {
                const int descriptor = Connect(port, ++nextAddress);
                if (descriptor < 0) {
                    continue;
                }
                if (Exchange(descriptor, flood)) {
                    ++attempts;
                }
                ::close(descriptor);
            }
        });
    }
    std::vector<double> logons;
    int refused = 0;
    threads.emplace_back([&] {
        while (Clock::now() + std::chrono::seconds(1) < end) {
            const auto start = Clock::now();
            const int descriptor = Connect(port, 0x7F000003);
            const std::string logon = "Login:" + name + '\x11' + password;
            char reply[64] = {};
            if (descriptor >= 0 &&
                ::send(descriptor, logon.data(), logon.size(), MSG_NOSIGNAL) > 0 &&
                ::recv(descriptor, reply, sizeof reply, 0) > 0) {
                logons.push_back(Milliseconds(Clock::now() - start));
                // Anything but "登录成功" (GBK) is a refusal.
                refused += std::string_view(reply, 8) == "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6" ? 0 : 1;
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
        "logon_p99=%.1fms logon_max=%.1fms logons=%zu refused=%d flood_answered=%ld",
        flooders, polls.size(), Percentile(polls, 0.5), Percentile(polls, 0.99),
        Percentile(polls, 1.0), Percentile(logons, 0.5), Percentile(logons, 0.99),
        Percentile(logons, 1.0), logons.size(), refused, attempts.load());
    if (stall) {
        std::this_thread::sleep_until(opened + std::chrono::seconds(12));
        std::size_t count = 0;
        std::size_t ended = 0;
        for (const std::vector<int>& some : stalled) {
            count += some.size();
            ended += Ended(some);
        }
        std::printf(" stalled=%zu opened_in=%.1fs ended_by_server=%zu", count,
                    std::chrono::duration<double>(opened - started).count(), ended);
    }
    std::printf("\n");
    return 0;
}
