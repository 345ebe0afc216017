// The file connection's frames: whole however the network cuts them, every kind read back as
// it was written, and anything that is not this protocol refused without holding memory for it.
#include "common/FileFrames.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/Sha256.h"

namespace {

using namespace FileFrames;

// The sample the tests share: a file of nine whole pieces plus 5 bytes, its path holding a folder
// and non-ASCII characters, and a file of no bytes. The accept tests rely on these sizes, so
// changing them moves the limits checked there.
FileOffer TwoFiles() {
    FileOffer offer;
    offer.Id.fill(7);
    offer.Files = {{"报告/第一章.txt", 9 * PieceBytes + 5}, {"empty", 0}};
    return offer;
}

TEST(FileFrameReader, HandsOutEachFrameWholeWhateverTheCutsOfTheStream) {
    const std::string stream = Encode(Kind::Offer, EncodeOffer(TwoFiles())) +
                               Encode(Kind::Data, EncodeData(0, std::string(1000, 'x'))) +
                               Encode(Kind::Cancel, "");
    // A frame opens with one kind byte and four length bytes, so cuts of 1 and 3 fall inside that
    // head, while the last cut brings all three frames in a single Add.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
        Reader reader;
        std::vector<Frame> frames;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            reader.Add(std::string_view(stream).substr(at, cut));
            // One Add may complete no frame or several, so Next is asked until it has nothing
            // more.
            while (auto frame = reader.Next()) {
                frames.push_back({frame->FrameKind, std::string(frame->Payload)});
            }
        }
        ASSERT_EQ(frames.size(), 3u) << "cut " << cut;
        EXPECT_EQ(frames[0].FrameKind, Kind::Offer);
        EXPECT_EQ(DecodeData(frames[1].Payload)->Bytes, std::string(1000, 'x'));
        EXPECT_EQ(frames[2].FrameKind, Kind::Cancel);
        EXPECT_TRUE(frames[2].Payload.empty());
        EXPECT_FALSE(reader.Broken());
    }
}

TEST(FileFrameReader, AnUnknownKindOrAnOversizeLengthEndsTheReadingForGood) {
    // The kind is a valid one here, so only the length can break the reader.
    const std::string oversize = std::string(1, static_cast<char>(Kind::Data)) + "\x7F\xFF\xFF\xFF";
    // What an older peer's hub might answer, the kind after the last one known, and a length
    // that would hold 2 GiB.
    const std::string pastTheLast(
        {static_cast<char>(static_cast<std::uint8_t>(Kind::Again) + 1), 0, 0, 0, 0});
    // Taken as a frame, "Accept" would have the kind 'A' and the bytes "ccep" as its length.
    for (const std::string& bytes : {std::string("Accept"), pastTheLast, oversize}) {
        Reader reader;
        reader.Add(bytes);
        EXPECT_FALSE(reader.Next().has_value());
        EXPECT_TRUE(reader.Broken());
        // Even a well-formed frame yields nothing now: once the borders between frames are lost,
        // no later byte can be trusted to begin one.
        reader.Add(Encode(Kind::Cancel, ""));
        EXPECT_FALSE(reader.Next().has_value());
    }
}

TEST(FileOfferForm, ReadsBackWhatWasOffered) {
    const FileOffer offer = TwoFiles();
    const auto read = DecodeOffer(EncodeOffer(offer));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Id, offer.Id);
    ASSERT_EQ(read->Files.size(), 2u);
    EXPECT_EQ(read->Files[0].Path, offer.Files[0].Path);
    EXPECT_EQ(read->Files[0].Size, offer.Files[0].Size);
    EXPECT_EQ(read->Files[1].Size, 0u);
}

TEST(FileOfferForm, RefusesAnOfferThatIsCutLongerOrOverflowsItsTotal) {
    const std::string good = EncodeOffer(TwoFiles());
    FileOffer huge = TwoFiles();
    // Added to the first size this wraps round in 64 bits to 9 * PieceBytes + 4, a
    // harmless-looking total, so the decoder has to notice the overflow itself.
    huge.Files[1].Size = std::numeric_limits<std::uint64_t>::max();
    // Keeps the 16 bytes of the id and puts a file count after them with no entries behind it.
    std::string tooMany = good.substr(0, 16) + std::string("\x00\x01\x86\xA1", 4);  // 100,001
    // One byte short and one byte extra both fail, as an offer has to fill its payload exactly.
    for (const std::string& bad :
         {good.substr(0, good.size() - 1), good + "x", EncodeOffer(huge), tooMany}) {
        EXPECT_FALSE(DecodeOffer(bad).has_value()) << bad.size();
    }
}

TEST(FileAcceptForm, ReadsBackResumePointsAndRefusesMorePiecesThanTheFileHas) {
    const FileOffer offer = TwoFiles();
    // One point for each offered file, in the order of the offer. An accept is decoded against the
    // offer it answers, which supplies the limits for the piece counts.
    std::vector<ResumePoint> points(2);
    points[0].Pieces = {Sha256::Of("first"), Sha256::Of("second")};
    const auto read = DecodeAccept(EncodeAccept(points), offer);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)[0].Pieces, points[0].Pieces);
    EXPECT_TRUE((*read)[1].Pieces.empty());

    // The empty file has no whole piece to hold, and the first has nine.
    std::vector<ResumePoint> lying(2);
    lying[1].Pieces = {Sha256::Of("x")};
    EXPECT_FALSE(DecodeAccept(EncodeAccept(lying), offer).has_value());
    std::vector<ResumePoint> tooMany(2);
    // Ten is one too many: the 5 bytes after the ninth piece make no whole piece.
    tooMany[0].Pieces.assign(10, Sha256::Of("x"));
    EXPECT_FALSE(DecodeAccept(EncodeAccept(tooMany), offer).has_value());
    // A single point for two files is refused as well, since the counts must agree.
    EXPECT_FALSE(DecodeAccept(EncodeAccept({ResumePoint{}}), offer).has_value());
}

TEST(FileSmallFrames, ReadBackAndRefuseWrongLengths) {
    const PieceFrame piece{3, 41, Sha256::Of("piece")};
    const auto readPiece = DecodePiece(EncodePiece(piece));
    ASSERT_TRUE(readPiece.has_value());
    EXPECT_EQ(readPiece->File, 3u);
    EXPECT_EQ(readPiece->Piece, 41u);
    EXPECT_EQ(readPiece->Hash, piece.Hash);
    EXPECT_FALSE(DecodePiece(EncodePiece(piece) + "x").has_value());

    const FileEndFrame end{2, Sha256::Of("all")};
    EXPECT_EQ(DecodeFileEnd(EncodeFileEnd(end))->Hash, end.Hash);
    EXPECT_FALSE(DecodeFileEnd(EncodeFileEnd(end).substr(1)).has_value());

    EXPECT_TRUE(DecodeVerdict(EncodeVerdict({5, true}))->Good);
    EXPECT_FALSE(DecodeVerdict(EncodeVerdict({5, false}))->Good);
    // Four bytes name file 5 and the last is the verdict, where 2 is neither good nor bad: the
    // right length alone is not enough. The explicit size keeps the leading zeros from ending the
    // string.
    EXPECT_FALSE(DecodeVerdict(std::string("\0\0\0\5\2", 5)).has_value());

    // One byte past DataBytes is refused when decoding.
    EXPECT_FALSE(DecodeData(EncodeData(0, std::string(DataBytes + 1, 'x'))).has_value());
}

TEST(Sha256Hash, MatchesTheStandardsVectorsWholeOrInParts) {
    // Writes two digits a byte, high half first, so 0xBA gives "ba" as in the published digests.
    const auto hex = [](const Sha256::Digest& digest) {
        std::string text;
        for (const std::uint8_t byte : digest) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 0xF];
        }
        return text;
    };
    EXPECT_EQ(hex(Sha256::Of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 parts;
    parts.Add("a");
    parts.Add("bc");
    EXPECT_EQ(parts.Finish(), Sha256::Of("abc"));
    // Finishing starts afresh.
    EXPECT_EQ(hex(parts.Finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
