/*
 * Gives a script object byte access to a file in two ways. FileStreamObject checks arguments,
 * privileges and mode, then passes the call to its current stream. SyncFileStream works in the
 * caller's thread through one buffer window that holds either file content or unwritten bytes.
 * AsyncFileStream has a worker that fills a read buffer and empties a write queue; m_lock guards
 * what both threads share, and posted notifications carry the worker's results to the listener. A
 * stream has to be cancelled, not just closed, before the registry can reap it.
 */
#include "runtime/services/FileStreamObject.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/services/FileObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tapestry {

namespace {

constexpr int32_t kStreamInvalidParam = 2004;
constexpr int32_t kOutOfRange = 2006;
constexpr int32_t kStreamNullArgument = 2007;
constexpr int32_t kNotAccepted = 2008;
constexpr int32_t kStreamNotOpen = 2029;
constexpr int32_t kEndOfFile = 2030;
constexpr int32_t kStreamInvalidCall = 2037;

FileError endOfFile() { return FileError(FileError::EndOfFile, kEndOfFile); }

// A script Number as a stream offset: negative and NaN refused, +Infinity and 2^64 on unlimited.
FileResult<uint64_t> toOffset(double value)
{
    // NaN fails every comparison, so it needs its own test. The upper bound comes before the cast
    // because a double outside the range of uint64_t has no defined conversion. Fractions are cut:
    // 2.7 becomes 2.
    if (std::isnan(value) || value < 0)
        return FileError(FileError::Range, kOutOfRange);
    if (value >= 18446744073709551616.0)
        return ~uint64_t(0);
    return static_cast<uint64_t>(std::floor(value));
}

} // namespace

FileResult<uint32_t> fileModeFlags(const char* mode)
{
    if (!mode || std::strcmp(mode, "read") == 0)
        return uint32_t(kModeRead);
    if (std::strcmp(mode, "write") == 0)
        return uint32_t(kModeWrite | kModeCreate | kModeTruncate);
    if (std::strcmp(mode, "update") == 0)
        return uint32_t(kModeRead | kModeWrite | kModeCreate);
    if (std::strcmp(mode, "append") == 0)
        return uint32_t(kModeWrite | kModeCreate | kModeAppend);
    return FileError(FileError::Argument, kStreamInvalidParam);
}

// Breaks the link on both sides, so that the script object keeps no pointer to a stream the
// registry may delete. The owner is changed only while it still points here, as it may already
// hold a newer stream.
void FileStreamImpl::onCancel()
{
    if (m_owner && m_owner->m_impl == this)
        m_owner->m_impl = nullptr;
    m_owner = nullptr;
}

// ---- the synchronous stream ----

class SyncFlushMessage final : public NetworkASyncMessageImpl {
public:
    void run(NetworkASync* target) override
    {
        auto* stream = static_cast<SyncFileStream*>(target);
        // Cleared before the flush so that a write after it can post the next message.
        stream->m_flushPending = false;
        // A failure here has no caller to report to: close reports it, so that bytes that never
        // reached the file are not taken as written.
        if (FileStatus flushed = stream->flush(); !flushed)
            stream->m_deferredError = flushed.error().id();
    }
};

SyncFileStream::SyncFileStream(ASyncPlayer* player, ASyncManager* registry, uint32_t modeFlags)
    : FileStreamImpl(player, registry, modeFlags)
{
}

SyncFileStream::~SyncFileStream() = default;

FileStatus SyncFileStream::open(PlatformFileSystem& files, const std::string& path)
{
    LumenFileString name(path);
    if (m_modeFlags & kModeWrite) {
        LumenFileString parent = name;
        if (parent.splitLastComponent(nullptr) && !parent.isEmpty())
            files.createDirectory(parent);
    }
    m_file.reset(files.openFile(name, m_modeFlags));
    if (!m_file)
        return FileError(FileError::IO, files.lastError() ? files.lastError() : kFileErrorIO);
    refreshSize();
    if (m_modeFlags & kModeAppend) {
        int64_t end = 0;
        m_file->seek(0, kSeekFromEnd, &end);
        m_position = static_cast<uint64_t>(end);
    }
    return {};
}

void SyncFileStream::refreshSize()
{
    int64_t size = 0;
    if (m_file && m_file->getSize(&size))
        m_size = static_cast<uint64_t>(size);
}

FileError SyncFileStream::fileError() const
{
    int32_t id = m_file && m_file->lastError() ? m_file->lastError() : kFileErrorIO;
    return FileError(FileError::IO, id);
}

// The size is asked from the file again only when the position reaches the known end, which is
// enough to notice a file that has grown and spares a call on other reads. A remainder too large
// for 32 bits is reported as 0xFFFFFFFF.
uint32_t SyncFileStream::bytesAvailable()
{
    if (m_position >= m_size)
        refreshSize();
    if (m_position >= m_size)
        return 0;
    uint64_t left = m_size - m_position;
    return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}

FileStatus SyncFileStream::read(void* buffer, uint32_t count)
{
    if (bytesAvailable() < count)
        return endOfFile();
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // Pending bytes go out before the window is used for reading. The flush leaves the cursor
        // at the window's end, so the next test refills it from the file.
        if (m_dirty)
            TAPESTRY_TRY(flush());
        if (m_cursor >= m_end) {
            int64_t got = 0, at = 0;
            // A request larger than the window goes straight to the caller's memory, and the
            // window is emptied because it no longer matches the position. After a short read the
            // loop asks for the rest.
            if (count > kWindow) {
                if (!m_file->seek(static_cast<int64_t>(m_position), kSeekFromStart, &at)
                    || !m_file->read(out, count, &got) || got <= 0)
                    return endOfFile();
                m_end = m_cursor = 0;
                m_position += static_cast<uint64_t>(got);
                out += got;
                count -= static_cast<uint32_t>(got);
                continue;
            }
            // Reads up to the next multiple of the window size, so later refills start aligned:
            // with 4096 bytes and position 5000 the span is 4096 - 904 = 3192 and ends at 8192.
            uint32_t span = kWindow - static_cast<uint32_t>(m_position % kWindow);
            if (!m_file->seek(static_cast<int64_t>(m_position), kSeekFromStart, &at)
                || !m_file->read(m_buffer, span, &got) || got <= 0)
                return endOfFile();
            m_windowStart = m_position;
            m_cursor = 0;
            m_end = static_cast<uint32_t>(got);
        }
        uint32_t take = std::min(count, m_end - m_cursor);
        std::memcpy(out, m_buffer + m_cursor, take);
        m_cursor += take;
        m_position += take;
        out += take;
        count -= take;
    }
    return {};
}

FileStatus SyncFileStream::write(const void* data, uint32_t count)
{
    const auto* in = static_cast<const unsigned char*>(data);
    if (count > kWindow) {
        // Older buffered bytes must reach the file before these, or the two writes would change
        // order.
        TAPESTRY_TRY(flush());
        int64_t at = 0;
        bool append = m_modeFlags & kModeAppend;
        if (!append && !m_file->seek(static_cast<int64_t>(m_position), kSeekFromStart, &at))
            return fileError();
        // An append goes to the end as the file now stands.
        bool ok = append ? m_file->append(in, count) : m_file->write(in, count);
        int64_t after = 0;
        m_file->getPosition(&after);
        m_position = static_cast<uint64_t>(after);
        m_size = std::max(m_size, m_position);
        m_end = m_cursor = 0;
        if (!ok)
            return fileError();
        return {};
    }
    while (count > 0) {
        if (!m_dirty) {
            // A clean window restarts at the position.
            m_windowStart = m_position;
            m_cursor = 0;
            m_end = kWindow - static_cast<uint32_t>(m_position % kWindow);
        }
        uint32_t take = std::min(count, m_end - m_cursor);
        std::memcpy(m_buffer + m_cursor, in, take);
        m_cursor += take;
        m_position += take;
        m_size = std::max(m_size, m_position);
        m_dirty = true;
        in += take;
        count -= take;
        // A full window goes to the file at once; synchronising every 4 KB would cost a disk
        // round trip per window.
        if (m_cursor == m_end)
            TAPESTRY_TRY(flush(false));
    }
    // One message covers the writes made until it runs, so a series of small writes shares a
    // flush.
    if (m_dirty && !m_flushPending) {
        m_flushPending = true;
        postMessage(new SyncFlushMessage());
    }
    return {};
}

// Writes the window's m_cursor bytes at m_windowStart, or appends them, and keeps them as readable
// content, so that setPosition can go back into them without reading. With synchronise the file
// object is flushed too; full windows and flushWrites leave that out.
FileStatus SyncFileStream::flush(bool synchronise)
{
    if (!m_dirty || !m_file)
        return {};
    uint32_t buffered = m_cursor;
    int64_t at = 0;
    bool append = m_modeFlags & kModeAppend;
    // A failed seek returns before m_dirty is cleared: the bytes stay buffered and a later flush
    // tries again.
    if (!append && !m_file->seek(static_cast<int64_t>(m_windowStart), kSeekFromStart, &at))
        return fileError();
    // The window now holds what the file holds.
    m_dirty = false;
    m_end = m_cursor;
    // An append goes to the end as the file now stands.
    bool ok = append ? m_file->append(m_buffer, buffered) : m_file->write(m_buffer, buffered);
    // The end may have moved since the bytes were buffered, so position and window start are
    // computed from where the append finished: an end at 300 with 20 buffered bytes puts the
    // window at 280.
    if (append) {
        int64_t end = 0;
        m_file->getPosition(&end);
        m_position = static_cast<uint64_t>(end);
        m_windowStart = m_position - buffered;
    }
    if (!ok) {
        // The failed bytes are given up: with 100 bytes buffered from 5000, a write at a position
        // falls back from 5100 to 5000, and the emptied window keeps them from being read as file
        // content.
        m_position -= buffered;
        m_end = m_cursor = 0;
        return fileError();
    }
    if (synchronise)
        m_file->flush();
    m_size = std::max(m_size, m_position);
    return {};
}

FileStatus SyncFileStream::setPosition(uint64_t position)
{
    if (m_modeFlags & kModeAppend)
        return FileError(FileError::IllegalOperation, kStreamInvalidCall);
    TAPESTRY_TRY(flush());
    // Inside the window only the cursor moves: a window of 1000 bytes from 4096 and position 4200
    // give cursor 104. An emptied window has m_end 0 and matches nothing.
    if (position >= m_windowStart && position < m_windowStart + m_end) {
        m_cursor = static_cast<uint32_t>(position - m_windowStart);
        m_position = position;
        return {};
    }
    m_end = m_cursor = 0;
    m_position = position;
    int64_t at = 0;
    // Offsets beyond what the file can address leave the stream at an end where nothing is read.
    if (position <= static_cast<uint64_t>(INT64_MAX)
        && !m_file->seek(static_cast<int64_t>(position), kSeekFromStart, &at))
        return fileError();
    refreshSize();
    return {};
}

FileStatus SyncFileStream::truncate()
{
    // Buffered bytes lie before the cut and have to be in the file first. The window is dropped
    // afterwards because it may hold bytes beyond the new end.
    TAPESTRY_TRY(flush());
    int64_t at = 0;
    if (!m_file->seek(static_cast<int64_t>(std::min<uint64_t>(m_position, INT64_MAX)), kSeekFromStart, &at)
        || !m_file->truncate())
        return fileError();
    m_end = m_cursor = 0;
    refreshSize();
    return {};
}

FileStatus SyncFileStream::close()
{
    if (m_closed)
        return {};
    // The file is released and the stream counts as closed even if this last flush fails. Its
    // failure is returned first; otherwise the one kept by SyncFlushMessage is, so a write lost
    // earlier still reaches the caller.
    FileStatus flushed = flush();
    m_file.reset();
    m_closed = true;
    m_modeFlags = 0;
    if (!flushed)
        return flushed;
    if (m_deferredError) {
        int32_t id = m_deferredError;
        m_deferredError = 0;
        return FileError(FileError::IO, id);
    }
    return {};
}

// ---- the asynchronous stream ----

class AsyncNotification final : public NetworkASyncMessageImpl {
public:
    void run(NetworkASync* target) override { static_cast<AsyncFileStream*>(target)->onNotification(); }
};

AsyncFileStream::AsyncFileStream(ASyncPlayer* player, ASyncManager* registry, uint32_t modeFlags, std::string path,
    uint64_t readAhead, FileStreamEventListener* listener)
    : FileStreamImpl(player, registry, modeFlags)
    , m_path(std::move(path))
    , m_listener(listener)
    , m_readAhead(readAhead)
    , m_thread(kThreadRoleGeneric)
{
}

// The flags are set under the lock, so a worker about to wait cannot miss them. The worker uses
// this object's members, therefore destruction goes on only when its thread has ended, however
// long that takes.
AsyncFileStream::~AsyncFileStream()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopRequested = m_abortRequested = true;
    }
    m_wakeup.notify_all();
    m_thread.stop(TSafeThread::kDestroyStopTimeoutMs);
    while (m_thread.isRunning())
        sleepMs(20);
}

// Needs m_lock held. At most one message is on its way; onNotification clears the flag before it
// reads the state, so a change made after that posts a new one.
void AsyncFileStream::notifyLocked()
{
    if (m_notificationPending)
        return;
    m_notificationPending = true;
    postMessage(new AsyncNotification());
}

bool AsyncFileStream::readingActiveLocked() const
{
    return m_readingEnabled && !m_endOfFile && (m_readAhead == ~uint64_t(0) || m_readBuffer.size() < m_readAhead);
}

// Leaves the idle state before the thread exists, since isFinished takes an idle and cancelled
// stream for one that is done. A thread that does not start is reported as an error event through
// the usual notification, not to the caller.
void AsyncFileStream::start()
{
    setIdle(false);
    std::unique_lock<std::mutex> guard(m_lock);
    m_opening = true;
    if (m_modeFlags == (kModeRead | kModeWrite | kModeCreate))
        notifyLocked();
    guard.unlock();
    // Raised above the player so that reads ahead and queued writes keep up with it.
    if (m_thread.start(threadMain, this, 2, "FileStream", nullptr))
        return;
    guard.lock();
    m_opening = false;
    m_error = 3005;
    notifyLocked();
    guard.unlock();
    setIdle(true);
}

int AsyncFileStream::threadMain(void* stream)
{
    auto* self = static_cast<AsyncFileStream*>(stream);
    struct Finished {
        AsyncFileStream* self;
        ~Finished() { self->setIdle(true); }
    } finished { self };
    self->work();
    return 0;
}

// Opens the file, then does one step per pass in a fixed priority: abort, queued writes, close,
// read-ahead, sleep. Because writes come before close, closing still writes out the queue, while
// an abort drops it. Reads and writes of the file run with m_lock released, so the player's calls
// do not wait for them.
void AsyncFileStream::work()
{
    PlatformFileSystem files;
    LumenFileString name(m_path);
    if (m_modeFlags & kModeWrite) {
        LumenFileString parent = name;
        if (parent.splitLastComponent(nullptr) && !parent.isEmpty())
            files.createDirectory(parent);
    }
    std::unique_ptr<PlatformFile> file(files.openFile(name, m_modeFlags));
    std::unique_lock<std::mutex> guard(m_lock);
    m_opening = false;
    if (!file) {
        m_error = files.lastError() ? files.lastError() : kFileErrorIO;
        notifyLocked();
        return;
    }
    if (m_modeFlags & kModeRead) {
        int64_t size = 0;
        file->getSize(&size);
        m_sizeAtOpen = static_cast<uint64_t>(size);
        if (!(m_modeFlags & kModeWrite))
            m_readingEnabled = true;
    }
    notifyLocked();

    int32_t error = 0;
    std::vector<unsigned char> chunk(kWriteTurn > kReadChunk ? kWriteTurn : kReadChunk);
    for (;;) {
        if (m_abortRequested)
            break;
        if (!m_writes.empty()) {
            // One turn of the head node: at most 64 KB.
            WriteNode& node = m_writes.front();
            // The bytes are copied out so that the player can append to this node while the disk
            // is busy. A node queued for a truncation alone has no bytes: turn is 0 and only the
            // seek to its offset matters.
            uint32_t turn = static_cast<uint32_t>(std::min<size_t>(node.bytes.size(), kWriteTurn));
            std::memcpy(chunk.data(), node.bytes.data(), turn);
            uint64_t offset = node.offset;
            guard.unlock();
            int64_t at = 0;
            bool ok;
            if (m_modeFlags & kModeAppend) {
                ok = file->append(chunk.data(), turn);
            } else {
                int64_t current = 0;
                file->getPosition(&current);
                ok = (static_cast<uint64_t>(current) == offset
                         || file->seek(static_cast<int64_t>(offset), kSeekFromStart, &at))
                    && file->write(chunk.data(), turn);
            }
            guard.lock();
            if (!ok) {
                error = file->lastError() ? file->lastError() : kFileErrorIO;
                break;
            }
            // Stops read-ahead in update mode until onNotification finds the queue empty.
            m_readingEnabled = false;
            m_pendingBytes -= turn;
            // Still the same node, as only this thread removes from the front. Taking turn off the
            // bytes and adding it to the offset leaves the node's end unchanged, which write and
            // truncate compare with m_position.
            WriteNode& head = m_writes.front();
            head.bytes.erase(0, turn);
            head.offset += turn;
            if (head.bytes.empty()) {
                if (head.truncateAfter)
                    file->truncate();
                m_writes.pop_front();
            }
            // The first turn posts an output event, the next kThrottle turns are only counted, and
            // one more makes the worker wait until the player has handled the event.
            if (!m_outputProgressPending) {
                m_outputProgressPending = true;
                m_outputChunks = 0;
                notifyLocked();
            } else if (++m_outputChunks > kThrottle) {
                m_waitingForPlayer = true;
                waitForPlayerLocked(guard);
            }
            continue;
        }
        if (m_closeRequested)
            break;
        if (readingActiveLocked()) {
            // The byte after those already buffered. A script's read moves bytes from the buffer
            // to the position and leaves this sum alone; setPosition can change it during the disk
            // read.
            uint64_t offset = m_position + m_readBuffer.size();
            guard.unlock();
            int64_t at = 0, got = 0;
            bool placed = file->seek(static_cast<int64_t>(std::min<uint64_t>(offset, INT64_MAX)), kSeekFromStart, &at);
            bool ok = placed && file->read(chunk.data(), kReadChunk, &got);
            guard.lock();
            if (placed && !ok) {
                error = file->lastError() ? file->lastError() : kFileErrorIO;
                break;
            }
            if (!placed || got == 0) {
                m_endOfFile = true;
                m_completePending = true;
                notifyLocked();
                continue;
            }
            // Bytes the script skipped meanwhile are dropped.
            uint64_t wanted = m_position + m_readBuffer.size();
            // With 50 bytes read from offset 100 and the script now at 120 with an empty buffer,
            // wanted is 120: 20 bytes are skipped and 30 appended. Had the script gone back to 40,
            // nothing would be kept and the next pass would read from there.
            if (offset + static_cast<uint64_t>(got) > wanted && offset <= wanted)
                m_readBuffer.append(reinterpret_cast<const char*>(chunk.data()) + (wanted - offset),
                    static_cast<size_t>(offset + static_cast<uint64_t>(got) - wanted));
            if (!m_progressPending) {
                m_progressPending = true;
                m_progressChunks = 0;
                notifyLocked();
            } else if (++m_progressChunks > kThrottle) {
                m_waitingForPlayer = true;
                waitForPlayerLocked(guard);
            }
            continue;
        }
        // In update mode this gives onNotification the chance to turn reading on again, now that
        // the queue is empty.
        if ((m_modeFlags & kModeWrite) && !m_readingEnabled)
            notifyLocked();
        // The player's read signals only while this flag is set. The wait needs no condition of
        // its own, as each pass of the loop tests everything again.
        m_workerWaiting = true;
        m_wakeup.wait(guard);
        m_workerWaiting = false;
    }
    guard.unlock();
    // The file is closed before the close event is announced, so the listener finds it released.
    // An error is reported instead of a close, and a stopped stream reports neither.
    file.reset();
    guard.lock();
    if (!m_stopRequested) {
        if (error)
            m_error = error;
        else
            m_closePending = true;
    }
    notifyLocked();
}

// Takes the pending state under the lock, then calls the listener without it: the listener may
// call read, write or close, and these lock the same mutex.
void AsyncFileStream::onNotification()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_notificationPending = false;
    if (m_modeFlags == (kModeRead | kModeWrite | kModeCreate) && !m_readingEnabled && m_writes.empty() && !m_opening
        && !m_closeRequested) {
        m_readingEnabled = true;
        m_wakeup.notify_all();
    }
    int32_t error = m_error;
    bool ends = false, progress = false, output = false, complete = false, close = false;
    double loaded = 0, total = 0, pending = 0, queued = 0;
    if (error) {
        m_error = 0;
        m_progressPending = m_completePending = m_outputProgressPending = false;
        ends = true;
    }
    // An end reached with nothing buffered and no progress waiting, as in an empty file, gives a
    // completion without a progress event. The bytes already consumed count as loaded: position 10
    // with 90 buffered is 100.
    if (((m_progressPending || m_completePending) && !m_readBuffer.empty())
        || (m_progressPending && m_completePending)) {
        progress = true;
        loaded = static_cast<double>(m_position + m_readBuffer.size());
        total = static_cast<double>(m_sizeAtOpen);
    }
    m_progressPending = false;
    if (m_outputProgressPending) {
        output = true;
        pending = static_cast<double>(m_pendingBytes);
        queued = static_cast<double>(m_queuedTotal);
        m_outputProgressPending = false;
    }
    complete = m_completePending;
    m_completePending = false;
    if (m_closePending) {
        close = true;
        m_closePending = false;
        ends = true;
    }
    guard.unlock();
    // m_listener is tested again before the later calls, since an earlier one may have disposed of
    // the stream.
    if (FileStreamEventListener* listener = m_listener) {
        if (error)
            listener->onIOError(error);
        if (progress && m_listener)
            m_listener->onProgress(loaded, total);
        if (output && m_listener)
            m_listener->onOutputProgress(pending, queued);
        if (complete && m_listener)
            m_listener->onComplete();
        if (close && m_listener)
            m_listener->onClose();
    }
    guard.lock();
    // Done only after the listener had its turn, so a worker ahead of the player stays held back
    // until then.
    if (m_waitingForPlayer) {
        m_waitingForPlayer = false;
        m_wakeup.notify_all();
    }
    guard.unlock();
    if (ends) {
        m_ended = true;
        m_closed = true;
        m_listener = nullptr;
        cancel();
        return;
    }
    if (FileStreamEventListener* listener = m_listener)
        listener->onNotificationHandled();
}

uint32_t AsyncFileStream::bytesAvailable()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readBuffer.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(m_readBuffer.size());
}

FileStatus AsyncFileStream::read(void* buffer, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_readBuffer.size() < count)
        return endOfFile();
    std::memcpy(buffer, m_readBuffer.data(), count);
    m_readBuffer.erase(0, count);
    m_position += count;
    // Only a worker that waits for room needs the signal.
    if (m_workerWaiting && (m_readAhead == ~uint64_t(0) || m_readBuffer.size() < m_readAhead))
        m_wakeup.notify_all();
    return {};
}

// Queues a copy of the bytes and returns; a failure comes later as an event. Read-ahead bytes that
// the write covers are dropped: of 10 buffered, a write of 4 leaves the last 6, which start at the
// new position.
FileStatus AsyncFileStream::write(const void* data, uint32_t count)
{
    if (count == 0)
        return {};
    std::lock_guard<std::mutex> guard(m_lock);
    bool wasEmpty = m_writes.empty();
    bool append = m_modeFlags & kModeAppend;
    if (!append) {
        if (count >= m_readBuffer.size())
            m_readBuffer.clear();
        else
            m_readBuffer.erase(0, count);
    }
    WriteNode* tail = m_writes.empty() ? nullptr : &m_writes.back();
    // Bytes join the last node if they continue it. A node marked for truncation takes no more, or
    // the cut would come after them; in append mode offsets do not matter. The limit is tested
    // before adding, so a node may grow past it.
    if (!tail || tail->truncateAfter || (!append && tail->offset + tail->bytes.size() != m_position)
        || tail->bytes.size() > kNodeLimit) {
        m_writes.push_back(WriteNode { m_position, {}, false });
        tail = &m_writes.back();
    }
    tail->bytes.append(static_cast<const char*>(data), count);
    if (!append)
        m_position += count;
    m_queuedTotal += count;
    m_pendingBytes += count;
    if (wasEmpty)
        m_wakeup.notify_all();
    return {};
}

FileStatus AsyncFileStream::setPosition(uint64_t position)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_modeFlags & kModeAppend)
        return FileError(FileError::IllegalOperation, kStreamInvalidCall);
    // A move forward within the buffer keeps the rest: going from 100 to 120 with 50 buffered
    // drops 20 bytes and reports the other 30 as progress. Other moves empty the buffer, and
    // read-ahead continues from the new position.
    if (position >= m_position && position - m_position < m_readBuffer.size()) {
        m_readBuffer.erase(0, static_cast<size_t>(position - m_position));
        m_progressPending = true;
        notifyLocked();
    } else {
        m_readBuffer.clear();
    }
    m_endOfFile = false;
    m_completePending = false;
    m_position = position;
    m_wakeup.notify_all();
    if (m_modeFlags == (kModeRead | kModeWrite | kModeCreate))
        notifyLocked();
    return {};
}

uint64_t AsyncFileStream::getPosition()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_position;
}

FileStatus AsyncFileStream::truncate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool wasEmpty = m_writes.empty();
    WriteNode* tail = m_writes.empty() ? nullptr : &m_writes.back();
    // The cut is tied to the queued write that ends at the position, so it happens in its turn. If
    // the last node does not end there, an empty node carries the cut.
    if (tail && !tail->truncateAfter && tail->offset + tail->bytes.size() == m_position)
        tail->truncateAfter = true;
    else
        m_writes.push_back(WriteNode { m_position, {}, true });
    if (wasEmpty)
        m_wakeup.notify_all();
    return {};
}

// Only asks: the worker first writes the queue and closes the file, and the close event follows.
// The stream counts as closed at once all the same. Without a listener no event is awaited, so it
// is cancelled here.
FileStatus AsyncFileStream::close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closeRequested = true;
    }
    m_wakeup.notify_all();
    m_closed = true;
    if (!m_listener)
        cancel();
    return {};
}

void AsyncFileStream::setReadAhead(uint64_t readAhead)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_readAhead = readAhead;
    m_wakeup.notify_all();
}

// Tells whether events can still follow. A waiting notification, queued writes or an unfinished
// open count for either kind of listener; a close counts only for a close listener, unfinished
// read-ahead only for a read listener.
bool AsyncFileStream::mayStillReport(bool closeListener, bool readListener)
{
    if (m_ended || !m_listener || isCancelled())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_notificationPending || !m_writes.empty() || m_opening)
        return true;
    if (closeListener && (m_closeRequested || m_closePending))
        return true;
    const bool reading = (m_modeFlags & kModeRead) && !m_endOfFile
        && (m_readAhead == ~uint64_t(0) || m_readBuffer.size() < m_readAhead);
    return readListener && reading;
}

void AsyncFileStream::dispose()
{
    m_listener = nullptr;
    // The asynchronous close only asks the worker to end: it cannot fail.
    (void)close();
    cancel();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_eventsDropped = true;
    }
    m_wakeup.notify_all();
}

void AsyncFileStream::waitForPlayerLocked(std::unique_lock<std::mutex>& guard)
{
    // A stream that was disposed or told to stop delivers no more events, so nothing would end the
    // wait: its worker goes on with what remains (the rest of the queue is still written).
    m_wakeup.wait(guard, [&] { return !m_waitingForPlayer || m_abortRequested || m_stopRequested || m_eventsDropped; });
}

// Idle alone is not enough: a stream whose worker has ended may still have events to deliver.
bool AsyncFileStream::isFinished() { return isIdle() && isCancelled(); }

void AsyncFileStream::abort()
{
    m_listener = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopRequested = true;
        m_closeRequested = true;
    }
    m_wakeup.notify_all();
}

void AsyncFileStream::waitFinished(int32_t remainingMs, int32_t)
{
    // With less than 2 s of the shutdown's wait left the rest of the queue is given up.
    if (remainingMs < kAbortMarginMs) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_abortRequested = true;
        }
        m_wakeup.notify_all();
    }
}

// ---- the script object's native side ----

FileStreamObject::FileStreamObject() = default;

FileStreamObject::~FileStreamObject() { release(); }

// The link is cut on both sides first, so that this object no longer refers to the stream while it
// shuts down. The stream is not deleted here: an asynchronous one may still be writing its queue.
void FileStreamObject::release()
{
    if (!m_impl)
        return;
    FileStreamImpl* impl = m_impl;
    m_impl = nullptr;
    impl->setOwner(nullptr);
    if (auto* async = dynamic_cast<AsyncFileStream*>(impl)) {
        async->dispose();
        return;
    }
    // Nobody is left to hear a failed last flush.
    (void)impl->close();
    // Cancelled and idle: the registry reaps it (its flush message, if queued, is dropped).
    impl->cancel();
}

FileStatus FileStreamObject::open(const FileEnvironment& env, FileObject* file, const char* mode)
{
    if (!file)
        return FileError(FileError::Argument, kStreamNullArgument, "file");
    if (!file->hasPath())
        return FileError(FileError::IllegalOperation, kStreamInvalidCall);
    uint32_t flags = TAPESTRY_TRY(fileModeFlags(mode));
    TAPESTRY_TRY(checkPrivilege(*env.privileges, FilePrivilege::kFile));
    if (flags & kModeRead)
        TAPESTRY_TRY(file->readCheck(*env.privileges));
    if (flags & kModeWrite)
        TAPESTRY_TRY(file->writeCheck(*env.privileges));
    // Comes after all the checks, so a refused open leaves the earlier stream usable.
    release();
    bool preventBackup = file->preventBackup(env);
    auto* stream = new SyncFileStream(env.player, env.registry, flags);
    if (FileStatus opened = stream->open(*env.files, file->nativePath()); !opened) {
        stream->cancel();
        return opened;
    }
    m_impl = stream;
    stream->setOwner(this);
    if (preventBackup)
        env.files->setExcludedFromBackup(LumenFileString(file->nativePath()), true);
    return {};
}

FileStatus FileStreamObject::openAsync(
    const FileEnvironment& env, FileObject* file, const char* mode, FileStreamEventListener* listener)
{
    if (!file)
        return FileError(FileError::Argument, kStreamNullArgument, "file");
    if (!file->hasPath())
        return FileError(FileError::IllegalOperation, kStreamInvalidCall);
    uint32_t flags = TAPESTRY_TRY(fileModeFlags(mode));
    TAPESTRY_TRY(checkPrivilege(*env.privileges, FilePrivilege::kFile));
    if (flags & kModeRead)
        TAPESTRY_TRY(file->readCheck(*env.privileges));
    if (flags & kModeWrite)
        TAPESTRY_TRY(file->writeCheck(*env.privileges));
    release();
    bool preventBackup = file->preventBackup(env);
    auto* stream = new AsyncFileStream(env.player, env.registry, flags, file->nativePath(), m_readAhead, listener);
    m_impl = stream;
    stream->setOwner(this);
    stream->start();
    // The worker opens the file, so it may not exist yet at this point.
    if (preventBackup && env.files->exists(LumenFileString(file->nativePath())))
        env.files->setExcludedFromBackup(LumenFileString(file->nativePath()), true);
    return {};
}

FileStatus FileStreamObject::openForRead(const FileObject& file, PlatformFileSystem& files)
{
    SandboxPrivilegeHook runtime(kFileSandboxRuntime);
    FileEnvironment env { &files, &runtime, nullptr, nullptr };
    return open(env, const_cast<FileObject*>(&file), "read");
}

FileStatus FileStreamObject::close()
{
    if (m_impl)
        return m_impl->close();
    return {};
}

FileResult<FileStreamImpl*> FileStreamObject::openCheck()
{
    if (!m_impl || m_impl->isClosed())
        return FileError(FileError::IO, kStreamNotOpen);
    return m_impl;
}

FileResult<FileStreamImpl*> FileStreamObject::readCheck()
{
    FileStreamImpl* impl = TAPESTRY_TRY(openCheck());
    if (!(impl->modeFlags() & kModeRead))
        return FileError(FileError::IO, kStreamNotOpen);
    return impl;
}

FileResult<FileStreamImpl*> FileStreamObject::writeCheck()
{
    FileStreamImpl* impl = TAPESTRY_TRY(openCheck());
    if (!(impl->modeFlags() & kModeWrite))
        return FileError(FileError::IO, kStreamNotOpen);
    return impl;
}

FileResult<double> FileStreamObject::position()
{
    return static_cast<double>(TAPESTRY_TRY(openCheck())->getPosition());
}

FileStatus FileStreamObject::setPosition(double position)
{
    // The number is checked first: -1 on a closed stream is a Range error 2006, not the 2029 of
    // openCheck.
    uint64_t offset = TAPESTRY_TRY(toOffset(position));
    return TAPESTRY_TRY(openCheck())->setPosition(offset);
}

double FileStreamObject::readAhead() const
{
    return m_readAhead == kUnlimited ? INFINITY : static_cast<double>(m_readAhead);
}

FileStatus FileStreamObject::setReadAhead(double value)
{
    m_readAhead = TAPESTRY_TRY(toOffset(value));
    if (m_impl)
        m_impl->setReadAhead(m_readAhead);
    return {};
}

FileStatus FileStreamObject::setEndian(const char* endian)
{
    if (!endian)
        return FileError(FileError::Argument, kStreamNullArgument, "endian");
    if (std::strcmp(endian, "bigEndian") == 0)
        m_littleEndian = false;
    else if (std::strcmp(endian, "littleEndian") == 0)
        m_littleEndian = true;
    else
        return FileError(FileError::Argument, kNotAccepted, "type");
    return {};
}

FileStatus FileStreamObject::setObjectEncoding(uint32_t encoding)
{
    if (encoding != 0 && encoding != 3)
        return FileError(FileError::Argument, kNotAccepted, "objectEncoding");
    m_objectEncoding = encoding;
    return {};
}

int64_t FileStreamObject::bytesAvailable() { return isOpen() ? m_impl->bytesAvailable() : 0; }

FileResult<uint32_t> FileStreamObject::checkedBytesAvailable() { return TAPESTRY_TRY(readCheck())->bytesAvailable(); }

// Reads what there is: 100 requested with 30 available gives 30, and at the end 0. A closed or
// unreadable stream or a negative count gives -1.
int32_t FileStreamObject::readBytes(void* buffer, int32_t count)
{
    if (!isOpen() || count < 0 || !(m_impl->modeFlags() & kModeRead))
        return -1;
    uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(count), m_impl->bytesAvailable());
    if (!m_impl->read(buffer, take))
        return -1;
    return static_cast<int32_t>(take);
}

FileStatus FileStreamObject::read(void* buffer, uint32_t count)
{
    return TAPESTRY_TRY(readCheck())->read(buffer, count);
}

FileStatus FileStreamObject::write(const void* data, uint32_t count)
{
    return TAPESTRY_TRY(writeCheck())->write(data, count);
}

FileStatus FileStreamObject::truncate() { return TAPESTRY_TRY(writeCheck())->truncate(); }

FileStatus FileStreamObject::flushWrites()
{
    auto* synchronous = dynamic_cast<SyncFileStream*>(m_impl);
    if (!synchronous || synchronous->isClosed() || !(synchronous->modeFlags() & kModeWrite))
        return {};
    return synchronous->flush(false);
}

FileStatus FileStreamObject::writeUTF(const std::string& text)
{
    FileStreamImpl* impl = TAPESTRY_TRY(writeCheck());
    // The length prefix has 16 bits and counts bytes, not characters. The test comes before the
    // first write, so a refused text leaves the stream as it was.
    if (text.size() > 65535)
        return FileError(FileError::Range, kOutOfRange);
    auto length = static_cast<uint16_t>(text.size());
    unsigned char prefix[2];
    // A length of 258 is 0x0102: stored as 01 02 in big-endian order and as 02 01 in little-endian
    // order.
    prefix[m_littleEndian ? 1 : 0] = static_cast<unsigned char>(length >> 8);
    prefix[m_littleEndian ? 0 : 1] = static_cast<unsigned char>(length);
    TAPESTRY_TRY(impl->write(prefix, 2));
    if (!text.empty())
        TAPESTRY_TRY(impl->write(text.data(), static_cast<uint32_t>(text.size())));
    return {};
}

FileResult<std::string> FileStreamObject::readUTF()
{
    FileStreamImpl* impl = TAPESTRY_TRY(readCheck());
    if (impl->bytesAvailable() < 2)
        return endOfFile();
    unsigned char prefix[2];
    TAPESTRY_TRY(impl->read(prefix, 2));
    uint32_t length = m_littleEndian ? (prefix[1] << 8 | prefix[0]) : (prefix[0] << 8 | prefix[1]);
    // The prefix is put back so that the call can be repeated once more bytes have arrived. An
    // asynchronous stream empties its read buffer for this step back and reads the bytes again.
    if (impl->bytesAvailable() < length) {
        // Nothing consumed: step back over the length.
        TAPESTRY_TRY(impl->setPosition(impl->getPosition() - 2));
        return endOfFile();
    }
    std::string text(length, '\0');
    if (length)
        TAPESTRY_TRY(impl->read(text.data(), length));
    return text;
}

} // namespace tapestry
