#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/FileFrames.h"
#include "common/MessageText.h"
#include "common/Sha256.h"

// The sending side of one file connection, std-only: the files picked (folders walked), the
// offer, and then the frames to write, read from the disk only as the connection takes them,
// so memory holds one data frame whatever the size. An accept that says what the receiver holds
// is checked piece by piece against the files here; the stream goes on from the first piece
// that differs, so nothing that arrived whole is sent twice.
class FileSending {
  public:
    struct Source {
        std::filesystem::path Local;
        Utf8Text Name;  // as offered: relative, parted by '/'
    };
    // The regular files in what the user picked, folders walked, each named from the folder it
    // was picked in; links and other kinds are left out. The reason when nothing can be sent.
    static std::variant<std::vector<Source>, MessageText> Gather(
        const std::vector<std::filesystem::path>& picked);

    // The same files from the same user to the same user get the same id, so that sending them
    // again after a break (a lost link, a program closed on either side) goes on from what
    // arrived: the receiver keeps its parts by this id.
    static FileFrames::TransferId IdFor(std::string_view from, std::string_view to,
                                        const std::vector<Source>& sources);

    struct Step {
        std::string Send;
        // The transfer ended, with what the user is told (the receiver's own reason when it
        // gave one); none while it goes on or when every file was confirmed.
        std::optional<MessageText> Ended;
        bool Confirmed = false;  // every file arrived and checked out at the receiver
    };

    FileSending(std::vector<Source> sources, const FileFrames::TransferId& id);
    ~FileSending();
    FileSending(const FileSending&) = delete;
    FileSending& operator=(const FileSending&) = delete;

    const FileFrames::FileOffer& Offer() const { return offer_; }
    std::string OfferFrame() const;

    // A frame from the receiver.
    Step Take(const FileFrames::FrameView& frame);
    // The next frames, about `room` bytes of them (at least one data frame while data is left
    // and nothing is being checked), once accepted; nothing before, or once all is sent.
    Step Next(std::size_t room);
    // Ends the transfer from this side.
    Step Cancel(const MessageText& reason);

    // Pieces of the receiver's compared at most per step.
    static constexpr std::uint32_t CheckPieces = 4;

    bool Streaming() const { return accepted_ && !ended_ && file_ < sources_.size(); }
    // The pieces the receiver holds of the file under way are being compared with this side's,
    // a few per step: a step may then carry no data, and the next goes on.
    bool Checking() const { return Streaming() && current_.Checking; }
    std::uint64_t Sent() const { return sent_; }
    // Of Sent(), what the receiver held already and was not sent again.
    std::uint64_t Resumed() const { return resumed_; }
    std::uint64_t Total() const { return total_; }
    // The SHA-256 of each file as sent whole; zeros for one not sent to its end yet.
    const std::vector<FileFrames::Digest>& Hashes() const { return hashes_; }
    const std::vector<Source>& Sources() const { return sources_; }

  private:
    struct Current {
        int Descriptor = -1;
        std::uint64_t Offset = 0;
        std::uint32_t Piece = 0;
        Sha256 PieceHash;
        Sha256 Whole;
        std::int64_t ModifiedNs = 0;
        // The receiver's pieces of it compared so far, while that goes on.
        std::uint32_t Checked = 0;
        bool Checking = false;
        // One piece read, kept from step to step while they are compared.
        std::string CheckBuffer;
    };

    bool Open(std::size_t file);
    void CheckHeld(std::string& send);
    void CloseCurrent();
    Step End(MessageText reason, bool tellReceiver);

    std::vector<Source> sources_;
    std::vector<FileFrames::Digest> hashes_;
    FileFrames::FileOffer offer_;
    std::vector<FileFrames::ResumePoint> points_;
    Current current_;
    std::size_t file_ = 0;
    std::size_t confirmed_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t resumed_ = 0;
    std::uint64_t total_ = 0;
    bool accepted_ = false;
    bool ended_ = false;
};
