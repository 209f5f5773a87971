// The builtin library's block and generated records booted through initBuiltinPool and
// initToplevel, as the program starts a core.

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ClassClass.h"
#include "runtime/vm/builtins/RegExpClass.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <cmath>
#include <limits>
#include <vector>

namespace mvmplus::builtin {
namespace {

class BuiltinLibraryBootTest : public test::CoreTest {
protected:
    BuiltinLibraryBootTest()
        : CoreTest(WithCore<test::BootstrapCore>())
        , library(useBuiltinLibrary(core))
    {
    }
    ~BuiltinLibraryBootTest() override { static_cast<test::BootstrapCore*>(core)->builtinToplevel.reset(); }

    // Runs the full start-up and gives the toplevel it made.
    Toplevel* startUp()
    {
        initBuiltinPool(core, false);
        return core->initToplevel(&codeContexts);
    }

    std::unique_ptr<LibraryBinding> library;
    test::PlainCodeContexts codeContexts;
};

// initBuiltinPool binds every native and class record of the generated block; the classes carry
// their numbers from Object (0) to DynamicPropertyOutput (56).
TEST_F(BuiltinLibraryBootTest, BuiltinPoolBindsTheGeneratedRecords)
{
    initBuiltinPool(core, false);
    PoolObject* pool = core->builtinPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->classCount(), 57u);
    EXPECT_EQ(library->nativeMethodCount(), 429u);
    EXPECT_EQ(library->nativeClassCount(), 50u);
    const struct {
        uint32_t number;
        const char* name;
    } classes[] = {
        { 0, "Object" },
        { 16, "Math" },
        { 17, "Error" },
        { 28, "ArgumentError" },
        { 29, "IOError" },
        { 32, "EOFError" },
        { 36, "Walker" },
        { 56, "DynamicPropertyOutput" },
    };
    for (const auto& c : classes)
        EXPECT_EQ(pool->getClassTraits(c.number)->instanceTraits()->name(), core->internConstantString(c.name));
}

// Its bodies are not all written yet, so only the verify-only start-up runs it to the end.
TEST_F(BuiltinLibraryBootTest, VerifyOnlyStartUpBootstrapsObjectAndClass)
{
    core->config().verifyOnly = true;
    initBuiltinPool(core, false);
    Toplevel* toplevel = core->initToplevel(&codeContexts);
    ASSERT_NE(toplevel, nullptr);
    test::expectBootstrapLinks(toplevel);
    EXPECT_EQ(toplevel->builtinClasses()->count(), 57u);
    EXPECT_EQ(toplevel->builtinClass(kClassObject), toplevel->objectClass());
    EXPECT_EQ(toplevel->builtinClass(kClassClass), toplevel->classClass());
    EXPECT_FALSE(toplevel->errorClassesReady());
}

// A full start-up runs the class initialisers of Object and Class, then the entry script, which
// writes its constants' values and defines Object and Class first.
TEST_F(BuiltinLibraryBootTest, StartUpInitialisesObjectAndClassThenTheEntryScriptDefinesThem)
{
    Toplevel* toplevel = startUp();
    ASSERT_NE(toplevel, nullptr);
    for (ClassClosure* cls : { toplevel->objectClass(), toplevel->classClass() })
        EXPECT_EQ(toplevel->getPublicProperty(cls->toAtom(), "length"), integerAtom(1));
    EXPECT_EQ(static_cast<ClassClass*>(toplevel->classClass())->m_slots.length, 1);

    BaseObject* global = static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv())->global();
    EXPECT_EQ(toplevel->getPublicProperty(global->toAtom(), "Object"), toplevel->objectClass()->toAtom());
    EXPECT_EQ(toplevel->getPublicProperty(global->toAtom(), "Class"), toplevel->classClass()->toAtom());
    Atom nan = toplevel->getPublicProperty(global->toAtom(), "NaN");
    ASSERT_TRUE(atomIsDouble(nan));
    EXPECT_TRUE(std::isnan(atomDoubleValue(nan)));
    Atom infinity = toplevel->getPublicProperty(global->toAtom(), "Infinity");
    ASSERT_TRUE(atomIsDouble(infinity));
    EXPECT_EQ(atomDoubleValue(infinity), std::numeric_limits<double>::infinity());
}

// The numeric classes are registered and initialised: their constants, and prototype functions
// that format through Number's natives.
TEST_F(BuiltinLibraryBootTest, StartUpMakesTheNumericClasses)
{
    Toplevel* toplevel = startUp();
    ASSERT_NE(toplevel, nullptr);
    EXPECT_EQ(toplevel->builtinClass(kClassNumber), toplevel->numberClass());
    Atom number = toplevel->numberClass()->toAtom();
    EXPECT_EQ(atomNumberValue(toplevel->getPublicProperty(number, "MIN_VALUE")), 5e-324);
    EXPECT_EQ(atomNumberValue(toplevel->getPublicProperty(toplevel->uintClass()->toAtom(), "MAX_VALUE")), 4294967295.0);
    EXPECT_EQ(atomNumberValue(toplevel->getPublicProperty(toplevel->intClass()->toAtom(), "MIN_VALUE")), -2147483648.0);

    Atom toString = toplevel->getPublicProperty(toplevel->numberClass()->prototypeAtom(), "toString");
    Atom argv[2] = { integerAtom(255), integerAtom(16) };
    Atom text = toplevel->callObjectAtom(toString, 1, argv);
    ASSERT_TRUE(atomIsString(text));
    EXPECT_TRUE(atomString(text)->equalsLatin1("ff"));

    // for-in over the prototypes finds nothing: their functions are not enumerable.
    for (ClassClosure* cls : { toplevel->numberClass(), toplevel->intClass(), toplevel->uintClass() }) {
        EXPECT_TRUE(atomIsObject(toplevel->getPublicProperty(cls->prototypeAtom(), "toFixed")));
        EXPECT_EQ(cls->prototype()->nextNameIndex(0), 0);
    }
}

// After start-up the error script has run and the VM raises its errors as instances of the error
// classes, named after their class and carrying the id.
TEST_F(BuiltinLibraryBootTest, StartUpMakesTheErrorClassesTheVmRaises)
{
    Toplevel* toplevel = startUp();
    ASSERT_NE(toplevel, nullptr);
    ASSERT_TRUE(toplevel->errorClassesReady());
    Exception* exception = test::catchScriptException(core, [&] { toplevel->throwTypeError(kErrorNullObjectAccess); });
    ASSERT_NE(exception, nullptr);
    Atom error = exception->atom();
    ASSERT_TRUE(atomIsObject(error));
    EXPECT_EQ(atomObject(error)->traits(), toplevel->builtinClass(kClassTypeError)->ivtable()->traits());
    EXPECT_EQ(toplevel->getPublicProperty(error, "errorID"), integerAtom(1009));
    Atom name = toplevel->getPublicProperty(error, "name");
    ASSERT_TRUE(atomIsString(name));
    EXPECT_TRUE(atomString(name)->equalsLatin1("TypeError"));
}

// sortOn's options: an Array of as many options as names gives each field its own (the first also
// for the run), an Array of another length gives every field none, whatever it holds ([2] does not
// sort descending, [10] does not return the indexes), and a number is the options of every field.
TEST_F(BuiltinLibraryBootTest, SortOnOptionsPairWithTheNamesOrCountAsNone)
{
    Toplevel* toplevel = startUp();
    ASSERT_NE(toplevel, nullptr);
    ArrayClass* arrays = ArrayClass::of(toplevel);
    auto text = [&](const char* chars) { return stringAtom(core->internConstantString(chars)); };
    auto list
        = [&](std::vector<Atom> atoms) { return arrays->newArrayFromAtoms(uint32_t(atoms.size()), atoms.data()); };
    auto record = [&](int32_t y, const char* x) {
        Atom object = toplevel->objectClass()->newInstance();
        toplevel->setPublicProperty(object, "y", integerAtom(y));
        toplevel->setPublicProperty(object, "x", text(x));
        return object;
    };
    Atom a1 = record(1, "a"), b1 = record(1, "b"), a2 = record(2, "a");
    auto sortOn = [&](ArrayObject* target, Atom options) {
        Atom sortOn = toplevel->getPublicProperty(target->toAtom(), "sortOn");
        Atom argv[3] = { target->toAtom(), list({ text("y"), text("x") })->toAtom(), options };
        return toplevel->callObjectAtom(sortOn, 2, argv);
    };
    auto elements = [&](Atom array) {
        std::vector<Atom> atoms;
        for (uint32_t i = 0; i < atomObject(array)->getLength(); ++i)
            atoms.push_back(atomObject(array)->getUintProperty(i));
        return atoms;
    };

    struct Case {
        const char* options;
        Atom value;
        std::vector<Atom> sorted;
    };
    const Case cases[] = {
        { "[2]", list({ integerAtom(2) })->toAtom(), { a1, b1, a2 } },
        { "[10]", list({ integerAtom(8 | 2) })->toAtom(), { a1, b1, a2 } },
        { "[2, 0, 0]", list({ integerAtom(2), integerAtom(0), integerAtom(0) })->toAtom(), { a1, b1, a2 } },
        { "[2, 0]", list({ integerAtom(2), integerAtom(0) })->toAtom(), { a2, a1, b1 } },
        { "2", integerAtom(2), { a2, b1, a1 } },
    };
    for (const Case& c : cases) {
        ArrayObject* target = list({ a2, b1, a1 });
        Atom result = sortOn(target, c.value);
        EXPECT_EQ(result, target->toAtom()) << c.options << ": sorted in place";
        EXPECT_EQ(elements(target->toAtom()), c.sorted) << c.options;
    }
}

// String values find String's prototype, whose functions are not enumerable, and its pattern
// functions work with a RegExp made by RegExp's own script.
TEST_F(BuiltinLibraryBootTest, StartUpMakesString)
{
    Toplevel* toplevel = startUp();
    ASSERT_NE(toplevel, nullptr);
    ClassClosure* string = toplevel->builtinClasses()->entry(kClassString);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->prototype()->nextNameIndex(0), 0);
    auto text = [&](const char* chars) { return stringAtom(core->internConstantString(chars)); };

    Atom patternArguments[3] = { nullObjectAtom, text("a(.)"), text("g") };
    Atom pattern = RegExpClass::of(toplevel)->construct(2, patternArguments);
    Atom subject = text("banana!");
    Atom replace = toplevel->getPublicProperty(subject, "replace");
    Atom argv[3] = { subject, pattern, text("<$1>") };
    Atom result = toplevel->callObjectAtom(replace, 2, argv);
    ASSERT_TRUE(atomIsString(result));
    EXPECT_TRUE(atomString(result)->equalsLatin1("b<n><n><!>"));
}

} // namespace
} // namespace mvmplus::builtin
