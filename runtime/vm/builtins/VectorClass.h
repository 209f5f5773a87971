#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cstdint>

namespace mvmplus {

class Traits;
class TypedVectorObject;
class IntVectorObject;
class UIntVectorObject;
class DoubleVectorObject;
class ObjectVectorObject;

// The generic class Vector: it only stands for the type expression Vector.<T>. Applied to one type
// argument it answers the typed class of that element type; called or constructed itself it
// refuses (TypeError 1007).
class VectorClass : public ClassClosure {
public:
    explicit VectorClass(VTable* classVTable);

    Atom applyTypeArgs(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    // Vector.<*> for null, the builtin classes for int, uint and Number, else the specialised
    // class of the element class, made once per domain and kept while it lives (VerifyError 1107
    // for a class object without instance type).
    ClassClosure* classFor(ClassClosure* elementClass);

private:
    ClassClosure* specialisedClassFor(ClassClosure* elementClass);
};

// The common base of the typed vector classes: the element type, the construction of new
// vectors (new Vector.<T>(length, fixed)) and the conversion a call of the class performs
// (Vector.<T>(value)).
class TypedVectorClass : public ClassClosure {
public:
    explicit TypedVectorClass(VTable* classVTable);
    ~TypedVectorClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The instance traits of the element type (int, uint, Number, Object or T).
    Traits* elementType() const { return m_elementType; }
    void setElementType(Traits* type) { m_elementType = type; }

    // A new vector of this class with `length` default elements.
    virtual TypedVectorObject* newVector(uint32_t length = 0, bool fixed = false) = 0;
    // A new vector of `count` elements read from the source by index and converted.
    TypedVectorObject* newVectorFrom(BaseObject* source, uint32_t count);

    // (length = 0, fixed = false); ArgumentError 1063 for more than two arguments.
    Atom construct(int32_t argc, Atom* argv) override;
    // One argument: a vector of this class unchanged, another object copied through
    // newVectorFrom, anything else TypeError 1034; ArgumentError 1112 for another count.
    Atom call(int32_t argc, Atom* argv) override;

protected:
    // Registers the class as builtin class `number` unless one is registered there.
    void registerAs(uint32_t number);

    template <class T> T* makeVector(uint32_t length, bool fixed);

private:
    tbgc::GCPointer<Traits> m_elementType;
};

class IntVectorClass final : public TypedVectorClass {
public:
    explicit IntVectorClass(VTable* classVTable);
    TypedVectorObject* newVector(uint32_t length = 0, bool fixed = false) override;
};

class UIntVectorClass final : public TypedVectorClass {
public:
    explicit UIntVectorClass(VTable* classVTable);
    TypedVectorObject* newVector(uint32_t length = 0, bool fixed = false) override;
};

class DoubleVectorClass final : public TypedVectorClass {
public:
    explicit DoubleVectorClass(VTable* classVTable);
    TypedVectorObject* newVector(uint32_t length = 0, bool fixed = false) override;
};

// Vector.<*> and every Vector.<T> made by type application.
class ObjectVectorClass final : public TypedVectorClass {
public:
    explicit ObjectVectorClass(VTable* classVTable);
    TypedVectorObject* newVector(uint32_t length = 0, bool fixed = false) override;
};

// A new vector of the typed class for the element class (null: Vector.<*>) with `length` elements.
TypedVectorObject* newVectorOfLength(Toplevel* toplevel, ClassClosure* elementClass, uint32_t length);

} // namespace mvmplus
