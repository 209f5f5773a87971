// The natives of the four typed vector classes. Each class binds the same set for its element
// kind; the element-typed arguments and results are converted here to and from the atoms the
// vector operations work on. The statics _every, _forEach, _some and _sort are Array's, applied to
// the vector.
#include "generated/builtin/BuiltinLibrary/Array.h"
#include "generated/builtin/BuiltinLibrary/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Vector_uint.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"

namespace mvmplus::builtin::native {

namespace {

template <class Item> Item itemOf(Atom element);
template <> int32_t itemOf<int32_t>(Atom element) { return atomToInt32(element); }
template <> uint32_t itemOf<uint32_t>(Atom element) { return atomToUint32(element); }
template <> double itemOf<double>(Atom element) { return atomToNumber(element); }
template <> Atom itemOf<Atom>(Atom element) { return element; }

Atom atomOf(MvmCore* core, int32_t value) { return intAtom(core, value); }
Atom atomOf(MvmCore* core, uint32_t value) { return uintAtom(core, value); }
Atom atomOf(MvmCore* core, double value) { return numberAtom(core, value); }
Atom atomOf(MvmCore*, Atom value) { return value; }

} // namespace

// Every native of one vector class: P the name prefix, O the instance type, C the class type, E
// the element type of the typed signatures, I the index type of removeAt.
#define TAPESTRY_VECTOR_NATIVES(P, O, C, E, I)                                                                         \
    O* P##_newThisType(O* self) { return static_cast<O*>(self->newThisType()); }                                       \
    uint32_t P##_length_get(O* self) { return self->length(); }                                                        \
    void P##_length_set(O* self, uint32_t value) { self->setLength(value); }                                           \
    void P##_fixed_set(O* self, bool f) { self->setFixed(f); }                                                         \
    bool P##_fixed_get(O* self) { return self->isFixed(); }                                                            \
    uint32_t P##_push(O* self, Atom* rest, uint32_t restCount) { return self->push(rest, restCount); }                 \
    void P##__reverse(O* self) { self->reverse(); }                                                                    \
    void P##__spliceHelper(                                                                                            \
        O* self, uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount, Atom args, uint32_t offset)         \
    {                                                                                                                  \
        self->spliceHelper(insertPoint, insertCount, deleteCount, args, offset);                                       \
    }                                                                                                                  \
    uint32_t P##_unshift(O* self, Atom* rest, uint32_t restCount) { return self->unshift(rest, restCount); }           \
    Atom P##__filter(O* self, FunctionObject* callback, Atom thisObject)                                               \
    {                                                                                                                  \
        return self->filter(functionValue(callback), thisObject)->toAtom();                                            \
    }                                                                                                                  \
    Atom P##__map(O* self, FunctionObject* callback, Atom thisObject)                                                  \
    {                                                                                                                  \
        return self->map(functionValue(callback), thisObject)->toAtom();                                               \
    }                                                                                                                  \
    E P##_pop(O* self) { return itemOf<E>(self->pop()); }                                                              \
    E P##_shift(O* self) { return itemOf<E>(self->shift()); }                                                          \
    void P##_insertAt(O* self, int32_t index, E element) { self->insertAt(index, atomOf(self->core(), element)); }     \
    E P##_removeAt(O* self, I index) { return itemOf<E>(self->removeAt(static_cast<int32_t>(index))); }                \
    bool P##_static__every(C* self, Atom o, FunctionObject* callback, Atom thisObject)                                 \
    {                                                                                                                  \
        return Array_static__every(self->toplevel(), o, callback, thisObject);                                         \
    }                                                                                                                  \
    void P##_static__forEach(C* self, Atom o, FunctionObject* callback, Atom thisObject)                               \
    {                                                                                                                  \
        Array_static__forEach(self->toplevel(), o, callback, thisObject);                                              \
    }                                                                                                                  \
    bool P##_static__some(C* self, Atom o, FunctionObject* callback, Atom thisObject)                                  \
    {                                                                                                                  \
        return Array_static__some(self->toplevel(), o, callback, thisObject);                                          \
    }                                                                                                                  \
    Atom P##_static__sort(C* self, Atom o, ArrayObject* args) { return Array_static__sort(self->toplevel(), o, args); }

TAPESTRY_VECTOR_NATIVES(Vector_object, ObjectVectorObject, ObjectVectorClass, Atom, int32_t)
TAPESTRY_VECTOR_NATIVES(Vector_int, IntVectorObject, IntVectorClass, int32_t, int32_t)
TAPESTRY_VECTOR_NATIVES(Vector_uint, UIntVectorObject, UIntVectorClass, uint32_t, uint32_t)
TAPESTRY_VECTOR_NATIVES(Vector_double, DoubleVectorObject, DoubleVectorClass, double, int32_t)

#undef TAPESTRY_VECTOR_NATIVES

} // namespace mvmplus::builtin::native
