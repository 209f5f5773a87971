// Unbounded recursion through script values in the started builtin library: each one ends in the
// stack-overflow error (Error 1023) raised by a host whose stack limit comes from the thread's stack,
// and the toplevel goes on working afterwards.

#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/JSON.h"
#include "generated/builtin/BuiltinLibrary/XML.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/JSONClass.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <functional>
#include <optional>

namespace mvmplus::builtin {
namespace {

class StackOverflowTest : public mvmplus::test::CoreTest {
protected:
    StackOverflowTest()
        : CoreTest(WithCore<mvmplus::test::StackGuardedCore>())
        , library(useBuiltinLibrary(core))
    {
        initBuiltinPool(core, false);
        toplevel = core->initToplevel(&codeContexts);
        frame.emplace(core, toplevel->builtinClasses()->scriptEnv());
        arrays = ArrayClass::of(toplevel);
    }
    ~StackOverflowTest() override
    {
        frame.reset();
        static_cast<mvmplus::test::StackGuardedCore*>(core)->builtinToplevel.reset();
    }

    Atom prototypeFunction(const char* name)
    {
        return toplevel->getPublicProperty(arrays->prototype()->toAtom(), name);
    }
    Atom callFunction(Atom function, Atom receiver, std::initializer_list<Atom> arguments)
    {
        std::vector<Atom> argv { receiver };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return toplevel->callObjectAtom(function, static_cast<int32_t>(argv.size() - 1), argv.data());
    }
    Atom text(const char* value) { return stringAtom(core->internConstantString(value)); }
    ArrayObject* numbers(std::initializer_list<int32_t> values)
    {
        ArrayObject* list = arrays->newArrayWithCapacity(static_cast<uint32_t>(values.size()));
        for (int32_t value : values)
            list->push(integerAtom(value));
        return list;
    }

    // The call ends in Error 1023, and the core is left as it was: the exception frames, method
    // frame and call stack of the caller, the normal stack limit.
    void expectStackOverflow(const std::function<void()>& call)
    {
        ExceptionFrame* exceptionFrame = core->exceptionFrame();
        MethodFrame* methodFrame = core->currentMethodFrame();
        CallStackNode* callStack = core->callStack();
        Exception* exception = mvmplus::test::catchScriptException(core, call);
        ASSERT_NE(exception, nullptr) << "nothing thrown";
        Atom error = exception->atom();
        ASSERT_TRUE(toplevel->builtinClass(kClassError)->isInstance(error));
        EXPECT_EQ(atomToInt32(toplevel->getPublicProperty(error, "errorID")), 1023);
        EXPECT_EQ(core->exceptionFrame(), exceptionFrame);
        EXPECT_EQ(core->currentMethodFrame(), methodFrame);
        EXPECT_EQ(core->callStack(), callStack);
        auto* guarded = static_cast<mvmplus::test::StackGuardedCore*>(core);
        EXPECT_EQ(core->stackLimit(), guarded->guard.base() + StackGuard::kZone);
    }
    // A following call on the same toplevel works.
    void expectToplevelWorks()
    {
        Exception* exception = mvmplus::test::catchScriptException(core, [&] {
            ArrayObject* list = numbers({ 3, 1, 2 });
            callFunction(prototypeFunction("sort"), list->toAtom(), {});
            Atom joined = callFunction(prototypeFunction("join"), list->toAtom(), { text("-") });
            EXPECT_EQ(textOf(atomToString(core, joined)), "1-2-3");
        });
        EXPECT_EQ(exception, nullptr);
    }

    // The body of Function.prototype (the empty function) in the comparator test: sorts the array
    // again with itself as the comparator.
    static Atom sortAgain(MethodEnv*, int32_t, Atom*)
    {
        Atom argv[2] = { s_sorted, s_comparator };
        return s_toplevel->callObjectAtom(s_sort, 1, argv);
    }
    static inline Toplevel* s_toplevel = nullptr;
    static inline Atom s_sort = undefinedAtom;
    static inline Atom s_sorted = undefinedAtom;
    static inline Atom s_comparator = undefinedAtom;

    std::unique_ptr<LibraryBinding> library;
    mvmplus::test::PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
    std::optional<MethodFrame> frame;
    ArrayClass* arrays = nullptr;
};

TEST_F(StackOverflowTest, ComparatorThatSortsAgainOverflows)
{
    core->builtinPool()
        ->getMethodInfo(MethodId::Function_static_createEmptyFunction_emptyFunction)
        ->setInvoker(sortAgain);
    ArrayObject* list = numbers({ 2, 1 });
    s_toplevel = toplevel;
    s_sort = prototypeFunction("sort");
    s_sorted = list->toAtom();
    s_comparator = toplevel->functionClass()->prototype()->toAtom();
    expectStackOverflow([&] { callFunction(s_sort, s_sorted, { s_comparator }); });
    expectToplevelWorks();
}

// var a = [1]; a.push(a); a.join("-"): join converts the element a with toString, which joins a.
TEST_F(StackOverflowTest, ArrayThatHoldsItselfOverflowsInJoin)
{
    ArrayObject* list = numbers({ 1 });
    callFunction(prototypeFunction("push"), list->toAtom(), { list->toAtom() });
    expectStackOverflow([&] { callFunction(prototypeFunction("join"), list->toAtom(), { text("-") }); });
    expectStackOverflow([&] { callFunction(prototypeFunction("toString"), list->toAtom(), {}); });
    expectToplevelWorks();
}

TEST_F(StackOverflowTest, ArrayNestedAMillionDeepOverflowsInJoin)
{
    ArrayObject* inner = numbers({ 1 });
    for (int i = 0; i < 1000000; ++i) {
        ArrayObject* outer = arrays->newArrayWithCapacity(1);
        outer->push(inner->toAtom());
        inner = outer;
    }
    expectStackOverflow([&] { callFunction(prototypeFunction("join"), inner->toAtom(), { text("-") }); });
    expectToplevelWorks();
}

// JSON reads and writes one nesting level per call: a text or an array nested a million deep ends
// in the stack-overflow error.
TEST_F(StackOverflowTest, JsonNestedAMillionDeepOverflows)
{
    auto* json = static_cast<JSONClass*>(toplevel->builtinClass(ClassNumber::JSON));
    std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    String* source = core->newStringUTF8(deep.data(), static_cast<int32_t>(deep.size()));
    expectStackOverflow([&] { native::JSON_static_parseCore(json, source); });
    ArrayObject* inner = numbers({ 1 });
    for (int i = 0; i < 1000000; ++i) {
        ArrayObject* outer = arrays->newArrayWithCapacity(1);
        outer->push(inner->toAtom());
        inner = outer;
    }
    expectStackOverflow(
        [&] { native::JSON_static_stringifySpecializedToString(json, inner->toAtom(), nullptr, nullptr, nullptr); });
    expectToplevelWorks();
}

// The E4X operations that walk a tree level by level: serialization, copy, comparison and the
// descendants of an element chain deeper than the stack. (Pretty printing is quadratic in the
// depth: the stack base is set 1 MB down, inside an open exception frame so that it stays.)
TEST_F(StackOverflowTest, DeepXmlTreesOverflow)
{
    ExceptionFrame outer(core);
    core->setStackBase(reinterpret_cast<void*>(MvmCore::stackPosition() - 1024 * 1024));
    auto* xmlClass = static_cast<XMLClass*>(toplevel->builtinClass(ClassNumber::XML));
    String* name = core->internConstantString("a");
    auto chain = [&] {
        XmlElementNode* top = new (core->gc()) XmlElementNode(nullptr);
        top->setQName(core, name, nullptr);
        XmlElementNode* at = top;
        // Far deeper than a megabyte of stack holds, even at 20 bytes a level.
        for (int i = 0; i < 50000; ++i) {
            auto* child = new (core->gc()) XmlElementNode(nullptr);
            child->setQName(core, name, nullptr);
            at->appendChild(child);
            at = child;
        }
        return xmlClass->newXML(top);
    };
    XMLObject* xml = chain();
    XMLObject* other = chain();
    expectStackOverflow([&] { native::XML_toXMLString(xml); });
    expectStackOverflow([&] { native::XML_toString(xml); });
    expectStackOverflow([&] { native::XML_copy(xml); });
    expectStackOverflow([&] { native::XML_contains(xml, other->toAtom()); });
    expectStackOverflow([&] { atomsEqual(core, xml->toAtom(), other->toAtom()); });
    expectStackOverflow([&] { native::XML_descendants(xml, text("b")); });
    EXPECT_EQ(MvmCore::currentToplevel(), nullptr);
    expectToplevelWorks();
    outer.endTryFrame();
}

// The limit sits above the thread's lowest usable address, which keeps a reserve above the lowest
// address of the stack.
TEST_F(StackOverflowTest, LimitComesFromTheThreadStack)
{
    mvmplus::test::catchScriptException(core, [] {});
    auto* guarded = static_cast<mvmplus::test::StackGuardedCore*>(core);
    EXPECT_EQ(guarded->guard.base(), currentThreadUsableStackLimit());
    EXPECT_GT(currentThreadUsableStackLimit(), currentThreadStackLimit());
    EXPECT_LT(core->stackLimit(), MvmCore::stackPosition());
}

} // namespace
} // namespace mvmplus::builtin
