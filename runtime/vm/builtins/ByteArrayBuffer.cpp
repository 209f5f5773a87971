#include "runtime/vm/builtins/ByteArrayBuffer.h"

#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cstring>

namespace mvmplus {

namespace {

constexpr uint32_t kMinimumBlock = 4096;
constexpr uint32_t kLargeStep = 0x1800000; // 24 MiB
constexpr int32_t kOutOfMemory = 1000;
constexpr int32_t kEndOfFile = 2030;

tbgc::FixedMalloc& blockAllocator() { return tbgc::GCHeap::instance()->fixedMalloc(); }

// A private storage with nothing allocated.
ByteArrayStorage* newStorage() { return new ByteArrayStorage(); }

} // namespace

void ByteArrayStorage::destroy()
{
    uint8_t* block = array();
    if (block && !isCopyOnWrite())
        tbgc::fixedFree(blockAllocator(), block);
    delete this;
}

// One change of the storage's size. It remembers the block as it was, so that its destructor can
// free the old block once the new one holds the bytes.
class ByteArrayGrower {
public:
    ByteArrayGrower(ByteArrayBuffer& buffer, uint32_t minimum)
        : m_buffer(buffer)
        , m_storage(buffer.m_storage.get())
        , m_oldArray(m_storage->array())
        , m_oldLength(m_storage->length())
        , m_oldCapacity(m_storage->capacity())
        , m_oldCopyOnWrite(m_storage->isCopyOnWrite())
        , m_minimum(minimum)
    {
    }
    ~ByteArrayGrower()
    {
        uint8_t* current = m_storage->array();
        if (m_oldArray && m_oldArray != current && !m_oldCopyOnWrite)
            m_buffer.freeBlock(m_oldArray, m_oldCapacity);
    }
    ByteArrayGrower(const ByteArrayGrower&) = delete;
    ByteArrayGrower& operator=(const ByteArrayGrower&) = delete;

    void grow(ByteArrayBuffer::Growth growth)
    {
        if (m_minimum >= ByteArrayBuffer::kMaxCapacity)
            m_buffer.m_toplevel->throwMemoryError(kOutOfMemory);
        uint32_t capacity = m_storage->capacity();
        if (capacity >= m_minimum && !m_storage->isCopyOnWrite())
            return;
        uint64_t doubled = uint64_t(capacity) * 2;
        uint64_t wanted = std::max<uint64_t>(doubled, m_minimum);
        if (wanted < kMinimumBlock && !(capacity == 0 && growth == ByteArrayBuffer::Growth::Sized))
            wanted = kMinimumBlock;
        if (wanted >= ByteArrayBuffer::kMaxCapacity)
            wanted = m_minimum; // doubling would pass the bound while the request itself does not
        reallocate(static_cast<uint32_t>(wanted), growth);
    }
    void reallocate(uint32_t capacity, ByteArrayBuffer::Growth growth)
    {
        if (capacity >= ByteArrayBuffer::kMaxCapacity)
            m_buffer.m_toplevel->throwMemoryError(kOutOfMemory);
        if (capacity == m_storage->capacity() && !m_storage->isCopyOnWrite())
            return;
        capacity = std::max(capacity, m_minimum);
        if (capacity < kMinimumBlock && !(m_storage->capacity() == 0 && growth == ByteArrayBuffer::Growth::Sized))
            capacity = kMinimumBlock;
        uint8_t* block = m_buffer.allocateBlock(capacity);
        uint32_t kept = std::min(capacity, m_oldLength);
        if (m_oldArray && kept)
            std::memcpy(block, m_oldArray, kept);
        m_storage->setArray(block);
        m_storage->setCapacity(capacity);
        m_storage->setCopyOnWrite(false);
    }

private:
    ByteArrayBuffer& m_buffer;
    ByteArrayStorage* m_storage;
    uint8_t* m_oldArray;
    uint32_t m_oldLength;
    uint32_t m_oldCapacity;
    bool m_oldCopyOnWrite;
    uint32_t m_minimum;
};

ByteArrayBuffer::ByteArrayBuffer(Toplevel* toplevel)
    : m_toplevel(toplevel)
    , m_gc(toplevel->core()->gc())
    , m_storage(newStorage())
{
}

ByteArrayBuffer::ByteArrayBuffer(Toplevel* toplevel, const ByteArrayBuffer& other)
    : m_toplevel(toplevel)
    , m_gc(toplevel->core()->gc())
{
    if (other.m_shareable) {
        m_storage = other.m_storage.get();
        m_shareable = true;
        return;
    }
    m_storage = newStorage();
    if (other.capacity() == 0)
        return;
    uint8_t* block = allocateBlock(other.capacity());
    if (other.length())
        std::memcpy(block, other.data(), other.length());
    m_storage->setArray(block);
    m_storage->setCapacity(other.capacity());
    m_storage->setLength(other.length());
}

ByteArrayBuffer::ByteArrayBuffer(Toplevel* toplevel, ByteArrayStorage* storage, bool shareable)
    : m_toplevel(toplevel)
    , m_gc(toplevel->core()->gc())
    , m_storage(storage)
    , m_shareable(shareable)
{
    if (!shareable && storage->array() && !storage->isCopyOnWrite())
        m_gc->addAllocatedBytes(storage->capacity());
}

ByteArrayBuffer::~ByteArrayBuffer()
{
    if (!m_shareable && m_storage->refCount() == 1)
        releaseBlock();
}

uint8_t* ByteArrayBuffer::allocateBlock(uint32_t capacity)
{
    void* block = tbgc::fixedAlloc(blockAllocator(), capacity, tbgc::kFixedZero | tbgc::kFixedCanFail);
    if (!block)
        m_toplevel->throwMemoryError(kOutOfMemory);
    m_gc->addAllocatedBytes(capacity);
    return static_cast<uint8_t*>(block);
}

void ByteArrayBuffer::freeBlock(uint8_t* block, uint32_t capacity)
{
    if (capacity)
        m_gc->subtractAllocatedBytes(capacity);
    tbgc::fixedFree(blockAllocator(), block);
}

void ByteArrayBuffer::releaseBlock()
{
    ByteArrayStorage* storage = m_storage.get();
    uint8_t* block = storage->array();
    if (block && !storage->isCopyOnWrite())
        freeBlock(block, storage->capacity());
    storage->setArray(nullptr);
    storage->setCapacity(0);
    storage->setLength(0);
    storage->setCopyOnWrite(false);
}

uint32_t ByteArrayBuffer::bytesAvailable() const
{
    uint32_t length = m_storage->length();
    return length > m_position ? length - m_position : 0;
}

void ByteArrayBuffer::read(void* destination, uint32_t count)
{
    if (bytesAvailable() < count)
        m_toplevel->throwEOFError(kEndOfFile);
    if (count)
        std::memmove(destination, m_storage->array() + m_position, count);
    m_position += count;
}

void ByteArrayBuffer::write(const void* source, uint32_t count)
{
    uint32_t end = m_position + count;
    if (end < m_position)
        m_toplevel->throwMemoryError(kOutOfMemory);
    ByteArrayStorage* storage = m_storage.get();
    if (storage->capacity() >= end && !storage->isCopyOnWrite() && storage->length() >= end) {
        if (count)
            std::memmove(storage->array() + m_position, source, count);
        m_position = end;
        return;
    }
    // The source may lie inside the block that growing frees: keep its offset, not its address.
    const uint8_t* oldArray = storage->array();
    const auto* bytes = static_cast<const uint8_t*>(source);
    bool inside = oldArray && bytes >= oldArray && bytes < oldArray + storage->capacity();
    size_t offset = inside ? size_t(bytes - oldArray) : 0;
    ByteArrayGrower grower(*this, end);
    grower.grow(Growth::Streaming);
    if (inside)
        bytes = storage->array() + offset;
    if (count)
        std::memmove(storage->array() + m_position, bytes, count);
    m_position = end;
    storage->setLength(std::max(storage->length(), end));
}

uint8_t* ByteArrayBuffer::writableData()
{
    if (m_storage->isCopyOnWrite())
        ensureCapacity(m_storage->capacity());
    return m_storage->array();
}

void ByteArrayBuffer::ensureCapacity(uint32_t minimum)
{
    ByteArrayGrower grower(*this, minimum);
    grower.grow(Growth::Streaming);
}

bool ByteArrayBuffer::tryEnsureCapacity(uint32_t minimum, Exception** error)
{
    MvmCore* core = m_toplevel->core();
    ExceptionFrame frame(core);
    try {
        ensureCapacity(minimum);
        frame.endTryFrame();
        return true;
    } catch (Exception*) {
        frame.beginCatchFrame();
        *error = core->currentException();
        return false;
    }
}

void ByteArrayBuffer::setLengthImpl(uint32_t length, Growth growth)
{
    ByteArrayStorage* storage = m_storage.get();
    ByteArrayGrower grower(*this, length);
    if (growth == Growth::Sized && (length >= kLargeStep || storage->length() >= kLargeStep)) {
        uint64_t rounded = (uint64_t(length) + kLargeStep - 1) / kLargeStep * kLargeStep;
        uint32_t capacity = rounded >= kMaxCapacity ? length : static_cast<uint32_t>(rounded);
        if (capacity != storage->capacity())
            grower.reallocate(capacity, Growth::Streaming);
    } else if (storage->capacity() < length) {
        grower.grow(growth);
    }
    storage->setLength(length);
    if (m_position > length)
        m_position = length;
}

void ByteArrayBuffer::growForWrite(uint32_t position, uint32_t count)
{
    uint32_t end = position + count;
    if (end < position)
        m_toplevel->throwMemoryError(kOutOfMemory);
    if (end > m_storage->length())
        setLength(end);
}

uint8_t* ByteArrayBuffer::writableByteAt(uint32_t index)
{
    if (index >= m_storage->length()) {
        if (index == 0xFFFFFFFFu)
            m_toplevel->throwMemoryError(kOutOfMemory);
        setLength(index + 1);
    }
    return writableData() + index;
}

void ByteArrayBuffer::clear() { releaseBlock(); }

void ByteArrayBuffer::setCopyOnWrite(const uint8_t* data, uint32_t length)
{
    clear();
    ByteArrayStorage* storage = m_storage.get();
    storage->setArray(const_cast<uint8_t*>(data)); // never written through: copyOnWrite is set
    storage->setCapacity(length);
    storage->setLength(length);
    storage->setCopyOnWrite(true);
}

uint32_t ByteArrayBuffer::ownedBytes() const
{
    return m_storage->isCopyOnWrite() ? 0 : m_storage->capacity();
}

} // namespace mvmplus
