#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/MessageText.h"

class FileStream;

// Reads the tagged values that RecordWriter writes, through a 1024-byte buffer. Any form is
// accepted for any value. A value that runs past the end of the file fails with
// "Stream read error" before anything is allocated for it; a tag of the wrong kind fails
// with "Invalid property value".
class RecordReader {
  public:
    explicit RecordReader(FileStream& file);

    MessageText GetString();
    std::int32_t GetInteger();

  private:
    std::uint8_t ReadByte();
    std::uint32_t ReadLittleEndian(int bytes);
    void ReadInto(char* data, std::size_t size);
    void Refill();

    FileStream& file_;
    std::uint64_t unread_;  // bytes of the file not yet handed out as values
    std::array<char, 1024> buffer_{};
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};
