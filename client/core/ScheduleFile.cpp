/*
 * Turns a user name into a file name, and carries schedule rows between that file and the caller.
 * Load and Save must keep the same order: banner, row count, then the four strings of each row.
 * Load hands over each cell as soon as it is read, while Save writes through a ReplacingFile and
 * ends with Commit.
 */
#include "client/core/ScheduleFile.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "common/FileStream.h"
#include "common/RecordReader.h"
#include "common/RecordWriter.h"
#include "common/ReplacingFile.h"
#include "common/StreamError.h"

namespace ScheduleFile {

namespace {

constexpr std::string_view Extension = ".dat";
// Four empty strings are the least a row takes in the file: two bytes each.
constexpr std::uintmax_t LeastRowBytes = 8;

}  // namespace

std::optional<std::string> FileName(std::string_view userName) {
    // The extension counts towards the limit: where NAME_MAX is 255, a name of 251 bytes still
    // passes.
    if (userName.empty() || userName == "." || userName == ".." ||
        userName.find('/') != std::string_view::npos ||
        userName.find('\0') != std::string_view::npos ||
        userName.size() + Extension.size() > NAME_MAX) {
        return std::nullopt;
    }
    return std::string(userName) + std::string(Extension);
}

void Load(const std::string& fileName, const Target& target) {
    FileStream file = FileStream::OpenForReading(fileName);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    RecordReader reader(file);
    // Read only to move past the banner to the row count.
    reader.GetString();
    std::int32_t rows = reader.GetInteger();
    // Bounds a damaged count before it sizes the target: 80 bytes hold at most 10 rows, so a count
    // of 1000 becomes 10. If the size could not be had, the count stands as read.
    if (!error && rows > 0 && static_cast<std::uintmax_t>(rows) > size / LeastRowBytes) {
        rows = static_cast<std::int32_t>(size / LeastRowBytes);
    }
    target.SetRowCount(rows);
    for (std::int32_t row = 0; row < rows; ++row) {
        for (int column = 0; column < 4; ++column) {
            target.SetCell(row, column, reader.GetString());
        }
    }
}

void Save(const std::string& fileName, const std::vector<Row>& rows, const MessageText& shownName) {
    try {
        ReplacingFile file(fileName);
        RecordWriter writer(file.Stream());
        writer.PutString(Banner);
        writer.PutInteger(static_cast<std::int32_t>(rows.size()));
        for (const Row& row : rows) {
            for (const MessageText& cell : row) {
                writer.PutString(cell);
            }
        }
        // Must come before Commit, so that anything the writer still holds is part of what is
        // committed.
        writer.Flush();
        file.Commit();
    } catch (const StreamError& failure) {
        const std::string text = failure.what();
        // Swaps the first occurrence of the file name for shownName; an error that does not
        // contain it goes on unchanged.
        const std::size_t at = text.find(fileName);
        if (at == std::string::npos) {
            throw;
        }
        throw StreamError(text.substr(0, at) + shownName + text.substr(at + fileName.size()));
    }
}

}  // namespace ScheduleFile
