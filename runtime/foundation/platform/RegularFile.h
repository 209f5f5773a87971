#pragma once

#include "runtime/platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// Why openRegularFile refused a file.
enum class RegularFileProblem { CannotOpen, Folder, NotRegular, TooLarge };

// A regular file openRegularFile opened: its descriptor (the caller closes it) and its size.
struct OpenedRegularFile {
    int fd = -1;
    int64_t size = 0;
};

// Why openRegularFile refused a file, with the system's error number for CannotOpen.
struct RegularFileRefusal {
    RegularFileProblem problem = RegularFileProblem::CannotOpen;
    int error = 0;

    // Why the file was refused, to follow "cannot read PATH: ": "it is a folder", "it is not a regular
    // file", "it is larger than N MiB" (maxSize as given to the open) or the system's text.
    std::string reason(uint64_t maxSize) const;
};

// Opens the file at path for reading when it is a regular file of at most maxSize bytes. It is
// checked (following links) before it is opened, so that no folder, FIFO (which would wait for a
// writer) or device is opened at all, then opened without blocking and checked again, in case the
// path changed in between. The caller closes the descriptor.
Result<OpenedRegularFile, RegularFileRefusal> openRegularFile(const char* path, uint64_t maxSize);

// Reads up to size bytes from the descriptor into out (resized to what was read), going on after
// interrupted reads: true when all size bytes came.
bool readAllBytes(int fd, size_t size, std::vector<uint8_t>& out);
// Writes all the bytes to the descriptor (going on after interrupted writes), syncs and closes it:
// true when every step succeeded. The descriptor is closed either way.
bool writeSyncedAndClose(int fd, const uint8_t* bytes, size_t length);

} // namespace tapestry
