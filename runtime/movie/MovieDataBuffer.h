#pragma once

#include <cstdint>

namespace tapestry {

// The bytes of one loaded movie (or of one block of generated data), shared by every reader over
// them through a reference count. The length counts the valid bytes; kUnboundedLength means the
// size is not known and reads are not bounded by it.
class MovieDataBuffer {
public:
    static constexpr int32_t kUnboundedLength = 2147483647;

    // A buffer over the bytes with a count of 1, or null for a negative length. An owning buffer
    // frees the bytes (sysFree) with its last release.
    static MovieDataBuffer* create(const uint8_t* data, int32_t length, bool ownsData = false);

    void addRef() { ++m_refCount; }
    // Drops one reference; the last frees the owned bytes and the record.
    void release();

    const uint8_t* data() const { return m_data; }
    int32_t length() const { return m_length; }
    bool isUnbounded() const { return m_length == kUnboundedLength; }
    bool ownsData() const { return m_ownsData; }
    int32_t refCount() const { return m_refCount; }
    // Grows the count of valid bytes as more of the same storage arrives.
    void setLength(int32_t length) { m_length = length; }
    // Moves the buffer onto new storage holding the same bytes (a grown copy, owned when this buffer
    // owns its data); the old owned storage is freed. Readers see the new bytes at their next read.
    void replaceData(const uint8_t* data);

    // The data of the slot's buffer when the buffer is referenced once and owns its data: the data is
    // detached (the caller frees it with sysFree), the buffer record freed and the slot cleared.
    // Otherwise null, and the slot is left alone.
    static uint8_t* takeData(MovieDataBuffer*& slot);

    // p is not negative and below the length (any p when unbounded).
    bool isReadable(int64_t position) const { return position >= 0 && (isUnbounded() || position < m_length); }

private:
    MovieDataBuffer(const uint8_t* data, int32_t length, bool ownsData)
        : m_data(data)
        , m_length(length)
        , m_ownsData(ownsData)
    {
    }
    ~MovieDataBuffer();

    const uint8_t* m_data;
    int32_t m_length;
    bool m_ownsData;
    int32_t m_refCount = 1;
};

} // namespace tapestry
