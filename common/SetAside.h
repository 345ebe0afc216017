#pragma once

#include <optional>
#include <string>

#include "common/DateTimeText.h"

// Moves a file that can no longer be used to "<name>.bad-<yyyymmdd>-<hhnnss>" of `now` (with
// "-2", "-3", ... after it when that name is taken), never over an earlier one, so nothing in it
// is lost. Returns the new name; none when there was no file. Throws StreamError ("Cannot
// create file <name>") when it cannot be moved.
std::optional<std::string> SetAsideFile(const std::string& fileName, const LocalTime& now);
