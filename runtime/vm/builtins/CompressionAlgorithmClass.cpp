/*
 * Manages the lifetime of three string slots: they start as null, are reported to the collector on
 * each trace, and are released on destruction.
 */
#include "runtime/vm/builtins/CompressionAlgorithmClass.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"

namespace mvmplus {

CompressionAlgorithmClass::CompressionAlgorithmClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    m_slots.ZLIB = nullptr;
    m_slots.DEFLATE = nullptr;
    m_slots.LZMA = nullptr;
    createObjectPrototype();
}

CompressionAlgorithmClass::~CompressionAlgorithmClass()
{
    // Takes the slot's address, so the slot is cleared as well as its reference dropped.
    tbgc::gcReleaseSlot(&m_slots.ZLIB);
    tbgc::gcReleaseSlot(&m_slots.DEFLATE);
    tbgc::gcReleaseSlot(&m_slots.LZMA);
}

bool CompressionAlgorithmClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    ClassClosure::gcTrace(gc, cursor);
    gc->markObject(m_slots.ZLIB);
    gc->markObject(m_slots.DEFLATE);
    gc->markObject(m_slots.LZMA);
    return false;
}

} // namespace mvmplus
