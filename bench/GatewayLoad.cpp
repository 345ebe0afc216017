// Browser sessions hosted by a running KelvamW, as pages open them: N WebSockets log N users on
// one after another, each timed from its "logon" to the first online list that lists it; then
// the gateway's resident memory and CPU are read from /proc while all N sit still.
//   gateway_load PORT GATEWAY-PID USERS REST-SECONDS   (users u0 … uN-1, password pw, registered)
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

long ResidentKb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// User and system time in clock ticks.
long CpuTicks(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t at = all.rfind(')') + 2;
    std::vector<std::string> fields;
    while (at < all.size()) {
        const std::size_t end = all.find(' ', at);
        fields.push_back(all.substr(at, end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return std::stol(fields.at(11)) + std::stol(fields.at(12));
}

bool Lists(const QJsonObject& online, const QString& name) {
    for (const QJsonValue row : online.value(QStringLiteral("rows")).toArray()) {
        if (row.toArray().at(1).toString() == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT GATEWAY-PID USERS REST-SECONDS\n", argv[0]);
        return 2;
    }
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(argv[1]);
    const std::string pid = argv[2];
    const int users = std::atoi(argv[3]);
    const int rest = std::atoi(argv[4]);
    const long before = ResidentKb(pid);
    std::vector<std::unique_ptr<QWebSocket>> pages;
    std::vector<double> times;
    for (int user = 0; user < users; ++user) {
        const QString name = QStringLiteral("u%1").arg(user);
        auto& page = pages.emplace_back(std::make_unique<QWebSocket>(origin));
        QWebSocket* socket = page.get();
        bool listed = false;
        QElapsedTimer timer;
        QObject::connect(socket, &QWebSocket::sslErrors, socket,
                         [socket](const QList<QSslError>&) { socket->ignoreSslErrors(); });
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, socket, [&, socket](const QString& text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                const QString kind = message.value(QStringLiteral("t")).toString();
                if (kind == QStringLiteral("logOnNeeded")) {
                    timer.start();
                    socket->sendTextMessage(QString::fromUtf8(
                        QJsonDocument(
                            QJsonObject{{"t", "logon"}, {"name", name}, {"password", "pw"}})
                            .toJson()));
                } else if (kind == QStringLiteral("online") && !listed && Lists(message, name)) {
                    listed = true;
                    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                } else if (kind == QStringLiteral("logOnFailed")) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(name),
                                 qPrintable(message.value("text").toString()));
                }
            });
        socket->open(QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(argv[1])));
        if (!QTest::qWaitFor([&] { return listed; }, 10000)) {
            std::fprintf(stderr, "%s was never listed\n", qPrintable(name));
            return 1;
        }
    }
    QTest::qWait(3000);  // the last sessions' first polls and certificates settle
    const long loaded = ResidentKb(pid);
    const long ticks = CpuTicks(pid);
    QElapsedTimer resting;
    resting.start();
    QTest::qWait(rest * 1000);
    const double cpu = static_cast<double>(CpuTicks(pid) - ticks) /
                       static_cast<double>(sysconf(_SC_CLK_TCK)) /
                       (static_cast<double>(resting.elapsed()) / 1000.0);
    std::sort(times.begin(), times.end());
    const auto at = [&times](double share) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(share * times.size()))];
    };
    std::printf("%d sessions: log-on to listed median %.1f ms, p99 %.1f ms, max %.1f ms\n", users,
                at(0.5), at(0.99), times.back());
    std::printf("gateway resident: %ld KiB before, %ld KiB with them: %.0f KiB a session\n", before,
                loaded, static_cast<double>(loaded - before) / users);
    std::printf("gateway CPU at rest over %d s: %.1f %% of a core\n", rest, cpu * 100.0);
    return 0;
}
