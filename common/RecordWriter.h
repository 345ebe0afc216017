#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class FileStream;

// Appends tagged values to a file: strings and integers, each in the smallest form that
// holds it. Bytes collect in a 1024-byte buffer; Flush writes out the rest, and only then
// is the file complete.
class RecordWriter {
  public:
    explicit RecordWriter(FileStream& file) : file_(file) {}

    void PutString(std::string_view text);
    void PutInteger(std::int32_t value);
    void Flush();

  private:
    void Append(const char* data, std::size_t size);
    void AppendByte(std::uint8_t byte);
    void AppendLittleEndian(std::uint32_t value, int bytes);

    FileStream& file_;
    std::array<char, 1024> buffer_{};
    std::size_t used_ = 0;
};
