// An office for KelvamS: a user file of USERS users (digests of the cheapest cost, so that the
// log-ons cost the bench little) is written, a KelvamS program is started on it, and each user
// logs on from a loopback address of its own and then polls "GetOnline:" every 30 s, the
// polls spread evenly over the period, as the clients do. Meanwhile users leave messages (one
// per user per hour on average) and log off and on again (one per user per hour). After the
// first period, for SECONDS, every poll is timed from its send to the first byte of its
// answer; also counted: the online lists' bytes, the server's CPU time and resident memory.
//
//   office_load KELVAMS USERS SECONDS
//
// Run it in a network namespace of its own (bench/office.sh does): the server takes port 6666
// and the users 127.1.0.0/16.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/LoopbackLoad.h"
#include "common/RequestTexts.h"
#include "server/core/PasswordHasher.h"
#include "server/core/TUser.h"
#include "server/core/UserFile.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr double PollSeconds = 30.0;
constexpr double ChangesPerUserPerSecond = 1.0 / 3600.0;

std::string Address(int user) {
    return "127.1." + std::to_string(user / 250) + "." + std::to_string(user % 250 + 1);
}

long CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

struct Client {
    int descriptor = -1;
    Steady::time_point nextPoll;
    Steady::time_point sent;
    bool waiting = false;
    bool polling = false;  // the answer awaited is a poll's
    // Logged off: the log-on again goes once the log-off has stood alone for its quiet time.
    std::optional<Steady::time_point> logOnAt;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s KELVAMS USERS SECONDS\n", argv[0]);
        return 2;
    }
    const int users = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    {
        const PasswordHasher hasher(PasswordHasher::CheapestCost);
        const std::string digest = hasher.Digest("pw");
        std::vector<TUser> records(static_cast<std::size_t>(users));
        std::vector<const TUser*> pointers;
        for (int i = 0; i < users; ++i) {
            TUser& user = records[static_cast<std::size_t>(i)];
            user.Name = "user" + std::to_string(i);
            user.Password = digest;
            user.Sex = "\xC4\xD0";
            user.Memo = "room " + std::to_string(100 + i % 400);
            pointers.push_back(&user);
        }
        UserFile::Write(std::string(UserFile::FileName), pointers);
    }
    const pid_t server = ::fork();
    if (server == 0) {
        ::execl(argv[1], "KelvamS", static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // Everyone logs on, as at the start of a day: all the log-ons sent, then their answers.
    std::vector<Client> clients(static_cast<std::size_t>(users));
    const int poller = ::epoll_create1(0);
    const auto start = Steady::now();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < users; ++i) {
        Client& client = clients[static_cast<std::size_t>(i)];
        client.descriptor = LoopbackLoad::Connect(6666, Address(i).c_str());
        const std::string logon = RequestTexts::LoginRequest("user" + std::to_string(i), "pw");
        ::send(client.descriptor, logon.data(), logon.size(), MSG_NOSIGNAL);
        epoll_event interest{};
        interest.events = EPOLLIN;
        interest.data.u64 = static_cast<std::uint64_t>(i);
        ::epoll_ctl(poller, EPOLL_CTL_ADD, client.descriptor, &interest);
    }
    int answered = 0;
    std::vector<epoll_event> events(1024);
    while (answered < users) {
        const int ready =
            ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 30000);
        if (ready <= 0) {
            std::fprintf(stderr, "log-ons unanswered: %d\n", users - answered);
            return 1;
        }
        for (int e = 0; e < ready; ++e) {
            char buffer[256];
            if (::recv(clients[events[static_cast<std::size_t>(e)].data.u64].descriptor, buffer,
                       sizeof buffer, MSG_DONTWAIT) > 0) {
                ++answered;
            }
        }
    }
    const auto loggedOn = Steady::now();
    for (int i = 0; i < users; ++i) {
        clients[static_cast<std::size_t>(i)].nextPoll =
            loggedOn + std::chrono::duration_cast<Steady::duration>(
                           std::chrono::duration<double>(PollSeconds * i / users));
    }
    std::printf("users=%d logged on in %.1f s\n", users,
                std::chrono::duration<double>(Steady::now() - start).count());

    const auto measuring = Steady::now() + std::chrono::seconds(static_cast<int>(PollSeconds));
    const auto end = measuring + std::chrono::duration_cast<Steady::duration>(
                                     std::chrono::duration<double>(seconds));
    std::vector<double> latencies;
    std::uint64_t listBytes = 0;
    long cpuBefore = -1;
    int messages = 0;
    int relogons = 0;
    const double changeChance = ChangesPerUserPerSecond * users;  // per second, for the office
    auto nextChange = Steady::now();
    while (Steady::now() < end) {
        const auto now = Steady::now();
        if (cpuBefore < 0 && now >= measuring) {
            cpuBefore = CpuMs(server);
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            if (client.logOnAt && now >= *client.logOnAt) {
                const std::string on = RequestTexts::LoginRequest("user" + std::to_string(i), "pw");
                ::send(client.descriptor, on.data(), on.size(), MSG_NOSIGNAL);
                client.logOnAt.reset();
                client.sent = now;
                client.waiting = true;
                client.polling = false;
                continue;
            }
            if (!client.waiting && !client.logOnAt && now >= client.nextPoll) {
                ::send(client.descriptor, "GetOnline:", 10, MSG_NOSIGNAL);
                client.sent = now;
                client.waiting = true;
                client.polling = true;
                client.nextPoll += std::chrono::seconds(static_cast<int>(PollSeconds));
            }
        }
        // Messages and log-offs with log-ons again, each at the office's hourly rate.
        if (now >= nextChange) {
            const int user = static_cast<int>(unit(random) * users);
            Client& client = clients[static_cast<std::size_t>(user)];
            if (!client.waiting && !client.logOnAt) {
                const std::string name = "user" + std::to_string(user);
                if (unit(random) < 0.5) {
                    const std::string request = RequestTexts::PutMsgRequest(
                        "user" + std::to_string((user + 1) % users), name, "see you at three");
                    ::send(client.descriptor, request.data(), request.size(), MSG_NOSIGNAL);
                    client.sent = now;
                    client.waiting = true;
                    client.polling = false;
                    ++messages;
                } else {
                    const std::string off = RequestTexts::LogoutRequest(name);
                    ::send(client.descriptor, off.data(), off.size(), MSG_NOSIGNAL);
                    client.logOnAt = now + std::chrono::milliseconds(400);
                    ++relogons;
                }
            }
            nextChange =
                now + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(
                          -std::log(1.0 - unit(random)) / (2 * changeChance)));
        }
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 5);
        for (int e = 0; e < ready; ++e) {
            Client& client = clients[events[static_cast<std::size_t>(e)].data.u64];
            char buffer[65536];
            ssize_t got = 0;
            std::size_t total = 0;
            while ((got = ::recv(client.descriptor, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                total += static_cast<std::size_t>(got);
            }
            if (client.waiting && total > 0) {
                if (client.polling && Steady::now() >= measuring) {
                    latencies.push_back(
                        std::chrono::duration<double, std::milli>(Steady::now() - client.sent)
                            .count());
                }
                client.waiting = false;
            }
            if (client.polling && Steady::now() >= measuring) {
                listBytes += total;
            }
        }
    }
    const long cpu = CpuMs(server) - cpuBefore;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
    };
    std::printf(
        "users=%d polls=%zu p50=%.2f ms p99=%.2f ms max=%.2f ms messages=%d relogons=%d "
        "server_cpu=%.1f%% resident=%ld KiB lists=%.1f KB/s\n",
        users, latencies.size(), at(0.5), at(0.99), latencies.empty() ? 0.0 : latencies.back(),
        messages, relogons, 100.0 * static_cast<double>(cpu) / (seconds * 1000.0),
        LoopbackLoad::ResidentKiB(server), static_cast<double>(listBytes) / seconds / 1000.0);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}
