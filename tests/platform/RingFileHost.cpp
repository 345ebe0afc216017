// Prints where the ring is looked for, so a test can start this program through a link.
#include <QCoreApplication>
#include <cstdio>

#include "platform/Ring.h"

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    std::printf("%s\n", qPrintable(Ring::FileName()));
    return 0;
}
