// The Array class (252): the constructor, its methods and the sort engine behind sort and sortOn.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tapestry {

namespace {

// A new array held by a counted reference until the routine hands it over as its result.
class HeldArray {
public:
    // Takes a counted reference to a new empty array, which the destructor gives back. Routines
    // that return early, or that fill an array over many stores, therefore need no release of
    // their own.
    explicit HeldArray(ClassicPlayer& player)
    {
        m_atom.setObjectRetained(ScriptObject::newScriptArray(player, 0), player);
    }
    ~HeldArray() { m_atom.release(); }
    // Not copyable: a copy of the raw atom would release the same reference a second time.
    HeldArray(const HeldArray&) = delete;
    HeldArray& operator=(const HeldArray&) = delete;
    ScriptObject* get() const { return objectOf(m_atom); }
    // Results are uncounted: the call's stack push takes the reference.
    void giveTo(NativeCallInfo* info) const { info->result.copyRaw(m_atom); }

private:
    ScriptAtom m_atom;
};

// The same test as reports() in Arrays.cpp. The two have to agree, or a method could announce a
// change whose element stores then go unreported, or the other way round.
bool observed(const ScriptObject* object)
{
    return object->kind() == ScriptObject::kSharedObjectData || object->auxData().listenerList;
}

// Looks through a member's box first, so a bound member that holds a number counts as a number
// too.
bool isNumberAtom(ScriptAtom value)
{
    uintptr_t tag = value.unboxed().tag();
    return tag == ScriptAtom::kInteger || tag == ScriptAtom::kNumber;
}

// The caller must have checked isNumberAtom first: anything that is not an integer atom is read as
// a number block.
double numberOf(ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kInteger ? plain.integerValue() : plain.numberValue();
}

// Gives a default atom when the index is negative, at or beyond the length, or has no member,
// because getElement then leaves its output alone.
ScriptAtom elementOf(ScriptObject* object, int32_t index)
{
    ScriptAtom value;
    object->getElement(index, &value);
    return value;
}

ScriptAtom textResult(ClassicPlayer& player, const std::u16string& text)
{
    // The last argument marks the string as old content when the content version is 5 or lower.
    StringRep16* string = StringRep16::create(
        player.collector(), text.data(), static_cast<int32_t>(text.size()), player.contentVersion() <= 5);
    ScriptAtom atom;
    atom.setStringRep(string);
    return atom;
}

// Builds the text in one buffer and makes a single script string at the end. A null separator puts
// nothing between the elements, and an element that converts to no string adds nothing, though its
// separator stays.
void joinElements(NativeCallInfo* info, ScriptObject* self, StringRep16* separator)
{
    ClassicPlayer& player = *info->player;
    std::u16string text;
    // The length is read once. Should a conversion shorten the array, elementOf hands back default
    // atoms for the indexes that are gone.
    int32_t n = self->getLength();
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && separator)
            text.append(separator->chars(), static_cast<size_t>(separator->length()));
        StringRep16* element = scriptAtomToStringObject(player, elementOf(self, i));
        if (element)
            text.append(element->chars(), static_cast<size_t>(element->length()));
    }
    info->result = textResult(player, text);
}

// Bit flags that scripts add together. For example 18 is 2 + 16: sortMethod turns the 2 into a
// reversal after the sort and leaves 16, a numeric comparison.
constexpr int32_t kCaseInsensitive = 1;
constexpr int32_t kDescending = 2;
constexpr int32_t kUniqueSort = 4;
constexpr int32_t kReturnIndexedArray = 8;
constexpr int32_t kNumeric = 16;

// One key of a sort by fields. Of its options compareValues reads the case, descending and numeric
// bits; the unique and index bits count only in SortEngine::options.
struct SortField {
    StringRep16* name;
    int32_t options;
};

// Sorts indirectly: the values are copied once into m_values and stay put, while m_order, a list
// of positions in m_values, is rearranged. The array itself is untouched until finish writes the
// result, so a compare function that changes the array does not disturb the sort. The caller sets
// the public fields before run; a compare function takes precedence over the fields, and the
// fields over a plain comparison of values.
class SortEngine {
public:
    SortEngine(NativeCallInfo* info)
        : m_player(*info->player)
        , m_movie(info->movie)
    {
    }

    ScriptObject* compareFunction = nullptr;
    // The unique and index bits are read from here in finish, whatever the comparison mode. The
    // callers strip kDescending before run and pass it as the reverse flag instead.
    int32_t options = 0;
    bool byFields = false;
    // Keys in order of weight: a later field is looked at only when the earlier ones compare
    // equal.
    std::vector<SortField> fields;

    // Sorts the array; the result as the routine gives it.
    void run(NativeCallInfo* info, ScriptObject* array, bool reverse)
    {
        int32_t count = array->getLength();
        // A length that is negative or at least 1073741824 ends the call with the array unsorted
        // and the result as it was.
        if (count < 0 || count >= (1 << 30))
            return;
        // The calling movie is marked as sorting while the values are read and ordered.
        void* clip = m_movie ? m_movie->getDisplayObject() : nullptr;
        // The former state is kept and put back below, so a sort started from inside a compare
        // function does not clear the mark of the sort around it.
        const bool wasSorting = clip && m_player.setClipMovieSorting(clip, true);
        // Sized once, before the root below takes the address of the storage. The vector must not
        // grow or shrink while that root exists.
        m_values.assign(static_cast<size_t>(count), ScriptAtom());
        // The copies stay visible to the collector while compare functions run.
        tbgc::GCRoot root(m_player.collector(), m_values.data(), m_values.size() * sizeof(ScriptAtom));
        // An index without a member keeps its default atom and takes part in the sort as such. The
        // references taken by assign are given back at the end of run.
        for (int32_t i = 0; i < count; ++i) {
            if (MemberSlot* slot = array->findMember(array->indexName(i)))
                m_values[static_cast<size_t>(i)].assign(slot->value);
        }
        m_order.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            m_order[static_cast<size_t>(i)] = i;
        if (count > 0)
            quicksort(0, count - 1);
        if (clip)
            m_player.setClipMovieSorting(clip, wasSorting);
        // Descending order is made by turning the finished order round, which also covers a
        // compare function, since that never sees the options. Elements that compare equal change
        // places as well.
        if (reverse)
            std::reverse(m_order.begin(), m_order.end());
        finish(info, array, count);
        for (ScriptAtom& value : m_values)
            value.release();
    }

private:
    void finish(NativeCallInfo* info, ScriptObject* array, int32_t count)
    {
        // Equal values end up next to each other after the sort, so comparing neighbours is
        // enough. The first equal pair makes the result 0 and leaves the array unchanged, and this
        // comes before the index list is considered.
        if (options & kUniqueSort) {
            for (int32_t i = 1; i < count; ++i) {
                if (compare(at(i - 1), at(i)) == 0) {
                    info->result.setInt(0, m_player);
                    return;
                }
            }
        }
        // Returns the old positions in their new order and leaves the array alone: for 3, 1, 2 in
        // ascending order the result is 1, 2, 0.
        if (options & kReturnIndexedArray) {
            HeldArray indexes(m_player);
            for (int32_t i = 0; i < count; ++i) {
                ScriptAtom index;
                index.setInt(m_order[static_cast<size_t>(i)], m_player);
                indexes.get()->appendElement(index, 0);
            }
            indexes.giveTo(info);
            return;
        }
        // Elements already in place are not stored again. The others can be overwritten in any
        // order because the values come from m_values, which holds its own references.
        for (int32_t i = 0; i < count; ++i) {
            int32_t from = m_order[static_cast<size_t>(i)];
            if (from != i)
                array->setElement(i, m_values[static_cast<size_t>(from)]);
        }
        info->result.copyRaw(info->thisAtom);
    }

    // The value that currently stands at a position of the order, not the element at that index of
    // the array.
    ScriptAtom at(int32_t position) const
    {
        return m_values[static_cast<size_t>(m_order[static_cast<size_t>(position)])];
    }
    void exchange(int32_t a, int32_t b) { std::swap(m_order[static_cast<size_t>(a)], m_order[static_cast<size_t>(b)]); }

    // The smaller part recursively, the larger in the loop: the same exchanges with a bounded depth.
    void quicksort(int32_t lo, int32_t hi)
    {
        // Sorts the positions lo to hi inclusive, with the first value as the pivot. For 3, 1, 2
        // the pivot 3 is greater than both others, so i and j meet at 2 and the pivot is exchanged
        // to the end, giving 2, 1, 3. The remaining pair is then exchanged, giving 1, 2, 3.
        while (lo < hi) {
            if (hi - lo == 1) {
                if (compare(at(lo), at(hi)) > 0)
                    exchange(lo, hi);
                return;
            }
            ScriptAtom pivot = at(lo);
            int32_t i = lo + 1;
            int32_t j = hi;
            for (;;) {
                // Both scans ask only whether the pivot is greater, so a NaN from a compare
                // function counts as not greater. The bounds i < j and lo < j keep the positions
                // in range even when the function contradicts itself.
                while (i < j && compare(pivot, at(i)) > 0)
                    ++i;
                while (lo < j && !(compare(pivot, at(j)) > 0))
                    --j;
                if (i >= j)
                    break;
                exchange(i, j);
            }
            // Position j now holds a value smaller than the pivot, or is lo itself. The exchange
            // puts the pivot at its final place, so neither part below includes it.
            if (lo != j)
                exchange(lo, j);
            if (j - lo < hi - j) {
                quicksort(lo, j - 1);
                lo = j + 1;
            } else {
                quicksort(j + 1, hi);
                hi = j - 1;
            }
        }
    }

    // Positive when a belongs after b, negative when before, 0 when equal.
    double compare(ScriptAtom a, ScriptAtom b)
    {
        if (compareFunction)
            return callCompare(a, b);
        if (!byFields)
            return compareValues(a, b, options);
        ScriptObject* left = objectOf(a);
        ScriptObject* right = objectOf(b);
        // If either element is not an object there are no members to look up, so the two values
        // are compared directly with the options of the first field.
        if (!left || !right)
            return compareValues(a, b, fields.empty() ? 0 : fields.front().options);
        for (const SortField& field : fields) {
            MemberSlot* x = left->findMember(field.name);
            MemberSlot* y = right->findMember(field.name);
            // A field missing from both objects decides nothing. If one object lacks it, a default
            // atom stands in for its value.
            if (!x && !y)
                continue;
            double result = compareValues(x ? x->value : ScriptAtom(), y ? y->value : ScriptAtom(), field.options);
            if (result != 0)
                return result;
        }
        return 0;
    }

    double callCompare(ScriptAtom a, ScriptAtom b)
    {
        ClassicState& state = m_player.classic();
        // Pushed in reverse, so that a is on top of the stack as the first argument. The pop below
        // takes the one value the call leaves behind.
        state.stack.push(b);
        state.stack.push(a);
        callFunctionAndRunActions(m_player, nullptr, m_movie, nullptr, 2, false, compareFunction);
        ScriptAtom result = state.stack.pop();
        return scriptAtomToNumber(m_player, result);
    }

    double compareValues(ScriptAtom a, ScriptAtom b, int32_t fieldOptions)
    {
        // The sign turns negative only for a field given its own options in a sortOn list;
        // elsewhere kDescending has been stripped before the sort.
        double sign = (fieldOptions & kDescending) ? -1 : 1;
        // Numeric order needs two numbers; a mixed pair falls back to text. As text, 10 comes
        // before 9, because '1' is 49 and '9' is 57, a difference of -8. As numbers, 10 comes
        // after 9. NaN compares equal to any number here.
        if ((fieldOptions & kNumeric) && isNumberAtom(a) && isNumberAtom(b)) {
            double x = numberOf(a);
            double y = numberOf(b);
            return x > y ? sign : x < y ? -sign : 0;
        }
        StringRep16* x = scriptAtomToStringObject(m_player, a);
        StringRep16* y = scriptAtomToStringObject(m_player, b);
        int32_t xn = x ? x->length() : 0;
        int32_t yn = y ? y->length() : 0;
        bool fold = fieldOptions & kCaseInsensitive;
        for (int32_t i = 0; i < xn && i < yn; ++i) {
            char16_t p = x->chars()[i];
            char16_t q = y->chars()[i];
            if (fold) {
                p = upperCaseUnit(p);
                q = upperCaseUnit(q);
            }
            if (p != q)
                return sign * (static_cast<int32_t>(p) - static_cast<int32_t>(q));
        }
        // A longer string differs from a shorter one at the shorter one's end (a zero unit there).
        if (xn != yn) {
            // With "ab" against "abc", p is 0 and q is 'c', 99, so the result is -99 and the
            // shorter string comes first.
            int32_t p = xn > yn ? (fold ? upperCaseUnit(x->chars()[yn]) : x->chars()[yn]) : 0;
            int32_t q = yn > xn ? (fold ? upperCaseUnit(y->chars()[xn]) : y->chars()[xn]) : 0;
            return sign * (p - q);
        }
        return 0;
    }

    ClassicPlayer& m_player;
    ScriptObject* m_movie;
    std::vector<ScriptAtom> m_values;
    std::vector<int32_t> m_order;
};

int32_t optionsOf(ClassicPlayer& player, ScriptAtom value) { return toInt32(player, value); }

// Accepts a compare function, a number of options, or a function followed by options. Any other
// first argument ends the call without sorting and without setting the result; with no arguments
// the order is ascending by text.
void sortMethod(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    SortEngine engine(info);
    if (info->argc > 0) {
        ScriptAtom first = info->args[0];
        if (first.unboxed().tag() == ScriptAtom::kObject) {
            engine.compareFunction = objectOf(first);
            if (!engine.compareFunction)
                return;
        } else if (isNumberAtom(first)) {
            engine.options = optionsOf(player, first);
        } else {
            return;
        }
        // A numeric second argument replaces the options, also those taken from a numeric first
        // argument.
        if (info->argc > 1 && isNumberAtom(info->args[1]))
            engine.options = optionsOf(player, info->args[1]);
    }
    // The descending bit must leave the options here. If it stayed, compareValues would negate its
    // result and run would reverse the order again, which cancels out.
    bool reverse = engine.options & kDescending;
    engine.options &= ~kDescending;
    engine.run(info, self, reverse);
}

// Takes one field name or an array of names, then options as one number for all fields or as an
// array with one entry per field. Without arguments nothing is sorted.
void sortOnMethod(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 1)
        return;
    SortEngine engine(info);
    engine.byFields = true;
    bool reverse = false;
    ScriptAtom first = info->args[0];
    ScriptObject* names = objectOf(first);
    // Field names are interned before the sort, so the lookups in compare reuse one string per
    // field. A value with no text becomes the empty name.
    auto interned = [&](ScriptAtom value) {
        StringRep16* text = scriptAtomToStringObject(player, value);
        return text ? player.classic().names.intern(text->chars(), text->length(), text->isOldContent())
                    : player.classic().name.empty;
    };
    // A first argument that is not an object is a single field name. An object that is not an
    // array adds no fields, so two object elements then compare equal.
    if (!names) {
        int32_t options = 0;
        if (info->argc > 1 && isNumberAtom(info->args[1]))
            options = optionsOf(player, info->args[1]);
        reverse = options & kDescending;
        engine.fields.push_back({ interned(first), options & ~kDescending });
        engine.options = options & ~kDescending;
    } else if (names->kind() == ScriptObject::kArray) {
        int32_t count = names->getLength();
        for (int32_t i = 0; i < count; ++i)
            engine.fields.push_back({ interned(elementOf(names, i)), 0 });
        ScriptObject* list = info->argc > 1 ? objectOf(info->args[1]) : nullptr;
        // One value for all fields: its descending bit reverses the whole result.
        if (info->argc > 1 && !list) {
            int32_t options = optionsOf(player, info->args[1]);
            reverse = options & kDescending;
            for (SortField& field : engine.fields)
                field.options = options & ~kDescending;
            engine.options = options & ~kDescending;
        } else if (list && list->kind() == ScriptObject::kArray && list->getLength() == count) {
            for (int32_t i = 0; i < count; ++i)
                engine.fields[static_cast<size_t>(i)].options = optionsOf(player, elementOf(list, i));
            // The unique and index bits for the whole sort come from the first field's entry.
            if (count > 0)
                engine.options = engine.fields.front().options & ~kDescending;
        }
    }
    engine.run(info, self, reverse);
}

// Rebuilds the array instead of moving elements in place: kept collects the head, the inserted
// values and the tail, and self is then emptied and refilled. For a, b, c, d, e with the arguments
// 1, 2, x, kept is a, x, d, e and the result is b, c. An undefined start or count, or a negative
// count, ends the call before anything is changed.
void spliceMethod(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 1 || info->args[0].unboxed().isUndefined())
        return;
    int32_t n = self->getLength();
    int32_t start = toInt32(player, info->args[0]);
    // A negative start counts from the end: with n = 5, -2 becomes 3. The outcome lies between 0
    // and n, so n - start below cannot be negative.
    start = start < 0 ? std::max(0, n + start) : std::min(start, n);
    int32_t deleteCount = n - start;
    if (info->argc > 1) {
        if (info->args[1].unboxed().isUndefined())
            return;
        int32_t asked = toInt32(player, info->args[1]);
        if (asked < 0)
            return;
        deleteCount = std::min(asked, n - start);
    }
    HeldArray kept(player);
    HeldArray removed(player);
    for (int32_t i = 0; i < start; ++i)
        kept.get()->appendElement(elementOf(self, i), 0);
    for (int32_t i = 2; i < info->argc; ++i)
        kept.get()->appendElement(info->args[i], 0);
    for (int32_t i = start; i < start + deleteCount; ++i)
        removed.get()->appendElement(elementOf(self, i), 0);
    for (int32_t i = start + deleteCount; i < n; ++i)
        kept.get()->appendElement(elementOf(self, i), 0);
    // By now both held arrays refer to the elements, so emptying self does not lose them.
    self->setLength(0, false);
    int32_t keptCount = kept.get()->getLength();
    for (int32_t i = 0; i < keptCount; ++i)
        self->appendElement(elementOf(kept.get(), i), 0);
    removed.giveTo(info);
}

// Called as a constructor it turns the new object itself into an array; called as a plain function
// it makes one and returns it.
void constructArray(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* self = nullptr;
    std::unique_ptr<HeldArray> made;
    if (info->isConstruct) {
        self = objectOf(info->thisAtom);
        // An object that is not plain keeps its kind and is left alone.
        if (!isPlainObject(self))
            return;
    } else {
        made = std::make_unique<HeldArray>(player);
        self = made->get();
    }
    // The kind has to be set before the elements, since appendElement and setLength act
    // differently for other kinds.
    self->setKind(ScriptObject::kArray);
    // A single number is a length, not an element: an argument of 5 gives length 5 and no members.
    // Two numbers are two elements.
    if (info->argc == 1 && isNumberAtom(info->args[0])) {
        self->setLength(toInt32(player, info->args[0]), true);
    } else {
        for (int32_t i = 0; i < info->argc; ++i)
            self->appendElement(info->args[i], 0);
        if (info->argc == 0)
            self->setLength(0, true);
    }
    if (made)
        made->giveTo(info);
}

} // namespace

// Brings both ends into 0 to n, with end never below start. With n = 5, -3 and -1 become 2 and 4,
// which selects the elements 2 and 3; 4 and 1 become 4 and 4, an empty range.
void normaliseSliceRange(int32_t n, int32_t& start, int32_t& end)
{
    start = start < 0 ? std::max(0, n + start) : std::min(start, n);
    end = end < 0 ? std::max(0, n + end) : std::min(end, n);
    end = std::max(end, start);
}

// Dispatches on the method index. Apart from the constructor, the methods need an object as this
// but do not ask for the array kind, so they also work on other objects that have a "length".
void arrayClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    int32_t method = info->methodIndex;
    if (method == 0) {
        constructArray(info);
        return;
    }
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self)
        return;
    ClassicState& state = player.classic();
    // The methods listed here can change self; 3, 6, 7 and 9 only read it. The notice goes out
    // before the arguments are looked at, so a call that ends up changing nothing sends it too.
    switch (method) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 8:
    case 10:
    case 11:
    case 12:
        if (observed(self) && state.sharedObjectChanged)
            state.sharedObjectChanged(self);
        break;
    default:
        break;
    }
    switch (method) {
    case 1: {
        for (int32_t i = 0; i < info->argc; ++i)
            self->appendElement(info->args[i], 0);
        info->result.setInt(self->getLength(), player);
        return;
    }
    case 2:
        self->popElement(&info->result);
        return;
    case 3: {
        HeldArray joined(player);
        int32_t n = self->getLength();
        for (int32_t i = 0; i < n; ++i)
            joined.get()->appendElement(elementOf(self, i), 0);
        for (int32_t a = 0; a < info->argc; ++a) {
            ScriptObject* other = objectOf(info->args[a]);
            // Arrays are flattened one level: 1, 2 joined with the array 3, [4] and the value 5
            // gives 1, 2, 3, [4], 5.
            if (other && other->kind() == ScriptObject::kArray) {
                int32_t m = other->getLength();
                for (int32_t i = 0; i < m; ++i)
                    joined.get()->appendElement(elementOf(other, i), 0);
            } else {
                joined.get()->appendElement(info->args[a], 0);
            }
        }
        joined.giveTo(info);
        return;
    }
    case 4: {
        ScriptAtom first;
        self->getElement(0, &first);
        // Held while the elements move over its member.
        ScriptAtom held;
        held.assign(first);
        self->shiftElements(-1);
        info->result.copyRaw(held);
        held.release();
        return;
    }
    case 5: {
        // The shift opens argc places at the front, which the stores then fill in argument order.
        // On an empty array the shift does nothing and the stores create the members.
        if (info->argc > 0) {
            self->shiftElements(info->argc);
            for (int32_t i = 0; i < info->argc; ++i)
                self->setElement(i, info->args[i]);
        }
        info->result.setInt(self->getLength(), player);
        return;
    }
    case 6: {
        int32_t n = self->getLength();
        // An argument that is missing or undefined selects the start or the end of the array.
        int32_t start = info->argc > 0 && !info->args[0].unboxed().isUndefined() ? toInt32(player, info->args[0]) : 0;
        int32_t end = info->argc > 1 && !info->args[1].unboxed().isUndefined() ? toInt32(player, info->args[1]) : n;
        normaliseSliceRange(n, start, end);
        HeldArray part(player);
        for (int32_t i = start; i < end; ++i)
            SetMember(part.get(), part.get()->indexName(i - start), elementOf(self, i), 0);
        part.giveTo(info);
        return;
    }
    case 7:
    case 9: {
        // Method 9 ignores its arguments and joins with a comma, as method 7 does when it is given
        // none.
        StringRep16* separator = method == 7 && info->argc > 0 ? scriptAtomToStringObject(player, info->args[0])
                                                               : player.classic().intern(",");
        joinElements(info, self, separator);
        return;
    }
    case 8:
        spliceMethod(info, self);
        return;
    case 10:
        sortMethod(info, self);
        return;
    case 11: {
        int32_t n = self->getLength();
        // Each step exchanges two mirrored elements, so an odd length leaves the middle one alone:
        // with 5 elements the pairs are 0 and 4, then 1 and 3.
        for (int32_t i = 0; i < n / 2; ++i) {
            ScriptAtom low;
            ScriptAtom high;
            // Both values need references of their own, because setElement deletes the old member
            // before it stores the new one.
            low.assign(elementOf(self, i));
            high.assign(elementOf(self, n - 1 - i));
            self->setElement(i, high);
            self->setElement(n - 1 - i, low);
            low.release();
            high.release();
        }
        info->result.copyRaw(info->thisAtom);
        return;
    }
    case 12:
        sortOnMethod(info, self);
        return;
    default:
        return;
    }
}

} // namespace tapestry
