// What a change costs the server as the office grows: a user file of USERS users with boards
// of BOARD_KB KiB each is written, a KelvamS program (any build) is started on it in the
// working folder, and then
//   - MESSAGES "PutMsg:" are sent one after another on one connection, each timed from its
//     send to its answer, less the 150 ms quiet time its form waits for;
//   - a burst of 100 messages goes out on ten connections at once while an eleventh asks
//     "GetTime:" (whole by its form, answered at once) again and again, timed;
// and the server's resident memory is read.
//
//   store_load KELVAMS USERS BOARD_KB MESSAGES
//
// Run it in a network namespace of its own (bench/store.sh does): the server takes port 6666.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/LoopbackLoad.h"
#include "bench/Samples.h"
#include "server/core/TUser.h"
#include "server/core/UserFile.h"

namespace {

using Samples::Milliseconds;
using Samples::Report;

using Steady = std::chrono::steady_clock;
constexpr double QuietMs = 150.0;

// Waits for the first bytes of an answer and takes what follows them at once.
std::string Answer(int descriptor) {
    std::string reply;
    pollfd ready{descriptor, POLLIN, 0};
    int wait = 30000;
    while (::poll(&ready, 1, wait) > 0) {
        char buffer[65536];
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(got));
        wait = 0;
    }
    return reply;
}

std::string Message(int number) {
    return "PutMsg:user" + std::to_string(number % 50) + "\x11" + "note " + std::to_string(number) +
           " from the store bench\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s KELVAMS USERS BOARD_KB MESSAGES\n", argv[0]);
        return 2;
    }
    const int userCount = std::atoi(argv[2]);
    const std::size_t boardBytes = static_cast<std::size_t>(std::atoi(argv[3])) * 1024;
    const int messages = std::atoi(argv[4]);

    {
        std::vector<TUser> users(static_cast<std::size_t>(userCount));
        std::vector<const TUser*> pointers;
        for (int i = 0; i < userCount; ++i) {
            TUser& user = users[static_cast<std::size_t>(i)];
            user.Name = "user" + std::to_string(i);
            user.Password =
                "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA";
            user.Memo = "memo";
            user.MsgBoard.assign(boardBytes, 'b');
            pointers.push_back(&user);
        }
        UserFile::Write(std::string(UserFile::FileName), pointers);
    }
    std::ifstream written(std::string(UserFile::FileName), std::ios::ate | std::ios::binary);
    std::printf("users=%d board=%zu KiB file=%.1f MB\n", userCount, boardBytes / 1024,
                static_cast<double>(written.tellg()) / 1e6);

    const pid_t server = ::fork();
    if (server == 0) {
        ::execl(argv[1], "KelvamS", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int writer = LoopbackLoad::Connect(6666);
    Answer(writer);  // nothing: the connection stands once the server listens

    std::vector<double> answers;
    for (int i = 0; i < messages; ++i) {
        const std::string request = Message(i);
        const auto sent = Steady::now();
        ::send(writer, request.data(), request.size(), MSG_NOSIGNAL);
        Answer(writer);
        answers.push_back(Milliseconds(Steady::now() - sent) - QuietMs);
    }
    Report("PutMsg answer less the quiet time", answers);

    // The burst: ten writers at once, and one poller timing its answers meanwhile.
    std::vector<int> writers;
    for (int i = 0; i < 10; ++i) {
        writers.push_back(LoopbackLoad::Connect(6666));
    }
    const int poller = LoopbackLoad::Connect(6666);
    std::vector<double> polls;
    std::atomic<bool> done{false};
    std::thread burst([&] {
        for (int round = 0; round < 10; ++round) {
            for (int i = 0; i < 10; ++i) {
                const std::string request = Message(1000 + round * 10 + i);
                ::send(writers[static_cast<std::size_t>(i)], request.data(), request.size(),
                       MSG_NOSIGNAL);
            }
            for (const int descriptor : writers) {
                Answer(descriptor);
            }
        }
        done = true;
    });
    while (!done) {
        const auto sent = Steady::now();
        ::send(poller, "GetTime:", 8, MSG_NOSIGNAL);
        Answer(poller);
        polls.push_back(Milliseconds(Steady::now() - sent));
    }
    burst.join();
    Report("GetTime during a burst of 100 messages", polls);
    std::printf("resident=%ld KiB (%.1f KiB per user)\n", LoopbackLoad::ResidentKiB(server),
                static_cast<double>(LoopbackLoad::ResidentKiB(server)) / userCount);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    for (const int descriptor : writers) {
        ::close(descriptor);
    }
    ::close(poller);
    ::close(writer);
    return 0;
}
