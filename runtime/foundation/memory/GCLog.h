#pragma once

namespace tbgc {

// Formats a memory-manager log line (at most 1023 characters) and writes it to the platform
// output.
void gcLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tbgc
