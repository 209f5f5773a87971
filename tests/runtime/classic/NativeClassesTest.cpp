#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/PropertyRecord.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

#include <set>

namespace tapestry {
namespace {

using test::ClassicFixture;
using test::ClassicTestPlayer;

// Calls a global function by name with integer arguments and pops its result.
ScriptAtom callGlobal(ClassicTestPlayer& player, const char* name, std::initializer_list<int32_t> args)
{
    ScriptObject* global = getGlobalObject(player, true);
    std::vector<int32_t> values(args);
    // Pushed in reverse so that the first argument ends up on top: for { 101, 9 } the 9 goes in
    // first, then 101, and the callee pops 101 as its argument 0.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        player.classic().stack.push(player.integer(*it));
    // With no function object given, the callee is looked up by name on the global object. The
    // single result it leaves is popped at once, so the helper does not change the stack's depth.
    CallFunction(player, global, nullptr, player.name(name), static_cast<int32_t>(values.size()), false, nullptr);
    return player.classic().stack.pop();
}

TEST(NativeClassTable, SixtyEightClassesSearchedInOrderWithUnknownsCached)
{
    ClassicFixture f;
    const NativeClassRecord* table = nativeClassTable();
    // A set drops duplicates, so its size equals the class count only if no two records share a
    // number.
    std::set<uint32_t> numbers;
    for (size_t i = 0; i < kNativeClassCount; ++i)
        numbers.insert(table[i].classNumber);
    EXPECT_EQ(numbers.size(), kNativeClassCount);
    // The first and last entries pin the search order; the table is not sorted by number, since it
    // starts at 101 and ends at 15.
    EXPECT_EQ(table[0].classNumber, 101u);
    EXPECT_EQ(table[kNativeClassCount - 1].classNumber, 15u);
    // One record can answer for more than one number: 2150 and 2151 lead to the same routine,
    // while 2107 leads to another.
    EXPECT_EQ(nativeRoutineOf(f.player, 2150), nativeRoutineOf(f.player, 2151));
    EXPECT_NE(nativeRoutineOf(f.player, 2150), nativeRoutineOf(f.player, 2107));
    EXPECT_EQ(nativeRoutineOf(f.player, 7), nullptr);
    // Must follow the lookup of 7 above, which stores the miss as -1; without that entry, at()
    // would throw.
    EXPECT_EQ(f.player.classic().classNumberCache.at(7), -1);
}

TEST(NativeClassTable, FactoriesMakeFunctionsOfAClassAndMethod)
{
    ClassicFixture f;
    // Two identical requests give two function objects, so members set on one do not show up on
    // the other. What they share is the native routine, and the method index tells that routine
    // which method is meant.
    ScriptAtom first = callGlobal(f.player, "VEvaride", { 101, 9 });
    ScriptAtom second = callGlobal(f.player, "VEvaride", { 101, 9 });
    ScriptObject* a = objectOf(first);
    ScriptObject* b = objectOf(second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->auxData().nativeFunction, b->auxData().nativeFunction);
    EXPECT_EQ(a->methodIndex(), 9);
    EXPECT_EQ(b->methodIndex(), 9);
    // This factory leaves out the prototype member, unlike MWconstructor further down.
    EXPECT_EQ(a->findMember(f.player.name("prototype")), nullptr);

    // Each bad request gives undefined instead of a function: an unknown class, a missing method
    // argument, and a negative class number.
    EXPECT_TRUE(callGlobal(f.player, "VEvaride", { 7, 0 }).isUndefined());
    EXPECT_TRUE(callGlobal(f.player, "VEvaride", { 101 }).isUndefined());
    EXPECT_TRUE(callGlobal(f.player, "VEvaride", { -5, 9 }).isUndefined()) << "negative numbers give class 0";

    // The constructor factory gives each function its own prototype, whose constructor it is.
    ScriptObject* made = objectOf(callGlobal(f.player, "MWconstructor", { 101, 9 }));
    ScriptObject* other = objectOf(callGlobal(f.player, "MWconstructor", { 101, 9 }));
    ASSERT_TRUE(made && other);
    ScriptObject* prototype = objectOf(f.player.member(made, "prototype"));
    ASSERT_NE(prototype, nullptr);
    // Prototypes are not shared even when class and method are the same, so extending one
    // constructor's instances leaves the other's alone.
    EXPECT_NE(prototype, objectOf(f.player.member(other, "prototype")));
    EXPECT_EQ(objectOf(f.player.member(prototype, "constructor")), made);

    // Calling a routine of a class not built yet leaves the result undefined.
    f.player.classic().stack.push(f.player.integer(1));
    // The inner callGlobal is evaluated before the outer call starts. It pushes and pops only its
    // own values, so the integer 1 pushed above is still there as the outer call's one argument.
    CallFunction(
        f.player, nullptr, nullptr, nullptr, 1, false, objectOf(callGlobal(f.player, "VEvaride", { 2151, 3 })));
    EXPECT_TRUE(f.player.classic().stack.pop().isUndefined());
    // The call went to class 2151 but is reported as 2150, the number of the record that serves
    // both.
    EXPECT_EQ(lastUnbuiltClassCalled(), 2150u);
}

TEST(GlobalObject, MembersAreHiddenFromEnumerationAndSetUpOnce)
{
    ClassicFixture f;
    ScriptObject* global = getGlobalObject(f.player, true);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(getGlobalObject(f.player, true), global);
    // The names checked below can all be found directly, so an empty list here means that they are
    // hidden from enumeration, not that they are absent.
    EXPECT_TRUE(f.player.memberNames(global, true).empty());
    EXPECT_EQ(global->findMember(f.player.name("_global")), nullptr);
    EXPECT_EQ(global->debuggerId(), -2);
    for (const char* name : { "VEvaride", "MWconstructor", "Object", "Function", "NaN", "Infinity", "Date", "System",
             "NetConnection", "SharedObject" })
        EXPECT_NE(global->findMemberByName(name), nullptr) << name;
    // The slot carries its version mask as an attribute, so the test looks at the slot itself
    // instead of reading the value.
    EXPECT_TRUE(slotAttributes(*global->findMemberByName("Function")) & kHiddenUpTo5);
    ScriptObject* object = objectOf(f.player.member(global, "Object"));
    ScriptObject* function = objectOf(f.player.member(global, "Function"));
    ASSERT_TRUE(object && function);
    EXPECT_NE(object, function);
    // Object is itself a function, so its constructor link leads to Function.
    EXPECT_EQ(objectOf(f.player.member(object, "constructor")), function);
    // The debugger reports what the global object holds by its member names, and any other object
    // by a class name computed once.
    EXPECT_EQ(getClassNameCache(f.player, function), f.player.nameAtom("Function"));
    EXPECT_EQ(getClassNameCache(f.player, objectOf(f.player.member(global, "Date"))), f.player.nameAtom("Date"));
    ScriptObject* plain = f.player.object();
    ScriptAtom computed = getClassNameCache(f.player, plain);
    // The conversion returns a buffer that the caller owns and must give back with sysFree, as
    // every use in these tests does.
    char* computedText = scriptAtomToCString(f.player, computed);
    EXPECT_STREQ(computedText, "Object");
    tbgc::sysFree(computedText);
    EXPECT_EQ(getClassNameCache(f.player, plain), computed) << "kept after the first request";

    ScriptObject* system = objectOf(f.player.member(global, "System"));
    ScriptObject* capabilities = objectOf(f.player.member(system, "capabilities"));
    ASSERT_NE(capabilities, nullptr);
    EXPECT_EQ(capabilities->findMemberByName("Query"), nullptr);
    EXPECT_EQ(f.player.member(capabilities, "screenDPI"), f.player.integer(72));
    // Building the global object and reading its members must leave nothing behind on the stack,
    // or a later call would take the leftovers as arguments.
    EXPECT_EQ(f.player.classic().stack.count(), 0);
    ScriptAtom privateBytes;
    // The figure depends on the running process, so the test can only ask that the read succeeds
    // and gives a positive number.
    EXPECT_TRUE(GetMemberCaseSensitive(f.player, system, f.player.name("privateBytes"), &privateBytes, 0, nullptr));
    EXPECT_GT(scriptAtomToNumber(f.player, privateBytes), 0);
}

TEST(GlobalObject, ConnectionsHaveAFixedConnectedFlag)
{
    ClassicFixture f;
    ScriptObject* global = getGlobalObject(f.player, true);
    // The sixth argument, true, asks for construction, so what is popped is the new connection and
    // not the routine's own result.
    CallFunction(f.player, global, nullptr, f.player.name("NetConnection"), 0, true, nullptr);
    ScriptObject* connection = objectOf(f.player.classic().stack.pop());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->kind(), 15);
    EXPECT_EQ(f.player.member(connection, "isConnected").bits(), ScriptAtom::kFalse);
    // A null slot means that the write was refused. Together with the refused delete below, this
    // keeps scripts from changing or removing the flag.
    EXPECT_EQ(SetMemberByName(connection, "isConnected", ScriptAtom::fromBits(ScriptAtom::kTrue), 0), nullptr);
    EXPECT_FALSE(connection->deleteMember(f.player.name("isConnected")));
    char* type = scriptAtomToCString(f.player, f.player.member(connection, "contentType"));
    EXPECT_STREQ(type, "application/x-lcs");
    tbgc::sysFree(type);
    ScriptAtom connect;
    EXPECT_TRUE(GetMember(f.player, connection, f.player.name("connect"), &connect, 0, nullptr));
    EXPECT_TRUE(isCallable(connect));
    EXPECT_EQ(objectOf(connect)->methodIndex(), 0);
    // The class name depends on the object's kind: the connection answers "Connection", while an
    // ordinary object answers "Object".
    char* kindName = scriptAtomToCString(f.player, objectClassName(f.player, connection));
    EXPECT_STREQ(kindName, "Connection");
    tbgc::sysFree(kindName);
    char* plainName = scriptAtomToCString(f.player, objectClassName(f.player, f.player.object()));
    EXPECT_STREQ(plainName, "Object");
    tbgc::sysFree(plainName);
}

TEST(NativeClasses, AnInstancesClassNameIsItsConstructorsDottedPathReadWithoutAccessChecks)
{
    ClassicFixture f;
    ScriptObject* root = f.player.object();
    ScriptObject* package = f.player.object();
    ScriptObject* constructor = f.player.object();
    // Builds the chain root, package, constructor in both directions. The members give each level
    // its name and the parent handles let the walk climb. The root has no parent yet, so it adds
    // no name and the path is "com.Widget".
    SetMemberByName(root, "com", objectAtom(package), 0);
    SetMemberByName(package, "Widget", objectAtom(constructor), 0);
    package->setParentHandle(root->getHandle());
    constructor->setParentHandle(package->getHandle());
    ScriptObject* instance = f.player.object();
    // This member is the link from an instance to its class, and the walk starts from the object
    // it holds.
    SetMemberByName(instance, "__constructor__", objectAtom(constructor), 0);
    auto className = [&](ScriptObject* object) {
        char* text = scriptAtomToCString(f.player, objectClassName(f.player, object));
        std::string result(text);
        tbgc::sysFree(text);
        return result;
    };
    EXPECT_EQ(className(instance), "com.Widget");
    // An instance the running script may not reach still has its class name.
    f.player.refused = instance;
    EXPECT_EQ(className(instance), "com.Widget");
    // The walk reads members with the security context cleared, so it has to put the context back,
    // or later script code would run without one.
    EXPECT_FALSE(f.player.contextCleared) << "the context comes back after the walk";
    f.player.refused = nullptr;
    // Owner links that loop end the walk.
    root->setParentHandle(constructor->getHandle());
    // The walk now climbs from the constructor ("Widget" in the package) to the package ("com" in
    // the root) and the root ("loop" in the constructor). It then meets the constructor again and
    // stops, which gives "loop.com.Widget".
    SetMemberByName(constructor, "loop", objectAtom(root), 0);
    EXPECT_EQ(className(instance), "loop.com.Widget");
}

// A routine that calls itself through CallFunction, counting the calls that ran.
struct Recursion {
    static inline int calls = 0;
    static inline int pushedAfterAbort = -1;
    static void routine(NativeCallInfo* info)
    {
        ++calls;
        ClassicState& state = info->player->classic();
        int before = state.stack.count();
        CallFunction(*info->player, nullptr, nullptr, nullptr, 0, false, info->function);
        // The innermost call is the first to see the abort, so it alone records how far the stack
        // grew. While the calls unwind the field is already 0, and the outer levels take the
        // second branch, which pops a result only if one was pushed.
        if (state.scriptAbort && pushedAfterAbort < 0)
            pushedAfterAbort = state.stack.count() - before;
        else if (state.stack.count() > before)
            state.stack.pop();
    }
};

TEST(CallFunction, TheDepthLimitStopsTheTwoHundredFiftySeventhCall)
{
    ClassicFixture f;
    ScriptObject* function = f.player.object();
    function->setNativeFunction(&Recursion::routine);
    CallFunction(f.player, nullptr, nullptr, nullptr, 0, false, function);
    // Calls 1 to 256 run the routine; the 257th is refused before it gets there, so the counter
    // stops at 256.
    EXPECT_EQ(Recursion::calls, 256);
    EXPECT_TRUE(f.player.classic().scriptAbort);
    EXPECT_EQ(Recursion::pushedAfterAbort, 0) << "the call after the abort pushes nothing";
    ASSERT_FALSE(f.player.warnings.empty());
    EXPECT_EQ(f.player.warnings[0], 1) << "the debugger hears of the recursion limit";
    // The depth counter must come back to zero even though the chain ended in an abort, or later
    // calls would start with less room.
    EXPECT_EQ(f.player.classic().callDepth, 0);
    // The abort flag is still set, so even a fresh outermost call pushes nothing. A caller that
    // pops after each call must therefore look at scriptAbort first, or it would take a value that
    // belongs to someone else.
    int before = f.player.classic().stack.count();
    CallFunction(f.player, nullptr, nullptr, nullptr, 0, false, function);
    EXPECT_EQ(f.player.classic().stack.count(), before);
}

// Notes how many arguments arrived and returns the first one, or undefined when there are none.
// Tests set argc to -1 beforehand to tell "never ran" from "ran with no arguments".
struct ArgumentLog {
    static inline int32_t argc = -1;
    static void routine(NativeCallInfo* info)
    {
        argc = info->argc;
        info->result = info->argc ? info->args[0] : ScriptAtom();
    }
};

TEST(CallFunction, ExactlyOneResultWhateverIsCalled)
{
    ClassicFixture f;
    ClassicState& state = f.player.classic();
    ScriptObject* object = f.player.object();
    SetMemberByName(object, "number", f.player.integer(3), 0);
    state.stack.push(f.player.integer(1));
    state.stack.push(f.player.integer(2));
    // The member exists but holds the number 3, which cannot be called. The two arguments are
    // still consumed and one undefined replaces them, so the count goes from 2 to 1.
    CallFunction(f.player, object, nullptr, f.player.name("number"), 2, false, nullptr);
    ASSERT_EQ(state.stack.count(), 1);
    EXPECT_TRUE(state.stack.pop().isUndefined());
    CallFunction(f.player, object, nullptr, f.player.name("absent"), 0, false, nullptr);
    EXPECT_EQ(state.stack.count(), 1);
    state.stack.pop();

    // argc is clamped to what the stack holds; the first popped value is the first argument.
    ScriptObject* function = f.player.object();
    function->setNativeFunction(&ArgumentLog::routine);
    state.stack.push(f.player.integer(7));
    // Three arguments are claimed but the stack holds one, so the routine sees argc 1 and returns
    // the 7. Without the clamp it would read past the bottom of the stack.
    CallFunction(f.player, nullptr, nullptr, nullptr, 3, false, function);
    EXPECT_EQ(ArgumentLog::argc, 1);
    ASSERT_EQ(state.stack.count(), 1);
    EXPECT_EQ(state.stack.pop(), f.player.integer(7));
    EXPECT_TRUE(state.stack.pop().isUndefined()) << "an empty stack pops undefined";
}

// A routine that notes the context it runs in and the context of an object it makes.
struct ContextLog {
    static inline SecurityContext* running = nullptr;
    static inline SecurityContext* made = nullptr;
    static void routine(NativeCallInfo* info)
    {
        running = info->player->currentSecurityContext();
        // A new object takes the context that is current when it is made, so this shows which
        // context the routine's objects belong to.
        made = ScriptObject::newScriptObject(*info->player, 0)->getSecurityContext();
    }
};

TEST(CallFunction, RoutinesRunInTheirFunctionsSecurityContext)
{
    ClassicFixture f;
    // Only the identity of these two values matters; the test compares them and does not read
    // through them.
    auto* own = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000));
    auto* caller = reinterpret_cast<SecurityContext*>(uintptr_t(0x2000));
    // The functions, prototypes and holder below are made while this context is current and so
    // belong to it. They must exist before the switch to the caller's context, or there would be
    // no difference to observe.
    f.player.context = own;
    ScriptObject* function = f.player.object();
    function->setNativeFunction(&ContextLog::routine);
    ScriptObject* constructor = f.player.object();
    constructor->setNativeFunction(&ArgumentLog::routine);
    SetMemberByName(constructor, "prototype", objectAtom(f.player.object()), 0);
    ScriptObject* holder = f.player.object();
    SetMemberByName(holder, "Made", objectAtom(constructor), 0);
    ScriptObject* instance = f.player.object();
    // installNativeProperties puts its record on the object's prototype, so the instance needs one
    // of its own.
    instance->setProto(objectAtom(f.player.object()), 0);

    f.player.context = caller;
    CallFunction(f.player, nullptr, nullptr, nullptr, 0, false, function);
    EXPECT_EQ(ContextLog::running, own);
    EXPECT_EQ(ContextLog::made, own) << "what the routine makes belongs to the function's context";
    // The switch into the function's context lasts only for the call; the caller's context has to
    // be current again afterwards.
    EXPECT_EQ(f.player.context, caller);
    CallFunction(f.player, holder, nullptr, f.player.name("Made"), 0, true, nullptr);
    ScriptObject* made = objectOf(f.player.classic().stack.pop());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getSecurityContext(), own) << "the constructed object too";

    // Native properties are made in their prototype's context.
    ASSERT_TRUE(installNativeProperties(instance, "p\0", &ContextLog::routine, 0));
    PropertyRecord* record = instance->getProto()->findPropertyRecord(f.player.name("p"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(objectOf(record->getter)->getSecurityContext(), own);
    EXPECT_EQ(f.player.context, caller);
    // Each scope that the calls and the property set-up entered must have been left again.
    EXPECT_TRUE(f.player.scopes.empty());
}

TEST(CallFunction, ConstructingPushesTheNewObjectWithItsClassMembers)
{
    // Both versions run because the members given to a new object differ: version 6 also stores
    // "constructor" on it, version 7 does not.
    for (int32_t version : { 6, 7 }) {
        ClassicFixture f(version);
        ClassicState& state = f.player.classic();
        ScriptObject* constructor = f.player.object();
        constructor->setNativeFunction(&ArgumentLog::routine);
        ScriptObject* prototype = f.player.object();
        SetMemberByName(constructor, "prototype", objectAtom(prototype), 0);
        state.stack.push(f.player.integer(5));
        // Neither a function nor a name is given, so nothing can be constructed. The argument is
        // consumed all the same and undefined takes its place.
        CallFunction(f.player, nullptr, nullptr, nullptr, 1, true, nullptr);
        EXPECT_TRUE(state.stack.pop().isUndefined()) << "nothing to construct with";
        state.stack.push(f.player.integer(5));
        // The global object is first built here, with the 5 already on the stack. The build must
        // leave that value in place, because it is the argument of the construction below.
        ScriptObject* global = getGlobalObject(f.player, true);
        SetMemberByName(global, "Made", objectAtom(constructor), 0);
        CallFunction(f.player, global, nullptr, f.player.name("Made"), 1, true, nullptr);
        ASSERT_EQ(state.stack.count(), 1);
        ScriptObject* made = objectOf(state.stack.pop());
        ASSERT_NE(made, nullptr) << "the new object, not the routine's result";
        // The new object inherits from whatever the constructor's "prototype" member holds at the
        // time of the call.
        EXPECT_EQ(made->protoLink(), prototype);
        EXPECT_EQ(objectOf(f.player.member(made, "__constructor__")), constructor);
        EXPECT_EQ(made->findMemberByName("constructor") != nullptr, version == 6);
    }
}

TEST(DeferredCalls, ReplayedUnderADebuggerAndSkippedWhenTheirObjectsWentAway)
{
    ClassicFixture f;
    ClassicState& state = f.player.classic();
    ScriptObject* function = f.player.object();
    function->setNativeFunction(&ArgumentLog::routine);
    ArgumentLog::argc = -1;
    state.stack.push(f.player.integer(4));
    state.stack.push(f.player.integer(3));
    // Making the record moves the two arguments off the stack and into it, so the stack is empty
    // before the replay. Appending answers 0 on success and -1 when the queue is full.
    ASSERT_EQ(
        appendDeferredItem(f.player, makeDeferredCall(f.player, nullptr, nullptr, nullptr, 2, false, function, 0)), 0);
    EXPECT_EQ(state.stack.count(), 0);
    runDeferredCalls(f.player, true);
    EXPECT_EQ(ArgumentLog::argc, 2);
    EXPECT_TRUE(state.deferredCalls.empty());
    EXPECT_EQ(state.stack.count(), 0) << "the replayed result is dropped";

    ArgumentLog::argc = -1;
    appendDeferredItem(f.player, makeDeferredCall(f.player, nullptr, nullptr, nullptr, 0, false, function, 0));
    // A run without a session also discards the record: the later run with a session still finds
    // argc at -1.
    runDeferredCalls(f.player, false);
    EXPECT_EQ(ArgumentLog::argc, -1) << "without a session nothing is replayed";

    // A record whose function handle no longer resolves is skipped.
    DeferredCall* record = makeDeferredCall(f.player, nullptr, nullptr, nullptr, 0, false, function, 0);
    // Clearing the weak reference by hand imitates a function that was collected between queueing
    // and replay.
    record->function->weak = nullptr;
    appendDeferredItem(f.player, record);
    runDeferredCalls(f.player, true);
    EXPECT_EQ(ArgumentLog::argc, -1);

    // Fills the queue exactly to its limit, which works only because the runs above emptied it.
    // The next append is the first one too many.
    for (size_t i = 0; i < ClassicState::kMaxDeferredCalls; ++i)
        appendDeferredItem(f.player, makeDeferredCall(f.player, nullptr, nullptr, nullptr, 0, false, function, 0));
    EXPECT_EQ(
        appendDeferredItem(f.player, makeDeferredCall(f.player, nullptr, nullptr, nullptr, 0, false, function, 0)), -1);
    // Empties the full queue; otherwise the timer records below could not be appended.
    runDeferredCalls(f.player, false);

    // Timer firings are fired at the end of the run unless their timer was cancelled.
    static int fired = 0;
    // The lambda can use this counter without a capture because it is static, and so it still
    // converts to a plain function pointer. Being static, the counter must be set back to zero by
    // hand.
    fired = 0;
    bool cancelled = false;
    // The timers' addresses serve as their identity, which is how cancelTimerCalls picks out one
    // timer's firings.
    int timerA = 0, timerB = 0;
    auto fire = [](const void*) { ++fired; };
    appendDeferredItem(f.player, makeDeferredTimerCall(&timerA, fire, &cancelled));
    appendDeferredItem(f.player, makeDeferredTimerCall(&timerB, fire, &cancelled));
    // Two firings are queued and B's is withdrawn, so only A's fires and the count is 1.
    cancelTimerCalls(f.player, &timerB);
    runDeferredCalls(f.player, true);
    EXPECT_EQ(fired, 1);
    // The other way to cancel: the record keeps a pointer to this flag, and a firing whose flag is
    // true is passed over. The flag must therefore outlive the queued record.
    cancelled = true;
    appendDeferredItem(f.player, makeDeferredTimerCall(&timerA, fire, &cancelled));
    runDeferredCalls(f.player, true);
    EXPECT_EQ(fired, 1) << "a cancelled timer does not fire";

    state.actionLists[2].push_back(1);
    doActions(f.player, true);
    EXPECT_TRUE(state.actionLists[2].empty());
}

TEST(RegisteredClasses, ASymbolHasOneConstructorAtATime)
{
    ClassicFixture f(6);
    ScriptObject* first = f.player.object();
    ScriptObject* second = f.player.object();
    f.fixture.rooted[0] = first;
    f.fixture.rooted[1] = second;
    EXPECT_TRUE(registerClass(f.player, "Ball", first));
    EXPECT_STREQ(first->auxData().pathText, "Ball");
    // Names are compared without regard to case in version 6, so "BALL" takes the symbol over from
    // "Ball". The replaced constructor must lose its path text, or it would still claim a symbol
    // that now belongs to the second.
    EXPECT_TRUE(registerClass(f.player, "BALL", second)) << "the same symbol for version 6";
    EXPECT_EQ(first->auxData().pathText, nullptr);
    EXPECT_EQ(registeredClass(f.player, f.player.name("ball")), second);
    // A null constructor removes the registration and clears the path text of the one that held
    // it.
    EXPECT_TRUE(registerClass(f.player, "Ball", nullptr));
    EXPECT_EQ(registeredClass(f.player, f.player.name("Ball")), nullptr);
    EXPECT_EQ(second->auxData().pathText, nullptr);
}

TEST(GlobalObject, BuiltInsideTheGlobalMoviesCopiedContext)
{
    ClassicFixture f;
    f.player.globalMovieFails = true;
    EXPECT_EQ(getGlobalObject(f.player, true), nullptr);
    // A failed movie must still close the span, and buildingGlobals must drop back to false, or
    // the retry below would be taken for a request made during the build.
    EXPECT_EQ(f.player.globalSteps, (std::vector<std::string> { "span", "movie", "end span" }));
    EXPECT_FALSE(f.player.classic().buildingGlobals);

    static int movieRoot = 0;
    // The steps of the failed attempt are dropped so that the comparison below covers the second
    // attempt alone.
    f.player.globalSteps.clear();
    f.player.globalMovieFails = false;
    f.player.globalMovieRoot = &movieRoot;
    f.player.globalContext = reinterpret_cast<SecurityContext*>(uintptr_t(0x3000));
    f.player.session = true;
    ScriptObject* global = getGlobalObject(f.player, true);
    ASSERT_NE(global, nullptr) << "the next request tries again";
    // The order matters: the movie is made first because its context is the one entered, and that
    // context is left before the span ends.
    EXPECT_EQ(
        f.player.globalSteps, (std::vector<std::string> { "span", "movie", "enter", "refresh", "leave", "end span" }));
    ScriptObject* movie = clipPeerOf(f.player, &movieRoot, false);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->getSecurityContext(), f.player.globalContext);
    EXPECT_EQ(getGlobalObject(f.player, true), global);
    EXPECT_EQ(f.player.globalSteps.size(), 6u) << "made once";
}

TEST(CallFunction, AMethodOfASyntheticContextsObjectIsReadAgainOutsideTheContext)
{
    auto* synthetic = reinterpret_cast<SecurityContext*>(uintptr_t(0x1000));
    auto* sharing = reinterpret_cast<SecurityContext*>(uintptr_t(0x2000));
    // The method's context decides the outcome. In the sharing context the second read is accepted
    // and the call returns 5; in the synthetic context itself the call yields undefined.
    for (bool shares : { true, false }) {
        ClassicFixture f;
        ClassicState& state = f.player.classic();
        ScriptObject* self = f.player.object();
        self->setInheritedSecurityContext(synthetic);
        ScriptObject* method = f.player.object();
        method->setNativeFunction([](NativeCallInfo* info) { info->result.setInt(5, *info->player); });
        method->setInheritedSecurityContext(shares ? sharing : synthetic);
        SetMemberByName(self, "go", objectAtom(method), 0);
        // Refusing the object makes the ordinary member read fail, which is what sends
        // CallFunction to the second read.
        f.player.refused = self;
        f.player.syntheticContext = synthetic;
        f.player.sharingContext = sharing;
        CallFunction(f.player, self, nullptr, f.player.name("go"), 0, false, nullptr);
        ScriptAtom result = state.stack.pop();
        EXPECT_EQ(result, shares ? f.player.integer(5) : ScriptAtom()) << shares;
        EXPECT_FALSE(f.player.contextCleared) << "the context is back";
    }
}

TEST(NativeClasses, FilterDataIsDeletedWithItsObject)
{
    struct Data : NativeFilterData {
        explicit Data(int* deletions)
            : deletions(deletions)
        {
        }
        ~Data() override { ++*deletions; }
        // The count lives outside the object because it is read after the object has been deleted.
        int* deletions;
    };
    int deletions = 0;
    // Ownership passes to the release, which deletes through the base type, so the base destructor
    // has to be virtual for the derived one to run. A null datum, tried next, is simply ignored.
    releaseNativeFilter(nullptr, new Data(&deletions));
    EXPECT_EQ(deletions, 1);
    releaseNativeFilter(nullptr, nullptr);
    EXPECT_EQ(deletions, 1);
}

struct Broadcast {
    static inline std::vector<std::string> received;
    static void routine(NativeCallInfo* info)
    {
        received.clear();
        for (int32_t i = 0; i < info->argc; ++i) {
            char* text = scriptAtomToCString(*info->player, info->args[i]);
            received.push_back(text);
            tbgc::sysFree(text);
        }
        // Answers true for exactly three arguments: the message name plus two values. A broadcast
        // with one value arrives as two arguments and answers false, which lets the test see that
        // the answer is passed back.
        info->result.setBoolean(info->argc == 3);
    }
};

TEST(Notifications, BroadcastsCallTheObjectsBroadcastMessageUnlessRestricted)
{
    ClassicFixture f;
    ScriptObject* target = f.player.object();
    ScriptObject* method = f.player.object();
    method->setNativeFunction(&Broadcast::routine);
    SetMemberByName(target, "broadcastMessage", objectAtom(method), 0);
    const ScriptAtom args[] = { f.player.integer(1), stringAtom(f.player, "two") };
    EXPECT_TRUE(broadcastMessage(f.player, target, "onResize", args, 2, true));
    EXPECT_EQ(Broadcast::received, (std::vector<std::string> { "onResize", "1", "two" }));
    EXPECT_FALSE(broadcastMessage(f.player, target, "onResize", args, 1, false)) << "answered false";
    // The answers were taken off the stack by broadcastMessage itself, so its callers have nothing
    // to pop.
    EXPECT_EQ(f.player.classic().stack.count(), 0);

    f.player.restrictNotifications = true;
    Broadcast::received.clear();
    // The last argument says whether the restriction applies to this broadcast. When it does, the
    // method is not called at all, and the log cleared above stays empty.
    EXPECT_FALSE(broadcastMessage(f.player, target, "onResize", args, 2, true));
    EXPECT_TRUE(Broadcast::received.empty());
    EXPECT_TRUE(broadcastMessage(f.player, target, "onResize", args, 2, false)) << "unrestricted calls go through";
    f.player.applicationObject = target;
    EXPECT_TRUE(broadcastMessage(f.player, target, "onResize", args, 2, true)) << "application content";
}

TEST(Notifications, ArgumentsThatCannotBeReachedGoAsNull)
{
    ClassicFixture f;
    ClassicState& state = f.player.classic();
    static int clip = 0;
    ScriptAtom live;
    // The atom refers to its clip through a peer, so it can be found dead once that peer is
    // released.
    live.setMovieClip(&clip, f.player);
    ScriptObject* refused = f.player.object();
    f.player.refused = refused;
    pushArgument(f.player, live);
    pushArgument(f.player, objectAtom(refused));
    pushArgument(f.player, f.player.integer(4));
    // The check is made when a value is pushed. Releasing the peer here turns the next push of the
    // same atom into null but leaves the copy pushed earlier as it was, which is why the last pop
    // still equals the live atom.
    releaseClipPeer(f.player, &clip);
    pushArgument(f.player, live);
    EXPECT_EQ(state.stack.pop().bits(), ScriptAtom::kNull) << "its clip is gone";
    EXPECT_EQ(state.stack.pop(), f.player.integer(4));
    EXPECT_EQ(state.stack.pop().bits(), ScriptAtom::kNull);
    EXPECT_EQ(state.stack.pop(), live);

    // The four pops above emptied the stack, so the count afterwards is exactly the three values
    // pushed here.
    EXPECT_EQ(state.stack.pushUndefined(3), 0);
    EXPECT_EQ(state.stack.count(), 3);
    EXPECT_TRUE(state.stack.pop().isUndefined());
}

} // namespace
} // namespace tapestry
