#include "runtime/vm/builtins/ArrayObject.h"

#include "runtime/foundation/memory/GC.h"

namespace mvmplus {

ArrayObject::ArrayObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_dense(tbgc::GCObject::gcOf(vtable))
{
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
    return index > kMaxIndex ? BaseObject::getUintProperty(index) : undefinedAtom;
}

void ArrayObject::setUintProperty(uint32_t index, Atom value)
{
    if (index > kMaxIndex) {
        BaseObject::setUintProperty(index, value);
        return;
    }
    if (index >= m_dense.length())
        setLength(index + 1);
    m_dense.set(index, value);
}

bool ArrayObject::delUintProperty(uint32_t index)
{
    if (index > kMaxIndex)
        return BaseObject::delUintProperty(index);
    if (index < m_dense.length())
        m_dense.set(index, undefinedAtom);
    return true;
}

bool ArrayObject::hasUintProperty(uint32_t index)
{
    if (index > kMaxIndex)
        return BaseObject::hasUintProperty(index);
    return index < m_dense.length();
}

void ArrayObject::setLength(uint32_t newLength)
{
    uint32_t oldLength = m_dense.length();
    if (newLength <= oldLength) {
        m_dense.setLength(newLength);
        return;
    }
    m_dense.ensureCapacity(newLength);
    for (uint32_t i = oldLength; i < newLength; ++i)
        m_dense.add(undefinedAtom);
}

} // namespace mvmplus
