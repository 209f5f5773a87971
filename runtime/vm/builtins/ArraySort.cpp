#include "runtime/vm/builtins/ArraySort.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace mvmplus {

namespace {

// Up to this many entries the index array lives on the native stack.
constexpr uint32_t kStackIndexEntries = 1000;

[[noreturn]] void throwCannotConvert(Toplevel* toplevel, Atom value, const char* type)
{
    toplevel->throwTypeError(kErrorTypeCoercionFailed, atomText(value), type);
}

int32_t signOf(double value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Code-unit order; a proper prefix sorts first.
int32_t compareUnits(String* a, String* b)
{
    if (a == b)
        return 0;
    int32_t common = std::min(a->length(), b->length());
    for (int32_t i = 0; i < common; ++i) {
        int32_t d = int32_t(a->charCodeAtUnchecked(i)) - int32_t(b->charCodeAtUnchecked(i));
        if (d)
            return d;
    }
    return a->length() - b->length();
}

// x - y with NaN after every number (two NaNs equal).
int32_t compareDoubles(double x, double y)
{
    double d = x - y;
    if (!std::isnan(d))
        return signOf(d);
    bool xNaN = std::isnan(x);
    bool yNaN = std::isnan(y);
    if (xNaN && yNaN)
        return 0;
    return yNaN ? -1 : 1;
}

// A string prepared for comparison: its first four code units (16 bits each, the first highest,
// zeros past the end) decide most comparisons without reading the text.
struct TextKey {
    uint64_t prefix;
    const void* units;
    int32_t length;
    bool is8Bit;
};

TextKey textKeyOf(const String* text)
{
    TextKey key { 0, text->units(), text->length(), text->is8Bit() };
    for (int32_t i = 0; i < 4; ++i) {
        uint64_t unit = i < key.length
            ? (key.is8Bit ? static_cast<const uint8_t*>(key.units)[i] : static_cast<const char16_t*>(key.units)[i])
            : 0;
        key.prefix = key.prefix << 16 | unit;
    }
    return key;
}

// The sign of compareUnits on the two strings.
int32_t compareTextKeys(const TextKey& a, const TextKey& b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    int32_t common = std::min(a.length, b.length);
    if (a.is8Bit && b.is8Bit) {
        if (int result = std::memcmp(a.units, b.units, static_cast<size_t>(common)))
            return result;
    } else {
        for (int32_t i = 0; i < common; ++i) {
            int32_t ua = a.is8Bit ? static_cast<const uint8_t*>(a.units)[i] : static_cast<const char16_t*>(a.units)[i];
            int32_t ub = b.is8Bit ? static_cast<const uint8_t*>(b.units)[i] : static_cast<const char16_t*>(b.units)[i];
            if (ua != ub)
                return ua - ub;
        }
    }
    return a.length - b.length;
}

// Sorts index[lo..hi] with an explicit stack; compare(i, j) orders the entries at positions i and j.
template <class Order> void quickSort(int32_t* index, int32_t lo, int32_t hi, Order compare)
{
    struct Range {
        int32_t lo, hi;
    };
    // The larger part is always the one deferred, so the pending ranges never exceed log2(n).
    Range pending[33];
    int32_t depth = 0;
    auto swap = [index](int32_t i, int32_t j) { std::swap(index[i], index[j]); };
    for (;;) {
        int32_t size = hi - lo;
        if (size == 1) {
            if (compare(lo, lo + 1) > 0)
                swap(lo, lo + 1);
        } else if (size == 2) {
            if (compare(lo, lo + 1) > 0)
                swap(lo, lo + 1);
            if (compare(lo + 1, lo + 2) > 0) {
                swap(lo + 1, lo + 2);
                if (compare(lo, lo + 1) > 0)
                    swap(lo, lo + 1);
            }
        } else if (size > 2) {
            swap(lo + (size + 1) / 2, lo);
            int32_t i = lo;
            int32_t j = hi + 1;
            for (;;) {
                do
                    ++i;
                while (i <= hi && compare(i, lo) <= 0);
                do
                    --j;
                while (j > lo && compare(j, lo) >= 0);
                if (i > j)
                    break;
                swap(i, j);
            }
            swap(lo, j);
            // [lo, j - 1] and [i, hi]; entries between j and i equal the pivot.
            bool leftSmaller = j - lo - 1 < hi - i;
            int32_t smallLo = leftSmaller ? lo : i;
            int32_t smallHi = leftSmaller ? j - 1 : hi;
            int32_t bigLo = leftSmaller ? i : lo;
            int32_t bigHi = leftSmaller ? hi : j - 1;
            if (bigHi - bigLo >= 1)
                pending[depth++] = { bigLo, bigHi };
            if (smallHi - smallLo >= 1) {
                lo = smallLo;
                hi = smallHi;
                continue;
            }
        }
        if (depth == 0)
            return;
        --depth;
        lo = pending[depth].lo;
        hi = pending[depth].hi;
    }
}

// Scratch memory of the collector's stack segment, given back when the scope ends (also when a
// comparator throws).
class StackScratch {
public:
    StackScratch(tbgc::GC* gc, size_t bytes)
        : m_gc(gc)
    {
        m_memory = gc->stackAlloc(bytes, m_position);
    }
    ~StackScratch() { m_gc->stackPopTo(m_position); }
    void* memory() const { return m_memory; }

private:
    tbgc::GC* m_gc;
    tbgc::GCStackPosition m_position;
    void* m_memory;
};

} // namespace

ArraySort::ArraySort(Toplevel* toplevel, BaseObject* object, int32_t options, Compare compare, Atom function)
    : m_toplevel(toplevel)
    , m_object(object)
    , m_options(options)
    , m_compare(compare)
    , m_function(function)
{
    // The field comparator applies the descending bits itself.
    if ((options & kDescending) && compare != &ArraySort::compareFields) {
        m_innerCompare = compare;
        m_compare = &ArraySort::compareDescending;
    }
}

ArraySort::Compare ArraySort::comparatorFor(int32_t options) const
{
    if (options & kNumeric) {
        bool current = m_toplevel->core()->currentCompatibilityFlags() & kCompatibilityNumericDifference;
        return current ? &ArraySort::compareNumbers : &ArraySort::compareNumbersLegacy;
    }
    if (options & kCaseInsensitive)
        return &ArraySort::compareStringsIgnoringCase;
    return &ArraySort::compareStrings;
}

bool ArraySort::usesTextComparator() const
{
    Compare compare = m_compare == &ArraySort::compareDescending ? m_innerCompare : m_compare;
    return compare == &ArraySort::compareStrings || compare == &ArraySort::compareStringsIgnoringCase;
}

bool ArraySort::comparesNumbers() const
{
    Compare compare = m_compare == &ArraySort::compareDescending ? m_innerCompare : m_compare;
    return compare == &ArraySort::compareNumbers || compare == &ArraySort::compareNumbersLegacy;
}

Atom ArraySort::sort(Toplevel* toplevel, Atom object, ArrayObject* args)
{
    if (!atomIsObject(object))
        return undefinedAtom;
    uint32_t argc = args ? args->getLength() : 0;
    // A temporary sort only to reach comparatorFor.
    ArraySort chooser(toplevel, atomObject(object), 0, &ArraySort::compareStrings, undefinedAtom);
    int32_t options = 0;
    Compare compare = &ArraySort::compareStrings;
    Atom function = undefinedAtom;
    if (argc > 0) {
        Atom first = args->getUintProperty(0);
        if (atomIsObject(first)) {
            if (!isType(first, toplevel->core()->builtinTraits().functionTraits))
                throwCannotConvert(toplevel, first, "Function");
            function = first;
            bool bySign = toplevel->core()->currentCompatibilityFlags() & kCompatibilitySignOfFunctionResult;
            compare = bySign ? &ArraySort::compareWithFunction : &ArraySort::compareWithFunctionInteger;
            if (argc > 1) {
                Atom second = args->getUintProperty(1);
                if (!atomIsNumber(second))
                    throwCannotConvert(toplevel, second, "Number");
                options = atomToInt32(second);
            }
        } else {
            if (!atomIsNumber(first))
                throwCannotConvert(toplevel, first, "Function");
            options = atomToInt32(first);
            compare = chooser.comparatorFor(options);
        }
    }
    ArraySort run(toplevel, atomObject(object), options, compare, function);
    return run.run(nullptr, 0);
}

Atom ArraySort::sortOn(Toplevel* toplevel, Atom object, Atom names, Atom options)
{
    if (!atomIsObject(object))
        return undefinedAtom;
    MvmCore* core = toplevel->core();
    std::vector<Field> fields;
    int32_t runOptions = 0;
    if (atomIsString(names)) {
        runOptions = atomToInt32(options);
        fields.push_back({ core->internString(atomString(names)), runOptions });
    } else if (ArrayObject* list = ArrayObject::asArray(names)) {
        uint32_t count = list->getLength();
        // An Array of options pairs up with the names: one per field, the first also for the run. An
        // Array of another length pairs with nothing and leaves every field without options; any other
        // value is one number for every field.
        ArrayObject* optionList = ArrayObject::asArray(options);
        bool paired = optionList && optionList->getLength() == count;
        if (paired)
            runOptions = atomToInt32(optionList->getUintProperty(0));
        else if (!optionList)
            runOptions = atomToInt32(options);
        fields.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            String* name = core->internString(atomToString(core, list->getUintProperty(i)));
            int32_t fieldOptions = paired ? atomToInt32(optionList->getUintProperty(i)) : runOptions;
            fields.push_back({ name, fieldOptions });
        }
    }
    // The names live in the core's intern table; the vector only borrows them.
    ArraySort run(toplevel, atomObject(object), runOptions, &ArraySort::compareFields, undefinedAtom);
    return run.run(fields.data(), static_cast<uint32_t>(fields.size()));
}

Atom ArraySort::valueOf(int32_t i) const { return m_values[i]; }

Atom ArraySort::fieldValue(Atom element, String* name)
{
    Multiname multiname(m_toplevel->core()->findPublicNamespace(), name);
    return m_toplevel->lookupGetProperty(element, &multiname, m_toplevel->toVTable(element));
}

bool ArraySort::hasField(Atom element, String* name)
{
    BaseObject* object = atomObject(element);
    Multiname multiname(m_toplevel->core()->findPublicNamespace(), name);
    if (bindingKind(m_toplevel->getBinding(object->traits(), &multiname)) != kBindNone)
        return true;
    return object->hasDynamicTable() && object->hasAtomProperty(stringAtom(name));
}

Atom ArraySort::run(const Field* fields, uint32_t fieldCount)
{
    BaseObject* object = m_object;
    uint32_t n = object->getLength();
    if (n == 0 || n > kMaxLength)
        return object->toAtom();
    m_fields = fields;
    m_fieldCount = fieldCount;
    tbgc::GC* gc = m_toplevel->core()->gc();

    // Both lists are reached from this frame only; the collector sees their storage through the
    // conservative scan of the stack.
    AtomList values(gc, n);
    values.insert(0, 0, n);
    bool oneField = fieldCount == 1;
    AtomList saved(gc, oneField ? n : 0);
    if (oneField) {
        saved.insert(0, 0, n);
        m_compare = comparatorFor(fields[0].options);
        m_innerCompare = nullptr;
        if (fields[0].options & kDescending) {
            m_innerCompare = m_compare;
            m_compare = &ArraySort::compareDescending;
        }
    }
    bool numeric = comparesNumbers();

    // Excluded elements go behind the part to sort: undefined ones first, then the absent ones. They
    // are noted here, in the order the receiver is read, and placed once the index array exists.
    struct Excluded {
        uint32_t index;
        bool present;
    };
    std::vector<Excluded> excludedElements;
    for (uint32_t i = n; i-- > 0;) {
        bool excluded;
        Atom element = object->getUintProperty(i);
        if (oneField) {
            saved.set(i, element);
            excluded = !atomIsObject(element);
            values.set(i, excluded ? nullObjectAtom : fieldValue(element, fields[0].name));
        } else {
            if (numeric && !atomIsNumber(element) && std::isnan(atomToNumber(element)))
                throwCannotConvert(m_toplevel, element, "Number");
            values.set(i, element);
            excluded = atomIsUndefined(element);
        }
        if (excluded)
            excludedElements.push_back({ i, object->hasUintProperty(i) });
    }
    m_values = values.items();
    // Text comparisons of primitives convert them once here rather than in every comparison (the
    // result is the same: their conversion runs no script code); objects convert when compared.
    AtomList texts(gc, usesTextComparator() ? n : 0);
    if (usesTextComparator()) {
        MvmCore* core = m_toplevel->core();
        for (uint32_t i = 0; i < n; ++i) {
            Atom value = values.get(i);
            texts.add(atomIsObject(value) || atomIsString(value) ? value : stringAtom(atomToString(core, value)));
        }
        m_values = texts.items();
    }

    // The index array is taken after the conversions: the collector's stack memory is a root that
    // every reap of the zero-count table scans, and those conversions make many new strings.
    int32_t onStack[kStackIndexEntries];
    std::unique_ptr<StackScratch> scratch;
    int32_t* index = onStack;
    if (n > kStackIndexEntries) {
        scratch = std::make_unique<StackScratch>(gc, size_t(n) * sizeof(int32_t));
        index = static_cast<int32_t*>(scratch->memory());
    }
    for (uint32_t i = 0; i < n; ++i)
        index[i] = static_cast<int32_t>(i);
    uint32_t sortEnd = n;
    uint32_t presentEnd = n;
    for (const Excluded& excluded : excludedElements) {
        uint32_t i = excluded.index;
        int32_t moved = index[i];
        index[i] = index[sortEnd - 1];
        if (excluded.present) {
            index[--sortEnd] = moved;
        } else {
            --sortEnd;
            index[sortEnd] = index[presentEnd - 1];
            index[--presentEnd] = moved;
        }
    }

    if (sortEnd > 1 && !sortStringsDirectly(index, static_cast<int32_t>(sortEnd), n))
        quickSort(index, 0, static_cast<int32_t>(sortEnd) - 1,
            [this, index](int32_t i, int32_t j) { return compareAt(index, i, j); });

    if (m_options & kUniqueSort) {
        for (uint32_t j = 0; j + 1 < n; ++j) {
            if (compareAt(index, int32_t(j), int32_t(j + 1)) == 0)
                return integerAtom(0);
        }
    }
    if (m_options & kReturnIndexedArray) {
        ArrayObject* result = ArrayClass::of(&raisingToplevel(m_toplevel))->newArrayWithCapacity(n);
        for (uint32_t j = 0; j < n; ++j)
            result->push(integerAtom(index[j]));
        return result->toAtom();
    }
    const AtomList& source = oneField ? saved : values;
    for (uint32_t j = 0; j < presentEnd; ++j)
        object->setUintProperty(j, source.get(uint32_t(index[j])));
    for (uint32_t j = presentEnd; j < n; ++j)
        object->delUintProperty(j);
    return object->toAtom();
}

// With the string order on texts that are all strings, no comparison can run script code or
// allocate, so the strings are read once into keys and compared directly; the quicksort is the same,
// and so is every comparison's sign, so the order is the same as through the comparator.
bool ArraySort::sortStringsDirectly(int32_t* index, int32_t count, uint32_t n)
{
    bool descending = m_compare == &ArraySort::compareDescending;
    Compare compare = descending ? m_innerCompare : m_compare;
    if (compare != &ArraySort::compareStrings)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!atomIsString(m_values[index[i]]))
            return false;
    }
    // The strings stay referenced from the value list, and nothing is collected meanwhile.
    // Without memory for the keys the comparator sorts.
    std::unique_ptr<TextKey[]> keys(new (std::nothrow) TextKey[n]);
    if (!keys)
        return false;
    for (int32_t i = 0; i < count; ++i)
        keys[size_t(index[i])] = textKeyOf(atomString(m_values[index[i]]));
    const TextKey* key = keys.get();
    if (descending)
        quickSort(index, 0, count - 1,
            [index, key](int32_t i, int32_t j) { return compareTextKeys(key[index[j]], key[index[i]]); });
    else
        quickSort(index, 0, count - 1,
            [index, key](int32_t i, int32_t j) { return compareTextKeys(key[index[i]], key[index[j]]); });
    return true;
}

// ---- comparators ----

int32_t ArraySort::compareStrings(Atom a, Atom b)
{
    MvmCore* core = m_toplevel->core();
    return compareUnits(atomToString(core, a), atomToString(core, b));
}

int32_t ArraySort::compareStringsIgnoringCase(Atom a, Atom b)
{
    MvmCore* core = m_toplevel->core();
    return compareUnits(atomToString(core, a)->toLowerCase(), atomToString(core, b)->toLowerCase());
}

int32_t ArraySort::compareNumbers(Atom a, Atom b)
{
    if (atomIsInteger(a) && atomIsInteger(b))
        return signOf(double(atomIntegerValue(a)) - double(atomIntegerValue(b)));
    return compareDoubles(atomToNumber(a), atomToNumber(b));
}

// Older content compared two integers by the wrapped difference of their 32-bit tagged words.
int32_t ArraySort::compareNumbersLegacy(Atom a, Atom b)
{
    if (atomIsInteger(a) && atomIsInteger(b))
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    return compareDoubles(atomToNumber(a), atomToNumber(b));
}

// A comparator may sort again: the stack is checked before each call.
int32_t ArraySort::compareWithFunction(Atom a, Atom b)
{
    m_toplevel->core()->checkNativeStack(m_toplevel);
    Atom argv[3] = { m_object->toAtom(), a, b };
    double result = atomToNumber(atomObject(m_function)->call(2, argv));
    return std::isnan(result) ? 0 : signOf(result);
}

int32_t ArraySort::compareWithFunctionInteger(Atom a, Atom b)
{
    m_toplevel->core()->checkNativeStack(m_toplevel);
    Atom argv[3] = { m_object->toAtom(), a, b };
    Atom result = atomObject(m_function)->call(2, argv);
    if (atomIsInteger(result))
        return signOf(atomIntegerValue(result));
    double value = atomToNumber(result);
    return std::isnan(value) ? 0 : signOf(std::trunc(value));
}

int32_t ArraySort::compareDescending(Atom a, Atom b) { return (this->*m_innerCompare)(b, a); }

int32_t ArraySort::compareFields(Atom a, Atom b)
{
    bool aObject = atomIsObject(a);
    bool bObject = atomIsObject(b);
    if (aObject && bObject) {
        MvmCore* core = m_toplevel->core();
        for (uint32_t f = 0; f < m_fieldCount; ++f) {
            const Field& field = m_fields[f];
            Atom va = fieldValue(a, field.name);
            Atom vb = fieldValue(b, field.name);
            int32_t result;
            bool aUndefined = atomIsUndefined(va);
            bool bUndefined = atomIsUndefined(vb);
            if (aUndefined || bUndefined) {
                if (!aUndefined)
                    result = -1;
                else if (!bUndefined)
                    result = 1;
                else
                    result = int32_t(hasField(b, field.name)) - int32_t(hasField(a, field.name));
            } else if (field.options & kNumeric) {
                result = compareDoubles(atomToNumber(va), atomToNumber(vb));
            } else {
                String* sa = atomToString(core, va);
                String* sb = atomToString(core, vb);
                if (field.options & kCaseInsensitive) {
                    sa = sa->toLowerCase();
                    sb = sb->toLowerCase();
                }
                result = compareUnits(sa, sb);
            }
            if (result)
                return (field.options & kDescending) ? -result : result;
        }
        return 0;
    }
    int32_t result = bObject ? 1 : (aObject ? -1 : 0);
    return (m_options & kDescending) ? -result : result;
}

} // namespace mvmplus
