#include "runtime/vm/builtins/VectorClass.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <string>

namespace mvmplus {

// ---- Vector ----

VectorClass::VectorClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

Atom VectorClass::call(int32_t, Atom*) { errorToplevel().throwTypeError(kErrorInstantiateNonConstructor); }

Atom VectorClass::construct(int32_t, Atom*) { errorToplevel().throwTypeError(kErrorInstantiateNonConstructor); }

Atom VectorClass::applyTypeArgs(int32_t argc, Atom* argv)
{
    Toplevel& toplevel = errorToplevel();
    if (argc != 1)
        toplevel.throwTypeError(kErrorWrongTypeParameterCount, traits()->printName(), "1", std::to_string(argc));
    Atom argument = argv[0];
    if (atomIsNullOrUndefined(argument))
        return classFor(nullptr)->toAtom();
    ClassClosure* elementClass = atomIsObject(argument) ? atomObject(argument)->asClassClosure() : nullptr;
    if (!elementClass || !elementClass->traits()->instanceTraits())
        toplevel.throwVerifyError(kErrorCorruptAbcData);
    return classFor(elementClass)->toAtom();
}

ClassClosure* VectorClass::classFor(ClassClosure* elementClass)
{
    Toplevel& toplevel = errorToplevel();
    if (!elementClass)
        return toplevel.builtinClass(kClassVectorObject);
    Traits* elementTraits = elementClass->traits()->instanceTraits();
    const BuiltinTraits& builtins = core()->builtinTraits();
    if (elementTraits && elementTraits == builtins.intTraits)
        return toplevel.builtinClass(kClassVectorInt);
    if (elementTraits && elementTraits == builtins.uintTraits)
        return toplevel.builtinClass(kClassVectorUint);
    if (elementTraits && elementTraits == builtins.numberTraits)
        return toplevel.builtinClass(kClassVectorDouble);
    return specialisedClassFor(elementClass);
}

ClassClosure* VectorClass::specialisedClassFor(ClassClosure* elementClass)
{
    Toplevel& toplevel = errorToplevel();
    Traits* elementTraits = elementClass->traits()->instanceTraits();
    if (!elementTraits)
        toplevel.throwVerifyError(kErrorCorruptAbcData);
    Domain* domain = elementTraits->pool()->domain();
    if (ClassClosure* known = domain->getParameterizedType(elementClass))
        return known;

    ClassClosure* objectVectors = toplevel.builtinClass(kClassVectorObject);
    VTable* classVTable = nullptr;
    VTable* instanceVTable = nullptr;
    VTable::newParameterizedVTables(
        vtable(), objectVectors->vtable(), elementTraits, elementTraits->vectorTypeName(), classVTable, instanceVTable);
    classVTable->setCreateInstanceProc(ClassClosure::cannotCreateInstance);
    auto* specialised = static_cast<ObjectVectorClass*>(
        ClassClosure::newNativeClassObject<ObjectVectorClass>(classVTable, ClassClosure::cannotCreateInstance));
    specialised->setElementType(elementTraits);
    if (ClassClosure* classClass = toplevel.classClass())
        specialised->setDelegate(classClass->prototype());
    specialised->setPrototype(objectVectors->prototype());
    domain->putParameterizedType(elementClass, specialised);
    return specialised;
}

TypedVectorObject* newVectorOfLength(Toplevel* toplevel, ClassClosure* elementClass, uint32_t length)
{
    auto* vectors = static_cast<VectorClass*>(raisingToplevel(toplevel).builtinClass(kClassVector));
    ClassClosure* cls = vectors->classFor(elementClass);
    Atom argv[2] = { cls->toAtom(), uintAtom(cls->core(), length) };
    return static_cast<TypedVectorObject*>(atomObject(cls->construct(1, argv)));
}

// ---- the typed classes ----

TypedVectorClass::TypedVectorClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

TypedVectorClass::~TypedVectorClass() { m_elementType = nullptr; }

bool TypedVectorClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_elementType.get());
    return ClassClosure::gcTrace(gc, cursor);
}

void TypedVectorClass::registerAs(uint32_t number)
{
    if (ClassManifest* manifest = raisingToplevel(toplevel()).builtinClasses())
        manifest->setIfEmpty(number, this);
}

template <class T> T* TypedVectorClass::makeVector(uint32_t length, bool fixed)
{
    auto* vector = static_cast<T*>(createNativeInstance<T>(this));
    vector->setVectorClass(this);
    if (length)
        vector->setLength(length);
    vector->setFixed(fixed);
    return vector;
}

TypedVectorObject* TypedVectorClass::newVectorFrom(BaseObject* source, uint32_t count)
{
    TypedVectorObject* vector = newVector();
    vector->spliceDefaults(0, count, 0);
    for (uint32_t i = 0; i < count; ++i)
        vector->storeElement(i, source->getUintProperty(i));
    return vector;
}

Atom TypedVectorClass::construct(int32_t argc, Atom* argv)
{
    if (argc > 2)
        errorToplevel().throwArgumentError(
            kErrorArgumentCountMismatch, ivtable()->traits()->printName(), "0", std::to_string(argc));
    uint32_t length = argc > 0 ? atomToUint32(argv[1]) : 0;
    bool fixed = argc > 1 && atomToBoolean(argv[2]);
    return newVector(length, fixed)->toAtom();
}

Atom TypedVectorClass::call(int32_t argc, Atom* argv)
{
    Toplevel& toplevel = errorToplevel();
    if (argc != 1)
        toplevel.throwArgumentError(kErrorClassCoercionArgumentCount, std::to_string(argc));
    Atom value = argv[1];
    Traits* type = ivtable()->traits();
    if (isType(value, type))
        return value;
    if (!atomIsObject(value)) {
        toplevel.throwTypeError(kErrorTypeCoercionFailed, atomText(value), type->printName());
    }
    BaseObject* source = atomObject(value);
    return newVectorFrom(source, source->getLength())->toAtom();
}

IntVectorClass::IntVectorClass(VTable* classVTable)
    : TypedVectorClass(classVTable)
{
    registerAs(kClassVectorInt);
    setElementType(core()->builtinTraits().intTraits);
}

TypedVectorObject* IntVectorClass::newVector(uint32_t length, bool fixed)
{
    return makeVector<IntVectorObject>(length, fixed);
}

UIntVectorClass::UIntVectorClass(VTable* classVTable)
    : TypedVectorClass(classVTable)
{
    registerAs(kClassVectorUint);
    setElementType(core()->builtinTraits().uintTraits);
}

TypedVectorObject* UIntVectorClass::newVector(uint32_t length, bool fixed)
{
    return makeVector<UIntVectorObject>(length, fixed);
}

DoubleVectorClass::DoubleVectorClass(VTable* classVTable)
    : TypedVectorClass(classVTable)
{
    registerAs(kClassVectorDouble);
    setElementType(core()->builtinTraits().numberTraits);
}

TypedVectorObject* DoubleVectorClass::newVector(uint32_t length, bool fixed)
{
    return makeVector<DoubleVectorObject>(length, fixed);
}

ObjectVectorClass::ObjectVectorClass(VTable* classVTable)
    : TypedVectorClass(classVTable)
{
    registerAs(kClassVectorObject);
    setElementType(core()->builtinTraits().objectTraits);
}

TypedVectorObject* ObjectVectorClass::newVector(uint32_t length, bool fixed)
{
    return makeVector<ObjectVectorObject>(length, fixed);
}

} // namespace mvmplus
