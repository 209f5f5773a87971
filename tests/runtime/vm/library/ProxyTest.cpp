// Proxy in the started library: every property operation on an instance of a Proxy subclass
// reaches the subclass's method of the proxy namespace with the name in the form the operation
// had; the defaults raise IllegalOperationError naming themselves.

#include "generated/builtin/BuiltinLibrary/Ids/Proxy.h"
#include "generated/builtin/BuiltinLibrary/Proxy.h"
#include "runtime/vm/builtins/ProxyObject.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Multiname.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"

#include <string>
#include <vector>

namespace mvmplus::builtin {
namespace {

namespace abc = tapestry::abc;

// What the overriding methods were called with, each argument described as text: a QName as
// QName(name) (@QName(name) for an attribute), a string in double quotes, anything else by ToString.
struct Call {
    std::string method;
    std::vector<std::string> arguments;
    bool operator==(const Call&) const = default;
};
// Invokers are plain functions with no object of their own, so what they see goes into statics.
// These outlive a test, so the fixture's constructor empties the list, and a test can then compare
// it whole, order included.
std::vector<Call> s_calls;
// What every recorded method answers. A test sets it before the operation; the constructor puts
// undefined back, so an answer set by one test does not reach the next.
Atom s_answer = undefinedAtom;
// The first argument of the last call, as it was passed.
Atom s_firstArgument = undefinedAtom;

// Only real strings are quoted, which keeps a name passed as text apart from a number: the
// property 3 shows as "3" in quotes, the index 2 of nextName as a bare 2.
std::string describe(MvmCore* core, Atom value)
{
    // QNames are taken out first, since the text conversion below would lose whether the name is
    // an attribute.
    if (BaseObject* qname = asQName(value)) {
        auto* name = static_cast<QNameObject*>(qname);
        std::string local;
        appendStringText(local, name->localName());
        return std::string(name->isAttribute() ? "@" : "") + "QName(" + local + ")";
    }
    std::string text;
    appendStringText(text, atomToString(core, value));
    return atomIsString(value) ? "\"" + text + "\"" : text;
}

// One instantiation per method name gives each override its own function pointer, though all share
// this body. argv[0] is the receiver and the arguments stand in argv[1] to argv[argc], hence the
// loop from 1 up to and including argc.
template <const char* Method> Atom record(MethodEnv* env, int32_t argc, Atom* argv)
{
    Call call { Method, {} };
    // The atom itself is kept beside its text, for checks that need the value the method got. With
    // argc 0 there is no argv[1] to read.
    s_firstArgument = argc > 0 ? argv[1] : undefinedAtom;
    for (int32_t i = 1; i <= argc; ++i)
        call.arguments.push_back(describe(env->core(), argv[i]));
    s_calls.push_back(std::move(call));
    return s_answer;
}

// These are named arrays because a template argument of type const char* cannot be a string
// literal. The same arrays name the override traits, so a trait and its recorder cannot drift
// apart.
constexpr char kGetProperty[] = "getProperty";
constexpr char kSetProperty[] = "setProperty";
constexpr char kHasProperty[] = "hasProperty";
constexpr char kDeleteProperty[] = "deleteProperty";
constexpr char kCallProperty[] = "callProperty";
constexpr char kGetDescendants[] = "getDescendants";
constexpr char kNextNameIndex[] = "nextNameIndex";
constexpr char kNextName[] = "nextName";
constexpr char kNextValue[] = "nextValue";

// A block with class Recorder extending Proxy and overriding all nine methods, and class Reader
// overriding getProperty only.
class ProxyTest : public test::StartedLibraryTest {
protected:
    // Builds and loads the block, then swaps the invokers of the loaded methods for recorders, and
    // only then makes the instances. The swap needs methods that exist in the loaded block, so it
    // cannot move before loadBlock.
    ProxyTest()
    {
        mvmplus::test::BlockBuilder block;
        abc::ConstantPool& pool = block.pool();
        abc::MultinameIndex proxy
            = pool.internQName(pool.internNamespace(abc::NamespaceKind::Package, "lumen.utils"), "Proxy");
        // The overrides are declared in this namespace and not as public names; a public
        // getProperty would be an ordinary method beside the one Proxy calls.
        abc::NamespaceIndex proxyNs = pool.internNamespace(abc::NamespaceKind::Namespace, "tapestry:proxy");
        abc::MultinameIndex intType = block.name("int");
        abc::MultinameIndex stringType = block.name("String");
        abc::MultinameIndex booleanType = block.name("Boolean");
        abc::MultinameIndex voidType = block.name("void");
        struct Override {
            const char* name;
            abc::MethodDecl declaration;
            Invoker invoker;
        };
        // An empty entry in paramTypes is a parameter without a declared type. callProperty
        // declares the name alone and takes the call's own arguments through NeedRest, so its
        // recorder sees one argument more than the caller passed.
        std::vector<Override> overrides = {
            { kGetProperty, { .paramTypes = { {} } }, record<kGetProperty> },
            { kSetProperty, { .paramTypes = { {}, {} }, .returnType = voidType }, record<kSetProperty> },
            { kCallProperty, { .paramTypes = { {} }, .flags = abc::MethodFlag::NeedRest }, record<kCallProperty> },
            { kHasProperty, { .paramTypes = { {} }, .returnType = booleanType }, record<kHasProperty> },
            { kDeleteProperty, { .paramTypes = { {} }, .returnType = booleanType }, record<kDeleteProperty> },
            { kGetDescendants, { .paramTypes = { {} } }, record<kGetDescendants> },
            { kNextNameIndex, { .paramTypes = { intType }, .returnType = intType }, record<kNextNameIndex> },
            { kNextName, { .paramTypes = { intType }, .returnType = stringType }, record<kNextName> },
            { kNextValue, { .paramTypes = { intType } }, record<kNextValue> },
        };
        std::vector<abc::Trait> recorderTraits;
        std::vector<std::pair<abc::MethodId, Invoker>> invokers;
        // The method id ties the two lists together: the trait refers to it in the block, and the
        // invoker is attached to the same id after loading.
        for (Override& entry : overrides) {
            abc::MethodId method = block.method(entry.declaration);
            recorderTraits.push_back(
                abc::Trait::method(pool.internQName(proxyNs, entry.name), method, abc::TraitAttribute::Override));
            invokers.push_back({ method, entry.invoker });
        }
        // Reader gets a method of its own, so setting its invoker leaves Recorder's getProperty
        // alone.
        abc::MethodId readerGet = block.method({ .paramTypes = { {} } });
        // The order matters: newUserClass below takes 0 for Recorder and 1 for Reader, the order
        // in which they are added here.
        addProxySubclass(block, "Recorder", proxy, std::move(recorderTraits));
        addProxySubclass(block, "Reader", proxy,
            { abc::Trait::method(pool.internQName(proxyNs, kGetProperty), readerGet, abc::TraitAttribute::Override) });
        loadBlock(block);
        for (auto& [method, invoker] : invokers)
            userMethod(method.value)->setInvoker(invoker);
        userMethod(readerGet.value)->setInvoker(record<kGetProperty>);

        proxyClass = classObject(ClassNumber::Proxy);
        recorder = newInstance(newUserClass(0, proxyClass));
        reader = newInstance(newUserClass(1, proxyClass));
        // Emptied last, so that nothing recorded during the setup counts. s_firstArgument is not
        // reset: a test has to run an operation before it reads that one.
        s_calls.clear();
        s_answer = undefinedAtom;
    }

    // Each class gets a script of its own with a class trait of the same name. The base is a name
    // in the pool, resolved when the block is used, so this serves any number of subclasses.
    static void addProxySubclass(
        mvmplus::test::BlockBuilder& block, const char* name, abc::MultinameIndex base, std::vector<abc::Trait> traits)
    {
        abc::ClassDecl declaration;
        declaration.name = block.name(name);
        declaration.baseName = base;
        declaration.flags = abc::InstanceFlag::Sealed;
        declaration.instanceInit = block.method();
        declaration.instanceTraits = std::move(traits);
        declaration.classInit = block.method();
        // The class goes in before its script because the script's trait needs the index that
        // addClass returns. The declaration is moved from and must not be read afterwards.
        abc::ClassIndex index = block.writer().addClass(std::move(declaration));
        block.writer().addScript(
            { .init = block.method(), .traits = { abc::Trait::classTrait(block.name(name), index) } });
    }

    // The cast is unchecked: cls has to be Proxy itself or a class derived from it.
    ProxyObject* newInstance(ClassClosure* cls)
    {
        return keep(static_cast<ProxyObject*>(atomObject(cls->newInstance())));
    }
    Multiname publicName(const char* text, bool attribute = false)
    {
        return Multiname(core->publicNamespace(), core->internConstantString(text), attribute);
    }

    ClassClosure* proxyClass = nullptr;
    ProxyObject* recorder = nullptr;
    ProxyObject* reader = nullptr;
};

TEST_F(ProxyTest, EachOperationReachesItsMethodWithTheNameInItsForm)
{
    // The same name is used in several forms on purpose of comparison: a Multiname arrives as a
    // QName, an integer index as its decimal string, and a string atom as the string it was.
    Multiname x = publicName("x");
    Multiname attribute = publicName("a", true);
    recorder->getMultinameProperty(&x);
    recorder->getUintProperty(3);
    recorder->getAtomProperty(string("y"));
    recorder->getMultinameProperty(&attribute);
    recorder->setMultinameProperty(&x, integerAtom(1));
    recorder->setUintProperty(4, integerAtom(2));
    recorder->setAtomProperty(string("y"), integerAtom(3));
    recorder->deleteMultinameProperty(&x);
    recorder->delUintProperty(5);
    recorder->hasMultinameProperty(&x);
    recorder->hasUintProperty(6);
    recorder->hasAtomProperty(string("y"));
    recorder->getDescendants(&x);
    // Enumeration indexes are not property names, so they arrive as numbers: 2 here, where
    // getUintProperty(3) gives the string "3".
    recorder->nextName(2);
    recorder->nextValue(2);
    const std::vector<Call> expected = {
        { "getProperty", { "QName(x)" } },
        { "getProperty", { "\"3\"" } },
        { "getProperty", { "\"y\"" } },
        { "getProperty", { "@QName(a)" } },
        { "setProperty", { "QName(x)", "1" } },
        { "setProperty", { "\"4\"", "2" } },
        { "setProperty", { "\"y\"", "3" } },
        { "deleteProperty", { "QName(x)" } },
        { "deleteProperty", { "\"5\"" } },
        { "hasProperty", { "QName(x)" } },
        { "hasProperty", { "\"6\"" } },
        { "hasProperty", { "\"y\"" } },
        { "getDescendants", { "QName(x)" } },
        { "nextName", { "2" } },
        { "nextValue", { "2" } },
    };
    // Comparing the whole list also catches a call too many, such as a read that asks hasProperty
    // first.
    EXPECT_EQ(s_calls, expected);
}

TEST_F(ProxyTest, IsAttributeTellsAttributeNames)
{
    Multiname attribute = publicName("a", true);
    Multiname plain = publicName("a");
    recorder->getMultinameProperty(&attribute);
    // The atom the override received is passed on unchanged, so this checks the QName that the
    // operation made and not one built by the test.
    EXPECT_TRUE(native::Proxy_isAttribute(recorder, s_firstArgument));
    recorder->getMultinameProperty(&plain);
    EXPECT_FALSE(native::Proxy_isAttribute(recorder, s_firstArgument));
    // Values that are no QName, null among them, answer false and raise nothing.
    EXPECT_FALSE(native::Proxy_isAttribute(recorder, string("a")));
    EXPECT_FALSE(native::Proxy_isAttribute(recorder, nullObjectAtom));
}

TEST_F(ProxyTest, DeleteAndHasAreFalseOnlyForAFalseAnswer)
{
    Multiname x = publicName("x");
    const struct {
        Atom answer;
        bool expected;
    } cases[] = { { falseAtom, false }, { trueAtom, true } };
    for (const auto& c : cases) {
        // Each operation below runs a recorder that returns this atom, so the C++ result comes
        // from the script answer alone. The four calls cover the name, string and integer forms.
        s_answer = c.answer;
        EXPECT_EQ(recorder->deleteMultinameProperty(&x), c.expected);
        EXPECT_EQ(recorder->hasMultinameProperty(&x), c.expected);
        EXPECT_EQ(recorder->hasAtomProperty(string("x")), c.expected);
        EXPECT_EQ(recorder->delUintProperty(1), c.expected);
    }
}

TEST_F(ProxyTest, CallsPassTheNameThenEveryArgument)
{
    Multiname f = publicName("f");
    // The long list shows that nothing is cut off or reordered between the caller and the rest
    // arguments.
    for (int32_t count : { 2, 1000 }) {
        s_calls.clear();
        // Slot 0 is the receiver's and stays undefined; the arguments are 1 to count. For count 2
        // the array is undefined, 1, 2 and the override receives QName(f), 1, 2: equal lengths,
        // but the name is an added argument and not slot 0.
        std::vector<Atom> argv(static_cast<size_t>(count) + 1, undefinedAtom);
        for (int32_t i = 1; i <= count; ++i)
            argv[static_cast<size_t>(i)] = integerAtom(i);
        recorder->callProperty(&f, count, argv.data());
        // Stops the test here if the call did not arrive, since the next lines index the first
        // entry.
        ASSERT_EQ(s_calls.size(), 1u) << count;
        EXPECT_EQ(s_calls[0].method, "callProperty");
        ASSERT_EQ(s_calls[0].arguments.size(), static_cast<size_t>(count) + 1) << count;
        EXPECT_EQ(s_calls[0].arguments[0], "QName(f)");
        EXPECT_EQ(s_calls[0].arguments[1], "1");
        EXPECT_EQ(s_calls[0].arguments.back(), std::to_string(count));
    }
}

TEST_F(ProxyTest, ForInStepsThroughNextNameIndex)
{
    // nextNameIndex answers 1, 2, then 0; nextName is asked for each index in between.
    struct Enumerator {
        static Atom nextNameIndex(MethodEnv* env, int32_t argc, Atom* argv)
        {
            // Called for its entry in s_calls only; its answer is dropped and the one computed
            // below is returned, so s_answer has no effect here.
            record<kNextNameIndex>(env, argc, argv);
            int32_t index = atomToInt32(argv[1]);
            return integerAtom(index < 2 ? index + 1 : 0);
        }
    };
    // The lookup needs the proxy namespace as well as the name. The Multiname is a temporary that
    // lives until the end of this statement, long enough for getBinding to read it through the
    // pointer.
    Binding binding = toplevel->getBinding(recorder->traits(),
        &static_cast<const Multiname&>(Multiname(
            static_cast<ProxyClass*>(proxyClass)->proxyNamespace(), core->internConstantString("nextNameIndex"))));
    ASSERT_NE(bindingKind(binding), kBindNone);
    // Replaces the recorder that the constructor set for this one method. The constructor loads a
    // fresh block for each test, so the others keep theirs.
    recorder->traits()->getTraitsBindings()->method(bindingIndex(binding))->setInvoker(Enumerator::nextNameIndex);
    std::vector<int32_t> indexes;
    // Each answer is the next question, and 0 ends the loop: 0 gives 1, 1 gives 2, 2 gives 0. That
    // makes three nextNameIndex calls for two names, the last one only to learn that there are no
    // more.
    for (int32_t i = recorder->nextNameIndex(0); i > 0; i = recorder->nextNameIndex(i)) {
        indexes.push_back(i);
        recorder->nextName(i);
    }
    EXPECT_EQ(indexes, (std::vector<int32_t> { 1, 2 }));
    const std::vector<Call> expected = {
        { "nextNameIndex", { "0" } },
        { "nextName", { "1" } },
        { "nextNameIndex", { "1" } },
        { "nextName", { "2" } },
        { "nextNameIndex", { "2" } },
    };
    EXPECT_EQ(s_calls, expected);
}

TEST_F(ProxyTest, DefaultMethodsRaiseIllegalOperationErrors)
{
    // An instance of Proxy itself overrides nothing, so each operation runs the default method.
    ProxyObject* plain = newInstance(proxyClass);
    Multiname x = publicName("x");
    // args[0] is the receiver's slot, so the single argument of the call is args[1].
    Atom args[2] = { 0, integerAtom(1) };
    // An id of -1 stands for a call that raises nothing. The last two rows use Reader: its
    // getProperty is overridden and returns normally, while its setProperty is still the default
    // and raises 2089.
    const struct {
        const char* operation;
        std::function<void()> call;
        int32_t id;
    } cases[] = {
        { "read", [&] { plain->getMultinameProperty(&x); }, 2088 },
        { "write", [&] { plain->setMultinameProperty(&x, integerAtom(1)); }, 2089 },
        { "call", [&] { plain->callProperty(&x, 1, args); }, 2090 },
        { "in", [&] { plain->hasMultinameProperty(&x); }, 2091 },
        { "delete", [&] { plain->deleteMultinameProperty(&x); }, 2092 },
        { "descendants", [&] { plain->getDescendants(&x); }, 2093 },
        { "for-in", [&] { plain->nextNameIndex(0); }, 2105 },
        { "nextName", [&] { plain->nextName(1); }, 2106 },
        { "nextValue", [&] { plain->nextValue(1); }, 2107 },
        { "a subclass reads what it overrides", [&] { reader->getMultinameProperty(&x); }, -1 },
        { "and writes what it does not", [&] { reader->setMultinameProperty(&x, integerAtom(1)); }, 2089 },
    };
    for (const auto& c : cases) {
        Thrown error = thrown(c.call);
        EXPECT_EQ(error.id, c.id) << c.operation;
        // Without an error there is no class to compare.
        if (c.id > 0) {
            EXPECT_EQ(error.errorClass, "IllegalOperationError") << c.operation;
        }
    }
}

} // namespace
} // namespace mvmplus::builtin
