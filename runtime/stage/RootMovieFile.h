#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class PlatformFile;
class PlatformFileSystem;
class ScriptPlayer;

// Why the root movie could not be opened or played, with a one-line message.
struct RootMovieError {
    enum Kind {
        // The real path leaves the application folder's real path.
        OutsideFolder,
        // Missing, not a regular file, too large or unreadable.
        CannotOpen,
        // A read failed while the movie was delivered.
        CannotRead,
        // The movie's load failed: its header or body is damaged.
        Damaged,
        // The movie's copy could not be allocated at the size its header declares.
        TooLargeForMemory,
        // The header asks for what the player does not play (bytecode content below version 9).
        Refused,
    };
    Kind kind;
    std::string message;
};
using RootMovieStatus = Result<void, RootMovieError>;

// The root movie's file, read once through the runtime's file layer. It is opened only when its real
// path lies in the real folder of the application and it is a regular file of at most kMaxSize bytes,
// checked before anything is opened (so a FIFO or a device never makes the open wait); its first
// bytes, the signature and the version, are read at the open for the version check, and the whole
// file is delivered to the movie in chunks later. Main thread only.
class RootMovieFile {
public:
    // The largest root movie: a movie's length is a signed 32-bit count.
    static constexpr uint64_t kMaxSize = 0x7fffffff;
    // The bytes handed to the movie at a time.
    static constexpr int32_t kChunkSize = 64 * 1024;
    // The bytes read at the open: the signature and the version.
    static constexpr int32_t kHeadSize = 4;

    RootMovieFile();
    ~RootMovieFile();
    RootMovieFile(const RootMovieFile&) = delete;
    RootMovieFile& operator=(const RootMovieFile&) = delete;

    // Opens the movie at path, a path in folder; on success the head is read.
    RootMovieStatus open(const std::string& folder, const std::string& path, PlatformFileSystem& files);
    bool isOpen() const { return m_file != nullptr; }
    // The first bytes of the file (fewer than kHeadSize for a shorter file).
    const uint8_t* head() const { return m_head; }
    int32_t headLength() const { return m_headLength; }
    // Pushes the whole file into the movie (from its first byte, in chunks of kChunkSize), ends its
    // stream and completes its load for the version. Ok when the movie's header was read.
    RootMovieStatus deliver(ScriptPlayer& movie, int32_t version);
    // The path given to open.
    const std::string& path() const { return m_path; }
    // Gives up the open file once its head was read (the bytes then come through a load stream).
    void close();
    // What the movie's load came to once its stream ended (the movie loaded from path): Ok when its
    // header was read.
    static RootMovieStatus loadStatus(const ScriptPlayer& movie, const std::string& path);

private:
    std::unique_ptr<PlatformFile> m_file;
    std::string m_path;
    uint8_t m_head[kHeadSize] = {};
    int32_t m_headLength = 0;
};

} // namespace tapestry
