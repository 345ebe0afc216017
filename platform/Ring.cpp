#include "platform/Ring.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace Ring {

QString FileName() {
    return QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("ring.wav");
}

// One sound for the whole run, loaded at the first ring; it lives until the program ends.
void Play() {
    static QSoundEffect* const sound = [] {
        auto* effect = new QSoundEffect(QCoreApplication::instance());
        if (QFileInfo::exists(FileName())) {
            effect->setSource(QUrl::fromLocalFile(FileName()));
        }
        return effect;
    }();
    if (sound->source().isEmpty() || sound->status() == QSoundEffect::Error) {
        QApplication::beep();
        return;
    }
    sound->stop();
    sound->play();
}

}  // namespace Ring
