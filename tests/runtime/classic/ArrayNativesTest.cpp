/*
 * Calls the natives of the array class by number and compares what they return, and what they
 * leave in the array, as text with "|" between elements. ArrayFixture builds the arrays and passes
 * each call to NativeCallHarness, which needs the class number, a method number, the object and
 * the arguments. Compare functions are plain native functions without context, so they take their
 * input from file-level variables that a test sets before it sorts. Much of the code deals with
 * sorting: option bits, compare functions, ties, holes and the mark on the calling movie.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tapestry {
namespace array_natives_test {

using test::ClassicFixture;
using test::NativeCallHarness;

constexpr uint32_t kArray = 252;
// The values follow from the order, from kPush at 1 to kSortOn at 12, and are the numbers passed
// to the harness, so a name added in the middle would shift those after it. Number 0 is the
// constructor.
enum Method { kPush = 1, kPop, kConcat, kShift, kUnshift, kSlice, kJoin, kSplice, kToString, kSort, kReverse, kSortOn };
// Separate bits, so options combine with "|": numeric, descending and indexed together make 26.
enum Option { kCase = 1, kDescending = 2, kUnique = 4, kIndexed = 8, kNumeric = 16 };

struct ArrayFixture : ClassicFixture {
    NativeCallHarness calls { player };

    ScriptAtom text(const char* value) { return stringAtom(player, value); }
    ScriptObject* array(const std::vector<ScriptAtom>& values)
    {
        ScriptObject* made = player.array();
        for (ScriptAtom value : values)
            made->appendElement(value, 0);
        return made;
    }
    std::string textOf(ScriptAtom value) { return player.textOf(value); }
    std::string elements(ScriptAtom value) { return player.elementTexts(value); }
    std::string elements(ScriptObject* object) { return elements(objectAtom(object)); }
    // A null self calls the method without an array, which the natives must withstand.
    ScriptAtom call(int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args = {})
    {
        return calls.call(kArray, method, self, args);
    }
};

TEST(ArrayNatives, ConstructorTakesOneNumberAsLength)
{
    ArrayFixture f;
    ScriptAtom three = f.calls.call(kArray, 0, nullptr, { f.player.integer(3) });
    ASSERT_NE(objectOf(three), nullptr);
    EXPECT_EQ(objectOf(three)->kind(), ScriptObject::kArray);
    EXPECT_EQ(objectOf(three)->getLength(), 3);
    // The text "3" is not taken as a length, although it reads as a number: it becomes the only
    // element.
    ScriptAtom held = f.calls.call(kArray, 0, nullptr, { f.text("3") });
    EXPECT_EQ(f.elements(held), "3");
    EXPECT_EQ(objectOf(held)->getLength(), 1);
    ScriptAtom none = f.calls.call(kArray, 0, nullptr, {});
    EXPECT_EQ(objectOf(none)->getLength(), 0);
    ScriptObject* target = f.player.object();
    // Constructs into an existing plain object, which must turn into an array. With two numbers
    // neither is a length; both become elements.
    f.calls.construct(kArray, 0, { f.player.integer(1), f.player.integer(2) }, target);
    EXPECT_EQ(target->kind(), ScriptObject::kArray);
    EXPECT_EQ(f.elements(target), "1|2");
}

TEST(ArrayNatives, ElementMethods)
{
    ArrayFixture f;
    ScriptObject* a = f.array({ f.player.integer(1), f.player.integer(2) });
    // The result is the new length: two elements and two more make 4.
    EXPECT_EQ(f.call(kPush, a, { f.player.integer(3), f.player.integer(4) }).integerValue(), 4);
    EXPECT_EQ(f.call(kPop, a).integerValue(), 4);
    EXPECT_EQ(f.call(kShift, a).integerValue(), 1);
    EXPECT_EQ(f.elements(a), "2|3");
    // The arguments keep their order at the front, x before y, as if inserted together and not one
    // after the other.
    EXPECT_EQ(f.call(kUnshift, a, { f.text("x"), f.text("y") }).integerValue(), 4);
    EXPECT_EQ(f.elements(a), "x|y|2|3");
    // The reversal happens in the array itself, so the calls after it work on 3, 2, y, x.
    EXPECT_EQ(f.elements(f.call(kReverse, a)), "3|2|y|x");
    EXPECT_EQ(f.textOf(f.call(kToString, a)), "3,2,y,x");
    EXPECT_EQ(f.textOf(f.call(kJoin, a, { f.text("-") })), "3-2-y-x");
    // An undefined separator that is passed explicitly is used as the text "undefined"; it does
    // not bring back the comma.
    EXPECT_EQ(f.textOf(f.call(kJoin, a, { ScriptAtom() })), "3undefined2undefinedyundefinedx");
    ScriptObject* nested = f.array({ f.player.integer(5), objectAtom(f.array({ f.player.integer(6) })) });
    // An array argument is opened one level deep: its 5 becomes an element, while the array inside
    // it is added as one object.
    EXPECT_EQ(f.elements(f.call(kConcat, a, { f.player.integer(9), objectAtom(nested) })), "3|2|y|x|9|5|[type Object]")
        << "nested arrays stay whole";
    // An empty array has nothing to give, and the result is undefined.
    EXPECT_EQ(f.call(kShift, f.player.array()).bits(), ScriptAtom::kUndefined);
    EXPECT_EQ(f.call(kPush, nullptr, { f.player.integer(1) }).bits(), ScriptAtom::kUndefined);
}

std::vector<std::string> s_changes;

TEST(ArrayNatives, ObservedArraysReportChanges)
{
    ArrayFixture f;
    ScriptObject* a = f.array({ f.player.integer(1) });
    f.player.classic().sharedObjectChanged = [](ScriptObject*) { s_changes.push_back("*"); };
    // The hook deletes the member it is told about, yet the array must end as "1|2": a report must
    // not cost the array the element just pushed.
    f.player.classic().sharedObjectReport = [](ScriptObject* object, StringRep16* name) {
        s_changes.push_back(name->utf8());
        object->deleteMember(name);
    };
    *a->listenerListOf() = tbgc::sysAlloc(8);
    f.call(kPush, a, { f.player.integer(2) });
    f.call(kJoin, a);
    f.call(kSort, a);
    // Pushing a second element touches index "1" and "length", and "*" stands for a change to the
    // object as a whole. Joining only reads.
    EXPECT_EQ((std::vector<std::string> { "*", "1", "length", "*" }), s_changes);
    EXPECT_EQ(f.elements(a), "1|2");
    f.player.classic().sharedObjectChanged = nullptr;
    f.player.classic().sharedObjectReport = nullptr;
}

TEST(ArrayNatives, SliceAndSpliceRanges)
{
    ArrayFixture f;
    auto abcd = [&] { return f.array({ f.text("a"), f.text("b"), f.text("c"), f.text("d") }); };
    auto oneTwoThree = [&] { return f.array({ f.player.integer(1), f.player.integer(2), f.player.integer(3) }); };
    // A negative start counts from the end: with three elements, -2 means index 1, which leaves 2
    // and 3.
    EXPECT_EQ(f.elements(f.call(kSlice, oneTwoThree(), { f.player.integer(-2) })), "2|3");
    // A start behind the end gives an empty array, not an exchange of the two.
    EXPECT_EQ(f.elements(f.call(kSlice, oneTwoThree(), { f.player.integer(2), f.player.integer(1) })), "");
    EXPECT_EQ(f.elements(f.call(kSlice, oneTwoThree())), "1|2|3");

    struct Case {
        std::vector<ScriptAtom> args;
        const char* removed;
        const char* left;
    };
    // A start alone removes everything after it, and -1 with a count of 9 starts at index 3 and
    // removes the one element left there. An empty array would show as "", so "-" means that
    // splice answered no array; in those rows, with a negative or undefined count or an undefined
    // start, the array keeps all its elements.
    const Case cases[] = {
        { { f.player.integer(1) }, "b|c|d", "a" },
        { { f.player.integer(1), f.player.integer(-1) }, "-", "a|b|c|d" },
        { { f.player.integer(1), ScriptAtom() }, "-", "a|b|c|d" },
        { { ScriptAtom() }, "-", "a|b|c|d" },
        { { f.player.integer(1), f.player.integer(2), f.text("x") }, "b|c", "a|x|d" },
        { { f.player.integer(-1), f.player.integer(9) }, "d", "a|b|c" },
    };
    for (const Case& c : cases) {
        // Splice changes its array, so each row gets a fresh one.
        ScriptObject* a = abcd();
        EXPECT_EQ(f.elements(f.call(kSplice, a, c.args)), c.removed);
        EXPECT_EQ(f.elements(a), c.left);
    }
}

TEST(ArrayNatives, SortOptions)
{
    ArrayFixture f;
    struct Case {
        std::vector<const char*> values; // "#n" is the number n
        int32_t options;
        const char* result; // the result's elements, "0" for the number 0
        // The array after the call. It keeps its order when only indexes were asked for, or when a
        // unique sort met a duplicate and answered 0.
        const char* after;
    };
    // The numeric option compares numbers as numbers, so 9 comes before 10, but the text 8 does
    // not move to the front as the number would; without the option 10 comes first, as text. In
    // the last row the values 2, 10, 1 sort downwards to 10, 2, 1, which stand at positions 1, 0
    // and 2. With kCase, "a" and "A" count as equal, and the sort itself settles their order.
    const Case cases[] = {
        { { "#10", "#9", "8" }, kNumeric, "9|10|8", "9|10|8" },
        { { "#10", "#9", "#8" }, 0, "10|8|9", "10|8|9" },
        { { "#1", "#2", "#1" }, kUnique, "0", "1|2|1" },
        { { "#3", "#1", "#2" }, kUnique, "1|2|3", "1|2|3" },
        { { "b", "a" }, kIndexed, "1|0", "b|a" },
        { { "b", "A", "a" }, kCase, "a|A|b", "a|A|b" },
        { { "b", "A", "c" }, kCase | kDescending, "c|b|A", "c|b|A" },
        { { "ab", "a", "" }, 0, "|a|ab", "|a|ab" },
        { { "#2", "#10", "#1" }, kNumeric | kDescending | kIndexed, "1|0|2", "2|10|1" },
    };
    for (const Case& c : cases) {
        std::vector<ScriptAtom> values;
        for (const char* v : c.values)
            values.push_back(v[0] == '#' ? f.player.integer(std::atoi(v + 1)) : f.text(v));
        ScriptObject* a = f.array(values);
        ScriptAtom result = f.call(kSort, a, { f.player.integer(c.options) });
        // A unique sort that fails answers a number and not an object, so it is read as text
        // instead of as a list of elements.
        EXPECT_EQ(objectOf(result) ? f.elements(result) : f.textOf(result), c.result) << c.options;
        EXPECT_EQ(f.elements(a), c.after) << c.options;
    }
}

// Both records have the same key, so an order that kept ties would leave the first one in front.
// The second one leads because descending order turns the whole result around, ties included.
TEST(ArrayNatives, DescendingReversesEqualElements)
{
    ArrayFixture f;
    ScriptObject* first = f.player.object();
    ScriptObject* second = f.player.object();
    SetMember(first, f.player.name("k"), f.player.integer(1), 0);
    SetMember(second, f.player.name("k"), f.player.integer(1), 0);
    ScriptObject* a = f.array({ objectAtom(first), objectAtom(second) });
    f.call(kSortOn, a, { f.text("k"), f.player.integer(kDescending) });
    ScriptAtom head;
    a->getElement(0, &head);
    // Compares the objects themselves, since their fields are equal and could not tell them apart.
    EXPECT_EQ(objectOf(head), second);
}

// Read at each call of answer(), so a test sets it before sorting.
double s_answer = 0;
void answer(NativeCallInfo* info) { info->result.setNumber(*info->player, s_answer); }
// Answers the difference, below zero when the first argument belongs in front: 9 against 10 gives
// -1.
void byNumber(NativeCallInfo* info)
{
    double a = scriptAtomToNumber(*info->player, info->args[0]);
    double b = scriptAtomToNumber(*info->player, info->args[1]);
    info->result.setNumber(*info->player, a - b);
}

TEST(ArrayNatives, CompareFunctionsAndHoles)
{
    ArrayFixture f;
    ScriptObject* nan = f.player.object();
    nan->setNativeFunction(&answer);
    // Not a number is neither below nor above zero, so such an answer must not move elements or
    // upset the sort; the array stays 3, 1, 2.
    s_answer = std::numeric_limits<double>::quiet_NaN();
    ScriptObject* a = f.array({ f.player.integer(3), f.player.integer(1), f.player.integer(2) });
    f.call(kSort, a, { objectAtom(nan) });
    EXPECT_EQ(f.elements(a), "3|1|2");

    ScriptObject* numeric = f.player.object();
    numeric->setNativeFunction(&byNumber);
    ScriptObject* b = f.array({ f.player.integer(10), f.player.integer(9), f.player.integer(100) });
    // The function alone would give 9, 10, 100; the option then reverses that order.
    f.call(kSort, b, { objectAtom(numeric), f.player.integer(kDescending) });
    EXPECT_EQ(f.elements(b), "100|10|9") << "descending still reverses";

    ScriptObject* holes = f.array({ f.text("b") });
    // Setting index 2 of a one-element array leaves a hole at index 1 and makes the length 3.
    // After the sort the hole is at the end, reads as undefined, and still counts in the length.
    holes->setElement(2, f.text("a"));
    f.call(kSort, holes);
    EXPECT_EQ(holes->getLength(), 3);
    EXPECT_EQ(f.elements(holes), "a|b|undefined");

    EXPECT_EQ(f.call(kSort, b, { f.text("x") }).bits(), ScriptAtom::kUndefined) << "neither function nor options";
}

// While a movie's code sorts, its movie is marked as sorting (its compare functions see the mark);
// the mark goes when the sort ends, and an inner sort leaves the outer one's mark in place.
std::vector<bool>* s_marks = nullptr;
test::ClassicTestPlayer* s_sorter = nullptr;
// Only its address matters, as the identity of the movie's clip in sortingClips.
int s_clip = 0;
// Looks for the mark from inside the sort, the only time it should be there, and answers 0 so that
// no pair is put in order.
void markedCompare(NativeCallInfo* info)
{
    s_marks->push_back(s_sorter->sortingClips.count(&s_clip) != 0);
    info->result.setNumber(*info->player, 0);
}

TEST(ArrayNatives, SortingMarksTheCallingMovie)
{
    ArrayFixture f;
    std::vector<bool> marks;
    s_marks = &marks;
    s_sorter = &f.player;
    ScriptObject* compare = f.player.object();
    compare->setNativeFunction(&markedCompare);
    // This object stands for the movie whose code calls the sort. It is passed to CallFunction as
    // the timeline, which is how the sort can tell which clip to mark.
    ScriptObject* timeline = clipPeerOf(f.player, &s_clip, true);
    ScriptObject* a = f.array({ f.player.integer(2), f.player.integer(1) });
    ClassicState& state = f.player.classic();
    state.stack.push(objectAtom(compare));
    // Calls the native directly because the fixture's call() has no parameter for a timeline. The
    // one argument is pushed first, and the result is popped afterwards to keep the stack level.
    CallFunction(f.player, a, timeline, nullptr, 1, false, f.calls.function(kArray, kSort));
    state.stack.pop();
    // If the compare function had never run, the loop below would check nothing and the test would
    // pass without proof.
    ASSERT_FALSE(marks.empty());
    for (bool marked : marks)
        EXPECT_TRUE(marked);
    EXPECT_EQ(f.player.sortingClips.count(&s_clip), 0u) << "the mark goes with the sort";

    // Plays the part of an outer sort that has already marked the clip. The inner sort must find
    // the mark and leave it, or the outer one would go on without it.
    f.player.sortingClips.insert(&s_clip);
    state.stack.push(objectAtom(compare));
    CallFunction(f.player, a, timeline, nullptr, 1, false, f.calls.function(kArray, kSort));
    state.stack.pop();
    EXPECT_EQ(f.player.sortingClips.count(&s_clip), 1u) << "an outer sort keeps its mark";

    // Gives back the peer made for the clip while the player still exists.
    releaseClipPeer(f.player, &s_clip);
}

TEST(ArrayNatives, SortOnFieldsAndOptionLists)
{
    ArrayFixture f;
    // An undefined x is not stored at all, so the record lacks the field instead of holding
    // undefined.
    auto record = [&](ScriptAtom x, ScriptAtom y) {
        ScriptObject* object = f.player.object();
        if (!x.isUndefined())
            SetMember(object, f.player.name("x"), x, 0);
        SetMember(object, f.player.name("y"), y, 0);
        return objectAtom(object);
    };
    auto fields = [&](ScriptObject* a) {
        std::string result;
        for (int32_t i = 0; i < a->getLength(); ++i) {
            ScriptAtom element;
            a->getElement(i, &element);
            result += (i ? "|" : "") + f.textOf(f.player.member(objectOf(element), "x")) + ":"
                + f.textOf(f.player.member(objectOf(element), "y"));
        }
        return result;
    };
    ScriptObject* a = f.array({ record(f.player.integer(9), f.text("b")), record(f.player.integer(10), f.text("z")),
        record(f.player.integer(9), f.text("a")) });
    ScriptObject* names = f.array({ f.text("x"), f.text("y") });
    // The options run parallel to the names: x is numeric and descending, y has none. The 10
    // therefore comes before both 9s, where text order downwards would put it last, and y settles
    // the tie with a before b.
    ScriptObject* options = f.array({ f.player.integer(kNumeric | kDescending), f.player.integer(0) });
    f.call(kSortOn, a, { objectAtom(names), objectAtom(options) });
    EXPECT_EQ(fields(a), "10:z|9:a|9:b");

    ScriptObject* c = f.array(
        { record(f.text("b"), f.text("1")), record(f.text("A"), f.text("2")), record(ScriptAtom(), f.text("3")) });
    f.call(kSortOn, c, { f.text("x"), f.player.integer(kCase) });
    EXPECT_EQ(fields(c), "A:2|b:1|undefined:3") << "a missing field compares as undefined";

    ScriptObject* indexed
        = f.array({ record(f.player.integer(2), f.text("")), record(f.player.integer(1), f.text("")) });
    // One number serves as the options for a list of names too. The smaller x stands at position
    // 1, so the order is 1, 0.
    ScriptAtom order = f.call(kSortOn, indexed, { objectAtom(f.array({ f.text("x") })), f.player.integer(kIndexed) });
    EXPECT_EQ(f.elements(order), "1|0");
    // Without a field to sort on there is no result.
    EXPECT_EQ(f.call(kSortOn, indexed).bits(), ScriptAtom::kUndefined);
}

} // namespace array_natives_test
} // namespace tapestry
