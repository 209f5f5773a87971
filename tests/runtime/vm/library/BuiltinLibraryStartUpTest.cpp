// The builtin library started as the program starts it: the entry script runs to its end, and
// what it leaves behind is what every script of the program finds.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/IOError.h"
#include "generated/builtin/BuiltinLibrary/Ids/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/Ids/MemoryError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <optional>
#include <string>
#include <vector>

namespace mvmplus::builtin {
namespace {

class BuiltinLibraryStartUpTest : public test::CoreTest {
protected:
    BuiltinLibraryStartUpTest()
        : CoreTest(WithCore<test::BootstrapCore>())
        , library(useBuiltinLibrary(core))
    {
        initBuiltinPool(core, false);
        toplevel = core->initToplevel(&codeContexts);
        frame.emplace(core, toplevel->builtinClasses()->scriptEnv());
    }
    ~BuiltinLibraryStartUpTest() override
    {
        frame.reset();
        static_cast<test::BootstrapCore*>(core)->builtinToplevel.reset();
    }

    BaseObject* entryGlobal() { return static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv())->global(); }
    // A member of the entry script's global object, whatever its package.
    Atom entryMember(const char* text)
    {
        Multiname name = declaredName(core, entryGlobal()->traits(), text);
        return aotGetProperty(&*frame, &name, entryGlobal()->toAtom());
    }
    // A class's definition, looked up as compiled code does (running its script first).
    Atom lookUpClass(uint32_t number)
    {
        Traits* traits = core->builtinPool()->getClassTraits(number)->instanceTraits();
        Multiname name(traits->ns(), traits->name());
        BaseObject* global = findDefinition(frame->env(), &name);
        return aotGetProperty(&*frame, &name, global->toAtom());
    }
    Atom string(const char* text) { return stringAtom(core->internConstantString(text)); }

    std::unique_ptr<LibraryBinding> library;
    test::PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
    std::optional<MethodFrame> frame;
};

// Object.prototype's functions are there but hidden from for-in; a property a script adds later
// shows. toString and toLocaleString are one function.
TEST_F(BuiltinLibraryStartUpTest, ObjectPrototypeHasHiddenFunctions)
{
    BaseObject* prototype = toplevel->objectClass()->prototype();
    Atom toString = toplevel->getPublicProperty(prototype->toAtom(), "toString");
    ASSERT_TRUE(atomIsObject(toString));
    EXPECT_EQ(toString, toplevel->getPublicProperty(prototype->toAtom(), "toLocaleString"));
    for (const char* name :
        { "hasOwnProperty", "propertyIsEnumerable", "setPropertyIsEnumerable", "isPrototypeOf", "valueOf" })
        EXPECT_TRUE(atomIsObject(toplevel->getPublicProperty(prototype->toAtom(), name))) << name;
    EXPECT_EQ(prototype->nextNameIndex(0), 0) << "for-in over Object.prototype yields nothing";

    toplevel->setPublicProperty(prototype->toAtom(), "added", integerAtom(1));
    EXPECT_NE(prototype->nextNameIndex(0), 0) << "a property added later is enumerable";
}

// hasOwnProperty(undefined) asks about the property named "null".
TEST_F(BuiltinLibraryStartUpTest, HasOwnPropertyOfUndefinedTestsTheNameNull)
{
    Atom hasOwnProperty = toplevel->getPublicProperty(toplevel->objectClass()->prototypeAtom(), "hasOwnProperty");
    BaseObject* withNull = atomObject(toplevel->objectClass()->newInstance());
    toplevel->setPublicProperty(withNull->toAtom(), "null", integerAtom(1));
    BaseObject* without = atomObject(toplevel->objectClass()->newInstance());
    Atom argv[2] = { withNull->toAtom(), undefinedAtom };
    EXPECT_EQ(toplevel->callObjectAtom(hasOwnProperty, 1, argv), trueAtom);
    argv[0] = without->toAtom();
    EXPECT_EQ(toplevel->callObjectAtom(hasOwnProperty, 1, argv), falseAtom);
}

// The entry script ends with the type description's flags; the lumen.errors classes name their
// own prototypes when their script runs.
TEST_F(BuiltinLibraryStartUpTest, FlagsAndErrorPrototypeNames)
{
    EXPECT_EQ(atomToNumber(entryMember("LUMEN10_FLAGS")), 1535.0);
    EXPECT_EQ(atomToNumber(entryMember("USE_ITRAITS")), 512.0);
    EXPECT_TRUE(atomIsObject(entryMember("factoryXml"))) << "the XML constants are made";

    const struct {
        uint32_t number;
        const char* name;
    } errors[] = {
        { ClassNumber::IOError, "IOError" },
        { ClassNumber::EOFError, "EOFError" },
        { ClassNumber::MemoryError, "MemoryError" },
        { ClassNumber::IllegalOperationError, "IllegalOperationError" },
    };
    for (const auto& error : errors) {
        Atom cls = lookUpClass(error.number);
        ASSERT_TRUE(atomIsObject(cls)) << error.name;
        Atom prototype = static_cast<ClassClosure*>(atomObject(cls))->prototypeAtom();
        Atom name = toplevel->getPublicProperty(prototype, "name");
        ASSERT_TRUE(atomIsString(name)) << error.name;
        EXPECT_TRUE(atomString(name)->equalsLatin1(error.name));
    }
}

// Builtin code runs under the compatibility record of the newest content, which sets every bit of
// the flag word and of the extra byte. Number formatting and sorting follow it: toFixed rounds at
// the place past the precision (older content rounds on the first significant digit wherever it
// lies), and the sign of a comparator's fractional result counts.
TEST_F(BuiltinLibraryStartUpTest, BuiltinCodeRunsUnderTheNewestCompatibilityRecord)
{
    EXPECT_EQ(core->builtinCompatibility(), core->newBugCompatibility(kBuiltinCompatibilityVersion));
    EXPECT_EQ(core->builtinCompatibility(), 0x3FFFFFu);
    EXPECT_EQ(toplevel->builtinPoolEnv()->codeContext()->compatibilityFlags(), core->builtinCompatibility());
    EXPECT_EQ(core->currentCompatibilityFlags(), core->builtinCompatibility());

    auto prototypeFunction = [&](uint32_t cls, const char* name) {
        Atom prototype = static_cast<ClassClosure*>(atomObject(lookUpClass(cls)))->prototypeAtom();
        return toplevel->getPublicProperty(prototype, name);
    };
    Atom toFixed = prototypeFunction(ClassNumber::Number, "toFixed");
    auto fixed = [&](double value, int32_t digits) {
        Atom argv[2] = { allocDoubleAtom(core, value), integerAtom(digits) };
        Atom text = toplevel->callObjectAtom(toFixed, 1, argv);
        return atomIsString(text) ? textOf(atomString(text)) : std::string("(not a string)");
    };

    // A comparator whose answers are fractions, -0.5 when the first element is the smaller: the
    // function Function.prototype.toString with another body.
    Atom comparator = prototypeFunction(ClassNumber::Function, "toString");
    core->builtinPool()
        ->getMethodInfo(MethodId::Function_classInit_prototype_toString)
        ->setInvoker([](MethodEnv* env, int32_t, Atom* argv) {
            double order = atomToNumber(argv[1]) < atomToNumber(argv[2]) ? -0.5 : 0.5;
            return allocDoubleAtom(env->core(), order);
        });
    Atom sort = prototypeFunction(ClassNumber::Array, "sort");
    auto sorted = [&] {
        Atom items[2] = { integerAtom(2), integerAtom(1) };
        ArrayObject* list = ArrayClass::of(toplevel)->newArrayFromAtoms(2, items);
        Atom argv[2] = { list->toAtom(), comparator };
        toplevel->callObjectAtom(sort, 1, argv);
        return std::vector<Atom> { list->getUintProperty(0), list->getUintProperty(1) };
    };

    EXPECT_EQ(fixed(0.006, 1), "0.0");
    EXPECT_EQ(fixed(0.06, 1), "0.1");
    EXPECT_EQ(fixed(0.4, 0), "0");
    EXPECT_EQ(sorted(), (std::vector<Atom> { integerAtom(1), integerAtom(2) }));
    core->setBuiltinCompatibility(0);
    EXPECT_EQ(fixed(0.006, 1), "0.1") << "older content";
    EXPECT_EQ(fixed(0.4, 0), "0.");
    EXPECT_EQ(sorted(), (std::vector<Atom> { integerAtom(2), integerAtom(1) })) << "0.5 truncates to equal";
}

} // namespace
} // namespace mvmplus::builtin
