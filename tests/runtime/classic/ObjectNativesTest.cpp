/*
 * Exercises the methods of native class 101, which scripts reach through objects and functions, by
 * calling them by class number, method index, receiver and arguments through a harness. Callbacks
 * are native routines wrapped in function objects, and they log into static fields that the tests
 * read after the call. Results are mostly compared by raw bits, so that true, false and null are
 * told apart from values that merely convert to them. Tests that look at the global object depend
 * on the order of their steps, because storing a member there changes what later calls find.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

// What a routine saw: its this object and its arguments as integers.
struct Seen {
    static inline ScriptAtom self;
    static inline std::vector<int32_t> args;
    static inline int32_t calls = 0;
    static void routine(NativeCallInfo* info)
    {
        ++calls;
        self = info->thisAtom;
        args.clear();
        for (int32_t i = 0; i < info->argc; ++i)
            args.push_back(info->args[i].toInt(*info->player));
        // An arbitrary result that a test can recognise when a call is supposed to hand the
        // routine's answer back.
        info->result.setInt(41, *info->player);
    }
    // Static fields keep their values between tests, so a test that counts calls or expects none
    // has to start from here.
    static void reset()
    {
        self = ScriptAtom();
        args.clear();
        calls = 0;
    }
};

// Wraps a native routine in a fresh script function, so two calls with the same routine give two
// distinct callbacks.
ScriptObject* functionOf(test::ClassicTestPlayer& player, NativeRoutine routine)
{
    ScriptObject* function = player.object();
    function->setNativeFunction(routine);
    return function;
}

TEST(ObjectNatives, WatchesPropertiesValueAndText)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    ScriptObject* object = f.player.object();
    ScriptAtom callback = objectAtom(functionOf(f.player, &Seen::routine));
    ScriptAtom name = f.player.nameAtom("x");
    EXPECT_EQ(calls.call(101, 0, object, { name, callback }).bits(), ScriptAtom::kTrue) << "no user data needed";
    // The callback must be a function; a number in its place, or no callback at all, answers
    // false.
    EXPECT_EQ(calls.call(101, 0, object, { name, f.player.integer(3) }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(calls.call(101, 0, object, { name }).bits(), ScriptAtom::kFalse);
    // Removing answers true only for a name that is being watched: "x" was registered above, "y"
    // never was.
    EXPECT_EQ(calls.call(101, 1, object, { name }).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(calls.call(101, 1, object, { f.player.nameAtom("y") }).bits(), ScriptAtom::kFalse);

    ScriptAtom null = ScriptAtom::fromBits(ScriptAtom::kNull);
    EXPECT_EQ(calls.call(101, 2, object, { name, callback }).bits(), ScriptAtom::kFalse) << "three arguments needed";
    // Null is accepted as the third argument, but it has to be passed; leaving it out fails as
    // shown above. The second argument must be a function, so the 1 below is refused.
    EXPECT_EQ(calls.call(101, 2, object, { name, callback, null }).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(calls.call(101, 2, object, { name, f.player.integer(1), null }).bits(), ScriptAtom::kFalse);

    EXPECT_EQ(calls.call(101, 3, object), objectAtom(object));
    auto text = [&](ScriptObject* self) { return utf8TextOf(calls.call(101, 4, self)); };
    EXPECT_EQ(text(functionOf(f.player, &Seen::routine)), "[type Function]");
    // Only functions get a text of their own; an array is described like any other object.
    EXPECT_EQ(text(f.player.array()), "[object Object]");
    EXPECT_EQ(text(object), "[object Object]");
    EXPECT_TRUE(calls.call(101, 4, nullptr).isUndefined()) << "no receiver";
    // Index 13 names no method of this class, and such a call gives undefined.
    EXPECT_TRUE(calls.call(101, 13, object).isUndefined());
}

// A primitive receiver acts through the object that stands for it: valueOf of 5 is the Number
// object holding 5, not the number. The wrapper comes from the global "Number", which the global
// set-up's compiled script defines (here the same native constructor is stored by hand).
TEST(ObjectNatives, ValueOfAPrimitiveIsItsWrapperObject)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    // The method is fetched as a function object and then run through method 10, whose first
    // argument becomes the receiver. That is how a bare 5 gets to be the this value.
    ScriptObject* valueOf = calls.function(101, 3);
    // This check must come before "Number" is stored below, since afterwards the wrapper can be
    // made.
    EXPECT_EQ(objectOf(calls.call(101, 10, valueOf, { f.player.integer(5) })), getGlobalObject(f.player, true))
        << "without a Number class the receiver falls back on the global object";
    ScriptAtom number;
    makeNativeFunction(f.player, 106, 2, true, &number);
    SetMemberByName(getGlobalObject(f.player, true), "Number", number, 0);
    // The same call as before now finds the class and gives an object of the number kind, and
    // reading that object's value gives 5 again.
    ScriptObject* wrapper = objectOf(calls.call(101, 10, valueOf, { f.player.integer(5) }));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->kind(), ScriptObject::kNumber);
    EXPECT_EQ(scriptAtomToNumber(f.player, calls.call(106, 0, wrapper)), 5) << "Number's valueOf unwraps it";
}

TEST(ObjectNatives, OwnMembersAndPrototypes)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    ScriptObject* object = f.player.object();
    SetMemberByName(object, "plain", f.player.integer(1), 0);
    MemberSlot* old = SetMemberByName(object, "old", f.player.integer(1), 0);
    // Adds the attribute to an existing slot, which needs the slot pointer that the setter
    // returned.
    addSlotAttributes(object->gc(), object->slots(), *old, kHiddenFrom6);
    SetMemberByName(object, "quiet", f.player.integer(1), kDontEnum);
    struct Case {
        const char* name;
        bool own;
        bool enumerable;
    } cases[]
        = { { "plain", true, true }, { "old", false, true }, { "quiet", true, false }, { "missing", false, false } };
    for (const Case& c : cases) {
        ScriptAtom name = stringAtom(f.player, c.name);
        EXPECT_EQ(calls.call(101, 5, object, { name }).bits() == ScriptAtom::kTrue, c.own) << c.name;
        EXPECT_EQ(calls.call(101, 7, object, { name }).bits() == ScriptAtom::kTrue, c.enumerable) << c.name;
    }

    ScriptObject* proto = f.player.object();
    ScriptObject* child = f.player.object();
    child->setProto(objectAtom(proto), 0);
    EXPECT_EQ(calls.call(101, 6, proto, { objectAtom(child) }).bits(), ScriptAtom::kTrue);
    // The search starts at the argument's prototype, so an object does not count as its own
    // prototype. With no argument the answer is false.
    EXPECT_EQ(calls.call(101, 6, child, { objectAtom(child) }).bits(), ScriptAtom::kFalse) << "not itself";
    EXPECT_EQ(calls.call(101, 6, proto, {}).bits(), ScriptAtom::kFalse);
}

TEST(ObjectNatives, RegisterClassAndTheObjectConstructor)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    f.player.context = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000));
    ScriptObject* first = functionOf(f.player, &Seen::routine);
    ScriptObject* second = functionOf(f.player, &Seen::routine);
    ScriptObject* receiver = f.player.object();
    ScriptAtom symbol = stringAtom(f.player, "Ball");
    EXPECT_EQ(calls.call(101, 8, receiver, { symbol, objectAtom(first) }).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(calls.call(101, 8, receiver, { symbol, objectAtom(second) }).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(registeredClass(f.player, f.player.name("Ball")), second) << "the second replaces the first";
    // A plain object is no constructor, so the registration is refused. Null is different: it
    // removes the registration and answers true.
    EXPECT_EQ(calls.call(101, 8, receiver, { symbol, objectAtom(f.player.object()) }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(
        calls.call(101, 8, receiver, { symbol, ScriptAtom::fromBits(ScriptAtom::kNull) }).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(registeredClass(f.player, f.player.name("Ball")), nullptr);

    ScriptObject* given = f.player.object();
    // Given an object, the constructor hands back that same object; given nothing, it makes a new
    // one.
    EXPECT_EQ(calls.call(101, 9, nullptr, { objectAtom(given) }), objectAtom(given));
    ScriptObject* made = objectOf(calls.call(101, 9, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, given);
    // When constructing, an object argument replaces the freshly made object as the result.
    // Without an argument, the object under construction is the result.
    EXPECT_EQ(calls.construct(101, 9, { objectAtom(given) }), objectAtom(given)) << "the construction yields it";
    ScriptObject* plain = f.player.object();
    EXPECT_EQ(calls.construct(101, 9, {}, plain), objectAtom(plain));
}

TEST(ObjectNatives, CallAndApplyChooseTheirThisAndArguments)
{
    ClassicFixture f;
    NativeCallHarness calls(f.player);
    ScriptObject* global = getGlobalObject(f.player, true);
    ScriptObject* function = functionOf(f.player, &Seen::routine);
    ScriptObject* self = f.player.object();
    ScriptAtom null = ScriptAtom::fromBits(ScriptAtom::kNull);

    Seen::reset();
    // The first argument becomes the this value and the rest move down, so the routine sees 1 and
    // 2, and its 41 comes back unchanged.
    EXPECT_EQ(calls.call(101, 10, function, { null, f.player.integer(1), f.player.integer(2) }), f.player.integer(41));
    EXPECT_EQ(Seen::self, objectAtom(global)) << "null gives the global object";
    EXPECT_EQ(Seen::args, (std::vector<int32_t> { 1, 2 }));
    // Leaving out the this argument has the same effect as passing null.
    calls.call(101, 10, function, {});
    EXPECT_EQ(Seen::self, objectAtom(global));
    EXPECT_TRUE(Seen::args.empty());

    ScriptObject* list = f.player.array();
    for (int32_t i : { 7, 8, 9 })
        list->appendElement(f.player.integer(i), 0);
    // Takes the arguments from an array, element by element and in order, so 7, 8, 9 arrive as
    // three arguments and not as one list.
    calls.call(101, 11, function, { objectAtom(self), objectAtom(list) });
    EXPECT_EQ(Seen::self, objectAtom(self));
    EXPECT_EQ(Seen::args, (std::vector<int32_t> { 7, 8, 9 }));
    calls.call(101, 11, function, { objectAtom(self), f.player.integer(3) });
    EXPECT_TRUE(Seen::args.empty()) << "a number passes no arguments";

    // The reset makes the zero call count below meaningful: refusing the this object must stop the
    // call before the routine runs, not just drop its result.
    Seen::reset();
    f.player.refused = self;
    EXPECT_TRUE(calls.call(101, 10, function, { objectAtom(self) }).isUndefined());
    EXPECT_EQ(Seen::calls, 0) << "a this object the script may not reach";
    f.player.refused = nullptr;
    // A receiver that is not a function gives undefined.
    EXPECT_TRUE(calls.call(101, 10, f.player.object(), { objectAtom(self) }).isUndefined()) << "not a function";
}

// A listener that takes itself off the broadcaster's list when called.
struct Leaver {
    static inline ScriptObject* list = nullptr;
    static inline std::vector<std::string> heard;
    static void routine(NativeCallInfo* info)
    {
        ScriptAtom id;
        // The id is read from the this object, so the log shows which listener was called and in
        // what order.
        if (ScriptObject* self = objectOf(info->thisAtom))
            GetMemberByName(*info->player, self, "id", &id);
        heard.push_back(utf8TextOf(id));
        if (list && list->getLength() > 0) {
            ScriptAtom first;
            list->getElement(0, &first);
            if (first == info->thisAtom) {
                int32_t length = list->getLength();
                // Moves each element one place down, lowest index first, so that no element is
                // overwritten before it has been moved. Shortening the list then drops the
                // duplicate left at the end.
                for (int32_t i = 1; i < length; ++i)
                    list->moveElement(i, i - 1);
                list->setLength(length - 1, false);
            }
        }
    }
};

TEST(ObjectNatives, BroadcastReachesEveryListener)
{
    for (int32_t version : { 6, 7 }) {
        ClassicFixture f(version);
        NativeCallHarness calls(f.player);
        ScriptObject* source = f.player.object();
        ScriptObject* list = f.player.array();
        SetMemberByName(source, "_listeners", objectAtom(list), 0);
        ScriptAtom message = stringAtom(f.player, "onPing");
        // Runs while the list is still empty, because a broadcast with listeners answers true
        // instead.
        EXPECT_TRUE(calls.call(101, 12, source, { message }).isUndefined()) << "no listener: undefined";

        for (const char* id : { "first", "second" }) {
            ScriptObject* listener = f.player.object();
            SetMemberByName(listener, "id", stringAtom(f.player, id), 0);
            addNativeFunction(f.player, listener, "onPing", &Leaver::routine, 0);
            list->appendElement(objectAtom(listener), 0);
        }
        // Set only after both listeners are in place, and cleared at the end of the round so that
        // the static pointer does not outlast the fixture that owns the array.
        Leaver::list = list;
        Leaver::heard.clear();
        EXPECT_EQ(calls.call(101, 12, source, { message }).bits(), ScriptAtom::kTrue);
        std::vector<std::string> expected { "first", "second" };
        // In version 6 the first listener's removal slides "second" from index 1 to index 0 while
        // the broadcast moves on to index 1, which is now past the end, so "second" hears nothing.
        // In version 7 both are reached in spite of the removal.
        if (version < 7)
            expected = { "first" };
        EXPECT_EQ(Leaver::heard, expected) << "version " << version << ": the live list moves under older content";
        Leaver::list = nullptr;
    }
}

} // namespace
} // namespace tapestry
