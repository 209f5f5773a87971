// The fixture library's compiled bodies entered the way the VM calls them: the block parsed with
// its generated records, each method called through its environment, so that the invoker, the
// entry adapter and the generated entry thunk run in turn before the body written here.

#include "libgen/adapters/AdapterLibrary/Calc.h"
#include "libgen/adapters/AdapterLibrary/Ids/Array.h"
#include "libgen/adapters/AdapterLibrary/Ids/Calc.h"
#include "libgen/adapters/AdapterLibraryCounts.h"
#include "libgen/adapters/AdapterLibraryTables.h"
#include "runtime/vm/core/AtomConversions.h"
#include "tests/runtime/vm/core/ArrayClassTestSupport.h"
#include "tests/tools/libgen/PendingRaised.h"

#include <bit>
#include <memory>
#include <vector>

namespace mvmplus::adapters {

namespace {

// What the last body received: its words (32-bit values zero-extended, bools 0 or 1, doubles as
// their bits, pointers and atoms as they are), its rest atoms (and where they were) and its
// environment.
struct Entered {
    std::vector<uint64_t> words;
    std::vector<Atom> rest;
    const Atom* restAtoms = nullptr;
    MethodEnv* env = nullptr;
    int calls = 0;
};
Entered g_entered;

uint64_t word(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
uint64_t word(int32_t value) { return static_cast<uint32_t>(value); }
uint64_t word(double value) { return std::bit_cast<uint64_t>(value); }

void enter(MethodEnv* env, std::initializer_list<uint64_t> words, const Atom* rest = nullptr, uint32_t restCount = 0)
{
    g_entered.words = words;
    g_entered.rest.assign(rest, rest + restCount);
    g_entered.restAtoms = rest;
    g_entered.env = env;
    ++g_entered.calls;
}

} // namespace

void compiled::Calc_classInit(ClassClosure*, MethodEnv*) { }

double compiled::Calc_mix(BaseObject* self, BaseObject* other, int32_t a, double b, MethodEnv* env)
{
    enter(env, { word(self), word(other), word(a), word(b) });
    return a * b;
}

uint32_t compiled::Calc_tally(BaseObject* self, String* first, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    enter(env, { word(self), word(first) }, rest, restCount);
    return 4000000000u + restCount;
}

String* compiled::Calc_fill(BaseObject* self, int32_t a, double b, String* c, Atom d, bool e, MethodEnv* env)
{
    enter(env, { word(self), word(a), word(b), word(c), d, e });
    return c;
}

namespace {

// The library's Array is the native Array class and the toplevel's builtin one: the entry adapter
// gathers rest arguments in an Array of it.
class GeneratedEntryTest : public test::ObjectTestWithArrays {
protected:
    GeneratedEntryTest()
    {
        // The binding outlives the pool made from it (the core and its pools go after the
        // fixture's own members), as the program's records do.
        s_library = std::make_unique<LibraryBinding>(core, nullptr, &aotInfo, kMethodCount, kClassCount);
        static const auto arrayClass = test::arrayClassRecords(static_cast<int32_t>(ClassNumber::Array));
        use(parseLibrary(*s_library, nativeMethods, nativeClasses, arrayClass.data()));
        makeArrayClass();
        g_entered = {};
    }

    // The environment of a method of Calc in Calc's instance VTable (its initialiser included).
    MethodEnv* envOf(uint32_t methodId)
    {
        MethodInfo* method = pool->getMethodInfo(methodId);
        VTable* ivtable = classVTable("Calc")->ivtable();
        if (ivtable->init()->method() == method)
            return ivtable->init();
        for (uint32_t i = 0; i < ivtable->methodCount(); ++i) {
            if (ivtable->methodEnv(i) && ivtable->methodEnv(i)->method() == method)
                return ivtable->methodEnv(i);
        }
        ADD_FAILURE() << "no environment for method " << methodId;
        return nullptr;
    }

    BaseObject* newCalc() { return keep(ClassClosure::createPlainInstance(classNamed("Calc"))); }

    // Calls a method of Calc on `receiver` (a new Calc when null) through its environment.
    Atom call(uint32_t methodId, std::vector<Atom> arguments, BaseObject* receiver = nullptr)
    {
        m_receiver = receiver ? receiver : newCalc();
        arguments.insert(arguments.begin(), m_receiver->toAtom());
        return envOf(methodId)->coerceEnter(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }

    BaseObject* m_receiver = nullptr;
    static inline std::unique_ptr<LibraryBinding> s_library;
};

TEST_F(GeneratedEntryTest, EveryCompiledBodyHasAnEntryThunkBesideIt)
{
    ASSERT_NE(aotInfo.compiledThunks, nullptr);
    for (uint32_t id = 0; id < kMethodCount; ++id) {
        EXPECT_EQ(aotInfo.compiledThunks[id] != nullptr, aotInfo.compiledMethods[id] != nullptr) << "method " << id;
        MethodInfo* method = pool->getMethodInfo(id);
        if (method->isCompiled()) {
            EXPECT_EQ(method->nativeThunk(), aotInfo.compiledThunks[id]) << "method " << id;
        }
    }
}

TEST_F(GeneratedEntryTest, TypedParametersAndResultCrossTheThunk)
{
    BaseObject* other = newCalc();
    Atom result = call(MethodId::Calc_mix, { other->toAtom(), numberAtom(core, 7.9), integerAtom(3) });
    EXPECT_EQ(atomToNumber(result), 21.0) << "the Number result comes back as a number";
    EXPECT_EQ(g_entered.words, (std::vector<uint64_t> { word(m_receiver), word(other), word(7), word(3.0) }))
        << "the receiver and an object parameter as pointers, 7.9 as the int 7, 3 as the Number 3";
    EXPECT_EQ(g_entered.env, envOf(MethodId::Calc_mix));

    result = call(MethodId::Calc_mix, { nullObjectAtom, integerAtom(-2), numberAtom(core, 0.25) });
    EXPECT_EQ(atomToNumber(result), -0.5);
    EXPECT_EQ(g_entered.words[1], 0u) << "null for an object parameter is the null pointer";
}

TEST_F(GeneratedEntryTest, MissingOptionalParametersReceiveTheirDefaultsInTheDeclaredTypes)
{
    // fill(a:int, b:Number = 5, c:String = null, d:* = "x", e:Boolean = true):String
    Atom result = call(MethodId::Calc_fill, { integerAtom(1) });
    EXPECT_TRUE(atomIsNull(result)) << "a null String result is null";
    ASSERT_EQ(g_entered.words.size(), 6u);
    EXPECT_EQ(g_entered.words[1], 1u);
    EXPECT_EQ(g_entered.words[2], word(5.0)) << "the int constant 5 arrives as the Number 5";
    EXPECT_EQ(g_entered.words[3], 0u) << "a null String default is the null string";
    EXPECT_EQ(g_entered.words[4], name("x")) << "an untyped parameter takes the default atom";
    EXPECT_EQ(g_entered.words[5], 1u) << "the Boolean default true is the word 1";

    // Passed optional values take the place of the defaults and are converted the same way.
    result = call(MethodId::Calc_fill, { integerAtom(1), integerAtom(3), integerAtom(42), undefinedAtom, name("") });
    EXPECT_EQ(g_entered.words[2], word(3.0));
    ASSERT_TRUE(atomIsString(result));
    EXPECT_EQ(textOf(atomString(result)), "42") << "a String parameter receives ToString of the value";
    EXPECT_EQ(word(atomString(result)), g_entered.words[3]) << "the String result is the body's string";
    EXPECT_EQ(g_entered.words[4], undefinedAtom) << "a passed undefined is not replaced by the default";
    EXPECT_EQ(g_entered.words[5], 0u) << "the empty string is false";
}

TEST_F(GeneratedEntryTest, RestArgumentsArriveAsAtomsWithTheirCount)
{
    Atom result = call(MethodId::Calc_tally, { name("a") });
    EXPECT_EQ(atomToNumber(result), 4000000000.0) << "a uint result beyond the int range is boxed unsigned";
    EXPECT_EQ(g_entered.words, (std::vector<uint64_t> { word(m_receiver), word(atomString(name("a"))) }));
    EXPECT_TRUE(g_entered.rest.empty());
    EXPECT_NE(g_entered.restAtoms, nullptr) << "an empty rest is still an Array's element storage";

    Atom third = name("three");
    result = call(MethodId::Calc_tally, { integerAtom(0), numberAtom(core, 1.5), nullObjectAtom, third });
    EXPECT_EQ(atomToNumber(result), 4000000003.0);
    ASSERT_EQ(g_entered.rest.size(), 3u);
    EXPECT_EQ(atomToNumber(g_entered.rest[0]), 1.5) << "rest values are passed as atoms, unconverted";
    EXPECT_EQ(g_entered.rest[1], nullObjectAtom);
    EXPECT_EQ(g_entered.rest[2], third);
    EXPECT_EQ(textOf(reinterpret_cast<String*>(g_entered.words[1])), "0")
        << "the declared String parameter is converted";
}

TEST_F(GeneratedEntryTest, TooFewArgumentsRaise1063BeforeAnyCoercion)
{
    // A string is not a Calc: a coercion of the first argument would raise TypeError 1034.
    Atom text = name("not a Calc");
    struct Case {
        uint32_t methodId;
        std::vector<Atom> arguments;
    };
    const Case cases[] = {
        { MethodId::Calc_mix, { text } },
        { MethodId::Calc_mix, { text, integerAtom(1) } },
        { MethodId::Calc_fill, {} },
        { MethodId::Calc_tally, {} },
    };
    for (const Case& c : cases) {
        VmError error = errorOf([&] { call(c.methodId, c.arguments); });
        EXPECT_EQ(error.id(), 1063) << "method " << c.methodId << " with " << c.arguments.size();
    }
    EXPECT_EQ(errorOf([&] {
        call(MethodId::Calc_mix, { text, integerAtom(1), integerAtom(2), text });
    }).id(),
        1063)
        << "too many for a method without rest arguments";
    EXPECT_EQ(g_entered.calls, 0) << "no body ran";

    EXPECT_EQ(errorOf([&] {
        call(MethodId::Calc_mix, { text, integerAtom(1), integerAtom(2) });
    }).id(),
        1034)
        << "with the right count the arguments are coerced";
    EXPECT_EQ(g_entered.calls, 0);
}

TEST_F(GeneratedEntryTest, APendingBodyRaisesItsNameThroughItsThunk)
{
    try {
        call(MethodId::Calc_constructor, {});
        ADD_FAILURE() << "no error";
    } catch (const PendingRaised& raised) {
        EXPECT_EQ(raised.name, "Calc");
        EXPECT_EQ(raised.env, envOf(MethodId::Calc_constructor));
    }
}

} // namespace
} // namespace mvmplus::adapters
