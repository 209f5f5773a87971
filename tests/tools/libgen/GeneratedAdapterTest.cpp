// The C++ that libgen generates for the fixture library tests/fixtures/libgen/adapters, compiled
// and called: its adapters with fake natives that record what they receive, its tables, its
// compiled-method table and its pending definitions. The support functions that generated code
// calls are faked here too: constant strings of the pool are recognisable addresses, a receiver's
// Toplevel is the receiver word plus 0x100, and a pending method throws PendingRaised.

#include "libgen/adapters/AdapterLibrary/Date.h"
#include "libgen/adapters/AdapterLibrary/Ids/Date.h"
#include "libgen/adapters/AdapterLibrary/Ids/Gadget.h"
#include "libgen/adapters/AdapterLibrary/Ids/List.h"
#include "libgen/adapters/AdapterLibrary/Ids/Marker.h"
#include "libgen/adapters/AdapterLibrary/Ids/Math.h"
#include "libgen/adapters/AdapterLibrary/Ids/Pattern.h"
#include "libgen/adapters/AdapterLibrary/Ids/Text.h"
#include "libgen/adapters/AdapterLibrary/Ids/Unfinished.h"
#include "libgen/adapters/AdapterLibrary/Ids/Widget.h"
#include "libgen/adapters/AdapterLibrary/Ids/XML.h"
#include "libgen/adapters/AdapterLibrary/List.h"
#include "libgen/adapters/AdapterLibrary/Math.h"
#include "libgen/adapters/AdapterLibrary/Objects/Unfinished.h"
#include "libgen/adapters/AdapterLibrary/Pattern.h"
#include "libgen/adapters/AdapterLibrary/Text.h"
#include "libgen/adapters/AdapterLibrary/Unfinished.h"
#include "libgen/adapters/AdapterLibrary/Widget.h"
#include "libgen/adapters/AdapterLibrary/XML.h"
#include "libgen/adapters/AdapterLibraryCounts.h"
#include "libgen/adapters/AdapterLibraryScriptIds.h"
#include "libgen/adapters/AdapterLibraryScripts.h"
#include "libgen/adapters/AdapterLibraryTables.h"
#include "runtime/vm/library/LibrarySupport.h"
#include "tests/fixtures/libgen/adapters/WidgetNatives.h"
#include "tests/tools/libgen/AbcWalker.h"
#include "tests/tools/libgen/PendingRaised.h"
#include "tools/abc/ReferenceStub.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace mvmplus {

namespace {

// Every word an implementation received, in order: 32-bit values zero-extended, bools 0 or 1,
// doubles as their bits, atoms and pointers as they are.
struct Received {
    // The receiver, in whatever form the implementation got it, comes first, then the declared
    // parameters. List_static__indexOf is recorded without a receiver, because its signature has
    // none.
    std::vector<uint64_t> words;
    // Points into the caller's argument array and copies nothing, so it can be read for as long as
    // that array lives. For adapters called through call() that is until the next call().
    const Atom* rest = nullptr;
    uint32_t restCount = 0;
};
Received g_received;
// Grows for the whole run and is never cleared, so a test may look at the last entry but not at
// the size.
std::vector<MethodEnv*> g_poolEnvs;

// The overload is picked by the argument's exact type, and the choice decides the bits: word(1.0)
// is the double's pattern, while word(1) is plain 1. A uint32_t would be ambiguous between the
// overloads, so unsigned values go into receive() directly.
uint64_t word(double value) { return std::bit_cast<uint64_t>(value); }
uint64_t word(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
// Goes through uint32_t so that a negative value is not sign-extended: -1 becomes 0xFFFFFFFF and
// not sixteen F digits.
uint64_t word(int32_t value) { return static_cast<uint32_t>(value); }

// The braces reject a narrowing conversion, so an int32_t has to pass through word() first, while
// bool, uint32_t and Atom values can be listed as they are.
void receive(std::initializer_list<uint64_t> words, const Atom* rest = nullptr, uint32_t restCount = 0)
{
    // Replaces all three fields together, so an implementation without a rest array also wipes the
    // rest pointer and count of the call before it.
    g_received = { words, rest, restCount };
}

// The step of 16 keeps the low four bits clear, which leaves room for the tag that stringAtom()
// adds. Entry 99 becomes 0x10630. The address is for comparing and must not be dereferenced.
String* fakePoolString(uint32_t index) { return reinterpret_cast<String*>(uintptr_t(0x10000) + 16 * index); }

} // namespace

// Leaving by exception is what lets this return to a test although it is declared noreturn. A
// compiled body reports its environment, so the tests check env here and toplevel for natives.
[[noreturn]] void throwPendingMethod(MethodEnv* env, const char* name) { throw PendingRaised { env, name }; }

[[noreturn]] void throwPendingNative(Toplevel* toplevel, const char* name)
{
    throw PendingRaised { nullptr, name, toplevel };
}

String* methodPoolString(MethodEnv* env, uint32_t index)
{
    // Recorded so that a test can check that the adapter hands on the environment it was called
    // with.
    g_poolEnvs.push_back(env);
    return fakePoolString(index);
}

// The initialisers' first step, recorded with the order of the calls.
std::vector<std::string> g_initialiserSteps;

// Both values are written in decimal: with kEnv and kReceiver the step reads "slots 20480 28672".
void initializeDeclaredSlots(MethodEnv* env, uint64_t receiver)
{
    g_initialiserSteps.push_back(
        "slots " + std::to_string(reinterpret_cast<uintptr_t>(env)) + " " + std::to_string(receiver));
}

Toplevel* receiverToplevel(uint64_t receiver) { return reinterpret_cast<Toplevel*>(receiver + 0x100); }

// Clears the tag before adding, and adds a different offset from receiverToplevel(), so the result
// shows which of the two the adapter used: an atom at 0x7000 gives 0x7200, an object pointer at
// 0x7000 gives 0x7100.
Toplevel* atomToplevel(uint64_t atom) { return reinterpret_cast<Toplevel*>((atom & ~uint64_t(kAtomTagMask)) + 0x200); }

namespace adapters {

double native::global_parseInt(Atom self, String* s, int32_t radix)
{
    receive({ self, word(s), word(radix) });
    // The fraction matters: a result that passed through an integer on its way back would no
    // longer compare equal to 42.5.
    return 42.5;
}

bool native::global_isNaN(Atom self, double n)
{
    receive({ self, word(n) });
    return std::isnan(n);
}

int32_t native::global_pick(Atom self, bool flag, uint32_t count, double ratio)
{
    receive({ self, flag, count, word(ratio) });
    // A negative result shows that the low 32 bits of the returned word still carry the sign.
    return -2;
}

double native::Math_static_max(ClassClosure* self, double x, double y, Atom* rest, uint32_t restCount)
{
    receive({ word(self), word(x), word(y) }, rest, restCount);
    // Leaves the rest values out of the result, so the arguments 1, 2 and a rest of 3 give 2.
    return std::max(x, y);
}

double native::Date_static_UTC(ClassClosure* self, Atom year, Atom month, Atom date, Atom hours, Atom minutes,
    Atom seconds, Atom ms, Atom* rest, uint32_t restCount)
{
    receive({ word(self), year, month, date, hours, minutes, seconds, ms }, rest, restCount);
    return 0;
}

String* native::Text_static_fromCharCode(ClassClosure* self, Atom* rest, uint32_t restCount)
{
    // Every argument of this method belongs to the rest array, so the receiver is the sole word
    // recorded here.
    receive({ word(self) }, rest, restCount);
    return nullptr;
}

String* native::Text_slice(BaseObject* self, double start, double end)
{
    receive({ word(self), word(start), word(end) });
    return fakePoolString(99);
}

bool native::XML_hasOwnProperty(BaseObject* self, Atom P)
{
    receive({ word(self), P });
    return true;
}

BaseObject* native::XML_descendants(BaseObject* self, Atom name)
{
    receive({ word(self), name });
    // Returning the receiver lets the test see that an object result comes back as the bare
    // pointer, without a tag.
    return self;
}

int32_t native::Pattern_lastIndex_get(BaseObject* self)
{
    receive({ word(self) });
    // Chosen to tell zero extension from sign extension in the 64-bit result word.
    return -1;
}

void native::Pattern_lastIndex_set(BaseObject* self, int32_t i) { receive({ word(self), word(i) }); }

Atom native::Pattern_exec(BaseObject* self, String* s)
{
    receive({ word(self), word(s) });
    return nullObjectAtom;
}

Atom native::List_static__pop(Toplevel* toplevel, Atom o)
{
    // This signature takes a Toplevel where the others take their receiver, so the first word
    // shows what the adapter derived from the receiver.
    receive({ word(toplevel), o });
    return undefinedAtom;
}

int32_t native::List_static__indexOf(Atom o, Atom searchElement, int32_t fromIndex)
{
    receive({ o, searchElement, word(fromIndex) });
    return 3;
}

String* compiled::global_written(Atom self, int32_t a, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // The environment is recorded last, matching its place after the rest array in a compiled
    // body's signature.
    receive({ self, word(a), word(env) }, rest, restCount);
    return nullptr;
}

// The table test compares this function's address with the record's factory, so the body just has
// to exist for linking.
ClassClosure* factory::Widget(VTable*) { return nullptr; }
// The pending class's generated class object and class initialiser live in the source left out.
ClassClosure* factory::Unfinished(VTable*) { return nullptr; }
// Writes into the same list as initializeDeclaredSlots(), which is how the test sees the order of
// the two steps.
void compiled::Unfinished_classInit(generated::UnfinishedClass*, MethodEnv*) { g_initialiserSteps.push_back("body"); }

namespace {

// A made-up address used as an identity. The fakes store and compare it but never dereference it.
MethodEnv* const kEnv = reinterpret_cast<MethodEnv*>(uintptr_t(0x5000));
constexpr uint64_t kReceiver = 0x7000; // an object pointer (tag bits clear)

// The records are complete before any dynamic initialiser runs: constant initialisation.
const int32_t g_methodIdSeenAtStartup = nativeMethods[0].methodId;
// Counted during start-up and kept, because a count taken inside a test would come after all
// dynamic initialisation and prove nothing about the order. The walk relies on the closing record
// with method id -1.
const uint32_t g_recordsSeenAtStartup = [] {
    uint32_t count = 0;
    while (nativeMethods[count].methodId != -1)
        ++count;
    return count;
}();

// The entry of a native in the method table.
const NativeMethodEntry& entryOf(uint32_t methodId)
{
    // The walk stops at the closing record, so an unknown id ends in the throw below and not in a
    // call through a null thunk.
    for (const NativeMethodEntry* entry = nativeMethods; entry->methodId != -1; ++entry) {
        if (entry->methodId == static_cast<int32_t>(methodId))
            return *entry;
    }
    throw std::runtime_error("no native record for method " + std::to_string(methodId));
}

// Calls the native's adapter with the receiver and the arguments.
uint64_t call(uint32_t methodId, std::vector<uint64_t> arguments, uint64_t receiver = kReceiver)
{
    // Static so that g_received.rest still points at live words after this function returns; with
    // a local vector the tests would read freed memory. The next call() replaces the contents, so
    // rest values must be checked before it.
    static std::vector<uint64_t> argv;
    argv = std::move(arguments);
    // The thunk expects the receiver in word 0 and the arguments after it. Inserting may move the
    // storage, so data() is taken afterwards.
    argv.insert(argv.begin(), receiver);
    // Cleared first, so that words left by an earlier call cannot satisfy a test whose native was
    // not reached.
    g_received = {};
    // The count leaves the receiver out: a call with no arguments passes 0 and an array of one
    // word. Omitted arguments have no word at all, so the adapter has to decide by the count when
    // to use a default.
    return entryOf(methodId).thunk(kEnv, static_cast<int32_t>(argv.size() - 1), argv.data());
}

uint32_t poolIndexOf(const std::string& text)
{
    // Reads the pool from the embedded block itself, so expected indexes follow the fixture and
    // are not written into the tests.
    tapestry::libgen::test::AbcWalker abc(std::span<const uint8_t>(aotInfo.abcBytes, aotInfo.abcLength));
    auto found = std::find(abc.strings.begin(), abc.strings.end(), text);
    // A failed expectation does not stop the function; an absent string then yields the pool's
    // size as its index.
    EXPECT_NE(found, abc.strings.end()) << text;
    return static_cast<uint32_t>(found - abc.strings.begin());
}

Atom stringAtom(String* string) { return reinterpret_cast<uintptr_t>(string) | kAtomString; }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(GeneratedTablesTest, NativeRecordsAreInMethodOrderAndEndWithMinusOne)
{
    EXPECT_EQ(g_recordsSeenAtStartup, kNativeMethodCount);
    EXPECT_EQ(g_methodIdSeenAtStartup, static_cast<int32_t>(MethodId::global_parseInt));
    // Starting at -1 lets id 0 pass, and the strict comparison below rejects a repeated id as well
    // as a falling one.
    int32_t previous = -1;
    for (uint32_t i = 0; i < kNativeMethodCount; ++i) {
        const NativeMethodEntry& entry = nativeMethods[i];
        EXPECT_GT(entry.methodId, previous);
        EXPECT_NE(entry.handler, nullptr);
        EXPECT_EQ(entry.adjustment, 0);
        EXPECT_NE(entry.thunk, nullptr);
        EXPECT_EQ(aotInfo.compiledMethods[entry.methodId], nullptr) << "a native has no compiled body";
        previous = entry.methodId;
    }
    // The closing record sits directly after the counted ones; entryOf() and the start-up count
    // depend on it to stop.
    const NativeMethodEntry& end = nativeMethods[kNativeMethodCount];
    EXPECT_EQ(end.methodId, -1);
    EXPECT_EQ(end.handler, nullptr);
    EXPECT_EQ(end.thunk, nullptr);
    EXPECT_EQ(entryOf(MethodId::global_parseInt).handler, reinterpret_cast<NativeHandler>(&native::global_parseInt));
}

TEST(GeneratedTablesTest, ClassRecordsCoverEveryNonInterfaceClassInOrder)
{
    std::vector<int32_t> indexes;
    for (const NativeClassEntry* entry = nativeClasses; entry->classIndex != -1; ++entry)
        indexes.push_back(entry->classIndex);
    ASSERT_EQ(indexes.size(), kNonInterfaceClassCount);
    // The difference of one is the fixture's single interface, Marker, whose index must not appear
    // among the records.
    EXPECT_EQ(kClassCount, kNonInterfaceClassCount + 1);
    EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
    EXPECT_EQ(std::find(indexes.begin(), indexes.end(), int32_t(ClassNumber::Marker)), indexes.end());
    EXPECT_EQ(nativeClasses[kNonInterfaceClassCount].factory, nullptr);

    // If no record matches, the search ends on the closing record, which is still inside the
    // table, so the copy is valid and its class index is -1.
    auto record = [](uint32_t classNumber) {
        return *std::find_if(nativeClasses, nativeClasses + kNonInterfaceClassCount,
            [&](const NativeClassEntry& e) { return e.classIndex == int32_t(classNumber); });
    };
    // A finished native class: its types' sizes and the positions of its slot structs.
    NativeClassEntry widget = record(ClassNumber::Widget);
    EXPECT_EQ(widget.factory, &factory::Widget);
    EXPECT_EQ(widget.classSize, sizeof(WidgetClass));
    EXPECT_EQ(widget.classSlotOffset, kWidgetClassSlots);
    EXPECT_EQ(widget.instanceSize, sizeof(WidgetObject));
    EXPECT_EQ(widget.instanceSlotOffset, kWidgetObjectSlots);
    EXPECT_EQ(widget.flags[0], 1) << "construct=override";
    // A pending native class: its generated class object stands in for the hand-written one, and
    // the VM gives its instances the generic shape.
    NativeClassEntry unfinished = record(ClassNumber::Unfinished);
    EXPECT_EQ(unfinished.factory, &factory::Unfinished);
    EXPECT_EQ(unfinished.classSize, sizeof(generated::UnfinishedClass));
    EXPECT_EQ(unfinished.instanceSize, 0);
    // A class without a native class object has no factory.
    EXPECT_EQ(record(ClassNumber::Gadget).factory, nullptr);
}

TEST(GeneratedTablesTest, AotRecordDescribesTheBlock)
{
    // Hashes the embedded bytes again, so a block and a stored digest that do not belong together
    // are caught.
    tapestry::abc::Sha1Digest digest
        = tapestry::abc::sha1Digest(std::span<const uint8_t>(aotInfo.abcBytes, aotInfo.abcLength));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), aotInfo.sha1));
    EXPECT_EQ(aotInfo.methodCount, kMethodCount);
    tapestry::libgen::test::AbcWalker abc(std::span<const uint8_t>(aotInfo.abcBytes, aotInfo.abcLength));
    EXPECT_EQ(abc.methods.size(), kMethodCount);
    EXPECT_EQ(
        aotInfo.compiledMethods[MethodId::global_written], reinterpret_cast<CompiledMethod>(&compiled::global_written));
    EXPECT_NE(aotInfo.compiledMethods[MethodId::global_notCompiled], nullptr) << "pending bodies are bound too";
    EXPECT_EQ(aotInfo.compiledMethods[MethodId::Marker_constructor], nullptr) << "interfaces have no body";
}

TEST(GeneratedTablesTest, ACompiledInitialiserStoresItsSlotsDeclaredValuesBeforeItsBody)
{
    g_initialiserSteps.clear();
    uint64_t argv[] = { kReceiver };
    // Goes through the thunk and not straight to the body, because the slot step is made by the
    // thunk; calling the body directly would record "body" alone.
    aotInfo.compiledThunks[MethodId::Unfinished_classInit](kEnv, 0, argv);
    EXPECT_EQ(g_initialiserSteps,
        (std::vector<std::string> {
            "slots " + std::to_string(reinterpret_cast<uintptr_t>(kEnv)) + " " + std::to_string(kReceiver), "body" }));
    g_initialiserSteps.clear();
    // The count passed below is 1, so 7 is the one argument given and the two zero words behind it
    // are not counted.
    uint64_t plain[] = { kReceiver, 7, 0, 0 };
    aotInfo.compiledThunks[MethodId::global_written](kEnv, 1, plain);
    EXPECT_TRUE(g_initialiserSteps.empty()) << "a plain method has no such step";
}

TEST(GeneratedAdapterTest, ParseIntGetsNaNAndRadixZeroWhenNotGiven)
{
    uint64_t result = call(MethodId::global_parseInt, {});
    EXPECT_EQ(std::bit_cast<double>(result), 42.5);
    // The default of the first parameter is the string "NaN" from the pool, not a number, so the
    // adapter has to fetch it with methodPoolString().
    uint32_t nan = poolIndexOf("NaN");
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(fakePoolString(nan)), 0 }));
    EXPECT_EQ(g_poolEnvs.back(), kEnv);

    String* text = fakePoolString(500);
    call(MethodId::global_parseInt, { word(text) });
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(text), 0 }));
    // The radix travels as a plain 32-bit integer in its word, not as an atom.
    call(MethodId::global_parseInt, { word(text), 16 });
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(text), 16 }));
}

TEST(GeneratedAdapterTest, MathMaxGetsMinusInfinityTwiceAndItsRest)
{
    call(MethodId::Math_static_max, {});
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(-kInfinity), word(-kInfinity) }));
    EXPECT_EQ(g_received.rest, nullptr);
    EXPECT_EQ(g_received.restCount, 0u);

    // Two parameters are declared, so of three arguments the third starts the rest array. Declared
    // Numbers travel as raw double bits, while a rest value is an atom.
    uint64_t result = call(MethodId::Math_static_max, { word(1.0), word(2.0), integerAtom(3) });
    EXPECT_EQ(std::bit_cast<double>(result), 2.0);
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(1.0), word(2.0) }));
    ASSERT_EQ(g_received.restCount, 1u);
    EXPECT_EQ(g_received.rest[0], integerAtom(3));
}

TEST(GeneratedAdapterTest, DateUTCGetsIntAtomsForItsDefaults)
{
    Atom year = integerAtom(2000), month = integerAtom(5);
    call(MethodId::Date_static_UTC, { year, month });
    // The literals show the encoding of an int atom, the value times 8 plus 6: the date default 1
    // is 14, and the four time defaults of 0 are 6 each.
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, year, month, 14, 6, 6, 6, 6 }));
    EXPECT_EQ(g_received.words[3], integerAtom(1));
    EXPECT_EQ(g_received.words[4], integerAtom(0));
    EXPECT_EQ(g_received.rest, nullptr);
    EXPECT_EQ(g_received.restCount, 0u);
}

TEST(GeneratedAdapterTest, BooleanWordsAreNormalisedAndResultsConverted)
{
    // pick(flag:Boolean, count:uint = 7, ratio:Number = 0.5):int
    uint64_t result = call(MethodId::global_pick, { 2 });
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, 1, 7, word(0.5) }));
    EXPECT_EQ(static_cast<int32_t>(result), -2);
    // The upper half is all ones and the lower half zero, so a test of the whole 64-bit word would
    // wrongly give true. The -0.0 checks that the sign bit of a zero survives, which comparing
    // words sees and comparing doubles would not.
    call(MethodId::global_pick, { 0xFFFFFFFF00000000ull, 9, word(-0.0) });
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, 0, 9, word(-0.0) }))
        << "only the 32-bit value of a Boolean word counts";
    EXPECT_EQ(call(MethodId::global_isNaN, {}), 1u);
}

TEST(GeneratedAdapterTest, IsNaNGetsTheVmNaN)
{
    call(MethodId::global_isNaN, {});
    // Compared as bits because a NaN is unequal even to itself, and because another NaN pattern,
    // such as the usual 0x7FF8000000000000, has to fail here.
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, 0x7FFFFFFFE0000000ull }));
}

TEST(GeneratedAdapterTest, XmlGetsTheStarStringAtomAndItsUntaggedReceiver)
{
    uint32_t star = poolIndexOf("*");
    uint64_t result = call(MethodId::XML_descendants, {});
    // The parameter is untyped, so the default string arrives as a tagged atom, unlike parseInt's
    // String parameter, which gets the bare pointer.
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, stringAtom(fakePoolString(star)) }));
    EXPECT_EQ(result, kReceiver);

    // hasOwnProperty overrides Object's, whose receiver travels as an atom.
    EXPECT_EQ(call(MethodId::XML_hasOwnProperty, {}, kReceiver | kAtomObject), 1u);
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, undefinedAtom }));
}

TEST(GeneratedAdapterTest, RestArgumentsStartAfterTheDeclaredWords)
{
    call(MethodId::Text_static_fromCharCode, {});
    // With nothing after the declared words the adapter passes a null rest pointer, not a pointer
    // to the end of the arguments.
    EXPECT_EQ(g_received.rest, nullptr);
    EXPECT_EQ(g_received.restCount, 0u);
    call(MethodId::Text_static_fromCharCode, { integerAtom(65), integerAtom(66) });
    ASSERT_EQ(g_received.restCount, 2u);
    EXPECT_EQ(g_received.rest[0], integerAtom(65));
    EXPECT_EQ(g_received.rest[1], integerAtom(66));
}

TEST(GeneratedAdapterTest, NumberDefaultsOfSlice)
{
    uint64_t result = call(MethodId::Text_slice, {});
    // The default end is 2147483647, the largest int32 value, delivered as a double because the
    // parameter is a Number.
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(0.0), word(2147483647.0) }));
    EXPECT_EQ(result, word(fakePoolString(99)));
    call(MethodId::Text_slice, { word(1.0) });
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(1.0), word(2147483647.0) }));
}

TEST(GeneratedAdapterTest, AccessorsAndTheEmptyStringDefault)
{
    // The native returns nothing, so the adapter itself has to supply undefined as the result
    // word.
    EXPECT_EQ(call(MethodId::Pattern_lastIndex_set, { 5 }), undefinedAtom);
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, 5 }));
    EXPECT_EQ(call(MethodId::Pattern_lastIndex_get, {}), 0xFFFFFFFFu) << "an int result as its 32 bits";
    EXPECT_EQ(call(MethodId::Pattern_exec, {}), nullObjectAtom);
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver, word(fakePoolString(0)) }))
        << "the empty string is entry 0 of the pool";
}

TEST(GeneratedAdapterTest, ArrayHelpersGetTheToplevelOrNoReceiver)
{
    Atom o = kReceiver | kAtomObject;
    EXPECT_EQ(call(MethodId::List_static__pop, { o }), undefinedAtom);
    // The Toplevel comes from the receiver word, giving 0x7100, and not from the array passed as
    // the first argument.
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { kReceiver + 0x100, o }));
    EXPECT_EQ(call(MethodId::List_static__indexOf, { o, integerAtom(4), 2 }), 3u);
    // Three words and no receiver: the adapter drops word 0 of its arguments. The last argument is
    // a plain int and stays 2, while the one before it is an atom.
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { o, integerAtom(4), 2 }));
}

TEST(GeneratedPendingTest, PendingNativesAndBodiesRaiseTheirNames)
{
    try {
        call(MethodId::global_notWritten, { 1 });
        // Reached when the call returns normally; without it a native that raised nothing would
        // let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const PendingRaised& raised) {
        EXPECT_EQ(raised.name, "notWritten");
        // The offset 0x200 shows that atomToplevel() was used, as a global function's receiver is
        // an atom. The method below has an object receiver and shows 0x100.
        EXPECT_EQ(raised.toplevel, reinterpret_cast<Toplevel*>(kReceiver + 0x200)) << "the global object's";
    }
    try {
        call(MethodId::Unfinished_poke, { kReceiver, 1 });
        ADD_FAILURE() << "no error";
    } catch (const PendingRaised& raised) {
        EXPECT_EQ(raised.name, "Unfinished/poke");
        EXPECT_EQ(raised.toplevel, reinterpret_cast<Toplevel*>(kReceiver + 0x100)) << "the receiver's";
    }
    try {
        // Calls the body directly, without its thunk, so the arguments are already typed: an atom
        // receiver, a double and the environment.
        compiled::global_notCompiled(undefinedAtom, 1.5, kEnv);
        ADD_FAILURE() << "no error";
    } catch (const PendingRaised& raised) {
        EXPECT_EQ(raised.name, "notCompiled");
        EXPECT_EQ(raised.env, kEnv);
    }
    EXPECT_EQ(kPendingNativeCount, 2u);
    EXPECT_EQ(kPendingNativeClassCount, 1u);
    EXPECT_EQ(kPendingBodyCount, kCompiledMethodCount - 6)
        << "every body but written(), Calc's and Unfinished's generated class initialiser";
}

TEST(GeneratedPendingTest, AWrittenBodyIsCalledWithItsTypedArguments)
{
    Atom rest[] = { integerAtom(9) };
    compiled::global_written(undefinedAtom, 7, rest, 1, kEnv);
    EXPECT_EQ(g_received.words, (std::vector<uint64_t> { undefinedAtom, 7, word(kEnv) }));
    // Compares the addresses, so the body must get the caller's own array and not a copy of it.
    EXPECT_EQ(g_received.rest, rest);
}

} // namespace
} // namespace adapters
} // namespace mvmplus
