/*
 * Works as a state machine that is handed the receiver's frames and hands back the bytes to write,
 * leaving the connection itself to the caller. Gather turns picked paths into named sources, IdFor
 * derives the transfer's id from them, and the constructor fixes the sizes the files are later
 * held to. An accept passed to Take lets Next run: it opens one file at a time, has CheckHeld
 * compare what the receiver holds, then emits data, piece hashes and a file end. Verdicts come
 * back through Take. Once ended_ is set, Take, Next and Cancel return empty steps.
 */
#include "client/core/FileSending.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "client/core/FileNames.h"
#include "client/core/FileTexts.h"

namespace {

using namespace FileFrames;
namespace fs = std::filesystem;

// Nanoseconds are kept so that two writes within the same second can still be told apart.
std::int64_t ModifiedNs(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Reads all of `size` bytes at `offset` into `into` from `at` on; false when the file has fewer.
bool ReadAt(int descriptor, std::string& into, std::size_t at, std::size_t size,
            std::uint64_t offset) {
    // Bytes before `at` survive the resize, so a read can land behind a frame header already in
    // the string. After a failed read the string keeps its new size, and the caller must discard
    // it.
    into.resize(at + size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t now = ::pread(descriptor, into.data() + at + done, size - done,
                                    static_cast<off_t>(offset + done));
        // Zero means the end of the file came before `size` bytes did; a negative result is a read
        // error.
        if (now <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(now);
    }
    return true;
}

// Writes the length of the frame that starts at `frame` (its payload's `length` bytes).
void SetFrameLength(std::string& frames, std::size_t frame, std::size_t length) {
    // The length goes big-endian into the four bytes after the frame's first one: 260 becomes 00
    // 00 01 04.
    for (int i = 0; i < 4; ++i) {
        frames[frame + 1 + static_cast<std::size_t>(i)] =
            static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    }
}

}  // namespace

std::variant<std::vector<FileSending::Source>, MessageText> FileSending::Gather(
    const std::vector<fs::path>& picked) {
    std::vector<Source> sources;
    std::error_code error;
    for (const fs::path& path : picked) {
        // A path ending in a separator has an empty filename, so "/a/photos/" is taken as
        // "/a/photos"; its files would otherwise lose the folder's name.
        const fs::path top = path.filename().empty() ? path.parent_path() : path;
        // symlink_status reports a picked link as a link, which matches neither branch below and
        // is left out.
        const fs::file_type type = fs::symlink_status(top, error).type();
        if (type == fs::file_type::regular) {
            sources.push_back({top, top.filename().string()});
        } else if (type == fs::file_type::directory) {
            // Links are not followed: a folder sends what is in it, not what it points to.
            for (fs::recursive_directory_iterator entry(top, error), end; !error && entry != end;
                 entry.increment(error)) {
                if (entry->is_regular_file(error) && !entry->is_symlink(error)) {
                    // With "/a/photos" picked, "/a/photos/x/1.jpg" is offered as "photos/x/1.jpg".
                    sources.push_back(
                        {entry->path(), (top.filename() / entry->path().lexically_relative(top))
                                            .generic_string()});
                }
            }
        }
    }
    // One unacceptable name refuses the whole selection, not just that file.
    for (const Source& source : sources) {
        const auto parts = FileNames::Parts(source.Name);
        if (const auto* fault = std::get_if<FileNames::Fault>(&parts)) {
            return FileNames::Said(*fault);
        }
    }
    if (sources.empty() || sources.size() > MaxFiles) {
        return MessageText(sources.empty() ? FileTexts::NothingToSend : FileTexts::TooManyFiles);
    }
    return sources;
}

FileFrames::TransferId FileSending::IdFor(std::string_view from, std::string_view to,
                                          const std::vector<Source>& sources) {
    // Paths, names and sizes go into the id, in the order of the sources. An edit that keeps a
    // file's size therefore keeps the id, and it is CheckHeld that notices the changed content.
    Sha256 hash;
    const auto add = [&hash](std::string_view part) {
        hash.Add(part);
        // The zero byte parts the fields, so "ab" then "c" hashes differently from "a" then "bc".
        // The explicit length is needed because a bare "\0" literal would convert to an empty
        // view.
        hash.Add(std::string_view("\0", 1));
    };
    add(from);
    add(to);
    for (const Source& source : sources) {
        std::error_code error;
        add(source.Local.string());
        add(source.Name);
        add(std::to_string(fs::file_size(source.Local, error)));
    }
    const Digest digest = hash.Finish();
    TransferId id{};
    std::copy_n(digest.begin(), id.size(), id.begin());
    return id;
}

FileSending::FileSending(std::vector<Source> sources, const TransferId& id)
    : sources_(std::move(sources)), hashes_(sources_.size()) {
    offer_.Id = id;
    for (const Source& source : sources_) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(source.Local, error);
        // A file whose size cannot be read is still offered, as empty; the transfer ends later if
        // Open cannot open it or finds another size.
        offer_.Files.push_back({source.Name, error ? 0 : static_cast<std::uint64_t>(size)});
        total_ += offer_.Files.back().Size;
    }
}

FileSending::~FileSending() {
    CloseCurrent();
}

std::string FileSending::OfferFrame() const {
    return Encode(Kind::Offer, EncodeOffer(offer_));
}

void FileSending::CloseCurrent() {
    if (current_.Descriptor >= 0) {
        ::close(current_.Descriptor);
    }
    // The fresh Current resets the hashes and sets the descriptor to -1, which is how Next knows
    // to open a file.
    current_ = Current();
}

FileSending::Step FileSending::End(MessageText reason, bool tellReceiver) {
    Step step;
    if (tellReceiver) {
        // Encoded before `reason` is moved into the step below.
        step.Send = Encode(Kind::Cancel, reason);
    }
    step.Ended = std::move(reason);
    ended_ = true;
    CloseCurrent();
    return step;
}

FileSending::Step FileSending::Cancel(const MessageText& reason) {
    return ended_ ? Step{} : End(reason, true);
}

FileSending::Step FileSending::Take(const FrameView& frame) {
    if (ended_) {
        return {};
    }
    // A case that breaks out of the switch is a frame that is malformed or out of turn, such as a
    // second accept or a decline after one, and ends the transfer as garbled.
    switch (frame.FrameKind) {
        case Kind::Accept:
            if (!accepted_) {
                if (auto points = DecodeAccept(frame.Payload, offer_)) {
                    points_ = std::move(*points);
                    accepted_ = true;
                    return {};
                }
            }
            break;
        case Kind::Decline:
            if (!accepted_) {
                return End(MessageText(frame.Payload), false);
            }
            break;
        case Kind::Verdict:
            // file_ moves on only after a file's end frame is made, so with file_ at 2 only
            // verdicts on files 0 and 1 are in turn.
            if (const auto verdict = DecodeVerdict(frame.Payload);
                verdict && accepted_ && verdict->File < file_) {
                if (!verdict->Good) {
                    return End(MessageText(FileTexts::ReceiverCheckFailed), false);
                }
                if (++confirmed_ == sources_.size()) {
                    ended_ = true;
                    Step step;
                    step.Confirmed = true;
                    return step;
                }
                return {};
            }
            break;
        case Kind::Cancel:
            return End(frame.Payload.empty() ? MessageText(FileTexts::SenderCancelled)
                                             : MessageText(frame.Payload),
                       false);
        default:
            break;
    }
    return End(MessageText(FileTexts::Garbled), true);
}

// Opens file `file`; the pieces the receiver holds of it are checked next.
bool FileSending::Open(std::size_t file) {
    current_.Descriptor = ::open(sources_[file].Local.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // The size must still be the offered one, since piece bounds and the end of the file are
    // worked out from it. On failure the descriptor may stay open; the End that Next then calls
    // closes it.
    if (current_.Descriptor < 0 || ::fstat(current_.Descriptor, &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) != offer_.Files[file].Size) {
        return false;
    }
    current_.ModifiedNs = ModifiedNs(status);
    current_.Checked = 0;
    current_.Checking = true;
    return true;
}

// Checks up to CheckPieces of the pieces the receiver holds of the open file against its own:
// going on after them when all match, from the start (said with a rewind) when the file changed
// since.
void FileSending::CheckHeld(std::string& send) {
    const std::vector<Digest>& held = points_[file_].Pieces;
    std::string& piece = current_.CheckBuffer;
    for (std::uint32_t checked = 0; current_.Checked < held.size(); ++checked) {
        // Checking stays true and Checked and Whole keep their progress for the next call. Nine
        // held pieces take three calls (4, 4 and 1), eight take two.
        if (checked == CheckPieces) {
            return;
        }
        const std::uint64_t at = std::uint64_t{current_.Checked} * PieceBytes;
        if (!ReadAt(current_.Descriptor, piece, 0, PieceBytes, at) ||
            Sha256::Of(piece) != held[current_.Checked]) {
            // A single mismatch gives up all held pieces of this file, not just those after it.
            // Whole already contains the earlier ones, so it starts afresh too.
            send += Encode(Kind::Rewind, EncodeRewind(static_cast<std::uint32_t>(file_)));
            current_.Checked = 0;
            current_.Whole = Sha256();
            break;
        }
        // The file end carries the hash of the entire file, so pieces that are not sent again must
        // still be added.
        current_.Whole.Add(piece);
        ++current_.Checked;
    }
    current_.Checking = false;
    current_.CheckBuffer = std::string();
    // With three pieces matched, sending starts at piece 3, offset 3 * PieceBytes; after a rewind
    // both are 0.
    current_.Piece = current_.Checked;
    current_.Offset = std::uint64_t{current_.Checked} * PieceBytes;
    sent_ += current_.Offset;
    resumed_ += current_.Offset;
}

// `room` is tested only between rounds, so the result can exceed it by one data frame and the
// piece and end frames after it. On a failure the frames gathered so far are dropped and only the
// cancel is returned.
FileSending::Step FileSending::Next(std::size_t room) {
    Step step;
    step.Send.reserve(room + DataBytes + 128);
    while (Streaming() && step.Send.size() < room) {
        const std::uint64_t size = offer_.Files[file_].Size;
        if (current_.Descriptor < 0 && !Open(file_)) {
            return End(MessageText(FileTexts::SourceGone), true);
        }
        if (current_.Checking) {
            CheckHeld(step.Send);
            if (current_.Checking) {
                return step;
            }
        }
        const std::uint64_t pieceStart = std::uint64_t{current_.Piece} * PieceBytes;
        // The last piece may be short: a file of two and a half pieces ends its piece 2 at `size`.
        const std::uint64_t pieceEnd = std::min(pieceStart + PieceBytes, size);
        if (current_.Offset < pieceEnd) {
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(DataBytes, pieceEnd - current_.Offset));
            // The bytes are read straight into the frame that carries them.
            const std::size_t frame = step.Send.size();
            // The frame is first encoded without data, so its length is wrong until SetFrameLength
            // corrects it. The 4 added there is the file number ahead of the data.
            step.Send += Encode(Kind::Data, EncodeData(static_cast<std::uint32_t>(file_), {}));
            const std::size_t at = step.Send.size();
            if (!ReadAt(current_.Descriptor, step.Send, at, count, current_.Offset)) {
                return End(MessageText(FileTexts::SourceChanged), true);
            }
            SetFrameLength(step.Send, frame, 4 + count);
            const std::string_view data(step.Send.data() + at, count);
            current_.PieceHash.Add(data);
            current_.Whole.Add(data);
            current_.Offset += count;
            sent_ += count;
        }
        // Start and end coincide for an empty file, or when held pieces cover the file exactly;
        // there is then no piece to announce, only the file end.
        if (current_.Offset == pieceEnd && pieceEnd > pieceStart) {
            step.Send +=
                Encode(Kind::Piece, EncodePiece({static_cast<std::uint32_t>(file_), current_.Piece,
                                                 current_.PieceHash.Finish()}));
            ++current_.Piece;
        }
        if (current_.Offset == size) {
            // A file written to while it was read would arrive as neither version.
            struct stat status {};
            if (::fstat(current_.Descriptor, &status) != 0 ||
                static_cast<std::uint64_t>(status.st_size) != size ||
                ModifiedNs(status) != current_.ModifiedNs) {
                return End(MessageText(FileTexts::SourceChanged), true);
            }
            hashes_[file_] = current_.Whole.Finish();
            step.Send += Encode(Kind::FileEnd,
                                EncodeFileEnd({static_cast<std::uint32_t>(file_), hashes_[file_]}));
            // Closing resets current_, so the next round opens the following file, in this same
            // step if room is left.
            CloseCurrent();
            ++file_;
        }
    }
    return step;
}
