/*
 * Keeps array elements either in a contiguous list of atoms or in the dynamic property table, and
 * runs the array operations directly on the list where it can. m_denseStart selects the mode: zero
 * or more means a list whose slot 0 holds that index, while kSparse and kIndexesDisabled are the
 * modes without a list. Atom 0 marks a hole, m_denseUsed counts the slots that are not holes, and
 * m_length may reach past the end of the list. Property writes by index go through setIndex, which
 * extends the list or falls back to convertToSparse.
 */
#include "runtime/vm/builtins/ArrayObject.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <vector>

namespace mvmplus {

namespace {

// Not usable as an element index: m_length has 32 bits, so a length of this index + 1 would wrap
// to 0. The highest element index is therefore 0xFFFFFFFE.
constexpr uint32_t kNoElementIndex = 0xFFFFFFFFu;

Atom elementOrUndefined(Atom atom) { return atom ? atom : undefinedAtom; }

} // namespace

ArrayObject::ArrayObject(VTable* vtable, BaseObject* delegate, int32_t denseStart)
    : BaseObject(vtable, delegate)
    , m_dense(tbgc::GCObject::gcOf(vtable))
    , m_denseStart(denseStart)
{
}

ArrayObject::~ArrayObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    if (gc->isDestroyingAllObjects() || gc->isDying(this))
        m_dense.abandon();
    m_denseStart = 0;
    m_denseUsed = 0;
    m_length = 0;
}

bool ArrayObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The list is traced only on the call with cursor 0; calls with a later cursor continue in
    // BaseObject alone.
    if (cursor == 0)
        m_dense.gcTrace(gc);
    return BaseObject::gcTrace(gc, cursor);
}

uint64_t ArrayObject::bytesUsed() const
{
    // Counts the capacity, not just the slots in use, and widens it first so that the product
    // cannot overflow 32 bits.
    return BaseObject::bytesUsed() + uint64_t(m_dense.capacity()) * sizeof(Atom);
}

ArrayObject* ArrayObject::asArray(Atom atom)
{
    return atomIsObject(atom) ? dynamic_cast<ArrayObject*>(atomObject(atom)) : nullptr;
}

// Compares traits by identity, so an object with other traits, such as a subclass instance, is not
// plain. Its getLength and setLength go through BaseObject instead of m_length, which is why the
// try methods compare the two first.
bool ArrayObject::isPlainArray() const
{
    Traits* own = traits();
    return own && own == core()->builtinTraits().arrayTraits;
}

// ---- names ----

bool ArrayObject::indexOfName(Atom name, uint32_t& index) const
{
    // A negative integer still writes index (-1 gives 0xFFFFFFFF) but returns false, so callers
    // may use index only after true.
    if (atomIsInteger(name)) {
        int32_t value = atomIntegerValue(name);
        index = static_cast<uint32_t>(value);
        return value >= 0;
    }
    return atomIsString(name) && atomString(name)->parseUint(index);
}

bool ArrayObject::isLengthName(Atom name) const
{
    if (!atomIsString(name))
        return false;
    String* text = atomString(name);
    String* length = core()->builtinString(kStrLength);
    // Two interned strings with equal text are the same object, so the text comparison is needed
    // only for a string that is not interned.
    return text == length || (!text->isInterned() && text->equals(length));
}

// Returns false for a hole as well as for an index outside the list; the callers then ask
// BaseObject.
bool ArrayObject::findIndexed(Atom name, Atom& value)
{
    uint32_t index;
    if (indexOfName(name, index)) {
        if (!insideDense(index))
            return false;
        Atom atom = m_dense.get(index - uint32_t(m_denseStart));
        if (!atom)
            return false;
        value = atom;
        return true;
    }
    if (m_denseStart >= kSparse && isLengthName(name)) {
        value = uintAtom(core(), m_length);
        return true;
    }
    return false;
}

Atom ArrayObject::indexName(uint32_t index)
{
    // Uses the same key forms as putSparse, so a name has the same form whichever storage holds
    // the element.
    if (index < kIntegerKeyLimit)
        return integerAtom(static_cast<int32_t>(index));
    return stringAtom(core()->internUint(index));
}

// ---- property operations ----

Atom ArrayObject::getAtomProperty(Atom name)
{
    Atom value;
    if (findIndexed(name, value))
        return value;
    return BaseObject::getAtomProperty(name);
}

void ArrayObject::setAtomProperty(Atom name, Atom value)
{
    // With indexes disabled, numeric names and length get no special handling and go to BaseObject
    // like other names.
    if (m_denseStart != kIndexesDisabled) {
        uint32_t index;
        if (indexOfName(name, index)) {
            setIndex(index, value);
            return;
        }
        if (isLengthName(name)) {
            setArrayLength(atomToUint32(value));
            return;
        }
    }
    BaseObject::setAtomProperty(name, value);
}

bool ArrayObject::deleteAtomProperty(Atom name)
{
    uint32_t index;
    // Deleting a hole inside the list also returns true. The deletion leaves m_length alone.
    if (indexOfName(name, index) && insideDense(index)) {
        deleteDenseIndex(index - uint32_t(m_denseStart));
        return true;
    }
    return BaseObject::deleteAtomProperty(name);
}

bool ArrayObject::hasAtomProperty(Atom name)
{
    uint32_t index;
    // A hole inside the list counts as absent at once, whereas getAtomProperty passes a hole on to
    // BaseObject.
    if (indexOfName(name, index) && insideDense(index))
        return m_dense.get(index - uint32_t(m_denseStart)) != 0;
    return BaseObject::hasAtomProperty(name);
}

bool ArrayObject::getAtomPropertyIsEnumerable(Atom name)
{
    uint32_t index;
    if (indexOfName(name, index))
        return hasUintProperty(index);
    return BaseObject::getAtomPropertyIsEnumerable(name);
}

bool ArrayObject::getOwnDynamicProperty(Atom key, Atom& value)
{
    if (findIndexed(key, value))
        return true;
    return BaseObject::getOwnDynamicProperty(key, value);
}

Atom ArrayObject::getUintProperty(uint32_t index)
{
    if (insideDense(index)) {
        Atom atom = m_dense.get(index - uint32_t(m_denseStart));
        if (atom)
            return atom;
    }
    return BaseObject::getUintProperty(index);
}

void ArrayObject::setUintProperty(uint32_t index, Atom value) { setIndex(index, value); }

bool ArrayObject::delUintProperty(uint32_t index)
{
    if (insideDense(index)) {
        deleteDenseIndex(index - uint32_t(m_denseStart));
        return true;
    }
    return BaseObject::delUintProperty(index);
}

bool ArrayObject::hasUintProperty(uint32_t index)
{
    if (insideDense(index))
        return m_dense.get(index - uint32_t(m_denseStart)) != 0;
    return BaseObject::hasUintProperty(index);
}

// ---- enumeration: positions 1 .. list size walk the list, later ones the dynamic table ----

int32_t ArrayObject::nextNameIndex(int32_t index)
{
    if (index < 0)
        return 0;
    // A position is the slot number plus one, so the previous position is also the next slot to
    // try. For a list of value, hole, value, the results are 0 to 1, then 1 to 3, skipping the
    // hole.
    uint32_t listSize = m_denseStart >= 0 ? m_dense.length() : 0;
    for (uint32_t slot = static_cast<uint32_t>(index); slot < listSize; ++slot) {
        if (m_dense.get(slot))
            return static_cast<int32_t>(slot + 1);
    }
    // Table positions are shifted up by the list size. Once the list is finished the subtraction
    // gives 0, which starts the table walk, and a result of 0 stays 0 to mark the end.
    int32_t inTable = BaseObject::nextNameIndex(std::max(index, int32_t(listSize)) - int32_t(listSize));
    return inTable ? inTable + int32_t(listSize) : 0;
}

Atom ArrayObject::nextName(int32_t index)
{
    uint32_t listSize = m_denseStart >= 0 ? m_dense.length() : 0;
    // Slots are relative to m_denseStart: with a start of 5, position 1 names index 5.
    if (index > 0 && uint32_t(index) <= listSize)
        return indexName(uint32_t(m_denseStart) + uint32_t(index) - 1);
    return BaseObject::nextName(index - int32_t(listSize));
}

Atom ArrayObject::nextValue(int32_t index)
{
    uint32_t listSize = m_denseStart >= 0 ? m_dense.length() : 0;
    if (index > 0 && uint32_t(index) <= listSize)
        return elementOrUndefined(m_dense.get(uint32_t(index) - 1));
    return BaseObject::nextValue(index - int32_t(listSize));
}

// ---- length ----

uint32_t ArrayObject::getLength() { return isPlainArray() ? m_length : BaseObject::getLength(); }

void ArrayObject::setLength(uint32_t length)
{
    if (isPlainArray())
        setArrayLength(length);
    else
        BaseObject::setLength(length);
}

void ArrayObject::format(std::string& out) const
{
    out += "[]@";
    appendAddress(out, this);
}

// Shrinking drops the elements at or above the new length in either mode; growing may add holes or
// change the mode. With indexes disabled, nothing changes, not even m_length.
void ArrayObject::setArrayLength(uint32_t newLength)
{
    if (m_denseStart == kIndexesDisabled)
        return;
    uint32_t oldLength = m_length;
    m_length = newLength;
    if (m_denseStart == kSparse) {
        if (newLength < oldLength)
            removeSparseElementsFrom(newLength);
        return;
    }
    uint32_t start = uint32_t(m_denseStart);
    uint32_t listSize = m_dense.length();
    // An empty array only records its new length and allocates no holes. The list may thus end
    // before m_length, a gap that push and tryConcat fill later.
    if (listSize == 0 && oldLength == 0)
        return;
    if (newLength < oldLength) {
        if (start < newLength) {
            // With a start of 4, six slots and a new length of 7, three slots remain, for indexes
            // 4 to 6. The cut may remove both holes and elements, hence the recount.
            if (newLength - start < listSize) {
                m_dense.setLength(newLength - start);
                recountUsed();
                resetIfEmpty();
            }
        } else {
            m_dense.clear();
            m_denseStart = 0;
            m_denseUsed = 0;
        }
    } else if (newLength > oldLength) {
        // Slots are counted from the start of the list: a start of 2, three slots and a new length
        // of 10 need 8 slots, so 5 holes are added.
        uint64_t slots = uint64_t(newLength) - start;
        if (!fitsDense(slots, m_denseUsed))
            convertToSparse();
        else if (slots > listSize)
            appendHoles(static_cast<uint32_t>(slots - listSize));
    }
}

// ---- the dense list ----

void ArrayObject::appendHoles(uint32_t count)
{
    if (count)
        m_dense.insert(m_dense.length(), 0, count);
}

// Scans the whole list, for changes such as a cut or a splice where the number of elements lost is
// not known beforehand.
void ArrayObject::recountUsed()
{
    uint32_t used = 0;
    const Atom* slots = m_dense.items();
    for (uint32_t i = 0, n = m_dense.length(); i < n; ++i)
        used += slots[i] != 0;
    m_denseUsed = used;
}

// An empty list must have start 0. Other methods use the start as the end of an empty list, and a
// stale value would make that end wrong.
void ArrayObject::resetIfEmpty()
{
    if (m_dense.length() == 0)
        m_denseStart = 0;
}

// Moves the elements into the table under their real indexes and leaves m_length as it is. Holes
// are skipped so that they stay absent. None of the methods here turns a sparse array back into a
// list, and a call in either mode without a list does nothing.
void ArrayObject::convertToSparse()
{
    if (m_denseStart < 0)
        return;
    // The list keeps the elements alive while they move into the table.
    uint32_t start = uint32_t(m_denseStart);
    std::vector<Atom> elements(m_dense.items(), m_dense.items() + m_dense.length());
    m_denseStart = kSparse;
    m_denseUsed = 0;
    for (uint32_t k = 0; k < elements.size(); ++k) {
        if (elements[k])
            putSparse(start + k, elements[k]);
    }
    m_dense.clear();
}

// Collects the indexes that hold an element in the range from (included) to end (excluded), in
// ascending order. With indexes disabled it returns false and leaves out untouched.
bool ArrayObject::presentIndexes(uint32_t from, uint32_t end, std::vector<uint32_t>& out)
{
    if (m_denseStart == kIndexesDisabled)
        return false;
    out.clear();
    if (m_denseStart >= 0) {
        uint32_t start = uint32_t(m_denseStart);
        for (uint32_t slot = 0, n = m_dense.length(); slot < n; ++slot) {
            uint32_t index = start + slot;
            if (m_dense.get(slot) && index >= from && index < end)
                out.push_back(index);
        }
    }
    if (hasDynamicTable()) {
        std::vector<Atom> keys;
        getDynamicPropertyTable()->appendKeys(keys);
        for (Atom key : keys) {
            uint32_t index;
            if (indexOfName(key, index) && index >= from && index < end)
                out.push_back(index);
        }
        // Table keys come in no ascending order that could be relied on, and unique removes only
        // neighbouring duplicates, so the sort has to come first.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return true;
}

void ArrayObject::putSparse(uint32_t index, Atom value)
{
    if (index < kIntegerKeyLimit)
        getDynamicPropertyTable()->put(integerAtom(static_cast<int32_t>(index)), value, toplevel());
    else
        BaseObject::setAtomProperty(stringAtom(core()->internUint(index)), value);
}

void ArrayObject::removeSparseElementsFrom(uint32_t newLength)
{
    if (!hasDynamicTable())
        return;
    DynamicPropertyTable* table = getDynamicPropertyTable();
    // Indexes are gathered first and deleted afterwards, so the table does not change while
    // nextIndex walks it.
    std::vector<uint32_t> removed;
    for (uint32_t i = table->nextIndex(0); i; i = table->nextIndex(i)) {
        uint32_t index;
        // kNoElementIndex is an ordinary property rather than an element, so a shorter length does
        // not remove it.
        if (indexOfName(table->keyAt(i), index) && index >= newLength && index != kNoElementIndex)
            removed.push_back(index);
    }
    for (uint32_t index : removed)
        BaseObject::delUintProperty(index);
}

// Tries the cheapest place first: an existing slot, the end of the list, a fresh start for an
// empty list, then room made above or below it. The table is the last resort.
void ArrayObject::setIndex(uint32_t index, Atom value)
{
    int32_t start = m_denseStart;
    uint32_t listSize = m_dense.length();
    if (insideDense(index)) {
        uint32_t slot = index - uint32_t(start);
        // Filling a hole adds an element; overwriting an element leaves the count unchanged.
        if (!m_dense.get(slot))
            ++m_denseUsed;
        m_dense.set(slot, value);
        return;
    }
    if (start == kIndexesDisabled)
        errorToplevel().throwReferenceError(kErrorCannotCreateProperty, core()->internUint(index), traits());
    // The length is raised before storage is chosen, so it holds for the list and the table alike.
    // kNoElementIndex is left out because index + 1 would wrap to 0.
    if (index != kNoElementIndex && m_length <= index)
        m_length = index + 1;
    // m_denseStart is a signed 32-bit value, so the list takes only indexes below 2^31; higher
    // ones go to the table.
    if (start >= 0 && index < 0x80000000u) {
        uint32_t first = uint32_t(start);
        uint32_t end = first + listSize;
        if (index == end) {
            m_dense.add(value);
            ++m_denseUsed;
            return;
        }
        // An empty list can begin anywhere: a first write at index 1000 takes one slot and sets
        // the start to 1000, with no holes below.
        if (listSize == 0) {
            m_denseStart = static_cast<int32_t>(index);
            m_dense.add(value);
            ++m_denseUsed;
            return;
        }
        if (index > end) {
            uint32_t slots = index - first + 1;
            if (fitsDense(slots, m_denseUsed + 1)) {
                // Writing index 10 to a list covering 0 to 2 gives 11 slots, so 11 - 1 - 3 = 7
                // holes fill indexes 3 to 9 before the value is added.
                appendHoles(slots - 1 - listSize);
                m_dense.add(value);
                ++m_denseUsed;
                return;
            }
        } else {
            // Below the list: fill all the room the storage has with holes at the front, so that
            // the next writes just below need no shifting.
            uint32_t slots = first - index + listSize;
            if (fitsDense(slots, m_denseUsed + 1)) {
                m_dense.ensureCapacity(slots);
                // Limited by first so that the start cannot drop below 0. With a start of 100, ten
                // elements, a capacity of 32 and a write at 95, the room is 22, the new start 78
                // and the value goes into slot 17.
                uint32_t room = std::min(first, m_dense.capacity() - listSize);
                m_dense.insert(0, 0, room);
                m_denseStart = static_cast<int32_t>(first - room);
                m_dense.set(index - uint32_t(m_denseStart), value);
                ++m_denseUsed;
                return;
            }
        }
    }
    // Also reached by arrays that are already sparse, for which the conversion does nothing.
    convertToSparse();
    putSparse(index, value);
}

// Takes a slot, not an index; callers subtract m_denseStart first.
void ArrayObject::deleteDenseIndex(uint32_t slot)
{
    if (m_dense.get(slot)) {
        m_dense.set(slot, 0);
        --m_denseUsed;
    }
    if (m_denseUsed == 0) {
        m_dense.clear();
        m_denseStart = 0;
        return;
    }
    uint32_t listSize = m_dense.length();
    // Small lists are never converted here. A list of 100 slots stays with 24 elements, as 4 * 24
    // + 4 is 100, and moves to the table when 23 are left.
    if (listSize > 32 && listSize > 4 * m_denseUsed + 4)
        convertToSparse();
}

// ---- the Array operations ----

uint32_t ArrayObject::push(const Atom* values, uint32_t count)
{
    if (count == 0)
        return m_length;
    if (m_denseStart >= 0) {
        uint32_t start = uint32_t(m_denseStart);
        uint64_t end = uint64_t(start) + m_dense.length();
        bool fits = true;
        // The list ends before m_length, so the gap must become holes first or the values would
        // land too low. With a start of 2, three slots and a length of 8, three holes are added
        // and the first value gets index 8.
        if (end != m_length) {
            uint64_t slots = uint64_t(m_length) + count - start;
            fits = slots <= kMaxDenseLength && fitsDense(slots, uint64_t(m_denseUsed) + count);
            if (fits)
                appendHoles(static_cast<uint32_t>(m_length - end));
        }
        // Checked in 64 bits, because the new length must not pass the largest 32-bit value.
        if (fits && uint64_t(m_length) + count <= kNoElementIndex) {
            for (uint32_t i = 0; i < count; ++i)
                m_dense.add(values[i]);
            m_denseUsed += count;
            m_length += count;
            return m_length;
        }
        convertToSparse();
    }
    for (uint32_t i = 0; i < count; ++i)
        setIndex(m_length, values[i]);
    return m_length;
}

Atom ArrayObject::pop()
{
    if (m_length == 0)
        return undefinedAtom;
    if (m_denseStart < 0) {
        // The value has to be read before setLength, which removes the element.
        Atom value = getUintProperty(m_length - 1);
        setLength(m_length - 1);
        return value;
    }
    Atom value = undefinedAtom;
    uint32_t listSize = m_dense.length();
    // Only a list that reaches m_length holds the last position. With a list covering 0 to 2 and a
    // length of 5, the result is undefined and just the length drops.
    if (listSize > 0 && uint64_t(uint32_t(m_denseStart)) + listSize == m_length) {
        Atom last = m_dense.removeLast();
        if (last) {
            value = last;
            --m_denseUsed;
        }
        resetIfEmpty();
    }
    --m_length;
    return value;
}

uint32_t ArrayObject::unshift(const Atom* values, uint32_t count)
{
    if (count == 0)
        return m_length;
    if (m_denseStart > 0) {
        // A start above 0 is first turned into real holes so that the list begins at index 0,
        // where the new values belong.
        uint64_t slots = uint64_t(count) + m_dense.length() + uint32_t(m_denseStart);
        if (fitsDense(slots, uint64_t(m_denseUsed) + count)) {
            m_dense.insert(0, 0, uint32_t(m_denseStart));
            m_denseStart = 0;
        } else {
            convertToSparse();
        }
    }
    if (m_denseStart == 0 && uint64_t(m_length) + count <= kNoElementIndex) {
        m_dense.insertValues(0, values, count);
        m_denseUsed += count;
        m_length += count;
        return m_length;
    }
    convertToSparse();
    uint32_t length = m_length;
    // Moves from the top down so that no element is overwritten before it is read. With length 3
    // and two values, 2 goes to 4, 1 to 3 and 0 to 2, which frees 0 and 1.
    for (uint32_t i = length; i > 0; --i)
        setIndex(i - 1 + count, getUintProperty(i - 1));
    for (uint32_t j = 0; j < count; ++j)
        setIndex(j, values[j]);
    setArrayLength(length + count);
    return m_length;
}

namespace {

// A relative position clamped to [0, length].
uint32_t clampedIndex(int32_t index, uint32_t length)
{
    // Negative positions count from the end: with length 5, -1 gives 4 and -9 gives 0. The sum is
    // done in 64 bits so that it can go below zero before the clamp.
    if (index < 0)
        return static_cast<uint32_t>(std::max<int64_t>(int64_t(length) + index, 0));
    return std::min(static_cast<uint32_t>(index), length);
}

} // namespace

void ArrayObject::insertAt(int32_t index, Atom element)
{
    uint32_t length = getLength();
    uint32_t position = clampedIndex(index, length);
    // The position just past the last slot is allowed too and appends. Positions before the list
    // or further past its end use the element loop below.
    if (m_denseStart >= 0 && position >= uint32_t(m_denseStart) && position - uint32_t(m_denseStart) <= m_dense.length()
        && m_length < kNoElementIndex) {
        m_dense.insert(position - uint32_t(m_denseStart), element);
        ++m_denseUsed;
        ++m_length;
        return;
    }
    // Runs downwards, since copying upwards would overwrite elements not yet moved.
    for (uint32_t g = length; g > position; --g)
        setUintProperty(g, getUintProperty(g - 1));
    setUintProperty(position, element);
    setLength(length + 1);
}

Atom ArrayObject::removeAt(int32_t index)
{
    uint32_t length = getLength();
    if (length == 0)
        return undefinedAtom;
    uint32_t position = clampedIndex(index, length);
    // The list closes the gap itself, which lowers the index of the later elements by one.
    if (insideDense(position)) {
        Atom removed = m_dense.removeAt(position - uint32_t(m_denseStart));
        if (removed)
            --m_denseUsed;
        --m_length;
        resetIfEmpty();
        return elementOrUndefined(removed);
    }
    // An index at or past the end was clamped to length, so there is nothing to remove.
    if (position >= length)
        return undefinedAtom;
    Atom removed = getUintProperty(position);
    for (uint32_t i = position + 1; i < length; ++i)
        setUintProperty(i - 1, getUintProperty(i));
    delUintProperty(length - 1);
    setLength(length - 1);
    return removed;
}

// Returns false, with nothing changed, when the array has no list, is empty or has a different
// length in getLength(); the caller must then shift by other means.
bool ArrayObject::tryShift(Atom& removed)
{
    if (m_denseStart < 0 || m_length == 0 || m_length != getLength())
        return false;
    removed = undefinedAtom;
    if (m_denseStart > 0) {
        // Index 0 lies before the list and is absent, so lowering the start renumbers every
        // element without moving one.
        --m_denseStart;
    } else if (m_dense.length() > 0) {
        Atom first = m_dense.removeAt(0);
        if (first) {
            removed = first;
            --m_denseUsed;
        }
        resetIfEmpty();
    }
    --m_length;
    return true;
}

bool ArrayObject::tryReverse()
{
    if (m_denseStart < 0 || m_length != getLength())
        return false;
    m_dense.reverse();
    uint32_t listSize = m_dense.length();
    // Index i moves to m_length - 1 - i, so the old last slot decides the new start. With length
    // 10, start 2 and three slots, it is 10 - 2 - 3 = 5, and the element at 4 lands on 5.
    m_denseStart = listSize ? static_cast<int32_t>(m_length - uint32_t(m_denseStart) - listSize) : 0;
    return true;
}

// Appends a whole list at once. A false result means nothing was appended, though this array may
// have become sparse on the way; appendArray then pushes the elements one by one.
bool ArrayObject::tryConcat(ArrayObject* src)
{
    if (m_denseStart < 0 || src->m_denseStart < 0 || m_length != getLength() || src->m_length != src->getLength())
        return false;
    uint64_t total = uint64_t(m_length) + src->m_length;
    if (total > kNoElementIndex || !fitsDense(total, uint64_t(m_denseUsed) + src->m_denseUsed)) {
        convertToSparse();
        return false;
    }
    if (src->m_length == 0)
        return true;
    uint64_t end = uint64_t(uint32_t(m_denseStart)) + m_dense.length();
    if (m_dense.length() == 0)
        end = m_denseStart = 0;
    // Holes cover this array's gap up to m_length plus the positions before the first slot of src.
    // A list ending at 3, a length of 5 and a src start of 1 need 3 holes, and the first src slot
    // gets index 6.
    uint64_t holes = (m_length - end) + uint32_t(src->m_denseStart);
    appendHoles(static_cast<uint32_t>(holes));
    m_dense.addAll(src->m_dense);
    m_denseUsed += src->m_denseUsed;
    m_length += src->m_length;
    return true;
}

bool ArrayObject::tryUnshiftArray(ArrayObject* args)
{
    if (m_denseStart < 0 || args->m_denseStart < 0 || m_length != getLength() || args->m_length != args->getLength())
        return false;
    uint32_t count = args->m_length;
    if (count == 0)
        return true;
    if (uint64_t(m_length) + count > kNoElementIndex)
        return false;
    uint32_t argsSize = args->m_dense.length();
    uint32_t argsStart = argsSize ? uint32_t(args->m_denseStart) : count;
    // The holes between the end of the argument list and the old first element, which moves to
    // start + count.
    uint32_t start = m_dense.length() ? uint32_t(m_denseStart) : 0;
    // With a start of 2 here and an argument array of length 4 whose list covers 1 and 2, the gap
    // is 2 + 4 - 1 - 2 = 3: holes at 3 to 5, with the old first element at 6.
    uint64_t gap = uint64_t(start) + count - argsStart - argsSize;
    if (gap != 0 && !fitsDense(uint64_t(m_dense.length()) + gap, uint64_t(m_denseUsed) + args->m_denseUsed)) {
        convertToSparse();
        return false;
    }
    m_dense.insert(0, 0, static_cast<uint32_t>(argsSize + gap));
    for (uint32_t k = 0; k < argsSize; ++k) {
        // The insert above made these slots holes, so only real elements need copying.
        if (Atom atom = args->m_dense.get(k))
            m_dense.set(k, atom);
    }
    m_denseStart = argsSize ? static_cast<int32_t>(argsStart) : static_cast<int32_t>(start + count);
    m_denseUsed += args->m_denseUsed;
    m_length += count;
    if (m_denseUsed == 0) {
        m_dense.clear();
        m_denseStart = 0;
    }
    return true;
}

void ArrayObject::appendArray(BaseObject* src)
{
    auto* array = dynamic_cast<ArrayObject*>(src);
    if (array && tryConcat(array))
        return;
    // Read once before the loop, so appending an array to itself stops after its original
    // elements.
    uint32_t length = src->getLength();
    for (uint32_t i = 0; i < length; ++i)
        push(src->getUintProperty(i));
}

// Replaces deleteCount elements at start with values from src and returns the deleted ones as a
// new array. A null result means that the lists do not allow it and that nothing was changed.
ArrayObject* ArrayObject::spliceDense(
    uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* src, uint32_t srcOffset)
{
    if (!src || m_denseStart < 0 || src->m_denseStart != 0)
        return nullptr;
    uint32_t first = uint32_t(m_denseStart);
    uint32_t listSize = m_dense.length();
    // The deleted range must lie entirely within the list; the sum is done in 64 bits so that a
    // large deleteCount cannot wrap past the test.
    if (start < first || uint64_t(start) + deleteCount > uint64_t(first) + listSize)
        return nullptr;
    uint32_t slot = start - first;
    ArrayObject* removed = ArrayClass::of(&raisingToplevel(toplevel()))->newArrayWithCapacity(deleteCount);
    if (deleteCount) {
        // Copied before the splice takes these slots out of the list. Holes are copied too, hence
        // the recount.
        removed->m_dense.insertValues(0, m_dense.items() + slot, deleteCount);
        removed->recountUsed();
        removed->m_length = deleteCount;
    }
    uint32_t srcSize = src->m_dense.length();
    // Limited to what the src list holds: with 5 slots, an offset of 3 and an insertCount of 4,
    // two are inserted, and an offset at or past the end inserts none.
    uint32_t inserted = srcSize > srcOffset ? std::min(srcSize - srcOffset, insertCount) : 0;
    m_dense.splice(slot, inserted, deleteCount, src->m_dense, srcOffset);
    recountUsed();
    m_length = m_length + inserted - deleteCount;
    resetIfEmpty();
    return removed;
}

} // namespace mvmplus
