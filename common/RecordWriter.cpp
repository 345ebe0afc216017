/*
 * Encodes strings and integers as a tag byte followed by a length or value, lowest byte first, and
 * passes everything through Append into the buffer. A full buffer is written out by itself, but
 * destruction writes nothing, so the caller must end with Flush.
 */
#include "common/RecordWriter.h"

#include <algorithm>

#include "common/FileStream.h"
#include "common/RecordTags.h"

void RecordWriter::PutString(std::string_view text) {
    // 255 is the largest length that fits in one byte; 300 takes the long form, with length bytes
    // 2C 01 00 00.
    if (text.size() <= 255) {
        AppendByte(RecordTags::ShortString);
        AppendByte(static_cast<std::uint8_t>(text.size()));
    } else {
        AppendByte(RecordTags::LongString);
        AppendLittleEndian(static_cast<std::uint32_t>(text.size()), 4);
    }
    Append(text.data(), text.size());
}

void RecordWriter::PutInteger(std::int32_t value) {
    // The unsigned copy keeps the two's complement bits, so that cutting off high bytes loses
    // nothing within each range: -2 is stored as FE.
    const auto bits = static_cast<std::uint32_t>(value);
    if (value >= -128 && value <= 127) {
        AppendByte(RecordTags::Int8);
        AppendLittleEndian(bits, 1);
    } else if (value >= -32768 && value <= 32767) {
        AppendByte(RecordTags::Int16);
        AppendLittleEndian(bits, 2);
    } else {
        AppendByte(RecordTags::Int32);
        AppendLittleEndian(bits, 4);
    }
}

void RecordWriter::Flush() {
    file_.Write(buffer_.data(), used_);
    used_ = 0;
}

void RecordWriter::Append(const char* data, std::size_t size) {
    // A text that would overflow the buffer anyway goes to the file in one piece.
    if (used_ + size > buffer_.size() && size >= buffer_.size()) {
        // Bytes already collected, the text's own tag and length among them, must reach the file
        // before the text does.
        Flush();
        file_.Write(data, size);
        return;
    }
    while (size > 0) {
        const std::size_t chunk = std::min(size, buffer_.size() - used_);
        std::copy_n(data, chunk, buffer_.data() + used_);
        used_ += chunk;
        data += chunk;
        size -= chunk;
        // Flushing as soon as the buffer is full keeps room in it, so `chunk` is never 0 and the
        // loop always advances.
        if (used_ == buffer_.size()) {
            Flush();
        }
    }
}

void RecordWriter::AppendByte(std::uint8_t byte) {
    const char value = static_cast<char>(byte);
    Append(&value, 1);
}

void RecordWriter::AppendLittleEndian(std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        AppendByte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}
