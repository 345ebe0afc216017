// How fast clients are back after their server restarts, and how calmly they knock while it is
// away: the real server's host and CLIENTS client sessions (no windows) in one process, on
// loopback, with the server's own password cost.
//
//   session_bench CLIENTS RESTARTS AWAY_SECONDS
//       RESTARTS times: the server stops and starts again at once; then it stays away for
//       AWAY_SECONDS. Prints, for each return, the seconds until every client is listed online
//       again, and the connection attempts a minute while it was away.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/session/ClientSession.h"
#include "client/windows/DesktopConfig.h"
#include "common/Clock.h"
#include "common/RequestTexts.h"
#include "server/ServerHost.h"
#include "server/core/RequestDispatcher.h"
#include "tests/support/TempFolder.h"

namespace {

class SilentView : public SessionView {
  public:
    void ShowOnline(const PresenceReply::OnlineList&) override {}
    void ClearOnline() override {}
    void ShowBoard(const MessageText&) override {}
    void AppendToTalkBoard(const MessageText&) override {}
    void ShowStatus(const QString&) override {}
    void ShowError(const QString&) override {}
    void ShowHomeCaption() override {}
    void ShowCallCaption(const MessageText&) override {}
    void ClearDialIn() override {}
    void CallComingIn() override {}
    void NoticeRefused() override {}
    void AskUnprovenCaller(const MessageText&, std::function<void(bool)> answer) override {
        answer(false);
    }
    void AskPlainCall(const MessageText&, std::function<void(bool)> answer) override {
        answer(false);
    }
    void WithdrawQuestion() override {}
    void ShowCaptionMarks(const QString&) override {}
    void AskFileOffer(std::uint64_t, const QString&, std::function<void(bool)>) override {}
    void WithdrawFileOffer(std::uint64_t) override {}
};

// Serves events until `done` holds; false after `timeoutMs`.
bool Until(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QEventLoop pause;
        QTimer::singleShot(5, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return true;
}

std::string Name(int i) {
    return "user" + std::to_string(i);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CLIENTS RESTARTS AWAY_SECONDS\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int clients = std::atoi(argv[1]);
    const int restarts = std::atoi(argv[2]);
    const int awaySeconds = std::atoi(argv[3]);

    TempFolder folder;
    SystemClock clock;
    std::uint16_t port = 0;
    std::unique_ptr<ServerHost> host;
    const auto start = [&] {
        host = std::make_unique<ServerHost>(clock,
                                            ServerHost::Settings{port, folder.File("Users.Lst")});
        host->OpenListener();
        host->LoadUsers();
        port = host->Listener().Port();
    };
    const auto stop = [&] {
        host->CloseListener();
        host.reset();
    };
    const auto allListed = [&] {
        return host->Directory().OnlineList().size() == static_cast<std::size_t>(clients);
    };
    start();
    RequestDispatcher logons(host->Directory(), clock);
    for (int i = 0; i < clients; ++i) {
        host->Directory().RegisterUser(
            RequestTexts::RegistrationRecord({"pw", Name(i), "", "", ""}));
        logons.DispatchNow(RequestTexts::LoginRequest(Name(i), "pw"), "127.0.0.1");
    }

    SilentView view;
    std::vector<std::unique_ptr<ClientSession>> sessions;
    for (int i = 0; i < clients; ++i) {
        auto& session = sessions.emplace_back(std::make_unique<ClientSession>(
            view, DesktopConfig::OfThisUser(), SessionSettings{port, 0, "127.0.0.1"}));
        session->LogOn({"127.0.0.1", "127.0.0.1", Name(i), "pw"});
    }
    const auto allAway = [&] {
        return std::all_of(sessions.begin(), sessions.end(), [](const auto& session) {
            return session->Presence().Phase() != ServerLink::Phase::Online;
        });
    };
    const auto allBack = [&] {
        return allListed() &&
               std::all_of(sessions.begin(), sessions.end(), [](const auto& session) {
                   return session->Presence().Phase() == ServerLink::Phase::Online;
               });
    };
    Until(allBack, 60000);

    std::vector<double> seconds;
    for (int restart = 0; restart < restarts; ++restart) {
        stop();
        if (!Until(allAway, 10000)) {
            std::fprintf(stderr, "a client did not notice the server going\n");
            return 1;
        }
        start();
        QElapsedTimer back;
        back.start();
        if (!Until(allBack, 120000)) {
            std::fprintf(stderr, "not every client came back\n");
            return 1;
        }
        seconds.push_back(static_cast<double>(back.elapsed()) / 1000.0);
        std::printf("restart %d: all %d clients listed again after %.2f s\n", restart + 1, clients,
                    seconds.back());
    }
    if (!seconds.empty()) {
        std::sort(seconds.begin(), seconds.end());
        std::printf("back after a restart: median %.2f s, worst %.2f s over %zu restarts\n",
                    seconds[seconds.size() / 2], seconds.back(), seconds.size());
    }

    if (awaySeconds > 0) {
        stop();
        Until(allAway, 10000);
        std::vector<int> before;
        for (const auto& session : sessions) {
            before.push_back(session->Presence().ConnectAttempts());
        }
        Until([] { return false; }, awaySeconds * 1000);
        int attempts = 0;
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            attempts += sessions[i]->Presence().ConnectAttempts() - before[i];
        }
        std::printf("away %d s: %.1f connection attempts a minute per client\n", awaySeconds,
                    attempts * 60.0 / awaySeconds / clients);
        start();
        QElapsedTimer back;
        back.start();
        Until(allBack, 120000);
        std::printf("back after %d s away: all listed after %.2f s\n", awaySeconds,
                    static_cast<double>(back.elapsed()) / 1000.0);
    }
    for (auto& session : sessions) {
        session->Close();
    }
    return 0;
}
