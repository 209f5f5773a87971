// Vectors made by type application in bytecode (getlex Vector, applytype, construct) and reached
// by name: every specialisation answers length, fixed, indexing and the vector methods as
// Vector.<*> does, from untyped code and from code whose parameters are typed Vector.<T>.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/builtin/BuiltinLibrary/Ids/int_.h"
#include "generated/builtin/BuiltinLibrary/Ids/uint.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "tests/runtime/vm/interp/InterpTestSupport.h"
#include "tests/runtime/vm/library/VectorMemberCalls.h"

#include <string>
#include <vector>

namespace mvmplus::interp::test {
namespace {

using builtin::test::VectorMemberCall;
using builtin::test::vectorMemberCalls;

// Both tests follow one order: names and function bodies go into the block first, load() makes the
// block runnable, and only then are the functions called by name. A body defined for one property
// or method serves vectors of different element types, so a difference between specialisations
// shows up as a different answer from the same bytecode.
class VectorTypeApplicationTest : public InterpTest {
protected:
    // A name as code with the builtin namespace open sees it: public or the builtin methods'.
    abc::MultinameIndex openName(const char* text)
    {
        abc::NamespaceIndex builtin = pool().internNamespace(abc::NamespaceKind::Namespace, "tapestry:builtin");
        return pool().internMultiname(text, pool().internNamespaceSet({ block.publicNamespace(), builtin }));
    }
    abc::MultinameIndex vectorName()
    {
        // The same qualified name serves getlex in make and the base of the type names from
        // vectorOf, so the class applied at run time and the class named in a signature are one
        // and the same.
        return pool().internQName(pool().internNamespace(abc::NamespaceKind::Package, "__MW3__.vec"), "Vector");
    }
    abc::MultinameIndex vectorOf(const char* element)
    {
        // A null element leaves the type argument at the empty index, which stands for the any
        // type, just as an empty entry in paramTypes leaves a parameter untyped.
        return pool().internTypeName(vectorName(), element ? name(element) : abc::MultinameIndex {});
    }

    // make(elementClass, length): new (Vector.<elementClass>)(length).
    void defineMake()
    {
        // The receiver has to be on the scope stack before getlex, which looks Vector up through
        // the scopes. applytype 1 then pops Vector and the element class and pushes the
        // specialised class, and construct 1 pops that class and the length and leaves the new
        // vector. A null element class makes Vector.<*>.
        abc::BytecodeAssembler code;
        code.op(abc::OP_getlocal0);
        code.op(abc::OP_pushscope);
        code.op(abc::OP_getlex, vectorName());
        code.op(abc::OP_getlocal1);
        code.op(abc::OP_applytype, 1);
        code.op(abc::OP_getlocal2);
        code.op(abc::OP_construct, 1);
        code.op(abc::OP_returnvalue);
        define("make", { .paramTypes = { {}, {} } }, code);
    }
    // get_P(v), set_P(v, x) for a public property (get_P_E, set_P_E with v typed Vector.<E>);
    // at(v, i), put(v, i, x) by index.
    void defineAccessors(const char* property, const char* typedElement = nullptr)
    {
        // The suffix keeps accessors for several element types apart in one block: "length" with
        // "String" gives get_length_String, and without an element type plain get_length.
        std::string suffix = std::string(property) + (typedElement ? std::string("_") + typedElement : "");
        // The bodies are the same with and without a type. The declared type of v is all that
        // changes, and with it the way the property is found.
        abc::MultinameIndex receiverType = typedElement ? vectorOf(typedElement) : abc::MultinameIndex {};
        abc::BytecodeAssembler get;
        get.op(abc::OP_getlocal1);
        get.op(abc::OP_getproperty, name(property));
        get.op(abc::OP_returnvalue);
        define(("get_" + suffix).c_str(), { .paramTypes = { receiverType } }, get);
        abc::BytecodeAssembler set;
        set.op(abc::OP_getlocal1);
        set.op(abc::OP_getlocal2);
        set.op(abc::OP_setproperty, name(property));
        set.op(abc::OP_returnvoid);
        define(("set_" + suffix).c_str(), { .paramTypes = { receiverType, {} } }, set);
    }
    void defineIndexing()
    {
        // This multiname takes its name from the stack at run time, so one function serves integer
        // indexes as well as names such as "1". The name must be pushed after the object and, for
        // put, before the value.
        abc::MultinameIndex late = pool().internMultinameL(pool().internNamespaceSet({ block.publicNamespace() }));
        abc::BytecodeAssembler at;
        at.op(abc::OP_getlocal1);
        at.op(abc::OP_getlocal2);
        at.op(abc::OP_getproperty, late);
        at.op(abc::OP_returnvalue);
        define("at", { .paramTypes = { {}, {} } }, at);
        abc::BytecodeAssembler put;
        put.op(abc::OP_getlocal1);
        put.op(abc::OP_getlocal2);
        put.op(abc::OP_getlocal3);
        put.op(abc::OP_setproperty, late);
        put.op(abc::OP_returnvoid);
        define("put", { .paramTypes = { {}, {}, {} } }, put);
    }
    // call_M(v, args...): v.M(args...) with the builtin namespace open.
    void defineCall(const VectorMemberCall& call)
    {
        // Local 0 is the function's own receiver and local 1 is v, so the arguments start at local
        // 2. For a method with two arguments the loop pushes locals 2 and 3, and callproperty
        // takes two values above v.
        abc::BytecodeAssembler code;
        code.op(abc::OP_getlocal1);
        for (size_t i = 0; i < call.arguments.size(); ++i)
            code.op(abc::OP_getlocal, static_cast<uint32_t>(i + 2));
        code.op(abc::OP_callproperty, openName(call.method), static_cast<uint32_t>(call.arguments.size()));
        code.op(abc::OP_returnvalue);
        // One entry more than the arguments, for v. The entries stay empty, so v and the arguments
        // are untyped and the method is looked up on the value itself.
        std::vector<abc::MultinameIndex> params(call.arguments.size() + 1);
        define((std::string("call_") + call.method).c_str(), { .paramTypes = params }, code);
    }

    // The instance of a class of the block (its initialisers do nothing but call Object's).
    abc::ClassIndex addProbeClass()
    {
        // The returned index is only a place in the block. The tests turn it into a class with
        // newUserClass once the block is loaded.
        abc::MethodId instanceInit = block.method();
        block.writer().addBody({ .method = instanceInit,
            .maxStack = 1,
            .localCount = 1,
            .maxScopeDepth = 1,
            .code = { abc::OP_getlocal0, abc::OP_constructsuper, 0, abc::OP_returnvoid } });
        abc::MethodId classInit = block.method();
        block.writer().addBody({ .method = classInit, .maxStack = 0, .localCount = 1, .code = { abc::OP_returnvoid } });
        return block.writer().addClass({ .name = name("Probe"),
            .baseName = name("Object"),
            .instanceInit = instanceInit,
            .classInit = classInit });
    }

    // A function of the block called as the test expects it to return: a script error fails the test
    // with the error's text and gives undefined.
    Atom run(const char* function, std::vector<Atom> arguments = {})
    {
        // The result starts as undefined because an exception leaves the assignment in the lambda
        // undone. Calls that are meant to raise go through thrown and call instead, since run
        // would report them as failures.
        Atom result = undefinedAtom;
        Exception* exception
            = mvmplus::test::catchScriptException(core, [&] { result = call(function, std::move(arguments)); });
        if (exception)
            ADD_FAILURE() << function << " raised " << text(stringAtom(atomToString(core, exception->atom())));
        return result;
    }
    Atom classAtom(uint32_t number) { return toplevel->builtinClass(number)->toAtom(); }
};

TEST_F(VectorTypeApplicationTest, EverySpecialisationAnswersTheVectorMembersAsVectorOfAny)
{
    // The functions have to be defined before load(), so one set is built up front and reused by
    // all rows. The Probe row stands for a user class and can only be filled in after loading.
    abc::ClassIndex probeIndex = addProbeClass();
    defineMake();
    defineAccessors("length");
    defineAccessors("fixed");
    defineIndexing();
    for (const VectorMemberCall& call : vectorMemberCalls())
        defineCall(call);
    load();
    ClassClosure* probe = newUserClass(probeIndex.value, toplevel->objectClass());

    // Each row pairs the class handed to applytype with a value that its vectors can hold. The "*"
    // row passes null as the class.
    const struct {
        const char* label;
        Atom elementClass;
        Atom element;
    } rows[] = {
        { "*", nullObjectAtom, string("x") },
        { "int", classAtom(builtin::ClassNumber::int_), integerAtom(7) },
        { "uint", classAtom(builtin::ClassNumber::uint), integerAtom(7) },
        { "Number", classAtom(builtin::ClassNumber::Number), numberAtom(core, 2.5) },
        { "Object", toplevel->objectClass()->toAtom(), keep(newObject()) },
        { "String", classAtom(builtin::ClassNumber::String), string("x") },
        { "Array", classAtom(builtin::ClassNumber::Array), newArray({ integerAtom(1) })->toAtom() },
        { "Probe", probe->toAtom(), keep(probe->construct(0, std::vector<Atom> { probe->toAtom() }.data())) },
    };
    // Declared outside the loop on purpose: the summaries of a step from all the specialisations
    // go to the same object under the same step index.
    builtin::test::VectorCallResults results;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Built with a length alone, the vector is not fixed, so the length can be set to 0 next
        // and the writes by index can grow it again.
        Atom vector = keep(run("make", { row.elementClass, integerAtom(2) }));
        EXPECT_EQ(run("get_length", { vector }), integerAtom(2));
        run("set_length", { vector, integerAtom(0) });
        EXPECT_EQ(run("get_length", { vector }), integerAtom(0));
        // Index writes append at the end; index names read back.
        run("put", { vector, integerAtom(0), row.element });
        // The write at 0 has made the length 1, so index 1 is again the end of the vector and
        // appends.
        run("put", { vector, integerAtom(1), row.element });
        EXPECT_EQ(run("get_length", { vector }), integerAtom(2));
        // A string that spells an index reaches the same element as the integer. The comparison is
        // by script equality because equal numbers or strings, such as 2.5 in the Number row, need
        // not be the same atom.
        EXPECT_EQ(strictEquals(run("at", { vector, string("1") }), row.element), trueAtom);
        // With two elements, 2 is the first index past the end, and reading there is a range error
        // instead of undefined.
        EXPECT_EQ(thrown([&] { call("at", { vector, integerAtom(2) }); }).id, 1125);

        // The steps run in order on one vector that starts with the row's element twice, so each
        // call sees what the calls before it left. Reordering or adding a step changes the later
        // summaries.
        for (size_t i = 0; i < vectorMemberCalls().size(); ++i) {
            const VectorMemberCall& step = vectorMemberCalls()[i];
            // The vector goes first, as parameter v of call_M, and the arguments of the step
            // follow.
            std::vector<Atom> arguments { vector };
            for (const char* text : step.arguments)
                arguments.push_back(builtin::test::vectorCallArgument(core, text, row.element));
            Atom result = run((std::string("call_") + step.method).c_str(), arguments);
            results.expect(i, builtin::test::vectorResultSummary(core, result, row.element, vector));
        }
        // The whole sequence leaves one element, whatever the element type. A new step in
        // vectorMemberCalls that changes the length changes this number.
        EXPECT_EQ(run("get_length", { vector }), integerAtom(1));

        EXPECT_EQ(run("get_fixed", { vector }), falseAtom);
        run("set_fixed", { vector, trueAtom });
        EXPECT_EQ(run("get_fixed", { vector }), trueAtom);
        // call_push exists only because vectorMemberCalls lists push. On a fixed vector both
        // growing by push and shrinking by length must raise 1126.
        Thrown pushed = thrown([&] { call("call_push", { vector, row.element }); });
        EXPECT_EQ(pushed.errorClass, "RangeError");
        EXPECT_EQ(pushed.id, 1126);
        EXPECT_EQ(thrown([&] { call("set_length", { vector, integerAtom(0) }); }).id, 1126);
    }
}

// Code typed with Vector.<T> takes the vectors that type application makes for T, whichever comes
// first, and reaches their members through the type.
TEST_F(VectorTypeApplicationTest, TypedCodeTakesTheVectorsOfTypeApplication)
{
    abc::ClassIndex probeIndex = addProbeClass();
    defineMake();
    defineAccessors("length", "String");
    defineAccessors("length", "Probe");
    // pop is named with the builtin namespace open, and v is typed, so the method is found through
    // Vector.<String>.
    abc::BytecodeAssembler pop;
    pop.op(abc::OP_getlocal1);
    pop.op(abc::OP_callproperty, openName("pop"), 0);
    pop.op(abc::OP_returnvalue);
    define("popString", { .paramTypes = { vectorOf("String") }, .returnType = name("String") }, pop);
    // The body ignores its parameter, so a call to it does no more than check the argument against
    // Vector.<String>. Null passes that check.
    define("takesStrings", { .paramTypes = { vectorOf("String") } },
        std::vector<uint8_t> { abc::OP_pushtrue, abc::OP_returnvalue });
    load();
    ClassClosure* probe = newUserClass(probeIndex.value, toplevel->objectClass());
    // The parameter's type is resolved before type application makes Vector.<String>.
    EXPECT_EQ(run("takesStrings", { nullObjectAtom }), trueAtom);

    Atom strings = keep(run("make", { classAtom(builtin::ClassNumber::String), integerAtom(2) }));
    EXPECT_EQ(run("get_length_String", { strings }), integerAtom(2));
    run("set_length_String", { strings, integerAtom(1) });
    EXPECT_EQ(run("get_length_String", { strings }), integerAtom(1));
    // No element was ever written, so the last one is still the default of String elements. It
    // comes back as a null string and not as undefined.
    EXPECT_EQ(run("popString", { strings }), nullStringAtom);
    EXPECT_EQ(run("get_length_String", { strings }), integerAtom(0));

    // Here the element type is a class of the block: the signature names it "Probe", while make
    // receives the class object. The length grows from 3 to 4 through the typed setter.
    Atom probes = keep(run("make", { probe->toAtom(), integerAtom(3) }));
    run("set_length_Probe", { probes, integerAtom(4) });
    EXPECT_EQ(run("get_length_Probe", { probes }), integerAtom(4));
    // A vector of another element type is no Vector.<String>.
    Atom objects = keep(run("make", { toplevel->objectClass()->toAtom(), integerAtom(1) }));
    // Element types do not convert into each other, so a Vector.<Object> fails the parameter's
    // type check with 1034 before the body of popString runs.
    EXPECT_EQ(thrown([&] { call("popString", { objects }); }).id, 1034);
}

} // namespace
} // namespace mvmplus::interp::test
