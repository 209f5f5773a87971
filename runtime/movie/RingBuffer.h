#pragma once

#include <cstdint>

namespace tapestry {

// A byte ring of a fixed size that collects streamed data (MP3 bytes before they are framed). One
// byte always stays free, so the used count is write - read (plus the size when negative).
class RingBuffer {
public:
    explicit RingBuffer(int32_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int32_t size() const { return m_size; }
    int32_t used() const;
    int32_t freeSpace() const { return m_size - 1 - used(); }

    // Appends n bytes; n, or 0 (nothing written) when n is not less than the free space plus one.
    int32_t write(const uint8_t* bytes, int32_t n);
    // Copies min(n, used) bytes from the read index; consume advances past them.
    int32_t read(uint8_t* out, int32_t n, bool consume);
    // Copies up to n bytes from offset bytes past the read index without consuming; 0 when the
    // offset is negative or not below the used count.
    int32_t peekAt(uint8_t* out, int32_t offset, int32_t n) const;
    // Drops n bytes (at most the used count) from the read side.
    void skip(int32_t n);

private:
    void copyOut(uint8_t* out, int32_t from, int32_t n) const;

    uint8_t* m_data;
    int32_t m_size;
    int32_t m_write = 0;
    int32_t m_read = 0;
};

} // namespace tapestry
