#include "runtime/vm/builtins/ArrayObject.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/MvmCore.h"

#include <vector>

namespace mvmplus {

ArrayObject::ArrayObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_dense(tbgc::GCObject::gcOf(vtable))
{
}

ArrayObject::~ArrayObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    if (gc->isDestroyingAllObjects() || gc->isDying(this))
        m_dense.abandon();
}

bool ArrayObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        m_dense.gcTrace(gc);
    return BaseObject::gcTrace(gc, cursor);
}

Atom ArrayObject::getUintProperty(uint32_t index)
{
    if (index < m_dense.length())
        return m_dense.get(index);
    return BaseObject::getUintProperty(index);
}

void ArrayObject::setUintProperty(uint32_t index, Atom value)
{
    if (index < m_dense.length()) {
        m_dense.set(index, value);
        return;
    }
    if (index == m_dense.length() && !hasOuterElements())
        m_dense.add(value);
    else
        BaseObject::setUintProperty(index, value);
    if (index <= kMaxIndex && index >= m_length)
        m_length = index + 1;
}

bool ArrayObject::delUintProperty(uint32_t index)
{
    if (index < m_dense.length()) {
        m_dense.set(index, undefinedAtom);
        return true;
    }
    return BaseObject::delUintProperty(index);
}

bool ArrayObject::hasUintProperty(uint32_t index)
{
    return index < m_dense.length() || BaseObject::hasUintProperty(index);
}

void ArrayObject::setLength(uint32_t newLength)
{
    if (newLength < m_length && hasOuterElements())
        removeOuterElementsFrom(newLength);
    if (newLength < m_dense.length())
        m_dense.setLength(newLength);
    m_length = newLength;
}

bool ArrayObject::elementIndexOf(Atom key, uint32_t& index)
{
    if (atomKind(key) == kAtomInteger) {
        int32_t value = atomIntegerValue(key);
        index = static_cast<uint32_t>(value);
        return value >= 0;
    }
    if (atomKind(key) != kAtomString)
        return false;
    // Names of indexes from 2^28 on are interned decimal texts: the key is one when it is the
    // interned text of its own number.
    double number = atomToNumber(key);
    if (!(number >= kIntegerKeyLimit && number <= kMaxIndex)
        || number != static_cast<double>(static_cast<uint32_t>(number)))
        return false;
    index = static_cast<uint32_t>(number);
    return core()->internUint(index) == atomString(key);
}

void ArrayObject::removeOuterElementsFrom(uint32_t newLength)
{
    if (!hasDynamicTable())
        return;
    DynamicPropertyTable* table = getDynamicPropertyTable();
    std::vector<uint32_t> removed;
    for (uint32_t i = table->nextIndex(0); i; i = table->nextIndex(i)) {
        uint32_t index;
        if (elementIndexOf(table->keyAt(i), index) && index >= newLength)
            removed.push_back(index);
    }
    for (uint32_t index : removed)
        BaseObject::delUintProperty(index);
}

} // namespace mvmplus
