// What a listener hears of voice frames that crossed a hub and a slow or cutting link.
//
//   voice_link speak ADDRESS PORT SPEAKERS SECONDS
//       SPEAKERS connections to the hub, each sending a frame every 50 ms and reading away
//       what the hub relays to it
//   voice_link listen ADDRESS PORT SECONDS read|joined
//       one connection to the hub that takes every read as one message, as the design's client
//       did, or joins them as the client now does; then prints what it heard
//   voice_link relay PORT ADDRESS PORT PIECE GAPMS
//       forwards both ways between connections to PORT and ADDRESS:PORT, in pieces of at most
//       PIECE bytes, GAPMS apart
//   voice_link jitter PORT ADDRESS PORT MAXMS
//       the same relay as a busy network: each read of up to one frame is held a random 0 to
//       MAXMS ms, both ways, in the order read; SIGUSR1 stalls it once, nothing passing for 300 ms
//
// A frame is "V" and 800 sound bytes: the speaker's number and the frame's sequence number,
// then a pattern that never holds the byte "V", so a "V" among the played bytes is a frame's
// start that was played as sound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/PeerForm.h"
#include "common/PeerTexts.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t FrameBytes = 1 + PeerTexts::VoiceFrameBytes;

int Connect(const char* address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        std::perror("connect");
        std::exit(2);
    }
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return descriptor;
}

void SendAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            std::perror("send");
            std::exit(2);
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Invites itself into the hub and waits for its "Accept".
int Join(const char* address, std::uint16_t port, const std::string& name) {
    const int descriptor = Connect(address, port);
    SendAll(descriptor, PeerTexts::InviteMessage(name));
    char answer[6];
    std::size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t read = ::recv(descriptor, answer + got, sizeof answer - got, 0);
        if (read <= 0) {
            std::fprintf(stderr, "the hub did not accept %s\n", name.c_str());
            std::exit(2);
        }
        got += static_cast<std::size_t>(read);
    }
    return descriptor;
}

std::string Frame(std::uint16_t speaker, std::uint32_t seq) {
    std::string frame(PeerTexts::Voice);
    frame.resize(FrameBytes);
    std::memcpy(frame.data() + 1, &speaker, sizeof speaker);
    std::memcpy(frame.data() + 3, &seq, sizeof seq);
    for (std::size_t i = 7; i < frame.size(); ++i) {
        frame[i] = static_cast<char>((seq + i) & 0x3F);
    }
    for (std::size_t i = 1; i < 7; ++i) {
        if (frame[i] == 'V') {
            frame[i] = 'W';  // no "V" among the sound bytes; the numbers only need to differ
        }
    }
    return frame;
}

int Speak(const char* address, std::uint16_t port, int speakers, int seconds) {
    std::vector<int> connections;
    for (int i = 0; i < speakers; ++i) {
        connections.push_back(Join(address, port, "speaker" + std::to_string(i)));
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto next = Clock::now();
    std::uint32_t seq = 0;
    char drain[65536];
    while (Clock::now() < end) {
        for (int i = 0; i < speakers; ++i) {
            SendAll(connections[static_cast<std::size_t>(i)],
                    Frame(static_cast<std::uint16_t>(i), seq));
        }
        ++seq;
        next += std::chrono::milliseconds(50);
        while (Clock::now() < next) {
            std::vector<pollfd> ready;
            for (const int descriptor : connections) {
                ready.push_back({descriptor, POLLIN, 0});
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            ::poll(ready.data(), ready.size(), static_cast<int>(std::max<long>(left.count(), 0)));
            for (const pollfd& one : ready) {
                if ((one.revents & POLLIN) != 0) {
                    ::recv(one.fd, drain, sizeof drain, MSG_DONTWAIT);
                }
            }
        }
    }
    std::printf("sent %u frames from each of %d speakers\n", seq, speakers);
    return 0;
}

struct Heard {
    std::size_t messages = 0;
    std::size_t wholeFrames = 0;
    std::size_t cutFrames = 0;      // voice messages that were not one frame as sent
    std::size_t playedBytes = 0;    // everything after the "V" of voice messages
    std::size_t neverCaptured = 0;  // of those, frame starts played as sound
    std::size_t dropped = 0;        // bytes of messages that began with no peer word
};

void Take(Heard& heard, std::string_view message) {
    ++heard.messages;
    if (!message.starts_with(PeerTexts::Voice)) {
        heard.dropped += message.size();
        return;
    }
    const std::string_view played = message.substr(1);
    heard.playedBytes += played.size();
    for (const char byte : played) {
        heard.neverCaptured += byte == 'V' ? 1 : 0;
    }
    if (message.size() == FrameBytes) {
        ++heard.wholeFrames;
    } else {
        ++heard.cutFrames;
    }
}

int Listen(const char* address, std::uint16_t port, int seconds, bool joined) {
    const int descriptor = Join(address, port, "listener");
    const JoinRule rule = PeerJoinRule();
    MessageJoiner joiner(rule);
    Heard heard;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto quietFrom = Clock::now();
    char buffer[65536];
    while (Clock::now() < end) {
        pollfd ready{descriptor, POLLIN, 0};
        ::poll(&ready, 1, 10);
        if (joined && joiner.Holding() &&
            Clock::now() - quietFrom > std::chrono::milliseconds(rule.QuietMs)) {
            Take(heard, *joiner.Flush());
        }
        if ((ready.revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        const std::string_view read(buffer, static_cast<std::size_t>(got));
        quietFrom = Clock::now();
        if (!joined) {
            Take(heard, read);
        } else {
            for (const std::string& message : joiner.Take(read)) {
                Take(heard, message);
            }
        }
    }
    std::printf(
        "%s: %zu messages, %zu whole frames, %zu cut frames, %zu bytes played of which %zu "
        "never captured, %zu bytes dropped\n",
        joined ? "joined" : "one read, one message", heard.messages, heard.wholeFrames,
        heard.cutFrames, heard.playedBytes, heard.neverCaptured, heard.dropped);
    return 0;
}

void Forward(int from, int to, std::size_t piece, int gapMs) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += piece) {
            if (at > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
            SendAll(to, std::string_view(buffer + at,
                                         std::min(piece, static_cast<std::size_t>(got) - at)));
        }
    }
}

std::atomic<bool> stallAsked{false};

void AskStall(int) {
    stallAsked = true;
}

// The end of the stall the signal asked for, which the first read after it starts.
Clock::time_point StallEnd(Clock::time_point now) {
    static std::mutex mutex;
    static Clock::time_point end;
    const std::lock_guard lock(mutex);
    if (stallAsked.exchange(false)) {
        end = now + std::chrono::milliseconds(300);
        std::fprintf(stderr, "voice_link: stalled for 300 ms\n");
    }
    return end;
}

// One way, unevenly: this thread stamps each read with its time to go, a writer sends each when
// it is due.
void ForwardUnevenly(int from, int to, int maxDelayMs, unsigned seed) {
    struct Piece {
        std::string Bytes;
        Clock::time_point Due;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Piece> pieces;
    bool ended = false;
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [&] { return ended || !pieces.empty(); });
            if (pieces.empty()) {
                return;
            }
            const Piece piece = std::move(pieces.front());
            pieces.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(piece.Due);
            SendAll(to, piece.Bytes);
            lock.lock();
        }
    });
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, maxDelayMs * 1000);
    Clock::time_point last = Clock::now();
    char buffer[FrameBytes];
    for (;;) {
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        const Clock::time_point now = Clock::now();
        const std::lock_guard lock(mutex);
        if (got <= 0) {
            ended = true;
            ready.notify_one();
            break;
        }
        last = std::max({now + std::chrono::microseconds(delayUs(random)), last, StallEnd(now)});
        pieces.push_back({std::string(buffer, static_cast<std::size_t>(got)), last});
        ready.notify_one();
    }
    writer.join();
    ::shutdown(to, SHUT_WR);
}

// Carries every connection to `listenPort` on to ADDRESS:PORT, each way by `forward`.
int Relay(std::uint16_t listenPort, const char* address, std::uint16_t port,
          const std::function<void(int from, int to)>& forward) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(listenPort);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener, 5) != 0) {
        std::perror("relay");
        return 2;
    }
    for (;;) {
        const int near = ::accept(listener, nullptr, nullptr);
        const int far = Connect(address, port);
        ::setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread(forward, near, far).detach();
        std::thread(forward, far, near).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "speak" && argc == 6) {
        return Speak(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3])), std::atoi(argv[4]),
                     std::atoi(argv[5]));
    }
    if (mode == "listen" && argc == 6) {
        return Listen(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3])), std::atoi(argv[4]),
                      std::strcmp(argv[5], "joined") == 0);
    }
    if (mode == "relay" && argc == 7) {
        const auto piece = static_cast<std::size_t>(std::atoi(argv[5]));
        const int gapMs = std::atoi(argv[6]);
        return Relay(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3],
                     static_cast<std::uint16_t>(std::atoi(argv[4])),
                     [piece, gapMs](int from, int to) { Forward(from, to, piece, gapMs); });
    }
    if (mode == "jitter" && argc == 6) {
        std::signal(SIGUSR1, AskStall);
        const int maxDelayMs = std::atoi(argv[5]);
        auto seeds = std::make_shared<std::atomic<unsigned>>(1);
        return Relay(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3],
                     static_cast<std::uint16_t>(std::atoi(argv[4])),
                     [maxDelayMs, seeds](int from, int to) {
                         ForwardUnevenly(from, to, maxDelayMs, (*seeds)++);
                     });
    }
    std::fprintf(stderr,
                 "usage: voice_link speak ADDRESS PORT SPEAKERS SECONDS\n"
                 "       voice_link listen ADDRESS PORT SECONDS read|joined\n"
                 "       voice_link relay PORT ADDRESS PORT PIECE GAPMS\n"
                 "       voice_link jitter PORT ADDRESS PORT MAXMS\n");
    return 2;
}
