/*
 * Wraps a POSIX file descriptor that is locked with flock before a stream is handed to the caller.
 * Both factories put the open descriptor into a FileStream at once, so any later throw closes it
 * through the destructor. Read and Write share the descriptor's file offset and loop until the
 * request is met, and failures leave as StreamError.
 */
#include "common/FileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "common/StreamError.h"

namespace {

// LOCK_NB makes a held lock fail at once instead of waiting. The lock belongs to the open file
// description, so a second open within the same process is refused too.
bool LockExclusively(int descriptor) {
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

FileStream FileStream::OpenForReading(const std::string& name) {
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw StreamError::CannotOpen(name);
    }
    FileStream file(descriptor);
    struct stat status {};
    // A folder can be opened with O_RDONLY, so it is fstat that has to turn it away.
    if (!LockExclusively(descriptor) || ::fstat(descriptor, &status) != 0 ||
        S_ISDIR(status.st_mode)) {
        throw StreamError::CannotOpen(name);
    }
    return file;
}

FileStream FileStream::CreateForWriting(const std::string& name, mode_t mode) {
    // O_EXCL tells a file made here from one that was already there; only the former is unlinked
    // when the lock fails.
    const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0) {
        FileStream file(descriptor);
        if (!LockExclusively(descriptor)) {
            ::unlink(name.c_str());
            throw StreamError::CannotCreate(name);
        }
        return file;
    }
    if (errno != EEXIST) {
        throw StreamError::CannotCreate(name);
    }
    // Lock before emptying, so that a file held by somebody else keeps its bytes.
    const int existing = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (existing < 0) {
        throw StreamError::CannotCreate(name);
    }
    FileStream file(existing);
    // The || chain stops at the first failure, so truncation needs the lock first. fchmod sets
    // `mode` exactly, without the umask that open applies.
    if (!LockExclusively(existing) || ::ftruncate(existing, 0) != 0 ||
        ::fchmod(existing, mode) != 0) {
        throw StreamError::CannotCreate(name);
    }
    return file;
}

FileStream::FileStream(FileStream&& other) noexcept : descriptor_(other.descriptor_) {
    // -1 marks the moved-from object as owning nothing, so the descriptor is closed once.
    other.descriptor_ = -1;
}

FileStream::~FileStream() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::size_t FileStream::Read(char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // read may deliver less than asked: 4 bytes of a 10-byte request leave 6 to be read at
        // data + 4.
        const ssize_t got = ::read(descriptor_, data + done, size - done);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw StreamError::ReadError();
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void FileStream::Write(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(descriptor_, data + done, size - done);
        // A return of 0 counts as failure, since retrying without progress could loop forever.
        if (put <= 0) {
            if (put < 0 && errno == EINTR) {
                continue;
            }
            throw StreamError::WriteError();
        }
        done += static_cast<std::size_t>(put);
    }
}

void FileStream::Sync() {
    if (::fsync(descriptor_) != 0) {
        throw StreamError::WriteError();
    }
}

std::uint64_t FileStream::Size() const {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        throw StreamError::ReadError();
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool FileExists(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}
