// The receiving side of a file connection against a sender of the test's own: files arrive in
// their folders under their names, never over a file the user has, only when every piece and
// the whole check out; a break keeps what was checked, and a sender that lies ends the transfer
// with the reason and loses nothing that had arrived.
#include "client/core/FileReceiving.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>

#include "client/core/FileTexts.h"
#include "common/Sha256.h"
#include "tests/support/CaseName.h"
#include "tests/support/FileFrameStream.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace FileFrames;
namespace fs = std::filesystem;

// What a sender sends of `bytes` as file `file`, from piece `from` on: data frames that never
// run into the next piece, each piece's hash after it, and the whole file's hash.
std::vector<Frame> Sent(std::uint32_t file, const std::string& bytes, std::uint32_t from = 0) {
    std::vector<Frame> frames;
    // An empty file has no data or piece frames, just its end frame. For a file of PieceBytes +
    // 10, the first pass sends a full piece and its hash, the second sends 10 bytes and their
    // hash. The start is widened to 64 bits before multiplying, so a high piece number cannot
    // overflow.
    for (std::uint64_t start = std::uint64_t{from} * PieceBytes;
         start < bytes.size() || (bytes.empty() && start == 0); start += PieceBytes) {
        const std::string_view piece = std::string_view(bytes).substr(start, PieceBytes);
        // Cutting within the piece, not within the file, is what keeps a data frame from crossing
        // into the next piece.
        for (std::size_t at = 0; at < piece.size(); at += DataBytes) {
            frames.push_back({Kind::Data, EncodeData(file, piece.substr(at, DataBytes))});
        }
        if (!piece.empty()) {
            frames.push_back(
                {Kind::Piece, EncodePiece({file, static_cast<std::uint32_t>(start / PieceBytes),
                                           Sha256::Of(piece)})});
        }
        if (bytes.empty()) {
            break;
        }
    }
    // The hash covers the whole file even when sending starts at a later piece, so the receiver
    // has to count in the pieces it already held.
    frames.push_back({Kind::FileEnd, EncodeFileEnd({file, Sha256::Of(bytes)})});
    return frames;
}

FileOffer OfferOf(const std::vector<std::pair<std::string, std::string>>& files) {
    FileOffer offer;
    // A fixed id makes offers of the same files equal, whichever test builds them.
    offer.Id.fill(0x5A);
    for (const auto& [path, bytes] : files) {
        offer.Files.push_back({path, bytes.size()});
    }
    return offer;
}

// Every frame in turn until one ends the transfer; the steps' results put together.
FileReceiving::Step Feed(FileReceiving& receiving, const std::vector<Frame>& frames) {
    FileReceiving::Step all;
    for (const Frame& frame : frames) {
        FileReceiving::Step step = receiving.Take(frame);
        all.Send += step.Send;
        all.Finished.insert(all.Finished.end(), step.Finished.begin(), step.Finished.end());
        // Frames after the end are not handed over, so a test sees the first reason and nothing
        // that might follow it.
        if (step.Ended) {
            all.Ended = step.Ended;
            break;
        }
    }
    return all;
}

class FileReceivingTest : public testing::Test {
  protected:
    TempFolder folder;
    // Longer than one piece and not a multiple of it, so the file needs a second, shorter piece.
    const std::string report = PatternedContent(PieceBytes + PieceBytes / 2 + 3, 'r');
    const std::string notes = PatternedContent(1000, 'n');
};

TEST_F(FileReceivingTest, AFolderOfFilesArrivesUnderItsNamesAndItsPartsGo) {
    FileReceiving receiving(OfferOf({{"报告/第一章.bin", report}, {"empty", ""}, {"notes", notes}}),
                            folder.Path());
    // Accept comes before the first frame. Its result holds the answer to the sender, or the
    // reason the transfer cannot start.
    const FileReceiving::Step accepted = receiving.Accept();
    ASSERT_FALSE(accepted.Ended.has_value());
    // The answer lists, for each offered file, the hashes of the pieces already held. The offer is
    // needed to decode it.
    const auto points = DecodeAccept(FramesOf(accepted.Send).at(0).Payload, receiving.Offer());
    ASSERT_TRUE(points.has_value());
    EXPECT_TRUE((*points)[0].Pieces.empty());

    std::vector<Frame> frames = Sent(0, report);
    for (const auto& more : {Sent(1, ""), Sent(2, notes)}) {
        frames.insert(frames.end(), more.begin(), more.end());
    }
    const FileReceiving::Step step = Feed(receiving, frames);
    EXPECT_FALSE(step.Ended.has_value());
    EXPECT_TRUE(receiving.Done());
    EXPECT_EQ(step.Finished, (std::vector<fs::path>{fs::path(folder.Path()) / "报告/第一章.bin",
                                                    fs::path(folder.Path()) / "empty",
                                                    fs::path(folder.Path()) / "notes"}));
    EXPECT_EQ(ReadWholeFile(folder.File("报告/第一章.bin")), report);
    EXPECT_EQ(ReadWholeFile(folder.File("empty")), "");
    EXPECT_EQ(ReadWholeFile(folder.File("notes")), notes);
    const std::vector<Frame> verdicts = FramesOf(step.Send);
    // Each file gets its own verdict, including the empty one, which had no pieces to check.
    ASSERT_EQ(verdicts.size(), 3u);
    for (const Frame& verdict : verdicts) {
        EXPECT_TRUE(DecodeVerdict(verdict.Payload)->Good);
    }
    // The folder for unfinished parts must be gone once the last file has moved to its place.
    EXPECT_FALSE(fs::exists(folder.File(".kelvam-parts")));
    EXPECT_EQ(receiving.Received(), receiving.Total());
}

TEST_F(FileReceivingTest, AFileOfTheSameNameIsKeptAndTheNewOneNumbered) {
    // The user's file is there before the transfer, so the received one has to take the next
    // unused name.
    WriteWholeFile(folder.File("notes"), "mine");
    FileReceiving receiving(OfferOf({{"notes", notes}}), folder.Path());
    receiving.Accept();
    const FileReceiving::Step step = Feed(receiving, Sent(0, notes));
    EXPECT_EQ(step.Finished, (std::vector<fs::path>{fs::path(folder.Path()) / "notes (2)"}));
    EXPECT_EQ(ReadWholeFile(folder.File("notes")), "mine");
    EXPECT_EQ(ReadWholeFile(folder.File("notes (2)")), notes);
}

TEST_F(FileReceivingTest, ABreakKeepsTheCheckedPiecesAndTheSameOfferGoesOnFromThem) {
    const FileOffer offer = OfferOf({{"report", report}});
    const std::vector<Frame> frames = Sent(0, report);
    {
        // The block ends the first receiver, so the second has nothing to go on but what is on
        // disk.
        FileReceiving first(offer, folder.Path());
        first.Accept();
        // The first piece and its hash, then half of the second: the link breaks.
        const std::size_t firstPiece = PieceBytes / DataBytes + 1;
        // The slice holds all frames of the first piece, its hash included, and two data frames of
        // the second.
        Feed(first, std::vector<Frame>(frames.begin(), frames.begin() + firstPiece + 2));
        // Bytes count as received on arrival, before their piece is checked. After the restart the
        // count is back to PieceBytes, because the two unchecked frames are dropped.
        EXPECT_EQ(first.Received(), PieceBytes + 2 * DataBytes);
    }
    FileReceiving again(offer, folder.Path());
    const auto points = DecodeAccept(FramesOf(again.Accept().Send).at(0).Payload, offer);
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ((*points)[0].Pieces.size(), 1u);
    // The answer carries the hash of the kept piece, not merely a count of pieces.
    EXPECT_EQ((*points)[0].Pieces[0], Sha256::Of(std::string_view(report).substr(0, PieceBytes)));
    EXPECT_EQ(again.Received(), PieceBytes);

    // Sending goes on at piece 1, while the end frame still carries the hash of the whole file.
    // The transfer succeeds only if piece 0 on disk is part of the receiver's hash.
    const FileReceiving::Step step = Feed(again, Sent(0, report, 1));
    EXPECT_FALSE(step.Ended.has_value());
    EXPECT_EQ(ReadWholeFile(folder.File("report")), report);
}

TEST_F(FileReceivingTest, ALargePartIsCheckedAFewPiecesAtATimeBeforeTheAnswer) {
    // One piece more than two full steps can check, so checking takes a third step: CheckPieces,
    // CheckPieces and then 1.
    const std::uint32_t held = 2 * FileReceiving::CheckPieces + 1;
    // One piece longer than what is held, which leaves something to send after the restart.
    const std::string film = PatternedContent((held + 1) * PieceBytes, 'f');
    const FileOffer offer = OfferOf({{"film", film}});
    {
        FileReceiving first(offer, folder.Path());
        first.Accept();
        // `held` pieces, each its data frames and its hash, then the link breaks.
        const std::vector<Frame> frames = Sent(0, film);
        // A full piece is PieceBytes / DataBytes data frames and one hash frame, so this slice
        // ends exactly behind the last held piece.
        Feed(first, std::vector<Frame>(frames.begin(),
                                       frames.begin() + held * (PieceBytes / DataBytes + 1)));
        EXPECT_EQ(first.Received(), std::uint64_t{held} * PieceBytes);
    }
    FileReceiving again(offer, folder.Path());
    // Accept does the first round of checking itself; CheckSome is called for as long as Checking
    // says there is more.
    std::vector<std::string> answers{again.Accept().Send};
    while (again.Checking()) {
        answers.push_back(again.CheckSome().Send);
    }
    // Three steps: two of a few pieces each, and the last with the answer.
    ASSERT_EQ(answers.size(), 3u);
    // Nothing goes to the sender until all held pieces are checked, because the answer has to list
    // them together.
    EXPECT_EQ(answers[0], "");
    EXPECT_EQ(answers[1], "");
    const auto points = DecodeAccept(FramesOf(answers[2]).at(0).Payload, offer);
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ((*points)[0].Pieces.size(), held);
    EXPECT_EQ((*points)[0].Pieces.back(),
              Sha256::Of(std::string_view(film).substr((held - 1) * PieceBytes, PieceBytes)));
    EXPECT_EQ(again.Received(), std::uint64_t{held} * PieceBytes);
    // Pieces count from 0, so piece number held is the one still missing.
    EXPECT_FALSE(Feed(again, Sent(0, film, held)).Ended.has_value());
    EXPECT_EQ(ReadWholeFile(folder.File("film")), film);
}

// One way of lying: a label, a function that turns the honest bytes into the frames actually sent,
// and the text the transfer must end with.
struct LyingSender {
    const char* name;
    std::function<std::vector<Frame>(const std::string&)> Frames;
    std::string_view Reason;
};

class LyingSenders : public testing::TestWithParam<LyingSender> {};

TEST_P(LyingSenders, EndTheTransferWithTheReasonAndKeepWhatWasChecked) {
    TempFolder folder;
    const std::string bytes = PatternedContent(PieceBytes + 10, 'x');
    FileReceiving receiving(OfferOf({{"file", bytes}}), folder.Path());
    receiving.Accept();
    const FileReceiving::Step step = Feed(receiving, GetParam().Frames(bytes));
    ASSERT_TRUE(step.Ended.has_value());
    EXPECT_EQ(*step.Ended, MessageText(GetParam().Reason));
    EXPECT_TRUE(step.Finished.empty());
    EXPECT_FALSE(fs::exists(folder.File("file")));
    // The sender hears why, unless it was the one that ended it.
    const std::vector<Frame> said = FramesOf(step.Send);
    if (GetParam().Reason != FileTexts::SenderCancelled) {
        ASSERT_FALSE(said.empty());
        EXPECT_TRUE(said.back().FrameKind == Kind::Cancel ||
                    said.back().FrameKind == Kind::Verdict);
    }
    // Whatever was checked before the lie stays for another try: the first piece at least. A
    // part that got nothing is not left behind.
    const fs::path part = receiving.PartsFolder() / "0";
    const bool early =
        GetParam().Reason == FileTexts::Garbled || GetParam().Reason == FileTexts::SenderCancelled;
    if (!early || fs::exists(part)) {
        EXPECT_GE(fs::file_size(part), early ? 1 : PieceBytes);
    }
    if (GetParam().Reason == FileTexts::PieceBad) {
        // The bad piece itself is cut off.
        EXPECT_EQ(fs::file_size(receiving.PartsFolder() / "0"), PieceBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LyingSenders,
    testing::Values(
        LyingSender{"MoreBytesThanOffered",
                    [](const std::string& bytes) {
                        // The second piece becomes 15 bytes long where the offer leaves room for
                        // 10.
                        auto frames = Sent(0, bytes + "extra");
                        return frames;
                    },
                    FileTexts::SizeLies},
        LyingSender{"FewerBytesThenTheEnd",
                    [](const std::string& bytes) {
                        auto frames = Sent(0, bytes);
                        // With the 10 bytes gone, the piece hash arrives while the file is still
                        // short of its offered size.
                        frames.erase(frames.end() - 3);  // the last data frame
                        return frames;
                    },
                    FileTexts::SizeLies},
        LyingSender{"APieceWhoseHashDoesNotMatch",
                    [](const std::string& bytes) {
                        std::string changed = bytes;
                        // Flips one bit in the second piece and keeps the length, so the size
                        // check passes and the hash alone can find it.
                        changed[PieceBytes + 1] ^= 1;
                        auto frames = Sent(0, changed);
                        const auto honest = Sent(0, bytes);
                        // Puts the honest hash of the second piece, next to last in both lists,
                        // after the changed bytes. Without this swap the hash would match the
                        // change.
                        frames[frames.size() - 2] = honest[honest.size() - 2];
                        return frames;
                    },
                    FileTexts::PieceBad},
        LyingSender{"AWholeHashThatDoesNotMatch",
                    [](const std::string& bytes) {
                        auto frames = Sent(0, bytes);
                        // All pieces pass their own checks here, so the hash of the whole file is
                        // the last thing that can fail.
                        frames.back() = {Kind::FileEnd, EncodeFileEnd({0, Sha256::Of("other")})};
                        return frames;
                    },
                    FileTexts::WholeBad},
        LyingSender{"AFileTheOfferDidNotHold",
                    [](const std::string&) {
                        // The offer has one file, numbered 0, so number 1 refers to nothing.
                        return std::vector<Frame>{{Kind::Data, EncodeData(1, "x")}};
                    },
                    FileTexts::Garbled},
        LyingSender{"AnotherOfferMidway",
                    [](const std::string&) {
                        return std::vector<Frame>{{Kind::Offer, EncodeOffer(FileOffer{})}};
                    },
                    FileTexts::Garbled},
        LyingSender{
            "ItsOwnCancel",
            [](const std::string&) {
                // Three bytes arrive but no piece is completed, which is why the check on the kept
                // part allows 0 bytes for this reason.
                return std::vector<Frame>{{Kind::Data, EncodeData(0, "abc")}, {Kind::Cancel, ""}};
            },
            FileTexts::SenderCancelled}),
    NameOfCase());

TEST_F(FileReceivingTest, AFolderThatCannotBeWrittenIsSaidBeforeAnythingArrives) {
    WriteWholeFile(folder.File("plain-file"), "");
    // A plain file cannot hold a folder, so creating the target fails whatever rights the test
    // runs with.
    FileReceiving receiving(OfferOf({{"notes", notes}}), folder.File("plain-file") + "/inside");
    const FileReceiving::Step step = receiving.Accept();
    ASSERT_TRUE(step.Ended.has_value());
    EXPECT_EQ(*step.Ended, MessageText(FileTexts::CannotWrite));
    // The sender gets a Cancel in place of the usual answer, so it learns of the failure before
    // sending any data.
    EXPECT_EQ(FramesOf(step.Send).at(0).FrameKind, Kind::Cancel);
}

// The test's own limit of open files, as a desktop sets it, until the test ends.
class OpenFileLimit {
  public:
    explicit OpenFileLimit(rlim_t files) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        rlimit limit = before_;
        limit.rlim_cur = files;
        set_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    bool Set() const { return set_; }

  private:
    rlimit before_{};
    bool set_ = false;
};

// A part used to stay open from the answer to the end of its file: a folder of 1,500 files
// ended at the desktop's 1,024 open files, saying the folder could not be written.
TEST_F(FileReceivingTest, AFolderOfAHundredThousandFilesArrivesWholeWithinTheUsualLimit) {
    constexpr std::uint32_t Files = 100000;
    std::vector<std::pair<std::string, std::string>> files;
    for (std::uint32_t file = 0; file < Files; ++file) {
        files.emplace_back("folder/" + std::to_string(file / 1000) + "/" + std::to_string(file),
                           "file " + std::to_string(file));
    }
    const OpenFileLimit limit(1024);
    ASSERT_TRUE(limit.Set());
    FileReceiving receiving(OfferOf(files), folder.Path());
    ASSERT_FALSE(receiving.Accept().Ended.has_value());
    for (std::uint32_t file = 0; file < Files; ++file) {
        const FileReceiving::Step step = Feed(receiving, Sent(file, files[file].second));
        ASSERT_FALSE(step.Ended.has_value()) << file << ": " << *step.Ended;
    }
    EXPECT_TRUE(receiving.Done());
    for (const std::uint32_t file : {0u, 1023u, 1024u, 54321u, Files - 1}) {
        EXPECT_EQ(ReadWholeFile(folder.File(files[file].first)), files[file].second);
    }
    EXPECT_FALSE(fs::exists(folder.File(".kelvam-parts")));
}

// Out of descriptors, the transfer says so (not that the folder cannot be written) and leaves
// no empty part behind.
TEST_F(FileReceivingTest, NoDescriptorLeftIsSaidAsSuchAndLeavesNoEmptyPart) {
    FileReceiving receiving(OfferOf({{"notes", notes}}), folder.Path());
    ASSERT_FALSE(receiving.Accept().Ended.has_value());
    FileReceiving::Step step;
    {
        // Every descriptor this process has is taken.
        const OpenFileLimit limit(3);
        ASSERT_TRUE(limit.Set());
        step = Feed(receiving, Sent(0, notes));
    }
    ASSERT_TRUE(step.Ended.has_value());
    EXPECT_EQ(*step.Ended, MessageText(FileTexts::TooManyOpen));
    EXPECT_EQ(FramesOf(step.Send).at(0).FrameKind, Kind::Cancel);
    EXPECT_FALSE(fs::exists(folder.File(".kelvam-parts")));
}

}  // namespace
