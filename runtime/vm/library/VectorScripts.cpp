// Compiled bodies of the typed vectors: the methods written in script for the four vector classes
// and the prototype functions their class initialisers make. The four classes carry the same code
// for their element kinds, written once here as templates over the instance type; the generic
// Vector's constructor and class initialiser do nothing.

#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_uint.h"
#include "generated/builtin/BuiltinLibrary/Vector.h"
#include "generated/builtin/BuiltinLibrary/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Vector_uint.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace mvmplus::builtin::compiled {

namespace {

// The behaviour numbers of bugCompatibility: concat inserts its items in order; the typed map
// returns the mapped vector.
constexpr int32_t kConcatInOrder = 504525;
// Read by the typed map only: when the check on this number fails, the typed map has still run the
// callback over the elements, but hands back undefined in place of the mapped vector. The
// prototype map makes no such check and returns the mapped vector in either case, so the two paths
// can differ for the same call.
constexpr int32_t kMapReturnsResult = 574600;

// Ties an instance type to its class type, its class number and the conversion an untyped search
// value goes through. The primary template has no definition, so using the shared code with a type
// that has no specialisation fails at compile time instead of picking a wrong class.
template <class O> struct VectorKind;
template <> struct VectorKind<IntVectorObject> {
    using Class = IntVectorClass;
    // Class and kNumber must name the same class, because vectorClassOf looks the object up by
    // number and then casts it to Class without a check.
    static constexpr uint32_t kNumber = kClassVectorInt;
    // Used by the prototype indexOf and lastIndexOf, whose search argument arrives untyped. The
    // value is converted to the element type once, before the scan, so the comparison in
    // elementEquals is a plain integer one. The typed methods receive an int32_t already and skip
    // this.
    static int32_t searchValue(Atom value) { return atomToInt32(value); }
};
template <> struct VectorKind<UIntVectorObject> {
    using Class = UIntVectorClass;
    static constexpr uint32_t kNumber = kClassVectorUint;
    // The search type has to match the unsigned elements: comparing them with a signed value would
    // rest on C++'s implicit conversions instead of on the script's own rule for uint.
    static uint32_t searchValue(Atom value) { return atomToUint32(value); }
};
template <> struct VectorKind<DoubleVectorObject> {
    using Class = DoubleVectorClass;
    static constexpr uint32_t kNumber = kClassVectorDouble;
    // No narrowing takes place here, so fractions survive the conversion. A value that converts to
    // NaN finds nothing, because NaN compares unequal to itself in elementEquals.
    static double searchValue(Atom value) { return atomToNumber(value); }
};
template <> struct VectorKind<ObjectVectorObject> {
    using Class = ObjectVectorClass;
    static constexpr uint32_t kNumber = kClassVectorObject;
    // The search value stays an atom, since elements may be of different types. Undefined is
    // turned into null because the strict comparison in elementEquals tells the two apart; with
    // this step, a prototype search for undefined finds the first null element. The typed methods
    // pass their atom on without it.
    static Atom searchValue(Atom value) { return atomIsUndefined(value) ? nullObjectAtom : value; }
};

// The class object's type for an instance type, for example IntVectorClass for IntVectorObject.
template <class O> using ClassOf = typename VectorKind<O>::Class;
// The element type as the instance type itself declares it. The search functions take their
// argument as this type, so the E given to the macro at the end has to convert to it.
template <class O> using ItemOf = typename O::Item;

// Finds the class object through the toplevel of the calling method's environment, not through the
// vector. It serves as the type to check against in receiverOf and concat, and as the class
// argument for the native static helpers such as every, some, forEach and sort.
template <class O> ClassOf<O>* vectorClassOf(MethodEnv* env)
{
    return static_cast<ClassOf<O>*>(env->toplevel()->builtinClass(VectorKind<O>::kNumber));
}

// The value as a vector of the class `cls`: null and undefined give null; an object vector class
// also takes every Vector.<T>; anything else is TypeError 1034.
template <class O> O* castTo(ClassClosure* cls, Atom value)
{
    // Null is a normal result here and not a failure, so callers that need a vector must test for
    // it. receiverOf and concat do so and raise 1009; the static cast function of each class
    // passes the null on.
    if (atomIsNullOrUndefined(value))
        return nullptr;
    // The instance type comes from the class object that was passed in. It is needed both for the
    // type test and for the name printed in the error text.
    Traits* type = cls->ivtable()->traits();
    // The tag is tested before atomObject decodes the atom, since numbers, strings and other
    // primitive atoms hold no object pointer. They fall through to the error below.
    if (atomIsObject(value)) {
        if (auto* vector = dynamic_cast<O*>(atomObject(value))) {
            // The dynamic cast proves the C++ layout, and isType proves the script type. For the
            // object vector class the first half of the condition is a compile-time true, so the
            // script type is not consulted and a vector of one element type is accepted where
            // another was named. The int, uint and double classes need both tests to pass.
            if (std::is_same_v<O, ObjectVectorObject> || isType(value, type))
                return vector;
        }
    }
    // Nothing is returned after this call: the function relies on the throw leaving it, as the end
    // of a non-void function must not be reached.
    raisingToplevel(cls->toplevel()).throwTypeError(kErrorTypeCoercionFailed, atomText(value), type->printName());
}

// The receiver of a prototype function: a vector of the class (TypeError 1034), not null (1009).
template <class O> O* receiverOf(MethodEnv* env, Atom self)
{
    // Prototype functions can be called with any value as their receiver, so they come through
    // here before touching the vector. The typed methods get an O* from their signature and do not
    // need this step.
    O* vector = castTo<O>(vectorClassOf<O>(env), self);
    // castTo has already thrown for a value of the wrong type, so a null pointer here can only
    // mean that the receiver was null or undefined.
    if (!vector)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return vector;
}

// A callback argument coerced to Function (null stays null; TypeError 1034 otherwise).
FunctionObject* functionOf(MethodEnv* env, Atom callback)
{
    // The coercion must come first, because the cast on the next line checks nothing itself: it
    // takes an object atom to be a function on the strength of coerce having thrown for everything
    // else.
    Atom coerced = env->toplevel()->coerce(callback, env->core()->builtinTraits().functionTraits);
    return atomIsObject(coerced) ? reinterpret_cast<FunctionObject*>(atomObject(coerced)) : nullptr;
}

// The this-object handed to callbacks: null for null and undefined.
Atom callbackThis(Atom thisObject) { return atomIsNullOrUndefined(thisObject) ? nullObjectAtom : thisObject; }

// Packs native arguments into a script array for helpers that take one. Splice and concat pass
// their rest arguments this way, and sort wraps its single behaviour argument as an array of one,
// because the native sort expects an argument list. With a count of 0 the result is an empty
// array, not null, so the null tests in splice and concat do not fire for a call without rest
// arguments.
ArrayObject* arrayOf(MethodEnv* env, const Atom* atoms, uint32_t count)
{
    return ArrayClass::of(env->toplevel())->newArrayFromAtoms(count, atoms);
}

// Makes the vector that slice, splice and concat fill and return. Its type follows the receiver,
// which is what lets the result be cast back to O* without a check. The callers insert at position
// 0 with nothing to delete, so they count on it starting empty.
template <class O> O* newThisType(O* vector)
{
    TypedVectorObject* made = vector->newThisType();
    if (!made)
        vector->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return static_cast<O*>(made);
}

// ---- the typed methods ----

uint32_t clamp(double value, uint32_t length)
{
    // Turns a script index into a position from 0 to length, both included. A negative value
    // counts back from the end: with length 5, -2 gives 3, and -9 gives -4, which is raised to 0.
    // The sum is taken as a double, so it can go below zero instead of wrapping as an unsigned
    // number would.
    if (value < 0) {
        double position = length + value;
        // Truncation happens after the addition, so a fractional negative index is cut on the sum:
        // with length 5, -1.5 gives 3.5 and then 3.
        return position < 0 ? 0 : static_cast<uint32_t>(position);
    }
    // Positive infinity and anything past the end stop at length. This has to precede the cast,
    // because converting a double that is out of range for uint32_t is undefined in C++.
    if (value > length)
        return length;
    // NaN fails both comparisons above and arrives here. It must be caught before the cast for the
    // same reason as an oversized value. It is also what undefined converts to, so an undefined
    // index ends up as 0.
    if (std::isnan(value))
        return 0;
    // By now the value lies between 0 and length, so the cast only drops a fraction: 2.7 becomes
    // 2.
    return static_cast<uint32_t>(value);
}

// Compares one element with a search value already in the element type. Callers must keep index
// below the length; both search loops do this through their bounds.
template <class O> bool elementEquals(O* vector, uint32_t index, ItemOf<O> search)
{
    // The choice is made at compile time, so only the branch that suits the element type is
    // compiled for each class. Atoms go through strictEquals, since comparing the raw atoms would
    // compare their encoding and not the script values. Its result is itself an atom, hence the
    // test against trueAtom.
    if constexpr (std::is_same_v<O, ObjectVectorObject>)
        return strictEquals(vector->elementAtom(index), search) == trueAtom;
    else
        return vector->item(index) == search;
}

// Scans upwards and returns the first match. The result is a double so that one type holds both -1
// and every uint32_t index exactly.
template <class O> double indexOf(O* vector, ItemOf<O> search, double fromIndex)
{
    // The starting point may equal the length, as for an empty vector or a fromIndex past the end;
    // the loop then does not run and the answer is -1. With length 5 and fromIndex -2 the scan
    // covers positions 3 and 4.
    for (uint32_t i = clamp(fromIndex, vector->length()); i < vector->length(); ++i) {
        if (elementEquals(vector, i, search))
            return i;
    }
    return -1;
}

// Scans downwards from fromIndex and returns the first match met, which is the one with the
// highest index at or below the start.
template <class O> double lastIndexOf(O* vector, ItemOf<O> search, double fromIndex)
{
    uint32_t length = vector->length();
    // A signed 64-bit position holds every uint32_t length and can also go to -1, which ends the
    // loop. With an unsigned type the test for position >= 0 would always hold.
    int64_t position = clamp(fromIndex, length);
    // clamp may answer length itself, which is one past the last element. The prototype function
    // relies on this: it passes infinity for a null or undefined fromIndex, so with length 3 the
    // clamp gives 3 and the scan begins at 2. For an empty vector the position becomes -1 and the
    // loop is skipped.
    if (position == length)
        --position;
    for (; position >= 0; --position) {
        if (elementEquals(vector, static_cast<uint32_t>(position), search))
            return static_cast<double>(position);
    }
    return -1;
}

// The elements joined by the separator, each as the + operator turns it into text.
String* join(MethodEnv* env, TypedVectorObject* vector, String* sep)
{
    // Shared by the typed and prototype forms of join and toString; toString passes a comma.
    MvmCore* core = env->core();
    // A null separator is sent through the string conversion as a null string atom and is not
    // replaced by a comma here. The comma default belongs to the prototype join, which picks it
    // for null and undefined before calling this function.
    String* separator = atomToString(core, sep ? stringAtom(sep) : nullStringAtom);
    String* result = core->emptyString();
    for (uint32_t i = 0; i < vector->length(); ++i) {
        // The separator goes before each element except the first, so there is none at the end,
        // and a vector of one element yields that element's text alone.
        if (i > 0)
            result = concatStrings(result, separator);
        // Conversion to a primitive comes before conversion to text, which is the order the +
        // operator uses and can differ from calling toString directly on an object. It can run
        // script, and the loop reads the length again on each pass, so the index stays within the
        // vector if that script shortens it. Null elements are not skipped, unlike in
        // toLocaleString.
        result = concatStrings(result, atomToString(core, toPrimitive(vector->getAt(i))));
    }
    return result;
}

String* toLocaleString(MethodEnv* env, TypedVectorObject* vector)
{
    MvmCore* core = env->core();
    // The property call in the loop needs a frame, so this one is set up once and stays in place
    // until the function returns.
    MethodFrame frame(core, env);
    Multiname name = publicName(env, "toLocaleString");
    String* separator = core->internConstantString(",");
    String* result = core->emptyString();
    for (uint32_t i = 0; i < vector->length(); ++i) {
        if (i > 0)
            result = concatStrings(result, separator);
        Atom element = vector->getAt(i);
        // A null or undefined element has no method to call and adds no text. The separator has
        // been added by then, so the place remains visible: a null between two elements that print
        // as a and b gives a,,b.
        if (atomIsNullOrUndefined(element))
            continue;
        // The only entry is the element itself, as the receiver of the call. The element's own
        // toLocaleString is looked up by its public name, so a script override takes effect, and
        // its result is then converted to a string.
        Atom argv[1] = { element };
        result = concatStrings(result, atomToString(core, aotCallProperty(&frame, &name, 1, argv)));
    }
    return result;
}

template <class O> Atom slice(O* vector, double startIndex, double endIndex)
{
    uint32_t length = vector->length();
    // Both ends are clamped separately, so either may be negative and count from the end. With
    // length 5, slice(1, -1) gives start 1 and end 4 and copies three elements. The prototype
    // slice passes 0 and 2147483647 for ends left null or undefined.
    uint32_t start = clamp(startIndex, length);
    uint32_t end = clamp(endIndex, length);
    O* result = newThisType(vector);
    // Taking the larger of the two ends before subtracting keeps the unsigned difference from
    // wrapping when end lies before start: with start 4 and end 2 the count is 4 - 4 = 0 and the
    // result is empty. The arguments are the insert position, the number to insert, the number to
    // delete, the source and the offset in the source.
    result->spliceHelper(0, std::max(start, end) - start, 0, vector->toAtom(), start);
    return result->toAtom();
}

template <class O> Atom splice(O* vector, Atom startIndex, Atom deleteCount, ArrayObject* items)
{
    // Start never exceeds the length, which keeps the subtraction on the next line from going
    // below zero.
    uint32_t start = clamp(atomToNumber(startIndex), vector->length());
    // The count is clamped against what remains after start, not the whole vector. With length 5,
    // splice(-2, 10) gives start 3 and count 2. A negative count is measured from the end of that
    // remainder: -1 with 2 remaining removes 1.
    uint32_t count = clamp(atomToNumber(deleteCount), vector->length() - start);
    O* removed = newThisType(vector);
    // The elements to be removed are copied out first, because the call on the receiver below
    // deletes them.
    removed->spliceHelper(0, count, 0, vector->toAtom(), start);
    // The check stands ahead of the only step that changes the receiver, so a null item list
    // raises 1009 with the vector as it was.
    if (!items)
        vector->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // Deletion and insertion are done in one call on the receiver: count elements go at start and
    // the new items take their place. Inserting a different number than was deleted changes the
    // vector's length.
    vector->spliceHelper(start, items->getLength(), count, items->toAtom(), 0);
    return removed->toAtom();
}

template <class O> Atom concat(MethodEnv* env, O* vector, ArrayObject* items)
{
    O* result = newThisType(vector);
    // The receiver's elements are copied into a new vector, and everything below adds to that
    // copy, so the receiver is not modified, even if an argument is rejected halfway through.
    result->spliceHelper(0, vector->length(), 0, vector->toAtom(), 0);
    if (!items)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The answer is fetched once for the whole call, so all items of one concat follow the same
    // ordering.
    bool inOrder = native::global_bugCompatibility(vector->toAtom(), kConcatInOrder);
    ClassClosure* cls = vectorClassOf<O>(env);
    uint32_t count = items->getLength();
    for (uint32_t i = 0; i < count; ++i) {
        // Each argument must be a vector acceptable to this class; a plain value or an array
        // raises 1034 and is not appended as an element. castTo lets null through, so the test
        // after it turns that case into 1009.
        O* item = castTo<O>(cls, items->getUintProperty(i));
        if (!item)
            env->toplevel()->throwTypeError(kErrorNullObjectAccess);
        // In order, each item goes at the current end of the result. Otherwise each goes at the
        // receiver's own length, ahead of the items already inserted. For a receiver [1] with the
        // arguments [2] and [3], the first way gives [1, 2, 3] and the second [1, 3, 2].
        uint32_t point = inOrder ? result->length() : vector->length();
        result->spliceHelper(point, item->length(), 0, item->toAtom(), 0);
    }
    return result->toAtom();
}

// ---- the class initialiser ----

constexpr const char* kPrototypeNames[]
    = { "push", "toString", "toLocaleString", "join", "concat", "every", "filter", "forEach", "indexOf", "lastIndexOf",
          "map", "pop", "reverse", "shift", "slice", "some", "sort", "splice", "unshift" };
// The count sizes the id array that initVectorClass accepts, so a list of ids with a different
// number of entries does not compile. The compiler cannot check the order: names and ids are
// paired by position, so a function added or moved in one list has to be added or moved in the
// other.
constexpr size_t kPrototypeFunctionCount = std::size(kPrototypeNames);

// Makes the prototype functions (each closing over the class), stores them under their public
// names and makes them not enumerable through Object's helper.
void initVectorClass(ClassClosure* self, MethodEnv* env, const uint32_t (&methodIds)[kPrototypeFunctionCount])
{
    MethodFrame frame(env->core(), env);
    // The prototype is read once and used for all the functions as well as for the step that hides
    // them.
    Atom prototype = readPrototype(&frame, self);
    for (size_t i = 0; i < kPrototypeFunctionCount; ++i)
        setPrototypeFunction(&frame, self, prototype, methodIds[i], { kPrototypeNames[i] });
    // This comes after the loop so that the functions are already on the prototype when they are
    // marked.
    dontEnumPrototype(&frame, prototype);
}

} // namespace

// The generic Vector: its constructor only calls Object's, which does nothing.
void Vector_constructor(ObjectVectorObject*, MethodEnv*) { }

// No functions are put on a prototype here; each of the four typed classes installs its own set
// through initVectorClass.
void Vector_classInit(VectorClass*, MethodEnv*) { }

// Every compiled body of one vector class: P the name prefix, O the instance type, C the class
// type, E the element type of the typed signatures.
#define TAPESTRY_VECTOR_SCRIPTS(P, O, C, E)                                                                            \
    void P##_constructor(O*, uint32_t, bool, MethodEnv*) { }                                                           \
    void P##_classInit(C* self, MethodEnv* env)                                                                        \
    {                                                                                                                  \
        static constexpr uint32_t kIds[] = { MethodId::P##_classInit_prototype_push,                                   \
            MethodId::P##_classInit_prototype_toString, MethodId::P##_classInit_prototype_toLocaleString,              \
            MethodId::P##_classInit_prototype_join, MethodId::P##_classInit_prototype_concat,                          \
            MethodId::P##_classInit_prototype_every, MethodId::P##_classInit_prototype_filter,                         \
            MethodId::P##_classInit_prototype_forEach, MethodId::P##_classInit_prototype_indexOf,                      \
            MethodId::P##_classInit_prototype_lastIndexOf, MethodId::P##_classInit_prototype_map,                      \
            MethodId::P##_classInit_prototype_pop, MethodId::P##_classInit_prototype_reverse,                          \
            MethodId::P##_classInit_prototype_shift, MethodId::P##_classInit_prototype_slice,                          \
            MethodId::P##_classInit_prototype_some, MethodId::P##_classInit_prototype_sort,                            \
            MethodId::P##_classInit_prototype_splice, MethodId::P##_classInit_prototype_unshift };                     \
        initVectorClass(self, env, kIds);                                                                              \
    }                                                                                                                  \
    O* P##_static_castToThisType(C* self, Atom value, MethodEnv*) { return castTo<O>(self, value); }                   \
    String* P##_toString(O* self, MethodEnv* env) { return join(env, self, env->core()->internConstantString(",")); }  \
    String* P##_toLocaleString(O* self, MethodEnv* env) { return toLocaleString(env, self); }                          \
    String* P##_join(O* self, String* sep, MethodEnv* env) { return join(env, self, sep); }                            \
    bool P##_every(O* self, FunctionObject* callback, Atom thisObject, MethodEnv* env)                                 \
    {                                                                                                                  \
        return native::P##_static__every(vectorClassOf<O>(env), self->toAtom(), callback, callbackThis(thisObject));   \
    }                                                                                                                  \
    void P##_forEach(O* self, FunctionObject* callback, Atom thisObject, MethodEnv* env)                               \
    {                                                                                                                  \
        native::P##_static__forEach(vectorClassOf<O>(env), self->toAtom(), callback, callbackThis(thisObject));        \
    }                                                                                                                  \
    O* P##_reverse(O* self, MethodEnv*)                                                                                \
    {                                                                                                                  \
        self->reverse();                                                                                               \
        return self;                                                                                                   \
    }                                                                                                                  \
    O* P##_filter(O* self, FunctionObject* callback, Atom thisObject, MethodEnv*)                                      \
    {                                                                                                                  \
        return static_cast<O*>(self->filter(functionValue(callback), callbackThis(thisObject)));                       \
    }                                                                                                                  \
    Atom P##_map(O* self, FunctionObject* callback, Atom thisObject, MethodEnv*)                                       \
    {                                                                                                                  \
        Atom mapped = self->map(functionValue(callback), callbackThis(thisObject))->toAtom();                          \
        return native::global_bugCompatibility(self->toAtom(), kMapReturnsResult) ? mapped : undefinedAtom;            \
    }                                                                                                                  \
    bool P##_some(O* self, Atom callback, Atom thisObject, MethodEnv* env)                                             \
    {                                                                                                                  \
        return native::P##_static__some(                                                                               \
            vectorClassOf<O>(env), self->toAtom(), functionOf(env, callback), callbackThis(thisObject));               \
    }                                                                                                                  \
    O* P##_sort(O* self, Atom sortBehavior, MethodEnv* env)                                                            \
    {                                                                                                                  \
        native::P##_static__sort(vectorClassOf<O>(env), self->toAtom(), arrayOf(env, &sortBehavior, 1));               \
        return self;                                                                                                   \
    }                                                                                                                  \
    O* P##_slice(O* self, double startIndex, double endIndex, MethodEnv*)                                              \
    {                                                                                                                  \
        return static_cast<O*>(atomObject(slice(self, startIndex, endIndex)));                                         \
    }                                                                                                                  \
    O* P##_splice(O* self, double startIndex, double deleteCount, Atom* rest, uint32_t restCount, MethodEnv* env)      \
    {                                                                                                                  \
        MvmCore* core = env->core();                                                                                   \
        Atom removed = splice(                                                                                         \
            self, numberAtom(core, startIndex), numberAtom(core, deleteCount), arrayOf(env, rest, restCount));         \
        return static_cast<O*>(atomObject(removed));                                                                   \
    }                                                                                                                  \
    O* P##_concat(O* self, Atom* rest, uint32_t restCount, MethodEnv* env)                                             \
    {                                                                                                                  \
        return static_cast<O*>(atomObject(concat(env, self, arrayOf(env, rest, restCount))));                          \
    }                                                                                                                  \
    double P##_indexOf(O* self, E searchElement, double fromIndex, MethodEnv*)                                         \
    {                                                                                                                  \
        return indexOf(self, searchElement, fromIndex);                                                                \
    }                                                                                                                  \
    double P##_lastIndexOf(O* self, E searchElement, double fromIndex, MethodEnv*)                                     \
    {                                                                                                                  \
        return lastIndexOf(self, searchElement, fromIndex);                                                            \
    }                                                                                                                  \
    uint32_t P##_clamp(O*, double value, uint32_t length, MethodEnv*) { return clamp(value, length); }                 \
    Atom P##__slice(O* self, double startIndex, double endIndex, MethodEnv*)                                           \
    {                                                                                                                  \
        return slice(self, startIndex, endIndex);                                                                      \
    }                                                                                                                  \
    Atom P##__splice(O* self, Atom startIndex, Atom deleteCount, ArrayObject* items, MethodEnv*)                       \
    {                                                                                                                  \
        return splice(self, startIndex, deleteCount, items);                                                           \
    }                                                                                                                  \
    Atom P##__concat(O* self, ArrayObject* items, MethodEnv* env) { return concat(env, self, items); }                 \
                                                                                                                       \
    uint32_t P##_classInit_prototype_push(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)                   \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        if (vector->isFixed())                                                                                         \
            env->toplevel()->throwRangeError(kErrorFixedVectorLength);                                                 \
        uint32_t length = vector->length();                                                                            \
        for (uint32_t i = 0; i < restCount; ++i)                                                                       \
            vector->setAt(length + i, rest[i]);                                                                        \
        vector->setLength(length + restCount);                                                                         \
        return vector->length();                                                                                       \
    }                                                                                                                  \
    String* P##_classInit_prototype_toString(Atom self, MethodEnv* env)                                                \
    {                                                                                                                  \
        return P##_toString(receiverOf<O>(env, self), env);                                                            \
    }                                                                                                                  \
    String* P##_classInit_prototype_toLocaleString(Atom self, MethodEnv* env)                                          \
    {                                                                                                                  \
        return toLocaleString(env, receiverOf<O>(env, self));                                                          \
    }                                                                                                                  \
    String* P##_classInit_prototype_join(Atom self, Atom sep, MethodEnv* env)                                          \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        MvmCore* core = env->core();                                                                                   \
        String* separator = atomIsNullOrUndefined(sep) ? core->internConstantString(",") : atomToString(core, sep);    \
        return join(env, vector, separator);                                                                           \
    }                                                                                                                  \
    Atom P##_classInit_prototype_concat(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)                     \
    {                                                                                                                  \
        return concat(env, receiverOf<O>(env, self), arrayOf(env, rest, restCount));                                   \
    }                                                                                                                  \
    bool P##_classInit_prototype_every(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                      \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        return native::P##_static__every(                                                                              \
            vectorClassOf<O>(env), vector->toAtom(), functionOf(env, callback), callbackThis(thisObject));             \
    }                                                                                                                  \
    Atom P##_classInit_prototype_filter(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                     \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        return vector->filter(functionValue(functionOf(env, callback)), callbackThis(thisObject))->toAtom();           \
    }                                                                                                                  \
    void P##_classInit_prototype_forEach(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                    \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        native::P##_static__forEach(                                                                                   \
            vectorClassOf<O>(env), vector->toAtom(), functionOf(env, callback), callbackThis(thisObject));             \
    }                                                                                                                  \
    double P##_classInit_prototype_indexOf(Atom self, Atom searchElement, Atom fromIndex, MethodEnv* env)              \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        return indexOf(vector, VectorKind<O>::searchValue(searchElement), atomToNumber(fromIndex));                    \
    }                                                                                                                  \
    double P##_classInit_prototype_lastIndexOf(Atom self, Atom searchElement, Atom fromIndex, MethodEnv* env)          \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        double from                                                                                                    \
            = atomIsNullOrUndefined(fromIndex) ? std::numeric_limits<double>::infinity() : atomToNumber(fromIndex);    \
        return lastIndexOf(vector, VectorKind<O>::searchValue(searchElement), from);                                   \
    }                                                                                                                  \
    Atom P##_classInit_prototype_map(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                        \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        return vector->map(functionValue(functionOf(env, callback)), callbackThis(thisObject))->toAtom();              \
    }                                                                                                                  \
    Atom P##_classInit_prototype_pop(Atom self, MethodEnv* env) { return receiverOf<O>(env, self)->pop(); }            \
    Atom P##_classInit_prototype_reverse(Atom self, MethodEnv* env)                                                    \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        vector->reverse();                                                                                             \
        return vector->toAtom();                                                                                       \
    }                                                                                                                  \
    Atom P##_classInit_prototype_shift(Atom self, MethodEnv* env) { return receiverOf<O>(env, self)->shift(); }        \
    Atom P##_classInit_prototype_slice(Atom self, Atom start, Atom end, MethodEnv* env)                                \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        double from = atomIsNullOrUndefined(start) ? 0 : atomToNumber(start);                                          \
        double to = atomIsNullOrUndefined(end) ? 2147483647 : atomToNumber(end);                                       \
        return slice(vector, from, to);                                                                                \
    }                                                                                                                  \
    bool P##_classInit_prototype_some(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                       \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        return native::P##_static__some(                                                                               \
            vectorClassOf<O>(env), vector->toAtom(), functionOf(env, callback), callbackThis(thisObject));             \
    }                                                                                                                  \
    Atom P##_classInit_prototype_sort(Atom self, Atom sortBehavior, MethodEnv* env)                                    \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        return native::P##_static__sort(vectorClassOf<O>(env), vector->toAtom(), arrayOf(env, &sortBehavior, 1));      \
    }                                                                                                                  \
    Atom P##_classInit_prototype_splice(                                                                               \
        Atom self, Atom start, Atom deleteCount, Atom* rest, uint32_t restCount, MethodEnv* env)                       \
    {                                                                                                                  \
        O* vector = receiverOf<O>(env, self);                                                                          \
        MvmCore* core = env->core();                                                                                   \
        return splice(                                                                                                 \
            vector, core->toNumberAtom(start), core->toNumberAtom(deleteCount), arrayOf(env, rest, restCount));        \
    }                                                                                                                  \
    uint32_t P##_classInit_prototype_unshift(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)                \
    {                                                                                                                  \
        return receiverOf<O>(env, self)->unshift(rest, restCount);                                                     \
    }

// Each expansion defines the full set of bodies for one class. P must match the prefix of the
// MethodId constants and native helpers, and O, C and E must agree with the VectorKind entry.
// Typed methods work on self directly, while the prototype ones take atoms, so they check the
// receiver first and then convert their arguments. The prototype push refuses a fixed vector
// before it writes anything, then stores the values from the old length upwards and sets the final
// length last.
TAPESTRY_VECTOR_SCRIPTS(Vector_object, ObjectVectorObject, ObjectVectorClass, Atom)
TAPESTRY_VECTOR_SCRIPTS(Vector_int, IntVectorObject, IntVectorClass, int32_t)
TAPESTRY_VECTOR_SCRIPTS(Vector_uint, UIntVectorObject, UIntVectorClass, uint32_t)
TAPESTRY_VECTOR_SCRIPTS(Vector_double, DoubleVectorObject, DoubleVectorClass, double)

#undef TAPESTRY_VECTOR_SCRIPTS

} // namespace mvmplus::builtin::compiled
