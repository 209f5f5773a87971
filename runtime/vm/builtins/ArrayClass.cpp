/*
 * Sets up the Array class object with its prototype and creates arrays for native code, which gets
 * the class through of and then calls a factory; newArrayFromAtoms builds on newArrayWithCapacity.
 */
#include "runtime/vm/builtins/ArrayClass.h"

#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus {

ArrayClass::ArrayClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    ClassClosure* objectClass = raisingToplevel(toplevel()).objectClass();
    // An array can be the prototype only when both the instance vtable and the Object class exist;
    // otherwise createObjectPrototype provides it.
    if (!ivtable() || !objectClass) {
        createObjectPrototype();
        return;
    }
    BaseObject* prototype = createNativeInstance<ArrayObject>(this);
    prototype->setDelegate(objectClass->prototype());
    setPrototype(prototype);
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
    // The array is still empty despite its reserved room, so three atoms land at indexes 0 to 2.
    array->push(atoms, count);
    return array;
}

ArrayClass* ArrayClass::of(Toplevel* toplevel)
{
    // The cast gives null for an absent class as well as for one of another type, so one test
    // covers both.
    auto* cls = dynamic_cast<ArrayClass*>(toplevel->builtinClass(kClassArray));
    if (!cls)
        fatalStop("the builtin library's Array class is not the native Array class");
    return cls;
}

} // namespace mvmplus
