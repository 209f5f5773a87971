#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tapestry {

class LumenFileString;
class PlatformFileSystem;

// Whole-file helpers over a PlatformFileSystem. Failure shows in the result only; every file they open
// is released.

// The whole file (below 4 GB) in a new sysAlloc buffer followed by two zero bytes; null on failure.
unsigned char* readFileContents(PlatformFileSystem& fs, const LumenFileString& path, uint32_t* length);
// The file as UTF-8: a UTF-8 mark is dropped, FE FF and FF FE mark UTF-16 (big- and little-endian),
// anything else is read as legacy 8-bit text. Null when the file cannot be read.
char* readTextFile(PlatformFileSystem& fs, const LumenFileString& path, uint32_t* length);
// The entries of a configuration text: calls entry once for each line that starts (after blanks and
// other non-letters) with an ASCII letter and is not a comment ('#' runs to the end of the line),
// with the position of that letter. Scanning stops at length or at the first zero byte.
void scanConfigEntries(const char* text, size_t length, const std::function<void(const char* entry)>& entry);
// The file read with readTextFile and scanned with scanConfigEntries; false when it cannot be read.
bool readConfigEntries(PlatformFileSystem& fs, const LumenFileString& path,
    const std::function<void(const char*, const char*, size_t)>& entry);
// True when exactly length bytes were read.
bool readFileExactly(PlatformFileSystem& fs, const LumenFileString& path, void* buffer, uint32_t length);
// Appends (after emptying the file when truncate) when the volume has room; the bytes written.
int64_t writeFileBytes(
    PlatformFileSystem& fs, const LumenFileString& path, const void* data, uint32_t length, bool truncate);
// Appends the text to Documents/Logs/<name>; an empty text with truncate empties the log. True when
// something was written.
bool writeLogFile(PlatformFileSystem& fs, const char* name, const char* text, bool truncate);
// Creates the folder part of the path; false when the path has none.
bool createParentDirectory(PlatformFileSystem& fs, const LumenFileString& path);

// Clamp to the target range; the result tells whether the value was out of range.
bool clampInt64ToInt32(int64_t value, int32_t* out);
bool clampUint64ToUint32(uint64_t value, uint32_t* out);

} // namespace tapestry
