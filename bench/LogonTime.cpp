// What TLS adds to a log-on: the real server's host (its own password cost, on its worker)
// and the client's one connection type in one process on loopback. Each round opens a
// connection, sends "Login:" and waits for "登录成功", in turns: with TLS (the key pinned in a
// settings folder of the bench's own); in the clear as the wire always was (a plain socket,
// no TLS tried); and through the connection type to a server that offers no TLS, whose hello
// is refused before it logs on in the clear.
//
//   logon_time ROUNDS
//       Prints the median and the 90th percentile of each, in milliseconds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "client/session/ServerConnection.h"
#include "client/windows/DesktopConfig.h"
#include "common/Clock.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "server/ServerHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestClock.h"

namespace {

// One log-on through a fresh connection, in milliseconds; negative when it failed.
double LogOnce(const char* address, std::uint16_t port) {
    ServerConnection connection(port, DesktopConfig::OfThisUser());
    connection.SetAddress(address);
    bool done = false;
    bool ok = false;
    connection.OnConnect = [&] { connection.Send(RequestTexts::LoginRequest("bench", "pw")); };
    connection.OnReply = [&](std::string_view reply) {
        ok = reply.starts_with(ReplyTexts::LoggedOn);
        done = true;
    };
    connection.OnLost = [&] { done = true; };
    QElapsedTimer clock;
    clock.start();
    connection.Open();
    if (!QTest::qWaitFor([&] { return done; }, 10000) || !ok) {
        return -1;
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    connection.Send(RequestTexts::LogoutRequest("bench"), false);
    connection.Finish();
    static_cast<void>(QTest::qWaitFor([] { return false; }, 5));
    return ms;
}

// The same with a plain socket, as a client of the wire as it stands.
double LogOnceInTheClear(std::uint16_t port) {
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                         10000)) {
        return -1;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const MessageText login = RequestTexts::LoginRequest("bench", "pw");
    socket.write(login.data(), static_cast<qint64>(login.size()));
    QByteArray reply;
    if (!QTest::qWaitFor(
            [&] {
                reply += socket.readAll();
                return reply.size() >= static_cast<qsizetype>(ReplyTexts::LoggedOn.size());
            },
            10000)) {
        return -1;
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const MessageText logout = RequestTexts::LogoutRequest("bench");
    socket.write(logout.data(), static_cast<qint64>(logout.size()));
    socket.disconnectFromHost();
    static_cast<void>(QTest::qWaitFor([] { return false; }, 5));
    return ms;
}

void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.2f ms, p90 %.2f ms over %zu log-ons\n", what, ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROUNDS\n", argv[0]);
        return 2;
    }
    const TempFolder settings;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.Path()));
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(settings.Path()));
    QCoreApplication application(argc, argv);
    const int rounds = std::atoi(argv[1]);
    // The log-on limits count per minute of the clock, and the bench logs one user on many
    // times a minute on purpose: every round is a minute later.
    TestClock clock;
    const TempFolder tlsFolder;
    const TempFolder plainFolder;
    ServerHost tls(clock, ServerHost::Settings{0, tlsFolder.File("Users.Lst")});
    ServerHost plain(clock, ServerHost::Settings{0, plainFolder.File("Users.Lst")});
    for (ServerHost* host : {&tls, &plain}) {
        host->OpenListener();
        host->Directory().RegisterUser(
            RequestTexts::RegistrationRecord({"pw", "bench", "", "", ""}));
    }
    tls.OfferTls();
    std::vector<double> withTls;
    std::vector<double> inTheClear;
    std::vector<double> oldServer;
    for (int round = 0; round < rounds; ++round) {
        clock.Set({2026, 12, 15, round / 60 % 24, round % 60, 0});
        // Pins are kept per address: the server without TLS is reached at another one.
        const double times[] = {LogOnce("127.0.0.1", tls.Listener().Port()),
                                LogOnceInTheClear(plain.Listener().Port()),
                                LogOnce("127.0.0.2", plain.Listener().Port())};
        if (*std::min_element(std::begin(times), std::end(times)) < 0) {
            std::fprintf(stderr, "a log-on failed\n");
            return 1;
        }
        withTls.push_back(times[0]);
        inTheClear.push_back(times[1]);
        oldServer.push_back(times[2]);
    }
    Report("TLS: handshake, key check, Login:", withTls);
    Report("in the clear, no TLS tried", inTheClear);
    Report("a server without TLS: hello refused, then Login: in the clear", oldServer);
    return 0;
}
