// KelvamC: the client program.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "client/windows/ClientWindows.h"
#include "platform/LargeBuffers.h"
#include "platform/Regional.h"
#include "platform/SingleInstance.h"
#include "platform/SoundDevice.h"

int main(int argc, char** argv) {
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

    ClientWindows windows;
    // Closing the main window asks the session to end; the program ends once its log-off has
    // left, not before.
    QApplication::setQuitOnLastWindowClosed(false);
    windows.Main.Session().OnEnded = [] { QApplication::quit(); };
    windows.Main.show();
    return QApplication::exec();
}
