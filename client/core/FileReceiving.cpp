#include "client/core/FileReceiving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <variant>

#include "client/core/FileNames.h"
#include "client/core/FileTexts.h"
#include "common/HexText.h"

namespace {

using namespace FileFrames;

// The end of the piece that `held` bytes of a file of `size` bytes are in.
std::uint64_t PieceEnd(std::uint32_t piece, std::uint64_t size) {
    // Widened before the addition, so the highest piece number cannot wrap. In a file of two and a
    // half pieces, piece 2 ends at the file's size.
    const std::uint64_t end = (std::uint64_t{piece} + 1) * PieceBytes;
    return end < size ? end : size;
}

// Cuts a part back to what was checked; a part that cannot even be cut is a folder that
// cannot be written. What stays is harmless either way: a resumed transfer compares every whole
// piece with the sender's before going on.
bool Cut(int descriptor, std::uint64_t bytes) {
    return ::ftruncate(descriptor, static_cast<off_t>(bytes)) == 0;
}

// symlink_status does not follow links, so a dangling link counts as taken. So does a path that
// cannot be examined: only a clear "not found" makes a name free.
bool Taken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

FileReceiving::FileReceiving(FileFrames::FileOffer offer, std::filesystem::path folder)
    : offer_(std::move(offer)), folder_(std::move(folder)), parts_(offer_.Files.size()) {
    for (const OfferedFile& file : offer_.Files) {
        total_ += file.Size;
    }
}

FileReceiving::~FileReceiving() {
    Close();
}

std::filesystem::path FileReceiving::PartsFolder() const {
    // Named by the offer's Id, so the same offer accepted again finds its parts. It lies under the
    // download folder because a rename cannot cross file systems.
    return folder_ / ".kelvam-parts" / HexText(offer_.Id);
}

std::filesystem::path FileReceiving::PartPath(std::size_t file) const {
    // The number is the file's place in the offer, so the sender's name plays no role until
    // Finish.
    return PartsFolder() / std::to_string(file);
}

int FileReceiving::Opened(std::size_t file) {
    Part& part = parts_[file];
    if (part.Descriptor >= 0) {
        return part.Descriptor;
    }
    if (open_.size() >= OpenParts) {
        CloseOne(open_.front());
    }
    part.Descriptor = ::open(PartPath(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (part.Descriptor >= 0) {
        open_.push_back(file);
    }
    return part.Descriptor;
}

void FileReceiving::CloseOne(std::size_t file) {
    Part& part = parts_[file];
    if (part.Descriptor >= 0) {
        ::close(part.Descriptor);
        part.Descriptor = -1;
    }
    std::erase(open_, file);
}

MessageText FileReceiving::WriteFault() {
    switch (errno) {
        case ENOSPC:
        case EDQUOT:
            return MessageText(FileTexts::DiskFull);
        case EACCES:
        case EPERM:
        case EROFS:
            return MessageText(FileTexts::NoPermission);
        case EMFILE:
        case ENFILE:
            return MessageText(FileTexts::TooManyOpen);
        default:
            return MessageText(FileTexts::CannotWrite);
    }
}

void FileReceiving::Close() {
    while (!open_.empty()) {
        const std::size_t file = open_.back();
        CloseOne(file);
        // Opened and never written: nothing to go on from.
        if (!parts_[file].Finished && parts_[file].Held == 0) {
            ::unlink(PartPath(file).c_str());
        }
    }
    std::error_code error;
    std::filesystem::remove(PartsFolder(), error);              // only when empty
    std::filesystem::remove(folder_ / ".kelvam-parts", error);  // only when empty
}

// The part files stay on disk, where a later Accept of the same offer can resume from them.
// tellSender is false where a Cancel from this side would be pointless or another frame carries
// the news.
FileReceiving::Step FileReceiving::Fail(MessageText reason, bool tellSender) {
    Step step;
    if (tellSender) {
        step.Send = Encode(Kind::Cancel, reason);
    }
    step.Ended = std::move(reason);
    ended_ = true;
    Close();
    return step;
}

FileReceiving::Step FileReceiving::Accept() {
    std::error_code error;
    std::filesystem::create_directories(PartsFolder(), error);
    if (error) {
        errno = error.value();
        return Fail(WriteFault(), true);
    }
    std::filesystem::permissions(folder_ / ".kelvam-parts", std::filesystem::perms::owner_all,
                                 error);
    points_.assign(parts_.size(), {});
    for (std::size_t file = 0; file < parts_.size(); ++file) {
        Part& part = parts_[file];
        // A part is made when its first bytes come.
        struct stat status {};
        if (::stat(PartPath(file).c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return Fail(WriteFault(), true);
            }
            status.st_size = 0;
        }
        // Only whole pieces are kept: the bytes of one under way when the break came had no
        // hash yet, so they are taken again.
        const std::uint64_t size = offer_.Files[file].Size;
        const std::uint64_t onDisk = static_cast<std::uint64_t>(status.st_size);
        part.Pieces = static_cast<std::uint32_t>((onDisk < size ? onDisk : size) / PieceBytes);
    }
    checking_ = true;
    checkFile_ = 0;
    return CheckSome();
}

FileReceiving::Step FileReceiving::CheckSome() {
    if (!checking_ || ended_) {
        return {};
    }
    std::string& buffer = checkBuffer_;
    buffer.resize(PieceBytes);
    for (std::uint32_t checked = 0; checkFile_ < parts_.size();) {
        Part& part = parts_[checkFile_];
        std::vector<Digest>& pieces = points_[checkFile_].Pieces;
        if (pieces.size() == part.Pieces) {
            part.Held = std::uint64_t{part.Pieces} * PieceBytes;
            // A part without one whole piece starts again from nothing, and is made again
            // when its first bytes come.
            const std::string path = PartPath(checkFile_).string();
            const int cut = part.Held == 0
                                ? ::unlink(path.c_str())
                                : ::truncate(path.c_str(), static_cast<off_t>(part.Held));
            if (cut != 0 && errno != ENOENT) {
                return Fail(WriteFault(), true);
            }
            received_ += part.Held;
            ++checkFile_;
            continue;
        }
        if (checked == CheckPieces) {
            return {};
        }
        const std::uint64_t at = std::uint64_t{pieces.size()} * PieceBytes;
        const int descriptor = Opened(checkFile_);
        if (descriptor < 0) {
            return Fail(WriteFault(), true);
        }
        const ssize_t read = ::pread(descriptor, buffer.data(), PieceBytes, static_cast<off_t>(at));
        if (read != static_cast<ssize_t>(PieceBytes)) {
            return Fail(MessageText(FileTexts::CannotWrite), true);
        }
        part.Whole.Add(buffer);
        pieces.push_back(Sha256::Of(buffer));
        ++checked;
    }
    checking_ = false;
    checkBuffer_ = std::string();
    accepted_ = true;
    return Step{Encode(Kind::Accept, EncodeAccept(points_)), std::nullopt, {}, {}};
}

FileReceiving::Step FileReceiving::Take(const FileFrames::FrameView& frame) {
    // Looked at before accepted_, so a sender can cancel while the old parts are still being
    // checked.
    if (!ended_ && frame.FrameKind == Kind::Cancel) {
        return Fail(MessageText(FileTexts::SenderCancelled), false);
    }
    if (ended_ || !accepted_) {
        // Once the transfer has ended, no further Cancel goes out.
        return Fail(MessageText(FileTexts::Garbled), !ended_);
    }
    switch (frame.FrameKind) {
        case Kind::Data:
            // A payload that does not decode leaves the switch and ends as garbled, like an
            // unknown kind.
            if (const auto data = DecodeData(frame.Payload)) {
                return TakeData(*data);
            }
            break;
        case Kind::Piece:
            if (const auto piece = DecodePiece(frame.Payload)) {
                return TakePiece(*piece);
            }
            break;
        case Kind::FileEnd:
            if (const auto end = DecodeFileEnd(frame.Payload)) {
                return TakeEnd(*end);
            }
            break;
        case Kind::Rewind:
            if (const auto file = DecodeRewind(frame.Payload)) {
                return TakeRewind(*file);
            }
            break;
        case Kind::Cancel:
            return Fail(MessageText(FileTexts::SenderCancelled), false);
        default:
            break;
    }
    return Fail(MessageText(FileTexts::Garbled), true);
}

FileReceiving::Step FileReceiving::TakeRewind(std::uint32_t file) {
    if (file >= parts_.size() || parts_[file].Finished) {
        return Fail(MessageText(FileTexts::Garbled), true);
    }
    Part& part = parts_[file];
    const int descriptor = Opened(file);
    if (descriptor < 0 || !Cut(descriptor, 0)) {
        return Fail(WriteFault(), true);
    }
    received_ -= part.Held;
    part.Held = 0;
    part.Pieces = 0;
    part.Piece = Sha256();
    part.Whole = Sha256();
    return {};
}

FileReceiving::Step FileReceiving::TakeData(const FileFrames::DataFrame& data) {
    if (data.File >= parts_.size() || parts_[data.File].Finished) {
        return Fail(MessageText(FileTexts::Garbled), true);
    }
    Part& part = parts_[data.File];
    const std::uint64_t size = offer_.Files[data.File].Size;
    // A piece's bytes never run into the next one: its hash comes between them.
    if (part.Held + data.Bytes.size() > PieceEnd(part.Pieces, size)) {
        return Fail(MessageText(FileTexts::SizeLies), true);
    }
    const int descriptor = Opened(data.File);
    if (descriptor < 0) {
        return Fail(WriteFault(), true);
    }
    std::size_t written = 0;
    while (written < data.Bytes.size()) {
        const ssize_t now =
            ::pwrite(descriptor, data.Bytes.data() + written, data.Bytes.size() - written,
                     static_cast<off_t>(part.Held + written));
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            if (now == 0) {
                errno = ENOSPC;
            }
            MessageText reason = WriteFault();
            // What the piece under way had written goes: the part holds checked pieces only.
            if (!Cut(descriptor, std::uint64_t{part.Pieces} * PieceBytes)) {
                reason = MessageText(FileTexts::CannotWrite);
            }
            return Fail(std::move(reason), true);
        }
        written += static_cast<std::size_t>(now);
    }
    part.Piece.Add(data.Bytes);
    part.Whole.Add(data.Bytes);
    part.Held += data.Bytes.size();
    received_ += data.Bytes.size();
    return {};
}

FileReceiving::Step FileReceiving::TakePiece(const FileFrames::PieceFrame& piece) {
    if (piece.File >= parts_.size() || parts_[piece.File].Finished) {
        return Fail(MessageText(FileTexts::Garbled), true);
    }
    Part& part = parts_[piece.File];
    const std::uint64_t size = offer_.Files[piece.File].Size;
    if (piece.Piece != part.Pieces || part.Held != PieceEnd(part.Pieces, size) ||
        part.Held == std::uint64_t{part.Pieces} * PieceBytes) {
        return Fail(MessageText(FileTexts::SizeLies), true);
    }
    if (part.Piece.Finish() != piece.Hash) {
        const std::uint64_t checked = std::uint64_t{part.Pieces} * PieceBytes;
        received_ -= part.Held - checked;
        part.Held = checked;
        const int descriptor = Opened(piece.File);
        return Fail(
            MessageText(descriptor >= 0 && Cut(descriptor, checked) ? FileTexts::PieceBad
                                                                    : FileTexts::CannotWrite),
            true);
    }
    ++part.Pieces;
    return {};
}

FileReceiving::Step FileReceiving::TakeEnd(const FileFrames::FileEndFrame& end) {
    if (end.File >= parts_.size() || parts_[end.File].Finished) {
        return Fail(MessageText(FileTexts::Garbled), true);
    }
    Part& part = parts_[end.File];
    const std::uint64_t size = offer_.Files[end.File].Size;
    if (part.Held != size || std::uint64_t{part.Pieces} * PieceBytes < size) {
        return Fail(MessageText(FileTexts::SizeLies), true);
    }
    if (part.Whole.Finish() != end.Hash) {
        Step step = Fail(MessageText(FileTexts::WholeBad), false);
        step.Send = Encode(Kind::Verdict, EncodeVerdict({end.File, false})) + step.Send;
        return step;
    }
    const auto finished = Finish(end.File);
    if (!finished) {
        return Fail(WriteFault(), true);
    }
    Step step{Encode(Kind::Verdict, EncodeVerdict({end.File, true})),
              std::nullopt,
              {*finished},
              {end.Hash}};
    if (Done()) {
        std::error_code error;
        std::filesystem::remove_all(PartsFolder(), error);
        std::filesystem::remove(folder_ / ".kelvam-parts", error);  // only when empty
    }
    return step;
}

std::optional<std::filesystem::path> FileReceiving::Finish(std::size_t file) {
    Part& part = parts_[file];
    const auto parts = FileNames::Parts(offer_.Files[file].Path);
    const auto* names = std::get_if<std::vector<Utf8Text>>(&parts);
    if (names == nullptr) {
        errno = EINVAL;
        return std::nullopt;
    }
    // An empty file's part is made here.
    const int descriptor = Opened(file);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        return std::nullopt;
    }
    std::filesystem::path wanted = folder_;
    for (const Utf8Text& name : *names) {
        wanted /= name;
    }
    std::error_code error;
    std::filesystem::create_directories(wanted.parent_path(), error);
    if (error) {
        errno = error.value();
        return std::nullopt;
    }
    // Another program may take the name between the look and the move: the move never
    // replaces, and the next free name is tried then.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path target = FileNames::Unused(wanted, Taken);
        if (::renameat2(AT_FDCWD, PartPath(file).c_str(), AT_FDCWD, target.c_str(),
                        RENAME_NOREPLACE) == 0) {
            CloseOne(file);
            part.Finished = true;
            ++done_;
            return target;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}
