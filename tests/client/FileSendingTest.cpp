// A sender and a receiver of files talking frame by frame, with real files in a temporary
// folder: what is picked arrives whole under its names; after a break nothing that arrived is
// sent again; a file that changes is never delivered as neither version.
#include "client/core/FileSending.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "client/core/FileNames.h"
#include "client/core/FileReceiving.h"
#include "client/core/FileTexts.h"
#include "tests/support/FileExchange.h"
#include "tests/support/FileFrameStream.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace FileFrames;
using FileExchange::Exchange;
using FileExchange::Transfer;
namespace fs = std::filesystem;

// Each test picks files from one temporary folder, builds a FileSending over them and passes its
// frames to a receiver that writes into another folder, mostly through Transfer and step by step
// where single calls matter. The two folders and the id outlive a sender, so a second sender with
// the same id finds the pieces that the first one left behind. The resume tests end the first
// sender's scope before they build the second, and compare the bytes passed with the pieces held.
class FileSendingTest : public testing::Test {
  protected:
    FileSendingTest() {
        fs::create_directories(from.File("项目/src"));
        WriteWholeFile(from.File("项目/src/main.cpp"), PatternedContent(10000, 'm'));
        WriteWholeFile(from.File("项目/readme"), "");
        WriteWholeFile(from.File("big.iso"), big);
    }

    std::vector<FileSending::Source> Picked(std::vector<fs::path> paths) {
        // Gather answers with either the sources or a text saying why not; std::get throws on the
        // text, so a pick that was meant to succeed cannot fail unnoticed.
        auto gathered = FileSending::Gather(paths);
        return std::get<std::vector<FileSending::Source>>(gathered);
    }

    TempFolder from;
    TempFolder to;
    // Two full pieces and a short third one of 12345 bytes, so both piece borders and an uneven
    // end are covered. Members are built before the constructor's body runs, which is why it can
    // already write this out.
    const std::string big = PatternedContent(2 * PieceBytes + 12345, 'b');
    const TransferId id{1, 2, 3};
};

TEST_F(FileSendingTest, AFolderAndAFileArriveWholeAndEveryFileIsConfirmed) {
    FileSending sender(Picked({from.File("项目"), from.File("big.iso")}), id);
    // The folder counts for its two files, one of them empty, and big.iso is the third; folders
    // themselves are not entries.
    EXPECT_EQ(sender.Offer().Files.size(), 3u);
    const Exchange result = Transfer(sender, to.Path());
    EXPECT_TRUE(result.Confirmed);
    EXPECT_FALSE(result.SenderEnded.has_value());
    EXPECT_EQ(ReadWholeFile(to.File("项目/src/main.cpp")), PatternedContent(10000, 'm'));
    EXPECT_EQ(ReadWholeFile(to.File("项目/readme")), "");
    EXPECT_EQ(ReadWholeFile(to.File("big.iso")), big);
    EXPECT_EQ(sender.Sent(), sender.Total());
}

TEST_F(FileSendingTest, AfterABreakOnlyWhatDidNotArriveWholeIsSentAgain) {
    {
        FileSending first(Picked({from.File("big.iso")}), id);
        // The break comes in the second piece.
        const Exchange broken = Transfer(first, to.Path(), PieceBytes + 3 * DataBytes);
        EXPECT_FALSE(broken.Confirmed);
        // An unfinished file must not appear under its final name, where it could be taken for the
        // whole one.
        EXPECT_FALSE(fs::exists(to.File("big.iso")));
    }
    FileSending again(Picked({from.File("big.iso")}), id);
    const Exchange resumed = Transfer(again, to.Path());
    EXPECT_TRUE(resumed.Confirmed);
    // The piece that was under way is sent again, and nothing before it.
    EXPECT_EQ(resumed.DataBytesPassed, big.size() - PieceBytes);
    // The three data frames of the second piece do not count: only a whole piece can be resumed
    // from, so PieceBytes + 12345 bytes pass this time.
    EXPECT_EQ(again.Resumed(), PieceBytes);
    EXPECT_EQ(ReadWholeFile(to.File("big.iso")), big);
}

TEST_F(FileSendingTest, ALargeResumeIsComparedAFewPiecesPerStepBeforeDataFlowsAgain) {
    // One piece more than two full checking steps can compare. Were CheckPieces 4, 9 pieces would
    // be held and compared as 4, 4 and 1. The file has one piece beyond these, so there is still
    // data to send afterwards.
    const std::uint64_t held = 2 * FileSending::CheckPieces + 1;
    WriteWholeFile(from.File("film"), PatternedContent((held + 1) * PieceBytes, 'f'));
    {
        FileSending first(Picked({from.File("film")}), id);
        Transfer(first, to.Path(), held * PieceBytes);
    }
    FileSending again(Picked({from.File("film")}), id);
    // The receiver is driven by hand here, because the test has to look at the sender between
    // single calls of Next.
    FileReceiving receiver(again.Offer(), to.Path());
    FileReceiving::Step answer = receiver.Accept();
    // The receiver compares what it holds in steps too; only the answer of its last step is handed
    // to the sender.
    while (receiver.Checking()) {
        answer = receiver.CheckSome();
    }
    for (const Frame& frame : FramesOf(answer.Send)) {
        again.Take(frame);
    }
    // Two steps of a few pieces each carry nothing; the third goes on after all of them.
    for (int step = 0; step < 2; ++step) {
        // The room of 1 MiB is ample, so an empty result comes from the checking and not from a
        // lack of space.
        EXPECT_EQ(again.Next(1024 * 1024).Send, "");
        EXPECT_TRUE(again.Checking());
    }
    // This call compares the one piece left and starts on the data within the same step.
    const std::vector<Frame> frames = FramesOf(again.Next(1024 * 1024).Send);
    EXPECT_FALSE(again.Checking());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].FrameKind, Kind::Data);
    EXPECT_EQ(again.Resumed(), held * PieceBytes);
}

TEST_F(FileSendingTest, AFileChangedSinceTheBreakIsSentAgainFromItsStart) {
    {
        FileSending first(Picked({from.File("big.iso")}), id);
        Transfer(first, to.Path(), PieceBytes + DataBytes);
    }
    std::string changed = big;
    // A XOR with a nonzero value is certain to change the byte, and the length stays the same, so
    // the size cannot give the change away. Offset 10 lies in the first piece, the one that had
    // arrived whole.
    changed[10] ^= 0x55;
    WriteWholeFile(from.File("big.iso"), changed);
    FileSending again(Picked({from.File("big.iso")}), id);
    const Exchange resumed = Transfer(again, to.Path());
    EXPECT_TRUE(resumed.Confirmed);
    // The first piece is not reused although it was held: every byte of the changed file passes.
    EXPECT_EQ(resumed.DataBytesPassed, changed.size());
    EXPECT_EQ(ReadWholeFile(to.File("big.iso")), changed);
}

TEST_F(FileSendingTest, AFileWrittenToWhileItIsSentIsNotDeliveredAndBothSidesSayWhy) {
    FileSending sender(Picked({from.File("big.iso")}), id);
    // UINT64_MAX means no break by byte count; what ends this transfer is the rewriting done by
    // the callback.
    const Exchange result = Transfer(sender, to.Path(), UINT64_MAX, [&] {
        // Same size, other bytes: only its modification time tells.
        std::string other = big;
        other.back() ^= 1;
        WriteWholeFile(from.File("big.iso"), other);
        // UTIME_OMIT leaves the access time alone. The modification time is put five seconds
        // ahead, so it differs from the earlier one even where file times are coarse.
        const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
        ::utimensat(AT_FDCWD, from.File("big.iso").c_str(), later, 0);
    });
    // The sender names the cause, while the receiver is told only that the sender cancelled.
    EXPECT_EQ(result.SenderEnded, MessageText(FileTexts::SourceChanged));
    EXPECT_EQ(result.ReceiverEnded, MessageText(FileTexts::SenderCancelled));
    EXPECT_FALSE(fs::exists(to.File("big.iso")));
}

TEST_F(FileSendingTest, AFileThatVanishedBeforeItsTurnEndsTheTransferWithTheReason) {
    FileSending sender(Picked({from.File("项目")}), id);
    // The file goes after it was picked and offered by name, so the loss can show only when the
    // sender comes to read it.
    fs::remove(from.File("项目/src/main.cpp"));
    const Exchange result = Transfer(sender, to.Path());
    EXPECT_EQ(result.SenderEnded, MessageText(FileTexts::SourceGone));
    EXPECT_TRUE(result.ReceiverEnded.has_value());
}

TEST_F(FileSendingTest, EachStepHoldsAboutTheRoomAskedWhateverTheFilesSize) {
    FileSending sender(Picked({from.File("big.iso")}), id);
    const auto offer = DecodeOffer(FramesOf(sender.OfferFrame()).at(0).Payload);
    FileReceiving receiver(*offer, to.Path());
    for (const Frame& frame : FramesOf(receiver.Accept().Send)) {
        sender.Take(frame);
    }
    const std::size_t room = 64 * 1024;
    std::size_t largest = 0;
    // The data is only measured and never handed to the receiver, whose single part was to accept
    // the offer.
    while (sender.Streaming()) {
        largest = std::max(largest, sender.Next(room).Send.size());
    }
    // The room may be overrun by about one data frame begun just before it was full; two headers
    // and 64 bytes are allowed on top.
    EXPECT_LE(largest, room + DataBytes + 2 * HeaderBytes + 64);
    EXPECT_EQ(sender.Sent(), big.size());
}

TEST_F(FileSendingTest, PickingFollowsNoLinkAndRefusesNamesTheReceiverCouldNotRead) {
    // One link leads to a folder and one to a file; neither may add a source, which leaves the two
    // real files.
    fs::create_symlink("/etc", from.File("项目/etc-link"));
    fs::create_symlink(from.File("big.iso"), from.File("项目/iso-link"));
    const auto sources = Picked({from.File("项目")});
    ASSERT_EQ(sources.size(), 2u);
    for (const FileSending::Source& source : sources) {
        EXPECT_TRUE(source.Name == "项目/readme" || source.Name == "项目/src/main.cpp")
            << source.Name;
    }
    // 0xB1 is a continuation byte in UTF-8 and cannot begin a character, so this name is not valid
    // UTF-8.
    WriteWholeFile(from.File("\xB1\xA8\xB8\xE6.txt"), "gbk-named");
    EXPECT_EQ(std::get<MessageText>(FileSending::Gather({from.File("\xB1\xA8\xB8\xE6.txt")})),
              FileNames::Said(FileNames::Fault::NotUtf8));
    EXPECT_EQ(std::get<MessageText>(FileSending::Gather({from.File("nothing-here")})),
              MessageText(FileTexts::NothingToSend));
}

}  // namespace

namespace {

TEST_F(FileSendingTest, TheSameFilesBetweenTheSameUsersKeepTheirIdAndAnythingElseChangesIt) {
    const auto both = Picked({from.File("项目"), from.File("big.iso")});
    const auto one = Picked({from.File("big.iso")});
    const TransferId id = FileSending::IdFor("amy", "bob", both);
    // Picked anew, so equal ids come from the same files and users and not from the same source
    // objects.
    EXPECT_EQ(FileSending::IdFor("amy", "bob", Picked({from.File("项目"), from.File("big.iso")})),
              id);
    EXPECT_NE(FileSending::IdFor("amy", "carol", both), id);
    EXPECT_NE(FileSending::IdFor("carol", "bob", both), id);
    EXPECT_NE(FileSending::IdFor("amy", "bob", one), id);
    WriteWholeFile(from.File("big.iso"), big + "more");
    // The sources in both were gathered before the file grew, so IdFor must look at the files as
    // they are now.
    EXPECT_NE(FileSending::IdFor("amy", "bob", both), id);
}

}  // namespace
