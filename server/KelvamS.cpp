// KelvamS: in a window on a desktop; without one where no display can be opened.
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "common/Clock.h"
#include "platform/ErrorBox.h"
#include "platform/Regional.h"
#include "platform/SingleInstance.h"
#include "server/Main.h"
#include "server/ServerHost.h"

namespace {

bool DisplayAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &stop, 1);
}

// SIGTERM and SIGINT end the loop from inside it, the way the close button does.
void QuitOnStopSignals(QObject* context, const std::function<void()>& stop) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stop] {
        char drained = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &drained, 1);
        stop();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int RunHeadless(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ErrorBox::SetPresenter([](const QString& caption, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    });
    ApplyRegionalSettings();
    const SystemClock clock;
    ServerHost host(clock, ServerHost::Settings{});
    if (!ErrorBox::Guard([&] { host.OpenListener(); })) {
        return 1;
    }
    ErrorBox::Guard([&] { host.LoadUsers(); });
    QuitOnStopSignals(&application, [&] {
        host.CloseListener();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

int RunWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    ApplyRegionalSettings();
    const SystemClock clock;
    TfrmKelvamS form(clock, ServerHost::Settings{});
    if (!form.FormCreate()) {
        return 1;
    }
    QuitOnStopSignals(&form, [&] { form.close(); });
    form.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const SingleInstance instance(QStringLiteral("TfrmKelvamS"));
    if (!instance.IsFirst()) {
        return 0;
    }
    return DisplayAvailable() ? RunWindow(argc, argv) : RunHeadless(argc, argv);
}
