#pragma once

#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <array>

namespace mvmplus::test {

// Array's class object as the generated factory makes it.
inline ClassClosure* newArrayClass(VTable* classVTable)
{
    return ClassClosure::newNativeClassObject<ArrayClass>(
        classVTable, &ClassClosure::createNativeInstance<ArrayObject>);
}

// A native class table holding the record of a block's class Array (at `classIndex` of the block's
// class table), with its end. The binding keeps pointers to the records: the caller keeps the
// table for as long as the pools made with it.
inline std::array<NativeClassEntry, 2> arrayClassRecords(int32_t classIndex)
{
    return { { { newArrayClass, classIndex, sizeof(ArrayClass), 0, sizeof(ArrayObject), 0, {} },
        { nullptr, -1, 0, 0, 0, 0, {} } } };
}

// An object test whose block has a class Array bound to the records above: its class object is
// the toplevel's builtin Array class, the class of the Arrays the VM makes.
class ObjectTestWithArrays : public ObjectTest {
protected:
    // Makes the class object of the block's Array, its prototype delegating to Object's, and makes
    // it the toplevel's builtin Array class.
    void makeArrayClass()
    {
        VTable* cvtable = classVTable("Array");
        ClassClosure* arrays = cvtable->createClassClosureProc()(cvtable);
        arrays->prototype()->setDelegate(classNamed("Object")->prototype());
        arrays->linkPrototype();
        cvtable->ivtable()->init()->scope()->storeValue(0, arrays->toAtom());
        keep(arrays);
        ClassManifest* manifest = ClassManifest::create(f.gc, kClassArray + 1, nullptr);
        manifest->setIfEmpty(kClassArray, arrays);
        keep(static_cast<void*>(manifest));
        toplevel.setBuiltinClasses(manifest);
    }
};

} // namespace mvmplus::test
