// An office for KelvamS: a user file of USERS users (digests of the cheapest cost, so that the
// log-ons cost the bench little) is written, a KelvamS program is started on it, and each user
// logs on from a loopback address of its own. A share of them (CHANGES, 0 to 1; one half is
// every other user) are newer clients that keep a poll for changes standing at the server; the
// others poll "GetOnline:" every 30 s, the polls spread evenly over the period, as design clients
// do. Meanwhile users leave messages (one per user per hour on average) and log off and on again
// (20 times in an 8-hour day each). After the first period, for SECONDS, every full poll is
// timed from its send to the first byte of its answer; also counted: the bytes of online lists
// and of changes received, how long a log-on took to reach other clients (from the log-on's
// send to the first list or changes that show the user, on a tenth of each kind), the server's
// CPU time and resident memory.
//
//   office_load KELVAMS USERS SECONDS [CHANGES]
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
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/LoopbackLoad.h"
#include "common/RequestTexts.h"
#include "server/core/PasswordHasher.h"
#include "server/core/TUser.h"
#include "server/core/UserFile.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr double PollSeconds = 30.0;
constexpr double MessagesPerUserPerSecond = 1.0 / 3600.0;
constexpr double LogOnsPerUserPerSecond = 20.0 / (8 * 3600.0);
// How long a log-on is looked for in what other clients receive before it counts as lost.
constexpr double ArrivalGiveUpSeconds = 60.0;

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

// A log-on again of one user, as others look for it.
struct LogOn {
    std::string Row;  // what marks the user's row with an address: FieldSep, name, FieldSep
    Steady::time_point Sent;
};

struct Client {
    int descriptor = -1;
    bool changes = false;  // a newer client, on changes; else polling the whole list
    bool timed = false;    // looked at for how soon log-ons arrive
    Steady::time_point nextPoll;
    Steady::time_point sent;
    bool waiting = false;
    bool polling = false;   // the answer awaited is a full poll's
    bool watching = false;  // a poll for changes stands at the server
    std::string version;
    std::string pending;  // bytes of a changes answer not yet whole
    std::string tail;     // the end of the list read last, where a row may have been cut
    // Logged off: the log-on again goes once the log-off has stood alone for its quiet time.
    std::optional<Steady::time_point> logOnAt;
    // Log-ons not yet seen in what this client received, by index into the office's list.
    std::vector<std::size_t> unseen;
};

// Whether a list or changes show `row` with an address before it (someone who left has none).
bool Shows(std::string_view received, std::string_view row) {
    for (std::size_t at = received.find(row); at != std::string_view::npos;
         at = received.find(row, at + 1)) {
        if (at > 0 && received[at - 1] != '\x12' && received[at - 1] != '+') {
            return true;
        }
    }
    return false;
}

void Send(Client& client, const std::string& request) {
    ::send(client.descriptor, request.data(), request.size(), MSG_NOSIGNAL);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s KELVAMS USERS SECONDS [CHANGES]\n", argv[0]);
        return 2;
    }
    const int users = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const double changesShare = argc == 5 ? std::atof(argv[4]) : 0.0;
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
        Client& client = clients[static_cast<std::size_t>(i)];
        client.nextPoll = loggedOn + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(PollSeconds * i / users));
        // Every other user, or every one, as the share asks.
        client.changes = changesShare > 0 && std::fmod(i * changesShare, 1.0) + changesShare >= 1.0;
        // Every tenth client of each kind: with half on changes, those are the odd ones.
        client.timed = i % 10 < 2;
        if (client.changes) {
            client.nextPoll = loggedOn;  // the first poll for changes, at once
        }
    }
    std::printf("users=%d logged on in %.1f s\n", users,
                std::chrono::duration<double>(Steady::now() - start).count());

    // The first period counts from when every client on changes holds the whole list: in a
    // large office that first list, to everyone at once, takes a while of its own.
    const std::size_t onChanges = static_cast<std::size_t>(
        std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.changes; }));
    std::size_t listed = 0;
    auto measuring = Steady::time_point::max();
    auto end = Steady::time_point::max();
    const auto settle = [&] {
        measuring = Steady::now() + std::chrono::seconds(static_cast<int>(PollSeconds));
        end = measuring +
              std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
        if (onChanges > 0) {
            std::printf("every client on changes held the list %.1f s after the log-ons\n",
                        std::chrono::duration<double>(Steady::now() - loggedOn).count());
        }
    };
    if (onChanges == 0) {
        settle();
    }
    std::vector<double> latencies;
    std::vector<double> arrivalsFull;
    std::vector<double> arrivalsChanges;
    std::uint64_t listBytes = 0;
    std::uint64_t changesBytes = 0;
    std::uint64_t changesAnswers = 0;
    int lost = 0;
    std::vector<LogOn> logOns;
    long cpuBefore = -1;
    int messages = 0;
    int relogons = 0;
    // Per second, for the office: messages and log-offs with their log-ons again.
    const double eventRate = (MessagesPerUserPerSecond + LogOnsPerUserPerSecond) * users;
    const double messageShare =
        MessagesPerUserPerSecond / (MessagesPerUserPerSecond + LogOnsPerUserPerSecond);
    auto nextChange = Steady::now();
    // What a client received that shows log-ons it had not seen: each one's time is taken.
    const auto look = [&](Client& client, std::string_view received, Steady::time_point now,
                          std::optional<Steady::time_point> sentAfter) {
        if (!client.timed || Steady::now() < measuring) {
            return;
        }
        std::erase_if(client.unseen, [&](std::size_t index) {
            const LogOn& logOn = logOns[index];
            const double waited = std::chrono::duration<double>(now - logOn.Sent).count();
            if (sentAfter && *sentAfter < logOn.Sent) {
                return false;  // this list was asked for before the log-on
            }
            if (Shows(received, logOn.Row)) {
                (client.changes ? arrivalsChanges : arrivalsFull).push_back(waited * 1000.0);
                return true;
            }
            if (waited > ArrivalGiveUpSeconds) {
                ++lost;
                return true;
            }
            return false;
        });
    };
    while (Steady::now() < end) {
        const auto now = Steady::now();
        if (cpuBefore < 0 && now >= measuring) {
            cpuBefore = CpuMs(server);
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            if (client.logOnAt && now >= *client.logOnAt) {
                const std::string name = "user" + std::to_string(i);
                Send(client, RequestTexts::LoginRequest(name, "pw"));
                client.logOnAt.reset();
                client.sent = now;
                client.waiting = true;
                client.polling = false;
                if (now >= measuring) {
                    logOns.push_back({"\x11" + name + "\x11", now});
                    for (Client& other : clients) {
                        if (other.timed && &other != &client) {
                            other.unseen.push_back(logOns.size() - 1);
                        }
                    }
                }
                continue;
            }
            if (client.changes) {
                if (!client.waiting && !client.logOnAt && !client.watching &&
                    now >= client.nextPoll) {
                    Send(client, RequestTexts::GetChangesRequest(client.version, 5555));
                    client.watching = true;
                }
                continue;
            }
            if (!client.waiting && !client.logOnAt && now >= client.nextPoll) {
                ::send(client.descriptor, "GetOnline:", 10, MSG_NOSIGNAL);
                client.tail.clear();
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
                // A request takes the place of a poll standing at the server.
                client.watching = false;
                if (unit(random) < messageShare) {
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
                now + std::chrono::duration_cast<Steady::duration>(
                          std::chrono::duration<double>(-std::log(1.0 - unit(random)) / eventRate));
        }
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 5);
        for (int e = 0; e < ready; ++e) {
            Client& client = clients[events[static_cast<std::size_t>(e)].data.u64];
            char buffer[65536];
            ssize_t got = 0;
            std::size_t total = 0;
            std::string received;
            while ((got = ::recv(client.descriptor, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                total += static_cast<std::size_t>(got);
                if (client.changes || (client.polling && client.timed)) {
                    received.append(buffer, static_cast<std::size_t>(got));
                }
            }
            const auto now = Steady::now();
            if (client.changes) {
                // Changes answers end at their length; what follows answers the request sent.
                client.pending += received;
                while (client.pending.starts_with("Changes:")) {
                    const std::size_t sep = client.pending.find('\x11');
                    if (sep == std::string::npos) {
                        break;
                    }
                    const std::size_t whole =
                        sep + 1 + std::stoul(client.pending.substr(8, sep - 8));
                    if (client.pending.size() < whole) {
                        break;
                    }
                    const std::string answer = client.pending.substr(0, whole);
                    client.pending.erase(0, whole);
                    const std::size_t versionAt = sep + 1 + 6;
                    if (client.version.empty() && ++listed == onChanges) {
                        settle();
                    }
                    client.version =
                        answer.substr(versionAt, answer.find('\x11', versionAt) - versionAt);
                    client.watching = false;
                    if (now >= measuring) {
                        changesBytes += answer.size();
                        ++changesAnswers;
                    }
                    look(client, answer, now, std::nullopt);
                }
                const std::string_view prefix = "Changes:";
                if (!client.pending.empty() && !client.pending.starts_with(prefix) &&
                    !prefix.starts_with(client.pending)) {
                    client.pending.clear();
                    client.waiting = false;
                }
                if (!client.waiting && !client.logOnAt && !client.watching) {
                    Send(client, RequestTexts::GetChangesRequest(client.version, 5555));
                    client.watching = true;
                }
                continue;
            }
            if (client.polling && client.timed && total > 0) {
                // A row cut between two reads is found across them.
                received.insert(0, client.tail);
                look(client, received, now, client.sent);
                client.tail =
                    received.substr(received.size() - std::min<std::size_t>(received.size(), 64));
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
    const auto at = [](std::vector<double>& values, double p) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[static_cast<std::size_t>(p * (values.size() - 1))];
    };
    std::printf(
        "users=%d changes_share=%.2f polls=%zu p50=%.2f ms p99=%.2f ms max=%.2f ms messages=%d "
        "relogons=%d server_cpu=%.1f%% resident=%ld KiB lists=%.1f KB/s changes=%.1f KB/s "
        "(%.0f answers/s)\n",
        users, changesShare, latencies.size(), at(latencies, 0.5), at(latencies, 0.99),
        at(latencies, 1.0), messages, relogons,
        100.0 * static_cast<double>(cpu) / (seconds * 1000.0), LoopbackLoad::ResidentKiB(server),
        static_cast<double>(listBytes) / seconds / 1000.0,
        static_cast<double>(changesBytes) / seconds / 1000.0,
        static_cast<double>(changesAnswers) / seconds);
    for (auto [kind, arrivals] :
         {std::pair{"full", &arrivalsFull}, std::pair{"changes", &arrivalsChanges}}) {
        if (!arrivals->empty()) {
            std::printf(
                "log-on to its row, %s clients: %zu seen, p50=%.0f ms p99=%.0f ms "
                "max=%.0f ms\n",
                kind, arrivals->size(), at(*arrivals, 0.5), at(*arrivals, 0.99),
                at(*arrivals, 1.0));
        }
    }
    std::printf("log-ons not seen within %.0f s: %d\n", ArrivalGiveUpSeconds, lost);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}
