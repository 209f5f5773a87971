/*
 * Moves streamed bytes through a fixed circular buffer: write appends at m_write, read and skip
 * advance m_read, and both indexes wrap at m_size.
 */
#include "runtime/movie/RingBuffer.h"

#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

// A size below 2 becomes 2, since one byte stays free and a smaller ring could hold nothing.
RingBuffer::RingBuffer(int32_t size)
    : m_data(static_cast<uint8_t*>(tbgc::sysAlloc(static_cast<size_t>(std::max(size, 2)))))
    , m_size(std::max(size, 2))
{
}

RingBuffer::~RingBuffer() { tbgc::sysFree(m_data); }

int32_t RingBuffer::used() const
{
    // With size 8, write index 2 and read index 6, the difference -4 becomes 4 used bytes.
    int32_t count = m_write - m_read;
    return count < 0 ? count + m_size : count;
}

int32_t RingBuffer::write(const uint8_t* bytes, int32_t n)
{
    // Filling the last byte would make the indexes equal, which reads as empty, so a write that
    // does not fit is refused whole.
    if (n <= 0 || n >= m_size - used())
        return 0;
    int32_t first = std::min(n, m_size - m_write);
    std::memcpy(m_data + m_write, bytes, static_cast<size_t>(first));
    std::memcpy(m_data, bytes + first, static_cast<size_t>(n - first));
    m_write = (m_write + n) % m_size;
    return n;
}

void RingBuffer::copyOut(uint8_t* out, int32_t from, int32_t n) const
{
    int32_t first = std::min(n, m_size - from);
    std::memcpy(out, m_data + from, static_cast<size_t>(first));
    std::memcpy(out + first, m_data, static_cast<size_t>(n - first));
}

int32_t RingBuffer::read(uint8_t* out, int32_t n, bool consume)
{
    n = std::min(n, used());
    if (n <= 0)
        return 0;
    copyOut(out, m_read, n);
    if (consume)
        m_read = (m_read + n) % m_size;
    return n;
}

int32_t RingBuffer::peekAt(uint8_t* out, int32_t offset, int32_t n) const
{
    int32_t available = used();
    if (offset < 0 || offset >= available || n <= 0)
        return 0;
    n = std::min(n, available - offset);
    copyOut(out, (m_read + offset) % m_size, n);
    return n;
}

void RingBuffer::skip(int32_t n)
{
    n = std::clamp(n, 0, used());
    m_read = (m_read + n) % m_size;
}

} // namespace tapestry
