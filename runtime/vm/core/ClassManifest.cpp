/*
 * Holds a library's class objects in an array inline behind the manifest, where each filled entry
 * owns a counted reference, taken in setIfEmpty and given back by the destructor.
 */
#include "runtime/vm/core/ClassManifest.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"

#include <algorithm>
#include <new>

namespace mvmplus {

ClassManifest* ClassManifest::create(tbgc::GC* gc, uint32_t count, MethodEnv* scriptEnv)
{
    size_t bytes = sizeof(ClassManifest) + sizeof(ClassClosure*) * (std::max<size_t>(count, 1) - 1);
    void* memory = GCVirtualObject::operator new(bytes, gc);
    return ::new (memory) ClassManifest(count, scriptEnv);
}

ClassManifest::ClassManifest(uint32_t count, MethodEnv* scriptEnv)
    : m_count(count)
{
    m_scriptEnv = scriptEnv;
    // The slots are raw pointers: setIfEmpty and the destructor both read them, so they must start
    // as null.
    std::fill_n(m_classes, std::max<uint32_t>(count, 1), nullptr);
}

ClassManifest::~ClassManifest()
{
    for (uint32_t i = 0; i < m_count; ++i)
        tbgc::gcReleaseSlot(&m_classes[i]);
}

void ClassManifest::setIfEmpty(uint32_t number, ClassClosure* cls)
{
    // An out-of-range number is ignored, and the first class registered under a number stays.
    if (number >= m_count || m_classes[number])
        return;
    tbgc::gcStoreCountedRef(tbgc::GCObject::gcOf(this), this, &m_classes[number],
        reinterpret_cast<uintptr_t>(static_cast<tbgc::RCObject*>(cls)));
}

} // namespace mvmplus
