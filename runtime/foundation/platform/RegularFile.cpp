/*
 * Opens regular files for reading under a size limit, and reads or writes whole buffers through
 * descriptors. An open runs the same check twice, on the path and then on the opened descriptor,
 * and a refusal carries a problem code that can be turned into text. The read leaves the
 * descriptor open for its caller, while the write uses it up.
 */
#include "runtime/foundation/platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry {

namespace {

std::optional<RegularFileProblem> problemOf(const struct stat& status, uint64_t maxSize)
{
    if (S_ISDIR(status.st_mode))
        return RegularFileProblem::Folder;
    if (!S_ISREG(status.st_mode))
        return RegularFileProblem::NotRegular;
    // A file of exactly maxSize bytes passes.
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > maxSize)
        return RegularFileProblem::TooLarge;
    return std::nullopt;
}

} // namespace

std::string RegularFileRefusal::reason(uint64_t maxSize) const
{
    switch (problem) {
    case RegularFileProblem::CannotOpen:
        return std::strerror(error);
    case RegularFileProblem::Folder:
        return "it is a folder";
    case RegularFileProblem::NotRegular:
        return "it is not a regular file";
    case RegularFileProblem::TooLarge:
        // The shift rounds down to whole MiB: a limit of 1572864 bytes is shown as 1 MiB.
        return "it is larger than " + std::to_string(maxSize >> 20) + " MiB";
    }
    return {};
}

Result<OpenedRegularFile, RegularFileRefusal> openRegularFile(const char* path, uint64_t maxSize)
{
    struct stat status;
    if (::stat(path, &status) != 0)
        return RegularFileRefusal { RegularFileProblem::CannotOpen, errno };
    if (std::optional<RegularFileProblem> problem = problemOf(status, maxSize))
        return RegularFileRefusal { *problem };
    // O_NOCTTY keeps a terminal that took the path's place from becoming the controlling one.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return RegularFileRefusal { RegularFileProblem::CannotOpen, errno };
    if (::fstat(fd, &status) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        ::close(fd);
        return RegularFileRefusal { RegularFileProblem::CannotOpen, error };
    }
    if (std::optional<RegularFileProblem> problem = problemOf(status, maxSize)) {
        ::close(fd);
        return RegularFileRefusal { *problem };
    }
    return OpenedRegularFile { fd, status.st_size };
}

bool readAllBytes(int fd, size_t size, std::vector<uint8_t>& out)
{
    out.resize(size);
    size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file: one that shrank since its size was taken gives a shorter
        // buffer and false.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    out.resize(done);
    return done == size;
}

bool writeSyncedAndClose(int fd, const uint8_t* bytes, size_t length)
{
    bool ok = true;
    while (length) {
        ssize_t wrote = ::write(fd, bytes, length);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            ok = false;
            break;
        }
        bytes += wrote;
        length -= static_cast<size_t>(wrote);
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression, so an earlier failure cannot skip it.
    return ::close(fd) == 0 && ok;
}

} // namespace tapestry
