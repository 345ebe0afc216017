#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageText.h"

// The file connection's words. Unlike the chat's texts, whose end only their form or a quiet
// moment tells, a file connection carries binary data, so every message is framed: its kind
// (one byte), the length of what follows (four bytes, most significant first), and that many
// bytes. Numbers inside are most significant first too.
namespace FileFrames {

enum class Kind : std::uint8_t {
    Offer = 1,    // sender: the transfer's id and its files (FileOffer)
    Accept = 2,   // receiver: yes, with what it holds of each file already (ResumePoints)
    Decline = 3,  // receiver: no, with the reason shown to the sender (GBK)
    Data = 4,     // sender: a file's index and the next bytes of it
    Piece = 5,    // sender: a file's index, a piece's number and its SHA-256, after its bytes
    FileEnd = 6,  // sender: a file's index and the SHA-256 of all of it, after its last piece
    Verdict = 7,  // receiver: a file's index and whether it arrived whole and true
    Cancel = 8,   // either side: the transfer ends here, with the reason (GBK)
    Rewind = 9,   // sender: a file's index, sent again from its start (it changed since the
                  // receiver's pieces of it came)
    Asked = 10,   // receiver: the offer reached a program that takes files, and its user is
                  // being asked
    Again = 11,   // receiver, on a connection of its own: please offer the transfer (its id)
                  // again, it broke off and this side wants the rest
};

inline constexpr std::size_t HeaderBytes = 5;
// The largest frame either side accepts: a data frame holds at most DataBytes, and an offer
// of the most files with the longest names fits.
inline constexpr std::size_t DataBytes = 256 * 1024;
inline constexpr std::size_t MaxFrameBytes = 16 * 1024 * 1024;
// Pieces are hashed on their own so that a resumed transfer checks what arrived without
// reading all of it again on the sender's side, and a bad piece costs only itself.
inline constexpr std::uint64_t PieceBytes = 4 * 1024 * 1024;
inline constexpr std::size_t MaxFiles = 100000;

using Digest = std::array<std::uint8_t, 32>;
using TransferId = std::array<std::uint8_t, 16>;

// A frame as read: its payload lies in the reader's buffer, valid until the reader is given
// more bytes, so a data frame is never copied before it is written.
struct FrameView {
    Kind FrameKind = Kind::Cancel;
    std::string_view Payload;
};

// A frame that owns its payload.
struct Frame {
    Kind FrameKind = Kind::Cancel;
    std::string Payload;

    operator FrameView() const { return {FrameKind, Payload}; }
};

std::string Encode(Kind kind, std::string_view payload);

// Takes the connection's bytes as they come and hands out whole frames, each valid until the
// next Add. A length past
// MaxFrameBytes, or a kind it does not know, ends the reading for good (Broken()): the other
// side speaks something else.
class Reader {
  public:
    void Add(std::string_view bytes);
    std::optional<FrameView> Next();
    bool Broken() const { return broken_; }

  private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

struct OfferedFile {
    Utf8Text Path;  // relative, parted by '/'; judged by the receiver before use
    std::uint64_t Size = 0;
};

struct FileOffer {
    TransferId Id{};
    std::vector<OfferedFile> Files;
};

std::string EncodeOffer(const FileOffer& offer);
// None when the payload is not exactly one offer of at most MaxFiles files whose sizes add up
// without overflow.
std::optional<FileOffer> DecodeOffer(std::string_view payload);

// What the receiver already holds of one file: that many whole pieces from the start, and
// the hash of each as it computed it.
struct ResumePoint {
    std::vector<Digest> Pieces;
};

std::string EncodeAccept(const std::vector<ResumePoint>& points);
// None unless it holds exactly `files` points, none past what the offer said of its size.
std::optional<std::vector<ResumePoint>> DecodeAccept(std::string_view payload,
                                                     const FileOffer& offer);

struct DataFrame {
    std::uint32_t File = 0;
    std::string_view Bytes;
};
std::string EncodeData(std::uint32_t file, std::string_view bytes);
std::optional<DataFrame> DecodeData(std::string_view payload);

struct PieceFrame {
    std::uint32_t File = 0;
    std::uint32_t Piece = 0;
    Digest Hash{};
};
std::string EncodePiece(const PieceFrame& piece);
std::optional<PieceFrame> DecodePiece(std::string_view payload);

struct FileEndFrame {
    std::uint32_t File = 0;
    Digest Hash{};
};
std::string EncodeFileEnd(const FileEndFrame& end);
std::optional<FileEndFrame> DecodeFileEnd(std::string_view payload);

std::string EncodeRewind(std::uint32_t file);
std::optional<std::uint32_t> DecodeRewind(std::string_view payload);

struct VerdictFrame {
    std::uint32_t File = 0;
    bool Good = false;
};
std::string EncodeVerdict(const VerdictFrame& verdict);
std::optional<VerdictFrame> DecodeVerdict(std::string_view payload);

}  // namespace FileFrames
