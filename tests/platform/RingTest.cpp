#include "platform/Ring.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <filesystem>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

namespace {

// Installed, the program lies beside its ring in a folder of its own and PATH holds a link to
// it: the ring is looked for beside the program file, not beside the link or in the working
// folder.
TEST(Ring, IsLookedForBesideTheProgramFileWhenStartedThroughALink) {
    TempFolder bin;
    const std::string link = bin.File("KelvamC");
    std::filesystem::create_symlink(RING_FILE_HOST, link);

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(bin.Path()));
    program.start(QString::fromStdString(link), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_EQ(program.exitCode(), 0);

    const QString expected =
        QFileInfo(QStringLiteral(RING_FILE_HOST)).canonicalPath() + QStringLiteral("/ring.wav");
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed(), expected);
}

}  // namespace
