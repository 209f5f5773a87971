#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/foundation/containers/GuardedInt.h"

#include <cstdint>

namespace mvmplus {

// The bytes of a byte array: a block from the fixed allocator with its capacity and the length in
// use, counted atomically so that buffers of several workers can hold one storage. A copy-on-write
// storage views bytes that belong to another object: they are never written or freed through it.
// Every field is guarded; a field that does not match its check word stops the process.
class ByteArrayStorage : public tapestry::AtomicRefCounted {
public:
    uint8_t* array() const { return reinterpret_cast<uint8_t*>(m_arrayLow.get() | uint64_t(m_arrayHigh.get()) << 32); }
    void setArray(uint8_t* array)
    {
        auto bits = reinterpret_cast<uint64_t>(array);
        m_arrayLow = uint32_t(bits);
        m_arrayHigh = uint32_t(bits >> 32);
    }
    uint32_t capacity() const { return m_capacity.get(); }
    void setCapacity(uint32_t capacity) { m_capacity = capacity; }
    uint32_t length() const { return m_length.get(); }
    void setLength(uint32_t length) { m_length = length; }
    bool isCopyOnWrite() const { return m_copyOnWrite.get() != 0; }
    void setCopyOnWrite(bool copyOnWrite) { m_copyOnWrite = copyOnWrite ? 0xFFFFFFFFu : 0u; }

protected:
    // The last release frees the block unless it is a copy-on-write view.
    void destroy() override;

private:
    GuardedInt<> m_arrayLow;
    GuardedInt<> m_arrayHigh;
    GuardedInt<> m_capacity;
    GuardedInt<> m_length;
    GuardedInt<> m_copyOnWrite;
};

using ByteArrayStorageRef = tapestry::FixedHeapRef<ByteArrayStorage>;

} // namespace mvmplus
