/*
 * Turns class numbers and method indexes into callable script functions, and builds from them the
 * global object that scripts of an origin see. A request for a global object that does not exist
 * yet runs createGlobalObject, which stores Object and Function first, since setObjectClass looks
 * constructors up in that same global object, and then installs the remaining classes. Native
 * functions carry a method index in their native data, so one routine can serve a whole class. The
 * rest keeps the constructors registered for symbols and works out the class names reported for
 * objects. The caches, global objects and registrations live in the player's ClassicState.
 */
#include "runtime/classic/NativeClasses.h"

#include "runtime/classic/Capabilities.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/XMLNodeRecord.h"
#include "runtime/foundation/memory/GC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace tapestry {

namespace {

// One value for the whole process, shared by all players. It is overwritten at each call of a
// class without a routine and is not reset in between, so it tells the last such class, not
// whether the latest call was one.
uint32_t s_lastUnbuiltClass = 0;

// The routine of a class whose natives come with its own subsystem: the result stays undefined.
template <uint32_t ClassNumber> void unbuiltClass(NativeCallInfo*) { s_lastUnbuiltClass = ClassNumber; }

// The routine of a class served by the display layer (the clips' and the raster filters' classes):
// the player's, else as a class not built.
template <uint32_t ClassNumber> void displayLayerClass(NativeCallInfo* info)
{
    // The player is asked at each call, not when the function object is made, so a script function
    // created earlier follows whatever routine the player gives at the time of the call.
    if (NativeRoutine routine = info->player->displayClassRoutine(ClassNumber))
        routine(info);
    else
        s_lastUnbuiltClass = ClassNumber;
}

// The class that does nothing at all.
void doNothingRoutine(NativeCallInfo*) { }

// Interval timers belong to the player.
void timerClass(NativeCallInfo* info) { info->player->timerClassRoutine(info); }

// So are XML sockets.
void xmlSocketClass(NativeCallInfo* info) { info->player->xmlSocketClassRoutine(info); }

// And local connections.
void localConnectionClass(NativeCallInfo* info) { info->player->localConnectionClassRoutine(info); }

// And net connections.
void netConnectionClass(NativeCallInfo* info) { info->player->netConnectionClassRoutine(info); }

// And net streams.
void netStreamClass(NativeCallInfo* info) { info->player->netStreamClassRoutine(info); }

// And shared objects.
void sharedObjectClass(NativeCallInfo* info) { info->player->sharedObjectClassRoutine(info); }

// And file references.
void fileReferenceClass(NativeCallInfo* info) { info->player->fileReferenceClassRoutine(info); }

// The number is used both as the record's key and as the template argument, so the two cannot
// differ. Each number gets its own instantiation because the routine has to know its class without
// being told it in the call.
#define UNBUILT(n)                                                                                                     \
    {                                                                                                                  \
        n, &unbuiltClass<n>                                                                                            \
    }
// The array is sized by kNativeClassCount: a record too many fails to compile, while one too few
// leaves a zeroed record with a null routine. When adding or removing a record, change the
// constant too.
const NativeClassRecord kTable[kNativeClassCount] = {
    { 101, &objectClassRoutine },
    { 105, &displayLayerClass<105> },
    { 667, &displayLayerClass<667> },
    { 104, &displayLayerClass<104> },
    { 113, &displayLayerClass<113> },
    { 110, &displayLayerClass<110> },
    { 106, &numberClassRoutine },
    { 107, &booleanClassRoutine },
    { 250, &timerClass },
    { 251, &stringClassRoutine },
    { 252, &arrayClassRoutine },
    { 253, &xmlClassRoutine },
    { 1999, &displayLayerClass<1999> },
    { 2100, &netConnectionClass },
    { 2101, &netStreamClass },
    UNBUILT(2108),
    { 2102, &displayLayerClass<2102> },
    { 2104, &displayLayerClass<2104> },
    { 2106, &sharedObjectClass },
    { 2107, &doNothingRoutine },
    { 2150, &displayLayerClass<2150> },
    { 2151, &displayLayerClass<2150> },
    UNBUILT(2200),
    { 2204, &localConnectionClass },
    { 2205, &fileReferenceClass },
    { 13, &displayLayerClass<13> },
    UNBUILT(12),
    { 666, &displayLayerClass<666> },
    { 901, &displayLayerClass<901> },
    { 1100, &displayLayerClass<1100> },
    { 1101, &displayLayerClass<1101> },
    { 1102, &displayLayerClass<1102> },
    { 1103, &displayLayerClass<1103> },
    { 1105, &displayLayerClass<1105> },
    { 1106, &displayLayerClass<1106> },
    { 1107, &displayLayerClass<1107> },
    { 1108, &displayLayerClass<1108> },
    { 1109, &displayLayerClass<1109> },
    { 1110, &displayLayerClass<1110> },
    { 1111, &displayLayerClass<1111> },
    { 1112, &displayLayerClass<1112> },
    { 2401, &policyCacheClassRoutine },
    { 2198, &applicationUrlClassRoutine },
    { 100, &globalFunctionsClassRoutine },
    { 1021, &displayLayerClass<1021> },
    { 1066, &platformTextClassRoutine },
    { 1067, &displayLayerClass<1067> },
    { 103, &dateClassRoutine },
    { 200, &mathClassRoutine },
    { 102, &stringCaseClassRoutine },
    { 2, &constructCallClassRoutine },
    { 3, &typeConversionClassRoutine },
    { 1, &memberAttributesClassRoutine },
    { 4, &nativeMethodInstallerClassRoutine },
    { 9, &updateAfterEventClassRoutine },
    { 700, &displayLayerClass<700> },
    { 800, &keyboardClassRoutine },
    { 900, &displayLayerClass<900> },
    { 5, &mousePointerClassRoutine },
    { 11, &capabilitiesQuery },
    { 500, &displayLayerClass<500> },
    { 300, &xmlTokenListClassRoutine },
    { 301, &variablesClassRoutine },
    { 400, &xmlSocketClass },
    { 600, &displayLayerClass<600> },
    { 112, &displayLayerClass<112> },
    { 14, &displayLayerClass<14> },
    { 15, &urlCheckClassRoutine },
};
#undef UNBUILT

ScriptAtom booleanAtom(bool value) { return ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse); }

// An integer is held in the atom word itself, above three low bits that stay clear as its tag: 800
// becomes 6400 and 1 becomes 8. Widening to pointer size first keeps the top bits of the value
// where a word has 64 bits.
ScriptAtom intAtom(int32_t value)
{
    return ScriptAtom::fromBits(static_cast<uintptr_t>(static_cast<intptr_t>(value) << 3));
}

// Truncated toward zero to unsigned 32 bits: NaN and negative values 0, larger ones 4294967295.
uint32_t toClassWord(double value)
{
    // The range tests come before the cast because converting a NaN or out-of-range double to an
    // integer is undefined in C++. So 3.9 gives 3, -1 gives 0 and 1e12 gives 4294967295.
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint32_t>(value);
}

} // namespace

const NativeClassRecord* nativeClassTable() { return kTable; }

uint32_t lastUnbuiltClassCalled() { return s_lastUnbuiltClass; }

NativeRoutine nativeRoutineOf(ClassicPlayer& player, uint32_t classNumber)
{
    // The cache maps a class number to its position in the table, or to -1 when the table lacks
    // it, so a repeated unknown number does not cause another scan. The table is constant, so
    // stored positions stay valid. Class 251, for example, is cached as position 9, and an unknown
    // number as -1, which returns null.
    auto& cache = player.classic().classNumberCache;
    auto cached = cache.find(classNumber);
    int32_t position = -1;
    if (cached != cache.end()) {
        position = cached->second;
    } else {
        for (size_t i = 0; i < kNativeClassCount; ++i) {
            if (kTable[i].classNumber == classNumber) {
                position = static_cast<int32_t>(i);
                break;
            }
        }
        cache.emplace(classNumber, position);
    }
    return position < 0 ? nullptr : kTable[position].routine;
}

void makeNativeFunction(
    ClassicPlayer& player, uint32_t classNumber, int32_t methodIndex, bool withPrototype, ScriptAtom* out)
{
    // The routine is looked up before anything is allocated, so an unknown class number leaves the
    // caller's atom as it was. Callers that pass a fresh atom then store that unchanged atom as
    // the member.
    NativeRoutine routine = nativeRoutineOf(player, classNumber);
    if (!routine)
        return;
    ClassicState& state = player.classic();
    ScriptObject* function = ScriptObject::newScriptObject(player, 0);
    out->copyRaw(objectAtom(function));
    if (withPrototype) {
        // The prototype gets its links from Object, and the function object from Function further
        // down. Both go through the global object, so while Object or Function is not stored there
        // yet the matching setObjectClass call changes nothing.
        ScriptObject* prototype = ScriptObject::newScriptObject(player, 0);
        ScriptAtom prototypeAtom = objectAtom(prototype);
        setObjectClass(player, prototype, state.name.object, false);
        SetMember(prototype, state.name.constructor, *out, kDontEnum | kDontDelete);
        SetMember(function, state.name.prototype, prototypeAtom, kDontEnum | kDontDelete);
    }
    function->setNativeFunction(routine);
    // The index itself is stored in the pointer-sized native data, not the address of anything. It
    // must not be dereferenced, and there is nothing to free with it.
    function->setNativeData(reinterpret_cast<void*>(static_cast<intptr_t>(methodIndex)));
    setObjectClass(player, function, state.name.function, true);
}

// Unlike makeNativeFunction, this takes the routine directly and does not call setObjectClass, so
// it also works before Function exists. createGlobalObject relies on that for its first two
// functions.
void addNativeFunction(
    ClassicPlayer& player, ScriptObject* object, const char* name, NativeRoutine routine, int32_t methodIndex)
{
    ScriptObject* function = ScriptObject::newScriptObject(player, 0);
    function->setNativeFunction(routine);
    function->setNativeData(reinterpret_cast<void*>(static_cast<intptr_t>(methodIndex)));
    SetMember(object, player.classic().intern(name), objectAtom(function), 0);
}

// Does the same wiring as makeNativeFunction with a prototype, but for a routine given by the
// caller, which is stored without a null test. The function and prototype pointers are handed out
// without incrementRef; either output may be null when the caller does not need it.
void makeNativeClass(ScriptAtom* out, ClassicPlayer& player, NativeRoutine routine, int32_t methodIndex,
    ScriptObject** functionOut, ScriptObject** prototypeOut)
{
    ClassicState& state = player.classic();
    ScriptObject* function = ScriptObject::newScriptObject(player, 0);
    out->copyRaw(objectAtom(function));
    ScriptObject* prototype = ScriptObject::newScriptObject(player, 0);
    setObjectClass(player, prototype, state.name.object, false);
    // Function and prototype refer to each other: the prototype's constructor member leads back to
    // the function. Both members are hidden from enumeration and protected from deletion, but are
    // not marked read-only.
    SetMember(prototype, state.name.constructor, *out, kDontEnum | kDontDelete);
    SetMember(function, state.name.prototype, objectAtom(prototype), kDontEnum | kDontDelete);
    function->setNativeFunction(routine);
    function->setNativeData(reinterpret_cast<void*>(static_cast<intptr_t>(methodIndex)));
    setObjectClass(player, function, state.name.function, true);
    if (functionOut)
        *functionOut = function;
    if (prototypeOut)
        *prototypeOut = prototype;
}

void setObjectClass(ClassicPlayer& player, ScriptObject* object, StringRep16* className, bool hidePrototype)
{
    if (!object)
        return;
    // The lookup runs in the object's own security context, so the constructor comes from the
    // global object of that object's origin and not from that of the caller. The scope object ends
    // this when the method returns.
    ClassicPlayer::ContextScope scope(player, object->getSecurityContext());
    // Finding the global object can build it, which runs a lot of code and allocates many objects.
    // The weak reference lets the test below notice that the object has gone in the meantime,
    // before its members are written.
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(object);
    ScriptObject* global = getGlobalObject(player, true);
    if (!global)
        return;
    // A missing constructor or prototype is a quiet return with the object unchanged. This is the
    // normal case during the start of createGlobalObject, which therefore calls this method again
    // for Object and Function once both are stored.
    MemberSlot* slot = global->findMember(className);
    ScriptObject* constructor = slot ? objectOf(slot->value) : nullptr;
    if (!constructor)
        return;
    MemberSlot* prototype = constructor->findMember(player.classic().name.prototype);
    if (!prototype || !alive->get())
        return;
    // The value is copied out of the slot before the writes, because object and constructor can be
    // the same, as when Function is given its own class. The slot pointer is then not used after
    // that object's members have changed.
    ScriptAtom prototypeValue = prototype->value;
    SetMember(object, player.classic().name.constructor, objectAtom(constructor), kDontEnum | kDontDelete);
    SetMember(object, player.classic().name.proto, prototypeValue,
        static_cast<uint16_t>(kDontEnum | kDontDelete | (hidePrototype ? kHiddenUpTo5 : 0)));
}

void setObjectClassByName(ClassicPlayer& player, ScriptObject* object, const char* className, bool hidePrototype)
{
    setObjectClass(player, object, player.classic().intern(className), hidePrototype);
}

// The void pointer is cast straight to NativeFilterData, so it must have been stored as a pointer
// to that base. The virtual destructor then lets the delete reach the derived filter data.
void releaseNativeFilter(ScriptObject*, void* nativeData) { delete static_cast<NativeFilterData*>(nativeData); }

// Serves two script functions, told apart by the method index: 0 makes a plain function, 1 also
// gives it a prototype. With any number of arguments but two, or with an unknown class number, the
// result is left untouched.
void nativeFactoryRoutine(NativeCallInfo* info)
{
    if (info->argc != 2)
        return;
    ClassicPlayer& player = *info->player;
    uint32_t classNumber = toClassWord(scriptAtomToNumber(player, info->args[0]));
    uint32_t methodIndex = toClassWord(scriptAtomToNumber(player, info->args[1]));
    // The method index is limited to the unsigned range first and then reinterpreted as signed, so
    // 206 stays 206 while an argument of 4294967295 or more ends up as -1.
    makeNativeFunction(player, classNumber, static_cast<int32_t>(methodIndex), info->methodIndex == 1, &info->result);
}

void netConnectionConstructor(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self)
        return;
    ClassicPlayer& player = *info->player;
    // isConnected starts false and is read-only to scripts, while contentType below has no
    // attributes and can be replaced by them.
    SetMemberByName(self, "isConnected", booleanAtom(false), kDontEnum | kDontDelete | kReadOnly);
    // Kind 15 is the one that objectClassName reports as "Connection".
    self->setKind(15);
    SetMemberByName(self, "contentType", stringAtom(player, "application/x-lcs"), 0);
}

// Serves as the constructor of SharedObject: constructing one from a script attaches no data to
// it. Objects with data come from getLocal and getRemote.
void emptyConstructor(NativeCallInfo*) { }

namespace {

// The stream engine's commands that take the stream object as their first argument.
constexpr int32_t kStreamConstruct = 200;
constexpr int32_t kStreamIdResult = 201;
constexpr int32_t kStreamCall = 202;

// The NetStream methods that are the engine's calls of their name (command 202, no responder).
constexpr const char* kStreamCallNames[]
    = { "play", "play2", "seek", "pause", "publish", "receiveAudio", "receiveVideo" };

// Runs the stream command with the receiver first, then the leading values, then the call's own
// arguments; its result is the call's.
void runStreamCommand(NativeCallInfo* info, int32_t command, std::initializer_list<ScriptAtom> leading)
{
    // The receiver is unboxed to get at the object that becomes the first argument, while the call
    // further down still gets the atom as it came. A receiver that is no object ends the command
    // with no result set.
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    if (!self)
        return;
    // Counted copies: the engine may convert its arguments in place.
    std::vector<ScriptAtom> args(leading.size() + static_cast<size_t>(info->argc) + 1);
    // The argument order is fixed: receiver, leading values, then the caller's arguments. For
    // seek(5) the list has 2 + 1 + 1 = 4 entries: the stream, "seek", null and 5.
    args[0].assign(objectAtom(self));
    size_t at = 1;
    for (const ScriptAtom& value : leading)
        args[at++].assign(value);
    for (int32_t i = 0; i < info->argc; ++i)
        args[at++].assign(info->args[i]);
    NativeCallInfo call;
    call.player = info->player;
    call.movie = info->movie;
    call.argc = static_cast<int32_t>(args.size());
    call.args = args.data();
    call.thisAtom = info->thisAtom;
    call.methodIndex = command;
    call.function = info->function;
    info->player->netStreamClassRoutine(&call);
    // The result is assigned to the caller before the inner call's own hold on it is released; the
    // other order could drop the last reference. The argument copies are likewise released by
    // hand, one for each assign above.
    info->result.assign(call.result);
    call.result.release();
    for (ScriptAtom& arg : args)
        arg.release();
}

// The method index is the position in kStreamCallNames, as installNetStreamClass numbers the
// functions, so index 2 calls "seek". A negative index becomes a huge size_t in the conversion and
// is turned away by the same range test.
void netStreamNamedCall(NativeCallInfo* info)
{
    const auto index = static_cast<size_t>(info->methodIndex);
    if (index >= std::size(kStreamCallNames))
        return;
    ScriptAtom name = stringAtom(*info->player, kStreamCallNames[index]);
    runStreamCommand(info, kStreamCall, { name, ScriptAtom::fromBits(ScriptAtom::kNull) });
    name.release();
}

void netStreamIdResult(NativeCallInfo* info) { runStreamCommand(info, kStreamIdResult, {}); }

} // namespace

void netStreamConstructor(NativeCallInfo* info) { runStreamCommand(info, kStreamConstruct, {}); }

namespace {

// The live object of the class routine's find, else a new SharedObject that its create makes (the
// arguments after one that is not used, those not given undefined up to the create's count); null
// when it cannot.
void findOrCreateSharedObject(NativeCallInfo* info, int32_t findMethod, int32_t createMethod, int32_t createArgs)
{
    ClassicPlayer& player = *info->player;
    NativeCallInfo find;
    find.player = &player;
    find.movie = info->movie;
    find.argc = info->argc;
    find.args = info->args;
    find.methodIndex = findMethod;
    // The search gets the caller's own argument array, unshifted, and no receiver. Only when it
    // yields no object is a new one made, so repeated requests for a live object return that same
    // object.
    player.sharedObjectClassRoutine(&find);
    if (objectOf(find.result.unboxed())) {
        info->result.assign(find.result);
        find.result.release();
        return;
    }
    find.result.release();
    ScriptObject* made = ScriptObject::newScriptObject(player, 0);
    setObjectClassByName(player, made, "SharedObject", false);
    // This counted hold keeps the new object alive through the create call, where it is otherwise
    // only the receiver. It is released at the end, after the result has taken its own hold.
    ScriptAtom held;
    held.setObjectRetained(made, player);
    // Counted copies: the create converts its arguments in place.
    std::vector<ScriptAtom> args(static_cast<size_t>(std::max(info->argc, createArgs)) + 1);
    // Arguments move up by one because entry 0 is the unused one. For getLocal with only a name,
    // the size is max(1, 3) + 1 = 4: entry 1 holds the name, and entries 0, 2 and 3 keep their
    // initial value.
    for (int32_t i = 0; i < info->argc; ++i)
        args[static_cast<size_t>(i) + 1].assign(info->args[i]);
    NativeCallInfo create;
    create.player = &player;
    create.movie = info->movie;
    create.argc = static_cast<int32_t>(args.size());
    create.args = args.data();
    create.thisAtom = objectAtom(made);
    create.methodIndex = createMethod;
    player.sharedObjectClassRoutine(&create);
    // Success means exactly the boolean true. Any other result, even a number or an object, counts
    // as failure and gives the script null.
    const bool created = create.result.unboxed().bits() == ScriptAtom::kTrue;
    create.result.release();
    for (ScriptAtom& arg : args)
        arg.release();
    if (created)
        info->result.assign(held);
    else
        info->result.assignNull();
    held.release();
}

} // namespace

void sharedObjectGetRemote(NativeCallInfo* info) { findOrCreateSharedObject(info, 203, 205, 0); }

void sharedObjectGetLocal(NativeCallInfo* info) { findOrCreateSharedObject(info, 202, 204, 3); }

// Backs the property "privateBytes" of System. createGlobalObject registers it with indexes 0 and
// 1; index 1 returns at once and changes nothing.
void privateBytesGetter(NativeCallInfo* info)
{
    if (info->methodIndex != 0)
        return;
    // The resident private pages of the process, from the kernel's summary of its mappings.
    double bytes = 0;
    if (FILE* file = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        while (std::fgets(line, sizeof(line), file)) {
            unsigned long kilobytes = 0;
            // A line that starts otherwise converts no number and is skipped. With 100 kB clean
            // and 300 kB dirty the sum is 400 * 1024 = 409600 bytes. When the file cannot be
            // opened the result is 0, not an error.
            if (std::sscanf(line, "Private_Clean: %lu kB", &kilobytes) == 1
                || std::sscanf(line, "Private_Dirty: %lu kB", &kilobytes) == 1)
                bytes += static_cast<double>(kilobytes) * 1024;
        }
        std::fclose(file);
    }
    info->result.setNumber(*info->player, bytes);
}

// Global objects are kept by governing origin and not by security context, so contexts governed by
// the same origin share one. The pointer returned is borrowed: the list in the state holds the
// reference.
ScriptObject* getGlobalObject(ClassicPlayer& player, bool create)
{
    if (!player.hasSecurityContext())
        return nullptr;
    ClassicState& state = player.classic();
    const void* origin = player.governingOrigin();
    for (const auto& [key, global] : state.globalObjects) {
        if (key == origin)
            return global;
    }
    // The flag stops recursion: creating a global object runs code that asks for the global object
    // again. Until the new one is in the list, such a request gets null instead of starting a
    // second build.
    if (!create || state.buildingGlobals)
        return nullptr;
    if (!createGlobalObject(player))
        return nullptr;
    // The object is looked up again rather than returned by the creator, this time without create,
    // so the call cannot recurse further.
    return getGlobalObject(player, false);
}

bool createGlobalObject(ClassicPlayer& player)
{
    ClassicState& state = player.classic();
    player.globalObjectSpan(true);
    state.buildingGlobals = true;
    void* movieRoot = nullptr;
    // Up to this point no scope object does the tidying, so this failure path resets the flag and
    // ends the span by hand. A flag left set would stop every later global object from being
    // built.
    if (!player.makeGlobalMovie(&movieRoot)) {
        state.buildingGlobals = false;
        player.globalObjectSpan(false);
        return false;
    }
    SecurityContext* context = player.enterGlobalContext();
    ScriptObject* movie = nullptr;
    // The movie may have no root even on success. The peer then stays null and is passed on as
    // null to installGlobalClasses.
    if (movieRoot) {
        movie = clipPeerOf(player, movieRoot, true);
        movie->setInheritedSecurityContext(context);
    }
    ScriptObject* global = ScriptObject::newScriptObject(player, 0);
    // This reference belongs to the list of global objects, which stores a bare pointer.
    global->incrementRef();
    state.globalObjects.emplace_back(player.governingOrigin(), global);
    // While the object is being built, lookups of it find it through the list above.
    struct BuildingScope {
        ClassicPlayer& player;
        // Runs on every exit from here on, so the flag, the entered context and the span are all
        // put back, whichever way the method ends. A new early return below needs no tidying of
        // its own.
        ~BuildingScope()
        {
            player.classic().buildingGlobals = false;
            player.leaveGlobalContext();
            player.globalObjectSpan(false);
        }
    } building { player };

    // The global object holds itself under this name only while the classes are installed; the
    // member is deleted again afterwards.
    SetMember(global, state.name.global, objectAtom(global), 0);
    addNativeFunction(player, global, "VEvaride", &nativeFactoryRoutine, 0);
    addNativeFunction(player, global, "MWconstructor", &nativeFactoryRoutine, 1);
    ScriptAtom objectConstructor;
    makeNativeFunction(player, 101, 9, true, &objectConstructor);
    SetMember(global, state.name.object, objectConstructor, 0);
    ScriptAtom functionConstructor;
    makeNativeFunction(player, 101, 9, true, &functionConstructor);
    SetMember(global, state.name.function, functionConstructor, kHiddenUpTo5);
    // Both constructors were made before Function was in the global object, so their own class
    // links could not be set then. Now that both are stored, the links can be found. Moving these
    // calls above the SetMember calls would leave the two constructors without them.
    setObjectClass(player, objectOf(objectConstructor), state.name.function, true);
    setObjectClass(player, objectOf(functionConstructor), state.name.function, true);
    buildCapabilitiesString(player);
    ScriptAtom number;
    number.setNumber(player, NAN);
    SetMemberByName(global, "NaN", number, 0);
    number.setNumber(player, INFINITY);
    SetMemberByName(global, "Infinity", number, 0);
    installGlobalClasses(player, movie, global);
    global->deleteMember(state.name.global);
    // Hides from enumeration what has been installed so far, including members that were stored
    // with attributes 0. A member added to the global object after this loop has to bring the
    // attribute itself. Slots without a name are passed over.
    for (uint32_t i = 0; i < global->usedSlots(); ++i) {
        MemberSlot* slot = global->slotAt(i);
        if (slotName(*slot))
            addSlotAttributes(global->gc(), global->slots(), *slot, kDontEnum);
    }
    global->setDebuggerId(-2);
    // The debugger reports the objects the global object holds by their member names.
    for (uint32_t i = 0; i < global->usedSlots(); ++i) {
        MemberSlot* slot = global->slotAt(i);
        ScriptObject* value = slotName(*slot) ? objectOf(slot->value) : nullptr;
        // Filling the cache here means getClassNameCache answers at once with the member's name,
        // for example "Date", without the owner walk of objectClassName.
        if (value)
            value->setClassNameCache(ScriptAtom::fromPointer(slotName(*slot), ScriptAtom::kKind5));
    }
    if (player.debuggerSession())
        player.refreshDebuggerLists();
    if (MemberSlot* system = global->findMemberByName("System"); system && objectOf(system->value))
        objectOf(system->value)->addNativeProperty(state.intern("privateBytes"), &privateBytesGetter, 0, 1, 0);
    return true;
}

// The prototype's functions come in two sorts: those with a method number of class 2101, made
// through the table, and those whose routine is local to the stream commands, which the table does
// not list and addMethod builds directly.
void installNetStreamClass(ClassicPlayer& player, ScriptObject* global)
{
    constexpr uint16_t kFixed = kDontEnum | kDontDelete;
    ScriptAtom stream;
    ScriptObject* prototype = nullptr;
    makeNativeClass(&stream, player, &netStreamConstructor, 0, nullptr, &prototype);
    SetMemberByName(global, "NetStream", stream, 0);
    // The position in this array is the method index, so setBufferTime is method 4. Reordering the
    // names would bind them to the wrong methods, and the loop bound has to follow the length.
    const char* const numbered[] = { "close", "attachAudio", "attachVideo", "send", "setBufferTime" };
    for (int32_t i = 0; i < 5; ++i) {
        ScriptAtom method;
        makeNativeFunction(player, 2101, i, false, &method);
        SetMemberByName(prototype, numbered[i], method, kFixed);
    }
    auto addMethod = [&](const char* name, NativeRoutine routine, int32_t index) {
        ScriptObject* function = ScriptObject::newScriptObject(player, 0);
        function->setNativeFunction(routine);
        function->setNativeData(reinterpret_cast<void*>(static_cast<intptr_t>(index)));
        // Gives the function its links from Function, as makeNativeFunction does, which
        // addNativeFunction would leave out.
        setObjectClass(player, function, player.classic().name.function, true);
        SetMemberByName(prototype, name, objectAtom(function), kFixed);
    };
    for (size_t i = 0; i < std::size(kStreamCallNames); ++i)
        addMethod(kStreamCallNames[i], &netStreamNamedCall, static_cast<int32_t>(i));
    // The server's answer to the stream's "createStream" call.
    addMethod("onResult", &netStreamIdResult, 0);
    prototype->addNativeProperty(player.classic().intern("checkPolicyFile"), &netStreamClass, 5, 6, 0);
}

// Needs Object and Function to be in the global object already, because every class made here
// looks them up for its links. It is called from createGlobalObject while the new object is in the
// list.
void installGlobalClasses(ClassicPlayer& player, ScriptObject* movie, ScriptObject* global)
{
    ClassicState& state = player.classic();
    constexpr uint16_t kFixed = kDontEnum | kDontDelete;
    ScriptAtom date;
    makeNativeClass(&date, player, nativeRoutineOf(player, 103), 256, nullptr, nullptr);
    SetMemberByName(global, "Date", date, 0);

    ScriptObject* system = ScriptObject::newScriptObject(player, 0);
    SetMemberByName(global, "System", objectAtom(system), 0);
    ScriptObject* capabilities = ScriptObject::newScriptObject(player, 0);
    SetMemberByName(system, "capabilities", objectAtom(capabilities), 0);
    // These values are set before the query below runs on the same object, so the members already
    // exist when it is called.
    for (const char* name : { "hasAudio", "hasMP3", "hasAudioEncoder", "hasVideoEncoder", "hasAccessibility" })
        SetMemberByName(capabilities, name, booleanAtom(true), kFixed);
    SetMemberByName(capabilities, "hasTLS", booleanAtom(false), kFixed);
    SetMemberByName(capabilities, "screenResolutionX", intAtom(800), kFixed);
    SetMemberByName(capabilities, "screenResolutionY", intAtom(600), kFixed);
    SetMemberByName(capabilities, "screenDPI", intAtom(72), kFixed);
    SetMemberByName(capabilities, "screenColor", stringAtom(player, "color"), kFixed);
    SetMemberByName(capabilities, "pixelAspectRatio", intAtom(1), kFixed);
    ScriptAtom query;
    makeNativeFunction(player, 11, 0, false, &query);
    StringRep16* queryName = state.intern("Query");
    SetMember(capabilities, queryName, query, 0);
    // The query is run as a method of the capabilities object, which is why it is stored there
    // under a name for a moment. Its result is left on the state's stack; the pop discards it and
    // keeps the stack balanced, and the delete takes the name away from scripts.
    callFunctionAndRunActions(player, capabilities, movie, queryName, 0, false, nullptr);
    state.stack.pop();
    capabilities->deleteMember(queryName);

    ScriptAtom connection;
    ScriptObject* connectionPrototype = nullptr;
    makeNativeClass(&connection, player, &netConnectionConstructor, 0, nullptr, &connectionPrototype);
    SetMemberByName(global, "NetConnection", connection, 0);
    SetMemberByName(connectionPrototype, "proxyType", stringAtom(player, "none"), kFixed);
    const char* const methods[] = { "connect", "close", "call", "addHeader", "connectedProxyType", "usingTLS",
        "protocol", "nearID", "farID", "nearNonce", "farNonce" };
    // Again the position is the method index, here of class 2100: "connect" is 0 and "nearID" is
    // 7. Insert a name only at the end, and raise the bound with it.
    for (int32_t i = 0; i < 11; ++i) {
        ScriptAtom method;
        makeNativeFunction(player, 2100, i, false, &method);
        SetMemberByName(connectionPrototype, methods[i], method, kFixed);
    }
    installNetStreamClass(player, global);
    ScriptAtom sharedObject;
    ScriptObject* sharedObjectFunction = nullptr;
    ScriptObject* sharedObjectPrototype = nullptr;
    makeNativeClass(&sharedObject, player, &emptyConstructor, 0, &sharedObjectFunction, &sharedObjectPrototype);
    SetMemberByName(global, "SharedObject", sharedObject, 0);
    addNativeFunction(player, sharedObjectFunction, "getLocal", &sharedObjectGetLocal, 0);
    addNativeFunction(player, sharedObjectFunction, "getRemote", &sharedObjectGetRemote, 0);
    const char* const siteOperations[] = { "deleteAll", "getDiskUsage" };
    // These two are stored on the constructor, not on the prototype, so scripts call them on
    // SharedObject itself. The index starts at 206: deleteAll is 206 and getDiskUsage is 207.
    for (int32_t i = 0; i < 2; ++i) {
        ScriptAtom method;
        makeNativeFunction(player, 2106, 206 + i, false, &method);
        SetMemberByName(sharedObjectFunction, siteOperations[i], method, kFixed);
    }
    const char* const sharedObjectMethods[] = { "connect", "send", "flush", "close", "getSize", "setFps", "clear" };
    for (int32_t i = 0; i < 7; ++i) {
        ScriptAtom method;
        makeNativeFunction(player, 2106, i, false, &method);
        SetMemberByName(sharedObjectPrototype, sharedObjectMethods[i], method, kFixed);
    }
}

// Tries three sources in turn: the native kind, then whether the object is a function, and last
// the dotted path under which its constructor is stored. A nonzero kind settles the name, so
// members set by a script do not affect it.
ScriptAtom objectClassName(ClassicPlayer& player, ScriptObject* object)
{
    static const char* const kNames[47] = { nullptr, "XMLSocket", "TextField", "Button", "Number", "Boolean", "String",
        "Array", "Date", "Sound", "XML", "XMLNode", "Camera", "Microphone", "Communication", "Connection", "Stream",
        "Video", "TextFormat", "SharedObject", "SharedObjectData", nullptr, "MovieClipLoader", "StyleSheet",
        "LapPacket", "LoadVars", "TextSnapshot", "BitmapData", "DropShadowFilter", "BlurFilter", "GlowFilter",
        "BevelFilter", "GradientGlowFilter", "GradientBevelFilter", "ConvolutionFilter", "ColorMatrixFilter",
        "DisplacementMapFilter", "ColorTransform", "Transform", nullptr, "XMLSocket", "NetGroup", nullptr, nullptr,
        nullptr, "FileReference", "LocalConnection" };
    uint8_t kind = object->kind();
    if (kind != 0) {
        // A kind beyond the table or with a null entry is reported as "Object": kind 21 has no
        // name, and 47 would lie past the end, which the bound test catches before the array is
        // read.
        const char* name = kind < 47 && kNames[kind] ? kNames[kind] : "Object";
        return stringAtom(player, name);
    }
    if (object->isFunction())
        return stringAtom(player, "Function");
    // The walk reads members without access checks: the current context is cleared meanwhile.
    struct ClearedContext {
        ClassicPlayer& player;
        explicit ClearedContext(ClassicPlayer& cleared)
            : player(cleared)
        {
            // Paired with the call in the destructor, so the context comes back on every way out
            // of the walk. Copying is disabled because a second destructor would undo the clearing
            // twice.
            player.clearCurrentContext(true);
        }
        ~ClearedContext() { player.clearCurrentContext(false); }
        ClearedContext(const ClearedContext&) = delete;
        ClearedContext& operator=(const ClearedContext&) = delete;
    } cleared(player);
    MemberSlot* constructorSlot = object->findMember(player.classic().name.constructor2);
    ScriptObject* below = constructorSlot ? objectOf(constructorSlot->value) : nullptr;
    std::string result;
    std::unordered_set<ScriptObject*> visited;
    // Climbs from the constructor to its owner and puts each name in front of those found before.
    // A constructor held as "Ball" by an object held as "game" gives "Ball" and then "game.Ball".
    // The set of visited objects ends the walk if the owners form a ring.
    while (below && visited.insert(below).second) {
        // The owner link is set where objects are defined under others (the class registration of
        // the Object natives); without one the walk ends.
        ScriptObject* owner = below->getParent();
        if (!owner)
            break;
        ScriptAtom name;
        if (!owner->findNameOfValue(objectAtom(below), &name))
            break;
        const char* text = static_cast<StringRep16*>(name.getPointer())->utf8();
        result = result.empty() ? std::string(text) : std::string(text) + "." + result;
        below = owner;
    }
    // Without a constructor, an owner or a findable name the path is still empty, and the name
    // falls back to "Object". A walk that stops halfway reports the part found so far.
    return stringAtom(player, result.empty() ? "Object" : result.c_str());
}

namespace {

using ClassTable = std::vector<std::pair<StringRep16*, ScriptObject*>>;

// Tables are kept by the current security context itself, unlike the global objects, which go by
// governing origin. The pointer leads into a vector, so a later call that adds a table can
// invalidate it; use it at once and do not store it.
ClassTable* classTableOf(ClassicPlayer& player, bool create)
{
    if (!player.hasSecurityContext())
        return nullptr;
    const void* context = player.currentSecurityContext();
    auto& tables = player.classic().registeredClasses;
    for (auto& [owner, table] : tables) {
        if (owner == context)
            return &table;
    }
    if (!create)
        return nullptr;
    tables.emplace_back(context, ClassTable());
    return &tables.back().second;
}

ClassTable::iterator findClass(ClassicPlayer& player, ClassTable& table, const StringRep16* symbol)
{
    // Comparing pointers is enough for an exact match because registerClass stores interned names.
    // Without case sensitivity the first equal entry in registration order wins: with "Ball" and
    // then "ball" in the table, a search for "BALL" yields the first.
    bool caseSensitive = player.namesAreCaseSensitive();
    return std::find_if(table.begin(), table.end(), [&](const auto& entry) {
        return entry.first == symbol || (!caseSensitive && entry.first->equalsIgnoringCase(symbol));
    });
}

} // namespace

bool registerClass(ClassicPlayer& player, const char* symbol, ScriptObject* constructor)
{
    ClassTable* table = classTableOf(player, true);
    if (!table || !symbol)
        return false;
    StringRep16* name = player.classic().intern(symbol);
    if (auto found = findClass(player, *table, name); found != table->end()) {
        // The pointer is saved before the entry is erased, and the path text is cleared before the
        // reference is given up, since that may be the last one and the object must not be touched
        // after it.
        ScriptObject* previous = found->second;
        table->erase(found);
        previous->setPathText(nullptr);
        previous->decrementRef();
    }
    if (!constructor)
        return true;
    // The table stores a bare pointer, so this count is what keeps the constructor alive while it
    // is registered. The removal above gives it back.
    constructor->incrementRef();
    table->emplace_back(name, constructor);
    constructor->setPathText(symbol);
    return true;
}

ScriptObject* registeredClass(ClassicPlayer& player, const StringRep16* symbol)
{
    // A mere lookup does not create a table, so contexts that never register a class add nothing
    // to the list. The constructor is returned without a reference of its own.
    ClassTable* table = classTableOf(player, false);
    if (!table || !symbol)
        return nullptr;
    auto found = findClass(player, *table, symbol);
    return found == table->end() ? nullptr : found->second;
}

ScriptAtom getClassNameCache(ClassicPlayer& player, ScriptObject* object)
{
    // Undefined stands for a name not computed yet. Once set, this method does not refresh the
    // name, so an object whose constructor is later stored elsewhere keeps the name it had at the
    // first request.
    if (object->classNameCache().isUndefined())
        object->setClassNameCache(objectClassName(player, object));
    return object->classNameCache();
}

} // namespace tapestry
