#pragma once

#include <cstdint>
#include <string>

// The bytes of a write-ahead log that lie past its last committed transaction and still belong
// to the log's current run (they carry its salts): what a crash left of a commit it cut short.
// SQLite's recovery drops them without a word; reading them first lets the server say so.
// Frames of an earlier run of the log (other salts) are no tail: the log is reused from its
// start after a checkpoint, and they are left behind by design. A missing or short file has
// no tail.
std::uint64_t UncommittedTail(const std::string& logFileName);
