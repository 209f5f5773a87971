/*
 * Drives the toplevel of a booted virtual machine through its errors, property access, coercion,
 * type tests, text conversion, shared objects and class aliases, and then checks start-up modes
 * and the loading of blocks named by stubs. ToplevelTest boots in its constructor, while
 * StartupTest leaves boot() to the test so that configuration can be set first. Expected failures
 * run inside thrownBy() and are compared by error id, class and message. Objects that a test goes
 * on using are put into the fixture's rooted slots.
 */
#include "generated/vm/ErrorIds.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/VmDebugger.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tools/abc/ReferenceStub.h"

#include <algorithm>
#include <cstring>

namespace mvmplus::test {
namespace {

// Attaching any debugger changes the text of errors from the id alone to the full message, which
// is why several tests install this one. It also records each parsed block in three lists that
// grow together, so the same index in them describes the same call.
class NullDebugger final : public VmDebugger {
public:
    bool reportException(Exception*, bool) override { return false; }
    void processAbc(PoolObject* pool, CodeBuffer* code, const char* name) override
    {
        parsed.push_back(pool);
        codeLengths.push_back(code->length());
        // The pointer is stored as it comes, without a copy of the text, so it can be read later
        // only while the caller's string still exists.
        names.push_back(name);
    }
    std::vector<PoolObject*> parsed;
    std::vector<uint32_t> codeLengths;
    std::vector<const char*> names;
};

class ToplevelTest : public BuiltinBlockTest {
protected:
    ToplevelTest() { boot(); }

    BaseObject* newProbe()
    {
        BaseObject* probe = atomObject(classNamed("Probe")->newInstance());
        // Probes take the rooted slots 10 to 19 in turn. The eleventh goes into slot 10 again and
        // unroots the first, so a test can rely on ten probes at a time. Slots from 20 on are used
        // by the tests directly.
        f.rooted[10 + (m_probes++ % 10)] = probe;
        return probe;
    }
    VTable* probeVTable() { return classNamed("Probe")->ivtable(); }
    int32_t errorIdOfCall(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }

private:
    uint32_t m_probes = 0;
};

TEST_F(ToplevelTest, BootstrapLinksObjectAndClassAndRunsTheInitialisers)
{
    expectBootstrapLinks(toplevel);
    EXPECT_EQ(global()->delegate(), toplevel->objectClass()->prototype());
    EXPECT_EQ(s_initializerRuns, 3) << "the class initialisers of Object and Class and the script";
    EXPECT_TRUE(toplevel->errorClassesReady());
    EXPECT_EQ(toplevel->builtinPoolEnv()->domainEnv()->toplevel(), toplevel);

    // Builtin classes are found in the script once and kept.
    ClassClosure* error = toplevel->builtinClass(kClassError);
    EXPECT_EQ(error, classNamed("Error"));
    EXPECT_EQ(toplevel->builtinClasses()->entry(kClassError), error);
    // The instance VTable of TypeError has that of Error as its base, so inheritance between
    // builtin classes is linked as well as the classes themselves.
    EXPECT_EQ(toplevel->builtinClass(kClassTypeError)->ivtable()->base(), error->ivtable());

    PoolObject* pool = core->builtinPool();
    for (uint32_t i = 0; i < pool->methodCount(); ++i)
        EXPECT_TRUE(pool->getMethodInfo(i)->hasFlag(MethodInfo::kBuiltinMark)) << i;
}

TEST_F(ToplevelTest, ErrorsAreThrownAsInstancesOfTheirBuiltinClasses)
{
    struct Case {
        std::function<void()> raise;
        uint32_t classNumber;
        int32_t id;
    };
    // The class is checked apart from the id because ids repeat: 1000 is raised both as Error and
    // as MemoryError, and 2030 both as IOError and as EOFError.
    const Case cases[] = {
        { [&] { toplevel->throwError(kErrorOutOfMemory); }, kClassError, 1000 },
        { [&] { toplevel->throwRangeError(kErrorIndexOutOfRange, "1", "2"); }, kClassRangeError, 1125 },
        { [&] { toplevel->throwReferenceError(kErrorPropertyNotFound, publicName("x"), nullptr); },
            kClassReferenceError, 1069 },
        { [&] { toplevel->throwTypeError(kErrorTypeCoercionFailed, "a", "b"); }, kClassTypeError, 1034 },
        { [&] { toplevel->throwNullArgument("aliasName"); }, kClassTypeError, 2007 },
        { [&] { toplevel->throwVerifyError(kErrorNoEntryPoint); }, kClassVerifyError, 1047 },
        { [&] { toplevel->throwArgumentErrorNamed(kErrorEmptyStringParameter, "aliasName"); }, kClassArgumentError,
            2085 },
        { [&] { toplevel->throwIOError(kErrorReadPastEnd); }, kClassIOError, 2030 },
        { [&] { toplevel->throwMemoryError(kErrorOutOfMemory); }, kClassMemoryError, 1000 },
        { [&] { toplevel->throwIllegalOperationError(kErrorUnlockWithoutLock); }, kClassIllegalOperationError, 1514 },
        { [&] { toplevel->throwEOFError(kErrorReadPastEnd); }, kClassEOFError, 2030 },
    };
    for (const Case& c : cases) {
        Exception* thrown = thrownBy(c.raise);
        ASSERT_NE(thrown, nullptr);
        EXPECT_TRUE(isInstanceOfClass(thrown, c.classNumber)) << c.id;
        EXPECT_EQ(errorIdOf(thrown), c.id);
        EXPECT_EQ(messageOf(thrown), "Error #" + std::to_string(c.id)) << "no debugger: the id alone";
    }
    // Index 10 is the last row, the EOFError one. A row inserted before it would shift the index.
    EXPECT_TRUE(isInstanceOfClass(thrownBy(cases[10].raise), kClassIOError)) << "EOFError is an IOError";

    NullDebugger debugger;
    core->setDebugger(&debugger);
    Exception* withTemplate = thrownBy([&] { toplevel->throwTypeError(kErrorTypeCoercionFailed, "a", "b"); });
    EXPECT_EQ(messageOf(withTemplate), "Error #1034: Type Coercion failed: cannot convert a to b.");
    EXPECT_EQ(messageOf(thrownBy([&] { toplevel->throwNullArgument("aliasName"); })),
        "Error #2007: Parameter aliasName must be non-null.");
    // The debugger is a local object and the core outlives it, so it has to be detached before the
    // test returns.
    core->setDebugger(nullptr);
}

TEST_F(ToplevelTest, ErrorObjectsCarryTheTraceTakenWhenTheyWereMade)
{
    MethodEnv* method = classNamed("Probe")->ivtable()->init();
    MethodFrame frame(core, method);
    // The setting is changed in the core and in the code context of the builtin pool together, so
    // the outcome does not depend on which of the two is consulted when the error is made.
    core->setBuiltinCompatibility(0);
    toplevel->builtinPoolEnv()->codeContext()->setCompatibilityFlags(0);
    Exception* withoutTraces = thrownBy([&] { toplevel->throwError(kErrorOutOfMemory); });
    EXPECT_EQ(withoutTraces->stackTrace(), nullptr);

    core->setBuiltinCompatibility(kCompatibilityStackTraces);
    toplevel->builtinPoolEnv()->codeContext()->setCompatibilityFlags(kCompatibilityStackTraces);
    Exception* traced = thrownBy([&] { toplevel->throwError(kErrorOutOfMemory); });
    ASSERT_NE(traced->stackTrace(), nullptr);
    auto* error = dynamic_cast<ErrorObject*>(atomObject(traced->atom()));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(traced->stackTrace(), error->stackTrace()) << "the exception shares the Error's trace";
    // The frame opened at the top of the test is the innermost one when the error is made, so
    // element 0 of the trace names the method of that frame.
    EXPECT_EQ(reinterpret_cast<MethodInfo*>(traced->stackTrace()->element(0).method), method->method());
}

TEST_F(ToplevelTest, ReadingAMethodGivesOneClosurePerReceiver)
{
    BaseObject* first = newProbe();
    BaseObject* second = newProbe();
    Multiname m = publicName("m");
    Atom closure = toplevel->lookupGetProperty(first->toAtom(), &m, probeVTable());
    EXPECT_EQ(toplevel->lookupGetProperty(first->toAtom(), &m, probeVTable()), closure);
    Atom other = toplevel->lookupGetProperty(second->toAtom(), &m, probeVTable());
    EXPECT_NE(other, closure);
    EXPECT_TRUE(toplevel->builtinClass(kClassMethodClosure)->isInstance(closure));

    // Calling the closure calls the method with its own receiver.
    Atom argv[1] = { second->toAtom() };
    // The first argument slot is the receiver and is not counted, hence a count of 0 with one
    // element. The method returns its receiver, and the result is first although second was
    // passed: the closure puts its bound receiver in place of the one given.
    EXPECT_EQ(atomObject(closure)->call(0, argv), first->toAtom());
    Atom callArgs[1] = { undefinedAtom };
    // The receiver comes from the base object and not from the argument array, whose first slot
    // holds undefined here.
    EXPECT_EQ(toplevel->callProperty(second->toAtom(), &m, 0, callArgs, probeVTable()), second->toAtom());
    Atom constructArgs[1] = { undefinedAtom };
    // A method found on the object can be called but not constructed, so the same name raises 1064
    // here.
    EXPECT_EQ(errorIdOfCall([&] { toplevel->constructProperty(first->toAtom(), &m, 0, constructArgs, probeVTable()); }),
        1064);
}

TEST_F(ToplevelTest, AccessorsConstantsAndMethodsRefuseTheWrongDirection)
{
    BaseObject* probe = newProbe();
    Atom receiver = probe->toAtom();
    // The five bound names of Probe differ in what they permit: g can only be read, s can only be
    // written, c is a constant, v is a variable and m is a method. The last name is bound to
    // nothing.
    Multiname g = publicName("g");
    Multiname s = publicName("s");
    Multiname c = publicName("c");
    Multiname v = publicName("v");
    Multiname m = publicName("m");
    Multiname missing = publicName("missing");
    EXPECT_EQ(toplevel->lookupGetProperty(receiver, &g, probeVTable()), integerAtom(7));
    toplevel->lookupSetProperty(receiver, &s, integerAtom(9), probeVTable());
    EXPECT_EQ(s_lastSetterValue, integerAtom(9));
    toplevel->lookupSetProperty(receiver, &v, integerAtom(3), probeVTable());
    EXPECT_EQ(toplevel->lookupGetProperty(receiver, &v, probeVTable()), integerAtom(3));

    struct Case {
        std::function<void()> access;
        uint32_t classNumber;
        int32_t id;
    };
    // Writing to g or c gives 1074, reading s gives 1077 and writing to m gives 1037. A missing
    // name gives 1069 when read but 1056 when written. Calling something that is not a function
    // gives 1006.
    const Case cases[] = {
        { [&] { toplevel->lookupSetProperty(receiver, &g, integerAtom(1), probeVTable()); }, kClassReferenceError,
            1074 },
        { [&] { toplevel->lookupGetProperty(receiver, &s, probeVTable()); }, kClassReferenceError, 1077 },
        { [&] { toplevel->lookupSetProperty(receiver, &c, integerAtom(1), probeVTable()); }, kClassReferenceError,
            1074 },
        { [&] { toplevel->lookupSetProperty(receiver, &m, integerAtom(1), probeVTable()); }, kClassReferenceError,
            1037 },
        { [&] { toplevel->lookupGetProperty(receiver, &missing, probeVTable()); }, kClassReferenceError, 1069 },
        { [&] { toplevel->lookupSetProperty(receiver, &missing, integerAtom(1), probeVTable()); }, kClassReferenceError,
            1056 },
        { [&] {
             Atom argv[1] = { receiver };
             toplevel->callProperty(receiver, &s, 0, argv, probeVTable());
         },
            kClassReferenceError, 1077 },
        { [&] {
             Atom argv[1] = { receiver };
             // v still holds the 3 stored above, so the read succeeds and it is the call on an
             // integer that fails, with 1006. In the case before, s cannot be read at all, so 1077
             // comes up before any call is tried.
             toplevel->callProperty(receiver, &v, 0, argv, probeVTable());
         },
            kClassTypeError, 1006 },
        { [&] { toplevel->callObjectAtom(integerAtom(1), 0, nullptr); }, kClassTypeError, 1006 },
    };
    for (const Case& c : cases) {
        Exception* thrown = thrownBy(c.access);
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(errorIdOf(thrown), c.id);
        EXPECT_TRUE(isInstanceOfClass(thrown, c.classNumber)) << c.id;
    }
    // A bound name counts as present even when it can only be read, and asking does not raise an
    // error for a missing one.
    EXPECT_TRUE(toplevel->hasProperty(receiver, &g, probeVTable()));
    EXPECT_FALSE(toplevel->hasProperty(receiver, &missing, probeVTable()));
    EXPECT_FALSE(toplevel->deleteProperty(receiver, &v, probeVTable())) << "bound properties are not deleted";
}

TEST_F(ToplevelTest, ConstantsAreWritableOnlyFromTheirTypesInitialiser)
{
    BaseObject* probe = newProbe();
    Multiname c = publicName("c");
    // The right to write a constant depends on the method environment passed in. The instance
    // initialiser of the type may set c, and the value can then be read back.
    MethodEnv* initializer = probeVTable()->init();
    toplevel->initProperty(initializer, probe->toAtom(), &c, integerAtom(5), probeVTable());
    EXPECT_EQ(toplevel->lookupGetProperty(probe->toAtom(), &c, probeVTable()), integerAtom(5));
    MethodEnv* someMethod = nullptr;
    // Any other method of the same class will do for the refused write. Slots of the VTable can be
    // empty, so each is tested before it is compared with the initialiser.
    for (uint32_t i = 0; i < probeVTable()->methodCount() && !someMethod; ++i) {
        if (probeVTable()->methodEnv(i) && probeVTable()->methodEnv(i) != initializer)
            someMethod = probeVTable()->methodEnv(i);
    }
    ASSERT_NE(someMethod, nullptr);
    EXPECT_EQ(
        errorIdOfCall([&] { toplevel->initProperty(someMethod, probe->toAtom(), &c, integerAtom(6), probeVTable()); }),
        1074);
}

TEST_F(ToplevelTest, CoercionFollowsTheTargetType)
{
    const BuiltinTraits& builtins = core->builtinTraits();
    // Undefined becomes null for Object and stays undefined for the void type. The string "5" is
    // converted to the integer 5, and null passes for a class type, while an object of an
    // unrelated class raises 1034.
    EXPECT_EQ(toplevel->coerce(undefinedAtom, builtins.objectTraits), nullObjectAtom);
    EXPECT_EQ(toplevel->coerce(undefinedAtom, builtins.voidTraits), undefinedAtom);
    EXPECT_EQ(toplevel->coerce(stringAtom(latin1("5")), builtins.intTraits), integerAtom(5));
    EXPECT_EQ(toplevel->coerce(nullObjectAtom, builtins.errorTraits), nullObjectAtom);
    BaseObject* probe = newProbe();
    Exception* thrown = thrownBy([&] { toplevel->coerce(probe->toAtom(), builtins.errorTraits); });
    EXPECT_EQ(errorIdOf(thrown), 1034);
    EXPECT_TRUE(isInstanceOfClass(thrown, kClassTypeError));
}

TEST_F(ToplevelTest, TypeQuestionsAboutAtoms)
{
    ClassClosure* stringClass = toplevel->builtinClass(kClassString);
    EXPECT_EQ(toplevel->prototypeOfAtom(stringAtom(latin1("x"))), stringClass->prototype());
    EXPECT_EQ(toplevel->prototypeOfAtom(trueAtom), toplevel->builtinClass(kClassBoolean)->prototype());
    // An integer atom has the prototype of Number, although its traits, asked for further down,
    // are those of int.
    EXPECT_EQ(toplevel->prototypeOfAtom(integerAtom(2)), toplevel->builtinClass(kClassNumber)->prototype());
    EXPECT_EQ(toplevel->toVTable(stringAtom(latin1("x"))), stringClass->ivtable());
    MethodEnv* env = probeVTable()->init();
    EXPECT_EQ(vtableOfAtom(env, stringAtom(latin1("x"))), stringClass->ivtable());
    EXPECT_EQ(vtableOfAtom(env, newProbe()->toAtom()), probeVTable());
    EXPECT_EQ(toplevel->traitsOfAtom(integerAtom(1)), core->builtinTraits().intTraits);
    // The operand is a class object, and the answer is the traits of its instances and not those
    // of the class object itself.
    EXPECT_EQ(toplevel->classOperandTraits(stringClass->toAtom()), core->builtinTraits().stringTraits);
    struct Case {
        std::function<void()> ask;
        int32_t id;
    };
    // Null and undefined are told apart: null gives 1009, also as a null string, and undefined
    // gives 1010. An operand that should be a class but is the integer 3 gives 1041 as a class
    // operand and 1040 for instanceof.
    const Case cases[] = {
        { [&] { toplevel->prototypeOfAtom(nullObjectAtom); }, 1009 },
        { [&] { toplevel->prototypeOfAtom(undefinedAtom); }, 1010 },
        { [&] { toplevel->toVTable(nullStringAtom); }, 1009 },
        { [&] { vtableOfAtom(env, undefinedAtom); }, 1010 },
        { [&] { toplevel->traitsOfAtom(undefinedAtom); }, 1010 },
        { [&] { toplevel->classOperandTraits(integerAtom(3)); }, 1041 },
        { [&] { toplevel->instanceOf(integerAtom(1), integerAtom(3)); }, 1040 },
        { [&] { toplevel->in(stringAtom(latin1("x")), nullObjectAtom); }, 1009 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorIdOfCall(c.ask), c.id);
}

TEST_F(ToplevelTest, InstanceofAndInWalkThePrototypeChain)
{
    ClassClosure* probeClass = classNamed("Probe");
    BaseObject* probe = newProbe();
    EXPECT_EQ(toplevel->instanceOf(probe->toAtom(), probeClass->toAtom()), trueAtom);
    EXPECT_EQ(toplevel->instanceOf(probe->toAtom(), toplevel->objectClass()->toAtom()), trueAtom);
    EXPECT_EQ(toplevel->instanceOf(probe->toAtom(), toplevel->builtinClass(kClassError)->toAtom()), falseAtom);
    // Null and undefined on the left answer false instead of raising an error, while the primitive
    // string below is tested through the prototype of its class.
    EXPECT_EQ(toplevel->instanceOf(nullObjectAtom, probeClass->toAtom()), falseAtom);
    EXPECT_EQ(toplevel->instanceOf(undefinedAtom, probeClass->toAtom()), falseAtom);
    EXPECT_EQ(toplevel->instanceOf(stringAtom(latin1("s")), toplevel->builtinClass(kClassString)->toAtom()), trueAtom);

    // A dynamic property of Object's prototype is in every object; a bound name is in its type's.
    toplevel->objectClass()->prototype()->setAtomProperty(stringAtom(core->internConstantString("shared")), trueAtom);
    BaseObject* plain = atomObject(toplevel->objectClass()->newInstance());
    f.rooted[20] = plain;
    plain->setUintProperty(3, trueAtom);
    // The name is not on the object itself but is found on Object's prototype. The next check
    // starts from a primitive string, whose prototype chain ends at the same place.
    EXPECT_TRUE(toplevel->in(stringAtom(latin1("shared")), plain->toAtom()));
    EXPECT_TRUE(toplevel->in(stringAtom(latin1("shared")), stringAtom(latin1("primitive"))));
    EXPECT_TRUE(toplevel->in(stringAtom(latin1("g")), probe->toAtom()));
    EXPECT_FALSE(toplevel->in(stringAtom(latin1("absent")), plain->toAtom()));
    // An integer atom as the name finds what setUintProperty stored under 3, and 4 is absent.
    EXPECT_TRUE(toplevel->in(integerAtom(3), plain->toAtom()));
    EXPECT_FALSE(toplevel->in(integerAtom(4), plain->toAtom()));
}

// An object that records the receiver and argument count of its last call. It holds no field (the
// Object class lays out its dynamic table after the native part): the record is kept aside.
struct CallRecord {
    Atom receiver = 0;
    // The start value of -1 means that no call was recorded, since 0 is a valid argument count.
    int32_t count = -1;
};
class CallRecorder final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t argc, Atom* argv) override
    {
        // The receiver is read from the first slot even with a count of 0, so callers have to pass
        // at least that one element. Returning the count lets the test see the result come back
        // through the caller.
        record() = CallRecord { argv[0], argc };
        return integerAtom(argc);
    }
    static CallRecord& record()
    {
        static CallRecord last;
        return last;
    }
};

TEST_F(ToplevelTest, ScriptObjectsAreCalledThroughTheirCallVirtual)
{
    VTable* vtable = toplevel->objectClass()->ivtable();
    // The allocation takes the larger of the C++ object size and the total size given by the
    // traits, because the dynamic table lies behind the native part. With the C++ size alone, that
    // table could reach past the end of the memory.
    auto* recorder = ::new (BaseObject::allocate(core->gc(),
        std::max<size_t>(sizeof(CallRecorder), vtable->traits()->totalSize()))) CallRecorder(vtable, nullptr);
    f.rooted[20] = recorder;
    BaseObject* probe = newProbe();
    Atom argv[3] = { probe->toAtom(), integerAtom(1), integerAtom(2) };
    EXPECT_EQ(toplevel->callScriptObject(recorder, 2, argv), integerAtom(2));
    EXPECT_EQ(CallRecorder::record().receiver, probe->toAtom());
    // Without arguments the receiver is passed as null and the count is 0. A null function raises
    // 1006 before any call is made.
    EXPECT_EQ(toplevel->callScriptObjectNoArgs(recorder), integerAtom(0));
    EXPECT_EQ(CallRecorder::record().receiver, nullObjectAtom);
    EXPECT_EQ(CallRecorder::record().count, 0);
    EXPECT_EQ(errorIdOfCall([&] { toplevel->callScriptObjectNoArgs(nullptr); }), 1006);
}

TEST_F(ToplevelTest, ObjectEncodingsBelowThreeAreRefused)
{
    // The encoding is refused before the null input is used. No debugger is attached, so the
    // message is the id alone.
    Exception* refused = thrownBy([&] { toplevel->readObject(0, nullptr); });
    EXPECT_EQ(errorIdOf(refused), 1508);
    EXPECT_TRUE(isInstanceOfClass(refused, kClassArgumentError));
    EXPECT_EQ(messageOf(refused), "Error #1508");
    EXPECT_EQ(errorIdOfCall([&] { toplevel->writeObject(2, nullptr, undefinedAtom); }), 1508);
}

TEST_F(ToplevelTest, CheckedU30ReadsRefuseValuesOf2To30)
{
    // Each byte carries 7 bits, lowest first, and its top bit says that another byte follows. Four
    // bytes of 0xff give 28 one bits, and 0x03 adds bits 28 and 29, which makes 2^30 - 1. In the
    // second value 0x04 sets bit 30 alone, the smallest number refused.
    const uint8_t bytes[] = { 0xff, 0xff, 0xff, 0xff, 0x03, /* 2^30 - 1 */ 0x80, 0x80, 0x80, 0x80, 0x04 /* 2^30 */ };
    const uint8_t* position = bytes;
    EXPECT_EQ(toplevel->readU30(position), (1u << 30) - 1);
    // A successful read moves the position past its 5 bytes, so the next read starts exactly at
    // the second value.
    EXPECT_EQ(position, bytes + 5);
    Exception* thrown = thrownBy([&] { toplevel->readU30(position); });
    EXPECT_EQ(errorIdOf(thrown), 1107);
    EXPECT_TRUE(isInstanceOfClass(thrown, kClassVerifyError));
}

TEST_F(ToplevelTest, APlainToplevelGivesThePlatformsPlainAnswers)
{
    EXPECT_EQ(toplevel->workerClass(), nullptr);
    EXPECT_EQ(toplevel->workerDomainClass(), nullptr);
    EXPECT_TRUE(toplevel->securityContextAllows());
    EXPECT_EQ(toplevel->codePageOfCharSet(latin1("shift_jis")), 0u) << "character-set names are the player's";
    EXPECT_EQ(toplevel->decodeLegacyText("AB"), nullptr);
    BaseObject* probe = newProbe();
    EXPECT_EQ(toplevel->toplevelOf(probe), toplevel);
    EXPECT_EQ(toplevel->domainEnv(), toplevel->builtinPoolEnv()->domainEnv());
}

// Text in a code page by number: UTF-16 in whole units of either byte order, other pages through
// the code-page layer; the text ends at its first zero character.
TEST_F(ToplevelTest, MultiByteTextConvertsThroughTheCodePage)
{
    struct Case {
        uint32_t codePage;
        std::u16string text;
        std::string bytes;
    };
    // The UTF-16 rows contain zero bytes and therefore give their length of 4. Built from the
    // literal alone, the string would end at the first zero, and the row for 1201 would be empty.
    const Case cases[] = {
        { 932, u"A\u65E5", std::string("A\x93\xFA") },
        { 65001, u"\u00E9\u4E2D", std::string("\xC3\xA9\xE4\xB8\xAD") },
        { 1252, u"\u20AC", std::string("\x80") },
        { 1200, u"A\u00E9", std::string("A\0\xE9\0", 4) },
        { 1201, u"A\u00E9", std::string("\0A\0\xE9", 4) },
    };
    for (const Case& c : cases) {
        String* text = core->newStringUTF16(c.text.data(), static_cast<int32_t>(c.text.size()));
        // A new output string for each case keeps the bytes of one code page out of the comparison
        // for the next.
        std::string out;
        toplevel->writeMultiByte(text, c.codePage, out);
        EXPECT_EQ(out, c.bytes) << c.codePage;
        String* read = toplevel->readMultiByte(
            reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()), c.codePage);
        EXPECT_TRUE(read->equalsUTF16(c.text.data(), static_cast<int32_t>(c.text.size()))) << c.codePage;
    }
    const uint8_t oddUtf16[] = { 0x41, 0x00, 0x42 };
    // Page 1200 reads two bytes at a time, so 3 bytes are rounded down to 2. Page 932 mixes one
    // and two byte characters, and the length stays 3.
    EXPECT_EQ(Toplevel::multiByteReadLength(1200, 3), 2u);
    EXPECT_EQ(Toplevel::multiByteReadLength(932, 3), 3u);
    EXPECT_TRUE(toplevel->readMultiByte(oddUtf16, 3, 1200)->equalsLatin1("A")) << "whole units only";
    const uint8_t withZero[] = { 0x41, 0x00, 0x42 };
    // The same three bytes in a single-byte page are A, zero and B. The zero at index 1 ends the
    // text, so B is not read.
    EXPECT_TRUE(toplevel->readMultiByte(withZero, 3, 1252)->equalsLatin1("A"));
    // A length of 0 gives an empty string and not null.
    EXPECT_EQ(toplevel->readMultiByte(withZero, 0, 1252)->length(), 0);
}

TEST_F(ToplevelTest, SharedObjectsAreMadeOncePerKey)
{
    struct Factory final : Toplevel::SharedObjectFactory {
        BaseObject* createSharedObject(Toplevel* toplevel) override
        {
            ++made;
            return atomObject(toplevel->objectClass()->newInstance());
        }
        int made = 0;
    } factory;
    // Only the address of the record serves as the key; its value plays no part.
    int record = 0;
    EXPECT_EQ(toplevel->lookupSharedObject(&record), nullptr);
    toplevel->registerSharedObject(&record, &factory);
    BaseObject* shared = toplevel->lookupSharedObject(&record);
    // The rooted slot keeps the object alive, so the last lookup can be compared with the same
    // pointer.
    f.rooted[21] = shared;
    ASSERT_NE(shared, nullptr);
    // The key already has its object, so the factory is not asked again and its count stays at 1.
    toplevel->registerSharedObject(&record, &factory);
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(toplevel->lookupSharedObject(&record), shared);
}

// Names handed in as text often lie in a buffer the caller reuses (a std::string per loop step):
// a name interned by the call must not read the buffer afterwards, or the property set through
// it can no longer be found and the interned text changes under the intern table.
TEST_F(ToplevelTest, PublicNamesGivenAsTextOutliveTheCallersBuffer)
{
    BaseObject* object = atomObject(toplevel->objectClass()->newInstance());
    f.rooted[22] = object;
    const std::pair<const char*, int32_t> entries[]
        = { { "keyLookupAlpha", 1 }, { "keyLookupBravo", 2 }, { "keyLookupCharlie", 3 } };
    char buffer[32];
    for (auto [name, value] : entries) {
        std::strcpy(buffer, name);
        toplevel->setPublicProperty(object->toAtom(), buffer, integerAtom(value));
    }
    // The buffer now holds a name that was not used for any property. Had the interned names
    // pointed into it, all three would now read as this text and the lookups below would fail.
    std::strcpy(buffer, "keyLookupZulu");
    for (auto [name, value] : entries)
        EXPECT_EQ(toplevel->getPublicProperty(object->toAtom(), name), integerAtom(value)) << name;
    // Reads through a reused buffer intern their names the same way.
    std::strcpy(buffer, "keyLookupDelta");
    EXPECT_EQ(toplevel->getPublicProperty(object->toAtom(), buffer), undefinedAtom);
    // The read above has already interned this text, so the lookup gives that string. It must
    // still say Delta after the buffer has been overwritten with Echo.
    String* delta = core->internStringLatin1("keyLookupDelta");
    std::strcpy(buffer, "keyLookupEcho");
    EXPECT_TRUE(delta->equalsLatin1("keyLookupDelta"));
}

TEST_F(ToplevelTest, ClassAliasesMoveToTheLastClassRegistered)
{
    ClassClosure* probe = classNamed("Probe");
    ClassClosure* error = toplevel->builtinClass(kClassError);
    String* alias = latin1("com.example.Typed");
    // This lookup answers Object for an alias nobody registered, while lookupClassAlias and the
    // strict form used below look for a real registration. The strict form raises 1014 when there
    // is none.
    EXPECT_EQ(toplevel->getClassByAlias(alias), toplevel->objectClass()) << "unknown aliases read as Object";
    toplevel->registerClassAlias(alias, probe);
    EXPECT_EQ(toplevel->lookupClassAlias(alias), probe);
    EXPECT_EQ(textOf(toplevel->aliasNameOfTraits(probe->ivtable()->traits())), "com.example.Typed");

    // A new string with the same text replaces the earlier registration, so aliases are matched by
    // their text. An alias belongs to one class at a time, and Probe loses its own.
    toplevel->registerClassAlias(latin1("com.example.Typed"), error);
    EXPECT_EQ(toplevel->getClassByAliasStrict(alias), error);
    EXPECT_EQ(textOf(toplevel->aliasNameOfTraits(probe->ivtable()->traits())), "")
        << "the first class's objects are written without an alias";
    EXPECT_EQ(textOf(toplevel->aliasNameOfTraits(error->ivtable()->traits())), "com.example.Typed");
    f.collectWithoutStack();
    EXPECT_EQ(toplevel->lookupClassAlias(latin1("com.example.Typed")), error) << "registrations survive collections";
    // The collection does not count local pointers as references, so the old string may be gone.
    // The cases below capture this variable by reference and need a live string in it.
    alias = latin1("com.example.Typed");

    struct Case {
        std::function<void()> call;
        uint32_t classNumber;
        int32_t id;
        const char* message;
    };
    NullDebugger debugger;
    core->setDebugger(&debugger);
    // Null arguments are reported before the alias is used: a null class or a null name gives 2007
    // with the name of the parameter. Empty text is a separate error, 2085, both when registering
    // and in the strict lookup.
    const Case cases[] = {
        { [&] { toplevel->registerClassAlias(alias, nullptr); }, kClassTypeError, 2007,
            "Error #2007: Parameter classObject must be non-null." },
        { [&] { toplevel->registerClassAlias(nullptr, probe); }, kClassTypeError, 2007,
            "Error #2007: Parameter aliasName must be non-null." },
        { [&] { toplevel->registerClassAlias(latin1(""), probe); }, kClassArgumentError, 2085,
            "Error #2085: Parameter aliasName must be non-empty string." },
        { [&] { toplevel->getClassByAliasStrict(latin1("")); }, kClassArgumentError, 2085,
            "Error #2085: Parameter aliasName must be non-empty string." },
        { [&] { toplevel->getClassByAliasStrict(latin1("nothing")); }, kClassReferenceError, 1014,
            "Error #1014: Class nothing could not be found." },
    };
    for (const Case& c : cases) {
        Exception* thrown = thrownBy(c.call);
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(errorIdOf(thrown), c.id);
        EXPECT_TRUE(isInstanceOfClass(thrown, c.classNumber)) << c.id;
        EXPECT_EQ(messageOf(thrown), c.message);
    }
    core->setDebugger(nullptr);
}

// ---- start-up ----

class StartupTest : public BuiltinBlockTest { };

TEST_F(StartupTest, VerifyOnlyBootstrapsWithoutRunningAnyInitialiser)
{
    // The switch has to be set before boot(), since it decides whether the initialisers run during
    // start-up.
    core->config().verifyOnly = true;
    boot();
    ASSERT_NE(toplevel, nullptr);
    EXPECT_NE(toplevel->objectClass(), nullptr);
    EXPECT_NE(toplevel->classClass(), nullptr);
    EXPECT_EQ(s_initializerRuns, 0);
    EXPECT_FALSE(toplevel->errorClassesReady()) << "the script that makes the error classes did not run";
}

TEST_F(StartupTest, VerifyAllRunsTheInitialisersLast)
{
    core->config().verifyAll = true;
    boot();
    // Verifying everything does not change how many initialisers run: the count is 3, as after a
    // plain boot.
    EXPECT_EQ(s_initializerRuns, 3);
    EXPECT_TRUE(toplevel->errorClassesReady());
}

// The output hook is a lambda without captures, so it gathers the text in a global.
std::string g_cacheSizeOutput;

TEST_F(StartupTest, CacheSizesAreLoggedWithTheTraitsFlag)
{
    // The hook is shared by the whole process, so the earlier one is saved here and put back
    // before the checks on the text.
    PlatformOutputHook previous = platformOutputHook();
    setPlatformOutputHook([](const char* text) { g_cacheSizeOutput += text; });
    // Without the verbose flag nothing is written. The same call with the flag logs the sizes 8
    // and 2; the third, 4, is stored for methods but does not appear in the line.
    core->setCacheSize({ 8, 2, 4 });
    EXPECT_EQ(g_cacheSizeOutput, "");
    core->config().verboseFlags = kVerboseTraits;
    core->setCacheSize({ 8, 2, 4 });
    setPlatformOutputHook(previous);
    EXPECT_EQ(g_cacheSizeOutput, "setCacheSize: bindings 8 metadata 2\n");
    EXPECT_EQ(core->cacheSizes().methods, 4);
}

// Compiled-in blocks that a test's reference stubs name.
std::vector<uint8_t> g_blockBytes;
AotInfoRecord g_blockRecord;
AotInfoRecord* g_blockRecords[1] = { &g_blockRecord };
// The table points to the record list, the list to the record, and the record to the block's
// bytes. All of them are globals, so the pointers hold for as long as the table is installed.
const AotRecordTable g_blockTable { 1, g_blockRecords };

class ActionBlockTest : public ToplevelTest {
protected:
    // Registers the block as compiled in and answers the stub that names it.
    CodeBuffer* stubFor(std::vector<uint8_t> block)
    {
        // The bytes are moved into the global first, because the record keeps a pointer to them. A
        // later call replaces them, so just one block at a time can be named by a stub.
        g_blockBytes = std::move(block);
        // Destroying the record and building it anew in place resets every field while its address
        // stays the same, so the record list needs no change.
        g_blockRecord.~AotInfoRecord();
        new (&g_blockRecord) AotInfoRecord();
        abc::Sha1Digest digest = abc::sha1Digest(g_blockBytes);
        std::memcpy(g_blockRecord.sha1, digest.data(), digest.size());
        g_blockRecord.abcBytes = g_blockBytes.data();
        g_blockRecord.abcLength = static_cast<uint32_t>(g_blockBytes.size());
        setReferencedAbcTable(&g_blockTable);
        // The stub and the digest in the record are computed from the same bytes, which is how the
        // stub finds this record.
        abc::ReferenceStub stub = abc::referenceStub(g_blockBytes);
        return CodeBuffer::newCopy(f.gc, stub.data(), static_cast<uint32_t>(stub.size()));
    }
    // The table is a process-wide setting, so it is taken out again and later tests do not find
    // this block.
    ~ActionBlockTest() override { setReferencedAbcTable(nullptr); }

    ScriptEnv* handle(CodeBuffer* code)
    {
        // Each call makes a new domain environment under that of the toplevel and gives it the
        // toplevel before the block is handled. The environment and the code context are rooted,
        // because loading can allocate.
        DomainEnv* domainEnv = DomainEnv::newDomainEnv(core, domain, toplevel->domainEnv());
        f.rooted[22] = domainEnv;
        domainEnv->setToplevel(toplevel);
        CodeContext* context = new (f.gc) CodeContext(domainEnv, 0);
        f.rooted[23] = context;
        return handleActionBlock(core, code, toplevel, domain, context, kNewestApiVersionIndex);
    }
    void SetUp() override
    {
        // SetUp runs after the constructors, so the machine is already booted and the builtin
        // domain exists to be the parent.
        domain = Domain::newDomain(core, core->builtinDomain());
        f.rooted[24] = domain;
    }
    Domain* domain = nullptr;
};

TEST_F(ActionBlockTest, ABlockWithoutScriptsRaises1047AndRegistersNothing)
{
    // A writer to which nothing was added serialises a block without scripts, so there is no entry
    // script to return.
    abc::AbcWriter writer;
    CodeBuffer* code = stubFor(writer.serialize());
    // The count is taken before handle(), which itself makes one domain environment. A result one
    // higher therefore means that the failed load added none.
    uint32_t domainEnvs = core->domainEnvCount();
    Exception* thrown = thrownBy([&] { handle(code); });
    EXPECT_EQ(errorIdOf(thrown), 1047);
    EXPECT_TRUE(isInstanceOfClass(thrown, kClassVerifyError));
    EXPECT_EQ(core->domainEnvCount(), domainEnvs + 1) << "only the caller's own domain environment";
    EXPECT_EQ(domain->namedScripts()->count(), 0u);
}

TEST_F(ActionBlockTest, ScriptsAreSetUpButNotRun)
{
    BlockBuilder block;
    block.addClass("Movie", "Object");
    CodeBuffer* code = stubFor(block.bytes());
    // Booting has already run initialisers, so the count is compared with its value before the
    // load and not with 0.
    int runsBefore = s_initializerRuns;
    NullDebugger debugger;
    core->setDebugger(&debugger);
    ScriptEnv* entry = handle(code);
    // The debugger is detached before the first ASSERT, which can leave the test early and would
    // otherwise let the core keep a pointer to a dead local.
    core->setDebugger(nullptr);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(debugger.parsed.size(), 1u) << "the debugger is told of the new pool";
    EXPECT_EQ(debugger.parsed[0], entry->method()->pool());
    EXPECT_EQ(debugger.names[0], nullptr);
    EXPECT_EQ(debugger.codeLengths[0], g_blockBytes.size()) << "the block the stub names, not the stub";
    EXPECT_EQ(s_initializerRuns, runsBefore);
    EXPECT_EQ(entry->global(), nullptr) << "the caller runs the entry script";
    // The global object of the script is an ordinary Object by inheritance, and the initialiser of
    // its VTable is the script environment itself.
    EXPECT_EQ(entry->vtable()->base(), toplevel->objectClass()->ivtable());
    EXPECT_EQ(entry->vtable()->init(), entry);
    PoolObject* pool = entry->method()->pool();
    // The entry script also stands in the block's method table under its own method id, so looking
    // it up by id gives the same environment.
    EXPECT_EQ(entry->abcEnv()->methodEnv(static_cast<uint32_t>(entry->method()->methodId())), entry);
    // The class is looked up by its public name in the new pool, and the script that defines it is
    // found although it has not run yet.
    Multiname movie(pool->publicNamespace(), core->internConstantString("Movie"));
    EXPECT_EQ(core->domainMgr()->findScriptEnvForPool(pool, entry->domainEnv(), movie), entry)
        << "registered with the domain environment";
}

} // namespace
} // namespace mvmplus::test
