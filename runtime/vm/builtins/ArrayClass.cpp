#include "runtime/vm/builtins/ArrayClass.h"

#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/types/VTable.h"

namespace mvmplus {

ArrayClass::ArrayClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

ArrayObject* ArrayClass::newArrayWithCapacity(uint32_t capacity)
{
    auto* array = static_cast<ArrayObject*>(createNativeInstance<ArrayObject>(this));
    array->reserve(capacity);
    return array;
}

ArrayObject* ArrayClass::newArrayFromAtoms(uint32_t count, const Atom* atoms)
{
    ArrayObject* array = newArrayWithCapacity(count);
    for (uint32_t i = 0; i < count; ++i)
        array->push(atoms[i]);
    return array;
}

} // namespace mvmplus
