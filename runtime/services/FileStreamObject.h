#pragma once

#include "runtime/foundation/platform/NetworkASync.h"

#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/services/FileObject.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace tapestry {

class FileObject;
class FileStreamObject;
class PlatformFile;
class PlatformFileSystem;
struct FileEnvironment;

// The flags of the four open modes: "read" 0x01, "write" 0x32, "update" 0x13, "append" 0x52.
enum FileModeFlags : uint32_t {
    kModeRead = 0x01,
    kModeWrite = 0x02,
    kModeCreate = 0x10,
    kModeTruncate = 0x20,
    kModeAppend = 0x40,
};
// The flags of a mode string (null is "read"); another string is ArgumentError 2004.
FileResult<uint32_t> fileModeFlags(const char* mode);

// One open file stream, on the player's thread. It is a message target of its player (a buffered
// write posts itself a flush); the owner cancels it when done and the registry reaps it.
class FileStreamImpl : public NetworkASync {
public:
    FileStreamImpl(ASyncPlayer* player, ASyncManager* registry, uint32_t modeFlags)
        : NetworkASync(player, registry)
        , m_modeFlags(modeFlags)
    {
    }

    uint32_t modeFlags() const { return m_modeFlags; }
    bool isClosed() const { return m_closed; }
    // The object that holds the stream; a cancelled stream lets go of it (the registry may then
    // delete the stream), so the object never keeps a stream that is gone.
    void setOwner(FileStreamObject* owner) { m_owner = owner; }
    void onCancel() override;

    virtual uint32_t bytesAvailable() = 0;
    // EOFError 2030 (consuming nothing) when fewer than count bytes are available.
    virtual FileStatus read(void* buffer, uint32_t count) = 0;
    virtual FileStatus write(const void* data, uint32_t count) = 0;
    virtual FileStatus setPosition(uint64_t position) = 0;
    virtual uint64_t getPosition() = 0;
    virtual FileStatus truncate() = 0;
    virtual FileStatus close() = 0;
    virtual void setReadAhead(uint64_t) { }

protected:
    uint32_t m_modeFlags;
    bool m_closed = false;
    FileStreamObject* m_owner = nullptr;
};

// The synchronous stream: every call does its I/O at once through a 4096-byte window that never
// crosses a 4096-byte boundary of the file; buffered writes reach the file when the window fills,
// on the flush message posted after the first buffered write, or on close (which also reports a
// posted flush that failed).
class SyncFileStream final : public FileStreamImpl {
public:
    static constexpr uint32_t kWindow = 4096;

    SyncFileStream(ASyncPlayer* player, ASyncManager* registry, uint32_t modeFlags);
    ~SyncFileStream() override;

    // Opens the path with the mode's flags; IOError with the platform's error id on failure.
    FileStatus open(PlatformFileSystem& files, const std::string& path);

    uint32_t bytesAvailable() override;
    FileStatus read(void* buffer, uint32_t count) override;
    FileStatus write(const void* data, uint32_t count) override;
    FileStatus setPosition(uint64_t position) override;
    uint64_t getPosition() override { return m_position; }
    FileStatus truncate() override;
    FileStatus close() override;
    // Hands the buffered bytes to the file; with synchronise the file is then synchronised (the posted
    // flush, close and the explicit points; a window that fills in the middle of a write is not).
    FileStatus flush(bool synchronise = true);

private:
    friend class SyncFlushMessage;
    void refreshSize();
    // IOError with the file's error id.
    FileError fileError() const;

    std::unique_ptr<PlatformFile> m_file;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    // The window holds the file bytes [m_windowStart, m_windowStart + m_end); the cursor is at
    // m_position - m_windowStart.
    unsigned char m_buffer[kWindow];
    uint64_t m_windowStart = 0;
    uint32_t m_cursor = 0;
    uint32_t m_end = 0;
    bool m_dirty = false;
    bool m_flushPending = false;
    // The error of a posted flush that failed, reported by close.
    int32_t m_deferredError = 0;
};

// What an asynchronous stream reports on the player's thread, in this order within one notification.
class FileStreamEventListener {
public:
    virtual ~FileStreamEventListener() = default;
    virtual void onIOError(int32_t errorId) = 0;
    virtual void onProgress(double bytesLoaded, double bytesTotal) = 0;
    virtual void onOutputProgress(double bytesPending, double bytesTotal) = 0;
    virtual void onComplete() = 0;
    virtual void onClose() = 0;
    // A notification of a stream that goes on was handled (what keeps its owner may have changed).
    virtual void onNotificationHandled() { }
};

// The asynchronous stream: a worker thread of its own opens the file, reads ahead of the position
// (bounded by readAhead and by the event throttle) and writes the queued bytes behind it; the player
// thread learns of progress through one outstanding notification message at a time.
class AsyncFileStream final : public FileStreamImpl {
public:
    static constexpr uint32_t kReadChunk = 8192;
    static constexpr uint32_t kWriteTurn = 65536;
    static constexpr uint32_t kNodeLimit = 8192;
    // Chunks (or write turns) of one kind added while its event is undelivered before the worker
    // waits for the player.
    static constexpr int kThrottle = 3;
    static constexpr int32_t kShutdownWaitMs = 60000;
    static constexpr int32_t kAbortMarginMs = 2000;

    AsyncFileStream(ASyncPlayer* player, ASyncManager* registry, uint32_t modeFlags, std::string path,
        uint64_t readAhead, FileStreamEventListener* listener);
    ~AsyncFileStream() override;

    // Starts the worker; when it cannot run the script receives "ioError" 3005.
    void start();

    uint32_t bytesAvailable() override;
    FileStatus read(void* buffer, uint32_t count) override;
    FileStatus write(const void* data, uint32_t count) override;
    FileStatus setPosition(uint64_t position) override;
    uint64_t getPosition() override;
    FileStatus truncate() override;
    FileStatus close() override;
    void setReadAhead(uint64_t readAhead) override;
    // The owner is gone: no more events; the worker finishes what it has.
    void dispose();
    // Whether work may still produce an event for the owner's listeners, so that the owner must stay:
    // a notification is pending, writes are queued or the open runs; or, with a "close" listener, a
    // close was asked or is pending; or, with an "ioError", "progress" or "complete" listener, reading
    // is still active (a reading mode, no end of file yet, fewer bytes buffered than readAhead).
    bool mayStillReport(bool closeListener, bool readListener);

    bool isFinished() override;
    // The player's shutdown: stop events, end without writing the rest once abort is requested.
    void abort() override;
    void waitFinished(int32_t remainingMs, int32_t totalMs) override;

private:
    friend class AsyncNotification;
    // The bytes read ahead: consumed from the front without moving what stays (compacted now and
    // then), so small reads cost no copy of the whole buffer.
    struct ReadBuffer {
        std::string bytes;
        size_t start = 0;
        size_t size() const { return bytes.size() - start; }
        bool empty() const { return size() == 0; }
        const char* data() const { return bytes.data() + start; }
        void append(const char* data, size_t count) { bytes.append(data, count); }
        void erase(size_t, size_t count)
        {
            start += count;
            if (start == bytes.size() || (start > 65536 && start > bytes.size() / 2)) {
                bytes.erase(0, start);
                start = 0;
            }
        }
        void clear()
        {
            bytes.clear();
            start = 0;
        }
    };
    struct WriteNode {
        uint64_t offset = 0;
        std::string bytes;
        bool truncateAfter = false;
    };

    static int threadMain(void* stream);
    void work();
    // Under the lock.
    void notifyLocked();
    // The event throttle: waits until the player has dispatched the pending events.
    void waitForPlayerLocked(std::unique_lock<std::mutex>& guard);
    bool readingActiveLocked() const;
    void onNotification();

    std::string m_path;
    FileStreamEventListener* m_listener; // player thread; null once disposed
    std::mutex m_lock;
    std::condition_variable m_wakeup;
    // Everything below is shared with the worker, under m_lock.
    ReadBuffer m_readBuffer; // the bytes from m_position on
    std::deque<WriteNode> m_writes;
    uint64_t m_queuedTotal = 0;
    uint64_t m_pendingBytes = 0;
    uint64_t m_position = 0;
    uint64_t m_readAhead;
    uint64_t m_sizeAtOpen = 0;
    bool m_closeRequested = false;
    bool m_endOfFile = false;
    bool m_readingEnabled = false;
    bool m_opening = false;
    bool m_notificationPending = false;
    bool m_waitingForPlayer = false;
    bool m_workerWaiting = false; // in its plain wait for work
    bool m_stopRequested = false;
    bool m_abortRequested = false;
    // Disposed: no notification will run again, so the worker no longer waits for the player.
    bool m_eventsDropped = false;
    bool m_progressPending = false;
    bool m_closePending = false;
    bool m_completePending = false;
    bool m_outputProgressPending = false;
    int m_progressChunks = 0;
    int m_outputChunks = 0;
    int32_t m_error = 0;
    bool m_ended = false; // player thread: the stream reported its end
    TSafeThread m_thread;
};

// The native side of FileStream: the open stream, its byte order, object encoding and read-ahead,
// the stream checks and the byte-level reads and writes that the typed families build on.
class FileStreamObject {
public:
    static constexpr uint64_t kUnlimited = ~uint64_t(0);

    FileStreamObject();
    ~FileStreamObject();
    FileStreamObject(const FileStreamObject&) = delete;
    FileStreamObject& operator=(const FileStreamObject&) = delete;

    // The synchronous open; failures: ArgumentError 2007 "file" for a null file, 2037 without a path,
    // ArgumentError 2004 for another mode, the access checks, IOError with the platform's error id.
    FileStatus open(const FileEnvironment& env, FileObject* file, const char* mode);
    // The asynchronous open: argument and access failures are its result; file-system failures
    // arrive as "ioError" on the listener.
    FileStatus openAsync(
        const FileEnvironment& env, FileObject* file, const char* mode, FileStreamEventListener* listener);
    // Opens for reading with the runtime's privileges (3003 missing, 3006 a folder...).
    FileStatus openForRead(const FileObject& file, PlatformFileSystem& files);
    bool isOpen() const { return m_impl && !m_impl->isClosed(); }
    FileStatus close();

    // RangeError 2006 for negative numbers and NaN; +Infinity and values from 2^64 on: unlimited.
    FileResult<double> position();
    FileStatus setPosition(double position);
    double readAhead() const;
    FileStatus setReadAhead(double value);
    // "bigEndian" or "littleEndian"; null: ArgumentError 2007 "endian"; else 2008 "type".
    const char* endian() const { return m_littleEndian ? "littleEndian" : "bigEndian"; }
    FileStatus setEndian(const char* endian);
    uint32_t objectEncoding() const { return m_objectEncoding; }
    FileStatus setObjectEncoding(uint32_t encoding);

    // The bytes between the position and the end; 0 when closed (no check, for the older callers).
    int64_t bytesAvailable();
    FileResult<uint32_t> checkedBytesAvailable();
    // Reads up to count bytes; the count read, or -1 when the stream is not open or the read failed.
    int32_t readBytes(void* buffer, int32_t count);
    // With the read or write check (IOError 2029) and EOFError 2030 for a short read.
    FileStatus read(void* buffer, uint32_t count);
    FileStatus write(const void* data, uint32_t count);
    FileStatus truncate();
    // Hands a synchronous stream's buffered bytes to the file now (without synchronising it), so
    // that bytes the file does not take (a full disk) fail here rather than at close; nothing for an
    // asynchronous stream or one that is not open for writing.
    FileStatus flushWrites();
    // A 16-bit length (in the stream's byte order) and the UTF-8 bytes; over 65535 bytes: 2006.
    FileStatus writeUTF(const std::string& text);
    FileResult<std::string> readUTF();

    FileStreamImpl* impl() const { return m_impl; }

private:
    friend class FileStreamImpl;
    FileResult<FileStreamImpl*> openCheck();
    FileResult<FileStreamImpl*> readCheck();
    FileResult<FileStreamImpl*> writeCheck();
    void release();

    FileStreamImpl* m_impl = nullptr;
    bool m_littleEndian = false;
    uint32_t m_objectEncoding = 3;
    uint64_t m_readAhead = kUnlimited;
};

} // namespace tapestry
