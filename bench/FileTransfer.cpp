// Files between two programs, for docs/benchmarks.md: the real hub, file receiver and file
// sender, certified by one server key kept in KEYS (made there by whichever side comes first),
// inside TLS; and beside them the floor, a plain TCP copy with neither TLS nor hashing.
//   file_transfer receive PORT ADDRESS KEYS FOLDER
//       listens on ADDRESS:PORT as "amy", takes every offer into FOLDER, prints each transfer's
//       figures and ends after the first that ends (`serve`: never)
//   file_transfer send PORT ADDRESS KEYS PATH...
//       sends PATH... (files and folders) to amy at ADDRESS:PORT as "bob"; prints the time,
//       the rate and the sender's resident memory before, at most and after
//   FT_DIE_AT=0.5 file_transfer receive ...
//       the receiving program ends at once (as if killed) when half of the offer has arrived
//   file_transfer floor-receive PORT ADDRESS FILE | floor-send PORT ADDRESS FILE
//       the same bytes by blocking send and recv, 1 MiB at a time
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/session/FileReceiver.h"
#include "client/session/FileSender.h"
#include "client/session/Hub.h"
#include "platform/LargeBuffers.h"
#include "platform/PeerIdentity.h"
#include "platform/TlsIdentity.h"

namespace {

using Clock = std::chrono::steady_clock;

// The process's resident memory now and at most, in MiB, from /proc.
std::pair<double, double> ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double now = 0;
    double most = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            now = std::atof(line.c_str() + 6) / 1024;
        } else if (line.rfind("VmHWM:", 0) == 0) {
            most = std::atof(line.c_str() + 6) / 1024;
        }
    }
    return {now, most};
}

PeerIdentity CertifiedAs(const TlsIdentity& server, const std::string& name) {
    PeerIdentity identity;
    if (!identity.Certify(server.SignPeer(name, identity.PublicKeyPem()).toStdString())) {
        std::fprintf(stderr, "cannot certify %s\n", name.c_str());
        std::exit(1);
    }
    return identity;
}

int Connect(std::uint16_t port, const char* address) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            return descriptor;
        }
        ::close(descriptor);
        ::usleep(100000);
    }
    std::exit(1);
}

int Floor(bool sending, std::uint16_t port, const char* address, const char* path) {
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    std::uint64_t bytes = 0;
    if (sending) {
        const int socket = Connect(port, address);
        FILE* file = std::fopen(path, "rb");
        for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
            for (std::size_t sent = 0; sent < got;) {
                const ssize_t now = ::send(socket, buffer.data() + sent, got - sent, 0);
                if (now <= 0) {
                    return 1;
                }
                sent += static_cast<std::size_t>(now);
            }
            bytes += got;
        }
        std::fclose(file);
        ::shutdown(socket, SHUT_WR);
        char ignored = 0;
        static_cast<void>(::recv(socket, &ignored, 1, 0));  // the receiver closes when written
        ::close(socket);
    } else {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &at.sin_addr);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener, 1) != 0) {
            return 1;
        }
        const int socket = ::accept(listener, nullptr, nullptr);
        FILE* file = std::fopen(path, "wb");
        for (ssize_t got; (got = ::recv(socket, buffer.data(), buffer.size(), 0)) > 0;) {
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), file);
            bytes += static_cast<std::uint64_t>(got);
        }
        std::fflush(file);
        ::fsync(::fileno(file));
        std::fclose(file);
        ::close(socket);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("floor %s: %llu bytes in %.2f s, %.1f MB/s\n", sending ? "send" : "receive",
                static_cast<unsigned long long>(bytes), seconds, bytes / seconds / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s receive|serve|send PORT ADDRESS KEYS [FOLDER | PATH...]\n"
                     "       %s floor-receive|floor-send PORT ADDRESS FILE\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const char* address = argv[3];
    if (mode == "floor-send" || mode == "floor-receive") {
        return Floor(mode == "floor-send", port, address, argv[4]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KeepLargeBuffers();  // as the program does
    QApplication application(argc, argv);
    const TlsIdentity server = TlsIdentity::LoadOrMake(argv[4]);
    const auto before = ResidentMiB();
    const auto start = Clock::now();
    // How long the event loop stood still at most: a tick every 10 ms, and the widest gap
    // between two. A window would have stood as still.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    auto lastTick = Clock::now();
    double stillMs = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        stillMs =
            std::max(stillMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });
    tick.start(10);
    auto report = [&](const char* side, std::uint64_t bytes,
                      const std::optional<MessageText>& reason) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto after = ResidentMiB();
        std::printf(
            "%s: %s, %llu bytes in %.2f s, %.1f MB/s; resident %.1f MiB before, %.1f at "
            "most, %.1f after; the loop stood still %.0f ms at most\n",
            side, reason ? "ended early" : "all confirmed", static_cast<unsigned long long>(bytes),
            seconds, bytes / seconds / 1e6, before.first, after.second, after.first, stillMs);
        std::fflush(stdout);
    };
    if (mode == "receive" || mode == "serve") {
        if (argc != 6) {
            return 2;
        }
        const PeerIdentity amy = CertifiedAs(server, "amy");
        Hub hub(port, address, false);
        hub.Certified(amy.Key(), amy.HubConfiguration(), server.Certificate());
        hub.Open(false);
        FileReceiver receiver(hub, {}, false);
        receiver.SetFolder(argv[5]);
        std::uint64_t received = 0;
        receiver.OnOffer = [&](const FileReceiver::Offered& offered) {
            receiver.Answer(offered.Serial, true);
        };
        const double dieAt = qEnvironmentVariableIsSet("FT_DIE_AT")
                                 ? qEnvironmentVariable("FT_DIE_AT").toDouble()
                                 : 2.0;
        receiver.OnProgress = [&](std::uint64_t, std::uint64_t now, std::uint64_t total) {
            received = now;
            if (static_cast<double>(now) >= dieAt * static_cast<double>(total)) {
                std::printf("receive: ended by the bench at %llu bytes\n",
                            static_cast<unsigned long long>(now));
                std::fflush(stdout);
                std::_Exit(3);
            }
        };
        receiver.OnEnded = [&](std::uint64_t, const std::optional<MessageText>& reason) {
            report("receive", received, reason);
            if (mode == "receive") {
                QTimer::singleShot(0, &application, &QApplication::quit);
            }
        };
        return QApplication::exec();
    }
    const PeerIdentity bob = CertifiedAs(server, "bob");
    std::vector<std::filesystem::path> picked(argv + 5, argv + argc);
    auto gathered = FileSending::Gather(picked);
    if (!std::holds_alternative<std::vector<FileSending::Source>>(gathered)) {
        std::fprintf(stderr, "nothing to send\n");
        return 1;
    }
    FileFrames::TransferId id{};
    for (std::size_t i = 0; i < picked.size() && i < id.size(); ++i) {
        id[i] = static_cast<std::uint8_t>(std::hash<std::string>{}(picked[i].string()));
    }
    FileSender sender(std::get<std::vector<FileSending::Source>>(std::move(gathered)), id, port);
    sender.Certified(bob.Certificate(), bob.Key(), server.Certificate());
    int status = 1;
    bool going = false;
    sender.OnProgress = [&](std::uint64_t, std::uint64_t) {
        if (!going) {
            going = true;
            std::printf("send: going after %.3f s, %llu bytes held by the receiver already\n",
                        std::chrono::duration<double>(Clock::now() - start).count(),
                        static_cast<unsigned long long>(sender.Sending().Resumed()));
        }
    };
    sender.OnEnded = [&](const std::optional<MessageText>& reason) {
        report("send", sender.Sending().Sent() - sender.Sending().Resumed(), reason);
        status = reason ? 1 : 0;
        QTimer::singleShot(0, &application, &QApplication::quit);
    };
    sender.Open(address, "amy");
    QApplication::exec();
    return status;
}
