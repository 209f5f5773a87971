#pragma once

#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/containers/GCList.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

// The toplevel's table of script objects that stand for native records shared between workers
// (isolates, channels, mutexes, conditions, shareable byte buffers): one object per record and
// toplevel. Keys are the records' addresses in the form of integer atoms (bits 1 and 2 set), so
// that they are never taken for references; two addresses that differ only in bit 2 are the same
// key. Values are held weakly: registration does not keep an object alive, and a lookup that
// finds its object collected removes the entry. The owner traces the table.
class SharedObjectTable {
public:
    explicit SharedObjectTable(tbgc::GC* gc);

    static Atom keyOf(const void* record) { return reinterpret_cast<uintptr_t>(record) | 6; }

    // The object atom registered under the record, or undefined (absent or collected).
    Atom lookup(const void* record);
    // The object registered under the record, or null.
    void* find(const void* record) { return atomPointer(lookup(record)); }
    // Registers an object atom under the record unless a live one is registered already.
    void registerObject(const void* record, Atom object);
    uint32_t size() const { return m_keys.length(); }

    void gcTrace(tbgc::GC* gc) const { m_values.gcTrace(gc); }

private:
    int32_t indexOf(Atom key) const;

    UnmanagedPointerList<const void> m_keys;
    WeakRefList<tbgc::GCObject> m_values;
};

} // namespace mvmplus
