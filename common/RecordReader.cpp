/*
 * Decodes tagged strings and integers from a FileStream. Each value starts with a tag byte that
 * selects its form, and all bytes, tags included, come through ReadInto, which serves them from
 * the buffer, then from the file. unread_ counts down from the file's size, so a length can be
 * checked against what is left before it is used.
 */
#include "common/RecordReader.h"

#include <algorithm>

#include "common/FileStream.h"
#include "common/RecordTags.h"
#include "common/StreamError.h"

// Size is the whole file's, so unread_ is right only for a stream still at its start.
RecordReader::RecordReader(FileStream& file) : file_(file), unread_(file.Size()) {}

MessageText RecordReader::GetString() {
    std::uint32_t length = 0;
    switch (ReadByte()) {
        case RecordTags::ShortString:
            length = ReadByte();
            break;
        case RecordTags::LongString:
            length = ReadLittleEndian(4);
            // A negative length reads as a huge one and fails here like any overlong one.
            if (length > unread_) {
                throw StreamError::ReadError();
            }
            break;
        default:
            throw StreamError::InvalidValue();
    }
    MessageText text(length, '\0');
    ReadInto(text.data(), length);
    return text;
}

std::int32_t RecordReader::GetInteger() {
    switch (ReadByte()) {
        case RecordTags::Int8:
            // The cast through the narrow signed type restores the sign: 0xFE becomes -2, not 254.
            return static_cast<std::int8_t>(ReadByte());
        case RecordTags::Int16:
            return static_cast<std::int16_t>(ReadLittleEndian(2));
        case RecordTags::Int32:
            return static_cast<std::int32_t>(ReadLittleEndian(4));
        default:
            throw StreamError::InvalidValue();
    }
}

std::uint8_t RecordReader::ReadByte() {
    char byte = 0;
    ReadInto(&byte, 1);
    return static_cast<std::uint8_t>(byte);
}

std::uint32_t RecordReader::ReadLittleEndian(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The lowest byte comes first: 0x2C, 0x01 give 0x2C + (0x01 << 8) = 300.
        value |= static_cast<std::uint32_t>(ReadByte()) << (8 * i);
    }
    return value;
}

void RecordReader::ReadInto(char* data, std::size_t size) {
    if (size > unread_) {
        throw StreamError::ReadError();
    }
    const std::size_t buffered = std::min(size, filled_ - position_);
    std::copy_n(buffer_.data() + position_, buffered, data);
    position_ += buffered;
    data += buffered;
    size -= buffered;
    unread_ -= buffered;
    // A long text goes straight from the file to its place: taking it through the buffer
    // would only add system calls.
    if (size >= buffer_.size()) {
        // The buffer is used up at this point, so reading past it skips nothing, and the next
        // small read refills from the right offset.
        if (file_.Read(data, size) != size) {
            throw StreamError::ReadError();
        }
        unread_ -= size;
        return;
    }
    if (size > 0) {
        Refill();
        // Size was checked against unread_, so this happens when the file yields fewer bytes than
        // its size promised at the start.
        if (filled_ < size) {
            throw StreamError::ReadError();
        }
        std::copy_n(buffer_.data(), size, data);
        position_ = size;
        unread_ -= size;
    }
}

void RecordReader::Refill() {
    filled_ = file_.Read(buffer_.data(), buffer_.size());
    position_ = 0;
}
