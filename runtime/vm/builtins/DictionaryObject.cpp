#include "runtime/vm/builtins/DictionaryObject.h"

#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

namespace {

bool isObjectKey(Atom name) { return atomIsObject(name); }

} // namespace

Atom DictionaryObject::nameKey(Atom name)
{
    // Strings and array indexes are names already; true, null, -1 or 1.5 name the same property as
    // their text.
    if (atomIsString(name) || (atomIsInteger(name) && atomIntegerValue(name) >= 0))
        return name;
    return stringAtom(core()->atomToInternedString(name));
}

DictionaryObject::DictionaryObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

void DictionaryObject::init(bool weakKeys)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    setIndirectTable(weakKeys ? WeakKeyHeapHashtable::create(gc, 2) : HeapHashtable::create(gc, 2));
}

HeapHashtable* DictionaryObject::holder()
{
    if (!indirectTable())
        getDynamicPropertyTable();
    return indirectTable();
}

Atom DictionaryObject::getAtomProperty(Atom name)
{
    if (isObjectKey(name))
        return holder()->get(name);
    return BaseObject::getAtomProperty(nameKey(name));
}

void DictionaryObject::setAtomProperty(Atom name, Atom value)
{
    if (isObjectKey(name)) {
        holder()->put(name, value, toplevel());
        return;
    }
    BaseObject::setAtomProperty(nameKey(name), value);
}

bool DictionaryObject::deleteAtomProperty(Atom name)
{
    if (isObjectKey(name)) {
        holder()->remove(name);
        return true;
    }
    return BaseObject::deleteAtomProperty(nameKey(name));
}

bool DictionaryObject::hasAtomProperty(Atom name)
{
    if (isObjectKey(name))
        return holder()->contains(name);
    return BaseObject::hasAtomProperty(nameKey(name));
}

Atom DictionaryObject::nextName(int32_t index)
{
    return index > 0 ? holder()->keyAt(static_cast<uint32_t>(index)) : nullStringAtom;
}

Atom DictionaryObject::nextValue(int32_t index)
{
    return index > 0 ? holder()->valueAt(static_cast<uint32_t>(index)) : undefinedAtom;
}

int32_t DictionaryObject::nextNameIndex(int32_t index)
{
    return index >= 0 ? static_cast<int32_t>(holder()->nextIndex(static_cast<uint32_t>(index))) : 0;
}

} // namespace mvmplus
