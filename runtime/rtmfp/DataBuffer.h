#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

// The hash the flow library's sorted sets use for buffers and addresses: h = h * 65587 + b over the
// bytes taken as signed 8-bit values, with 32-bit wrap-around. Null or empty gives 0.
uint32_t hashBytes(const uint8_t* bytes, uint32_t n);

// A run of bytes: an owned growable block, a limited block (length never past its capacity), or a
// borrowed view of bytes owned elsewhere. Growth is to exactly the requested length. Raw storage
// comes from the runtime's allocator.
class DataBuffer : public RefCountedObject {
public:
    enum Flags : uint8_t { kOwns = 1, kGrowable = 2, kLimited = 4 };
    // The modes of assign: borrow the caller's bytes; own what the buffer holds; growable; limited.
    // Without kBorrow the bytes are a zero-filled private copy, owned and growable.
    enum Mode : uint32_t { kBorrow = 1, kOwn = 2, kGrow = 4, kLimit = 8 };

    DataBuffer() = default;
    // Performs assign; aborts the process when that fails.
    DataBuffer(const void* data, uint32_t length, uint32_t mode);
    ~DataBuffer() override;

    // Gives storage to a buffer that has none. Fails when it already has storage, when borrowing a
    // null pointer, or when allocation fails.
    virtual bool assign(const void* data, uint32_t length, uint32_t mode);

    uint8_t* data() const { return m_data; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    uint8_t flags() const { return m_flags; }

    // Without storage: a block of n zero bytes, owned and growable. A limited buffer refuses a
    // length past its capacity; a growable one reallocates to exactly n whenever n exceeds the
    // current length. A shorter length keeps the storage.
    bool setLength(uint32_t n);
    bool appendZeros(uint32_t n);
    // A null src only reserves the space.
    bool append(const void* src, uint32_t n);
    bool appendBuffer(const DataBuffer* other);
    // Appends the bytes a NUL-terminated hexadecimal text spells. Null appends nothing; an odd length
    // or a character that is not a hex digit fails with the length as before.
    bool appendFromHex(const char* text);
    // Appends 2 x count lowercase hex characters; a null pointer appends 2 x count "0".
    bool appendHex(const uint8_t* bytes, uint32_t count);
    bool appendHexOf(const DataBuffer* other);

    uint32_t hash() const { return hashBytes(m_data, m_length); }
    // -1, 0 or 1: byte-wise unsigned over the common prefix, then the shorter side is smaller. A null
    // data with a non-zero n gives 1; a null other gives -1.
    int compare(const void* data, uint32_t n) const;
    int compare(const DataBuffer* other) const;
    bool equals(const DataBuffer* other) const { return other && compare(other) == 0; }
    bool equals(const void* data, uint32_t n) const { return compare(data, n) == 0; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    uint8_t m_flags = 0;
};

} // namespace tapestry
