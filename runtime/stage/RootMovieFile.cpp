/*
 * Opens an application's root movie by resolved path and later feeds its bytes to a ScriptPlayer.
 * The work has two steps: open resolves both paths, checks containment and reads the first bytes,
 * and deliver carries on from the file position open left, putting those bytes back in front. The
 * open file is held in m_file, which deliver and close both give up, so one open serves one
 * delivery. Errors travel as RootMovieStatus values, and loadStatus turns the movie's own load
 * state into one.
 */
#include "runtime/stage/RootMovieFile.h"

#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/foundation/platform/RegularFile.h"
#include "runtime/movie/ScriptPlayer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// The path with every link, "." and ".." resolved; false (errno set) when it cannot be.
bool realPath(const std::string& path, std::string& out)
{
    // With a null buffer realpath allocates the result itself, so it has to be released with free
    // once copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    out = resolved;
    std::free(resolved);
    return true;
}

// Both paths must already be resolved. The separator test keeps sibling names out: for folder
// /a/app, the path /a/appx/m has x at index 6, not a slash. The folder itself does not count as
// within.
bool isWithin(const std::string& path, const std::string& folder)
{
    // The root already ends in its slash, so the general test would look for a second one at index
    // 1 and reject /m.
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

RootMovieFile::RootMovieFile() = default;

RootMovieFile::~RootMovieFile() = default;

// The head, its length and the path stay readable after this; only deliver stops working.
void RootMovieFile::close() { m_file.reset(); }

namespace {

RootMovieError rootMovieError(RootMovieError::Kind kind, std::string message) { return { kind, std::move(message) }; }

} // namespace

RootMovieStatus RootMovieFile::open(const std::string& folder, const std::string& path, PlatformFileSystem& files)
{
    m_file.reset();
    m_headLength = 0;
    // Set before the checks, so path() names the movie even when open fails.
    m_path = path;
    // The check is on real paths, so that neither a link in the folder nor a linked folder leads
    // outside it; the file opened is the one checked.
    std::string realFolder;
    std::string real;
    if (!realPath(folder, realFolder))
        return rootMovieError(
            RootMovieError::CannotOpen, "cannot open the application folder " + folder + ": " + std::strerror(errno));
    if (!realPath(path, real))
        return rootMovieError(
            RootMovieError::CannotOpen, "cannot open the root movie " + path + ": " + std::strerror(errno));
    if (!isWithin(real, realFolder))
        return rootMovieError(
            RootMovieError::OutsideFolder, "the root movie " + path + " is outside the application folder");
    Result<std::unique_ptr<PlatformFile>, RegularFileRefusal> opened = files.openRegularForRead(real, kMaxSize);
    if (!opened)
        return rootMovieError(
            RootMovieError::CannotOpen, "cannot open the root movie " + path + ": " + opened.error().reason(kMaxSize));
    m_file = opened.releaseValue();
    int64_t count = 0;
    if (!m_file->read(m_head, kHeadSize, &count)) {
        // Dropped so that isOpen() does not answer true for a file whose head is unknown.
        m_file.reset();
        return rootMovieError(RootMovieError::CannotOpen, "cannot read the root movie " + path);
    }
    m_headLength = static_cast<int32_t>(count);
    return {};
}

RootMovieStatus RootMovieFile::deliver(ScriptPlayer& movie, int32_t version)
{
    if (!m_file)
        return rootMovieError(RootMovieError::CannotOpen, "cannot open the root movie " + m_path);
    std::vector<uint8_t> chunk(static_cast<size_t>(kChunkSize));
    // The head already read starts the first chunk.
    std::memcpy(chunk.data(), m_head, static_cast<size_t>(m_headLength));
    // The first read asks for 65536 - 4 = 65532 bytes when the head is full, which makes the first
    // chunk exactly kChunkSize.
    int32_t filled = m_headLength;
    bool first = true;
    RootMovieStatus status;
    for (;;) {
        int64_t count = 0;
        if (!m_file->read(chunk.data() + filled, kChunkSize - filled, &count)) {
            status = rootMovieError(RootMovieError::CannotRead, "cannot read the root movie " + m_path);
            break;
        }
        // At the end of the file count is 0, but filled can still hold the head: a 4-byte file is
        // pushed here once, then the loop ends. An empty file pushes nothing.
        filled += static_cast<int32_t>(count);
        if (filled == 0)
            break;
        movie.pushData(chunk.data(), filled, first);
        first = false;
        // A failed load takes nothing more.
        if (count == 0 || movie.loadError() != kLoadErrorNone)
            break;
        filled = 0;
    }
    m_file.reset();
    // Reached after a failed read too, so the movie's stream is ended in every case; the read
    // error is then returned ahead of loadStatus.
    movie.streamEnd();
    movie.loadComplete(true, version);
    TAPESTRY_TRY(status);
    return loadStatus(movie, m_path);
}

RootMovieStatus RootMovieFile::loadStatus(const ScriptPlayer& movie, const std::string& path)
{
    if (movie.refusedBytecodeVersion())
        return rootMovieError(RootMovieError::Refused,
            "cannot play " + path + ": it is a version " + std::to_string(movie.getVersion())
                + " movie marked as bytecode content (its FileAttributes tag), which needs version 9 or later");
    // Tested before the general error below, which would otherwise report it as damage.
    if (movie.loadError() == kLoadErrorNoMemory)
        return rootMovieError(
            RootMovieError::TooLargeForMemory, "cannot play " + path + ": the movie is too large for memory");
    if (movie.loadError() != kLoadErrorNone || !movie.headerParsed())
        return rootMovieError(
            RootMovieError::Damaged, "cannot play " + path + ": the movie's header or body is damaged");
    return {};
}

} // namespace tapestry
