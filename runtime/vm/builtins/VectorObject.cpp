/*
 * Implements element access, list operations and garbage-collector tracing for typed vectors,
 * written once over atoms and specialised by element kind. Property names pass through
 * classifyVectorIndex, which separates elements, unusable numbers and ordinary names. The
 * operations of TypedVectorObject check the fixed flag and the range, then reach the storage
 * through virtual calls such as storeElement and spliceDefaults, which VectorObjectOf implements
 * over its own list. Operations that add several elements first open default-filled places and
 * then store into them. Storing a single element ends in setItem, which receives a converted value
 * and checks the index against the current length.
 */
#include "runtime/vm/builtins/VectorObject.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mvmplus {

namespace {

// The most elements a vector holds: the limit of the lists behind it.
constexpr uint32_t kMaxVectorLength = 0x7ffffff;

// A Number that compiled code may use as an element index: integral, 0 <= index < 2^31.
bool isElementIndex(double index) { return index >= 0 && index < 2147483648.0 && std::trunc(index) == index; }

// 1 to 10 decimal digits without a leading zero (except "0"), at most 4294967294.
bool parseArrayIndex(const String* text, uint32_t& index)
{
    int32_t length = text->length();
    // Ten digits reach at most 9999999999, which the 64-bit accumulator holds, so the range test
    // after the loop sees the true value.
    if (length == 0 || length > 10)
        return false;
    // Text such as "007" is refused here, but classifyVectorIndex goes on to convert it as a
    // number, so it still addresses element 7.
    if (length > 1 && text->charCodeAtUnchecked(0) == '0')
        return false;
    uint64_t value = 0;
    for (int32_t i = 0; i < length; ++i) {
        char16_t unit = text->charCodeAtUnchecked(i);
        if (!isDecimalDigit(unit))
            return false;
        value = value * 10 + (unit - '0');
    }
    if (value > 0xFFFFFFFEu)
        return false;
    index = static_cast<uint32_t>(value);
    return true;
}

VectorIndexKind classifyNumber(double value, uint32_t& index)
{
    // Text such as "1abc" or a lone "-" converts to NaN and is therefore treated as an ordinary
    // name.
    if (std::isnan(value))
        return VectorIndexKind::NotNumeric;
    // Comparing the int32 with the original rejects fractions and large values in one step: 1.5
    // becomes 1 and differs, and 3000000000.0 equals no int32. The text "3000000000" is
    // nevertheless a ValidIndex, because parseArrayIndex accepts it first. Negative zero compares
    // equal to 0 and gives index 0.
    int32_t integral = doubleToInt32(value);
    if (static_cast<double>(integral) == value) {
        if (integral < 0)
            return VectorIndexKind::BadIndex;
        index = static_cast<uint32_t>(integral);
        return VectorIndexKind::ValidIndex;
    }
    return VectorIndexKind::BadIndex;
}

// A name that reads as a negative number: an integer atom below 0, text beginning with '-'.
bool isNegativeName(Atom name)
{
    if (atomIsInteger(name))
        return atomIntegerValue(name) < 0;
    if (atomIsDouble(name))
        return atomDoubleValue(name) < 0;
    return atomIsString(name) && atomString(name)->length() > 0 && atomString(name)->charCodeAtUnchecked(0) == '-';
}

std::string nameText(MvmCore* core, Atom name)
{
    std::string text;
    appendStringText(text, atomToString(core, name));
    return text;
}

} // namespace

VectorIndexKind classifyVectorIndex(Atom name, uint32_t& index)
{
    if (atomIsInteger(name)) {
        int32_t value = atomIntegerValue(name);
        if (value < 0)
            return VectorIndexKind::BadIndex;
        index = static_cast<uint32_t>(value);
        return VectorIndexKind::ValidIndex;
    }
    if (atomIsDouble(name))
        return classifyNumber(atomDoubleValue(name), index);
    if (!atomIsString(name))
        return VectorIndexKind::NotNumeric;
    const String* text = atomString(name);
    if (parseArrayIndex(text, index))
        return VectorIndexKind::ValidIndex;
    if (text->length() == 0)
        return VectorIndexKind::NotNumeric;
    char16_t first = text->charCodeAtUnchecked(0);
    // Names that start with neither a digit nor '-' skip the conversion, so ".5" and "Infinity"
    // remain ordinary names although they would convert to numbers. "-1" passes on and becomes a
    // BadIndex.
    if (first != '-' && !isDecimalDigit(first))
        return VectorIndexKind::NotNumeric;
    return classifyNumber(atomToNumber(name), index);
}

// ---- TypedVectorObject ----

TypedVectorObject::TypedVectorObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

TypedVectorObject::~TypedVectorObject() { m_class = nullptr; }

bool TypedVectorObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The class reference is marked on the first tracing step alone; later cursors belong to
    // BaseObject.
    if (cursor == 0)
        gc->markObject(m_class.get());
    return BaseObject::gcTrace(gc, cursor);
}

void TypedVectorObject::throwFixed() const { errorToplevel().throwRangeError(kErrorFixedVectorLength); }

// Takes the index as text so that each caller can show it in its own form: signed, fractional or
// wider than 32 bits.
void TypedVectorObject::throwOutOfRange(std::string index) const
{
    errorToplevel().throwRangeError(kErrorIndexOutOfRange, std::move(index), std::to_string(length()));
}

void TypedVectorObject::checkNotFixed() const
{
    if (m_fixed)
        throwFixed();
}

bool TypedVectorObject::badIndexIsRangeError() const
{
    return core()->currentCompatibilityFlags() & kCompatibilityVectorIndexRangeErrors;
}

Atom TypedVectorObject::getAt(uint32_t index)
{
    if (index >= length())
        throwOutOfRange(std::to_string(index));
    return elementAtom(index);
}

// No range check is needed here because setItem makes it. The conversion comes before that check,
// so a value that cannot be converted raises its own error even when the index is out of range.
void TypedVectorObject::setAt(uint32_t index, Atom value) { storeElement(index, value); }

Atom TypedVectorObject::getAtIntIndex(int32_t index)
{
    // As unsigned, -1 becomes 4294967295, which is above any length a vector can have, so one
    // comparison covers both ends of the range.
    if (static_cast<uint32_t>(index) >= length())
        throwOutOfRange(std::to_string(index));
    return elementAtom(static_cast<uint32_t>(index));
}

Atom TypedVectorObject::getAtNumberIndex(double index)
{
    if (isElementIndex(index))
        return getAt(static_cast<uint32_t>(index));
    // Handles 1.5, -1, NaN and numbers from 2^31 up. NaN ends as a lookup of an ordinary property,
    // the others as a BadIndex.
    return getAtomProperty(numberAtom(core(), index));
}

void TypedVectorObject::setAtNumberIndex(double index, Atom value)
{
    if (isElementIndex(index))
        setAt(static_cast<uint32_t>(index), value);
    else
        setAtomProperty(numberAtom(core(), index), value);
}

void TypedVectorObject::setLength(uint32_t newLength)
{
    checkNotFixed();
    // Longer than the storage can ever hold: a script error rather than a process stop.
    if (newLength > kMaxVectorLength)
        throwOutOfRange(std::to_string(newLength));
    resizeElements(newLength);
}

uint32_t TypedVectorObject::push(const Atom* values, uint32_t count)
{
    checkNotFixed();
    uint32_t start = length();
    // One splice makes room for the whole batch, so each store below replaces a default. With
    // length 3 and two values, places 3 and 4 are opened and then filled, and 5 is returned. If a
    // conversion raises an error midway, the new length stays and the places not yet stored keep
    // their defaults.
    spliceDefaults(start, count, 0);
    for (uint32_t i = 0; i < count; ++i)
        storeElement(start + i, values[i]);
    return length();
}

uint32_t TypedVectorObject::unshift(const Atom* values, uint32_t count)
{
    checkNotFixed();
    spliceDefaults(0, count, 0);
    for (uint32_t i = 0; i < count; ++i)
        storeElement(i, values[i]);
    return length();
}

Atom TypedVectorObject::pop()
{
    checkNotFixed();
    uint32_t count = length();
    // A null default identifies an object vector, which answers undefined when empty; the numeric
    // kinds answer 0.
    if (count == 0)
        return defaultAtom() == nullObjectAtom ? undefinedAtom : defaultAtom();
    // Read before the splice, which removes the element from the list.
    Atom value = elementAtom(count - 1);
    spliceDefaults(count - 1, 0, 1);
    return value;
}

Atom TypedVectorObject::shift()
{
    checkNotFixed();
    if (length() == 0)
        return defaultAtom() == nullObjectAtom ? undefinedAtom : defaultAtom();
    Atom value = elementAtom(0);
    spliceDefaults(0, 0, 1);
    return value;
}

void TypedVectorObject::insertAt(int32_t index, Atom value)
{
    // Converted first, so that a conversion error wins over the fixed flag.
    Atom converted = convertedAtom(value);
    checkNotFixed();
    // Widened to 64 bits because adding an unsigned length to a negative int32 would wrap. With
    // length 3, -1 inserts at 2, -10 is raised to 0, and 10 is lowered to 3, which appends.
    int64_t position = index;
    if (position < 0)
        position = std::max<int64_t>(0, position + length());
    uint32_t at = static_cast<uint32_t>(std::min<int64_t>(position, length()));
    spliceDefaults(at, 1, 0);
    storeElement(at, converted);
}

Atom TypedVectorObject::removeAt(int32_t index)
{
    checkNotFixed();
    int64_t position = index;
    if (position < 0)
        position = std::max<int64_t>(0, position + length());
    // Unlike insertAt, a position at or past the end is an error. With length 3, -1 removes
    // element 2 and -10 removes element 0. On an empty vector -1 is first raised to 0, so the
    // error reports 0.
    if (position >= length())
        throwOutOfRange(std::to_string(position));
    uint32_t at = static_cast<uint32_t>(position);
    Atom value = elementAtom(at);
    spliceDefaults(at, 0, 1);
    return value;
}

void TypedVectorObject::spliceHelper(
    uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount, Atom args, uint32_t offset)
{
    // The library's callers keep the ranges in bounds; a native caller that does not gets them
    // clamped rather than reaching past the storage.
    insertPoint = std::min(insertPoint, length());
    // Depends on insertPoint being clamped already, otherwise the subtraction could wrap. With
    // length 5, an insertPoint of 7 becomes 5 and a deleteCount of 3 becomes 0.
    deleteCount = std::min(deleteCount, length() - insertPoint);
    if (!atomIsObject(args)) {
        spliceDefaults(insertPoint, 0, deleteCount);
        return;
    }
    BaseObject* source = atomObject(args);
    auto* vector = dynamic_cast<TypedVectorObject*>(source);
    // Equal traits are what permit copying items without conversion, and spliceFrom casts the
    // source on the strength of this test.
    if (vector && vector->traits() == traits()) {
        offset = std::min(offset, vector->length());
        insertCount = std::min(insertCount, vector->length() - offset);
        spliceFrom(insertPoint, insertCount, deleteCount, vector, offset);
        return;
    }
    spliceDefaults(insertPoint, insertCount, deleteCount);
    fillFromObject(source, insertPoint, insertCount, offset);
}

void TypedVectorObject::fillFromObject(BaseObject* source, uint32_t index, uint32_t count, uint32_t offset)
{
    // The target places must exist already: storeElement replaces below the length, appends at it
    // and fails beyond it.
    for (uint32_t i = 0; i < count; ++i)
        storeElement(index + i, source->getUintProperty(offset + i));
}

TypedVectorObject* TypedVectorObject::newThisType()
{
    TypedVectorClass* cls = vectorClass();
    if (!cls)
        errorToplevel().throwTypeError(kErrorNullObjectAccess);
    return cls->newVector();
}

TypedVectorObject* TypedVectorObject::map(BaseObject* callback, Atom thisObject)
{
    TypedVectorObject* result = newThisType();
    // The count is taken once, so elements the callback appends are not visited. If the callback
    // shortens this vector, getAt raises a RangeError at the first missing index.
    uint32_t count = length();
    result->setLength(count);
    // Without a callback the result has this vector's length and holds default elements, whereas
    // filter returns an empty vector.
    if (!callback)
        return result;
    for (uint32_t i = 0; i < count; ++i) {
        Atom args[3] = { getAt(i), integerAtom(static_cast<int32_t>(i)), toAtom() };
        result->setAt(i, FunctionObject::callWith(callback, thisObject, 3, args));
    }
    return result;
}

TypedVectorObject* TypedVectorObject::filter(BaseObject* callback, Atom thisObject)
{
    TypedVectorObject* result = newThisType();
    if (!callback)
        return result;
    uint32_t count = length();
    for (uint32_t i = 0; i < count; ++i) {
        // Held across the call, so the element kept is the one the callback was given, even if the
        // callback replaces it in this vector.
        Atom value = getAt(i);
        Atom args[3] = { value, integerAtom(static_cast<int32_t>(i)), toAtom() };
        // Compared with the true atom itself, so a truthy answer such as 1 does not keep the
        // element. Storing at the result's length is the append case of setItem.
        if (FunctionObject::callWith(callback, thisObject, 3, args) == trueAtom)
            result->setAt(result->length(), value);
    }
    return result;
}

// ---- names ----

Atom TypedVectorObject::getAtomProperty(Atom name)
{
    uint32_t index = 0;
    switch (classifyVectorIndex(name, index)) {
    case VectorIndexKind::ValidIndex:
        return getAt(index);
    case VectorIndexKind::BadIndex:
        if (badIndexIsRangeError())
            throwOutOfRange(nameText(core(), name));
        // Without the range-error flag, 1.5 raises a ReferenceError, while -1 is looked up as the
        // ordinary property "-1". Numeric atoms are turned into strings for that lookup.
        if (!isNegativeName(name))
            errorToplevel().throwReferenceError(kErrorPropertyNotFound, atomToString(core(), name), traits());
        return BaseObject::getAtomProperty(atomIsString(name) ? name : stringAtom(atomToString(core(), name)));
    case VectorIndexKind::NotNumeric:
        break;
    }
    return BaseObject::getAtomProperty(name);
}

void TypedVectorObject::setAtomProperty(Atom name, Atom value)
{
    uint32_t index = 0;
    switch (classifyVectorIndex(name, index)) {
    case VectorIndexKind::ValidIndex:
        setAt(index, value);
        return;
    case VectorIndexKind::BadIndex:
        if (badIndexIsRangeError())
            throwOutOfRange(nameText(core(), name));
        break;
    case VectorIndexKind::NotNumeric:
        break;
    }
    // Ordinary names end here too: no write is passed to BaseObject, so a vector gains no
    // properties through this method.
    errorToplevel().throwReferenceError(kErrorCannotCreateProperty, atomToString(core(), name), traits());
}

bool TypedVectorObject::hasAtomProperty(Atom name)
{
    uint32_t index = 0;
    switch (classifyVectorIndex(name, index)) {
    case VectorIndexKind::ValidIndex:
        return index < length();
    case VectorIndexKind::BadIndex:
        // Answers false for the names on which getAtomProperty raises an error, so a membership
        // test on them does not throw.
        if (badIndexIsRangeError() || !isNegativeName(name))
            return false;
        return BaseObject::hasAtomProperty(atomIsString(name) ? name : stringAtom(atomToString(core(), name)));
    case VectorIndexKind::NotNumeric:
        break;
    }
    return BaseObject::hasAtomProperty(name);
}

// ---- enumeration ----

Atom TypedVectorObject::nextName(int32_t index)
{
    // Enumeration positions are one more than the element index, which leaves 0 free to mean the
    // end.
    if (index > 0 && static_cast<uint32_t>(index) <= length())
        return integerAtom(index - 1);
    return nullStringAtom;
}

Atom TypedVectorObject::nextValue(int32_t index)
{
    if (index > 0 && static_cast<uint32_t>(index) <= length())
        return elementAtom(static_cast<uint32_t>(index - 1));
    return undefinedAtom;
}

int32_t TypedVectorObject::nextNameIndex(int32_t index)
{
    // With length 2 the sequence from 0 is 1, 2, 0. The length is read at each step, so shrinking
    // the vector ends the enumeration early.
    return index >= 0 && static_cast<uint32_t>(index) < length() ? index + 1 : 0;
}

uint64_t TypedVectorObject::bytesUsed() const { return BaseObject::bytesUsed() + storageBytes(); }

// ---- the element kinds ----

int32_t IntVectorElements::convert(TypedVectorObject*, Atom value) { return atomToInt32(value); }

uint32_t UIntVectorElements::convert(TypedVectorObject*, Atom value) { return atomToUint32(value); }

double DoubleVectorElements::convert(TypedVectorObject*, Atom value) { return atomToNumber(value); }

Atom ObjectVectorElements::convert(TypedVectorObject* vector, Atom value)
{
    TypedVectorClass* cls = vector->vectorClass();
    Traits* type = cls ? cls->elementType() : nullptr;
    // With no class or no element type there is nothing to coerce to, and the value is stored
    // unchanged.
    if (!type)
        return value;
    return raisingToplevel(vector->toplevel()).coerce(value, type);
}

template <class Elements>
VectorObjectOf<Elements>::VectorObjectOf(VTable* vtable, BaseObject* delegate)
    : TypedVectorObject(vtable, delegate)
    , m_list(tbgc::GCObject::gcOf(vtable))
{
}

template <class Elements> VectorObjectOf<Elements>::~VectorObjectOf()
{
    // Decided at compile time: the numeric lists hold no references, so their storage needs no
    // special handling.
    if constexpr (std::is_same_v<typename Elements::List, AtomList>) {
        // Dying in a sweep (or with the collector), the storage and the elements' objects may be
        // finalized already.
        tbgc::GC* gc = tbgc::GCObject::gcOf(this);
        if (gc->isDestroyingAllObjects() || gc->isDying(this))
            m_list.abandon();
    }
}

template <class Elements> bool VectorObjectOf<Elements>::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // Numeric elements are not references, so just the atom list has anything to mark.
    if constexpr (std::is_same_v<typename Elements::List, AtomList>) {
        if (cursor == 0)
            m_list.gcTrace(gc);
    }
    return TypedVectorObject::gcTrace(gc, cursor);
}

template <class Elements> void VectorObjectOf<Elements>::setItem(uint32_t index, Item value)
{
    uint32_t count = m_list.length();
    // With length 3, index 2 replaces, 3 appends and 4 fails. Appending to a fixed vector reports
    // an index out of range, not the fixed-length error.
    if (index < count || (index == count && !isFixed())) {
        if (index == count && count >= kMaxVectorLength)
            throwOutOfRange(std::to_string(index));
        m_list.set(index, value);
        return;
    }
    throwOutOfRange(std::to_string(index));
}

template <class Elements> void VectorObjectOf<Elements>::setAtIntIndex(int32_t index, Item value)
{
    if (index < 0)
        throwOutOfRange(std::to_string(index));
    setItem(static_cast<uint32_t>(index), value);
}

template <class Elements> Atom VectorObjectOf<Elements>::convertedAtom(Atom value)
{
    // The round trip through the item type yields what would be stored: 3.7 for an int vector
    // comes back as 3.
    return Elements::toAtom(core(), convert(value));
}

template <class Elements> void VectorObjectOf<Elements>::storeElement(uint32_t index, Atom value)
{
    // The conversion finishes before setItem reads the length, so the index is checked against the
    // list as the conversion left it.
    setItem(index, convert(value));
}

template <class Elements>
void VectorObjectOf<Elements>::spliceDefaults(uint32_t index, uint32_t insertCount, uint32_t deleteCount)
{
    // Subtracting from the limit avoids the 32-bit overflow that adding could cause, and the inner
    // minimum keeps the subtraction from wrapping. At length 0x7fffffe one more element is
    // accepted and two are refused. Deleted elements are not counted in favour of the insertion.
    if (insertCount > kMaxVectorLength - std::min(m_list.length(), kMaxVectorLength))
        throwOutOfRange(std::to_string(uint64_t(m_list.length()) + insertCount));
    m_list.splice(index, insertCount, deleteCount, static_cast<const Item*>(nullptr));
}

template <class Elements>
void VectorObjectOf<Elements>::spliceFrom(
    uint32_t index, uint32_t insertCount, uint32_t deleteCount, TypedVectorObject* source, uint32_t offset)
{
    auto* other = static_cast<VectorObjectOf*>(source);
    if (insertCount > kMaxVectorLength - std::min(m_list.length(), kMaxVectorLength))
        throwOutOfRange(std::to_string(uint64_t(m_list.length()) + insertCount));
    // For [1, 2, 3] with index 0, two insertions from offset 1 and no deletion, the copy holds 2
    // and 3, and the result is [2, 3, 1, 2, 3].
    if (other == this) {
        // The source moves while it is spliced into itself: copy the range out first.
        std::vector<Item> copy(insertCount);
        for (uint32_t i = 0; i < insertCount; ++i)
            copy[i] = m_list.get(offset + i);
        m_list.splice(index, insertCount, deleteCount, copy.data());
        return;
    }
    m_list.splice(index, insertCount, deleteCount, other->m_list, offset);
}

template <class Elements> void VectorObjectOf<Elements>::resizeElements(uint32_t newLength)
{
    // Asks for exactly the new length, but at least 4 places, so setting a length of 1 on an empty
    // list without storage reserves 4.
    if (m_list.capacity() < newLength)
        m_list.setCapacity(std::max<uint32_t>(newLength, 4));
    m_list.setLength(newLength);
}

template <class Elements> Atom VectorObjectOf<Elements>::defaultAtom() const
{
    // Numeric kinds share the integer atom 0, even for Number. pop and shift rely on the null atom
    // appearing for object vectors alone.
    if constexpr (std::is_same_v<Item, Atom>)
        return nullObjectAtom;
    else
        return integerAtom(0);
}

// These match the extern template declarations in the header. Since the member bodies live here, a
// new element kind needs an entry in both places.
template class VectorObjectOf<IntVectorElements>;
template class VectorObjectOf<UIntVectorElements>;
template class VectorObjectOf<DoubleVectorElements>;
template class VectorObjectOf<ObjectVectorElements>;

} // namespace mvmplus
