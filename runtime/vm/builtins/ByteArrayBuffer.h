#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/vm/builtins/ByteArrayStorage.h"
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"

#include <cstdint>

namespace tbgc {
class GC;
}

namespace mvmplus {

class DomainEnv;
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
//
// Sharing: a shareable buffer's storage travels to other workers by reference. While the storage is
// shared and the calling thread takes part in its aggregate's safepoints, every change that may
// move or free the block (length, capacity, the write past the length, clear, the compare-and-swap
// of the length) runs while every other worker stands at a safepoint; an error raised there is
// raised again on the calling thread afterwards.
//
// Domain memory: the environments that use the buffer as their domain memory subscribe to it
// (weakly) and are told of every move of the block or change of the length. While it has
// subscribers the buffer cannot be shortened below 1,024 bytes, cleared or made a view (RangeError
// 1506).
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
    // Tells the allocation observer, frees a block that no other buffer holds, drops the storage.
    ~ByteArrayBuffer() override;
    // Fills an empty storage with the source's capacity and length and a copy of its bytes, charged
    // to no collector (MemoryError 1000 when the block cannot be had).
    static void copyStorage(Toplevel* toplevel, const ByteArrayStorage& source, ByteArrayStorage& copy);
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
    // Makes the buffer a view of length bytes at data, which belong to the collected object owner
    // (held by the buffer until the view is copied or cleared) and stay unchanged; the first write
    // or size change copies them into a private block.
    void setCopyOnWrite(const void* owner, const uint8_t* data, uint32_t length);
    const void* copyOnWriteOwner() const { return m_copyOnWriteOwner; }
    // The length becomes newLength (sized growth) when it is expectedLength; answers the length
    // found. Error 1506 for a new length below 1,024 while the buffer is a domain memory.
    int32_t compareAndSwapLength(int32_t expectedLength, int32_t newLength);
    // The bytes this buffer owns: the capacity of a private block, else 0.
    uint32_t ownedBytes() const;

    // Replace the whole content (bytes 0 to length, whatever the position) with its compressed or
    // decompressed form. Corrupt input raises IOError 2058 and leaves the array as it was.
    void compress(Algorithm algorithm);
    void uncompress(Algorithm algorithm);

    // The collected object that embeds the buffer (its stores then go through the write barrier),
    // which traces it with gcTrace. A buffer on the stack has none.
    void setContainer(const void* container) { m_container = container; }
    void gcTrace(tbgc::GC* gc) const;

    // Domain memory. addSubscriber points the environment's view at the block and answers true,
    // unless the length is below 1,024 (false, nothing changed); an environment is listed once.
    bool addSubscriber(DomainEnv* env);
    bool removeSubscriber(DomainEnv* env);
    bool hasSubscribers() const { return m_subscribers && m_subscribers->length() != 0; }
    // Points every live subscriber's view at the current block and length; drops dead entries.
    void notifySubscribers();

    // Whether a change of the block must stop the other workers: the storage is shared, and the
    // calling thread takes part in safepoints and is not running one already.
    bool needsSafepoint() const;

private:
    friend class ByteArrayGrower;

    void setLengthImpl(uint32_t length, Growth growth);
    void setLengthNow(uint32_t length, Growth growth);
    void writeSlowPath(const uint8_t* bytes, uint32_t count, uint32_t end);
    void clearNow();
    // Runs the operation directly, or as a safepoint task when the storage is shared.
    template <class Operation> void runShared(Operation&& operation);
    void setCopyOnWriteOwner(const void* owner);
    // Tells the allocation observer, when one is attached, that the buffer's memory changed.
    void reportChange();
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
    // Environments using the buffer as domain memory; made on the first subscription.
    WeakRefList<DomainEnv>* m_subscribers = nullptr;
    // Keeps the bytes of a copy-on-write view alive.
    const void* m_copyOnWriteOwner = nullptr;
    const void* m_container = nullptr;
    uint32_t m_position = 0;
    ByteArrayStorageRef m_storage;
    bool m_shareable = false;
    bool m_lockedByApi = false;
};

} // namespace mvmplus
