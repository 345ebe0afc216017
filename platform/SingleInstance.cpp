/*
 * Takes a non-blocking flock on a per-user file at construction and holds its descriptor, and with
 * it the lock, until destruction.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>

SingleInstance::SingleInstance(const QString& windowClass) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    const QString name = QStringLiteral("%1/%2-%3.lock").arg(folder, windowClass).arg(::getuid());
    const int descriptor =
        ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    // The kernel drops the lock when the process ends, so a file left by a crash blocks no later
    // start.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        first_ = false;
        return;
    }
    descriptor_ = descriptor;
}

SingleInstance::~SingleInstance() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}
