#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

// A data file opened without sharing: while one is open, every other open of the same file
// through this class fails, readers included. Closed when the object goes.
class FileStream {
  public:
    // An existing file, for reading only. Fails with "Cannot open file <name>".
    static FileStream OpenForReading(const std::string& name);
    // Creates the file or empties it, for reading and writing, with permissions `mode` (an
    // existing file is given them too; a new one has them from its first moment, less the
    // process's umask). Fails with "Cannot create file <name>", leaving no new file behind.
    static FileStream CreateForWriting(const std::string& name, mode_t mode = 0644);

    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&&) = delete;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream();

    // Up to `size` bytes; fewer only at the end of the file. Fails with "Stream read error".
    std::size_t Read(char* data, std::size_t size);
    // All of `size` bytes or "Stream write error".
    void Write(const char* data, std::size_t size);
    // Waits until the written bytes are on the disk; "Stream write error" otherwise.
    void Sync();
    std::uint64_t Size() const;

  private:
    explicit FileStream(int descriptor) : descriptor_(descriptor) {}

    int descriptor_;
};

// An entry of that name exists and is not a folder.
bool FileExists(const std::string& name);
