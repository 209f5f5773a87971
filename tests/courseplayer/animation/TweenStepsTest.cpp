// The steps of a tween-based animation as script methods: a subclass defined in script (bytecode,
// verified and interpreted) over the slide tween overrides a protected step, and the update the
// engine runs takes the override: the position offset, the collected state, the alpha.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdVarPoint.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSlideTweenAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxStageObjectReader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxTweenBasedAnimation.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/interp/Interpreter.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"
#include "tests/runtime/api/bindings/ScriptBlockTestSupport.h"
#include "tools/abc/AbcWriter.h"
#include "tools/abc/BytecodeAssembler.h"

#include <functional>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

constexpr const char* kAnimationPackage = "com.brightlane.qx.v3_0.animation";

class TweenStepsTest : public AnimationTest, public ScriptBlockWriting {
protected:
    TweenStepsTest()
        : ScriptBlockWriting(core.get())
    {
        mvmplus::useInterpreter();
    }

    // An object the slide tween moves, with the members the base reads and a journal of its mask.
    Atom slideTarget(const std::string& name)
    {
        Atom t = target(name);
        set(t, "RawXPos", num(0));
        set(t, "RawYPos", num(0));
        set(t, "transform", plainObject());
        set(t, "RemoveAnimationMask", function([this, name](const std::vector<Atom>&) {
            journal.push_back(name + ":no mask");
            return mvmplus::undefinedAtom;
        }));
        return t;
    }

    // The protected namespace the library's tween-based animation declares its steps in.
    std::string baseProtectedUri()
    {
        mvmplus::Traits* traits = courseClass(N::qxTweenBasedAnimation)->ivtable()->traits();
        return text(traits->protectedNamespace()->uri()->toAtom());
    }

    // `class <name> extends qxSlideTweenAnimation`, its constructor passing its three arguments on,
    // with one protected override of `step` (of the base's parameter and return types) whose code
    // `fill` writes after the scope push; the class object as the script defined it.
    Atom defineSlideTweenSubclass(const char* name, const char* step, std::vector<abc::MultinameIndex> params,
        abc::MultinameIndex returns, uint32_t maxStack,
        const std::function<void(abc::BytecodeAssembler&, abc::MultinameIndex)>& fill)
    {
        abc::MultinameIndex self = qname("", name);
        abc::MultinameIndex base = qname(kAnimationPackage, "qxSlideTweenAnimation");
        abc::NamespaceIndex own = writer.pool().internNamespace(abc::NamespaceKind::Protected, name);
        abc::NamespaceIndex inherited
            = writer.pool().internNamespace(abc::NamespaceKind::Protected, baseProtectedUri());
        abc::MultinameIndex stepName = writer.pool().internQName(own, step);
        // What the override's code names the base's step by: either protected namespace.
        abc::MultinameIndex superName
            = writer.pool().internMultiname(step, writer.pool().internNamespaceSet({ own, inherited }));

        abc::BytecodeAssembler init;
        init.op(abc::OP_getlocal0);
        init.op(abc::OP_pushscope);
        init.op(abc::OP_getlocal0);
        init.op(abc::OP_getlocal1);
        init.op(abc::OP_getlocal2);
        init.op(abc::OP_getlocal3);
        init.op(abc::OP_constructsuper, 3);
        init.op(abc::OP_returnvoid);
        abc::BytecodeAssembler classInit;
        classInit.op(abc::OP_returnvoid);
        abc::BytecodeAssembler override;
        override.op(abc::OP_getlocal0);
        override.op(abc::OP_pushscope);
        fill(override, superName);
        abc::MethodDecl initDecl;
        initDecl.paramTypes = { {}, {}, {} };
        abc::MethodDecl stepDecl;
        const uint32_t locals = static_cast<uint32_t>(params.size()) + 1;
        stepDecl.paramTypes = std::move(params);
        stepDecl.returnType = returns;
        abc::ClassIndex cls = writer.addClass({ .name = self,
            .baseName = base,
            .protectedNamespace = own,
            .instanceInit = body(init, 4, 4, 1, initDecl),
            .instanceTraits = { abc::Trait::method(
                stepName, body(override, maxStack, locals, 1, stepDecl), abc::TraitAttribute::Override) },
            .classInit = body(classInit, 0, 1, 0) });

        abc::BytecodeAssembler script;
        script.op(abc::OP_getlocal0);
        script.op(abc::OP_pushscope);
        script.op(abc::OP_getscopeobject, 0);
        script.op(abc::OP_getlex, base);
        script.op(abc::OP_pushscope);
        script.op(abc::OP_getlex, base);
        script.op(abc::OP_newclass, cls);
        script.op(abc::OP_popscope);
        script.op(abc::OP_initproperty, self);
        script.op(abc::OP_returnvoid);
        writer.addScript({ .init = body(script, 3, 1, 2), .traits = { abc::Trait::classTrait(self, cls) } });

        Atom defined = mvmplus::undefinedAtom;
        mvmplus::Exception* thrown = thrownBy([&] {
            mvmplus::BaseObject* global = loadAndRunBlock(
                core.get(), toplevel, CourseModelTest::loaded.domain, CourseModelTest::loaded.domainEnv);
            defined = hold(toplevel->getPublicProperty(global->toAtom(), name));
        });
        EXPECT_FALSE(thrown) << messageOf(thrown);
        return defined;
    }

    Atom newInstance(Atom cls, const std::vector<Atom>& arguments)
    {
        StackArguments stacked(cls, arguments);
        return hold(
            static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls))->construct(stacked.argc(), stacked.argv()));
    }

    Atom offset(const char* xml)
    {
        return call(courseClass(N::qxStageObjectReader)->toAtom(), "GetPoint",
            { mvmplus::nullObjectAtom, data(N::qdVarPoint, xml) });
    }

    // A fade from 0 to 100 over 1000 ms, linear.
    Atom fade()
    {
        return data(N::qdAnimation,
            "<animation duration='1000'><tweens><tween time='0' duration='1000'>"
            "<alpha duration='1000' easing='linear' easingdir='easein'><path><s start='0' end='100'/></path></alpha>"
            "</tween></tweens></animation>");
    }
};

// `protected override function OffsetCurPosition(p) { return p; }`: the slide's offset is no longer
// added, where the library's slide tween adds it.
TEST_F(TweenStepsTest, ASubclassOverridingTheOffsetStepMovesTheSlideWithoutTheOffset)
{
    abc::MultinameIndex pointType = qname("lumen.geom", "Point");
    Atom cls = defineSlideTweenSubclass(
        "Unshifted", "OffsetCurPosition", { pointType }, pointType, 1, [](abc::BytecodeAssembler& code, auto) {
            code.op(abc::OP_getlocal1);
            code.op(abc::OP_returnvalue);
        });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    Atom shift = offset("<p x='10' y='20'/>");

    Atom plainSlide = slideTarget("plain");
    Atom plain = makeCourse(N::qxSlideTweenAnimation, { plainSlide, shift, mvmplus::nullObjectAtom });
    set(plain, "AnimationData", fade());
    call(plain, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });

    Atom subSlide = slideTarget("sub");
    Atom sub = newInstance(cls, { subSlide, shift, mvmplus::nullObjectAtom });
    set(sub, "AnimationData", fade());
    mvmplus::Exception* failed = thrownBy([&] {
        call(sub, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    });
    ASSERT_FALSE(failed) << messageOf(failed);
    EXPECT_EQ(drain(), (Strings { "plain:10,20,nan,nan,nan", "plain:no mask", "sub:0,0,nan,nan,nan", "sub:no mask" }));
    EXPECT_DOUBLE_EQ(number(plainSlide, "alpha"), 0.5);
    EXPECT_DOUBLE_EQ(number(subSlide, "alpha"), 0.5) << "the other steps are the library's";
    EXPECT_EQ(number(get(sub, "StartPos"), "x"), 0) << "the position before the offset";
}

// `protected override function GetTargetPropertiesAtTime(t, d, r) { var p = super...(t, d, r);
// p.Alpha = 42; return p; }`: the record crosses to script and back, and what the override changed
// is applied.
TEST_F(TweenStepsTest, ASubclassChangingTheCollectedStateChangesWhatIsApplied)
{
    Atom cls = defineSlideTweenSubclass("Dimmed", "GetTargetPropertiesAtTime",
        { qname("", "int"), qname("", "int"), qname("", "Boolean") },
        qname(kAnimationPackage, "qxTweenAnimationProperties"), 4,
        [this](abc::BytecodeAssembler& code, abc::MultinameIndex super) {
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getlocal1);
            code.op(abc::OP_getlocal2);
            code.op(abc::OP_getlocal3);
            code.op(abc::OP_callsuper, super, 3);
            code.op(abc::OP_dup);
            code.op(abc::OP_pushbyte, 42);
            code.op(abc::OP_setproperty, qname("", "Alpha"));
            code.op(abc::OP_returnvalue);
        });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    Atom slide = slideTarget("s");
    Atom sub = newInstance(cls, { slide, offset("<p x='10' y='20'/>"), mvmplus::nullObjectAtom });
    set(sub, "AnimationData", fade());
    mvmplus::Exception* failed = thrownBy([&] {
        call(sub, "UpdateTarget", { num(250), num(1000), mvmplus::falseAtom });
    });
    ASSERT_FALSE(failed) << messageOf(failed);
    EXPECT_DOUBLE_EQ(number(slide, "alpha"), 0.42);
    EXPECT_EQ(drain(), (Strings { "s:10,20,nan,nan,nan", "s:no mask" })) << "the position and offset kept";
}

// `protected override function UpdateAlpha(alpha:Number):void { }`: the engine's application calls
// the override, so the slide keeps its alpha.
TEST_F(TweenStepsTest, ASubclassTakingOverTheAlphaStepLeavesTheAlphaAlone)
{
    Atom cls = defineSlideTweenSubclass("Opaque", "UpdateAlpha", { qname("", "Number") }, qname("", "void"), 1,
        [](abc::BytecodeAssembler& code, auto) { code.op(abc::OP_returnvoid); });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    Atom slide = slideTarget("o");
    Atom sub = newInstance(cls, { slide, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    set(sub, "AnimationData", fade());
    mvmplus::Exception* failed = thrownBy([&] {
        call(sub, "UpdateTarget", { num(250), num(1000), mvmplus::falseAtom });
    });
    ASSERT_FALSE(failed) << messageOf(failed);
    EXPECT_DOUBLE_EQ(number(slide, "alpha"), 1);
    EXPECT_EQ(drain(), (Strings { "o:0,0,nan,nan,nan", "o:no mask" }));
}

} // namespace
} // namespace tapestry::test
