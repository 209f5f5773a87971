#pragma once

#include "runtime/foundation/containers/ByteStream.h"

#include <cstddef>
#include <cstdint>

namespace tapestry {

// A byte stream in a chain of memory chunks. Each chunk, header included, is a multiple of 64 KB from
// sysAlloc. Chunks whose bytes have all been read move to the end of the chain for reuse, so a stream
// that is written and read continuously stops allocating. Positions are offsets from the start of the
// first chunk's data. Not locked: one thread at a time.
class ChunkedMemoryStream final : public ByteStream {
public:
    static constexpr uint32_t kChunkGranule = 65536;
    static constexpr uint32_t kMinimumCapacity = 8192;

    struct Chunk {
        Chunk* next;
        uint32_t size; // data bytes
        unsigned char* data() { return reinterpret_cast<unsigned char*>(this) + kHeaderSize; }
    };
    static constexpr size_t kHeaderSize
        = (sizeof(Chunk*) + sizeof(uint32_t) + alignof(Chunk) - 1) & ~(alignof(Chunk) - 1);

    ChunkedMemoryStream() = default;
    ~ChunkedMemoryStream() override { clear(); }
    ChunkedMemoryStream(const ChunkedMemoryStream&) = delete;
    ChunkedMemoryStream& operator=(const ChunkedMemoryStream&) = delete;

    bool write(const void* data, uint32_t length) override;
    // Consuming exactly what is available resets the stream.
    bool skip(uint32_t n) override;
    bool isEmpty() override { return m_readPos == m_writePos; }
    uint32_t bytesAvailable() override { return m_writePos - m_readPos; }
    // The low 32 bits of the limit, or none for 0.
    void setLimit(int64_t limit) override;
    int64_t writePosition() override { return 0; }
    // The caller asks for at most bytesAvailable bytes.
    void read(void* buffer, uint32_t length, bool peek) override;
    // Empties the stream; above 8,192 bytes of capacity the chunks are freed too.
    void reset() override;
    void setReadPosition(int64_t) override { }
    int64_t readPosition() override { return 0; }

    // Frees every chunk.
    void clear();
    // Grows the capacity for n more bytes: at least 8,192 in all, at least double the capacity (up to the
    // limit). False when an allocation fails.
    bool reserve(uint32_t n);

    uint32_t capacity() const { return m_capacity; }
    // The readable bytes that follow the read position in the first chunk, for sending without a copy.
    const unsigned char* firstSegment(uint32_t* length) const;
    const Chunk* firstChunk() const { return m_first; }

    // The data bytes of every live chunk of every memory stream (statistics only).
    static uint64_t totalChunkBytes();

private:
    void recycleFirstChunk();

    Chunk* m_first = nullptr;
    Chunk* m_last = nullptr;
    uint32_t m_capacity = 0;
    int32_t m_limit = -1;
    uint32_t m_readPos = 0;
    uint32_t m_writePos = 0;
};

} // namespace tapestry
