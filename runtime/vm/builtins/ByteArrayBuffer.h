#pragma once

#include "runtime/vm/builtins/ByteArrayStorage.h"
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"

#include <cstdint>

namespace tbgc {
class GC;
}

namespace mvmplus {

class Exception;

// The growable byte buffer behind every ByteArray, and a stream over it: reads and writes start at
// the position, which may lie beyond the length (a write there lengthens the array, zero-filled).
// Its storage may be shared with other buffers when the buffer is shareable.
//
// Growth: every block comes from the fixed allocator and is counted in the collector's allocation
// accounting. Streaming growth (stream writes, readBytes targets) doubles the capacity with a floor
// of 4,096 bytes; sized growth (the script length setter) allocates an empty array exactly and
// sizes arrays of 24 MiB and more in 24 MiB steps, shrinking their block too. No capacity reaches
// 0xFFFFE000 bytes (MemoryError 1000).
class ByteArrayBuffer : public DataInput, public DataOutput {
public:
    enum class Growth { Streaming, Sized };
    enum class Algorithm : uint32_t { Zlib = 0, Deflate = 1, Lzma = 2 };
    static constexpr uint32_t kMaxCapacity = 0xFFFFE000u;

    explicit ByteArrayBuffer(Toplevel* toplevel);
    // A copy: shares the other's storage when it is shareable, else copies its bytes.
    ByteArrayBuffer(Toplevel* toplevel, const ByteArrayBuffer& other);
    // Over a storage that travelled from another buffer.
    ByteArrayBuffer(Toplevel* toplevel, ByteArrayStorage* storage, bool shareable);
    ~ByteArrayBuffer() override;
    ByteArrayBuffer(const ByteArrayBuffer&) = delete;
    ByteArrayBuffer& operator=(const ByteArrayBuffer&) = delete;

    Toplevel* toplevel() const override { return m_toplevel; }
    uint32_t bytesAvailable() const override;
    void read(void* destination, uint32_t count) override;
    void write(const void* source, uint32_t count) override;

    uint32_t length() const { return m_storage->length(); }
    uint32_t capacity() const { return m_storage->capacity(); }
    const uint8_t* data() const { return m_storage->array(); }
    uint32_t position() const { return m_position; }
    void setPosition(uint32_t position) { m_position = position; }
    bool isShareable() const { return m_shareable; }
    void setShareable(bool shareable) { m_shareable = shareable; }
    bool isLockedByApi() const { return m_lockedByApi; }
    void setLockedByApi(bool locked) { m_lockedByApi = locked; }
    ByteArrayStorage* storage() const { return m_storage.get(); }
    bool isCopyOnWrite() const { return m_storage->isCopyOnWrite(); }

    // The block after making a copy-on-write storage private; callers write within the length.
    uint8_t* writableData();
    void ensureCapacity(uint32_t minimum);
    // ensureCapacity that hands a script error back instead of raising it.
    bool tryEnsureCapacity(uint32_t minimum, Exception** error);
    void setLength(uint32_t length) { setLengthImpl(length, Growth::Streaming); }
    void setLengthGrowing(uint32_t length) { setLengthImpl(length, Growth::Sized); }
    // The length becomes position + count when that is longer (MemoryError 1000 on overflow).
    void growForWrite(uint32_t position, uint32_t count);
    // The address of byte index, lengthening the array to index + 1 when needed.
    uint8_t* writableByteAt(uint32_t index);
    // Releases the block; length and capacity become 0 (the position is kept).
    void clear();
    // Makes the buffer a view of length bytes at data, which the caller keeps alive and unchanged;
    // the first write or size change copies them into a private block.
    void setCopyOnWrite(const uint8_t* data, uint32_t length);
    // The bytes this buffer owns: the capacity of a private block, else 0.
    uint32_t ownedBytes() const;

    // Replace the whole content (bytes 0 to length, whatever the position) with its compressed or
    // decompressed form. Corrupt input raises IOError 2058 and leaves the array as it was.
    void compress(Algorithm algorithm);
    void uncompress(Algorithm algorithm);

private:
    friend class ByteArrayGrower;

    void setLengthImpl(uint32_t length, Growth growth);
    void releaseBlock();
    uint8_t* allocateBlock(uint32_t capacity);
    void freeBlock(uint8_t* block, uint32_t capacity);
    struct OldContent;
    OldContent takeContent();
    void restoreContent(const OldContent& old);
    void dropContent(const OldContent& old);
    bool uncompressLzma(const uint8_t* input, uint32_t inputLength, uint32_t declared);

    Toplevel* m_toplevel;
    // The collector charged with the blocks; kept apart from the toplevel, which may be finalized
    // before a buffer inside a collected object.
    tbgc::GC* m_gc;
    uint32_t m_position = 0;
    ByteArrayStorageRef m_storage;
    bool m_shareable = false;
    bool m_lockedByApi = false;
};

} // namespace mvmplus
