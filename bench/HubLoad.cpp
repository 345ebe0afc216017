// Load for a hub on 127.0.0.1: voice-frame-shaped messages of 801 bytes ("V", a header, then
// padding), each stamped with its sender, sequence number and sending time, so that every
// receiver counts what arrived, lost or out of order, and how late.
//
//   hub_load PORT fanout RECEIVERS MESSAGES
//       one sender, as fast as the slowest receiver allows (at most 64 messages ahead of it)
//   hub_load PORT voice PARTICIPANTS SECONDS RATE
//       every participant sends RATE messages a second and receives everybody else's
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Byte layout of a frame: 0-4 Magic, 5-6 sender, 7-10 sequence number, 11-18 sending time, then
// 'x' up to 801. The numbers stay in host byte order, since the same process writes and reads
// them.
constexpr std::size_t FrameBytes = 801;
constexpr std::string_view Magic = "VKVB1";
constexpr std::size_t Window = 64;

struct Participant {
    int descriptor = -1;
    std::string pending;                // bytes read but not yet a whole frame
    // Grown on demand and filled with -1, so a sender's first frame, number 0, counts as in order.
    std::vector<std::int64_t> lastSeq;  // per sender, the last sequence number seen
    std::size_t frames = 0;             // whole frames received
    std::size_t reordered = 0;
    std::size_t garbage = 0;  // bytes that were no frame
    // Both the count of frames sent and the next sequence number.
    std::uint32_t sent = 0;
    Clock::time_point nextSend;
};

int Connect(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(2);
    }
    // Without this, Nagle's algorithm could hold a frame back until earlier data is acknowledged,
    // and that wait would show up as latency.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return descriptor;
}

// Steady clock readings compare only within one machine's run; here sender and receiver share the
// process, so their difference is the delay.
std::int64_t Nanoseconds(Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

std::string Frame(std::uint16_t sender, std::uint32_t seq) {
    std::string frame(FrameBytes, 'x');
    std::memcpy(frame.data(), Magic.data(), Magic.size());
    const std::int64_t now = Nanoseconds(Clock::now());
    std::memcpy(frame.data() + 5, &sender, sizeof sender);
    std::memcpy(frame.data() + 7, &seq, sizeof seq);
    std::memcpy(frame.data() + 11, &now, sizeof now);
    return frame;
}

// The stamp is taken before the send, so time spent blocked on a full socket buffer counts as
// latency. The socket is blocking, and anything short of a whole frame ends the program.
// MSG_NOSIGNAL turns a closed connection into an error that can be printed instead of a killing
// signal.
void SendFrame(Participant& participant, std::uint16_t sender) {
    const std::string frame = Frame(sender, participant.sent++);
    if (::send(participant.descriptor, frame.data(), frame.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(frame.size())) {
        std::perror("send");
        std::exit(2);
    }
}

// Takes the whole frames off the participant's pending bytes; a frame cut by another
// sender's bytes is skipped up to the next frame's start.
void Receive(Participant& participant, std::vector<double>& latencies) {
    char buffer[65536];
    const ssize_t got = ::recv(participant.descriptor, buffer, sizeof buffer, 0);
    if (got <= 0) {
        std::fprintf(stderr, "a connection closed\n");
        std::exit(2);
    }
    // One reading serves all frames of this read, so a frame's latency includes its wait in the
    // socket buffer but not the parsing.
    const std::int64_t now = Nanoseconds(Clock::now());
    std::string& pending = participant.pending;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    while (pending.size() - at >= FrameBytes) {
        if (pending.compare(at, Magic.size(), Magic) != 0) {
            // With the next Magic 300 bytes on, 300 bytes count as garbage and parsing resumes
            // there; with none ahead, all pending bytes are dropped.
            const std::size_t next = pending.find(Magic, at + 1);
            const std::size_t skip = (next == std::string::npos ? pending.size() : next) - at;
            participant.garbage += skip;
            at += skip;
            continue;
        }
        std::uint16_t sender = 0;
        std::uint32_t seq = 0;
        std::int64_t stamp = 0;
        std::memcpy(&sender, pending.data() + at + 5, sizeof sender);
        std::memcpy(&seq, pending.data() + at + 7, sizeof seq);
        std::memcpy(&stamp, pending.data() + at + 11, sizeof stamp);
        if (sender >= participant.lastSeq.size()) {
            participant.lastSeq.resize(sender + 1u, -1);
        }
        // Counts steps backwards and repeats, not gaps. Since the last number is overwritten even
        // by a late frame, 0, 3, 1, 2 counts once: 1 follows 3, but 2 follows 1.
        if (static_cast<std::int64_t>(seq) <= participant.lastSeq[sender]) {
            ++participant.reordered;
        }
        participant.lastSeq[sender] = seq;
        ++participant.frames;
        // Nanoseconds to microseconds, the unit printed.
        latencies.push_back(static_cast<double>(now - stamp) / 1000.0);
        at += FrameBytes;
    }
    // Keeps the unfinished tail, under 801 bytes, for the next read to complete. Erasing once
    // after the loop avoids shifting the string for each frame.
    pending.erase(0, at);
}

// Sorts the caller's vector in place and takes p from 0 to 1. The index is rounded down: of 10
// values, p = 0.99 gives index 8, the second largest.
double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

int Fanout(std::uint16_t port, std::size_t receivers, std::uint32_t messages) {
    std::vector<Participant> peers(receivers + 1);  // peers[0] sends
    const int poller = ::epoll_create1(0);
    // The sender, peers[0], is left out of the poller, so nothing sent to it is ever read.
    for (std::size_t i = 1; i < peers.size(); ++i) {
        peers[i].descriptor = Connect(port);
        epoll_event interest{};
        interest.events = EPOLLIN;
        interest.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, peers[i].descriptor, &interest);
    }
    peers[0].descriptor = Connect(port);
    ::usleep(200000);  // every connection accepted before the first message
    std::vector<double> latencies;
    // Room for one latency per delivery, so the vector needn't be reallocated during the timed
    // loop.
    latencies.reserve(static_cast<std::size_t>(messages) * receivers);
    std::vector<epoll_event> events(peers.size());
    const auto start = Clock::now();
    // A lost message would keep the slowest receiver below the target forever; the deadline ends
    // the run and lets the loss be reported.
    const auto deadline = start + std::chrono::seconds(120);
    const auto slowest = [&] {
        std::size_t least = messages;
        for (std::size_t i = 1; i < peers.size(); ++i) {
            least = std::min(least, peers[i].frames);
        }
        return least;
    };
    while (slowest() < messages && Clock::now() < deadline) {
        // No frames are read inside this loop, so it fills the window in one burst: with the
        // slowest at 10, it sends until 74 are out.
        while (peers[0].sent < messages && peers[0].sent < slowest() + Window) {
            SendFrame(peers[0], 0);
        }
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 100);
        for (int e = 0; e < ready; ++e) {
            Receive(peers[events[static_cast<std::size_t>(e)].data.u64], latencies);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::size_t lost = 0;
    for (std::size_t i = 1; i < peers.size(); ++i) {
        // The cap keeps the unsigned subtraction from wrapping if a receiver got more than
        // expected.
        lost += messages - std::min<std::size_t>(messages, peers[i].frames);
    }
    std::printf("receivers=%zu messages=%u rate=%.0f/s p50=%.0fus p99=%.0fus lost=%zu\n", receivers,
                messages, messages / elapsed, Percentile(latencies, 0.50),
                Percentile(latencies, 0.99), lost);
    return lost == 0 ? 0 : 1;
}

// Sends by the clock, whatever has been received, unlike Fanout, whose receivers pace the sender.
int Voice(std::uint16_t port, std::size_t count, double seconds, double rate) {
    std::vector<Participant> peers(count);
    const int poller = ::epoll_create1(0);
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    for (std::size_t i = 0; i < count; ++i) {
        peers[i].descriptor = Connect(port);
        epoll_event interest{};
        interest.events = EPOLLIN;
        interest.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, peers[i].descriptor, &interest);
    }
    ::usleep(200000);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        // Spreads the first sends over one period: 4 participants at 50 a second start at 0, 5, 10
        // and 15 ms, not all at once.
        peers[i].nextSend = start + period * static_cast<long>(i) / static_cast<long>(count);
    }
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::vector<double> latencies;
    std::vector<epoll_event> events(peers.size());
    // Two seconds beyond the sending time let the last frames arrive before they count as lost.
    const auto stop = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(seconds + 2.0));
    while (Clock::now() < stop) {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            // Catches up after a delay: with a 20 ms period and 45 ms gone, the frames due at 0,
            // 20 and 40 go out together. Stepping from the due time, not from now, keeps the rate
            // from drifting.
            while (peers[i].sent < frames && peers[i].nextSend <= now) {
                SendFrame(peers[i], static_cast<std::uint16_t>(i));
                peers[i].nextSend += period;
            }
        }
        // The 1 ms limit keeps quiet sockets from delaying the next due send.
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 1);
        for (int e = 0; e < ready; ++e) {
            Receive(peers[events[static_cast<std::size_t>(e)].data.u64], latencies);
        }
    }
    std::size_t lost = 0;
    std::size_t reordered = 0;
    std::size_t garbage = 0;
    for (const Participant& peer : peers) {
        // Each participant expects everybody else's frames: 4 participants with 500 each make
        // 1500.
        lost += (count - 1) * frames - std::min<std::size_t>((count - 1) * frames, peer.frames);
        reordered += peer.reordered;
        garbage += peer.garbage;
    }
    std::printf(
        "participants=%zu frames_each=%u received=%zu lost=%zu reordered=%zu cut_bytes=%zu "
        "p50=%.0fus p99=%.0fus\n",
        count, frames, latencies.size(), lost, reordered, garbage, Percentile(latencies, 0.50),
        Percentile(latencies, 0.99));
    // Only loss fails the run; reordered frames and cut bytes are just printed.
    return lost == 0 ? 0 : 1;
}

}  // namespace

// Exit status 0 means nothing lost, 1 some loss, 2 wrong usage or a failed connection.
int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[2], "fanout") == 0) {
        return Fanout(static_cast<std::uint16_t>(std::atoi(argv[1])),
                      static_cast<std::size_t>(std::atoi(argv[3])),
                      static_cast<std::uint32_t>(std::atoi(argv[4])));
    }
    if (argc >= 6 && std::strcmp(argv[2], "voice") == 0) {
        return Voice(static_cast<std::uint16_t>(std::atoi(argv[1])),
                     static_cast<std::size_t>(std::atoi(argv[3])), std::atof(argv[4]),
                     std::atof(argv[5]));
    }
    std::fprintf(stderr,
                 "usage: %s PORT fanout RECEIVERS MESSAGES\n"
                 "       %s PORT voice PARTICIPANTS SECONDS RATE\n",
                 argv[0], argv[0]);
    return 2;
}
