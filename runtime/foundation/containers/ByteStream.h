#pragma once

#include <cstdint>

namespace tapestry {

// A stream of bytes with a write end and a read end: bytes are appended at the write position and
// consumed (or only peeked) at the read position.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Appends the bytes; false (nothing appended) when they cannot be stored.
    virtual bool write(const void* data, uint32_t length) = 0;
    // Consumes n bytes.
    virtual bool skip(uint32_t n) = 0;
    virtual bool isEmpty() = 0;
    virtual uint32_t bytesAvailable() = 0;
    // A growth limit; 0 means none.
    virtual void setLimit(int64_t limit) = 0;
    virtual int64_t writePosition() = 0;
    // Copies up to length bytes from the read position; consumes them unless peek.
    virtual void read(void* buffer, uint32_t length, bool peek) = 0;
    virtual void reset() = 0;
    virtual void setReadPosition(int64_t position) = 0;
    virtual int64_t readPosition() = 0;
};

} // namespace tapestry
