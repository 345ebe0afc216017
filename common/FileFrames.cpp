/*
 * Turns the messages of a file connection into bytes and back. Outgoing payloads are built by the
 * Encode functions for each kind and wrapped by Encode; incoming bytes go into a Reader, whose
 * frames are then given to the matching Decode function. Encoder and decoder of a kind must keep
 * the same fields in the same order, since nothing in the payload names them. Decoders check
 * lengths and limits and return nothing for a payload that does not fit exactly.
 */
#include "common/FileFrames.h"

#include <algorithm>

namespace {

// Writes the highest byte first: 300 in 4 bytes becomes 00 00 01 2C. The value must fit in `bytes`
// bytes, because higher bits are left out.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void PutDigest(std::string& out, const FileFrames::Digest& digest) {
    out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Reads a payload front to back; every read fails once one has run past its end.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : rest_(bytes) {}

    // A read that does not fit takes nothing, so a shorter one after it can still succeed; callers
    // have to test every result before using the values.
    std::optional<std::uint64_t> Number(std::size_t bytes) {
        if (rest_.size() < bytes) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            // Without the cast a byte from 0x80 up could be negative where char is signed, and its
            // sign bits would overwrite the higher bytes already read.
            value = value << 8 | static_cast<unsigned char>(rest_[i]);
        }
        rest_.remove_prefix(bytes);
        return value;
    }

    // The view points into the payload given to the cursor and lives no longer than those bytes.
    std::optional<std::string_view> Bytes(std::size_t count) {
        if (rest_.size() < count) {
            return std::nullopt;
        }
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return taken;
    }

    template <std::size_t N>
    bool Fill(std::array<std::uint8_t, N>& into) {
        const auto taken = Bytes(N);
        if (!taken) {
            return false;
        }
        std::copy(taken->begin(), taken->end(), into.begin());
        return true;
    }

    std::string_view Rest() const { return rest_; }
    bool AtEnd() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

// A range test, so it holds only while the kinds are numbered without gaps from Offer to Again. A
// kind added after Again must become the upper end here, or the reader breaks on it.
constexpr bool KnownKind(std::uint8_t kind) {
    return kind >= static_cast<std::uint8_t>(FileFrames::Kind::Offer) &&
           kind <= static_cast<std::uint8_t>(FileFrames::Kind::Again);
}

}  // namespace

std::string FileFrames::Encode(Kind kind, std::string_view payload) {
    std::string frame;
    frame.reserve(HeaderBytes + payload.size());
    frame.push_back(static_cast<char>(kind));
    // The length counts the payload without the header. It is not checked here, but a Reader
    // refuses anything above MaxFrameBytes, so callers must stay within that.
    PutNumber(frame, payload.size(), 4);
    frame.append(payload);
    return frame;
}

void FileFrames::Reader::Add(std::string_view bytes) {
    // After a break there is no telling where a frame starts, so further bytes are dropped instead
    // of piling up.
    if (broken_) {
        return;
    }
    // What was handed out already goes before the buffer grows, so it never holds more than a
    // frame and the read that completed it.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

// Hands out one frame per call, so callers repeat it until it gives nothing. Nothing can mean that
// more bytes are needed or that the stream is broken; Broken() tells which.
std::optional<FileFrames::FrameView> FileFrames::Reader::Next() {
    if (broken_) {
        return std::nullopt;
    }
    // The header is read afresh from start_ on each call. As start_ moves only past whole frames,
    // one that is still incomplete is tried again from its first byte after the next Add.
    Cursor header(std::string_view(buffer_).substr(start_));
    const auto kind = header.Number(1);
    const auto length = header.Number(4);
    if (!kind || !length) {
        return std::nullopt;
    }
    // Checked before the payload is waited for, so an excessive length is refused at once and not
    // buffered towards.
    if (!KnownKind(static_cast<std::uint8_t>(*kind)) || *length > MaxFrameBytes) {
        broken_ = true;
        buffer_.clear();
        start_ = 0;
        return std::nullopt;
    }
    const auto payload = header.Bytes(static_cast<std::size_t>(*length));
    if (!payload) {
        return std::nullopt;
    }
    const FrameView frame{static_cast<Kind>(*kind), *payload};
    // Only the position moves: a 10-byte payload advances it by 15. The bytes stay until the next
    // Add, which keeps the returned view valid.
    start_ += HeaderBytes + payload->size();
    return frame;
}

std::string FileFrames::EncodeOffer(const FileOffer& offer) {
    std::string out(reinterpret_cast<const char*>(offer.Id.data()), offer.Id.size());
    PutNumber(out, offer.Files.size(), 4);
    for (const OfferedFile& file : offer.Files) {
        PutNumber(out, file.Size, 8);
        // The path length has two bytes, so a path may be at most 65535 bytes long.
        PutNumber(out, file.Path.size(), 2);
        out.append(file.Path);
    }
    return out;
}

std::optional<FileFrames::FileOffer> FileFrames::DecodeOffer(std::string_view payload) {
    Cursor in(payload);
    FileOffer offer;
    const auto count = in.Fill(offer.Id) ? in.Number(4) : std::nullopt;
    // The count is limited before the loop, and the list grows only with files actually read, so a
    // large count alone reserves no memory.
    if (!count || *count > MaxFiles) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto size = in.Number(8);
        const auto length = in.Number(2);
        const auto path = length ? in.Bytes(static_cast<std::size_t>(*length)) : std::nullopt;
        // Comparing with the room left avoids the overflow that adding first would cause; total
        // never exceeds UINT64_MAX, so the subtraction cannot wrap.
        if (!size || !path || *size > UINT64_MAX - total) {
            return std::nullopt;
        }
        total += *size;
        offer.Files.push_back({Utf8Text(*path), *size});
    }
    // Leftover bytes mean that the count and the contents disagree, so the whole offer is refused.
    if (!in.AtEnd()) {
        return std::nullopt;
    }
    return offer;
}

std::string FileFrames::EncodeAccept(const std::vector<ResumePoint>& points) {
    std::string out;
    PutNumber(out, points.size(), 4);
    for (const ResumePoint& point : points) {
        PutNumber(out, point.Pieces.size(), 4);
        for (const Digest& piece : point.Pieces) {
            PutDigest(out, piece);
        }
    }
    return out;
}

std::optional<std::vector<FileFrames::ResumePoint>> FileFrames::DecodeAccept(
    std::string_view payload, const FileOffer& offer) {
    Cursor in(payload);
    const auto count = in.Number(4);
    // The points carry no file index: the first belongs to the first offered file and so on, so
    // the counts must match.
    if (!count || *count != offer.Files.size()) {
        return std::nullopt;
    }
    std::vector<ResumePoint> points(offer.Files.size());
    for (std::size_t file = 0; file < points.size(); ++file) {
        const auto pieces = in.Number(4);
        // Only whole pieces can be held. A file of 10 MiB allows 10 / 4 = 2, and its last 2 MiB
        // cannot be claimed. This also bounds the resize below by the offered size.
        if (!pieces || *pieces > offer.Files[file].Size / PieceBytes) {
            return std::nullopt;
        }
        points[file].Pieces.resize(static_cast<std::size_t>(*pieces));
        for (Digest& piece : points[file].Pieces) {
            if (!in.Fill(piece)) {
                return std::nullopt;
            }
        }
    }
    if (!in.AtEnd()) {
        return std::nullopt;
    }
    return points;
}

std::string FileFrames::EncodeData(std::uint32_t file, std::string_view bytes) {
    std::string out;
    out.reserve(4 + bytes.size());
    PutNumber(out, file, 4);
    out.append(bytes);
    return out;
}

// All that follows the index is file data, so it needs no length of its own and may be empty. The
// result points into `payload` and must be used while that is still valid.
std::optional<FileFrames::DataFrame> FileFrames::DecodeData(std::string_view payload) {
    Cursor in(payload);
    const auto file = in.Number(4);
    if (!file || in.Rest().size() > DataBytes) {
        return std::nullopt;
    }
    return DataFrame{static_cast<std::uint32_t>(*file), in.Rest()};
}

std::string FileFrames::EncodePiece(const PieceFrame& piece) {
    std::string out;
    PutNumber(out, piece.File, 4);
    PutNumber(out, piece.Piece, 4);
    PutDigest(out, piece.Hash);
    return out;
}

std::optional<FileFrames::PieceFrame> FileFrames::DecodePiece(std::string_view payload) {
    Cursor in(payload);
    PieceFrame piece;
    const auto file = in.Number(4);
    const auto number = in.Number(4);
    // The parts are read from left to right, and the hash must come after both numbers. Exactly 4
    // + 4 + 32 = 40 bytes are accepted.
    if (!file || !number || !in.Fill(piece.Hash) || !in.AtEnd()) {
        return std::nullopt;
    }
    piece.File = static_cast<std::uint32_t>(*file);
    piece.Piece = static_cast<std::uint32_t>(*number);
    return piece;
}

std::string FileFrames::EncodeFileEnd(const FileEndFrame& end) {
    std::string out;
    PutNumber(out, end.File, 4);
    PutDigest(out, end.Hash);
    return out;
}

std::optional<FileFrames::FileEndFrame> FileFrames::DecodeFileEnd(std::string_view payload) {
    Cursor in(payload);
    FileEndFrame end;
    const auto file = in.Number(4);
    if (!file || !in.Fill(end.Hash) || !in.AtEnd()) {
        return std::nullopt;
    }
    end.File = static_cast<std::uint32_t>(*file);
    return end;
}

std::string FileFrames::EncodeVerdict(const VerdictFrame& verdict) {
    std::string out;
    PutNumber(out, verdict.File, 4);
    out.push_back(verdict.Good ? '\x01' : '\x00');
    return out;
}

std::optional<FileFrames::VerdictFrame> FileFrames::DecodeVerdict(std::string_view payload) {
    Cursor in(payload);
    const auto file = in.Number(4);
    const auto good = in.Number(1);
    // The flag must be 0 or 1; any other value refuses the frame and is not taken as a yes.
    if (!file || !good || *good > 1 || !in.AtEnd()) {
        return std::nullopt;
    }
    return VerdictFrame{static_cast<std::uint32_t>(*file), *good == 1};
}

std::string FileFrames::EncodeRewind(std::uint32_t file) {
    std::string out;
    PutNumber(out, file, 4);
    return out;
}

std::optional<std::uint32_t> FileFrames::DecodeRewind(std::string_view payload) {
    Cursor in(payload);
    const auto file = in.Number(4);
    // The index is not compared with the offer here or in the other decoders that return one, so
    // the caller has to check it before using it to pick a file.
    if (!file || !in.AtEnd()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*file);
}
