#pragma once

#include <string_view>

// A limit that bites says so once on the standard error (and so in the service's journal):
// enough for an administrator to see it, never a flood of lines from a flood of connections.
namespace LimitLog {

// Writes `what` the first time it is told in this process; later calls with the same text do
// nothing.
void Once(std::string_view what);

}  // namespace LimitLog
