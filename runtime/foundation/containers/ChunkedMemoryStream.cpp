/*
 * Queues bytes in a linked chain of chunks, written at one offset and read at another. write finds
 * its chunk by walking from the first one and calls reserve when room runs out, while read and
 * skip push used-up chunks to the tail through recycleFirstChunk. Both offsets count from the
 * first chunk, so they must be rebased whenever that chunk changes. A process-wide counter follows
 * the chunk sizes as they are allocated and freed.
 */
#include "runtime/foundation/containers/ChunkedMemoryStream.h"

#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tapestry {

namespace {
// Updated without ordering: it serves statistics only.
std::atomic<uint64_t> s_totalChunkBytes { 0 };
} // namespace

uint64_t ChunkedMemoryStream::totalChunkBytes() { return s_totalChunkBytes.load(std::memory_order_relaxed); }

bool ChunkedMemoryStream::reserve(uint32_t n)
{
    // The minimum and the n bytes asked for are met even beyond the limit, which only holds back
    // the doubling. A first one-byte write gives a target of 8,192, and rounding to the granule
    // yields a chunk of 65,536 bytes less the header.
    uint64_t target = std::max<uint64_t>(uint64_t(m_capacity) + n, kMinimumCapacity);
    uint64_t doubled = uint64_t(m_capacity) * 2;
    if (m_limit != -1)
        doubled = std::min<uint64_t>(doubled, static_cast<uint32_t>(m_limit));
    target = std::max(target, doubled);
    if (target > UINT32_MAX)
        return false;
    while (m_capacity < target) {
        uint64_t wanted = target - m_capacity + kHeaderSize;
        uint64_t length = (wanted + kChunkGranule - 1) / kChunkGranule * kChunkGranule;
        auto* chunk = static_cast<Chunk*>(tbgc::sysAlloc(length, tbgc::kSysAllocCanFail));
        if (!chunk)
            return false;
        chunk->next = nullptr;
        chunk->size = static_cast<uint32_t>(length - kHeaderSize);
        s_totalChunkBytes.fetch_add(chunk->size, std::memory_order_relaxed);
        if (m_last)
            m_last->next = chunk;
        else
            m_first = chunk;
        m_last = chunk;
        m_capacity += chunk->size;
    }
    return true;
}

bool ChunkedMemoryStream::write(const void* data, uint32_t length)
{
    if (!length)
        return true;
    if (uint64_t(m_writePos) + length > UINT32_MAX)
        return false;
    // With >= instead of >, at least one byte stays free after a write. The write offset then
    // falls inside some chunk, and the walk below ends before the end of the chain.
    if (m_writePos + length >= m_capacity && !reserve(length))
        return false;
    const auto* source = static_cast<const unsigned char*>(data);
    Chunk* chunk = m_first;
    uint32_t offset = m_writePos;
    while (offset >= chunk->size) {
        offset -= chunk->size;
        chunk = chunk->next;
    }
    uint32_t left = length;
    while (left) {
        uint32_t part = std::min(chunk->size - offset, left);
        std::memcpy(chunk->data() + offset, source, part);
        source += part;
        left -= part;
        offset = 0;
        chunk = chunk->next;
    }
    m_writePos += length;
    return true;
}

// Called once the first chunk has been read to its end. Both offsets drop by its size, so they
// still name the same bytes, and the capacity is unchanged because the chunk stays in the chain.
void ChunkedMemoryStream::recycleFirstChunk()
{
    Chunk* chunk = m_first;
    m_readPos -= chunk->size;
    m_writePos -= chunk->size;
    if (chunk == m_last)
        return;
    m_first = chunk->next;
    chunk->next = nullptr;
    m_last->next = chunk;
    m_last = chunk;
}

void ChunkedMemoryStream::read(void* buffer, uint32_t length, bool peek)
{
    if (!buffer || !length || !m_first)
        return;
    length = std::min(length, bytesAvailable());
    auto* out = static_cast<unsigned char*>(buffer);
    Chunk* chunk = m_first;
    uint32_t offset = m_readPos;
    while (length) {
        uint32_t part = std::min(chunk->size - offset, length);
        std::memcpy(out, chunk->data() + offset, part);
        out += part;
        length -= part;
        // A peek moves only the local offset and chunk, leaving the chain and m_readPos as they
        // were.
        if (peek) {
            offset = 0;
            chunk = chunk->next;
            continue;
        }
        m_readPos += part;
        // A read that ends exactly at a chunk's end leaves that chunk in front; the next read
        // copies 0 bytes from it and then recycles it.
        if (length) {
            recycleFirstChunk();
            chunk = m_first;
            offset = 0;
        }
    }
}

bool ChunkedMemoryStream::skip(uint32_t n)
{
    uint32_t available = bytesAvailable();
    if (n > available)
        return false;
    if (n == available) {
        reset();
        return true;
    }
    m_readPos += n;
    while (m_first && m_readPos >= m_first->size)
        recycleFirstChunk();
    return true;
}

void ChunkedMemoryStream::setLimit(int64_t limit) { m_limit = limit == 0 ? -1 : static_cast<int32_t>(limit); }

void ChunkedMemoryStream::reset()
{
    m_readPos = 0;
    m_writePos = 0;
    // A single chunk already holds more than 8,192 bytes, so resetting a stream that has allocated
    // gives its memory back.
    if (m_capacity > kMinimumCapacity)
        clear();
}

void ChunkedMemoryStream::clear()
{
    while (Chunk* chunk = m_first) {
        m_first = chunk->next;
        s_totalChunkBytes.fetch_sub(chunk->size, std::memory_order_relaxed);
        tbgc::sysFree(chunk);
    }
    m_last = nullptr;
    m_capacity = 0;
    m_readPos = 0;
    m_writePos = 0;
}

const unsigned char* ChunkedMemoryStream::firstSegment(uint32_t* length) const
{
    if (!m_first || m_readPos == m_writePos) {
        *length = 0;
        return nullptr;
    }
    *length = std::min(m_first->size - m_readPos, m_writePos - m_readPos);
    return m_first->data() + m_readPos;
}

} // namespace tapestry
