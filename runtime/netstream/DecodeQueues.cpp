/*
 * Holds the two buffers between decoding and output: one keeps decoded pictures in time order, the
 * other queues PCM chunks with format changes and gaps. Both work with a fixed set of records that
 * move between a free list and a filled list, so a full queue refuses input instead of growing.
 * Pictures pass through insert and take, and one that is dropped goes back to the pipeline for
 * release. PCM is written in place between reserve and commit, and read copies it out, turning
 * gaps into silence. Each queue guards its lists with its own lock, which the picture queue opens
 * while the pipeline releases a picture.
 */
#include "runtime/netstream/DecodeQueues.h"

#include "runtime/netstream/PipelineStatus.h"
#include "runtime/netstream/StreamLocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

bool notBefore(const DecodedPicture* frame, int32_t timeMs) { return static_cast<int32_t>(frame->timestamp) >= timeMs; }

} // namespace

// Without a pipeline no records are made, so insert finds the free list empty and returns false. A
// failed allocation just leaves a smaller pool.
DecodedFrameQueue::DecodedFrameQueue(MediaCodec* pipeline, uint32_t capacity)
    : m_ready(capacity, true)
    , m_free(capacity, true)
    , m_capacity(capacity)
    , m_pipeline(pipeline)
{
    if (!pipeline)
        return;
    for (uint32_t i = 0; i < capacity; ++i) {
        auto* record = new (std::nothrow) DecodedPicture();
        if (!record)
            break;
        m_free.append(record);
    }
}

DecodedFrameQueue::~DecodedFrameQueue()
{
    // Moves each remaining record to m_free, so the loop below deletes them all. It may call
    // releaseVideoFrame, so the pipeline must still be able to take that call here.
    flush();
    for (uint32_t i = 0; i < m_free.count(); ++i)
        delete m_free[i];
}

// The caller must hold m_lock and have taken the record off m_ready. Other threads can change the
// lists while the lock is open, so callers must read counts and indexes again afterwards; the
// record joins m_free only after this returns.
void DecodedFrameQueue::giveBack(DecodedPicture* record)
{
    DecodedPicture picture = *record;
    *record = DecodedPicture();
    if (m_pipeline && !picture.empty()) {
        // Called under our lock (the record is off the ready list): the pipeline takes its own
        // locks to release the pixels, and it holds them while it reads our counts.
        m_lock.unlock();
        m_pipeline->releaseVideoFrame(&picture);
        m_lock.lock();
    }
}

void DecodedFrameQueue::flush()
{
    StreamLock held(m_lock);
    while (m_ready.count()) {
        DecodedPicture* record = m_ready.removeLast();
        giveBack(record);
        m_free.append(record);
    }
    m_lastTakenTime = 0;
}

// On true the queue owns the picture; on false it has not stored it and the caller still has to
// release it.
bool DecodedFrameQueue::insert(const DecodedPicture& frame, uint32_t nowMs)
{
    StreamLock held(m_lock);
    const int32_t time = static_cast<int32_t>(frame.timestamp);
    // Keeps m_ready strictly ascending: queued pictures at or after the new time give way to it.
    // With 0, 40, 80 queued, inserting 40 discards 80 and the old 40. These do not count in
    // m_dropped.
    while (m_ready.count() && notBefore(m_ready[m_ready.count() - 1], time)) {
        DecodedPicture* record = m_ready.removeLast();
        giveBack(record);
        m_free.append(record);
    }
    if (m_ready.count() > m_capacity || !m_free.count())
        return false;
    DecodedPicture* record = m_free.removeLast();
    *record = frame;
    m_ready.append(record);
    dropLateLocked(nowMs);
    return true;
}

void DecodedFrameQueue::dropLate(uint32_t nowMs)
{
    StreamLock held(m_lock);
    dropLateLocked(nowMs);
}

void DecodedFrameQueue::dropLateLocked(uint32_t nowMs)
{
    const int32_t now = static_cast<int32_t>(nowMs);
    // A picture is late once its successor is due, so the last one is kept however old it is. With
    // 0, 40, 80 queued and now at 50, 0 goes and 40 stays in front.
    while (m_ready.count() > 1 && static_cast<int32_t>(m_ready[1]->timestamp) <= now) {
        DecodedPicture* record = m_ready[0];
        m_ready.removeAt(0);
        ++m_dropped;
        giveBack(record);
        m_free.append(record);
    }
}

bool DecodedFrameQueue::take(uint32_t nowMs, DecodedPicture* out, bool force)
{
    StreamLock held(m_lock);
    if (!m_ready.count() || !out)
        return false;
    // kFirstFrame takes the front picture whatever its time, with no dropping and no midpoint
    // test.
    if (nowMs != kFirstFrame) {
        dropLateLocked(nowMs);
        // Dropping may have opened the lock, so the list can have been emptied meanwhile.
        if (!m_ready.count())
            return false;
        // A picture becomes due halfway between the last one taken and itself: after 40, picture
        // 80 is refused at 59 and handed out at 60. The 64-bit sum cannot overflow, and force
        // skips this test but not the dropping above.
        const int64_t midpoint
            = (static_cast<int64_t>(m_lastTakenTime) + static_cast<int32_t>(m_ready[0]->timestamp)) / 2;
        if (!force && static_cast<int32_t>(nowMs) < midpoint)
            return false;
    }
    DecodedPicture* record = m_ready[0];
    m_ready.removeAt(0);
    *out = *record;
    // The picture now belongs to the caller, so the record is blanked without a release.
    m_lastTakenTime = static_cast<int32_t>(record->timestamp);
    *record = DecodedPicture();
    m_free.append(record);
    return true;
}

uint32_t DecodedFrameQueue::dropped() const
{
    StreamLock held(m_lock);
    return m_dropped;
}

uint32_t DecodedFrameQueue::readyCount() const
{
    StreamLock held(m_lock);
    return m_ready.count();
}

uint32_t DecodedFrameQueue::freeCount() const
{
    StreamLock held(m_lock);
    return m_free.count();
}

PcmChunkQueue::PcmChunkQueue(PipelineStatus* sink, uint32_t chunkSize, uint32_t chunkCount)
    : m_sink(sink)
    , m_freeChunks(chunkCount, true)
    , m_filledChunks(chunkCount, true)
{
    for (uint32_t i = 0; i < chunkCount; ++i) {
        auto* chunk = new Chunk();
        chunk->data = new uint8_t[chunkSize];
        chunk->size = chunkSize;
        m_freeChunks.append(chunk);
        m_freeBytes += chunkSize;
    }
    // takeFree never hands out the last free chunk, so its bytes are not counted as available:
    // four chunks of 1000 bytes give 3000.
    m_freeBytes -= chunkSize;
}

PcmChunkQueue::~PcmChunkQueue()
{
    auto destroy = [](Chunk* chunk) {
        delete[] chunk->data;
        delete chunk;
    };
    for (uint32_t i = 0; i < m_freeChunks.count(); ++i)
        destroy(m_freeChunks[i]);
    for (uint32_t i = 0; i < m_filledChunks.count(); ++i)
        destroy(m_filledChunks[i]);
    if (m_reserved)
        destroy(m_reserved);
}

PcmChunkQueue::Chunk* PcmChunkQueue::takeFree()
{
    // A reservation that was not used is handed out again. It still counts in m_freeBytes until it
    // is queued.
    if (m_reserved)
        return m_reserved;
    if (m_freeChunks.count() < 2)
        return nullptr;
    m_reserved = m_freeChunks.removeLast();
    m_reserved->used = 0;
    m_reserved->kind = kPcm;
    return m_reserved;
}

void PcmChunkQueue::recycle(Chunk* chunk)
{
    // Only PCM was added to m_queuedBytes, so the kind must be tested before it is reset.
    if (chunk->kind == kPcm)
        m_queuedBytes -= chunk->used;
    chunk->used = 0;
    chunk->kind = kPcm;
    chunk->time = 0;
    m_freeBytes += chunk->size;
    m_freeChunks.append(chunk);
}

bool PcmChunkQueue::hasFreeChunk() const
{
    StreamLock held(m_lock);
    return m_reserved || m_freeChunks.count() >= 2;
}

// Returns the room at *data, or 0 when a write is already open or no chunk can be spared. The
// caller fills the chunk without the lock and must then call commit, with 0 bytes if it has
// nothing, or later reservations fail.
uint32_t PcmChunkQueue::reserve(uint8_t** data)
{
    StreamLock held(m_lock);
    Chunk* chunk = m_writing ? nullptr : takeFree();
    if (!chunk) {
        if (data)
            *data = nullptr;
        return 0;
    }
    m_writing = true;
    if (data)
        *data = chunk->data + chunk->used;
    return chunk->size - chunk->used;
}

void PcmChunkQueue::commit(int32_t timeMs, uint32_t bytes)
{
    StreamLock held(m_lock);
    // A flush since reserve has cleared both fields, so stale data is not queued. With 0 or too
    // many bytes the chunk simply stays reserved.
    if (m_writing && m_reserved && bytes <= m_reserved->size - m_reserved->used && bytes > 0) {
        m_reserved->kind = kPcm;
        m_reserved->used = bytes;
        m_reserved->time = timeMs;
        m_freeBytes -= m_reserved->size;
        m_queuedBytes += bytes;
        m_filledChunks.append(m_reserved);
        m_reserved = nullptr;
    }
    m_writing = false;
}

bool PcmChunkQueue::appendSpecial(int32_t kind, int32_t timeMs, const PcmFormat* format)
{
    StreamLock held(m_lock);
    // This may be the chunk reserved for PCM, so an open write ends here and its later commit
    // queues nothing.
    Chunk* chunk = takeFree();
    if (!chunk)
        return false;
    chunk->kind = kind;
    chunk->time = timeMs;
    chunk->used = 0;
    if (format) {
        std::memcpy(chunk->data, format, sizeof(PcmFormat));
        chunk->used = sizeof(PcmFormat);
    }
    m_freeBytes -= chunk->size;
    m_filledChunks.append(chunk);
    m_reserved = nullptr;
    m_writing = false;
    return true;
}

bool PcmChunkQueue::writeGap(int32_t timeMs) { return appendSpecial(kGap, timeMs, nullptr); }

bool PcmChunkQueue::writeFormat(int32_t timeMs, const PcmFormat& format)
{
    return appendSpecial(kFormat, timeMs, &format);
}

uint32_t PcmChunkQueue::read(uint8_t* buffer, uint32_t length, int32_t* timeMs)
{
    StreamLock held(m_lock);
    uint32_t written = 0;
    while (buffer && written < length && m_filledChunks.count()) {
        Chunk* c = m_filledChunks[0];
        const uint32_t want = length - written;
        // A format change ends the read, so one call never mixes bytes of two formats and may
        // return less than asked, even 0. The sink is told while m_lock is held.
        if (c->kind == kFormat) {
            PcmFormat format;
            std::memcpy(&format, c->data, sizeof(format));
            const int32_t chunkTime = c->time;
            m_filledChunks.removeAt(0);
            m_readOffset = 0;
            recycle(c);
            if (m_sink)
                m_sink->noteAudioFormat(chunkTime, reinterpret_cast<const uint8_t*>(&format));
            const uint32_t rate
                = static_cast<uint32_t>(std::max(format.sampleRate, 0)) * format.channels * format.bytesPerSample;
            // The rate divides in the time calculations below, so a zero never replaces it. For
            // example, 44100 Hz, 2 channels and 2 bytes give 176400 bytes per second.
            if (rate)
                m_byteRate = rate;
            break;
        }
        if (c->kind == kGap) {
            Chunk* next = m_filledChunks.count() > 1 ? m_filledChunks[1] : nullptr;
            // A gap lasts until the next chunk's time, or without end while nothing follows. At
            // 176400 bytes per second, a gap at 1000 before a chunk at 1500 is 88200 bytes of
            // silence.
            auto gapLength = [&]() -> uint64_t {
                if (!next)
                    return UINT64_MAX;
                if (next->time <= c->time)
                    return 0;
                return static_cast<uint64_t>(int64_t(next->time) - int64_t(c->time)) * m_byteRate / 1000;
            };
            uint32_t left = want;
            while (left && m_readOffset < gapLength()) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(gapLength() - m_readOffset, left));
                std::memset(buffer + written, 0, n);
                written += n;
                left -= n;
                m_readOffset += n;
                m_consumed += n;
                if (timeMs)
                    *timeMs = static_cast<int32_t>(static_cast<uint64_t>(m_readOffset) * 1000 / m_byteRate) + c->time;
                // Moves a full second from the offset into the start time, which keeps the 32-bit
                // offset small in an endless gap. gapLength shrinks by the same amount, so the end
                // of the gap does not move.
                if (m_readOffset > m_byteRate) {
                    m_readOffset -= m_byteRate;
                    c->time += 1000;
                }
            }
            if (next && m_readOffset >= gapLength()) {
                c->time = next->time;
                m_readOffset = 0;
                m_filledChunks.removeAt(0);
                recycle(c);
                continue;
            }
            break;
        }
        const uint32_t n = std::min(c->used - m_readOffset, want);
        std::memcpy(buffer + written, c->data + m_readOffset, n);
        // Must precede recycle, which clears the chunk's time. When several chunks are copied, the
        // time of the last piece's first byte remains.
        if (timeMs)
            *timeMs = static_cast<int32_t>(static_cast<uint64_t>(m_readOffset) * 1000 / m_byteRate) + c->time;
        m_readOffset += n;
        written += n;
        m_consumed += n;
        if (m_readOffset >= c->used) {
            m_filledChunks.removeAt(0);
            m_readOffset = 0;
            recycle(c);
        }
    }
    return written;
}

void PcmChunkQueue::flush()
{
    StreamLock held(m_lock);
    if (m_reserved) {
        m_reserved->used = 0;
        m_freeChunks.append(m_reserved);
        m_reserved = nullptr;
    }
    m_writing = false;
    Chunk* keep = nullptr;
    // Walks from the newest chunk so that the latest unread format survives; without it the reader
    // would play later PCM at the old rate.
    for (uint32_t i = m_filledChunks.count(); i-- > 0;) {
        Chunk* c = m_filledChunks[i];
        if (!keep && c->kind == kFormat) {
            keep = c;
            continue;
        }
        recycle(c);
    }
    m_filledChunks.setLength(0);
    if (keep)
        m_filledChunks.append(keep);
    m_queuedBytes = 0;
    m_readOffset = 0;
    m_consumed = 0;
}

// A partly read chunk counts in full until its last byte is read.
uint32_t PcmChunkQueue::queuedBytes() const
{
    StreamLock held(m_lock);
    return m_queuedBytes;
}

uint32_t PcmChunkQueue::byteRate() const
{
    StreamLock held(m_lock);
    return m_byteRate;
}

// Counts the silence produced for gaps as well as PCM, since the last flush.
uint64_t PcmChunkQueue::consumedBytes() const
{
    StreamLock held(m_lock);
    return m_consumed;
}

void PcmChunkQueue::setByteRate(uint32_t rate)
{
    StreamLock held(m_lock);
    if (rate)
        m_byteRate = rate;
}

} // namespace tapestry
