// The natives of Array. The instance natives work on the array's own storage; the static ones take
// their receiver as the first argument and work on any object through its element operations
// (getUintProperty, setUintProperty, delUintProperty, hasUintProperty, getLength, setLength), taking
// a dense fast path when the receiver is an array. The typed vectors reuse _forEach, _every, _some
// and _sort on their own objects.
#include "generated/builtin/BuiltinLibrary/Array.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ArraySort.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mvmplus::builtin::native {

namespace {

// Result arrays reserve at most this much up front; they grow as elements arrive, so a huge
// length of a sparse source costs no storage it does not use.
constexpr uint32_t kMaxReservation = 1u << 16;

ArrayObject* newResultArray(Toplevel* toplevel, uint64_t capacity)
{
    return ArrayClass::of(toplevel)->newArrayWithCapacity(
        static_cast<uint32_t>(std::min<uint64_t>(capacity, kMaxReservation)));
}

// A relative position (negative counts from the end, NaN is 0) clamped to [0, length].
uint32_t clampedPosition(double position, uint32_t length)
{
    if (std::isnan(position))
        return 0;
    if (position < 0)
        return static_cast<uint32_t>(std::max(std::trunc(double(length) + position), 0.0));
    return position > length ? length : static_cast<uint32_t>(std::trunc(position));
}

// A method closure keeps its own receiver: asking for another one is an error.
void checkCallbackReceiver(Toplevel* toplevel, BaseObject* callback, Atom thisObject)
{
    if (callback->asMethodClosure() && !atomIsNull(thisObject))
        toplevel->throwTypeError(kErrorCallbackThisNotNull);
}

// Calls the callback with (element, index, object) for each index below the length read once;
// `visit` receives the element and the result and answers false to stop.
template <class Visit> void forEachElement(BaseObject* object, BaseObject* callback, Atom thisObject, Visit visit)
{
    MvmCore* core = object->core();
    uint32_t length = object->getLength();
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = object->getUintProperty(i);
        Atom argv[4] = { thisObject, element, uintAtom(core, i), object->toAtom() };
        if (!visit(element, callback->call(3, argv)))
            return;
    }
}

// The element moves of a splice that replaces deleteCount elements from start by insertCount new
// ones (stored afterwards by the caller): the removed elements go to `removed`, the tail moves to
// start + insertCount, and an index whose source is absent becomes absent too.

// Walks every index from start to the length.
void moveSplicedIndexes(BaseObject* object, uint32_t length, uint32_t start, uint32_t deleteCount, uint32_t insertCount,
    ArrayObject* removed)
{
    for (uint32_t i = 0; i < deleteCount; ++i) {
        if (object->hasUintProperty(start + i))
            removed->setUintProperty(i, object->getUintProperty(start + i));
    }
    auto move = [&](uint32_t from) {
        uint32_t to = from - deleteCount + insertCount;
        if (object->hasUintProperty(from))
            object->setUintProperty(to, object->getUintProperty(from));
        else
            object->delUintProperty(to);
    };
    if (insertCount < deleteCount) {
        for (uint32_t k = start + deleteCount; k < length; ++k)
            move(k);
        for (uint32_t k = length - deleteCount + insertCount; k < length; ++k)
            object->delUintProperty(k);
    } else if (insertCount > deleteCount) {
        for (uint32_t k = length; k > start + deleteCount; --k)
            move(k - 1);
    }
}

// Walks only the present elements (ascending indexes from start on), so that a sparse array
// of any length costs what its elements cost.
void moveSplicedElements(BaseObject* object, const std::vector<uint32_t>& present, uint32_t start, uint32_t deleteCount,
    uint32_t insertCount, ArrayObject* removed)
{
    auto tail = std::lower_bound(present.begin(), present.end(), uint64_t(start) + deleteCount);
    for (auto i = present.begin(); i != tail; ++i)
        removed->setUintProperty(*i - start, object->getUintProperty(*i));
    // Moving down goes up through the indexes and moving up goes down, so that every element is
    // read before anything is written over it.
    if (insertCount < deleteCount) {
        for (auto k = tail; k != present.end(); ++k)
            object->setUintProperty(*k - deleteCount + insertCount, object->getUintProperty(*k));
    } else if (insertCount > deleteCount) {
        for (auto k = present.end(); k != tail; --k)
            object->setUintProperty(k[-1] - deleteCount + insertCount, object->getUintProperty(k[-1]));
    }
    // Every other element from the end of the inserted ones on is gone: it was removed, or it moved
    // and nothing moved onto its index.
    uint64_t insertedEnd = uint64_t(start) + insertCount;
    for (uint32_t index : present) {
        if (index < insertedEnd)
            continue;
        uint64_t source = uint64_t(index) + deleteCount - insertCount;
        if (!std::binary_search(tail, present.end(), source))
            object->delUintProperty(index);
    }
}

} // namespace

// ---- instance natives ----

void Array_insertAt(ArrayObject* self, int32_t index, Atom element) { self->insertAt(index, element); }

Atom Array_removeAt(ArrayObject* self, int32_t index) { return self->removeAt(index); }

uint32_t Array_length_get(ArrayObject* self) { return self->getArrayLength(); }

void Array_length_set(ArrayObject* self, uint32_t newLength) { self->setArrayLength(newLength); }

Atom Array_pop(ArrayObject* self) { return self->pop(); }

uint32_t Array_push(ArrayObject* self, Atom* rest, uint32_t restCount) { return self->push(rest, restCount); }

uint32_t Array_unshift(ArrayObject* self, Atom* rest, uint32_t restCount) { return self->unshift(rest, restCount); }

// ---- the generic list operations ----

Atom Array_static__pop(Toplevel*, Atom o)
{
    if (!atomIsObject(o))
        return undefinedAtom;
    if (ArrayObject* array = ArrayObject::asArray(o))
        return array->pop();
    BaseObject* object = atomObject(o);
    uint32_t length = object->getLength();
    if (length == 0) {
        object->setLength(0);
        return undefinedAtom;
    }
    Atom last = object->getUintProperty(length - 1);
    object->delUintProperty(length - 1);
    object->setLength(length - 1);
    return last;
}

Atom Array_static__reverse(Toplevel*, Atom o)
{
    if (!atomIsObject(o))
        return o;
    ArrayObject* array = ArrayObject::asArray(o);
    if (array && array->tryReverse())
        return o;
    BaseObject* object = atomObject(o);
    uint32_t length = object->getLength();
    for (uint32_t i = 0, j = length ? length - 1 : 0; i < j; ++i, --j) {
        Atom front = object->getUintProperty(i);
        object->setUintProperty(i, object->getUintProperty(j));
        object->setUintProperty(j, front);
    }
    return o;
}

ArrayObject* Array_static__concat(Toplevel* toplevel, Atom o, ArrayObject* args)
{
    uint32_t count = args ? args->getLength() : 0;
    uint64_t capacity = atomIsObject(o) ? atomObject(o)->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        ArrayObject* argument = ArrayObject::asArray(args->getUintProperty(i));
        capacity += argument ? argument->getLength() : 1;
    }
    ArrayObject* result = newResultArray(toplevel, capacity);
    if (ArrayObject* array = ArrayObject::asArray(o))
        result->appendArray(array);
    for (uint32_t i = 0; i < count; ++i) {
        Atom argument = args->getUintProperty(i);
        if (ArrayObject* array = ArrayObject::asArray(argument))
            result->appendArray(array);
        else
            result->push(argument);
    }
    return result;
}

Atom Array_static__shift(Toplevel*, Atom o)
{
    if (!atomIsObject(o))
        return undefinedAtom;
    Atom removed;
    ArrayObject* array = ArrayObject::asArray(o);
    if (array && array->tryShift(removed))
        return removed;
    BaseObject* object = atomObject(o);
    uint32_t length = object->getLength();
    if (length == 0) {
        object->setLength(0);
        return undefinedAtom;
    }
    removed = object->getUintProperty(0);
    for (uint32_t i = 1; i < length; ++i)
        object->setUintProperty(i - 1, object->getUintProperty(i));
    object->delUintProperty(length - 1);
    object->setLength(length - 1);
    return removed;
}

ArrayObject* Array_static__slice(Toplevel* toplevel, Atom o, double A, double B)
{
    if (!atomIsObject(o))
        return nullptr;
    BaseObject* object = atomObject(o);
    uint32_t length = object->getLength();
    uint32_t start = clampedPosition(A, length);
    uint32_t end = clampedPosition(B, length);
    ArrayObject* result = newResultArray(toplevel, end > start ? end - start : 0);
    for (uint32_t i = start; i < end; ++i)
        result->setUintProperty(i - start, object->getUintProperty(i));
    return result;
}

uint32_t Array_static__unshift(Toplevel*, Atom o, ArrayObject* args)
{
    ArrayObject* array = ArrayObject::asArray(o);
    if (!array)
        return atomIsObject(o) ? atomObject(o)->getLength() : 0;
    if (args && !array->tryUnshiftArray(args)) {
        for (uint32_t i = args->getLength(); i > 0; --i) {
            Atom argument = args->getUintProperty(i - 1);
            array->unshift(&argument, 1);
        }
    }
    return array->getLength();
}

ArrayObject* Array_static__splice(Toplevel* toplevel, Atom o, ArrayObject* args)
{
    uint32_t argc = args ? args->getLength() : 0;
    if (argc == 0 || !atomIsObject(o))
        return nullptr;
    BaseObject* object = atomObject(o);
    uint32_t length = object->getLength();
    uint32_t start = clampedPosition(atomToNumber(args->getUintProperty(0)), length);
    uint32_t deleteCount = length - start;
    if (argc >= 2) {
        double requested = atomToNumber(args->getUintProperty(1));
        double whole = std::isnan(requested) || requested < 0 ? 0 : std::trunc(requested);
        deleteCount = static_cast<uint32_t>(std::min(whole, double(length - start)));
    }
    uint32_t insertCount = argc >= 3 ? argc - 2 : 0;

    ArrayObject* array = ArrayObject::asArray(o);
    if (array) {
        if (ArrayObject* removed = array->spliceDense(start, insertCount, deleteCount, args, 2))
            return removed;
    }
    ArrayObject* removed = newResultArray(toplevel, deleteCount);
    std::vector<uint32_t> present;
    if (array && array->presentIndexes(start, length, present))
        moveSplicedElements(object, present, start, deleteCount, insertCount, removed);
    else
        moveSplicedIndexes(object, length, start, deleteCount, insertCount, removed);
    removed->setLength(deleteCount);
    for (uint32_t i = 0; i < insertCount; ++i)
        object->setUintProperty(start + i, args->getUintProperty(2 + i));
    object->setLength(length - deleteCount + insertCount);
    return removed;
}

Atom Array_static__sort(Toplevel* toplevel, Atom o, ArrayObject* args) { return ArraySort::sort(toplevel, o, args); }

Atom Array_static__sortOn(Toplevel* toplevel, Atom o, Atom names, Atom options)
{
    return ArraySort::sortOn(toplevel, o, names, options);
}

int32_t Array_static__indexOf(Atom o, Atom searchElement, int32_t fromIndex)
{
    if (!atomIsObject(o))
        return -1;
    BaseObject* object = atomObject(o);
    uint32_t length = object->getLength();
    for (uint32_t i = clampedPosition(fromIndex, length); i < length; ++i) {
        if (strictEquals(object->getUintProperty(i), searchElement) == trueAtom)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Array_static__lastIndexOf(Atom o, Atom searchElement, int32_t fromIndex)
{
    if (!atomIsObject(o))
        return -1;
    BaseObject* object = atomObject(o);
    uint32_t length = object->getLength();
    uint32_t from = clampedPosition(fromIndex, length);
    if (from == length) {
        if (length == 0)
            return -1;
        from = length - 1;
    }
    for (uint32_t i = from + 1; i-- > 0;) {
        if (strictEquals(object->getUintProperty(i), searchElement) == trueAtom)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool Array_static__every(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject)
{
    if (!callback || !atomIsObject(o))
        return true;
    BaseObject* function = functionValue(callback);
    checkCallbackReceiver(toplevel, function, thisObject);
    bool all = true;
    forEachElement(atomObject(o), function, thisObject, [&](Atom, Atom result) { return all = result == trueAtom; });
    return all;
}

ArrayObject* Array_static__filter(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject)
{
    ArrayObject* result = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    if (!callback || !atomIsObject(o))
        return result;
    BaseObject* function = functionValue(callback);
    checkCallbackReceiver(toplevel, function, thisObject);
    forEachElement(atomObject(o), function, thisObject, [&](Atom element, Atom keep) {
        if (keep == trueAtom)
            result->push(element);
        return true;
    });
    return result;
}

void Array_static__forEach(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject)
{
    if (!callback || !atomIsObject(o))
        return;
    BaseObject* function = functionValue(callback);
    checkCallbackReceiver(toplevel, function, thisObject);
    forEachElement(atomObject(o), function, thisObject, [](Atom, Atom) { return true; });
}

// A method closure is called with its own receiver whatever thisObject is.
ArrayObject* Array_static__map(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject)
{
    ArrayObject* result = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    if (!callback || !atomIsObject(o))
        return result;
    forEachElement(atomObject(o), functionValue(callback), thisObject, [&](Atom, Atom mapped) {
        result->push(mapped);
        return true;
    });
    return result;
}

bool Array_static__some(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject)
{
    if (!callback || !atomIsObject(o))
        return false;
    BaseObject* function = functionValue(callback);
    checkCallbackReceiver(toplevel, function, thisObject);
    bool any = false;
    forEachElement(atomObject(o), function, thisObject, [&](Atom, Atom result) { return !(any = result == trueAtom); });
    return any;
}

} // namespace mvmplus::builtin::native
