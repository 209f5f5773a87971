/*
 * Queues generated stereo audio between a requester and the mixer. `pump` asks for chunks while
 * there is room, `write` converts them from float to 16-bit and sizes the ring, and `decode`
 * copies frames out. The indices and counters are shared under one recursive lock, which `pump`
 * does not take around the request itself. A short or empty chunk ends the stream, and `decode`
 * still drains what is queued.
 */
#include "runtime/media/SampleDataRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

SampleDataRing::SampleDataRing()
    : m_ring(new int16_t[size_t(kFrames) * 2]())
{
}

SampleDataRing::~SampleDataRing() { delete[] m_ring; }

// Needs `m_lock` held. Equal indices mean empty, so at most capacity - 1 frames can be counted as
// queued.
int32_t SampleDataRing::availableLocked() const
{
    const int32_t capacity = std::min(m_capacity, kFrames);
    int32_t available = m_writeIndex - m_readIndex;
    if (m_writeIndex < m_readIndex)
        available += capacity;
    return available;
}

int32_t SampleDataRing::framesAvailable()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return availableLocked();
}

void SampleDataRing::reset(SoundFormat*, int32_t start)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_framesRead = 0;
    // Frames still queued are subtracted in `position`, which therefore restarts at 0 although
    // they have yet to be played.
    m_pending = availableLocked();
    if (start)
        m_ended = false;
}

int32_t SampleDataRing::decode(void* destination, int32_t frames, int32_t)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int32_t count = std::max(frames, 0);
    const int32_t available = availableLocked();
    if (m_ended && available == 0)
        return 0;
    // A null destination skips the copy and leaves the read index alone, but the full count is
    // still added to `m_framesRead`.
    int32_t result = count;
    if (destination) {
        auto* out = static_cast<int16_t*>(destination);
        if (available > 0) {
            const int32_t capacity = std::min(m_capacity, kFrames);
            const int32_t n = std::min(count, available);
            // The copy splits at the end of the ring: with capacity 1000, read index 900 and 300
            // frames, 100 come from the end and 200 from the start.
            const int32_t first = std::min(n, capacity - m_readIndex);
            std::memcpy(out, m_ring + m_readIndex * 2, size_t(first) * 4);
            if (n > first)
                std::memcpy(out + first * 2, m_ring, size_t(n - first) * 4);
            m_readIndex = (m_readIndex + n) % capacity;
            result = n;
        } else {
            // Nothing has arrived yet: silence keeps the channel's place, never the stale
            // contents of the caller's buffer.
            std::memset(out, 0, size_t(count) * 4);
        }
    }
    m_framesRead += result;
    return result;
}

int64_t SampleDataRing::position()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    int64_t position = m_framesRead + availableLocked();
    if (m_pending > 0)
        position -= m_pending;
    return position;
}

bool SampleDataRing::hasRoom()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Strictly less, so that another chunk of the largest size seen cannot make the write index
    // catch up with the read index, which would look empty.
    return availableLocked() < m_capacity - m_largestChunk;
}

int32_t SampleDataRing::pump(SampleRequester& requester, int32_t mixerFrames)
{
    constexpr uint32_t kMaxBytes = 65536;
    while (!ended() && hasRoom()) {
        // A refused request does not end the stream, so a later `pump` tries again.
        if (!requester.requestSamples(double(position())))
            return 0;
        const uint32_t bytes = requester.writtenBytes();
        // A frame is two 4-byte floats, so a remainder means a partial frame.
        if (bytes % 8 != 0 || requester.arrayLength() > kMaxBytes) {
            setEnded();
            return 2004;
        }
        if (bytes == 0) {
            setEnded();
            return 0;
        }
        const int32_t frames = int32_t(bytes / 8);
        write(requester.bytes(), frames, mixerFrames);
        requester.clearBuffering();
        if (frames < kFullChunk) {
            setEnded();
            return 0;
        }
    }
    return 0;
}

void SampleDataRing::write(const uint8_t* bytes, int32_t frames, int32_t mixerFrames)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_largestChunk = std::max(m_largestChunk, frames);
    // The max with 0 matters because a negative base with a fractional exponent gives NaN. A chunk
    // 10 frames over `kFullChunk` adds 15 frames.
    const double extra = std::pow(double(std::max(m_largestChunk - kFullChunk, 0)), 1.1727);
    int64_t need = std::max<int64_t>(mixerFrames, 2 * int64_t(m_largestChunk) + std::lrint(extra));
    need = std::clamp<int64_t>(need, 0, kFrames);
    m_capacity = m_capacity == kUnsized ? int32_t(need) : std::max(m_capacity, int32_t(need));
    if (m_capacity <= 0)
        return;
    for (int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            uint32_t word;
            const uint8_t* p = bytes + (i * 2 + c) * 4;
            word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            float value;
            std::memcpy(&value, &word, 4);
            // Full scale is 32768, so -1.0 fits exactly and 1.0 saturates to 32767.
            const double scaled = std::nearbyint(double(value) * 32768.0);
            m_ring[m_writeIndex * 2 + c] = int16_t(std::isnan(scaled) ? 0 : std::clamp(scaled, -32768.0, 32767.0));
        }
        m_writeIndex = (m_writeIndex + 1) % m_capacity;
        --m_pending;
    }
}

} // namespace tapestry
