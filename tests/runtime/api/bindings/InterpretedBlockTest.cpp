// Blocks with bytecode bodies run through the verifier and the interpreter on the player's toplevel,
// over the platform API library.

#include "runtime/api/natives/PlayOptionsConversion.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/interp/Interpreter.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/ScriptBlockTestSupport.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tools/abc/AbcWriter.h"
#include "tools/abc/BytecodeAssembler.h"

namespace tapestry {
namespace {

class InterpretedBlock : public test::PlayerCoreTest, public test::ScriptBlockWriting {
protected:
    InterpretedBlock()
        : ScriptBlockWriting(core.get())
    {
        mvmplus::useInterpreter();
    }

    // Parses the block in a child of the API domain, with no compiled code, and runs its script:
    // the error id it throws, or 0.
    int32_t run()
    {
        mvmplus::Exception* thrown
            = thrownBy([&] { loadAndRunBlock(core.get(), toplevel, core->apiDomain(), toplevel->apiDomainEnv()); });
        return thrown ? errorIdOf(thrown) : 0;
    }
};

// `var field:TextField = new TextField(); field.height;`: the verifier looks up the type of the
// API getter, whose signature is built from the API library's pool, and the call reaches the
// native.
TEST_F(InterpretedBlock, ReadingATextFieldsHeightReachesTheNative)
{
    abc::MultinameIndex textField = qname("lumen.text", "TextField");
    abc::MultinameIndex height = qname("", "height");
    abc::BytecodeAssembler code;
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_pushscope);
    code.op(abc::OP_findpropstrict, textField);
    code.op(abc::OP_constructprop, textField, 0);
    code.op(abc::OP_coerce, textField);
    code.op(abc::OP_setlocal1);
    code.op(abc::OP_getlocal1);
    code.op(abc::OP_getproperty, height);
    code.op(abc::OP_pop);
    code.op(abc::OP_returnvoid);
    writer.addScript({ .init = body(code, 2, 2, 1) });
    EXPECT_EQ(run(), 0);
}

// `switch (new TextField().length)`: the switch index must be typed int, which it is only when
// the verifier finds the getter of a type not resolved yet (no instance made, no class object
// linked) and takes its return type; read as any it fails with 1058 before anything runs.
TEST_F(InterpretedBlock, AGetterOfAnUnresolvedTypeGivesItsReturnType)
{
    abc::MultinameIndex textField = qname("lumen.text", "TextField");
    abc::MultinameIndex length = qname("", "length");
    abc::BytecodeAssembler code;
    abc::Label done = code.newLabel();
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_pushscope);
    code.op(abc::OP_findpropstrict, textField);
    code.op(abc::OP_constructprop, textField, 0);
    code.op(abc::OP_coerce, textField);
    code.op(abc::OP_getproperty, length);
    code.lookupswitch(done, { done });
    code.bind(done);
    code.op(abc::OP_returnvoid);
    writer.addScript({ .init = body(code, 2, 1, 1) });
    EXPECT_EQ(run(), 0);
}

// `var n:int; switch (n)` read through getlex: the name is found on the global object, so it has
// the slot's type; behind a with scope the object the name is found on is not known, nor its type.
TEST_F(InterpretedBlock, GetlexHasTheTypeOfTheBindingItFinds)
{
    struct Case {
        bool behindWith;
        int32_t error;
    };
    for (const Case& c : { Case { false, 0 }, Case { true, 1058 } }) {
        writer = abc::AbcWriter();
        abc::MultinameIndex n = qname("", "n");
        abc::BytecodeAssembler code;
        abc::Label done = code.newLabel();
        code.op(abc::OP_getlocal0);
        code.op(abc::OP_pushscope);
        if (c.behindWith) {
            code.op(abc::OP_newobject, 0);
            code.op(abc::OP_pushwith);
        }
        code.op(abc::OP_getlex, n);
        code.lookupswitch(done, { done });
        code.bind(done);
        code.op(abc::OP_returnvoid);
        writer.addScript({ .init = body(code, 1, 1, 2), .traits = { abc::Trait::slot(n, qname("", "int")) } });
        EXPECT_EQ(run(), c.error) << (c.behindWith ? "behind a with scope" : "on the global object");
    }
}

// `class C extends Object { function greet():String }`, defined by the script as a compiler writes
// it (the base class pushed as the scope the class is made in), then `trace(new C().greet())`.
class InterpretedClass : public InterpretedBlock {
protected:
    // Defines C with the scope stack the script builds before newclass: `baseScope` is pushed
    // over the global object.
    void defineAndCall(abc::Opcode baseScope = abc::OP_getlex)
    {
        abc::MultinameIndex c = qname("", "C");
        abc::MultinameIndex object = qname("", "Object");
        abc::MultinameIndex greet = qname("", "greet");
        abc::MultinameIndex trace = qname("", "trace");

        abc::BytecodeAssembler instanceInit;
        instanceInit.op(abc::OP_getlocal0);
        instanceInit.op(abc::OP_pushscope);
        instanceInit.op(abc::OP_getlocal0);
        instanceInit.op(abc::OP_constructsuper, 0);
        instanceInit.op(abc::OP_returnvoid);
        abc::BytecodeAssembler classInit;
        classInit.op(abc::OP_getlocal0);
        classInit.op(abc::OP_pushscope);
        classInit.op(abc::OP_returnvoid);
        abc::BytecodeAssembler greeting;
        greeting.op(abc::OP_getlocal0);
        greeting.op(abc::OP_pushscope);
        greeting.op(abc::OP_pushstring, writer.pool().internString("hello from C"));
        greeting.op(abc::OP_returnvalue);
        abc::ClassIndex cls = writer.addClass({ .name = c,
            .baseName = object,
            .instanceInit = body(instanceInit, 1, 1, 1),
            .instanceTraits = { abc::Trait::method(greet, body(greeting, 1, 1, 1)) },
            .classInit = body(classInit, 1, 1, 1) });

        abc::BytecodeAssembler script;
        script.op(abc::OP_getlocal0);
        script.op(abc::OP_pushscope);
        script.op(abc::OP_getscopeobject, 0);
        if (baseScope == abc::OP_getlex)
            script.op(abc::OP_getlex, object);
        else
            script.op(baseScope);
        script.op(abc::OP_pushscope);
        script.op(abc::OP_getlex, object);
        script.op(abc::OP_newclass, cls);
        script.op(abc::OP_popscope);
        script.op(abc::OP_initproperty, c);
        script.op(abc::OP_findpropstrict, trace);
        script.op(abc::OP_findpropstrict, c);
        script.op(abc::OP_constructprop, c, 0);
        script.op(abc::OP_callproperty, greet, 0);
        script.op(abc::OP_callpropvoid, trace, 1);
        script.op(abc::OP_returnvoid);
        writer.addScript({ .init = body(script, 3, 1, 2), .traits = { abc::Trait::classTrait(c, cls) } });
    }
};

TEST_F(InterpretedClass, AClassWithABaseIsDefinedAndItsMethodRuns)
{
    defineAndCall();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(player.traceLines, std::vector<std::string> { "hello from C" });
}

// The scope a class is made in must be its base class: the global object there is refused.
TEST_F(InterpretedClass, AClassMadeOverAnotherScopeThanItsBaseIsRefused)
{
    defineAndCall(abc::OP_getlocal0);
    EXPECT_EQ(run(), 1107);
    EXPECT_TRUE(player.traceLines.empty());
}

// `class A { var x:int = 5 }` and `class B extends A { var y:int = 7 }`: `new B()` starts with
// both declared values, each initialiser giving its own class's slots theirs.
TEST_F(InterpretedBlock, EveryClassOfTheChainGivesItsSlotsTheirDeclaredValues)
{
    abc::MultinameIndex a = qname("", "A");
    abc::MultinameIndex b = qname("", "B");
    abc::MultinameIndex object = qname("", "Object");
    abc::MultinameIndex x = qname("", "x");
    abc::MultinameIndex y = qname("", "y");
    abc::MultinameIndex intType = qname("", "int");
    abc::MultinameIndex trace = qname("", "trace");
    auto initialiser = [&] {
        abc::BytecodeAssembler code;
        code.op(abc::OP_getlocal0);
        code.op(abc::OP_pushscope);
        code.op(abc::OP_getlocal0);
        code.op(abc::OP_constructsuper, 0);
        code.op(abc::OP_returnvoid);
        return body(code, 1, 1, 1);
    };
    auto classInit = [&] {
        abc::BytecodeAssembler code;
        code.op(abc::OP_returnvoid);
        return body(code, 0, 1, 0);
    };
    abc::ClassIndex first = writer.addClass({ .name = a,
        .baseName = object,
        .instanceInit = initialiser(),
        .instanceTraits = { abc::Trait::slot(x, intType, writer.pool().intValue(5)) },
        .classInit = classInit() });
    abc::ClassIndex second = writer.addClass({ .name = b,
        .baseName = a,
        .instanceInit = initialiser(),
        .instanceTraits = { abc::Trait::slot(y, intType, writer.pool().intValue(7)) },
        .classInit = classInit() });

    abc::BytecodeAssembler script;
    script.op(abc::OP_getlocal0);
    script.op(abc::OP_pushscope);
    defineClass(script, { object }, first, a);
    defineClass(script, { object, a }, second, b);
    for (abc::MultinameIndex field : { x, y }) {
        script.op(abc::OP_findpropstrict, trace);
        script.op(abc::OP_findpropstrict, b);
        script.op(abc::OP_constructprop, b, 0);
        script.op(abc::OP_getproperty, field);
        script.op(abc::OP_callpropvoid, trace, 1);
    }
    script.op(abc::OP_returnvoid);
    writer.addScript({ .init = body(script, 3, 1, 3),
        .traits = { abc::Trait::classTrait(a, first), abc::Trait::classTrait(b, second) } });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "5", "7" }));
}

// A subclass of NetStreamPlayOptions with a public variable of its own converts for the stream
// engine with that variable too, after the six of the options class.
TEST_F(InterpretedBlock, APlayOptionsSubclassConvertsWithItsOwnVariables)
{
    abc::MultinameIndex extra = qname("", "ExtraOptions");
    abc::MultinameIndex object = qname("", "Object");
    abc::MultinameIndex dispatcher = qname("lumen.events", "EventDispatcher");
    abc::MultinameIndex options = qname("lumen.net", "NetStreamPlayOptions");
    abc::MultinameIndex quality = qname("", "quality");
    abc::MultinameIndex intType = qname("", "int");
    abc::BytecodeAssembler initialiser;
    initialiser.op(abc::OP_getlocal0);
    initialiser.op(abc::OP_pushscope);
    initialiser.op(abc::OP_getlocal0);
    initialiser.op(abc::OP_constructsuper, 0);
    initialiser.op(abc::OP_returnvoid);
    abc::BytecodeAssembler classInit;
    classInit.op(abc::OP_returnvoid);
    abc::ClassIndex made = writer.addClass({ .name = extra,
        .baseName = options,
        .instanceInit = body(initialiser, 1, 1, 1),
        .instanceTraits = { abc::Trait::slot(quality, intType, writer.pool().intValue(9)) },
        .classInit = body(classInit, 0, 1, 0) });
    abc::BytecodeAssembler script;
    script.op(abc::OP_getlocal0);
    script.op(abc::OP_pushscope);
    defineClass(script, { object, dispatcher, options }, made, extra);
    script.op(abc::OP_returnvoid);
    writer.addScript({ .init = body(script, 3, 1, 5), .traits = { abc::Trait::classTrait(extra, made) } });
    mvmplus::BaseObject* global = nullptr;
    mvmplus::Exception* thrown = thrownBy(
        [&] { global = loadAndRunBlock(core.get(), toplevel, core->apiDomain(), toplevel->apiDomainEnv()); });
    ASSERT_EQ(thrown, nullptr) << errorIdOf(thrown);
    using mvmplus::Atom;
    Atom cls = toplevel->getPublicProperty(global->toAtom(), "ExtraOptions");
    ASSERT_TRUE(mvmplus::atomIsObject(cls));
    Atom argv[1] = { cls };
    Atom instance = hold(mvmplus::atomObject(cls)->construct(0, argv));
    toplevel->setPublicProperty(instance, "streamName", stringAtom("clip.flv"));

    test::ClassicTestPlayer classic(f.gc);
    ScriptAtom converted;
    mvmplus::playOptionsToScriptAtom(&converted, classic, toplevel, instance);
    ScriptObject* result = objectOf(converted);
    ASSERT_NE(result, nullptr);
    ScriptAtom value;
    ASSERT_TRUE(GetMemberByName(classic, result, "quality", &value));
    EXPECT_EQ(scriptAtomToNumber(classic, value), 9.0);
    ASSERT_TRUE(GetMemberByName(classic, result, "streamName", &value));
    EXPECT_EQ(std::string(scriptAtomToStringObject(classic, value)->utf8()), "clip.flv");
}

} // namespace
} // namespace tapestry
