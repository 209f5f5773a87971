// The static natives of Array on arrays and on plain objects with a length, and the sort engine.

#include "generated/builtin/BuiltinLibrary/Array.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "tests/runtime/vm/builtins/ArrayTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

using namespace builtin::native;

// Adds no state of its own; it names the suite and serves as the base of the sort tests.
class ArrayNativesTest : public ArrayBlockTest { };

TEST_F(ArrayNativesTest, ConcatFlattensArrayArgumentsOneLevel)
{
    // The last argument is an array that holds inner. Flattening removes the outer array and
    // stops, so the result must contain inner's own atom and not its element 4.
    ArrayObject* inner = array(ints({ 4 }));
    ArrayObject* result = Array_static__concat(toplevel, array({})->toAtom(),
        args({ integerAtom(1), array(ints({ 2, 3 }))->toAtom(), array({ inner->toAtom() })->toAtom() }));
    EXPECT_EQ(
        elements(result), (std::vector<Atom> { integerAtom(1), integerAtom(2), integerAtom(3), inner->toAtom() }));

    // A receiver that is not an Array contributes nothing; holes of an argument stay holes.
    result = Array_static__concat(
        toplevel, listObject(ints({ 9 }))->toAtom(), args({ array({ kHole, integerAtom(5) })->toAtom() }));
    EXPECT_EQ(elements(result), (std::vector<Atom> { kHole, integerAtom(5) }));
}

TEST_F(ArrayNativesTest, SliceAndSpliceClampTheirPositions)
{
    Atom list = array(ints({ 1, 2, 3 }))->toAtom();
    // Negative positions count from the end and are then clamped to the range 0 to 3. Start -2
    // becomes 1 and the end 4294967295 becomes 3, giving 2 and 3. NaN counts as 0, start 5 becomes
    // 3 and leaves nothing, and -100 becomes 0. Slicing does not change the list, so the rows can
    // share it.
    const struct {
        double start, end;
        std::vector<int32_t> expected;
    } slices[] = {
        { -2, 4294967295.0, { 2, 3 } },
        { std::nan(""), 2, { 1, 2 } },
        { 5, 9, {} },
        { -100, -1, { 1, 2 } },
    };
    for (const auto& c : slices) {
        std::vector<Atom> expected;
        for (int32_t v : c.expected)
            expected.push_back(integerAtom(v));
        EXPECT_EQ(elements(Array_static__slice(toplevel, list, c.start, c.end)), expected) << c.start;
    }
    // An integer receiver gives null, not an empty array.
    EXPECT_EQ(Array_static__slice(toplevel, integerAtom(1), 0, 1), nullptr);

    // splice with only the start removes everything from it, on an array and on a plain object.
    for (BaseObject* target : { static_cast<BaseObject*>(array(ints({ 1, 2, 3 }))), listObject(ints({ 1, 2, 3 })) }) {
        ArrayObject* removed = Array_static__splice(toplevel, target->toAtom(), args(ints({ 1 })));
        EXPECT_EQ(elements(removed), ints({ 2, 3 }));
        EXPECT_EQ(elements(target), ints({ 1 }));
    }
    // Insert more than removed, and fewer.
    for (BaseObject* target : { static_cast<BaseObject*>(array(ints({ 1, 2, 3 }))), listObject(ints({ 1, 2, 3 })) }) {
        Array_static__splice(toplevel, target->toAtom(), args(ints({ 1, 1, 7, 8 })));
        EXPECT_EQ(elements(target), ints({ 1, 7, 8, 3 }));
        // Works on the result of the splice before it. Start -3 in a list of length 4 is index 1,
        // so 7 and 8 leave and 9 takes their place.
        ArrayObject* removed = Array_static__splice(toplevel, target->toAtom(), args(ints({ -3, 2, 9 })));
        EXPECT_EQ(elements(removed), ints({ 7, 8 }));
        EXPECT_EQ(elements(target), ints({ 1, 9, 3 }));
    }
    // Without arguments the answer is null, which differs from the empty array returned when a
    // splice has a start but removes nothing.
    EXPECT_EQ(Array_static__splice(toplevel, array(ints({ 1 }))->toAtom(), args({})), nullptr);
}

TEST_F(ArrayNativesTest, GenericOperationsWorkOnAnyObjectWithALength)
{
    // The calls build on one another, so their order matters: pop leaves 1, 2, 3, shift leaves 2,
    // 3, and reverse gives 3, 2.
    BaseObject* object = listObject(ints({ 1, 2, 3, 4 }));
    EXPECT_EQ(Array_static__pop(toplevel, object->toAtom()), integerAtom(4));
    EXPECT_EQ(Array_static__shift(toplevel, object->toAtom()), integerAtom(1));
    Array_static__reverse(toplevel, object->toAtom());
    EXPECT_EQ(elements(object), ints({ 3, 2 }));
    EXPECT_FALSE(object->hasUintProperty(2)) << "pop and shift delete the old last index";
    EXPECT_EQ(Array_static__indexOf(object->toAtom(), integerAtom(2), 0), 1);
    // Receivers that are not objects raise no error here: pop answers undefined, and reverse hands
    // the string back as it came.
    EXPECT_EQ(Array_static__pop(toplevel, undefinedAtom), undefinedAtom);
    EXPECT_EQ(Array_static__reverse(toplevel, name("ab")), name("ab"));
}

TEST_F(ArrayNativesTest, ShiftAndUnshiftUseTheDenseFastPaths)
{
    ArrayObject* list = array({ kHole, integerAtom(2) });
    EXPECT_EQ(Array_static__shift(toplevel, list->toAtom()), undefinedAtom) << "a leading hole";
    EXPECT_EQ(elements(list), ints({ 2 }));
    // A hole passed as an argument is inserted as a hole and still counts towards the returned
    // length: one element plus two arguments makes 3.
    EXPECT_EQ(Array_static__unshift(toplevel, list->toAtom(), args({ integerAtom(0), kHole })), 3u);
    EXPECT_EQ(elements(list), (std::vector<Atom> { integerAtom(0), kHole, integerAtom(2) }));
    EXPECT_EQ(Array_static__unshift(toplevel, list->toAtom(), args(ints({ -1 }))), 4u);
    EXPECT_EQ(list->getUintProperty(0), integerAtom(-1));
    EXPECT_EQ(list->getUintProperty(3), integerAtom(2));
}

// The dense fast paths keep holes where they were: unstored ones at the ends of a list as well.
TEST_F(ArrayNativesTest, FastPathsKeepHolesInPlace)
{
    // Raising the length stores nothing, so indexes 1 and 2 are holes beyond the stored elements.
    // The other list has its holes before the first stored element, at index 2. Joined, that
    // element lands at 3 + 2 = 5.
    ArrayObject* tailHoles = array(ints({ 1 }));
    tailHoles->setLength(3);
    ArrayObject* headHoles = array({});
    headHoles->setUintProperty(2, integerAtom(4));
    ArrayObject* joined = Array_static__concat(toplevel, tailHoles->toAtom(), args({ headHoles->toAtom() }));
    EXPECT_EQ(elements(joined), (std::vector<Atom> { integerAtom(1), kHole, kHole, kHole, kHole, integerAtom(4) }));
    // Four holes in a row must not push the result out of the dense form.
    EXPECT_TRUE(joined->isDense());

    // A splice inside a list that starts above 0.
    ArrayObject* list = array({});
    list->setUintProperty(5, integerAtom(5));
    list->setUintProperty(6, integerAtom(6));
    // The element at index 5 is replaced by two, so the 6 behind it moves from index 6 to 7 and
    // the length grows from 7 to 8. The five leading holes stay.
    ArrayObject* removed = Array_static__splice(toplevel, list->toAtom(), args(ints({ 5, 1, 7, 8 })));
    EXPECT_EQ(elements(removed), ints({ 5 }));
    EXPECT_EQ(elements(list),
        (std::vector<Atom> { kHole, kHole, kHole, kHole, kHole, integerAtom(7), integerAtom(8), integerAtom(6) }));

    // Unshifting an array whose last elements are holes leaves the gap before the old first element.
    ArrayObject* target = array({});
    target->setUintProperty(1, integerAtom(9));
    ArrayObject* front = array(ints({ 0 }));
    front->setLength(2);
    // The array itself is passed as the argument list, so its unstored last position reaches
    // unshift. Two arguments move the 9 from index 1 to 3.
    EXPECT_EQ(Array_static__unshift(toplevel, target->toAtom(), front), 4u);
    EXPECT_EQ(elements(target), (std::vector<Atom> { integerAtom(0), kHole, kHole, integerAtom(9) }));
}

// Splices outside the dense list keep holes as holes, on sparse arrays and on plain objects alike.
TEST_F(ArrayNativesTest, SparseSplicesMoveOnlyThePresentElements)
{
    const Atom a = integerAtom(10), b = integerAtom(11), c = integerAtom(12), x = integerAtom(1), y = integerAtom(2);
    const std::vector<Atom> source = { kHole, a, kHole, b, kHole, kHole, c };
    // The source has length 7 with elements at 1, 3 and 6. In the row that starts at 0, removes 3
    // and inserts x, the later elements move by -2, from 3 to 1 and from 6 to 4, and the length
    // becomes 5. Other rows move the tail up, or have no tail left to move.
    const struct {
        std::vector<Atom> arguments;
        std::vector<Atom> removed;
        std::vector<Atom> result;
    } cases[] = {
        { ints({ 0, 2 }), { kHole, a }, { kHole, b, kHole, kHole, c } },
        { ints({ 2, 2 }), { kHole, b }, { kHole, a, kHole, kHole, c } },
        { { integerAtom(1), integerAtom(1), x, y }, { a }, { kHole, x, y, kHole, b, kHole, kHole, c } },
        { { integerAtom(0), integerAtom(3), x }, { kHole, a, kHole }, { x, b, kHole, kHole, c } },
        { { integerAtom(6), integerAtom(0), x, y }, {}, { kHole, a, kHole, b, kHole, kHole, x, y, c } },
        { ints({ 4 }), { kHole, kHole, c }, { kHole, a, kHole, b } },
    };
    // From here c is the table row and hides the atom c, which has already served its purpose in
    // the table.
    for (const auto& c : cases) {
        ArrayObject* sparse = array(source);
        // Forces the array out of its dense form, so that the splice cannot take the dense path.
        sparse->convertToSparse();
        for (BaseObject* target : { static_cast<BaseObject*>(sparse), listObject({}) }) {
            if (target != sparse) {
                for (uint32_t i = 0; i < source.size(); ++i) {
                    // Holes are skipped, not stored, so that on the plain object they are truly
                    // absent properties. Storing to an index does not raise a plain object's
                    // length, which is why it is set afterwards.
                    if (source[i] != kHole)
                        target->setUintProperty(i, source[i]);
                }
                target->setLength(static_cast<uint32_t>(source.size()));
            }
            ArrayObject* removed = Array_static__splice(toplevel, target->toAtom(), args(c.arguments));
            EXPECT_EQ(elements(removed), c.removed) << atomIntegerValue(c.arguments[0]);
            EXPECT_EQ(elements(target), c.result) << atomIntegerValue(c.arguments[0]);
        }
    }
}

// A splice at the front of an array whose length is near 2^32 costs what its few elements cost.
TEST_F(ArrayNativesTest, SplicingAHugeSparseArrayWalksOnlyItsElements)
{
    ArrayObject* huge = array({});
    huge->setLength(4294967295u);
    huge->setUintProperty(5, integerAtom(1));
    huge->setUintProperty(4000000000u, integerAtom(2));
    // Read after both elements are stored, so the difference at the end covers the two splices and
    // not the setup.
    uint64_t before = core->gc()->bytesInUse();

    // Removes index 0, which is a hole. The removed array gets length 1 but no element, and the
    // two stored elements move down by one, from 5 to 4 and from 4000000000 to 3999999999.
    ArrayObject* removed = Array_static__splice(toplevel, huge->toAtom(), args(ints({ 0, 1 })));
    EXPECT_EQ(removed->getLength(), 1u);
    EXPECT_FALSE(removed->hasUintProperty(0));
    EXPECT_EQ(huge->getLength(), 4294967294u);
    EXPECT_EQ(huge->getUintProperty(4), integerAtom(1));
    EXPECT_FALSE(huge->hasUintProperty(5));
    EXPECT_EQ(huge->getUintProperty(3999999999u), integerAtom(2));
    EXPECT_FALSE(huge->hasUintProperty(4000000000u));

    // Inserting one element undoes the shift: both elements return to their first indexes and the
    // length is again the largest 32-bit value.
    Array_static__splice(toplevel, huge->toAtom(), args({ integerAtom(0), integerAtom(0), integerAtom(7) }));
    EXPECT_EQ(huge->getLength(), 4294967295u);
    EXPECT_EQ(huge->getUintProperty(0), integerAtom(7));
    EXPECT_EQ(huge->getUintProperty(5), integerAtom(1));
    EXPECT_EQ(huge->getUintProperty(4000000000u), integerAtom(2));
    // Even one byte for each index would take about 4 GiB, so a limit of 1 MiB fails if storage is
    // ever laid out by length.
    EXPECT_LT(core->gc()->bytesInUse(), before + (1u << 20)) << "memory follows the elements, not the length";
}

TEST_F(ArrayNativesTest, IndexOfAndLastIndexOfClampTheStart)
{
    Atom list = array({ integerAtom(1), name("1"), integerAtom(1) })->toAtom();
    // The string at index 1 never equals the integer, so a forward search from 1 passes over it to
    // 2 and a backward search from 1 reaches 0. A start of -100 becomes 0 in both directions, so
    // the backward search still finds the first element. From -1 it begins at index 2.
    const struct {
        bool last;
        int32_t from;
        int32_t expected;
    } cases[] = {
        { false, -100, 0 },
        { false, 1, 2 },
        { false, 3, -1 },
        { true, -100, 0 },
        { true, 100, 2 },
        { true, 1, 0 },
        { true, -1, 2 },
    };
    for (const auto& c : cases) {
        int32_t found = c.last ? Array_static__lastIndexOf(list, integerAtom(1), c.from)
                               : Array_static__indexOf(list, integerAtom(1), c.from);
        EXPECT_EQ(found, c.expected) << c.last << " " << c.from;
    }
    EXPECT_EQ(Array_static__indexOf(list, name("1"), 0), 1) << "strict equality";
    EXPECT_EQ(Array_static__lastIndexOf(array({})->toAtom(), undefinedAtom, 0), -1);
}

TEST_F(ArrayNativesTest, IterationWithoutCallbackOrObjectGivesTheNeutralResults)
{
    EXPECT_TRUE(Array_static__every(toplevel, array(ints({ 1 }))->toAtom(), nullptr, nullObjectAtom));
    EXPECT_FALSE(Array_static__some(toplevel, array(ints({ 1 }))->toAtom(), nullptr, nullObjectAtom));
    // Unlike slice, map on an integer gives an empty array and not null, so its length can be read
    // at once.
    EXPECT_EQ(Array_static__map(toplevel, integerAtom(3), nullptr, nullObjectAtom)->getLength(), 0u);
    EXPECT_EQ(Array_static__filter(toplevel, array(ints({ 1 }))->toAtom(), nullptr, nullObjectAtom)->getLength(), 0u);
}

// A method closure keeps its own receiver: every, filter, forEach and some refuse another one
// (undefined included); map calls it with its bound receiver.
TEST_F(ArrayNativesTest, MethodClosureCallbacksTakeNoThisObject)
{
    BaseObject* probe = keep(atomObject(classNamed("Probe")->newInstance()));
    Multiname m = publicName("m");
    Atom closure = toplevel->lookupGetProperty(probe->toAtom(), &m, probe->vtable());
    // Stops the test here, because the cast below is unchecked and would make a bad pointer from
    // an atom that is not an object.
    ASSERT_TRUE(atomIsObject(closure));
    auto* callback = reinterpret_cast<FunctionObject*>(atomObject(closure));
    Atom list = array(ints({ 1, 2 }))->toAtom();
    Atom other = listObject({})->toAtom();
    // Undefined is refused just like another object. The receiver accepted with a method closure
    // is null, as the last check of this test shows.
    for (Atom thisObject : { other, undefinedAtom }) {
        EXPECT_EQ(errorIdOfCall([&] { Array_static__every(toplevel, list, callback, thisObject); }), 1510);
        EXPECT_EQ(errorIdOfCall([&] { Array_static__filter(toplevel, list, callback, thisObject); }), 1510);
        EXPECT_EQ(errorIdOfCall([&] { Array_static__forEach(toplevel, list, callback, thisObject); }), 1510);
        EXPECT_EQ(errorIdOfCall([&] { Array_static__some(toplevel, list, callback, thisObject); }), 1510);
    }
    // The probe's method answers its receiver.
    ArrayObject* mapped = Array_static__map(toplevel, list, callback, other);
    EXPECT_EQ(elements(mapped), (std::vector<Atom> { probe->toAtom(), probe->toAtom() }));
    // Null passes the receiver check, so the callback does run. It returns the probe, which is an
    // object and not the value true, and that ends the test of every element with false.
    EXPECT_FALSE(Array_static__every(toplevel, list, callback, nullObjectAtom)) << "answers other than true";
}

class ArraySortTest : public ArrayNativesTest {
protected:
    // What comes back depends on the options: the receiver after a sort in place, the integer 0
    // when a unique sort meets equal elements, or a new array of indexes.
    Atom sort(BaseObject* object, std::vector<Atom> arguments)
    {
        return Array_static__sort(toplevel, object->toAtom(), args(std::move(arguments)));
    }
    Atom str(const char* text) { return name(text); }
};

TEST_F(ArraySortTest, OptionsChooseTheComparator)
{
    // An option of -1 stands for a call without arguments, which compares integers as text, so 10
    // comes before 9. Bit 16 compares as numbers, strings included, bit 2 reverses the order and
    // bit 1 ignores case.
    const struct {
        std::vector<Atom> input;
        int32_t options;
        std::vector<Atom> sorted;
    } cases[] = {
        { ints({ 10, 9, 1 }), -1, ints({ 1, 10, 9 }) },
        { ints({ 10, 9, 1 }), 16, ints({ 1, 9, 10 }) },
        { ints({ 10, 9, 1 }), 16 | 2, ints({ 10, 9, 1 }) },
        { { str("b"), str("B"), str("a") }, 0, { str("B"), str("a"), str("b") } },
        { { str("b"), str("C"), str("a") }, 1, { str("a"), str("b"), str("C") } },
        { { str("10"), str("9") }, 16, { str("9"), str("10") } },
        { { str("ab"), str("a"), str("") }, 0, { str(""), str("a"), str("ab") } },
    };
    for (const auto& c : cases) {
        ArrayObject* list = array(c.input);
        Atom result = sort(list, c.options < 0 ? std::vector<Atom> {} : ints({ c.options }));
        // The sort works in place, so the returned atom must be the receiver itself and not a
        // sorted copy.
        EXPECT_EQ(result, list->toAtom());
        EXPECT_EQ(elements(list), c.sorted) << c.options;
    }
}

// Undefined elements follow the sorted ones, holes are removed from the end.
TEST_F(ArraySortTest, UndefinedAndAbsentElementsGoLast)
{
    ArrayObject* list = array({ undefinedAtom, str("b"), kHole, str("a") });
    sort(list, {});
    EXPECT_EQ(elements(list), (std::vector<Atom> { str("a"), str("b"), undefinedAtom, kHole }));

    BaseObject* object = listObject(ints({ 3 }));
    object->setUintProperty(1, undefinedAtom);
    object->setUintProperty(2, integerAtom(1));
    // Length 4 with indexes 0 to 2 stored leaves index 3 absent. The plain object thus has one
    // undefined element and one hole, and they must end up in that order.
    object->setAtomProperty(name("length"), integerAtom(4));
    sort(object, {});
    EXPECT_EQ(elements(object), (std::vector<Atom> { integerAtom(1), integerAtom(3), undefinedAtom, kHole }));
}

TEST_F(ArraySortTest, UniqueAndIndexedSortsLeaveTheObjectAlone)
{
    ArrayObject* twins = array({ str("x"), str("x") });
    EXPECT_EQ(sort(twins, ints({ 4 })), integerAtom(0));
    // Undefined elements are placed behind the others, yet two of them still count as equal and
    // make a unique sort fail.
    ArrayObject* undefinedTwins = array({ integerAtom(1), undefinedAtom, undefinedAtom });
    EXPECT_EQ(sort(undefinedTwins, ints({ 4 })), integerAtom(0));
    EXPECT_EQ(elements(undefinedTwins), (std::vector<Atom> { integerAtom(1), undefinedAtom, undefinedAtom }));

    ArrayObject* letters = array({ str("b"), str("a"), str("c") });
    Atom indexes = sort(letters, ints({ 8 }));
    // A sort can also answer with an integer, so the result is checked to be an array before its
    // object is used.
    ASSERT_NE(ArrayObject::asArray(indexes), nullptr);
    // Position i holds the old index of the element that belongs there: a was at 1, b at 0 and c
    // at 2.
    EXPECT_EQ(elements(atomObject(indexes)), ints({ 1, 0, 2 }));
    EXPECT_EQ(elements(letters), (std::vector<Atom> { str("b"), str("a"), str("c") }));
}

TEST_F(ArraySortTest, WrongArgumentsAndNonNumbersRaiseTypeError1034)
{
    // None of these is a function or a number, so none can serve as the comparator or the options.
    const std::vector<std::vector<Atom>> badArguments = {
        { str("x") },
        { nullObjectAtom },
        { trueAtom },
        { listObject({})->toAtom() },
    };
    for (const auto& arguments : badArguments)
        EXPECT_EQ(errorIdOfCall([&] { sort(array(ints({ 2, 1 })), arguments); }), 1034);

    ArrayObject* list = array({ integerAtom(2), undefinedAtom });
    EXPECT_EQ(errorIdOfCall([&] { sort(list, ints({ 16 })); }), 1034);
    // The text abc has no numeric value, so it is refused like undefined. The string 10 in the
    // options table converts and sorts.
    EXPECT_EQ(errorIdOfCall([&] { sort(array({ str("abc"), integerAtom(1) }), ints({ 16 })); }), 1034);
    EXPECT_EQ(elements(list), (std::vector<Atom> { integerAtom(2), undefinedAtom })) << "left as it was";
    ArrayObject* empty = array({});
    EXPECT_EQ(sort(empty, ints({ 16 })), empty->toAtom()) << "nothing to sort";
}

// Older content compares integers by the wrapped difference of their tagged words.
TEST_F(ArraySortTest, NumericSortOfOlderContentWrapsLargeDifferences)
{
    // The difference of 400000000 would fit in a signed 32-bit integer by itself; it is the
    // tagging that makes it wrap. The larger number then compares as the smaller and stays in
    // front. With the compatibility bit set, the order is the true numeric one.
    for (bool current : { false, true }) {
        core->setBuiltinCompatibility(current ? kCompatibilityNumericDifference : 0);
        ArrayObject* list = array(ints({ 200000000, -200000000 }));
        sort(list, ints({ 16 }));
        EXPECT_EQ(elements(list), current ? ints({ -200000000, 200000000 }) : ints({ 200000000, -200000000 }));
    }
    core->setBuiltinCompatibility(0);
}

// More than a thousand elements sort with the index array in the collector's scratch memory.
TEST_F(ArraySortTest, LongArraysSortCompletely)
{
    std::vector<Atom> values;
    // 5003 is prime and does not divide 7919, so the 5000 values are distinct and no ties arise.
    // The largest product, 4999 * 7919 = 39587081, fits in 32 bits.
    for (int32_t i = 0; i < 5000; ++i)
        values.push_back(integerAtom((i * 7919) % 5003 - 2500));
    ArrayObject* list = array(values);
    sort(list, ints({ 16 }));
    std::vector<Atom> sorted = elements(list);
    ASSERT_EQ(sorted.size(), 5000u);
    EXPECT_TRUE(std::is_sorted(
        sorted.begin(), sorted.end(), [](Atom a, Atom b) { return atomIntegerValue(a) < atomIntegerValue(b); }));
    std::vector<Atom> expected = values;
    std::sort(
        expected.begin(), expected.end(), [](Atom a, Atom b) { return atomIntegerValue(a) < atomIntegerValue(b); });
    // Being in order is not enough: a list with lost or repeated values could pass that check, so
    // the content is compared as well.
    EXPECT_EQ(sorted, expected);
}

// Texts that are all strings are compared by their code units directly: 8-bit and 16-bit strings
// mixed, long shared beginnings, units past 0xFF and zero units, equal strings, both directions.
TEST_F(ArraySortTest, StringOrderFollowsCodeUnits)
{
    const std::u16string pieces[] = { u"", u"a", u"ab", u"abcd", u"abcde", u"abcdz", u"\u00e9", u"\u00ff", u"\u0100",
        u"\u65e5", u"\xd83d\xde00", u"\uffff", std::u16string(1, u'\0'), u"A" };
    std::vector<std::u16string> texts;
    // The strings live in an array: the collector does not see this vector.
    ArrayObject* source = array({});
    // The fixed seed gives the same strings on every run, and unsigned arithmetic makes the
    // overflow well defined. The piece is picked from bits above the lowest eight, as the low bits
    // of such a generator repeat quickly.
    uint32_t seed = 3;
    for (int i = 0; i < 3000; ++i) {
        std::u16string text;
        // The seed is read once, before the loop changes it, so a text has one to four pieces.
        for (int j = int(seed % 4); j >= 0; --j) {
            seed = seed * 1664525u + 1013904223u;
            text += pieces[(seed >> 8) % std::size(pieces)];
        }
        texts.push_back(text);
        source->push(stringAtom(core->newStringUTF16(text.data(), static_cast<int32_t>(text.size()))));
    }
    // Copies 8-bit and 16-bit strings into the same type, so the comparison below sees their code
    // units and not how they were stored.
    auto textOf = [](Atom atom) {
        String* string = atomString(atom);
        std::u16string text;
        for (int32_t i = 0; i < string->length(); ++i)
            text += string->charCodeAtUnchecked(i);
        return text;
    };
    for (bool descending : { false, true }) {
        // Each direction gets a new list because sorting works in place. The source keeps its
        // order and keeps the strings alive.
        ArrayObject* list = array(elements(source));
        sort(list, ints({ descending ? 2 : 0 }));
        std::vector<std::u16string> sorted;
        for (Atom atom : elements(list))
            sorted.push_back(textOf(atom));
        std::vector<std::u16string> expected = texts;
        std::sort(expected.begin(), expected.end());
        // Reversing is enough even with duplicates, since equal texts cannot be told apart once
        // they are copied out of their atoms.
        if (descending)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << (descending ? "descending" : "ascending");
    }
}

TEST_F(ArraySortTest, SortOnComparesFieldsAndPutsNonObjectsLast)
{
    // A hole leaves the field out altogether, so the record lacks the property instead of holding
    // undefined.
    auto record = [&](Atom x, Atom y) {
        BaseObject* object = listObject({});
        if (x != kHole)
            object->setAtomProperty(name("x"), x);
        if (y != kHole)
            object->setAtomProperty(name("y"), y);
        return object->toAtom();
    };
    Atom b1 = record(str("b"), integerAtom(1));
    Atom a2 = record(str("a"), integerAtom(2));
    Atom a1 = record(str("a"), integerAtom(1));
    Atom none = record(kHole, integerAtom(0));
    Atom zoo = record(str("zzz"), kHole);

    // One field: a missing x compares as the text "undefined"; a number goes behind the objects.
    ArrayObject* list = array({ integerAtom(5), b1, none, a2, zoo });
    Array_static__sortOn(toplevel, list->toAtom(), name("x"), integerAtom(0));
    // The record zoo tells the two rules apart: the text undefined sorts before zzz. If a missing
    // field always went last, none would follow zoo here.
    EXPECT_EQ(elements(list), (std::vector<Atom> { a2, b1, none, zoo, integerAtom(5) }));

    // Several fields: an undefined x after those that have one, non-objects after every object.
    ArrayObject* names = array({ str("x"), str("y") });
    list = array({ integerAtom(5), none, b1, a2, a1 });
    Array_static__sortOn(toplevel, list->toAtom(), names->toAtom(), integerAtom(0));
    // Both a records tie on x, so y decides and puts 1 before 2.
    EXPECT_EQ(elements(list), (std::vector<Atom> { a1, a2, b1, none, integerAtom(5) }));

    // Per-field options: y numeric and descending.
    list = array({ a1, b1, a2 });
    // The options array runs parallel to the array of names, so 16 | 2 belongs to y and 0 to x.
    // Record a2 leads with the highest y, and the tie at 1 is settled by x.
    Array_static__sortOn(
        toplevel, list->toAtom(), array({ str("y"), str("x") })->toAtom(), array(ints({ 16 | 2, 0 }))->toAtom());
    EXPECT_EQ(elements(list), (std::vector<Atom> { a2, a1, b1 }));

    EXPECT_EQ(Array_static__sortOn(toplevel, integerAtom(1), name("x"), integerAtom(0)), undefinedAtom);
}

} // namespace
} // namespace mvmplus::test
