// The course player's local folders: safe path resolution and whole-file operations over POSIX.

#include "courseplayer/library/LocalFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tapestry::course {

namespace {

// Resolves paths and does file work with plain POSIX calls; each operation opens and closes its
// own descriptor, so no file stays open between calls. Writing takes two steps: createForWriting
// or openForUpdate makes the folders and the file, then appendToFile adds bytes. The file
// operations use a path as given, without the checks of resolveBelow. The shared state is this
// write limit, -1 when off, which appendToFile draws down.
std::atomic<long long> writeLimit { -1 };

bool makeParents(const std::string& path)
{
    // The search starts at 1 so that a leading "/" gives no empty folder name. For "/a/b/c.dat" it
    // makes "/a" and "/a/b"; the last part is left to the caller.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool writeAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        ssize_t put = ::write(fd, bytes, length);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could repeat without progress.
        if (put <= 0)
            return false;
        bytes += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

} // namespace

std::optional<std::string> resolveBelow(std::string_view folder, std::string_view path)
{
    if (folder.empty() || path.empty() || path == "." || path.front() == '/'
        || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Whole components are compared, so "a/../b" is refused while "a..b" passes. The last
    // component has no slash after it and ends at the text's end.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    std::string joined(folder);
    joined += '/';
    joined += path;
    return joined;
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // A folder can be opened read-only, so the type is checked, and on the open descriptor so that
    // it concerns the very file being read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // Cleared only now: a failure before this leaves the caller's bytes alone, while a read error
    // later leaves those read so far.
    bytes.clear();
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return true;
}

bool createForWriting(const std::string& path)
{
    if (!makeParents(path))
        return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

bool openForUpdate(const std::string& path)
{
    if (!makeParents(path))
        return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

bool appendToFile(const std::string& path, const uint8_t* bytes, size_t length)
{
    // Without O_CREAT this fails for a missing file; it must have been created before.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = true;
    long long limit = writeLimit.load();
    // With a limit of 10, a write of 4 bytes leaves 6; a following write of 8 puts down 6, sets
    // the limit to 0 and reports failure.
    if (limit >= 0 && static_cast<unsigned long long>(limit) < length) {
        written = writeAll(fd, bytes, static_cast<size_t>(limit)) && false;
        writeLimit.store(0);
    } else {
        if (limit >= 0)
            writeLimit.store(limit - static_cast<long long>(length));
        written = writeAll(fd, bytes, length);
    }
    // The close stands first so that it runs even after a failed write.
    return ::close(fd) == 0 && written;
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string fileUrlOf(std::string_view path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are unsigned so that c >> 4 stays within 0 to 15 above 127 as well: the bytes C3
    // A9 become "%C3%A9".
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> pathOfFileUrl(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    constexpr std::string_view localhost = "localhost";
    if (url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (rest.substr(0, localhost.size()) == localhost)
        rest.remove_prefix(localhost.size());
    // After "localhost" is taken off, a "/" must follow, which refuses other hosts and names that
    // merely begin with it.
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        // The bound keeps both digits inside the text, so a final "%4" stays as it is. Decoding
        // runs once: "%2541" gives "%41", not "A".
        int high = rest[i] == '%' && i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        int low = high >= 0 ? hexDigit(rest[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // Checked after decoding, because "%00" brings in a NUL that would cut the path short in the
    // POSIX calls.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

void setWriteLimitForTesting(long long bytes) { writeLimit.store(bytes); }

} // namespace tapestry::course
