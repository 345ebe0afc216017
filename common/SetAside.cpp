/*
 * Frees a file's name by renaming the file beside itself, counting upwards until a target name is
 * accepted.
 */
#include "common/SetAside.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>

#include "common/StreamError.h"

std::optional<std::string> SetAsideFile(const std::string& fileName, const LocalTime& now) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, ".bad-%04d%02d%02d-%02d%02d%02d", now.Year, now.Month,
                  now.Day, now.Hour, now.Minute, now.Second);
    for (int attempt = 1;; ++attempt) {
        const std::string target =
            fileName + stamp + (attempt == 1 ? "" : "-" + std::to_string(attempt));
        // RENAME_NOREPLACE lets the kernel test for the target and rename in one step, so a file
        // that appears in between is not overwritten but leads to the next number.
        if (::renameat2(AT_FDCWD, fileName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            return target;
        }
        if (errno == ENOENT) {
            return std::nullopt;
        }
        if (errno != EEXIST) {
            throw StreamError::CannotCreate(fileName);
        }
    }
}
