#pragma once

#include "runtime/vm/core/AtomList.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

// An instance of Array: its elements from index 0 on, as long as they follow each other without a
// gap, are a dense list of atoms; an element stored further out (past a gap, or after the length
// was raised) is a dynamic property of the object, so a large index costs no storage for the
// indexes below it. The length is one more than the highest element index, or what was set.
// Indexes from 2^32 - 1 on are ordinary properties and leave the length alone.
class ArrayObject : public BaseObject {
public:
    ArrayObject(VTable* vtable, BaseObject* delegate);
    // Releases the elements, unless the array dies in a sweep (or with its collector): its storage
    // and the elements' objects may then be finalized already.
    ~ArrayObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    uint32_t length() const { return m_length; }
    // The dense elements in place, never null (also for an empty array). Read-only: stores go
    // through setUintProperty or push, which keep the collector's barriers.
    const Atom* atoms() const { return m_dense.items(); }
    uint32_t denseLength() const { return m_dense.length(); }
    // Makes room for capacity dense elements.
    void reserve(uint32_t capacity) { m_dense.ensureCapacity(capacity); }
    // Appends one element.
    void push(Atom value) { setUintProperty(m_length, value); }

    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    // A deleted dense element reads undefined; the length is kept.
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    uint32_t getLength() override { return m_length; }
    // Lowering the length removes the elements at and above it.
    void setLength(uint32_t newLength) override;

private:
    static constexpr uint32_t kMaxIndex = 0xFFFFFFFEu;

    bool hasOuterElements() const { return m_length > m_dense.length(); }
    // The element index a key of the dynamic properties names, if it names one.
    bool elementIndexOf(Atom key, uint32_t& index);
    void removeOuterElementsFrom(uint32_t newLength);

    AtomList m_dense;
    uint32_t m_length = 0;
};

} // namespace mvmplus
