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
#include "platform/TlsIdentity.h"
#include "server/Main.h"
#include "server/ServerHost.h"
#include "server/ServerOptions.h"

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

void PrintToStandardError() {
    ErrorBox::SetPresenter([](const QString& caption, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    });
}

void PrintFingerprint(const QString& fingerprint) {
    std::printf("KelvamS key fingerprint (SHA-256): %s\n", qPrintable(fingerprint));
    std::fflush(stdout);
}

// `KelvamS --fingerprint` in the server's working folder: the key's fingerprint, for the
// administrator to hand out. It only reads: a key made here by another user than the server's
// would lock the server out of it.
int PrintStoredFingerprint(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    PrintToStandardError();
    return ErrorBox::Guard([] { PrintFingerprint(TlsIdentity::Load("").Fingerprint()); }) ? 0 : 1;
}

int RunHeadless(int argc, char** argv, const ServerHost::Settings& settings) {
    QCoreApplication application(argc, argv);
    PrintToStandardError();
    ApplyRegionalSettings();
    const SystemClock clock;
    ServerHost host(clock, settings);
    // Taken before the fingerprint tells anyone the server is up: a stop that follows at once
    // still closes cleanly, once the loop runs.
    QuitOnStopSignals(&application, [&] {
        host.CloseListener();
        host.CloseUsers();
        QCoreApplication::quit();
    });
    if (!ErrorBox::Guard([&] { host.OpenListener(); })) {
        return 1;
    }
    ErrorBox::Guard([&] { host.LoadUsers(); });
    ErrorBox::Guard([&] { PrintFingerprint(host.OfferTls()); });
    return QCoreApplication::exec();
}

int RunWindow(int argc, char** argv, const ServerHost::Settings& settings) {
    QApplication application(argc, argv);
    ApplyRegionalSettings();
    const SystemClock clock;
    TfrmKelvamS form(clock, settings);
    if (!form.FormCreate()) {
        return 1;
    }
    QuitOnStopSignals(&form, [&] { form.close(); });
    form.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine::Name("KelvamS");
    const auto parsed = ParseServerOptions(CommandLine::Arguments(argc, argv));
    if (const auto* ending = std::get_if<CommandLine::Ending>(&parsed)) {
        return CommandLine::Finish(*ending);
    }
    const ServerOptions& options = std::get<ServerOptions>(parsed);
    if (options.Fingerprint) {
        return PrintStoredFingerprint(argc, argv);
    }
    const SingleInstance instance(QStringLiteral("TfrmKelvamS"));
    if (!instance.IsFirst()) {
        return 0;
    }
    // Qt's GLib event loop finds a socket's notifier by walking every one of them, each time a
    // connection starts or stops waiting to write: with an office's thousands of connections
    // answered together, most of the server's time went there. Qt's own loop keeps them in a
    // hash.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    return DisplayAvailable() ? RunWindow(argc, argv, options.Settings)
                              : RunHeadless(argc, argv, options.Settings);
}
