#pragma once

#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/core/BaseObject.h"

#include <vector>

namespace mvmplus {

// An instance of Array. While the array is densely populated its elements live in a list of atoms:
// slot k holds the element at index denseStart + k, and the atom 0 marks a hole (an absent
// element). The list may start above index 0 and end before the length (unstored holes). When an
// operation would leave the list too sparse (more than 32 slots and fewer than about a quarter of
// them used) the array moves every element into its dynamic properties for good (sparse form).
// An instance of a sealed subclass of Array has indexed storage disabled: index keys are ordinary
// property names there. Indexes from 2^32 - 1 on are ordinary properties and leave the length
// alone.
class ArrayObject : public BaseObject {
public:
    static constexpr int32_t kSparse = -1;
    static constexpr int32_t kIndexesDisabled = -2;
    // The dense list holds at most this many atoms.
    static constexpr uint32_t kMaxDenseLength = (1u << 27) - 1;

    // A new empty array; `denseStart` 0 (dense) or kIndexesDisabled.
    ArrayObject(VTable* vtable, BaseObject* delegate, int32_t denseStart = 0);
    // Releases the elements, unless the array dies in a sweep (or with its collector): its storage
    // and the elements' objects may then be finalized already.
    ~ArrayObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    uint64_t bytesUsed() const override;

    // ---- the representation ----
    uint32_t length() const { return m_length; }
    int32_t denseStart() const { return m_denseStart; }
    bool isDense() const { return m_denseStart >= 0; }
    // Non-hole atoms in the dense list.
    uint32_t denseUsed() const { return m_denseUsed; }
    // The dense list in place (holes are 0 words), never null. Read-only: stores go through the
    // element operations, which keep the collector's barriers.
    const Atom* atoms() const { return m_dense.items(); }
    uint32_t denseLength() const { return m_dense.length(); }
    // Makes room for capacity dense elements.
    void reserve(uint32_t capacity) { m_dense.ensureCapacity(capacity); }
    // Moves every element into the dynamic properties; the array stays sparse from then on.
    void convertToSparse();
    // The indexes of the elements present in [from, end), ascending; the cost follows the number of
    // elements, not the length. False when indexed storage is disabled.
    bool presentIndexes(uint32_t from, uint32_t end, std::vector<uint32_t>& out);

    // ---- property operations ----
    Atom getAtomProperty(Atom name) override;
    // Index names store elements; "length" sets the length to ToUint32 of the value.
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    bool getAtomPropertyIsEnumerable(Atom name) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    // Deleting a dense element leaves a hole (the length is kept).
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    // for-in: the dense elements in ascending order (holes skipped), then the dynamic properties.
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;
    void* nullQuery() override { return this; }
    // The stored length for instances of Array itself; a subclass's "length" property otherwise.
    uint32_t getLength() override;
    void setLength(uint32_t length) override;
    // "[]@" and the address.
    void format(std::string& out) const override;
    bool getOwnDynamicProperty(Atom key, Atom& value) override;

    // ---- the Array operations ----
    uint32_t getArrayLength() const { return m_length; }
    // Cuts or extends the elements to the new length (no effect with indexes disabled).
    void setArrayLength(uint32_t newLength);
    // Appends the values; returns the new length.
    uint32_t push(const Atom* values, uint32_t count);
    void push(Atom value) { push(&value, 1); }
    // Removes and returns the last element (undefined for an empty array or a hole).
    Atom pop();
    // Inserts the values at the front; returns the new length.
    uint32_t unshift(const Atom* values, uint32_t count);
    // A negative index counts from the end; the index is clamped to [0, length].
    void insertAt(int32_t index, Atom element);
    Atom removeAt(int32_t index);
    // The dense fast paths: false when they do not apply (the caller takes the generic path).
    bool tryShift(Atom& removed);
    bool tryReverse();
    // Appends src's elements when both are dense; a destination that would become too sparse is
    // converted (and false returned).
    bool tryConcat(ArrayObject* src);
    // Puts the dense argument list in front of the elements.
    bool tryUnshiftArray(ArrayObject* args);
    // Appends another object's elements: through tryConcat for an array, else one by one.
    void appendArray(BaseObject* src);
    // Replaces deleteCount elements from start by insertCount atoms of src's list from srcOffset and
    // returns the removed elements as a new array; null when the dense form does not cover it.
    ArrayObject* spliceDense(
        uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* src, uint32_t srcOffset);

    // The object itself when it is an ArrayObject, else null.
    static ArrayObject* asArray(Atom atom);

private:
    static bool fitsDense(uint64_t slots, uint64_t used) { return slots <= 32 || slots <= 4 * used + 4; }
    bool isPlainArray() const;
    bool insideDense(uint32_t index) const
    {
        return m_denseStart >= 0 && index >= uint32_t(m_denseStart)
            && index - uint32_t(m_denseStart) < m_dense.length();
    }
    // The element index a property name stands for (int atoms and canonical decimal strings).
    bool indexOfName(Atom name, uint32_t& index) const;
    bool isLengthName(Atom name) const;
    bool findIndexed(Atom name, Atom& value);
    Atom indexName(uint32_t index);
    void setIndex(uint32_t index, Atom value);
    // A dynamic-property store of an element, without the array's own routing.
    void putSparse(uint32_t index, Atom value);
    void deleteDenseIndex(uint32_t slot);
    void appendHoles(uint32_t count);
    void recountUsed();
    void removeSparseElementsFrom(uint32_t newLength);
    // The list emptied: its start goes back to 0.
    void resetIfEmpty();

    AtomList m_dense;
    int32_t m_denseStart;
    uint32_t m_denseUsed = 0;
    uint32_t m_length = 0;
};

} // namespace mvmplus
