// A receiver whose disk fills up midway, on a small tmpfs the test mounts in a mount namespace
// of its own (run through in-mount-namespace.sh): the transfer ends with the reason on both
// sides, the part keeps its whole pieces, and once there is room the same transfer goes on
// from them and arrives whole.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "client/core/FileSending.h"
#include "client/core/FileTexts.h"
#include "tests/support/FileExchange.h"
#include "tests/support/FileFrameStream.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Sizes the tmpfs mounted on `folder`.
void Mount(const std::string& folder, const char* size, unsigned long flags) {
    const std::string options = std::string("size=") + size;
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()), 0)
        << std::strerror(errno);
}

std::uint64_t PartBytes(const std::string& folder) {
    std::uint64_t held = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(folder) / ".kelvam-parts")) {
        held += entry.is_regular_file() ? entry.file_size() : 0;
    }
    return held;
}

TEST(SmallDisk, AFullDiskEndsTheTransferKeepsWholePiecesAndItGoesOnOnceThereIsRoom) {
    TempFolder from;
    TempFolder disk;
    Mount(disk.Path(), "8m", 0);
    const std::string content = PatternedContent(3 * FileFrames::PieceBytes + 12345, 'd');
    WriteWholeFile(from.File("disk.img"), content);
    auto gathered = FileSending::Gather({from.File("disk.img")});
    const auto sources = std::get<std::vector<FileSending::Source>>(gathered);
    const FileFrames::TransferId id{7};

    FileSending first(sources, id);
    const FileExchange::Exchange broken = FileExchange::Transfer(first, disk.Path());
    EXPECT_EQ(broken.ReceiverEnded, MessageText(FileTexts::DiskFull));
    EXPECT_EQ(broken.SenderEnded, MessageText(FileTexts::DiskFull));
    EXPECT_FALSE(fs::exists(disk.File("disk.img")));
    const std::uint64_t held = PartBytes(disk.Path());
    EXPECT_GT(held, 0u);
    EXPECT_EQ(held % FileFrames::PieceBytes, 0u);

    Mount(disk.Path(), "32m", MS_REMOUNT);
    FileSending again(sources, id);
    const FileExchange::Exchange resumed = FileExchange::Transfer(again, disk.Path());
    EXPECT_TRUE(resumed.Confirmed);
    EXPECT_EQ(again.Resumed(), held);
    EXPECT_EQ(ReadWholeFile(disk.File("disk.img")), content);
    EXPECT_FALSE(fs::exists(disk.File(".kelvam-parts")));
}

}  // namespace
