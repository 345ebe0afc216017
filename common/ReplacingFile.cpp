/*
 * Creates a ".new" file beside the target and renames it over the target on Commit. The caller
 * writes through Stream and must flush any writer of its own before Commit; without a Commit, the
 * destructor unlinks the new file.
 */
#include "common/ReplacingFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

#include "common/StreamError.h"

namespace {

// "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
std::string FolderOf(const std::string& name) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : name.substr(0, slash);
}

// Makes the rename itself survive a power cut.
void SyncFolder(const std::string& name) {
    const int folder = ::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        throw StreamError::WriteError();
    }
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    if (!synced) {
        throw StreamError::WriteError();
    }
}

}  // namespace

ReplacingFile::ReplacingFile(std::string name, mode_t mode)
    : name_(std::move(name)), temporaryName_(name_ + ".new") {
    if (FileExists(name_)) {
        try {
            // Kept for its lock alone; nothing is read through it.
            held_.emplace(FileStream::OpenForReading(name_));
        } catch (const StreamError&) {
            throw StreamError::CannotCreate(name_);
        }
    }
    try {
        stream_.emplace(FileStream::CreateForWriting(temporaryName_, mode));
    } catch (const StreamError&) {
        throw StreamError::CannotCreate(name_);
    }
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) {
        ::unlink(temporaryName_.c_str());
    }
}

void ReplacingFile::Commit() {
    // Syncing comes before the rename, or a power cut could leave the final name on incomplete
    // contents.
    stream_->Sync();
    if (std::rename(temporaryName_.c_str(), name_.c_str()) != 0) {
        throw StreamError::CannotCreate(name_);
    }
    // Set before the folder is synced: once renamed, the temporary name is gone, even if
    // SyncFolder throws.
    committed_ = true;
    SyncFolder(name_);
}
