// Guessers against one name on KelvamS at 127.0.0.1:PORT, inside TLS as a client of ours speaks:
// THREADS threads send wrong "Login:" for NAME nonstop, each attempt on a new connection from
// the next of ADDRESSES fixed loopback addresses (127.2.x.y), round and round. Meanwhile the
// name's user logs on with PASSWORD every five seconds, each time from an address that never
// tried (127.3.x.y, a new desk), timed from its connect, and off again. Prints per minute of the
// run how many guesses the server checked (answered "登录失败") and refused unchecked
// ("尝试次数过多，请稍后再试"), and the user's log-ons: how many went through, were refused, and
// their times.
//   guess_flood PORT SECONDS ADDRESSES THREADS NAME PASSWORD
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/LoopbackLoad.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view LoggedOn = "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6";     // 登录成功
constexpr std::string_view LogonFailed = "\xB5\xC7\xC2\xBC\xCA\xA7\xB0\xDC";  // 登录失败

// One request inside TLS on a new connection from `from`; the reply, empty when none came. The
// server's key is not checked: this is the bench's own server on loopback.
std::string Ask(SSL_CTX* context, std::uint16_t port, std::uint32_t from,
                const std::string& request, const std::string& after = {}) {
    in_addr source{htonl(from)};
    char dotted[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &source, dotted, sizeof dotted);
    const int descriptor = LoopbackLoad::Connect(port, dotted);
    std::string reply;
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, descriptor);
    char buffer[256];
    if (SSL_connect(tls) == 1 &&
        SSL_write(tls, request.data(), static_cast<int>(request.size())) > 0) {
        const int read = SSL_read(tls, buffer, sizeof buffer);
        if (read > 0) {
            reply.assign(buffer, static_cast<std::size_t>(read));
        }
        if (!after.empty()) {
            SSL_write(tls, after.data(), static_cast<int>(after.size()));
        }
    }
    SSL_shutdown(tls);
    SSL_free(tls);
    ::close(descriptor);
    return reply;
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Minute {
    long Checked = 0;
    long Refused = 0;
    int LoggedOn = 0;
    int UserRefused = 0;
    std::vector<double> Times;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PORT SECONDS ADDRESSES THREADS NAME PASSWORD\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto seconds = std::chrono::duration<double>(std::atof(argv[2]));
    const auto addresses = static_cast<std::uint32_t>(std::atoi(argv[3]));
    const int threads = std::atoi(argv[4]);
    const std::string name = argv[5];
    const std::string password = argv[6];
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);

    const auto started = Clock::now();
    const auto end = started + std::chrono::duration_cast<Clock::duration>(seconds);
    std::mutex lock;
    std::map<int, Minute> minutes;
    const auto minuteNow = [] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count() %
                                60);
    };
    std::atomic<std::uint32_t> next{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < threads; ++i) {
        guessers.emplace_back([&] {
            const std::string guess = "Login:" + name + '\x11' + "guess";
            while (Clock::now() < end) {
                const std::uint32_t from = 0x7F020000 + 1 + next++ % addresses;  // 127.2.x.y
                const std::string reply = Ask(context, port, from, guess);
                const std::lock_guard<std::mutex> held(lock);
                Minute& minute = minutes[minuteNow()];
                ++(reply.starts_with(LogonFailed) ? minute.Checked : minute.Refused);
            }
        });
    }
    std::uint32_t desk = 0x7F030000;  // 127.3.0.0
    while (Clock::now() + std::chrono::seconds(10) < end) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const auto start = Clock::now();
        const std::string reply =
            Ask(context, port, ++desk, "Login:" + name + '\x11' + password, "Logout:" + name);
        const double took = Milliseconds(Clock::now() - start);
        const std::lock_guard<std::mutex> held(lock);
        Minute& minute = minutes[minuteNow()];
        if (reply.starts_with(LoggedOn)) {
            ++minute.LoggedOn;
            minute.Times.push_back(took);
        } else {
            ++minute.UserRefused;
        }
    }
    for (std::thread& guesser : guessers) {
        guesser.join();
    }
    for (auto& [index, minute] : minutes) {
        std::sort(minute.Times.begin(), minute.Times.end());
        std::printf(
            "addresses=%u clock_minute=%02d guesses_checked=%ld guesses_refused=%ld "
            "user_logged_on=%d "
            "user_refused=%d user_median=%.0fms user_max=%.0fms\n",
            addresses, index, minute.Checked, minute.Refused, minute.LoggedOn, minute.UserRefused,
            minute.Times.empty() ? 0.0 : minute.Times[minute.Times.size() / 2],
            minute.Times.empty() ? 0.0 : minute.Times.back());
    }
    SSL_CTX_free(context);
    return 0;
}
