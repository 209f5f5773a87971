// Object, Class, Function, MethodClosure, Namespace and Boolean as the builtin library's start-up
// makes them: their class objects, natives, class initialisers and prototype functions.

#include "generated/builtin/BuiltinLibrary/Boolean.h"
#include "generated/builtin/BuiltinLibrary/Ids/Boolean.h"
#include "generated/builtin/BuiltinLibrary/Ids/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/MethodClosure.h"
#include "generated/builtin/BuiltinLibrary/Ids/ReferenceError.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Namespace.h"
#include "generated/builtin/BuiltinLibrary/Object.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/builtins/ObjectClass.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <optional>
#include <vector>

namespace mvmplus::builtin {
namespace {

// What the last call of Error.throwError received.
struct ThrowErrorCall {
    Atom errorClass = undefinedAtom;
    uint32_t id = 0;
    std::vector<std::string> texts;
};

class CoreClassesTest : public test::CoreTest {
protected:
    CoreClassesTest()
        : CoreTest(WithCore<test::BootstrapCore>())
        , library(useBuiltinLibrary(core))
    {
        // The constructor stops at the pool. startUp makes the toplevel, so a test can change the
        // pool's methods in between.
        initBuiltinPool(core, false);
    }
    ~CoreClassesTest() override
    {
        // The frame runs on an environment of the toplevel, so it has to go first.
        frame.reset();
        // The cast holds because the constructor asked for a BootstrapCore.
        static_cast<test::BootstrapCore*>(core)->builtinToplevel.reset();
    }

    // Runs the start-up.
    void startUp()
    {
        toplevel = core->initToplevel(&codeContexts);
        // The frame makes the entry script's environment the running code. Helpers and natives
        // that need a method environment take it from here.
        frame.emplace(core, toplevel->builtinClasses()->scriptEnv());
    }
    // Start-up with Error.throwError recording its arguments (and raising the error by its id), so
    // that a test sees what a function asked it to raise.
    void startUpRecordingThrowError()
    {
        // The invoker is replaced before startUp runs, so calls made during the start-up are
        // recorded too.
        core->builtinPool()
            ->getMethodInfo(MethodId::Error_static_throwError)
            ->setInvoker([](MethodEnv* env, int32_t argc, Atom* argv) {
                // argv[0] is the receiver and argc does not count it, so the class is argv[1], the
                // id argv[2] and the texts argv[3] to argv[argc]. For error 1074 with the texts
                // prototype and MethodClosure, argc is 4 and the loop takes argv[3] and argv[4].
                s_throwError = { argv[1], argc > 1 ? static_cast<uint32_t>(atomIntegerValue(argv[2])) : 0, {} };
                for (int32_t i = 3; i <= argc; ++i)
                    s_throwError.texts.push_back(textOf(atomString(argv[i])));
                // This raises a TypeError whatever class was asked for. Tests therefore read the
                // requested class from s_throwError, not from the raised error.
                env->toplevel()->throwTypeError(static_cast<int32_t>(s_throwError.id));
                return undefinedAtom;
            });
        startUp();
    }

    ClassClosure* globalClass(const char* name)
    {
        // Looks the class up by name in the entry script's global object. The answer is null when
        // the property is not an object.
        Atom value = toplevel->getPublicProperty(entryGlobal()->toAtom(), name);
        return atomIsObject(value) ? atomObject(value)->asClassClosure() : nullptr;
    }
    BaseObject* entryGlobal() { return static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv())->global(); }
    Atom prototypeMember(ClassClosure* cls, const char* name)
    {
        return toplevel->getPublicProperty(cls->prototype()->toAtom(), name);
    }
    // Calls a function value with a receiver and arguments.
    Atom call(Atom function, Atom receiver, std::vector<Atom> arguments = {})
    {
        // The receiver goes to argv[0], and the count passed on leaves it out: two arguments make
        // a vector of three and an argc of 2.
        arguments.insert(arguments.begin(), receiver);
        return atomObject(function)->call(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    // The names a for-in loop over the object alone would visit.
    std::vector<std::string> enumerated(BaseObject* object)
    {
        std::vector<std::string> names;
        MethodEnv* env = frame->env();
        // nextIndex takes the last index and answers the next; 0 both starts the walk and ends it.
        for (int32_t i = nextIndex(env, object->toAtom(), 0); i > 0; i = nextIndex(env, object->toAtom(), i))
            names.push_back(text(nextName(env, object->toAtom(), i)));
        return names;
    }
    std::pair<int32_t, ErrorKind> raised(const std::function<void()>& action)
    {
        // Before the error classes are ready the VM raises its own errors; after, script errors
        // (instances of the error class of the kind).
        try {
            // A null result means that no script error was thrown, and control falls through to
            // the failure below.
            if (Exception* thrown = test::catchScriptException(core, action)) {
                BaseObject* error = atomObject(thrown->atom());
                int32_t id = atomIntegerValue(toplevel->getPublicProperty(thrown->atom(), "errorID"));
                // The raised object's traits are compared with those of the classes numbered from
                // Error to EOFError. The cast relies on ErrorKind having the same numbers as
                // ClassNumber.
                for (uint32_t number = ClassNumber::Error; number <= ClassNumber::EOFError; ++number) {
                    if (toplevel->builtinClass(number)->ivtable()->traits() == error->traits())
                        return { id, static_cast<ErrorKind>(number) };
                }
                // No builtin error class matched, so the kind falls back to the base class Error.
                return { id, ErrorKind::Error };
            }
        } catch (const VmError& error) {
            return { error.id(), error.errorKind() };
        }
        ADD_FAILURE() << "nothing raised";
        // The id -1 equals none of the expected ids, so the caller's comparison fails as well.
        return { -1, ErrorKind::Error };
    }
    // Other values give a marker text, so a wrong type shows up as a failed comparison.
    std::string text(Atom value) { return atomIsString(value) ? textOf(atomString(value)) : "(not a string)"; }
    Atom name(const char* text) { return stringAtom(core->internConstantString(text)); }
    ObjectClass* objectClass() { return static_cast<ObjectClass*>(toplevel->objectClass()); }

    // Declared first, so it is destroyed after the other members of this class.
    std::unique_ptr<LibraryBinding> library;
    test::PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
    // Optional because the frame needs the toplevel, which does not exist until startUp.
    std::optional<MethodFrame> frame;
    // The recording lambda captures nothing, so it writes to static storage. The value lives on
    // between tests, so a test clears it before the call it wants to look at.
    static inline ThrowErrorCall s_throwError;
};

// The entry script defines the core classes first, linked to Object's prototype.
TEST_F(CoreClassesTest, StartUpDefinesTheCoreClasses)
{
    startUp();
    test::expectBootstrapLinks(toplevel);
    const struct {
        const char* name;
        ClassClosure* registered;
        Atom length;
    } classes[] = {
        { "Object", toplevel->objectClass(), integerAtom(1) },
        { "Class", toplevel->classClass(), integerAtom(1) },
        { "Function", toplevel->functionClass(), integerAtom(1) },
        { "Namespace", toplevel->namespaceClass(), integerAtom(2) },
        { "Boolean", toplevel->booleanClass(), integerAtom(1) },
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        ClassClosure* cls = globalClass(c.name);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls, c.registered);
        EXPECT_EQ(toplevel->getPublicProperty(cls->toAtom(), "length"), c.length);
        ASSERT_NE(cls->prototype(), nullptr);
        // Object's prototype is the root the others link to, so it is left out of the link check.
        if (cls != toplevel->objectClass()) {
            EXPECT_EQ(cls->prototype()->delegate(), toplevel->objectClass()->prototype());
        }
        // Functions already on a prototype are not enumerable, so the list is empty even where the
        // check below finds toString.
        EXPECT_TRUE(enumerated(cls->prototype()).empty());
    }
    // ... though Function's, Namespace's and Boolean's prototypes have their functions already.
    for (ClassClosure* cls : { toplevel->functionClass(), toplevel->namespaceClass(), toplevel->booleanClass() })
        EXPECT_TRUE(atomIsObject(prototypeMember(cls, "toString")));
    // Function.prototype is an empty function; so is the method closures' prototype.
    BaseObject* functionPrototype = toplevel->functionClass()->prototype();
    EXPECT_TRUE(toplevel->isFunctionObject(functionPrototype));
    EXPECT_EQ(call(functionPrototype->toAtom(), undefinedAtom), undefinedAtom);
    ClassClosure* closures = toplevel->builtinClass(ClassNumber::MethodClosure);
    EXPECT_TRUE(toplevel->isFunctionObject(closures->prototype()));
    // Two separate empty functions: the prototype for method closures delegates to Function's.
    EXPECT_NE(closures->prototype(), functionPrototype);
    EXPECT_EQ(closures->prototype()->delegate(), functionPrototype);
}

// After Object._init, Object.prototype has its functions, none of them enumerable, and they answer
// as scripts expect.
TEST_F(CoreClassesTest, ObjectPrototypeFunctionsAfterObjectInit)
{
    startUpRecordingThrowError();
    BaseObject* objectPrototype = toplevel->objectClass()->prototype();
    // The list is empty although the functions exist, as the lookups below show.
    EXPECT_TRUE(enumerated(objectPrototype).empty());
    Atom toString = prototypeMember(toplevel->objectClass(), "toString");
    ASSERT_TRUE(atomIsObject(toString));
    EXPECT_EQ(prototypeMember(toplevel->objectClass(), "toLocaleString"), toString);

    // Integers and doubles share the class Number.
    EXPECT_EQ(text(call(toString, integerAtom(5))), "[object Number]");
    EXPECT_EQ(text(call(toString, numberAtom(core, 2.5))), "[object Number]");
    EXPECT_EQ(text(call(toString, trueAtom)), "[object Boolean]");
    BaseObject* plain = BaseObject::create(toplevel->objectClass()->ivtable(), objectPrototype);
    EXPECT_EQ(text(call(toString, plain->toAtom())), "[object Object]");
    // A class object answers with its own name, not as an object of class Class.
    EXPECT_EQ(text(call(toString, toplevel->booleanClass()->toAtom())), "[class Boolean]");

    // hasOwnProperty(undefined) asks for the property named "null"; a property added later is
    // enumerable.
    Atom hasOwn = prototypeMember(toplevel->objectClass(), "hasOwnProperty");
    // No property is named null yet, so the answer is false. Once it exists, both undefined and
    // null find it.
    EXPECT_EQ(call(hasOwn, plain->toAtom(), { undefinedAtom }), falseAtom);
    plain->setAtomProperty(name("null"), integerAtom(1));
    EXPECT_EQ(call(hasOwn, plain->toAtom(), { undefinedAtom }), trueAtom);
    EXPECT_EQ(call(hasOwn, plain->toAtom(), { nullObjectAtom }), trueAtom);
    objectPrototype->setAtomProperty(name("later"), integerAtom(1));
    // The new property is listed and the builtin functions still are not, so enumerability belongs
    // to the property and not to the object.
    EXPECT_EQ(enumerated(objectPrototype), std::vector<std::string> { "later" });
    EXPECT_EQ(call(hasOwn, plain->toAtom(), { name("later") }), falseAtom) << "prototypes are not searched";
}

// The natives behind Object's methods, on objects and on each kind of primitive.
TEST_F(CoreClassesTest, ObjectNativesAnswerForObjectsAndPrimitives)
{
    startUp();
    ObjectClass* cls = objectClass();
    BaseObject* plain = BaseObject::create(cls->ivtable(), cls->prototype());
    plain->setAtomProperty(name("a"), integerAtom(1));
    Namespace* ns = core->newNamespace(name("http://x"));
    const struct {
        Atom receiver;
        const char* name; // null: the null string
        bool own;
    } hasOwn[] = {
        { plain->toAtom(), "a", true },
        { plain->toAtom(), "b", false },
        { plain->toAtom(), "toString", false }, // on the prototype only
        { cls->toAtom(), "length", true }, // a class constant
        { cls->toAtom(), "prototype", true }, // Class's getter
        { namespaceAtom(ns), "uri", true },
        { namespaceAtom(ns), "toString", false }, // a builtin-namespace method
        { trueAtom, "valueOf", false },
        { nullObjectAtom, "a", false },
        { undefinedAtom, "a", false },
    };
    for (const auto& c : hasOwn) {
        SCOPED_TRACE(c.name);
        String* property = c.name ? core->internConstantString(c.name) : nullptr;
        // Own properties count, whether dynamic, a class constant or a getter. Inherited ones do
        // not, and null and undefined answer false instead of raising.
        EXPECT_EQ(native::Object_static__hasOwnProperty(cls, c.receiver, property), c.own);
    }

    // Enumerability: a namespace's uri and prefix; objects answer for their own properties.
    String* a = core->internConstantString("a");
    EXPECT_TRUE(native::Object_static__propertyIsEnumerable(cls, namespaceAtom(ns), core->internConstantString("uri")));
    EXPECT_TRUE(
        native::Object_static__propertyIsEnumerable(cls, namespaceAtom(ns), core->internConstantString("prefix")));
    EXPECT_FALSE(native::Object_static__propertyIsEnumerable(cls, namespaceAtom(ns), a));
    // A primitive answers false here, while the setter below raises for one.
    EXPECT_FALSE(native::Object_static__propertyIsEnumerable(cls, integerAtom(1), a));
    EXPECT_TRUE(native::Object_static__propertyIsEnumerable(cls, plain->toAtom(), a));
    // Clears the enumerable flag and leaves the property in place.
    native::Object_static__setPropertyIsEnumerable(cls, plain->toAtom(), a, false);
    EXPECT_FALSE(native::Object_static__propertyIsEnumerable(cls, plain->toAtom(), a));
    EXPECT_TRUE(native::Object_static__hasOwnProperty(cls, plain->toAtom(), a)) << "still there";
    EXPECT_EQ(raised([&] { native::Object_static__setPropertyIsEnumerable(cls, trueAtom, a, false); }),
        std::make_pair(1056, ErrorKind::ReferenceError));

    // isPrototypeOf: along the value's delegates, the value itself excluded; primitives through their
    // class's prototype.
    Atom objectPrototype = cls->prototype()->toAtom();
    EXPECT_TRUE(native::Object_static__isPrototypeOf(cls, objectPrototype, plain->toAtom()));
    EXPECT_FALSE(native::Object_static__isPrototypeOf(cls, plain->toAtom(), plain->toAtom()));
    EXPECT_FALSE(native::Object_static__isPrototypeOf(cls, objectPrototype, objectPrototype));
    // The value true starts at Boolean.prototype, whose delegate is Object.prototype, so both
    // prototypes match.
    EXPECT_TRUE(native::Object_static__isPrototypeOf(cls, objectPrototype, trueAtom));
    EXPECT_TRUE(native::Object_static__isPrototypeOf(cls, toplevel->booleanClass()->prototype()->toAtom(), falseAtom));
    // Null and undefined have no class to start from, so nothing is their prototype.
    EXPECT_FALSE(native::Object_static__isPrototypeOf(cls, objectPrototype, nullObjectAtom));
    EXPECT_FALSE(native::Object_static__isPrototypeOf(cls, objectPrototype, undefinedAtom));

    // A function's own text names its method.
    BaseObject* function = toplevel->functionClass()->prototype();
    // The number depends on the library, so the expected text is built from the method's own id.
    std::string expected = "[object Function-"
        + std::to_string(static_cast<FunctionObject*>(function)->env()->method()->methodId()) + "]";
    EXPECT_EQ(textOf(native::Object_static__toString(cls, function->toAtom())), expected);
}

// Object as a function or constructor passes values through and makes empty objects for null and
// undefined.
TEST_F(CoreClassesTest, ObjectClassPassesValuesThroughAndMakesEmptyObjects)
{
    startUp();
    ObjectClass* cls = objectClass();
    for (Atom value : { integerAtom(5), name("s"), trueAtom, cls->toAtom() }) {
        // argv[0] is the class as the receiver; an argc of 1 covers the value alone.
        Atom argv[2] = { cls->toAtom(), value };
        EXPECT_EQ(cls->call(1, argv), value);
        // Construct hands back the value itself here, even for a primitive, and makes no wrapper
        // object.
        EXPECT_EQ(cls->construct(1, argv), value);
    }
    for (Atom value : { nullObjectAtom, undefinedAtom }) {
        Atom argv[2] = { cls->toAtom(), value };
        Atom made = cls->construct(1, argv);
        ASSERT_TRUE(atomIsObject(made));
        EXPECT_EQ(atomObject(made)->delegate(), cls->prototype());
        EXPECT_NE(cls->call(1, argv), made) << "a new object each time";
    }
    Atom argv[1] = { cls->toAtom() };
    // With no argument, an object is made as it is for null and undefined.
    EXPECT_TRUE(atomIsObject(cls->construct(0, argv)));
}

// Function.prototype's functions: the constant text, call and apply through the receiver's own
// MW3::apply, and the receiver check.
TEST_F(CoreClassesTest, FunctionPrototypeFunctions)
{
    startUpRecordingThrowError();
    ClassClosure* function = toplevel->functionClass();
    Atom toString = prototypeMember(function, "toString");
    EXPECT_EQ(prototypeMember(function, "toLocaleString"), toString);
    // A useful probe: what comes back from call and apply is the receiver they passed on.
    Atom valueOf = prototypeMember(toplevel->objectClass(), "valueOf"); // returns its receiver
    // The text is constant and the receiver is not checked, so even an integer gets it.
    for (Atom receiver : { valueOf, toString, integerAtom(1) })
        EXPECT_EQ(text(call(toString, receiver)), "function Function() {}");

    Atom callFunction = prototypeMember(function, "call");
    Atom applyFunction = prototypeMember(function, "apply");
    BaseObject* plain = atomObject(toplevel->objectClass()->newInstance());
    EXPECT_EQ(call(callFunction, valueOf, { plain->toAtom(), integerAtom(1), integerAtom(2) }), plain->toAtom());
    // A null argument list and a missing one both mean a call without arguments.
    EXPECT_EQ(call(applyFunction, valueOf, { plain->toAtom(), nullObjectAtom }), plain->toAtom());
    EXPECT_EQ(call(applyFunction, valueOf, { plain->toAtom() }), plain->toAtom());

    // Arguments reach the function: hasOwnProperty(name) through call and apply.
    Atom hasOwn = prototypeMember(toplevel->objectClass(), "hasOwnProperty");
    plain->setAtomProperty(name("p"), integerAtom(1));
    // Had the argument been lost, hasOwnProperty would have looked for a property named null and
    // answered false.
    EXPECT_EQ(call(callFunction, hasOwn, { plain->toAtom(), name("p") }), trueAtom);
    Atom arguments = ArrayClass::of(toplevel)->newArrayFromAtoms(1, std::vector<Atom> { name("p") }.data())->toAtom();
    EXPECT_EQ(call(applyFunction, hasOwn, { plain->toAtom(), arguments }), trueAtom);

    // An ordinary object is not accepted as the argument list, though null is.
    EXPECT_EQ(raised([&] {
        call(applyFunction, valueOf, { plain->toAtom(), plain->toAtom() });
    }),
        std::make_pair(1116, ErrorKind::TypeError));
    // A plain object and an integer fail in the same way: the receiver of call and apply must be a
    // function.
    for (Atom notAFunction : { plain->toAtom(), integerAtom(3) }) {
        EXPECT_EQ(raised([&] { call(callFunction, notAFunction, { plain->toAtom() }); }),
            std::make_pair(1034, ErrorKind::TypeError));
        EXPECT_EQ(raised([&] {
            call(applyFunction, notAFunction, { plain->toAtom(), nullObjectAtom });
        }),
            std::make_pair(1034, ErrorKind::TypeError));
    }
}

// Function and new Function() make a new empty function each time; a source text is refused.
TEST_F(CoreClassesTest, FunctionClassMakesEmptyFunctions)
{
    startUp();
    ClassClosure* function = toplevel->functionClass();
    // The source text already sits in argv[1], but the first two calls pass an argc of 0 and so do
    // not see it. The last call passes 1 and is refused with an EvalError.
    Atom argv[2] = { function->toAtom(), name("return 1") };
    Atom first = function->construct(0, argv);
    Atom second = function->call(0, argv);
    ASSERT_TRUE(atomIsObject(first));
    ASSERT_TRUE(atomIsObject(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(atomObject(first)->delegate(), function->prototype());
    EXPECT_EQ(call(first, undefinedAtom, { integerAtom(1) }), undefinedAtom);
    EXPECT_EQ(raised([&] { function->construct(1, argv); }), std::make_pair(1066, ErrorKind::EvalError));
}

// A method read as a value: no prototype, a read-only one, and no construction.
TEST_F(CoreClassesTest, MethodClosuresHaveNoPrototypeAndConstructNothing)
{
    startUpRecordingThrowError();
    ClassClosure* boolean = toplevel->booleanClass();
    // The closure is made from the method's environment and a receiver. Asking again with the same
    // two gives the same object, and another receiver gives another closure.
    MethodEnv* toString = boolean->ivtable()->requireMethodEnv(Dispatch::Boolean_toString);
    MethodClosure* closure = MethodClosure::newMethodClosure(toplevel, toString, trueAtom);
    EXPECT_EQ(MethodClosure::newMethodClosure(toplevel, toString, trueAtom), closure) << "kept while alive";
    // The call passes false, but the closure puts in its bound receiver, true.
    EXPECT_EQ(text(call(closure->toAtom(), falseAtom)), "true") << "the bound receiver";
    MethodClosure* other = MethodClosure::newMethodClosure(toplevel, toString, falseAtom);
    EXPECT_TRUE(MethodClosure::equals(closure, closure));
    EXPECT_FALSE(MethodClosure::equals(closure, other));
    EXPECT_FALSE(MethodClosure::equals(closure, nullptr));

    EXPECT_EQ(toplevel->getPublicProperty(closure->toAtom(), "prototype"), nullObjectAtom);
    s_throwError = {};
    // The id alone is compared, because the recorder raises a TypeError in place of the requested
    // ReferenceError.
    EXPECT_EQ(raised([&] { toplevel->setPublicProperty(closure->toAtom(), "prototype", nullObjectAtom); }).first, 1074);
    EXPECT_EQ(s_throwError.errorClass, toplevel->builtinClass(ClassNumber::ReferenceError)->toAtom());
    EXPECT_EQ(s_throwError.texts, (std::vector<std::string> { "prototype", "MethodClosure" }));

    Atom argv[1] = { undefinedAtom };
    EXPECT_EQ(raised([&] { closure->construct(0, argv); }), std::make_pair(1064, ErrorKind::TypeError));
    std::string expected = "[object Function-" + std::to_string(toString->method()->methodId()) + "]";
    EXPECT_EQ(textOf(closure->toString()), expected);
}

// Boolean's builtin methods and prototype functions: the prototype answers false, other receivers
// than booleans are refused through Error.throwError.
TEST_F(CoreClassesTest, BooleanPrototypeFunctionsCheckTheirReceiver)
{
    startUpRecordingThrowError();
    ClassClosure* boolean = toplevel->booleanClass();
    Atom prototype = boolean->prototype()->toAtom();
    Atom toString = prototypeMember(boolean, "toString");
    Atom valueOf = prototypeMember(boolean, "valueOf");
    // Boolean.prototype is not a boolean value, yet the functions accept it and treat it as false.
    EXPECT_EQ(text(call(toString, prototype)), "false");
    EXPECT_EQ(call(valueOf, prototype), falseAtom);
    EXPECT_EQ(text(call(toString, trueAtom)), "true");
    EXPECT_EQ(text(call(toString, falseAtom)), "false");
    EXPECT_EQ(call(valueOf, trueAtom), trueAtom);
    // Object and Function share one function for toString and toLocaleString. Boolean does not.
    EXPECT_FALSE(toplevel->getPublicProperty(prototype, "toLocaleString") == prototypeMember(boolean, "toString"));

    const struct {
        Atom function;
        const char* name;
    } checks[] = { { toString, "Boolean.prototype.toString" }, { valueOf, "Boolean.prototype.valueOf" } };
    for (const auto& c : checks) {
        // Cleared for each row, so that the texts cannot come from the row before.
        s_throwError = {};
        EXPECT_EQ(raised([&] { call(c.function, integerAtom(1)); }).first, 1004) << c.name;
        EXPECT_EQ(s_throwError.errorClass, toplevel->builtinClass(ClassNumber::TypeError)->toAtom());
        EXPECT_EQ(s_throwError.texts, std::vector<std::string> { c.name });
    }
    // The compiled methods are called directly here, without the prototype functions, so the
    // receiver is a plain bool and the environment is passed by hand.
    MethodFrame methodFrame(core, frame->env());
    EXPECT_EQ(textOf(compiled::Boolean_toString(true, frame->env())), "true");
    EXPECT_FALSE(compiled::Boolean_valueOf(false, frame->env()));
}

// Namespace values made by the class object, read through the natives and the prototype functions.
TEST_F(CoreClassesTest, NamespaceClassMakesNamespaces)
{
    startUp();
    ClassClosure* cls = toplevel->namespaceClass();
    // Runs the class as a constructor or as a function, with the class itself as the receiver in
    // argv[0].
    auto make = [&](bool construct, std::vector<Atom> arguments) {
        arguments.insert(arguments.begin(), cls->toAtom());
        int32_t argc = static_cast<int32_t>(arguments.size() - 1);
        return construct ? cls->construct(argc, arguments.data()) : cls->call(argc, arguments.data());
    };
    // The prefix stays a raw value because it can be undefined, which is different from an empty
    // string.
    auto prefix = [&](Atom ns) { return native::Namespace_prefix_get(atomNamespace(ns)); };
    auto uri = [&](Atom ns) { return textOf(native::Namespace_uri_get(atomNamespace(ns))); };

    Atom empty = make(true, {});
    EXPECT_EQ(uri(empty), "");
    EXPECT_EQ(text(prefix(empty)), "");
    Atom fromUri = make(true, { name("http://a") });
    EXPECT_EQ(uri(fromUri), "http://a");
    // A URI alone leaves the prefix undefined, while no arguments at all give an empty prefix.
    EXPECT_EQ(prefix(fromUri), undefinedAtom);
    EXPECT_EQ(make(false, { fromUri }), fromUri) << "a call returns a namespace as it is";
    Atom copy = make(true, { fromUri });
    // The constructor makes a new namespace even from a namespace, where the call above returned
    // the same one.
    EXPECT_NE(copy, fromUri);
    EXPECT_EQ(uri(copy), "http://a");

    // A prefix that is not an XML name is dropped to undefined and the namespace is still made. An
    // empty URI goes with the empty prefix and, as checked after the loop, with no other tried
    // here.
    const struct {
        Atom prefix;
        const char* uri;
        Atom expectedPrefix;
    } pairs[] = {
        { name("p"), "http://a", name("p") },
        { name(""), "http://a", name("") },
        { name("1x"), "http://a", undefinedAtom }, // not an XML name
        { undefinedAtom, "http://a", undefinedAtom },
        { name(""), "", name("") },
    };
    for (const auto& c : pairs) {
        Atom ns = make(true, { c.prefix, name(c.uri) });
        EXPECT_EQ(uri(ns), c.uri);
        EXPECT_EQ(prefix(ns), c.expectedPrefix) << c.uri;
    }
    // A prefix with no namespace, an undefined one read as its text.
    for (Atom badPrefix : { name("p"), undefinedAtom })
        EXPECT_EQ(raised([&] { make(true, { badPrefix, name("") }); }), std::make_pair(1098, ErrorKind::TypeError));
}

TEST_F(CoreClassesTest, NamespacePrototypeFunctionsGiveTheUri)
{
    startUpRecordingThrowError();
    ClassClosure* cls = toplevel->namespaceClass();
    Atom prototype = cls->prototype()->toAtom();
    Atom ns = namespaceAtom(core->newNamespace(name("http://a")));
    for (const char* function : { "toString", "valueOf" }) {
        SCOPED_TRACE(function);
        Atom f = prototypeMember(cls, function);
        // The prototype itself is accepted as a receiver and has an empty URI, while an integer is
        // refused.
        EXPECT_EQ(text(call(f, prototype)), "");
        EXPECT_EQ(text(call(f, ns)), "http://a");
        EXPECT_EQ(raised([&] { call(f, integerAtom(1)); }), std::make_pair(1034, ErrorKind::TypeError));
    }
}

// The compatibility query reads the running code's flags for the three behaviours it knows.
TEST_F(CoreClassesTest, BugCompatibilityReadsTheRunningCodesFlags)
{
    startUp();
    Atom global = entryGlobal()->toAtom();
    const struct {
        int32_t number;
        uint32_t flag;
    } switches[] = {
        { 504525, kCompatibilityVectorConcatInOrder },
        { 574600, kCompatibilityVectorMapReturnsResult },
        { 661330, kCompatibilityStrictArrayLength },
    };
    // The flags of the code that runs: a movie's code context.
    CodeContext* context = frame->env()->codeContext();
    // The query looks at the running code, so this frame puts the context whose flags are changed
    // below on top.
    MethodFrame movieFrame(core, context);
    for (const auto& s : switches) {
        // First every flag but this one is set and the answer must be false, then this one alone
        // is set and it must be true. Together they show that the query reads its own bit and no
        // other.
        context->setCompatibilityFlags(~s.flag);
        EXPECT_FALSE(native::global_bugCompatibility(global, s.number));
        context->setCompatibilityFlags(s.flag);
        EXPECT_TRUE(native::global_bugCompatibility(global, s.number));
    }
    // With every flag set, a number outside the table still answers false.
    context->setCompatibilityFlags(~0u);
    EXPECT_FALSE(native::global_bugCompatibility(global, 12345));
}

} // namespace
} // namespace mvmplus::builtin
