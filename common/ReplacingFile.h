#pragma once

#include <optional>
#include <string>

#include "common/FileStream.h"

// Writes a new version of a file beside the old one and puts it in place only once it is
// whole and on the disk, so that a failed save leaves the previous file untouched.
// While it lives, the old file is held as FileStream holds it: no other open succeeds.
class ReplacingFile {
  public:
    // The new version has permissions `mode` from its creation (a key is never readable by
    // others, not even for a moment). Fails with "Cannot create file <name>" when the old file
    // is held elsewhere or the new one cannot be created.
    explicit ReplacingFile(std::string name, mode_t mode = 0644);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the new version unless it was committed.
    ~ReplacingFile();

    FileStream& Stream() { return *stream_; }

    // Syncs the new version and renames it over the old name. Fails with "Stream write error"
    // when the bytes cannot be synced, "Cannot create file <name>" when the rename fails.
    void Commit();

  private:
    std::string name_;
    std::string temporaryName_;
    std::optional<FileStream> held_;
    std::optional<FileStream> stream_;
    bool committed_ = false;
};
