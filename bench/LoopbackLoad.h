#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// What the load programs share: a connection to a server on loopback, and the server's memory.
namespace LoopbackLoad {

// A blocking connection to `port` on 127.0.0.1 without Nagle's delay, from the loopback address
// `from` when one is given. The server's backlog is only 5: an attempt that finds it full would
// wait out the kernel's growing SYN retries, so it is given up after 200 ms and made afresh
// (also while the server is still starting). Ends the program when none comes.
inline int Connect(std::uint16_t port, const char* from = nullptr) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        }
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        pollfd done{descriptor, POLLOUT, 0};
        int error = -1;
        socklen_t size = sizeof error;
        if (::poll(&done, 1, 200) == 1 &&
            ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
            ::fcntl(descriptor, F_SETFL, 0);
            const int on = 1;
            ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return descriptor;
        }
        ::close(descriptor);
        ::usleep(20000);
    }
    std::fprintf(stderr, "cannot connect to port %u\n", port);
    std::exit(2);
}

// The resident memory of process `pid`, from /proc; -1 when it cannot be read.
inline long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace LoopbackLoad
