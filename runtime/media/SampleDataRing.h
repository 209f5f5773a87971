#pragma once

#include "runtime/media/SoundDecoder.h"

#include <cstdint>
#include <mutex>

namespace tapestry {

// The script side of a dynamic sound's pump: dispatches one "sampleData" event and reports what the
// listener wrote into the event's byte array (positioned at 0 before the event).
class SampleRequester {
public:
    virtual ~SampleRequester() = default;
    // Dispatches the event with the stream position; false when the channel was stopped during it.
    virtual bool requestSamples(double position) = 0;
    // The byte array after the event: its position (the bytes written), its length and its bytes.
    virtual uint32_t writtenBytes() = 0;
    virtual uint32_t arrayLength() = 0;
    virtual const uint8_t* bytes() = 0;
    // The sound is no longer buffering.
    virtual void clearBuffering() = 0;
};

// The decoder of a sound whose samples script code writes (codec 0x100): a ring of one second of
// 44.1 kHz 16-bit stereo frames. The player thread writes the 32-bit float frames a listener
// delivered; the mixer reads 16-bit frames out on the audio thread. Its own lock makes each read,
// write and position computation atomic.
class SampleDataRing final : public SoundDecoder {
public:
    static constexpr int32_t kFrames = 44100;
    // The capacity before the first write: larger than the storage, so no size is chosen yet.
    static constexpr int32_t kUnsized = 88200;
    // A delivery of fewer frames than this is the sound's last.
    static constexpr int32_t kFullChunk = 2048;

    SampleDataRing();
    ~SampleDataRing() override;

    // Frames read since the last reset = 0; pending = frames available; a start clears ended.
    void reset(SoundFormat* record, int32_t start) override;
    // Up to `frames` frames; an empty ring that has not ended gives `frames` frames of silence,
    // so the channel keeps its place while it waits; an ended empty ring gives 0.
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;
    int32_t framesAvailable() override;

    // Converts `frames` float stereo frames (little-endian, left then right) into the ring.
    // `mixerFrames` is the frames of all mixer buffers, the least the ring holds.
    void write(const uint8_t* bytes, int32_t frames, int32_t mixerFrames);
    // Asks the listener for chunks while the ring has room for its largest, and writes them: a
    // delivery of fewer than 2048 frames (or none) is the sound's last. 0, or 2004 for a partial
    // frame or a byte array over 65,536 bytes, which ends the ring (the caller raises RangeError).
    int32_t pump(SampleRequester& requester, int32_t mixerFrames);
    // The stream position of the next frame a listener writes.
    int64_t position();
    // Room for another chunk of the largest size delivered so far.
    bool hasRoom();
    void setEnded()
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_ended = true;
    }
    bool ended()
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return m_ended;
    }
    int32_t capacity()
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return m_capacity;
    }

private:
    int32_t availableLocked() const;

    std::recursive_mutex m_lock;
    int16_t* m_ring;
    int64_t m_pending = 0;
    int64_t m_framesRead = 0;
    int32_t m_writeIndex = 0;
    int32_t m_readIndex = 0;
    int32_t m_capacity = kUnsized;
    int32_t m_largestChunk = 0;
    bool m_ended = false;
};

} // namespace tapestry
