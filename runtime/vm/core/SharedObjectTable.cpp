/*
 * Maps native records to script objects through two parallel lists, where a key and its object
 * share the same index.
 */
#include "runtime/vm/core/SharedObjectTable.h"

namespace mvmplus {

SharedObjectTable::SharedObjectTable(tbgc::GC* gc)
    : m_keys(gc, 2)
    , m_values(gc, 2)
{
}

int32_t SharedObjectTable::indexOf(Atom key) const { return m_keys.indexOf(reinterpret_cast<const void*>(key)); }

Atom SharedObjectTable::lookup(const void* record)
{
    int32_t index = indexOf(keyOf(record));
    if (index < 0)
        return undefinedAtom;
    tbgc::GCObject* object = m_values.get(static_cast<uint32_t>(index));
    if (!object) {
        // Both lists must lose the same index, or the keys after it would pair with the wrong
        // objects.
        m_keys.removeAt(static_cast<uint32_t>(index));
        m_values.removeAt(static_cast<uint32_t>(index));
        return undefinedAtom;
    }
    return reinterpret_cast<Atom>(object) | kAtomObject;
}

void SharedObjectTable::registerObject(const void* record, Atom object)
{
    // This lookup also drops a collected entry, so the key is absent when it is added below.
    if (lookup(record) != undefinedAtom || !atomIsCounted(object))
        return;
    m_keys.add(reinterpret_cast<const void*>(keyOf(record)));
    m_values.add(static_cast<tbgc::GCObject*>(atomPointer(object)));
}

} // namespace mvmplus
