// KelvamC: the client program.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "client/windows/ClientWindows.h"
#include "platform/CommandLine.h"
#include "platform/HostSetting.h"
#include "platform/LargeBuffers.h"
#include "platform/Regional.h"
#include "platform/SingleInstance.h"
#include "platform/SoundDevice.h"

int main(int argc, char** argv) {
    CommandLine::Name("KelvamC");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Kelvam chat client: who is online, calls with talk and voice, "
                       "message boards and files, with the server set in Kq.conf."));
    if (const auto ending = CommandLine::Parse(parser, CommandLine::Arguments(argc, argv))) {
        return CommandLine::Finish(*ending);
    }
    const SingleInstance instance(QStringLiteral("TfrmKelvamC"));
    if (!instance.IsFirst()) {
        return 0;
    }
    Sound::AskForCallStreams();
    KeepLargeBuffers();
    QApplication application(argc, argv);
    // Ties the windows to kelvam.desktop: a Wayland compositor shows its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvam"));
    // Standard buttons read 确定 and 取消, as everywhere else in the program.
    QTranslator standardButtons;
    if (standardButtons.load(QStringLiteral("qtbase_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&standardButtons);
    }
    ApplyRegionalSettings();

    SessionSettings settings;
    if (const std::optional<std::uint16_t> port = HostSetting::HubPort()) {
        settings.Hub = *port;
        settings.HubPortFixed = true;
    }
    ClientWindows windows(settings);
    // Closing the main window asks the session to end; the program ends once its log-off has
    // left, not before.
    QApplication::setQuitOnLastWindowClosed(false);
    windows.Main.Session().OnEnded = [] { QApplication::quit(); };
    windows.Main.show();
    return QApplication::exec();
}
