#pragma once

#include "runtime/foundation/containers/GrowableArray.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/netstream/MediaCodec.h"

#include <cstdint>

namespace tapestry {

class PipelineStatus;

// Decoded pictures in time order; gives out the one due at a time and drops the late ones. Records
// are allocated at construction and recycled; pictures leaving the queue other than through take
// go back to the pipeline's releaseVideoFrame.
class DecodedFrameQueue {
public:
    // take with this time gives the first frame without dropping any.
    static constexpr uint32_t kFirstFrame = 0x7FFFFFFF;

    DecodedFrameQueue(MediaCodec* pipeline, uint32_t capacity);
    ~DecodedFrameQueue();
    DecodedFrameQueue(const DecodedFrameQueue&) = delete;
    DecodedFrameQueue& operator=(const DecodedFrameQueue&) = delete;

    void flush();
    // Queues a copy of the frame, replacing queued frames at or after its time; false when full.
    bool insert(const DecodedPicture& frame, uint32_t nowMs);
    void dropLate(uint32_t nowMs);
    // The frame due at nowMs; unless forced, the first frame is held back until the midpoint
    // between the last taken frame and it.
    bool take(uint32_t nowMs, DecodedPicture* out, bool force);

    uint32_t dropped() const;
    uint32_t readyCount() const;
    uint32_t freeCount() const;

private:
    void dropLateLocked(uint32_t nowMs);
    // Empties a record taken off the ready list; its pixels go back to the pipeline outside our lock.
    void giveBack(DecodedPicture* record);

    Array<DecodedPicture*> m_ready;
    Array<DecodedPicture*> m_free;
    mutable TMutex m_lock;
    uint32_t m_capacity;
    MediaCodec* m_pipeline;
    int32_t m_lastTakenTime = 0;
    uint32_t m_dropped = 0;
};

// The format carried by a format chunk: the sample rate, then the layout word (low byte channels,
// high byte bytes per sample).
struct PcmFormat {
    int32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
    uint16_t padding = 0;
};
static_assert(sizeof(PcmFormat) == 8);

// Decoded audio in fixed-size chunks, with silence (gap) and format-change chunks, read as one byte
// stream with the time of the bytes read. One chunk is always left free.
class PcmChunkQueue {
public:
    enum ChunkKind : int32_t { kPcm = 0, kGap = 1, kFormat = 2 };

    PcmChunkQueue(PipelineStatus* sink, uint32_t chunkSize, uint32_t chunkCount);
    ~PcmChunkQueue();
    PcmChunkQueue(const PcmChunkQueue&) = delete;
    PcmChunkQueue& operator=(const PcmChunkQueue&) = delete;

    // Empties the queue but for the newest format chunk, so that the next read reports the format.
    void flush();
    // The free space of the chunk being written (null and 0 when none is free or one is already
    // being written).
    uint32_t reserve(uint8_t** data);
    void commit(int32_t timeMs, uint32_t bytes);
    // Silence from timeMs up to the next chunk's time; false without a free chunk.
    bool writeGap(int32_t timeMs);
    bool writeFormat(int32_t timeMs, const PcmFormat& format);
    // Bytes written to buffer (a format chunk ends the read); timeMs receives the time of the last
    // bytes given.
    uint32_t read(uint8_t* buffer, uint32_t length, int32_t* timeMs);

    bool hasFreeChunk() const;
    uint32_t queuedBytes() const;
    uint32_t byteRate() const;
    uint64_t consumedBytes() const;
    void setByteRate(uint32_t rate);

private:
    struct Chunk {
        int32_t kind = kPcm;
        int32_t time = 0;
        uint8_t* data = nullptr;
        uint32_t used = 0;
        uint32_t size = 0;
    };
    Chunk* takeFree();
    void recycle(Chunk* chunk);
    bool appendSpecial(int32_t kind, int32_t timeMs, const PcmFormat* format);

    PipelineStatus* m_sink;
    uint32_t m_queuedBytes = 0;
    int64_t m_freeBytes = 0;
    Array<Chunk*> m_freeChunks;
    Array<Chunk*> m_filledChunks;
    uint32_t m_readOffset = 0;
    uint32_t m_byteRate = 176400;
    Chunk* m_reserved = nullptr;
    uint64_t m_consumed = 0;
    mutable TMutex m_lock;
    bool m_writing = false;
};

} // namespace tapestry
