#include "runtime/vm/exec/ExecutionManager.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/core/VmDebugger.h"
#include "runtime/vm/exec/CompiledEntry.h"
#include "runtime/vm/exec/DebugCalls.h"
#include "tests/runtime/vm/core/ArrayClassTestSupport.h"

#include <bit>
#include <cmath>
#include <vector>

namespace mvmplus::test {
namespace {

// What the last compiled method received: its argument block as the entry thunk reads it. With a
// collector to run, the thunk collects first and then copies as many atoms as the block's last
// word counts from the pointer before it.
struct ReceivedBlock {
    static inline std::vector<uint64_t> words;
    static inline int32_t argc = -1;
    static inline uint64_t result = 0;
    static inline tbgc::GC* collectFirst = nullptr;
    static inline std::vector<Atom> collected;
    // The method the innermost call-stack node named while the thunk ran.
    static inline MethodInfo* innermost = nullptr;
    static uint64_t thunk(MethodEnv* env, int32_t argc, uint64_t* block)
    {
        CallStackNode* node = env->core()->callStack();
        innermost = node ? node->info() : nullptr;
        ReceivedBlock::argc = argc;
        words.assign(block, block + argc + 3);
        if (collectFirst) {
            collectFirst->collect();
            const Atom* atoms = reinterpret_cast<const Atom*>(block[argc + 1]);
            collected.assign(atoms, atoms + block[argc + 2]);
        }
        return result;
    }
};

void classCCompiledBody() { }
void classCNativeHandler() { }

// A class C whose methods are compiled: each is bound through a compiled-method table with the
// recording thunk, as a library's generated tables bind them. The block's Array class has its
// native class object and is the toplevel's builtin Array class.
class ExecutionManagerTest : public ObjectTestWithArrays {
protected:
    ExecutionManagerTest()
    {
        BlockBuilder block = newBlock();
        for (const char* builtin : { "int", "uint", "Number", "String", "Boolean" })
            block.addClass(builtin);
        block.addClass("Array", "Object");
        block.addClass("A", "Object");
        abc::ConstantPool& constants = block.pool();
        auto type = [&](const char* name) { return block.name(name); };
        m_methods = {
            // typed(a:int, b:Number = 5, c:String = null, d:* = "x", e:Boolean = true):Number
            block.method({ .paramTypes = { type("int"), type("Number"), type("String"), {}, type("Boolean") },
                .returnType = type("Number"),
                .optionalValues = { constants.intValue(5), abc::DefaultValue::nullValue(), constants.stringValue("x"),
                    abc::DefaultValue::trueValue() } }),
            // rest(a:int, ...rest):int
            block.method(
                { .paramTypes = { type("int") }, .returnType = type("int"), .flags = abc::MethodFlag::NeedRest }),
            // args(a:int):* with an arguments object
            block.method({ .paramTypes = { type("int") }, .flags = abc::MethodFlag::NeedArguments }),
            // two(a:A, b:A):Boolean
            block.method({ .paramTypes = { type("A"), type("A") }, .returnType = type("Boolean") }),
            // loose(a:int):uint, ignoring extra arguments
            block.method(
                { .paramTypes = { type("int") }, .returnType = type("uint"), .flags = abc::MethodFlag::IgnoreRest }),
        };
        // native(a:String, b:uint):String
        m_methods.push_back(block.method({ .paramTypes = { type("String"), type("uint") },
            .returnType = type("String"),
            .flags = abc::MethodFlag::Native }));
        std::vector<abc::Trait> traits;
        const char* names[] = { "typed", "rest", "args", "two", "loose", "native" };
        for (size_t i = 0; i < m_methods.size(); ++i)
            traits.push_back(abc::Trait::method(block.name(names[i]), m_methods[i]));
        block.addClass("C", "Object", 0, traits);

        uint32_t methodCount = block.writer().methodCount();
        m_compiled.assign(methodCount, nullptr);
        m_thunks.assign(methodCount, nullptr);
        for (abc::MethodId id : m_methods) {
            if (id.value == m_methods.back().value)
                continue;
            m_compiled[id.value] = classCCompiledBody;
            m_thunks[id.value] = ReceivedBlock::thunk;
        }
        m_natives = { { classCNativeHandler, 0, ReceivedBlock::thunk, static_cast<int32_t>(m_methods.back().value) },
            { nullptr, 0, nullptr, -1 } };
        m_record.compiledMethods = m_compiled.data();
        m_record.compiledThunks = m_thunks.data();
        m_record.methodCount = methodCount;
        m_library
            = std::make_unique<LibraryBinding>(core, nullptr, &m_record, methodCount, block.writer().classCount());
        m_library->fillNativeMethods(m_natives.data());
        static const auto nativeClasses = arrayClassRecords(6);
        m_library->fillNativeClasses(nativeClasses.data());
        m_bytes = block.bytes();
        use(parse(m_bytes, m_library.get()));
        makeArrayClass();
        ReceivedBlock::words.clear();
        ReceivedBlock::innermost = nullptr;
        ReceivedBlock::result = 0;
        ReceivedBlock::collectFirst = nullptr;
        ReceivedBlock::collected.clear();
    }

    // The method's environment in C's instance VTable.
    MethodEnv* envOf(size_t index)
    {
        MethodInfo* method = pool->getMethodInfo(m_methods[index].value);
        VTable* ivtable = classVTable("C")->ivtable();
        for (uint32_t i = 0; i < ivtable->methodCount(); ++i) {
            if (ivtable->methodEnv(i) && ivtable->methodEnv(i)->method() == method)
                return ivtable->methodEnv(i);
        }
        ADD_FAILURE() << "no environment for method " << index;
        return nullptr;
    }

    Atom newInstance(const char* className)
    {
        return keep(ClassClosure::createPlainInstance(classNamed(className)))->toAtom();
    }

    Atom call(size_t index, std::vector<Atom> arguments, Atom receiver = 0)
    {
        MethodEnv* env = envOf(index);
        if (!receiver)
            receiver = newInstance("C");
        return ExecutionManager::call(env, receiver, static_cast<int32_t>(arguments.size()), arguments.data());
    }

    static double doubleWord(size_t i) { return std::bit_cast<double>(ReceivedBlock::words[i]); }

    std::vector<abc::MethodId> m_methods;
    std::vector<uint8_t> m_bytes;
    // Like the program's records, the tables outlive the pools made from them (the fixture's core
    // and its pools go after the fixture's own members).
    static inline std::vector<CompiledMethod> m_compiled;
    static inline std::vector<CompiledMethodThunk> m_thunks;
    static inline std::vector<NativeMethodEntry> m_natives;
    static inline AotInfoRecord m_record;
    static inline std::unique_ptr<LibraryBinding> m_library;
};

TEST_F(ExecutionManagerTest, MissingOptionalParametersReceiveTheirDefaultsInTheDeclaredType)
{
    ReceivedBlock::result = std::bit_cast<uint64_t>(2.5);
    Atom result = call(0, { numberAtom(core, 7.9) });
    EXPECT_EQ(atomToNumber(result), 2.5) << "a Number result comes back as a number atom";
    ASSERT_EQ(ReceivedBlock::argc, 5);
    EXPECT_EQ(static_cast<int32_t>(ReceivedBlock::words[1]), 7) << "an int parameter is the value's ToInt32";
    EXPECT_EQ(doubleWord(2), 5.0) << "the int constant 5 arrives as the Number 5";
    EXPECT_EQ(ReceivedBlock::words[3], 0u) << "a null default of a String parameter is the null string";
    EXPECT_EQ(ReceivedBlock::words[4], name("x")) << "an untyped parameter takes the default atom";
    EXPECT_EQ(ReceivedBlock::words[5], 1u) << "a Boolean default true is the word 1";

    // Passed optional values take precedence over the defaults and are converted the same way.
    call(0, { integerAtom(1), integerAtom(3), integerAtom(42) });
    EXPECT_EQ(doubleWord(2), 3.0);
    String* text = reinterpret_cast<String*>(ReceivedBlock::words[3]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(textOf(text), "42") << "a String parameter receives ToString of the value";
}

TEST_F(ExecutionManagerTest, RestArgumentsArriveAsTheElementsOfAnArrayAfterTheParameters)
{
    ReceivedBlock::result = static_cast<uint32_t>(-4);
    Atom result = call(1, { integerAtom(1) });
    EXPECT_EQ(result, integerAtom(-4)) << "an int result comes back as an int atom";
    ASSERT_EQ(ReceivedBlock::argc, 1);
    EXPECT_EQ(ReceivedBlock::words[3], 0u) << "called with exactly its parameters, the rest is empty";
    EXPECT_NE(ReceivedBlock::words[2], 0u) << "an empty rest is still an Array's element storage";

    Atom second = name("two");
    call(1, { integerAtom(1), nullObjectAtom, second });
    ASSERT_EQ(ReceivedBlock::words[3], 2u);
    const Atom* rest = reinterpret_cast<const Atom*>(ReceivedBlock::words[2]);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest[0], nullObjectAtom);
    EXPECT_EQ(rest[1], second) << "rest values are passed as atoms, unconverted";
}

// The method receives the elements of the Array alone: the adapter keeps the Array alive while the
// method runs, so they survive a collection during the call.
TEST_F(ExecutionManagerTest, TheCollectedArrayLivesUntilTheCallReturns)
{
    ReceivedBlock::collectFirst = f.gc;
    Atom receiver = newInstance("C");
    call(1, { integerAtom(1), name("first"), integerAtom(9) });
    EXPECT_EQ(ReceivedBlock::collected, (std::vector<Atom> { name("first"), integerAtom(9) }));

    call(2, { integerAtom(3), name("extra") }, receiver);
    EXPECT_EQ(ReceivedBlock::collected, (std::vector<Atom> { receiver, integerAtom(3) }))
        << "an arguments object's elements start with the receiver";
}

TEST_F(ExecutionManagerTest, AnArgumentsObjectHoldsTheReceiverFirstAndCountsWithoutIt)
{
    Atom receiver = newInstance("C");
    call(2, { numberAtom(core, 6.5), name("extra") }, receiver);
    ASSERT_EQ(ReceivedBlock::argc, 1);
    EXPECT_EQ(static_cast<int32_t>(ReceivedBlock::words[1]), 6);
    EXPECT_EQ(ReceivedBlock::words[3], 2u);
    const Atom* arguments = reinterpret_cast<const Atom*>(ReceivedBlock::words[2]);
    EXPECT_EQ(arguments[0], receiver);
    EXPECT_EQ(arguments[1], integerAtom(6)) << "a declared argument is boxed from its declared type";
    EXPECT_EQ(arguments[2], name("extra"));
}

TEST_F(ExecutionManagerTest, ArgumentCountsAreCheckedBeforeAnyCoercion)
{
    struct Case {
        size_t method;
        std::vector<Atom> arguments;
        const char* expected;
    };
    // "two" takes two A values: a string is not an A, so a coercion would raise 1034 first.
    Atom text = name("not an A");
    const Case cases[] = {
        { 3, { text }, "Argument count mismatch on C/two. Expected 2, got 1." },
        { 3, { text, text, text }, "Argument count mismatch on C/two. Expected 2, got 3." },
        { 0, {}, "Argument count mismatch on C/typed. Expected 1, got 0." },
    };
    for (const Case& c : cases) {
        VmError error = errorOf([&] { call(c.method, c.arguments); });
        EXPECT_EQ(error.id(), 1063);
        EXPECT_NE(error.message().find(c.expected), std::string::npos) << error.message();
    }
    EXPECT_EQ(ReceivedBlock::words.size(), 0u) << "no body ran";

    VmError coercion = errorOf([&] { call(3, { text, text }); });
    EXPECT_EQ(coercion.id(), 1034) << "with the right count the values are coerced";
    Atom a = newInstance("A");
    EXPECT_EQ(call(3, { a, nullObjectAtom }), falseAtom);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(atomPointer(a)), ReceivedBlock::words[1]);
    EXPECT_EQ(ReceivedBlock::words[2], 0u);

    ReceivedBlock::result = 0xffffffffu;
    Atom loose = call(4, { integerAtom(1), integerAtom(2), integerAtom(3) });
    EXPECT_EQ(atomToNumber(loose), 4294967295.0) << "extra arguments are ignored; a uint result is boxed unsigned";
    EXPECT_EQ(ReceivedBlock::argc, 1);
}

TEST_F(ExecutionManagerTest, ParsedNativesAreCalledThroughTheirThunkWithUnboxedArguments)
{
    for (abc::MethodId id : m_methods) {
        MethodInfo* method = pool->getMethodInfo(id.value);
        EXPECT_EQ(method->invoker(), &ExecutionManager::invokeNative);
        EXPECT_EQ(method->implementation(), method->isCompiled() ? &compiledEntry : method->nativeThunk());
    }
    String* result = intern("result");
    ReceivedBlock::result = reinterpret_cast<uintptr_t>(result);
    Atom returned = call(5, { undefinedAtom, numberAtom(core, -1) });
    EXPECT_EQ(returned, stringAtom(result)) << "a String result comes back with the string tag";
    ASSERT_EQ(ReceivedBlock::argc, 2) << "a native receives the area as the invoker built it";
    EXPECT_EQ(ReceivedBlock::words[1], 0u) << "undefined for a String parameter is the null string";
    EXPECT_EQ(static_cast<uint32_t>(ReceivedBlock::words[2]), 0xffffffffu) << "a uint parameter is ToUint32";
}

TEST_F(ExecutionManagerTest, TheEntryAdapterChecksCountsOfDirectCalls)
{
    MethodEnv* env = envOf(3);
    uint64_t area[4] = { 0, 0, 0, 0 };
    EXPECT_EQ(errorOf([&] { compiledEntry(env, 1, area); }).id(), 1063);
    EXPECT_EQ(errorOf([&] { compiledEntry(env, 3, area); }).id(), 1063);
    compiledEntry(env, 2, area);
    EXPECT_EQ(ReceivedBlock::argc, 2);
}

// apply takes the arguments from an Array: an empty one calls with the receiver alone, the
// elements otherwise go through the same checks and conversions as a call's.
TEST_F(ExecutionManagerTest, ApplyTakesTheArgumentsFromAnArray)
{
    ArrayClass* arrays = ArrayClass::of(&toplevel);
    Atom receiver = newInstance("C");
    ArrayObject* empty = arrays->newArrayWithCapacity(0);
    keep(empty);
    EXPECT_EQ(errorOf([&] { ExecutionManager::apply(envOf(1), receiver, empty); }).id(), 1063)
        << "rest(a:int, ...) needs one argument";

    Atom values[3] = { integerAtom(1), name("x"), integerAtom(3) };
    ArrayObject* three = arrays->newArrayFromAtoms(3, values);
    keep(three);
    ReceivedBlock::result = 7;
    EXPECT_EQ(ExecutionManager::apply(envOf(1), receiver, three), integerAtom(7));
    ASSERT_EQ(ReceivedBlock::argc, 1) << "the declared parameter, then the rest";
    EXPECT_EQ(ReceivedBlock::words[1], 1u);
    EXPECT_EQ(ReceivedBlock::words[3], 2u) << "two rest values";
}

class EnteredMethods final : public VmDebugger {
public:
    bool reportException(Exception*, bool) override { return false; }
    void methodEntered(MethodEnv* env) override { entered.push_back(env->method()); }
    std::vector<MethodInfo*> entered;
};

// Under a debugger, native and compiled methods run inside the debugger's call bookkeeping: a node
// of the call stack names them while they run (also when they fail), and the method-entry hook
// hears of them.
TEST_F(ExecutionManagerTest, UnderADebuggerNativeAndCompiledMethodsEnterTheCallBookkeeping)
{
    EnteredMethods debugger;
    core->setDebugger(&debugger);
    PoolObject* again = parse(m_bytes, m_library.get());
    for (uint32_t id = 0; id < again->methodCount(); ++id) {
        MethodInfo* method = again->getMethodInfo(id);
        if ((method->isNative() || method->isCompiled()) && method->nativeThunk()) {
            EXPECT_EQ(method->implementation(), &debugNativeEntry) << "method " << id;
        }
    }

    MethodEnv* env = envOf(3);
    uint64_t area[3] = { 0, 0, 0 };
    debugNativeEntry(env, 2, area);
    EXPECT_EQ(ReceivedBlock::innermost, env->method());
    EXPECT_EQ(core->callStack(), nullptr);
    EXPECT_EQ(debugger.entered, std::vector<MethodInfo*> { env->method() });
    EXPECT_EQ(errorOf([&] { debugNativeEntry(env, 1, area); }).id(), 1063);
    EXPECT_EQ(core->callStack(), nullptr) << "a failing call leaves no node behind";
    core->setDebugger(nullptr);
}

std::string s_trace;

// Under the "execpolicy" verbose flag each method that is neither native nor compiled reports the
// OSR threshold it was given (0: the configuration's default) when its block is parsed; compiled
// and native methods report nothing.
TEST_F(ExecutionManagerTest, ExecPolicyTracesOnlyMethodsThatAreNeitherNativeNorCompiled)
{
    core->config().verboseFlags = kVerboseExecPolicy;
    s_trace.clear();
    setPlatformOutputHook([](const char* text) { s_trace += text; });
    PoolObject* again = parse(m_bytes, m_library.get());
    setPlatformOutputHook(nullptr);
    core->config().verboseFlags = 0;

    size_t lines = 0;
    for (size_t at = s_trace.find("execpolicy OSR=0 ("); at != std::string::npos;
         at = s_trace.find("execpolicy OSR=0 (", at + 1))
        ++lines;
    size_t plain = 0;
    for (uint32_t id = 0; id < again->methodCount(); ++id) {
        MethodInfo* method = again->getMethodInfo(id);
        bool reported = s_trace.find("(" + std::to_string(id) + ") ") != std::string::npos;
        EXPECT_EQ(reported, !method->isNative() && !method->isCompiled()) << "method " << id;
        EXPECT_EQ(method->osrThreshold(), 0);
        plain += !method->isNative() && !method->isCompiled();
    }
    EXPECT_GT(plain, 0u);
    EXPECT_EQ(lines, plain);
}

} // namespace
} // namespace mvmplus::test
