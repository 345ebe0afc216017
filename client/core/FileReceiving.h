#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/FileFrames.h"
#include "common/MessageText.h"
#include "common/Sha256.h"

// The receiving side of one file connection, std-only: what arrives is written to part files
// that belong to the transfer (a hidden folder per transfer id under the download folder), each
// piece checked against its hash as it completes, and a file takes its final name only once
// the hash of the whole matches. A break keeps every part; the same transfer offered again goes
// on from the whole pieces the parts hold, which are hashed again first.
class FileReceiving {
  public:
    struct Step {
        std::string Send;  // frames for the sender, in order
        // The transfer ended (a cancel sent or received, or a fault of the sender's): the reason
        // to show, and the connection goes.
        std::optional<MessageText> Ended;
        // Files that took their final names in this step.
        std::vector<std::filesystem::path> Finished;
        // The SHA-256 each of them arrived with, in the same order.
        std::vector<FileFrames::Digest> FinishedHashes;
    };

    FileReceiving(FileFrames::FileOffer offer, std::filesystem::path folder);

    const FileFrames::FileOffer& Offer() const { return offer_; }
    // The hidden folder of this transfer's part files.
    std::filesystem::path PartsFolder() const;

    // Pieces hashed again at most per step while a part is checked.
    static constexpr std::uint32_t CheckPieces = 4;
    // Part files open at once: an offer may hold a hundred thousand files, and a desktop lets
    // a program open about a thousand. A part is opened when its file is written or checked.
    static constexpr std::size_t OpenParts = 4;

    // The user said yes: finds the part files again and answers with what they hold. Fails with
    // a reason when the folder cannot be written. The whole pieces a part holds are
    // hashed again first, a few per step, so that a program holding gigabytes of them stays
    // responsive: while Checking(), CheckSome goes on, and the step that checks the last one
    // carries the answer.
    Step Accept();
    Step CheckSome();
    bool Checking() const { return checking_; }
    // The next frame from the sender.
    Step Take(const FileFrames::FrameView& frame);

    std::uint64_t Received() const { return received_; }
    std::uint64_t Total() const { return total_; }
    bool Done() const { return done_ == offer_.Files.size(); }

  private:
    struct Part {
        int Descriptor = -1;
        std::uint64_t Held = 0;    // bytes on the disk, every one of them checked or pending
        std::uint32_t Pieces = 0;  // whole pieces checked
        Sha256 Piece;              // the piece under way
        Sha256 Whole;              // everything from the start
        bool Finished = false;
    };

    Step Fail(MessageText reason, bool tellSender);
    Step TakeRewind(std::uint32_t file);
    Step TakeData(const FileFrames::DataFrame& data);
    Step TakePiece(const FileFrames::PieceFrame& piece);
    Step TakeEnd(const FileFrames::FileEndFrame& end);
    std::filesystem::path PartPath(std::size_t file) const;
    // The part's descriptor, opened (and made) when it is not open; the part open longest goes
    // when OpenParts are. -1 with errno set when it cannot be opened.
    int Opened(std::size_t file);
    void CloseOne(std::size_t file);
    // The reason to tell for the last fault of writing, from errno.
    static MessageText WriteFault();
    std::optional<std::filesystem::path> Finish(std::size_t file);
    // Closes every part; a part that holds nothing goes, and the folders with it when empty.
    void Close();

    FileFrames::FileOffer offer_;
    std::filesystem::path folder_;
    std::vector<Part> parts_;
    // The parts open now, the one opened first in front.
    std::vector<std::size_t> open_;
    std::uint64_t received_ = 0;
    std::uint64_t total_ = 0;
    std::size_t done_ = 0;
    std::vector<FileFrames::ResumePoint> points_;
    std::size_t checkFile_ = 0;
    // One piece read back, kept from step to step while the parts are checked.
    std::string checkBuffer_;
    bool checking_ = false;
    bool accepted_ = false;
    bool ended_ = false;

  public:
    ~FileReceiving();
    FileReceiving(const FileReceiving&) = delete;
    FileReceiving& operator=(const FileReceiving&) = delete;
};
