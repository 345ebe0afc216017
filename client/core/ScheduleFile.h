#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageText.h"

// The user's schedule file, "<user name>.dat" in the working folder, in the record encoding:
// the banner, the number of rows, then four strings a row (status, date, time, note).
namespace ScheduleFile {

inline constexpr std::string_view Banner = "Schedule Ver 0.6";

using Row = std::array<MessageText, 4>;

// The file's name for a user name in the system's file name encoding, or nothing when it can
// be no name of a file in the working folder: empty, "." or "..", holding "/" or a NUL byte,
// or longer than a file name may be. No path ever leaves the working folder.
std::optional<std::string> FileName(std::string_view userName);

// Where a load puts what it reads, as it reads it: the row count first, then cell by cell.
struct Target {
    std::function<void(std::int32_t rows)> SetRowCount;
    std::function<void(std::int32_t row, int column, MessageText text)> SetCell;
};

// Reads the file into `target`; a failure (StreamError) leaves what was read so far in it.
// A row count beyond what the file can hold is taken as the most it can hold.
void Load(const std::string& fileName, const Target& target);

// Writes `rows` in place of the file, which stays whole if the save fails (StreamError). The
// errors name the file as `shownName` (GBK, like every text the error box shows).
void Save(const std::string& fileName, const std::vector<Row>& rows, const MessageText& shownName);

}  // namespace ScheduleFile
