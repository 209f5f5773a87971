#pragma once

#include "runtime/vm/core/AtomList.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

// An instance of Array: a dense list of atoms, indexed from 0 to its length - 1. Element reads and
// writes go through the index operations of every script object; an index past the end reads
// undefined, and a store there extends the array, filling the gap with undefined. Other properties
// (named ones, and indexes from 2^32 - 1 on) are the object's dynamic properties.
class ArrayObject : public BaseObject {
public:
    ArrayObject(VTable* vtable, BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    uint32_t length() const { return m_dense.length(); }
    // The elements in place, never null (also for an empty array). Read-only: stores go through
    // setUintProperty or push, which keep the collector's barriers.
    const Atom* atoms() const { return m_dense.items(); }
    // Makes room for capacity elements.
    void reserve(uint32_t capacity) { m_dense.ensureCapacity(capacity); }
    // Appends one element.
    void push(Atom value) { m_dense.add(value); }

    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    // A deleted element reads undefined; the length is kept.
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    uint32_t getLength() override { return length(); }
    // Cuts the array, or extends it with undefined.
    void setLength(uint32_t newLength) override;

private:
    static constexpr uint32_t kMaxIndex = 0xFFFFFFFEu;

    AtomList m_dense;
};

} // namespace mvmplus
