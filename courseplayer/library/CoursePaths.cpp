// Course-relative paths below the course player's local folders.

#include "courseplayer/library/CoursePaths.h"
#include "runtime/foundation/platform/FileUrls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace tapestry::course {

// Works on the text alone and touches no file, so links are left to realPathStaysBelow. With
// folder "/d", "x/y" gives "/d/x/y", while "x/../y" gives nothing. Segments are compared whole, so
// a name such as "a..b" passes.
std::optional<std::string> resolveBelow(std::string_view folder, std::string_view path)
{
    if (folder.empty() || path.empty() || path == "." || path.front() == '/'
        || path.find('\0') != std::string_view::npos)
        return std::nullopt;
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

namespace {

// The path with every link, "." and ".." resolved; nothing when a part of it does not exist.
std::optional<std::string> realPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which has to be freed here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// Compares text, so both paths must be normalized. The character after the folder has to be "/",
// or "/d/ab" would count as within "/d/a".
bool isWithin(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

// Checks twice: first the normalized text, then the real location with links followed.
bool realPathStaysBelow(const std::string& folder, const std::string& path)
{
    std::string lexicalFolder = std::filesystem::path(folder).lexically_normal().string();
    std::string lexicalPath = std::filesystem::path(path).lexically_normal().string();
    // A trailing slash would make isWithin look for the separator one character too late.
    while (lexicalFolder.size() > 1 && lexicalFolder.back() == '/')
        lexicalFolder.pop_back();
    if (!isWithin(lexicalPath, lexicalFolder))
        return false;
    std::optional<std::string> realFolder = realPath(lexicalFolder);
    // Without the folder nothing below it exists yet, so no link there can lead out.
    if (!realFolder)
        return true;
    // The deepest part of the path that exists (the folder at the latest); a name that is a link is
    // followed, so a link that leads nowhere is refused rather than written through.
    for (std::string existing = lexicalPath; existing.size() >= lexicalFolder.size();) {
        struct stat info;
        if (::lstat(existing.c_str(), &info) == 0) {
            std::optional<std::string> real = realPath(existing);
            return real && isWithin(*real, *realFolder);
        }
        size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            break;
        // Drops the last segment: if "/d/a/b" does not exist, "/d/a" is tried next.
        existing.resize(slash);
    }
    return true;
}

namespace {

// A plain absolute path is taken as it stands, a file URL is percent-decoded, and anything else
// has no local path.
std::optional<std::string> localPathOf(const std::string& url)
{
    if (!url.empty() && url.front() == '/')
        return url;
    if (url.rfind("file://", 0) == 0)
        return percentDecode(url.substr(7));
    return std::nullopt;
}

} // namespace

// True only when both are local and the file lies outside; a remote address on either side gives
// false.
bool localFileLeavesFolder(const std::string& folderUrl, const std::string& fileUrl)
{
    std::optional<std::string> folder = localPathOf(folderUrl);
    std::optional<std::string> file = localPathOf(fileUrl);
    return folder && file && !realPathStaysBelow(*folder, *file);
}

// False when either file cannot be examined. A different size is enough; with equal sizes the
// original must be newer, down to nanoseconds.
bool folderFileSupersedesCopy(const std::string& fileUrl, const std::string& copyPath)
{
    std::optional<std::string> source = localPathOf(fileUrl);
    struct stat original;
    struct stat copy;
    if (!source || ::stat(source->c_str(), &original) != 0 || ::stat(copyPath.c_str(), &copy) != 0)
        return false;
    if (original.st_size != copy.st_size)
        return true;
    return original.st_mtim.tv_sec > copy.st_mtim.tv_sec
        || (original.st_mtim.tv_sec == copy.st_mtim.tv_sec && original.st_mtim.tv_nsec > copy.st_mtim.tv_nsec);
}

} // namespace tapestry::course
