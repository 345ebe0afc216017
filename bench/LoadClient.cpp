// Load for a server on loopback: many connections, each sending its request again as soon as
// the whole reply to the last one has come. Reports requests per second, p50 and p99 latency,
// connections dropped, and the server's resident memory.
//
//   load_client [--tls] PORT SECONDS CONNECTIONS REQUEST [SERVER_PID]
//
// With --tls every connection opens with a TLS handshake (OpenSSL, the server's certificate
// not checked: what is measured is the cost of the protected channel), done before the clock
// starts; requests and replies then go through the TLS records.
//
// Each connection asks once as it opens, and that first reply fixes the reply's length; a reply
// that the network cuts in pieces is put together again by that length, so a request is never
// sent early.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/LoopbackLoad.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Peer {
    int descriptor = -1;
    SSL* tls = nullptr;
    std::size_t replyLength = 0;  // 0 until the first reply
    std::size_t received = 0;
    Clock::time_point sent;
    bool dropped = false;
};

// The handshake on the connected, blocking socket; the connection then speaks through `peer.tls`.
void Secure(Peer& peer, SSL_CTX* context) {
    peer.tls = SSL_new(context);
    SSL_set_fd(peer.tls, peer.descriptor);
    if (SSL_connect(peer.tls) != 1) {
        std::fprintf(stderr, "TLS handshake failed\n");
        ERR_print_errors_fp(stderr);
        std::exit(2);
    }
}

ssize_t Send(const Peer& peer, const std::string& bytes) {
    if (peer.tls == nullptr) {
        return ::send(peer.descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    return SSL_write(peer.tls, bytes.data(), static_cast<int>(bytes.size()));
}

// What one readiness brings; with TLS, every record already taken in, so none waits unseen.
ssize_t Receive(const Peer& peer, char* buffer, std::size_t size) {
    if (peer.tls == nullptr) {
        return ::recv(peer.descriptor, buffer, size, 0);
    }
    ssize_t got = 0;
    do {
        const int read = SSL_read(peer.tls, buffer + got, static_cast<int>(size) - got);
        if (read <= 0) {
            return got > 0 ? got : -1;
        }
        got += read;
    } while (SSL_pending(peer.tls) > 0 && static_cast<std::size_t>(got) < size);
    return got;
}

}  // namespace

int main(int argc, char** argv) {
    const bool tls = argc > 1 && std::string(argv[1]) == "--tls";
    if (tls) {
        --argc;
        ++argv;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s [--tls] PORT SECONDS CONNECTIONS REQUEST [SERVER_PID]\n",
                     argv[0]);
        return 2;
    }
    SSL_CTX* context = tls ? SSL_CTX_new(TLS_client_method()) : nullptr;
    if (context != nullptr) {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const double seconds = std::atof(argv[2]);
    const int count = std::atoi(argv[3]);
    const std::string request = argv[4];

    std::vector<Peer> peers(static_cast<std::size_t>(count));
    const int poller = ::epoll_create1(0);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        // An address per connection, as an office's clients come: the server caps what one
        // address may hold.
        const std::string from =
            "127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        peers[i].descriptor = LoopbackLoad::Connect(port, from.c_str());
        if (context != nullptr) {
            Secure(peers[i], context);
        }
        // Asked once as it opens, as every real client does at once: a server ends connections
        // that stay silent, and opening a thousand takes a while. The first reply fixes the
        // reply's length (a single read: the connection is otherwise quiet).
        char first[65536];
        const bool asked = Send(peers[i], request) == static_cast<ssize_t>(request.size());
        const ssize_t got = asked ? Receive(peers[i], first, sizeof first) : -1;
        peers[i].replyLength = got > 0 ? static_cast<std::size_t>(got) : 0;
        peers[i].dropped = got <= 0;
        epoll_event interest{};
        interest.events = EPOLLIN;
        interest.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, peers[i].descriptor, &interest);
    }

    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    const auto send = [&](Peer& peer) {
        peer.sent = Clock::now();
        peer.received = 0;
        if (Send(peer, request) != static_cast<ssize_t>(request.size())) {
            peer.dropped = true;
        }
    };
    for (Peer& peer : peers) {
        send(peer);
    }
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::vector<epoll_event> events(peers.size());
    char buffer[65536];
    while (Clock::now() < end) {
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 100);
        for (int e = 0; e < ready; ++e) {
            Peer& peer = peers[events[static_cast<std::size_t>(e)].data.u64];
            const ssize_t got = Receive(peer, buffer, sizeof buffer);
            if (got <= 0) {
                peer.dropped = true;
                ::epoll_ctl(poller, EPOLL_CTL_DEL, peer.descriptor, nullptr);
                continue;
            }
            peer.received += static_cast<std::size_t>(got);
            if (peer.replyLength == 0) {
                peer.replyLength = peer.received;
            }
            if (peer.received >= peer.replyLength) {
                latencies.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - peer.sent).count());
                send(peer);
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long resident =
        argc > 5 ? LoopbackLoad::ResidentKiB(static_cast<pid_t>(std::atol(argv[5]))) : -1;
    const auto dropped =
        std::count_if(peers.begin(), peers.end(), [](const Peer& peer) { return peer.dropped; });
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
    };
    std::printf(
        "%sconnections=%d requests=%zu rate=%.0f/s p50=%.0fus p99=%.0fus dropped=%ld rss=%ldKiB\n",
        tls ? "tls " : "", count, latencies.size(), latencies.size() / elapsed, percentile(0.50),
        percentile(0.99), static_cast<long>(dropped), resident);
    for (Peer& peer : peers) {
        SSL_free(peer.tls);
        ::close(peer.descriptor);
    }
    SSL_CTX_free(context);
    return dropped == 0 ? 0 : 1;
}
