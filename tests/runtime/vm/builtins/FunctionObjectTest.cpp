// Function values: the receiver a call runs with, call and apply, construction, length, prototype
// and the text of a function, through the natives of Function where there is one.
#include "runtime/vm/builtins/FunctionObject.h"
#include "generated/builtin/BuiltinLibrary/Function.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/support/AotFunctions.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

using namespace mvmplus::builtin;

// Swaps the body of closureMethod for one that records its receiver and arguments, so a test can
// see exactly what a call delivered.
class FunctionObjectTest : public CompiledSupportTest {
protected:
    // The recorded values are static and outlive a fixture, so they are reset here; otherwise one
    // test would start with what the previous one left.
    FunctionObjectTest()
    {
        s_receiver = undefinedAtom;
        s_arguments.clear();
        s_result = kReturnReceiver;
        core->builtinPool()->getMethodInfo(closureMethod.value)->setInvoker(recordingBody);
    }

    // A closure of the method with the library's global object as its captured scope.
    FunctionObject* makeFunction(abc::MethodId method)
    {
        Traits* scopeTypes[1] = { global()->traits() };
        Atom values[1] = { global()->toAtom() };
        FunctionObject* function = aotNewFunction(callerEnv(), method.value, scopeTypes, 0, 1, values);
        // Roots the new function in slots 47 to 49 in turn. A fourth function takes the place of
        // the first, so a test that needs more than three at once has to root them itself.
        f.rooted[47 + (m_functions++ % 3)] = function;
        return function;
    }

    // What the body returns: the receiver, or this atom.
    static constexpr Atom kReturnReceiver = ~Atom(0);
    // Static because the invoker is a plain function without access to the fixture. The all-ones
    // default is a marker and is not handed to the caller: recordingBody replaces it with the
    // receiver.
    static inline Atom s_result = kReturnReceiver;
    static inline Atom s_receiver = undefinedAtom;
    static inline std::vector<Atom> s_arguments;

private:
    // argv[0] is the receiver and is not counted in argc, so the arguments are argv[1] to
    // argv[argc].
    static Atom recordingBody(MethodEnv*, int32_t argc, Atom* argv)
    {
        s_receiver = argv[0];
        s_arguments.assign(argv + 1, argv + 1 + argc);
        return s_result == kReturnReceiver ? argv[0] : s_result;
    }

    uint32_t m_functions = 0;
};

// Watches through weak references when a receiver and the closure of its method are reclaimed. The
// stack must not hold either of them during a collection, which is why the objects are made in a
// separate function.
class MethodClosureLifetimeTest : public FunctionObjectTest {
protected:
    // A counted reference to a closure: a reap takes counted objects that only a root's words refer to.
    struct ClosureHolder : tbgc::GCObject {
        tbgc::GCMember<BaseObject> closure;
    };
    MethodClosureLifetimeTest()
    {
        m_holder = new (f.gc) ClosureHolder();
        // Roots the holder itself, so a closure stored in it is reachable through a heap object
        // rather than from a root directly.
        f.rooted[54] = m_holder;
    }

    // Neither field keeps its target alive; get() returns null once the target has been collected.
    struct Weak {
        tbgc::GCWeakRef* receiver;
        tbgc::GCWeakRef* closure;
    };
    // A Probe that only the stack refers to and its method m read as a value, in a frame of their own;
    // with `keep` the closure is kept in a rooted slot.
    __attribute__((noinline)) Weak readMethodOfUnheldProbe(bool keep)
    {
        BaseObject* probe = atomObject(classNamed("Probe")->newInstance());
        Multiname m = publicName("m");
        Atom closure = toplevel->lookupGetProperty(probe->toAtom(), &m, probe->vtable());
        // The second read has to find the closure made by the first, so atoms are compared for
        // identity, not for equal behaviour.
        EXPECT_EQ(toplevel->lookupGetProperty(probe->toAtom(), &m, probe->vtable()), closure)
            << "one closure per receiver while it lives";
        if (keep)
            m_holder->closure = atomObject(closure);
        // The weak references are collected objects too: rooted, as only the stack would hold them.
        Weak made { tbgc::gcGetWeakRef(probe), tbgc::gcGetWeakRef(atomObject(closure)) };
        f.rooted[52] = made.receiver;
        f.rooted[53] = made.closure;
        return made;
    }
    void collectGarbage()
    {
        // Words left on the stack by finished calls could still look like references to the probe
        // or its closure, so they are wiped before collecting.
        tbgc::test::clearStackBelow();
        f.collectWithoutStack();
        f.collectWithoutStack();
    }

    ClosureHolder* m_holder;
};

// The table of a method's closures answers the same closure for a receiver while the closure lives,
// and holds neither: a receiver whose method was read as a value goes once nothing else holds it.
TEST_F(MethodClosureLifetimeTest, AReceiverIsKeptByItsClosureOnlyNotByTheClosuresTable)
{
    Weak kept = readMethodOfUnheldProbe(true);
    collectGarbage();
    ASSERT_NE(kept.closure->get(), nullptr);
    EXPECT_NE(kept.receiver->get(), nullptr) << "a live closure keeps its receiver";
    // Removes the one strong reference to the closure. The receiver was held through that closure,
    // so both have to go in the next collection.
    m_holder->closure = nullptr;
    collectGarbage();
    EXPECT_EQ(kept.closure->get(), nullptr);
    EXPECT_EQ(kept.receiver->get(), nullptr);

    // Reuses root slots 52 and 53, so the weak references in `kept` are no longer rooted and must
    // not be read after this call.
    Weak dropped = readMethodOfUnheldProbe(false);
    collectGarbage();
    EXPECT_EQ(dropped.closure->get(), nullptr);
    EXPECT_EQ(dropped.receiver->get(), nullptr) << "the closures' table does not keep the receiver";
}

TEST_F(FunctionObjectTest, NullOrUndefinedReceiverIsTheGlobalObjectOfTheFunctionsScript)
{
    FunctionObject* function = makeFunction(closureMethod);
    Atom object = newPlainObject()->toAtom();
    struct Case {
        Atom thisArg;
        Atom expected;
    };
    // Null and undefined are replaced by the global object; an object and the primitive 3 reach
    // the body unchanged, without boxing.
    for (Case c : { Case { nullObjectAtom, global()->toAtom() }, Case { undefinedAtom, global()->toAtom() },
             Case { object, object }, Case { integerAtom(3), integerAtom(3) } }) {
        EXPECT_EQ(native::Function_call(function, c.thisArg, nullptr, 0), c.expected) << c.thisArg;
        Atom argv[1] = { c.thisArg };
        // The same rule has to hold on the direct path, where the receiver travels in argv[0] and
        // the argument count of 0 leaves it out.
        EXPECT_EQ(function->call(0, argv), c.expected) << "a plain call of the value, " << c.thisArg;
    }
}

TEST_F(FunctionObjectTest, ReceiverIsCoercedToTheMethodsReceiverTypeBeforeTheBodyRuns)
{
    BaseObject* probe = newProbe();
    Multiname m = publicName("m");
    Atom closure = toplevel->lookupGetProperty(probe->toAtom(), &m, probe->vtable());
    // Takes the environment out of Probe's bound method m and wraps it in a free function. A
    // method that declares Probe as its receiver type can then be called with arbitrary receivers.
    MethodEnv* env = static_cast<MethodClosure*>(atomObject(closure))->env();
    FunctionObject* function = FunctionObject::create(toplevel->builtinClass(kClassFunction)->ivtable(), env);
    f.rooted[45] = function;

    Atom argv[1] = { probe->toAtom() };
    EXPECT_EQ(function->call(0, argv), probe->toAtom());
    // Null becomes the global object first, which is no Probe either.
    for (Atom wrong : { newPlainObject()->toAtom(), nullObjectAtom, integerAtom(1) }) {
        // raised() gives the error id and the class of the error; a receiver of the wrong type is
        // a TypeError with id 1034.
        EXPECT_EQ(raised([&] { native::Function_call(function, wrong, nullptr, 0); }),
            std::make_pair(1034, uint32_t(kClassTypeError)))
            << wrong;
    }
}

TEST_F(FunctionObjectTest, CallPassesItsRestArgumentsAndApplyWithoutArrayPassesNone)
{
    FunctionObject* function = makeFunction(closureMethod);
    Atom object = newPlainObject()->toAtom();
    Atom rest[2] = { integerAtom(1), string("two") };
    native::Function_call(function, object, rest, 2);
    EXPECT_EQ(s_receiver, object);
    EXPECT_EQ(s_arguments, (std::vector<Atom> { integerAtom(1), string("two") }));

    for (Atom argArray : { nullObjectAtom, undefinedAtom, nullStringAtom }) {
        // Fills the record with stale values first, so an empty list proves that the body ran and
        // was given no arguments.
        s_arguments.assign(3, integerAtom(9));
        native::Function_apply(function, object, argArray);
        EXPECT_EQ(s_receiver, object);
        EXPECT_TRUE(s_arguments.empty()) << argArray;
    }
    // Shows that apply hands back the body's own result, and that a null receiver becomes the
    // global object on this path too.
    s_result = integerAtom(42);
    EXPECT_EQ(native::Function_apply(function, nullObjectAtom, undefinedAtom), integerAtom(42));
    EXPECT_EQ(s_receiver, global()->toAtom());
}

TEST_F(FunctionObjectTest, ApplySpreadsTheElementsOfAnArray)
{
    FunctionObject* function = makeFunction(closureMethod);
    Atom object = newPlainObject()->toAtom();
    Atom elements[3] = { integerAtom(1), string("two"), undefinedAtom };
    // Covers the empty array as well as a filled one; an undefined element is passed on as an
    // argument and is not dropped.
    for (uint32_t count : { 0u, 3u }) {
        ArrayObject* array = ArrayClass::of(toplevel)->newArrayFromAtoms(count, elements);
        s_arguments.assign(5, integerAtom(9));
        native::Function_apply(function, object, array->toAtom());
        EXPECT_EQ(s_receiver, object);
        EXPECT_EQ(s_arguments, std::vector<Atom>(elements, elements + count));
    }
}

TEST_F(FunctionObjectTest, ApplyRefusesASecondArgumentThatIsNotAnArray)
{
    FunctionObject* function = makeFunction(closureMethod);
    for (Atom argArray : { integerAtom(0), string("a,b"), newPlainObject()->toAtom(), trueAtom }) {
        // Undefined works as a marker: had the body run, the null receiver would have been
        // recorded as the global object.
        s_receiver = undefinedAtom;
        EXPECT_EQ(raised([&] { native::Function_apply(function, nullObjectAtom, argArray); }),
            std::make_pair(1116, uint32_t(kClassTypeError)))
            << argArray;
        EXPECT_EQ(s_receiver, undefinedAtom) << "the body did not run";
    }
}

TEST_F(FunctionObjectTest, ConstructReturnsTheBodysObjectOrNullElseTheNewObject)
{
    FunctionObject* function = makeFunction(closureMethod);
    Atom other = newPlainObject()->toAtom();
    struct Case {
        Atom returned;
        bool givesNewObject;
    };
    // Primitive results and undefined are discarded in favour of the new object. Null and other
    // objects are returned as they are, so null and undefined behave differently here.
    for (Case c : { Case { integerAtom(5), true }, Case { undefinedAtom, true }, Case { string("s"), true },
             Case { nullObjectAtom, false }, Case { other, false } }) {
        s_result = c.returned;
        // argv[0] is a placeholder for the receiver: construct puts the new object there, which is
        // why the body records `made` and not null.
        Atom argv[2] = { nullObjectAtom, integerAtom(1) };
        Atom made = function->construct(1, argv);
        if (c.givesNewObject) {
            ASSERT_TRUE(atomIsObject(made)) << c.returned;
            EXPECT_EQ(made, s_receiver) << "the body ran on the new object";
            // The new object delegates to the function's prototype as it is at the time of
            // construction.
            EXPECT_EQ(atomObject(made)->delegate(), function->prototype());
            EXPECT_EQ(s_arguments, std::vector<Atom> { integerAtom(1) });
        } else {
            EXPECT_EQ(made, c.returned);
        }
    }
}

TEST_F(FunctionObjectTest, ConstructAfterThePrototypeIsClearedDelegatesToObjectsPrototype)
{
    FunctionObject* function = makeFunction(closureMethod);
    // Null is accepted and clears the prototype, and the getter then reports undefined rather than
    // null.
    native::Function_prototype_set(function, nullObjectAtom);
    EXPECT_EQ(native::Function_prototype_get(function), undefinedAtom);
    s_result = undefinedAtom;
    Atom argv[1] = { nullObjectAtom };
    Atom made = function->construct(0, argv);
    ASSERT_TRUE(atomIsObject(made));
    // With no prototype of its own to offer, the function gives new objects the one of Object, so
    // the delegate chain is not left empty.
    EXPECT_EQ(atomObject(made)->delegate(), toplevel->objectClass()->prototype());
}

TEST_F(FunctionObjectTest, PrototypeSetterKeepsTheOldPrototypeOnAPrimitive)
{
    FunctionObject* function = makeFunction(closureMethod);
    BaseObject* object = newPlainObject();
    native::Function_prototype_set(function, object->toAtom());
    EXPECT_EQ(native::Function_prototype_get(function), object->toAtom());
    // A primitive is refused before anything is stored; the check below reads the prototype
    // directly to confirm that the old one is still in place.
    EXPECT_EQ(raised([&] { native::Function_prototype_set(function, integerAtom(1)); }),
        std::make_pair(1049, uint32_t(kClassTypeError)));
    EXPECT_EQ(function->prototype(), object);
}

TEST_F(FunctionObjectTest, MethodClosureRunsWithItsBoundReceiverThroughCallAndApply)
{
    BaseObject* bound = newProbe();
    Multiname m = publicName("m");
    Atom closure = toplevel->lookupGetProperty(bound->toAtom(), &m, bound->vtable());
    ASSERT_TRUE(atomIsObject(closure));
    // The natives receive a method closure as they receive any Function instance.
    auto* self = reinterpret_cast<FunctionObject*>(atomObject(closure));
    // This receiver has to be ignored: a method closure runs with the object it was read from,
    // whether the caller passes another object or null.
    Atom other = newPlainObject()->toAtom();
    EXPECT_EQ(native::Function_call(self, other, nullptr, 0), bound->toAtom());
    EXPECT_EQ(native::Function_apply(self, nullObjectAtom, undefinedAtom), bound->toAtom());
    EXPECT_EQ(native::Function_length_get(self), 0);
    EXPECT_EQ(native::Function_prototype_get(self), undefinedAtom);
    // Even null, which an ordinary function accepts, is refused here, and with a ReferenceError
    // instead of a TypeError.
    EXPECT_EQ(raised([&] { native::Function_prototype_set(self, nullObjectAtom); }),
        std::make_pair(1074, uint32_t(kClassReferenceError)));
}

TEST_F(FunctionObjectTest, FunctionsAreMadeByTheRegisteredFunctionClassBeforeItsScriptDefinesIt)
{
    // A Function class object still being constructed: registered, not yet defined by its script.
    ClassClosure* defined = toplevel->builtinClass(kClassFunction);
    // Made from the same vtable as the defined class but with a prototype of its own, so a
    // function's delegate tells which of the two classes made it.
    ClassClosure* registered = ClassClosure::newClassClosure(defined->vtable());
    f.rooted[46] = registered;
    // From here on the toplevel makes functions with the registered class. The delegate check
    // fails if creation still looks the class up through its script.
    toplevel->setFunctionClass(registered);
    FunctionObject* function = makeFunction(closureMethod);
    EXPECT_EQ(function->delegate(), registered->prototype());
    EXPECT_NE(registered->prototype(), defined->prototype());
}

TEST_F(FunctionObjectTest, LengthCountsDeclaredParametersButNotTheRest)
{
    EXPECT_EQ(native::Function_length_get(makeFunction(closureMethod)), 0);
    // restMethod declares two parameters before its rest array, and the rest array adds nothing to
    // the length.
    EXPECT_EQ(native::Function_length_get(makeFunction(restMethod)), 2);
}

TEST_F(FunctionObjectTest, TextNamesTheMethodId)
{
    FunctionObject* function = makeFunction(restMethod);
    // The number in the text is the method's id in the library, so it is built from restMethod
    // instead of being written out.
    EXPECT_EQ(textOf(function->toString()), "[object Function-" + std::to_string(restMethod.value) + "]");
}

} // namespace
} // namespace mvmplus::test
