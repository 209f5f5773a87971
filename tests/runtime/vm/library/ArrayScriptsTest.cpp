// Array's compiled bodies called as compiled code calls them, with the library script's environment:
// the constructor's length rule, join, the generic prototype functions and set_length. (Array's class
// initialiser is tested in the booted library, below.)

#include "generated/builtin/BuiltinLibrary/Array.h"
#include "generated/builtin/BuiltinLibrary/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotFunctions.h"
#include "tests/runtime/vm/builtins/ArrayTestSupport.h"
#include "tests/runtime/vm/library/BootedArrayClass.h"

#include <functional>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

// The compiled bodies called as compiled code calls them, with the library script's environment.
class ArrayCompiledBodiesTest : public ArrayBlockTest {
protected:
    MethodEnv* env() { return toplevel->builtinClasses()->scriptEnv(); }
    // Runs the static join body with the class closure as its receiver and turns the resulting
    // string into text the tests can compare.
    std::string join(Atom o, Atom sep)
    {
        return textOf(builtin::compiled::Array_static__join(ArrayClass::of(toplevel), o, sep, env()));
    }
};

// A lone number sets the length, a lone value of another type becomes an element, and a number
// that cannot be a length throws.
TEST_F(ArrayCompiledBodiesTest, ConstructorTakesOneNumberAsTheLength)
{
    ArrayObject* sized = array({});
    // Compiled bodies take the receiver as its own parameter, so slot 0 is the first argument and
    // the count is the array's size.
    Atom three[1] = { integerAtom(3) };
    builtin::compiled::Array_constructor(sized, three, 1, env());
    EXPECT_EQ(sized->getLength(), 3u);
    // Setting the length fills nothing: index 0 is absent, not present with the value undefined.
    EXPECT_FALSE(sized->hasUintProperty(0));

    ArrayObject* listed = array({});
    // The string "3" could convert to a number, yet it is stored as an element: the atom's type
    // decides, not what it converts to.
    Atom text[1] = { name("3") };
    builtin::compiled::Array_constructor(listed, text, 1, env());
    EXPECT_EQ(elements(listed), (std::vector<Atom> { name("3") }));

    // Both values are numbers, so they take the length path, where 3.5 is not rounded and -1 is
    // not wrapped to a large unsigned length.
    for (Atom bad : { allocDoubleAtom(core, 3.5), integerAtom(-1) }) {
        Atom argument[1] = { bad };
        EXPECT_EQ(errorIdOfCall([&] { builtin::compiled::Array_constructor(array({}), argument, 1, env()); }), 1005);
    }
}

TEST_F(ArrayCompiledBodiesTest, JoinLeavesNullAndUndefinedEmpty)
{
    ArrayObject* list = array({ integerAtom(1), nullObjectAtom, undefinedAtom, integerAtom(2) });
    // Four elements need three separators. The two in the middle add no text of their own, so "1",
    // "", "", "2" gives "1---2".
    EXPECT_EQ(join(list->toAtom(), name("-")), "1---2");
    // An undefined separator selects the comma.
    EXPECT_EQ(join(list->toAtom(), undefinedAtom), "1,,,2");
    // A null separator does not select the default: it becomes the string "null", written once for
    // each of the three gaps.
    EXPECT_EQ(join(list->toAtom(), nullObjectAtom), "1nullnullnull2");
    EXPECT_EQ(join(listObject({ name("a"), name("b") })->toAtom(), name("+")), "a+b") << "any object with a length";
    EXPECT_EQ(errorIdOfCall([&] { join(nullObjectAtom, undefinedAtom); }), 1009);
    EXPECT_EQ(textOf(builtin::compiled::Array_classInit_prototype_toString(list->toAtom(), env())), "1,,,2");
    // Unlike join, toString insists on a real array, so even an object with a length and indexed
    // elements is refused.
    EXPECT_EQ(
        errorIdOfCall([&] { builtin::compiled::Array_classInit_prototype_toString(listObject({})->toAtom(), env()); }),
        1034);
}

TEST_F(ArrayCompiledBodiesTest, PrototypePushAndUnshiftWorkOnPlainObjects)
{
    BaseObject* object = listObject({ name("a"), name("b") });
    Atom pushed[1] = { name("c") };
    // The result is the new length, 2 + 1 = 3.
    EXPECT_EQ(builtin::compiled::Array_classInit_prototype_push(object->toAtom(), pushed, 1, env()), 3u);
    EXPECT_EQ(elements(object), (std::vector<Atom> { name("a"), name("b"), name("c") }));
    // Deleting index 1 leaves the length at 3, so unshift meets a gap in the middle.
    object->delUintProperty(1);
    Atom front[1] = { name("z") };
    // Everything moves up by one: "a" from 0 to 1, the gap from 1 to 2, "c" from 2 to 3. The
    // result is again the new length, 3 + 1 = 4.
    EXPECT_EQ(builtin::compiled::Array_classInit_prototype_unshift(object->toAtom(), front, 1, env()), 4u);
    EXPECT_EQ(elements(object), (std::vector<Atom> { name("z"), name("a"), kHole, name("c") }))
        << "a hole moves as a hole";

    ArrayObject* list = array({ integerAtom(1) });
    // A count of 0 comes with a null argument pointer, so the body has to look at the count before
    // it reads any argument.
    EXPECT_EQ(builtin::compiled::Array_splice(list, nullptr, 0, env()), undefinedAtom);
    EXPECT_EQ(elements(list), (std::vector<Atom> { integerAtom(1) })) << "splice without arguments changes nothing";
}

TEST_F(ArrayCompiledBodiesTest, SetLengthRefusesNonUintsOnlyForStrictContent)
{
    ArrayObject* list = array({ integerAtom(1), integerAtom(2), integerAtom(3) });
    core->setBuiltinCompatibility(0);
    // The setter receives both the value as assigned and its coerced unsigned form; this call
    // passes 2 in both.
    builtin::compiled::Array_set_length(list, integerAtom(2), 2, env());
    EXPECT_EQ(list->getLength(), 2u);
    Atom fraction = allocDoubleAtom(core, 1.5);
    builtin::compiled::Array_set_length(list, fraction, 1, env());
    EXPECT_EQ(list->getLength(), 1u) << "the coerced length";
    core->setBuiltinCompatibility(kCompatibilityStrictArrayLength);
    // The same arguments now throw. The coerced 1 is a valid length, so only the original atom,
    // 1.5, can show that the assigned value was not one.
    EXPECT_EQ(errorIdOfCall([&] { builtin::compiled::Array_set_length(list, fraction, 1, env()); }), 2108);
    core->setBuiltinCompatibility(0);
}

// Array's class made in the booted builtin library as its entry script makes it. Function's bodies
// that start-up needs are replaced by stand-ins here, as is Object's _dontEnumPrototype (natives
// Array does not own), so that the tests see Array's own code; Array is then made on Object in the
// script's scope.
class ArrayClassInitTest : public CoreTest {
protected:
    ArrayClassInitTest()
        : CoreTest(WithCore<BootstrapCore>())
        , library(builtin::useBuiltinLibrary(core))
    {
        initBuiltinPool(core, false);
        BootedArrayClass::installStandIns(core->builtinPool());
        try {
            core->initToplevel(&codeContexts);
        } catch (const VmError& error) {
            // Start-up may end in error 1001 and the tests still go on; any other error fails the
            // test.
            EXPECT_EQ(error.id(), 1001) << error.message();
        }
        // Read from the core, because a throwing initToplevel returns nothing. The pointer is
        // borrowed and must not be used once the destructor has reset builtinToplevel.
        toplevel = static_cast<BootstrapCore*>(core)->builtinToplevel.get();
    }
    // Drops the toplevel first, while codeContexts, the library binding and the core still exist:
    // a destructor's body runs before members and base are destroyed.
    ~ArrayClassInitTest() override { static_cast<BootstrapCore*>(core)->builtinToplevel.reset(); }

    ArrayClass* makeArrayClass() { return BootedArrayClass::define(toplevel); }
    // Function objects expect the receiver in slot 0 and a count that leaves it out: a list called
    // with { "-" } passes { list, "-" } and the count 1.
    Atom call(Atom function, Atom receiver, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), receiver);
        return atomObject(function)->call(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    // Interned, so equal characters give the same atom and EXPECT_EQ can compare atoms directly.
    Atom text(const char* value) { return stringAtom(core->internConstantString(value)); }

    // A callback: true for the element 2, the element itself otherwise; each element recorded.
    static Atom answerForElement(MethodEnv*, int32_t argc, Atom* argv)
    {
        // Slot 0 holds the receiver, so the first real argument is argv[1].
        Atom element = argc >= 1 ? argv[1] : undefinedAtom;
        s_seen.push_back(element);
        return element == integerAtom(2) ? trueAtom : element;
    }
    // Static because an invoker is a plain function without access to the fixture. It outlives a
    // single test, so clear it before checking a sequence.
    static inline std::vector<Atom> s_seen;
    std::unique_ptr<LibraryBinding> library;
    PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
};

TEST_F(ArrayClassInitTest, ClassInitialiserSetsTheConstantsAndThePrototypeFunctions)
{
    ArrayClass* arrays = makeArrayClass();
    ASSERT_NE(arrays, nullptr);
    EXPECT_EQ(ArrayClass::of(toplevel), arrays);
    EXPECT_NE(dynamic_cast<ArrayObject*>(arrays->prototype()), nullptr) << "the prototype is an empty array";
    EXPECT_EQ(arrays->prototype()->delegate(), toplevel->objectClass()->prototype());
    // The five sort options are single bits and can be combined: 2 + 16 = 18 asks for descending
    // numeric order.
    const struct {
        const char* name;
        int32_t value;
    } constants[] = { { "CASEINSENSITIVE", 1 }, { "DESCENDING", 2 }, { "UNIQUESORT", 4 }, { "RETURNINDEXEDARRAY", 8 },
        { "NUMERIC", 16 }, { "length", 1 } };
    for (const auto& c : constants)
        EXPECT_EQ(toplevel->getPublicProperty(arrays->toAtom(), c.name), integerAtom(c.value)) << c.name;
    for (const char* name :
        { "join", "pop", "toString", "toLocaleString", "push", "reverse", "concat", "shift", "slice", "unshift",
            "splice", "sort", "sortOn", "indexOf", "lastIndexOf", "every", "filter", "forEach", "map", "some" }) {
        Atom function = toplevel->getPublicProperty(arrays->prototype()->toAtom(), name);
        EXPECT_TRUE(atomIsObject(function) && toplevel->isFunctionObject(atomObject(function))) << name;
        EXPECT_FALSE(arrays->prototype()->getAtomPropertyIsEnumerable(text(name))) << name;
    }
}

// Iteration counts only the true atom itself as true; the callback sees (element, index, object).
TEST_F(ArrayClassInitTest, IterationCallbacksMustAnswerTrueItself)
{
    ArrayClass* arrays = makeArrayClass();
    ASSERT_NE(arrays, nullptr);
    // The empty function that Function's prototype is, with a body of this test's.
    BaseObject* callback = toplevel->functionClass()->prototype();
    // The body is replaced on the method info, not on the callback object, so this must happen
    // before the natives below call it.
    core->builtinPool()
        ->getMethodInfo(builtin::MethodId::Function_static_createEmptyFunction_emptyFunction)
        ->setInvoker(answerForElement);
    ArrayObject* list = arrays->newArrayWithCapacity(3);
    for (int32_t i : { 1, 2, 3 })
        list->push(integerAtom(i));
    auto* function = reinterpret_cast<FunctionObject*>(callback);
    s_seen.clear();
    EXPECT_FALSE(builtin::native::Array_static__every(toplevel, list->toAtom(), function, nullObjectAtom));
    EXPECT_EQ(s_seen, (std::vector<Atom> { integerAtom(1) })) << "every stops at the first answer 1";
    // The answers are 1, true and 3, so only the second element passes. The filtered array holds
    // the element 2 itself, not the answer true.
    ArrayObject* kept = builtin::native::Array_static__filter(toplevel, list->toAtom(), function, nullObjectAtom);
    EXPECT_EQ(kept->getLength(), 1u);
    EXPECT_EQ(kept->getUintProperty(0), integerAtom(2));
    // The answer 1 for the first element does not count; the second element's true decides.
    EXPECT_TRUE(builtin::native::Array_static__some(toplevel, list->toAtom(), function, nullObjectAtom));
    // map stores each answer unchanged, whatever its type: 1, true, 3.
    ArrayObject* mapped = builtin::native::Array_static__map(toplevel, list->toAtom(), function, nullObjectAtom);
    EXPECT_EQ(mapped->getLength(), 3u);
    EXPECT_EQ(mapped->getUintProperty(0), integerAtom(1));
    EXPECT_EQ(mapped->getUintProperty(1), trueAtom);
}

// The prototype functions run their compiled bodies on any receiver.
TEST_F(ArrayClassInitTest, PrototypeFunctionsRunOnAnyReceiver)
{
    ArrayClass* arrays = makeArrayClass();
    ASSERT_NE(arrays, nullptr);
    Atom prototype = arrays->prototype()->toAtom();
    ArrayObject* list = arrays->newArrayWithCapacity(3);
    for (int32_t i : { 3, 1, 2 })
        list->push(integerAtom(i));
    // Sorting happens in place: the result is ignored and the join below reads the same list.
    call(toplevel->getPublicProperty(prototype, "sort"), list->toAtom(), {});
    EXPECT_EQ(CoreTest::textOf(atomToString(
                  core, call(toplevel->getPublicProperty(prototype, "join"), list->toAtom(), { text("-") }))),
        "1-2-3");

    ClassClosure* objects = toplevel->objectClass();
    BaseObject* object = BaseObject::create(objects->ivtable(), objects->prototype());
    // Only the length is set and no elements exist, so push must go by this property: it writes at
    // index 2 and stores 3 back as the length.
    toplevel->setPublicProperty(object->toAtom(), "length", integerAtom(2));
    EXPECT_EQ(call(toplevel->getPublicProperty(prototype, "push"), object->toAtom(), { text("x") }), integerAtom(3));
    EXPECT_EQ(object->getUintProperty(2), text("x"));
    EXPECT_EQ(toplevel->getPublicProperty(object->toAtom(), "length"), integerAtom(3));
}

} // namespace
} // namespace mvmplus::test
