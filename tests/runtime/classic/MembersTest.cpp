/*
 * Checks how script objects store, find, list and delete members, and how array lengths follow
 * those changes. Tests build objects through a ClassicFixture's player, change them with SetMember
 * and its relatives, then read back values, member order and the flags on the player's classic
 * state. Where script code would be called, as getter, setter, watcher or resolver, a native
 * routine stands in: CallLog records the call and returns a preset result, and Rearranging alters
 * the object in the middle of a store. CallLog's records are static and outlive a test, so tests
 * that count calls reset them first.
 */
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/PropertyRecord.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::ClassicTestPlayer;

// Native routines that record their calls: the this object, the arguments, and a result.
struct CallLog {
    // Entry n here and entry n of arguments describe the same call.
    static inline std::vector<ScriptObject*> selves;
    static inline std::vector<std::vector<ScriptAtom>> arguments;
    // Handed back by every logged call until it is changed, so it must be set before the store or
    // read that triggers the call. A default atom means undefined.
    static inline ScriptAtom result;
    static void reset()
    {
        selves.clear();
        arguments.clear();
        result = ScriptAtom();
    }
    // The arguments are copied out because the tests look at them after the call has returned.
    static void routine(NativeCallInfo* info)
    {
        selves.push_back(objectOf(info->thisAtom));
        arguments.emplace_back(info->args, info->args + info->argc);
        info->result = result;
    }
};

// Functions made here share one log, so a getter and a setter can be told apart only by what they
// were passed.
ScriptObject* loggingFunction(ClassicTestPlayer& player)
{
    ScriptObject* function = player.object();
    function->setNativeFunction(&CallLog::routine);
    return function;
}

// Kept at namespace scope so that the report lambda, which captures nothing, can append to it.
std::vector<std::string> s_reported;

TEST(ArrayLength, ShorteningDeletesTheSurplusInAscendingOrder)
{
    ClassicFixture f;
    ScriptObject* array = f.player.array();
    for (int i = 0; i < 5; ++i)
        array->appendElement(f.player.integer(i * 10), 0);
    EXPECT_EQ(array->getLength(), 5);
    // A listener list makes every change reported first; the report removes the member itself.
    s_reported.clear();
    f.player.classic().sharedObjectReport = [](ScriptObject* object, StringRep16* name) {
        s_reported.push_back(name->utf8());
        object->deleteMember(name);
    };
    *array->listenerListOf() = tbgc::sysAlloc(8);
    // Going from length 5 to 2 makes 2, 3 and 4 surplus. They are reported in that order, and
    // "length" comes last, after the elements are gone.
    SetMember(array, f.player.name("length"), f.player.integer(2), 0);
    EXPECT_EQ((std::vector<std::string> { "2", "3", "4", "length" }), s_reported);
    EXPECT_EQ(array->getLength(), 2);
    // The report callback also tries to delete "length", but an array refuses that, so the member
    // is still there and still first.
    EXPECT_EQ((std::vector<std::string> { "length", "0", "1" }), f.player.memberNames(array));

    // Lengthening stores the length and deletes nothing.
    array->setLength(5, true);
    EXPECT_EQ(array->getLength(), 5);
    // The three members are "length", "0" and "1"; indices 2 to 4 lie within the length without
    // having slots.
    EXPECT_EQ(f.player.memberNames(array).size(), 3u);
}

TEST(ArrayLength, ElementStoresExtendTheLengthWithTheLenientRuleBeforeVersionSeven)
{
    // Storing at index n raises the length to n + 1 but never lowers it: "7" turns 3 into 8, while
    // "1" leaves 3 alone. Version 6 reads the leading digits of "3abc" as index 3 and gets length
    // 4, where version 7 sees an ordinary name. " -2x" reads as a negative index and changes
    // nothing.
    struct Case {
        int32_t version;
        const char* name;
        int32_t startLength;
        int32_t length;
    } cases[] = {
        { 10, "7", 3, 8 },
        { 10, "1", 3, 3 },
        { 6, "3abc", 0, 4 },
        { 7, "3abc", 0, 0 },
        { 6, " -2x", 0, 0 },
    };
    for (const Case& c : cases) {
        ClassicFixture f(c.version);
        ScriptObject* array = f.player.array();
        array->setLength(c.startLength, true);
        // The store itself must succeed in every row, even when the name does not count as an
        // index.
        ASSERT_NE(SetMemberByName(array, c.name, f.player.integer(1), 0), nullptr);
        EXPECT_EQ(array->getLength(), c.length) << c.version << " " << c.name;
    }
}

TEST(ArrayLength, NewArraysHideAndKeepTheirLength)
{
    ClassicFixture f;
    ScriptObject* array = f.player.array();
    EXPECT_EQ(array->kind(), ScriptObject::kArray);
    EXPECT_TRUE(f.player.memberNames(array, true).empty());
    EXPECT_FALSE(array->deleteMember(f.player.name("length")));
    // A plain object gets "length" from appending.
    ScriptObject* plain = f.player.object();
    plain->appendElement(f.player.integer(4), 0);
    // Here "length" follows the element because the append creates it, whereas an array has it
    // from the start.
    EXPECT_EQ((std::vector<std::string> { "0", "length" }), f.player.memberNames(plain));
    EXPECT_EQ(plain->getLength(), 1);
}

TEST(ArrayLength, NewArraysAreOfTheGlobalArrayClass)
{
    ClassicFixture f;
    ScriptAtom arrayClass;
    ScriptObject* constructor = nullptr;
    ScriptObject* prototype = nullptr;
    makeNativeClass(&arrayClass, f.player, &CallLog::routine, 0, &constructor, &prototype);
    // The class has to be in the global object before the array is made, because the new array
    // takes its constructor and prototype from there.
    SetMemberByName(getGlobalObject(f.player, true), "Array", arrayClass, 0);
    ScriptObject* array = f.player.array();
    EXPECT_EQ(f.player.member(array, "constructor"), objectAtom(constructor));
    EXPECT_EQ(array->getProto(), prototype);
    // Neither is enumerated nor deletable, like "length".
    EXPECT_TRUE(f.player.memberNames(array, true).empty());
    EXPECT_FALSE(array->deleteMember(f.player.name("__proto__")));
}

TEST(ArrayLength, ALengthMadeByTheLengthStoreIsWatchedOnceMore)
{
    // The store that makes "length" calls its watcher; the length store then calls it again with
    // the made member as the old value. A watcher that chose another value has it replaced.
    struct Case {
        ScriptAtom firstResult;
        int32_t length;
    };
    ClassicFixture f;
    for (const Case& c : { Case { f.player.integer(3), 3 }, Case { f.player.integer(9), 3 } }) {
        CallLog::reset();
        ScriptObject* plain = f.player.object();
        ScriptObject* watcher = loggingFunction(f.player);
        // A watch can be set on a name that has no member yet; this one waits for the store that
        // creates "length".
        ASSERT_TRUE(plain->watch(f.player.name("length"), objectAtom(watcher), ScriptAtom()));
        // Both calls return this value, as nothing changes it in between. In the second case the
        // watcher therefore answers 9 twice, and the member still ends as 3.
        CallLog::result = c.firstResult;
        plain->setLength(c.length, true);
        ASSERT_EQ(CallLog::arguments.size(), 2u);
        // Watcher arguments are name, old value, new value and data, so index 1 is the old value.
        // It is undefined here because "length" did not exist before the store.
        EXPECT_TRUE(CallLog::arguments[0][1].isUndefined());
        EXPECT_EQ(CallLog::arguments[0][2], f.player.integer(3));
        EXPECT_EQ(CallLog::arguments[1][1], c.firstResult) << "the second call sees the member made";
        EXPECT_EQ(CallLog::arguments[1][2], f.player.integer(3));
        EXPECT_EQ(f.player.member(plain, "length"), f.player.integer(c.length));
    }
}

TEST(ArrayElements, SetShiftUnshiftAndPop)
{
    ClassicFixture f;
    ScriptObject* array = f.player.array();
    ScriptAtom a = f.player.nameAtom("a"), b = f.player.nameAtom("b"), c = f.player.nameAtom("c");
    for (ScriptAtom v : { a, b, c })
        array->appendElement(v, 0);
    auto elements = [&]() {
        std::vector<ScriptAtom> out;
        for (int32_t i = 0; i < array->getLength(); ++i) {
            // Starting from a marker instead of a default atom shows that getElement really writes
            // undefined for a gap and does not just leave the output alone.
            ScriptAtom value = ScriptAtom::fromBits(0xdead0);
            array->getElement(i, &value);
            out.push_back(value);
        }
        return out;
    };
    // The return value is the new length. A negative count drops elements from the front, and a
    // positive one opens that many gaps there: 3 - 1 = 2, then 2 + 2 = 4.
    EXPECT_EQ(array->shiftElements(-1), 2);
    EXPECT_EQ((std::vector<ScriptAtom> { b, c }), elements());
    EXPECT_EQ(array->shiftElements(2), 4);
    EXPECT_EQ((std::vector<ScriptAtom> { ScriptAtom(), ScriptAtom(), b, c }), elements());

    // Setting an existing element moves it to the end of the member order.
    array->setElement(0, a);
    EXPECT_EQ(f.player.memberNames(array).back(), "0");
    ScriptAtom popped;
    // Popping goes by index, not by member order: "0" is now the newest member, yet the element
    // removed is c at index 3.
    array->popElement(&popped);
    EXPECT_EQ(popped, c);
    EXPECT_EQ(array->getLength(), 3);
    ScriptAtom name;
    // The search yields the member's name as a text atom, "2", not as an integer.
    EXPECT_TRUE(array->findNameOfValue(b, &name));
    EXPECT_EQ(name, f.player.nameAtom("2"));

    ScriptObject* empty = f.player.array();
    ScriptAtom untouched = f.player.integer(9);
    // Popping an empty array leaves the output untouched, so a caller must initialise it to tell
    // this case apart.
    empty->popElement(&untouched);
    EXPECT_EQ(untouched, f.player.integer(9));
}

TEST(MemberIteration, EndsWhenAStoreReplacesTheSlots)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    for (const char* name : { "a", "b", "c" })
        SetMemberByName(object, name, f.player.integer(1), 0);
    std::vector<std::string> backwards;
    // Reverse iteration yields the newest member first.
    MemberIterator reverse(object, true);
    while (MemberSlot* slot = reverse.next())
        backwards.push_back(slotName(*slot)->utf8());
    EXPECT_EQ((std::vector<std::string> { "c", "b", "a" }), backwards);

    MemberIterator members(object, false);
    EXPECT_NE(members.next(), nullptr);
    SetMemberByName(object, "d", f.player.integer(1), 0);
    SetMemberByName(object, "e", f.player.integer(1), 0); // the fifth slot grows the array
    // "d" took the last of four slots and "e" forced a larger array. The iterator stops although
    // it had returned just one member, because its position belongs to the replaced array. A
    // caller sees the same null as at a normal end.
    EXPECT_EQ(members.next(), nullptr);

    // Compacting in place ends it too: the slots it has not reached moved.
    ScriptObject* full = f.player.object();
    for (const char* name : { "a", "b", "c", "d" })
        SetMemberByName(full, name, f.player.integer(1), 0);
    MemberIterator compacted(full, false);
    ASSERT_NE(compacted.next(), nullptr);
    // The two deletions leave gaps in a full array, so adding "e" closes them and moves "c" and
    // "d" forward without allocating.
    full->deleteMember(f.player.name("a"));
    full->deleteMember(f.player.name("b"));
    SetMemberByName(full, "e", f.player.integer(1), 0);
    // Confirms that the case under test really happened. With the array unchanged, comparing its
    // address or capacity would not reveal that the slots moved.
    ASSERT_EQ(full->slotCapacity(), 4u) << "compacted in the same array";
    EXPECT_EQ(compacted.next(), nullptr);
}

TEST(MemberStores, ReadOnlyMembersRefuseStoresUnlessForced)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    SetMemberByName(object, "fixed", f.player.integer(1), kReadOnly);
    EXPECT_EQ(SetMemberByName(object, "fixed", f.player.integer(2), 0), nullptr);
    EXPECT_EQ(f.player.member(object, "fixed").integerValue(), 1);
    // kStoreReadOnly acts as an instruction for this one store. It overrides the protection and,
    // as the attribute check below shows, is not kept in the slot.
    EXPECT_NE(SetMemberByName(object, "fixed", f.player.integer(3), kStoreReadOnly), nullptr);
    EXPECT_EQ(f.player.member(object, "fixed").integerValue(), 3);
    EXPECT_EQ(slotAttributes(*object->findMemberByName("fixed")) & kStoreReadOnly, 0);
    // Refused objects and empty names store nothing.
    f.player.refused = object;
    EXPECT_EQ(SetMemberByName(object, "other", f.player.integer(1), 0), nullptr);
    // Cleared first, so that the null from the next store can only be due to the empty name.
    f.player.refused = nullptr;
    EXPECT_EQ(SetMember(object, f.player.name(""), f.player.integer(1), 0), nullptr);
}

TEST(MemberStores, PrototypeSetterTakesInstanceStoresWithoutAnOwnMember)
{
    ClassicFixture f;
    CallLog::reset();
    ScriptObject* proto = f.player.object();
    ScriptObject* getter = loggingFunction(f.player);
    ScriptObject* setter = loggingFunction(f.player);
    ASSERT_TRUE(proto->addProperty(f.player.name("size"), objectAtom(getter), objectAtom(setter), 0));
    ScriptObject* instance = f.player.object();
    instance->setProto(objectAtom(proto), 0);
    ASSERT_EQ(instance->getProto(), proto);

    SetMemberByName(instance, "size", f.player.integer(5), 0);
    // Exactly one call means the store went to the setter without consulting the getter. The
    // setter runs with the instance as this, although the property belongs to the prototype.
    ASSERT_EQ(CallLog::selves.size(), 1u);
    EXPECT_EQ(CallLog::selves[0], instance);
    EXPECT_EQ((std::vector<ScriptAtom> { f.player.integer(5) }), CallLog::arguments[0]);
    EXPECT_EQ(instance->findMemberByName("size"), nullptr);
    // The setter's arguments and result must all be off the script stack again; a leftover would
    // shift what later calls pop.
    EXPECT_EQ(f.player.classic().stack.count(), 0);

    // Reads call the getter with the instance as this.
    CallLog::result = f.player.integer(42);
    ScriptAtom value;
    EXPECT_TRUE(GetMemberCaseSensitive(f.player, instance, f.player.name("size"), &value, 0, nullptr));
    EXPECT_EQ(value, f.player.integer(42));
    EXPECT_EQ(CallLog::selves.back(), instance);
}

TEST(MemberStores, WatchersChooseTheStoredValueAndOutliveDeletion)
{
    ClassicFixture f;
    CallLog::reset();
    ScriptObject* object = f.player.object();
    ScriptObject* watcher = loggingFunction(f.player);
    SetMemberByName(object, "w", f.player.integer(1), 0);
    ASSERT_TRUE(object->watch(f.player.name("w"), objectAtom(watcher), f.player.nameAtom("data")));
    // The watcher's return value is what gets stored, so the member becomes 99 and the 2 is only
    // offered to the watcher.
    CallLog::result = f.player.integer(99);
    SetMemberByName(object, "w", f.player.integer(2), 0);
    EXPECT_EQ(f.player.member(object, "w"), f.player.integer(99));
    // The watcher receives name, old value, new value and data.
    EXPECT_EQ((std::vector<ScriptAtom> {
                  f.player.nameAtom("w"), f.player.integer(1), f.player.integer(2), f.player.nameAtom("data") }),
        CallLog::arguments[0]);
    CallLog::result = ScriptAtom();
    SetMemberByName(object, "w", f.player.integer(3), 0);
    EXPECT_TRUE(f.player.member(object, "w").isUndefined()) << "a watcher returning nothing stores undefined";

    // A deleted member keeps its watch; the old value comes from the prototypes.
    ScriptObject* proto = f.player.object();
    SetMemberByName(proto, "w", f.player.integer(7), 0);
    object->setProto(objectAtom(proto), 0);
    EXPECT_TRUE(object->deleteMember(f.player.name("w")));
    // With the own member gone, the lookup for the old value reaches the prototype and finds 7,
    // not the undefined stored last.
    SetMemberByName(object, "w", f.player.integer(8), 0);
    EXPECT_EQ(CallLog::arguments.back()[1], f.player.integer(7));

    // unwatch leaves a member that also has a getter alone.
    ScriptObject* getter = loggingFunction(f.player);
    ASSERT_TRUE(
        object->addProperty(f.player.name("g"), objectAtom(getter), ScriptAtom::fromBits(ScriptAtom::kNull), 0));
    // The watch and the getter share one property record. Removing it for the watch would lose the
    // getter, so unwatch answers false and the record stays; "w" has no accessor, so its record
    // goes.
    ASSERT_TRUE(object->watch(f.player.name("g"), objectAtom(watcher), ScriptAtom()));
    EXPECT_FALSE(object->unwatch(f.player.name("g")));
    EXPECT_NE(object->findPropertyRecord(f.player.name("g")), nullptr);
    EXPECT_TRUE(object->unwatch(f.player.name("w")));
    EXPECT_EQ(object->findPropertyRecord(f.player.name("w")), nullptr);
}

// A watcher that rearranges its object's slots: it deletes the members named, then adds "added"
// (compacting the slots in place when they are full), and returns 77.
struct Rearranging {
    // Static because the routine has no other way to receive it; it must be filled before the
    // watched store runs.
    static inline std::vector<std::string> deleted;
    static void routine(NativeCallInfo* info)
    {
        ScriptObject* self = objectOf(info->thisAtom);
        // Deleting comes before adding. Otherwise the full array would have no gaps to close and
        // would have to grow instead of being compacted.
        for (const std::string& text : deleted)
            self->deleteMember(self->player()->classic().intern(text.c_str()));
        ScriptAtom one;
        one.setInt(1, *self->player());
        SetMemberByName(self, "added", one, 0);
        // This result replaces the value offered to the outer store, which is still in progress
        // while the routine changes the slots.
        info->result.setInt(77, *self->player());
    }
};

TEST(MemberStores, AWatcherThatCompactsTheSlotsStillStoresIntoItsMember)
{
    // Four members fill the four slots; deleting "a" and "b" and adding one compacts them in the
    // same array, so the watched member's slot number changes.
    for (const char* watched : { "c", "d" }) {
        ClassicFixture f;
        ScriptObject* object = f.player.object();
        int32_t i = 0;
        for (const char* text : { "a", "b", "c", "d" })
            SetMemberByName(object, text, f.player.integer(++i), 0);
        ScriptObject* watcher = f.player.object();
        watcher->setNativeFunction(&Rearranging::routine);
        Rearranging::deleted = { "a", "b" };
        ASSERT_TRUE(object->watch(f.player.name(watched), objectAtom(watcher), ScriptAtom()));
        // Counting from zero, "c" moves from slot 2 to 0, "d" from 3 to 1, and "added" takes slot
        // 2. A store that kept the old slot number for "c" would overwrite "added".
        MemberSlot* slot = SetMemberByName(object, watched, f.player.integer(5), 0);
        ASSERT_NE(slot, nullptr) << watched;
        // The returned slot must be where the member is now, not where it was before the watcher
        // ran.
        EXPECT_EQ(slot, object->findMember(f.player.name(watched))) << watched;
        EXPECT_EQ(f.player.member(object, watched), f.player.integer(77)) << watched;
        EXPECT_EQ(f.player.memberNames(object), (std::vector<std::string> { "c", "d", "added" })) << watched;
        // The watched member holds 77 and its neighbour keeps its original number, which would
        // expose a value written to the wrong slot.
        EXPECT_EQ(f.player.member(object, "c"), f.player.integer(std::string(watched) == "c" ? 77 : 3));
        EXPECT_EQ(f.player.member(object, "d"), f.player.integer(std::string(watched) == "d" ? 77 : 4));
        EXPECT_EQ(f.player.member(object, "added"), f.player.integer(1)) << watched;
    }
}

TEST(MemberReads, PrototypeChainsStopAtTheirLimitAndForOldCode)
{
    ClassicFixture f;
    ScriptObject* start = f.player.object();
    ScriptObject* last = start;
    // Builds a chain of 300 prototypes, longer than a lookup will follow, with the member on the
    // last one.
    for (int i = 0; i < 300; ++i) {
        ScriptObject* proto = f.player.object();
        last->setProto(objectAtom(proto), 0);
        last = proto;
    }
    SetMemberByName(last, "deep", f.player.integer(1), 0);
    ScriptAtom value;
    EXPECT_FALSE(GetMember(f.player, start, f.player.name("deep"), &value, 0, nullptr));
    EXPECT_TRUE(f.player.classic().prototypeOverflow);
    // Cleared by hand so that the case-sensitive lookup has to raise the flag itself.
    f.player.classic().prototypeOverflow = false;
    EXPECT_FALSE(GetMemberCaseSensitive(f.player, start, f.player.name("deep"), &value, 0, nullptr));
    EXPECT_TRUE(f.player.classic().prototypeOverflow);
    EXPECT_EQ(f.player.warnings, std::vector<int32_t>({ 3, 3 })) << "the debugger hears of each walk cut short";
    // A store looking for an inherited setter stops at the same limit and makes its own member.
    f.player.classic().prototypeOverflow = false;
    ScriptObject* getter = f.player.object();
    getter->setNativeFunction([](NativeCallInfo*) {});
    // This accessor would swallow the store if the walk reached it. The walk gives up earlier, so
    // the value ends up as an own member of the first object.
    last->addProperty(f.player.name("deep"), objectAtom(getter), objectAtom(getter), 0);
    EXPECT_NE(SetMemberByName(start, "deep", f.player.integer(2), 0), nullptr);
    EXPECT_TRUE(f.player.classic().prototypeOverflow);
    EXPECT_EQ(f.player.warnings.size(), 3u);
    EXPECT_EQ(start->findMemberByName("deep")->value, f.player.integer(2));

    ScriptObject* child = f.player.object();
    ScriptObject* parent = f.player.object();
    SetMemberByName(parent, "inherited", f.player.integer(3), 0);
    child->setProto(objectAtom(parent), 0);
    EXPECT_TRUE(GetMember(f.player, child, f.player.name("inherited"), &value, 0, nullptr));
    EXPECT_EQ(value, f.player.integer(3));
    // Code of version 4 does not see inherited members: the lookup that just succeeded now fails
    // with the same objects.
    f.player.codeVersion = 4;
    EXPECT_FALSE(GetMember(f.player, child, f.player.name("inherited"), &value, 0, nullptr));
}

TEST(MemberReads, VersionGatesHideMembersFromOlderCode)
{
    // Gates are tested on both sides of their boundary: kHiddenUpTo5 hides the member from version
    // 5 and shows it to 6, and kHiddenFrom6 does the reverse.
    struct Case {
        uint16_t gate;
        int32_t code;
        bool visible;
    } cases[] = {
        { kHiddenUpTo5, 5, false },
        { kHiddenUpTo5, 6, true },
        { kHiddenFrom6, 6, false },
        { kHiddenFrom6, 5, true },
        { kHiddenUpTo7, 7, false },
        { kHiddenUpTo7, 8, true },
        { kHiddenUpTo9, 9, false },
        { kHiddenUpTo9, 10, true },
    };
    for (const Case& c : cases) {
        ClassicFixture f;
        ScriptObject* object = f.player.object();
        MemberSlot* slot = SetMemberByName(object, "m", f.player.integer(1), 0);
        // The gate is added to the slot after the store, and the code version is set after that,
        // so neither can affect how the member is made.
        addSlotAttributes(f.fixture.gc, object->slots(), *slot, c.gate);
        f.player.codeVersion = c.code;
        ScriptAtom value;
        EXPECT_EQ(GetMember(f.player, object, f.player.name("m"), &value, 0, nullptr), c.visible)
            << c.gate << " " << c.code;
    }
}

TEST(MemberReads, ResolveAnswersForMissingNames)
{
    ClassicFixture f;
    CallLog::reset();
    ScriptObject* object = f.player.object();
    SetMemberByName(object, "__resolve", objectAtom(loggingFunction(f.player)), 0);
    // The flag follows the member: storing "__resolve" sets it and deleting it clears it.
    EXPECT_TRUE(object->flags() & ScriptObject::kHasResolve);
    CallLog::result = f.player.integer(11);
    ScriptAtom value;
    // The resolver is asked only when the caller passes kConsultResolve. It receives the missing
    // name as its single argument, and the same lookup without the flag finds nothing.
    EXPECT_TRUE(GetMember(f.player, object, f.player.name("missing"), &value, kConsultResolve, nullptr));
    EXPECT_EQ(value, f.player.integer(11));
    EXPECT_EQ(CallLog::arguments.back(), (std::vector<ScriptAtom> { f.player.nameAtom("missing") }));
    EXPECT_FALSE(GetMember(f.player, object, f.player.name("missing"), &value, 0, nullptr));
    object->deleteMember(f.player.name("__resolve"));
    EXPECT_FALSE(object->flags() & ScriptObject::kHasResolve);
}

TEST(MemberStores, NativeConveniencesAndPropertyInstallation)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    setMemberNumber(object, "n", 2.5);
    setMemberBoolean(object, "b", true);
    setMemberString(object, "s", "text");
    // The caller owns this copy and must release it with sysFree.
    char* text = toNewUtf8(f.player.member(object, "s"));
    EXPECT_STREQ(text, "text");
    tbgc::sysFree(text);
    EXPECT_EQ(f.player.member(object, "b").bits(), ScriptAtom::kTrue);
    EXPECT_EQ(scriptAtomToNumber(f.player, f.player.member(object, "n")), 2.5);
    EXPECT_TRUE(isNonEmptyName(internStringUtf16(f.player, u"name")));
    EXPECT_FALSE(isNonEmptyName(internStringUtf16(f.player, u"")));
    // Interning the same text twice gives equal atoms, whether it came in as UTF-16 or as plain
    // characters.
    EXPECT_EQ(internStringUtf16(f.player, u"name"), f.player.nameAtom("name"));

    // Native properties go on the prototype once; their getters carry the method indices.
    CallLog::reset();
    ScriptObject* prototype = f.player.object();
    ScriptObject* instance = f.player.object();
    instance->setProto(objectAtom(prototype), 0);
    // Names are separated by zero bytes, and the literal's own terminator supplies the empty name
    // at the end. The prototype must be set beforehand, as the properties are placed there and not
    // on the instance.
    EXPECT_TRUE(installNativeProperties(instance, "width\0height\0", &CallLog::routine, 10));
    // The second installation finds the properties already on the prototype and answers false.
    EXPECT_FALSE(installNativeProperties(instance, "width\0height\0", &CallLog::routine, 10));
    ScriptAtom value;
    EXPECT_TRUE(GetMemberCaseSensitive(f.player, instance, f.player.name("height"), &value, 0, nullptr));
    ASSERT_EQ(CallLog::selves.size(), 1u);
    EXPECT_EQ(CallLog::selves[0], instance);
    PropertyRecord* record = prototype->findPropertyRecord(f.player.name("height"));
    ASSERT_NE(record, nullptr);
    // Each name takes two indices from the base 10, getter first: "width" gets 10 and 11, "height"
    // gets 12 and 13.
    EXPECT_EQ(objectOf(record->getter)->methodIndex(), 12);
    EXPECT_EQ(objectOf(record->setter)->methodIndex(), 13);
}

TEST(MemberStores, ClipEventNamesSetTheEventMask)
{
    ClassicFixture f;
    ScriptObject* object = f.player.object();
    SetMemberByName(object, "ONPRESS", f.player.integer(1), 0);
    // The upper-case spelling still matches the event, whose index 10 becomes bit 10 of the mask.
    EXPECT_EQ(object->eventMask(), 1u << 10);
    EXPECT_TRUE(f.player.classic().clipEventsPresent);
    SetMemberByName(object, "onLoadInit", f.player.integer(1), 0); // index 25 does not count
    EXPECT_EQ(object->eventMask(), 1u << 10);
    object->deleteMember(f.player.name("ONPRESS"));
    // Deleting the handler clears its bit again, so the mask reflects the members that exist now.
    EXPECT_EQ(object->eventMask(), 0u);
    EXPECT_EQ(clipEventIndex(f.player.name("onConstruct")), 18);
    // A name that is only the common prefix matches no event, and -1 reports that.
    EXPECT_EQ(clipEventIndex(f.player.name("on")), -1);
}

} // namespace
} // namespace tapestry
