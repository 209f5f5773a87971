/*
 * Wraps a block's bytes either in place or as an owned heap copy that release overwrites and
 * frees.
 */
#include "runtime/vm/core/CodeBuffer.h"

#include "runtime/foundation/memory/GC.h"

#include <cstring>

namespace mvmplus {

CodeBuffer* CodeBuffer::newStatic(tbgc::GC* gc, const uint8_t* bytes, uint32_t length)
{
    return new (gc, 0) CodeBuffer(bytes, length, true);
}

CodeBuffer* CodeBuffer::newCopy(tbgc::GC* gc, const uint8_t* bytes, uint32_t length)
{
    // An empty block still gets one byte, so its pointer is not null.
    auto* copy = new uint8_t[length ? length : 1];
    if (length)
        std::memcpy(copy, bytes, length);
    return new (gc, 0) CodeBuffer(copy, length, false);
}

CodeBuffer::~CodeBuffer() { release(); }

void CodeBuffer::release()
{
    if (m_static || !m_bytes)
        return;
    auto* owned = const_cast<uint8_t*>(m_bytes);
    std::memset(owned, 0xcd, m_length);
    delete[] owned;
    // Cleared so that the destructor's release after an explicit one does nothing.
    m_bytes = nullptr;
    m_length = 0;
}

} // namespace mvmplus
