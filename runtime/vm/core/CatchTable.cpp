/*
 * Allocates a method's exception handlers inline behind their count, as one collector object, and
 * traces them in slices.
 */
#include "runtime/vm/core/CatchTable.h"

#include "runtime/foundation/memory/GC.h"

#include <algorithm>
#include <new>

namespace mvmplus {

CatchTable* CatchTable::create(tbgc::GC* gc, int32_t count)
{
    count = std::max(count, 1);
    // The class already declares one handler, so a count of 3 adds room for 2; a count of 0
    // becomes 1.
    size_t bytes = sizeof(CatchTable) + sizeof(Handler) * size_t(count - 1);
    void* memory = GCVirtualObject::operator new(bytes, gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
    return ::new (memory) CatchTable(count);
}

void CatchTable::setHandler(int32_t i, Traits* type, Traits* catchScopeTraits, int32_t target, int32_t from, int32_t to)
{
    // Both Traits pointers are raw fields, so the barrier has to be raised by hand here.
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    m_handlers[i] = { type, catchScopeTraits, target, from, to };
}

bool CatchTable::gcTrace(tbgc::GC* gc, size_t cursor)
{
    size_t begin = cursor * size_t(kTraceSlice);
    if (begin >= size_t(m_count))
        return false;
    size_t end = std::min(begin + size_t(kTraceSlice), size_t(m_count));
    for (size_t i = begin; i < end; ++i) {
        gc->markObject(m_handlers[i].type);
        gc->markObject(m_handlers[i].catchScopeTraits);
    }
    // True while handlers remain: 1200 handlers need cursors 0, 1 and 2.
    return end < size_t(m_count);
}

} // namespace mvmplus
