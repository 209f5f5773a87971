// The steps of a tween-based animation as script methods: a subclass defined in script (bytecode,
// verified and interpreted) over the slide tween overrides a protected step, and the update the
// engine runs takes the override: the position offset, the collected state, the alpha.

#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Ids/qxSlideTweenAnimation.h"
#include "generated/courseplayer/animation/Ids/qxStageObjectReader.h"
#include "generated/courseplayer/animation/Ids/qxTextAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenBasedAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenEvent.h"
#include "generated/courseplayer/animation/Slots/qxObjectAnimation.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdAnimationTween.h"
#include "generated/courseplayer/model/Ids/qdVarPoint.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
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

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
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

    // The protected namespace a library class declares its protected members in.
    std::string protectedUri(uint32_t classNumber)
    {
        mvmplus::Traits* traits = courseClass(classNumber)->ivtable()->traits();
        return text(traits->protectedNamespace()->uri()->toAtom());
    }

    // What an override's code names a protected member of its bases by: its own protected namespace
    // or its base's (set by defineSubclass before the override's code is written).
    abc::MultinameIndex inheritedName(const char* member)
    {
        return writer.pool().internMultiname(member, m_protectedSet);
    }

    // `class <name> extends qxSlideTweenAnimation`, its constructor passing its three arguments on,
    // with one protected override of `step` (of the base's parameter and return types) whose code
    // `fill` writes after the scope push; the class object as the script defined it.
    Atom defineSlideTweenSubclass(const char* name, const char* step, std::vector<abc::MultinameIndex> params,
        abc::MultinameIndex returns, uint32_t maxStack,
        const std::function<void(abc::BytecodeAssembler&, abc::MultinameIndex)>& fill)
    {
        return defineSubclass(name, "qxSlideTweenAnimation", N::qxTweenBasedAnimation, 3, step, std::move(params),
            returns, maxStack, fill);
    }

    // `class <name> extends <baseClass>` (a class of the animation package), its constructor passing
    // `arguments` arguments on, with one protected override of `step`, a member `declaring` declares.
    Atom defineSubclass(const char* name, const char* baseClass, uint32_t declaring, uint32_t arguments,
        const char* step, std::vector<abc::MultinameIndex> params, abc::MultinameIndex returns, uint32_t maxStack,
        const std::function<void(abc::BytecodeAssembler&, abc::MultinameIndex)>& fill)
    {
        abc::MultinameIndex self = qname("", name);
        abc::MultinameIndex base = qname(kAnimationPackage, baseClass);
        abc::NamespaceIndex own = writer.pool().internNamespace(abc::NamespaceKind::Protected, name);
        abc::NamespaceIndex inherited
            = writer.pool().internNamespace(abc::NamespaceKind::Protected, protectedUri(declaring));
        abc::MultinameIndex stepName = writer.pool().internQName(own, step);
        m_protectedSet = writer.pool().internNamespaceSet({ own, inherited });
        abc::MultinameIndex superName = inheritedName(step);

        abc::BytecodeAssembler init;
        init.op(abc::OP_getlocal0);
        init.op(abc::OP_pushscope);
        init.op(abc::OP_getlocal0);
        for (uint32_t i = 1; i <= arguments; ++i)
            init.op(abc::OP_getlocal, i);
        init.op(abc::OP_constructsuper, arguments);
        init.op(abc::OP_returnvoid);
        abc::BytecodeAssembler classInit;
        classInit.op(abc::OP_returnvoid);
        abc::BytecodeAssembler override;
        override.op(abc::OP_getlocal0);
        override.op(abc::OP_pushscope);
        fill(override, superName);
        abc::MethodDecl initDecl;
        initDecl.paramTypes.resize(arguments);
        abc::MethodDecl stepDecl;
        const uint32_t locals = static_cast<uint32_t>(params.size()) + 2; // one local to spare
        stepDecl.paramTypes = std::move(params);
        stepDecl.returnType = returns;
        abc::ClassIndex cls = writer.addClass({ .name = self,
            .baseName = base,
            .protectedNamespace = own,
            .instanceInit = body(init, arguments + 1, arguments + 1, 1, initDecl),
            .instanceTraits = { abc::Trait::method(
                stepName, body(override, maxStack, locals, 1, stepDecl), abc::TraitAttribute::Override) },
            .classInit = body(classInit, 0, 1, 0) });

        abc::BytecodeAssembler script;
        script.op(abc::OP_getlocal0);
        script.op(abc::OP_pushscope);
        defineClass(script, { base }, cls, self);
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

    // Code copying the protected fields `names` of the receiver onto the public properties of the
    // same names of the object in its protected field `holder`.
    void copyFields(abc::BytecodeAssembler& code, const char* holder, const std::vector<const char*>& names)
    {
        for (const char* name : names) {
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, inheritedName(holder));
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, inheritedName(name));
            code.op(abc::OP_setproperty, qname("", name));
        }
    }

    // Code setting the protected fields `names` of the receiver from the public properties of the
    // same names of the object in its protected field `holder`.
    void writeFields(abc::BytecodeAssembler& code, const char* holder, const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, inheritedName(holder));
            code.op(abc::OP_getproperty, qname("", name.c_str()));
            code.op(abc::OP_setproperty, inheritedName(name.c_str()));
        }
    }

    // A subclass of `baseClass` whose override of the one-argument step `step` (declared by
    // `declaring`) writes the fields `names` from its holder, then runs the base's step.
    Atom defineWriter(const std::string& name, const char* baseClass, uint32_t declaring, uint32_t arguments,
        const char* step, abc::MultinameIndex param, abc::MultinameIndex returns, const char* holder,
        const std::vector<std::string>& names, bool returnsValue)
    {
        return defineSubclass(name.c_str(), baseClass, declaring, arguments, step, { param }, returns, 3,
            [&, holder, returnsValue](abc::BytecodeAssembler& code, abc::MultinameIndex super) {
                writeFields(code, holder, names);
                code.op(abc::OP_getlocal0);
                code.op(abc::OP_getlocal1);
                if (returnsValue) {
                    code.op(abc::OP_callsuper, super, 1);
                    code.op(abc::OP_returnvalue);
                } else {
                    code.op(abc::OP_callsupervoid, super, 1);
                    code.op(abc::OP_returnvoid);
                }
            });
    }

    Atom point(double x, double y)
    {
        return newInstance(toplevel->apiClass(mvmplus::api::ClassNumber::Point)->toAtom(), { num(x), num(y) });
    }

    double now() { return mvmplus::atomToNumber(call(courseClass(N::qxUtils)->toAtom(), "GetTime")); }

    abc::NamespaceSetIndex m_protectedSet {};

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

    // The words alone fade in, 250 ms apart, each over 1000 ms.
    Atom wordFade()
    {
        return data(N::qdAnimation,
            "<animation id='w' duration='1000' animateby='word' percentdelay='25'><tweens>"
            "<tween time='0' duration='1000'><alpha duration='1000' easing='linear' easingdir='easein'>"
            "<path><s start='0' end='100'/></path></alpha></tween></tweens></animation>");
    }

    mvmplus::BaseObject* textAnimations(Atom animation)
    {
        return fieldsOf<mvmplus::courseplayer::qxObjectAnimationInstanceSlots>(animation, N::qxObjectAnimation)
            ->m_vecTextAnimations;
    }

    bool stepped(Atom animation)
    {
        bool done = false;
        mvmplus::Exception* failed = thrownBy(
            [&] { done = mvmplus::atomToBoolean(call(animation, "StepAnimation", { mvmplus::nullObjectAtom })); });
        EXPECT_FALSE(failed) << messageOf(failed);
        return done;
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

// `protected override function InitData():void { }`: the entry list is what the override builds,
// on the slide tween whenever its data is set (none here, so an update finds no list: 1009) and on
// the object animation at construction (no first entry to take the start rotation from: 1010).
TEST_F(TweenStepsTest, ASubclassOverridingInitDataBuildsTheEntryList)
{
    auto nothing = [](abc::BytecodeAssembler& code, auto) { code.op(abc::OP_returnvoid); };
    Atom slides = defineSubclass("UnbuiltSlide", "qxSlideTweenAnimation", N::qxSlideTweenAnimation, 3, "InitData", {},
        qname("", "void"), 1, nothing);
    ASSERT_NE(slides, mvmplus::undefinedAtom);
    Atom slide = slideTarget("s");
    Atom sub = newInstance(slides, { slide, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    set(sub, "AnimationData", fade());
    mvmplus::Exception* thrown = thrownBy([&] {
        call(sub, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "no entry list";
    EXPECT_EQ(errorIdOf(thrown), 1009);
    EXPECT_DOUBLE_EQ(number(slide, "alpha"), 1);

    Atom objects = defineSubclass(
        "UnbuiltObject", "qxObjectAnimation", N::qxObjectAnimation, 2, "InitData", {}, qname("", "void"), 1, nothing);
    ASSERT_NE(objects, mvmplus::undefinedAtom);
    Atom o = slideTarget("o");
    set(o, "InitRotation", num(0));
    set(o, "Rotation", num(0));
    mvmplus::Exception* failed = thrownBy([&] { makeCourse(N::qxObjectAnimation, { o, fade() }); });
    EXPECT_FALSE(failed) << messageOf(failed);
    thrown = thrownBy([&] { newInstance(objects, { o, fade() }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "no first entry";
    EXPECT_EQ(errorIdOf(thrown), 1010);
}

// `protected override function InitData():void { m_arrTweens = m_oTarget.entries; }` over data
// without any tween entry: the override runs before the first entry is looked for, so the entries
// it supplies make a working animation (the library's class gives 1010 for the same data).
TEST_F(TweenStepsTest, ASubclassInitDataSuppliesTheEntriesTheDataLacks)
{
    Atom cls = defineSubclass("Supplied", "qxObjectAnimation", N::qxObjectAnimation, 2, "InitData", {},
        qname("", "void"), 2, [this](abc::BytecodeAssembler& code, auto) {
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, inheritedName("m_oTarget"));
            code.op(abc::OP_getproperty, qname("", "entries"));
            code.op(abc::OP_setproperty, inheritedName("m_arrTweens"));
            code.op(abc::OP_returnvoid);
        });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    Atom o = slideTarget("o");
    set(o, "InitRotation", num(0));
    set(o, "Rotation", num(0));
    set(o, "entries", array({ lineTweenEntry(o) }));
    Atom bare = data(N::qdAnimation, "<animation duration='1000'/>");
    mvmplus::Exception* thrown = thrownBy([&] { makeCourse(N::qxObjectAnimation, { o, bare }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "the library's class finds no entry";
    EXPECT_EQ(errorIdOf(thrown), 1010);
    Atom a = mvmplus::undefinedAtom;
    mvmplus::Exception* failed = thrownBy([&] { a = newInstance(cls, { o, bare }); });
    ASSERT_FALSE(failed) << messageOf(failed);
    EXPECT_EQ(number(get(a, "arrTweens"), "length"), 1);
    failed = thrownBy([&] { call(a, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom }); });
    ASSERT_FALSE(failed) << messageOf(failed);
    EXPECT_DOUBLE_EQ(number(get(a, "StartPos"), "x"), 50) << "the supplied entry plays";
}

// A subclass reads the fields the object animation keeps of its data and its clock, and those a
// text animation keeps of its piece: overrides of a step copy them onto the target (the owner for
// the text animation) while an update runs.
TEST_F(TweenStepsTest, ASubclassReadsTheFieldsOfTheAnimationsState)
{
    const std::vector<const char*> objectNames = { "m_oVectorShape", "m_oStageObject", "m_strId", "m_strAnimateBy",
        "m_nPercentDelay", "m_strTransitionType", "m_nTriggerTime", "m_nStartTime", "m_nDuration", "m_nCurrentTime",
        "m_nPauseTime", "m_bPaused", "m_bReverse", "m_bTimelineAnimating", "m_bTimelineAnimation", "m_bHideTextAtStart",
        "m_bHideTextAtEnd", "m_bReturnTextAtEnd", "m_bAnimateShapeWithText" };
    Atom objects = defineSubclass("Reading", "qxObjectAnimation", N::qxObjectAnimation, 2, "UpdateAlpha",
        { qname("", "Number") }, qname("", "void"), 2, [&](abc::BytecodeAssembler& code, auto) {
            copyFields(code, "m_oTarget", objectNames);
            code.op(abc::OP_returnvoid);
        });
    ASSERT_NE(objects, mvmplus::undefinedAtom);
    Atom o = slideTarget("o");
    set(o, "InitRotation", num(0));
    set(o, "Rotation", num(0));
    Atom a = newInstance(objects,
        { o,
            data(N::qdAnimation,
                "<animation id='fx' duration='1000' percentdelay='20' hidetextatstart='true' "
                "returntextatend='false' animateshapewithtext='true'><tweens><tween time='0' duration='1000'><alpha "
                "duration='1000' "
                "easing='linear' easingdir='easein'><path><s start='0' end='100'/></path></alpha></tween></tweens>"
                "</animation>") });
    set(a, "TriggerTime", num(40));
    call(a, "PlayAnimation");
    const double start = number(a, "StartTime");
    advance(300);
    EXPECT_FALSE(stepped(a));
    EXPECT_EQ(get(o, "m_oVectorShape"), mvmplus::nullObjectAtom) << "not a vector shape";
    EXPECT_EQ(get(o, "m_oStageObject"), o);
    EXPECT_EQ(text(get(o, "m_strId")), "fx");
    EXPECT_EQ(text(get(o, "m_strAnimateBy")), text(get(a, "AnimateBy")));
    EXPECT_DOUBLE_EQ(number(o, "m_nPercentDelay"), 0.2);
    EXPECT_EQ(text(get(o, "m_strTransitionType")), "none");
    EXPECT_EQ(number(o, "m_nTriggerTime"), 40);
    EXPECT_EQ(number(o, "m_nStartTime"), start);
    EXPECT_EQ(number(o, "m_nDuration"), 1000);
    EXPECT_EQ(number(o, "m_nCurrentTime"), 300);
    EXPECT_EQ(number(o, "m_nPauseTime"), 0);
    EXPECT_EQ(get(o, "m_bPaused"), mvmplus::falseAtom);
    EXPECT_EQ(get(o, "m_bReverse"), mvmplus::falseAtom);
    EXPECT_EQ(get(o, "m_bHideTextAtStart"), mvmplus::trueAtom);
    EXPECT_EQ(get(o, "m_bHideTextAtEnd"), mvmplus::falseAtom);
    EXPECT_EQ(get(o, "m_bReturnTextAtEnd"), mvmplus::falseAtom);
    EXPECT_EQ(get(o, "m_bAnimateShapeWithText"), mvmplus::trueAtom);

    const std::vector<const char*> textNames
        = { "m_bAbsoluteTextStart", "m_bAbsoluteTextEnd", "m_ptOffset", "m_matTargetOwner", "m_oTargetOwner",
              "m_ptRotateOffset", "m_nCurrentTimeRatio", "m_bFullMask", "m_bTargetPositioned", "m_bAnimateTextOnly" };
    abc::MultinameIndex pointType = qname("lumen.geom", "Point");
    Atom texts = defineSubclass("ReadingText", "qxTextAnimation", N::qxTextAnimation, 4, "OffsetCurPosition",
        { pointType }, pointType, 2, [&](abc::BytecodeAssembler& code, auto) {
            copyFields(code, "m_oTargetOwner", textNames);
            code.op(abc::OP_getlocal1);
            code.op(abc::OP_returnvalue);
        });
    ASSERT_NE(texts, mvmplus::undefinedAtom);
    Atom word = shapeWord();
    Atom owner = textPieceOwner();
    set(owner, "InitXScale", num(2));
    Atom t = newInstance(texts, { word, owner, array({ lineTweenEntry(word) }), mvmplus::trueAtom });
    mvmplus::Exception* failed = thrownBy([&] {
        call(t, "UpdateTarget", { num(250), num(1000), mvmplus::falseAtom });
    });
    ASSERT_FALSE(failed) << messageOf(failed);
    EXPECT_EQ(get(owner, "m_bAbsoluteTextStart"), mvmplus::falseAtom);
    EXPECT_EQ(get(owner, "m_bAbsoluteTextEnd"), mvmplus::falseAtom);
    EXPECT_DOUBLE_EQ(number(get(owner, "m_ptOffset"), "x"), 20) << "the word's offset 10 scaled by 2";
    EXPECT_DOUBLE_EQ(number(get(owner, "m_ptOffset"), "y"), 5);
    EXPECT_DOUBLE_EQ(number(get(owner, "m_matTargetOwner"), "a"), 2);
    EXPECT_DOUBLE_EQ(number(get(owner, "m_matTargetOwner"), "d"), 1);
    EXPECT_EQ(get(owner, "m_oTargetOwner"), owner);
    EXPECT_DOUBLE_EQ(number(get(owner, "m_ptRotateOffset"), "x"), 50 - number(word, "RotateXPos"));
    EXPECT_DOUBLE_EQ(number(owner, "m_nCurrentTimeRatio"), 0.25);
    EXPECT_EQ(get(owner, "m_bFullMask"), mvmplus::falseAtom);
    EXPECT_EQ(get(owner, "m_bAnimateTextOnly"), mvmplus::falseAtom);
    set(t, "AnimateTextOnly", mvmplus::trueAtom);
    call(t, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(get(owner, "m_bAnimateTextOnly"), mvmplus::trueAtom);
    EXPECT_EQ(get(owner, "m_bTargetPositioned"), mvmplus::trueAtom);
}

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

// `protected override function SyncTextAnimations(now:Number):Boolean { return true; }`: the words
// count as finished, so the animation by word completes at its first step and makes no text
// animations (the library's version would run the words for another 1,250 ms).
TEST_F(TweenStepsTest, ASubclassOverridingTheWordsStepDecidesWhenTheWordsAreDone)
{
    Atom cls = defineSubclass("Wordless", "qxObjectAnimation", N::qxObjectAnimation, 2, "SyncTextAnimations",
        { qname("", "Number") }, qname("", "Boolean"), 1, [](abc::BytecodeAssembler& code, auto) {
            code.op(abc::OP_pushtrue);
            code.op(abc::OP_returnvalue);
        });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    WordShape w = wordShape();
    const double alpha = number(w.words[1], "alpha");
    Atom a = newInstance(cls, { w.shape, wordFade() });
    listen(a, "qx_animate_complete", "a");
    call(a, "PlayAnimation");
    drain();
    advance(500);
    EXPECT_TRUE(stepped(a));
    EXPECT_EQ(drain(), (Strings { "a:qx_animate_complete" }));
    EXPECT_EQ(textAnimations(a), nullptr) << "the override made none";
    EXPECT_EQ(fieldsOf<mvmplus::courseplayer::qxObjectAnimationInstanceSlots>(a, N::qxObjectAnimation)->m_oVectorShape,
        w.shape)
        << "a vector shape is kept as one";
    EXPECT_EQ(number(w.words[1], "alpha"), alpha);
}

// `protected override function CreateTextAnimations():void { super.CreateTextAnimations();
// var first = m_vecTextAnimations[0]; m_vecTextAnimations[0] = m_vecTextAnimations[1];
// m_vecTextAnimations[1] = first; }`: the animation plays the list as the override left it, the
// second word first.
TEST_F(TweenStepsTest, ASubclassChangingTheMadeTextAnimationsPlaysTheListItLeft)
{
    Atom cls = defineSubclass("Swapped", "qxObjectAnimation", N::qxObjectAnimation, 2, "CreateTextAnimations", {},
        qname("", "void"), 5, [this](abc::BytecodeAssembler& code, abc::MultinameIndex super) {
            abc::MultinameIndex list = inheritedName("m_vecTextAnimations");
            abc::MultinameIndex item = writer.pool().internMultinameL(
                writer.pool().internNamespaceSet({ writer.pool().internNamespace(abc::NamespaceKind::Package, "") }));
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_callsupervoid, super, 0);
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, list);
            code.op(abc::OP_pushbyte, 0);
            code.op(abc::OP_getproperty, item);
            code.op(abc::OP_setlocal1);
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, list);
            code.op(abc::OP_pushbyte, 0);
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, list);
            code.op(abc::OP_pushbyte, 1);
            code.op(abc::OP_getproperty, item);
            code.op(abc::OP_setproperty, item);
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getproperty, list);
            code.op(abc::OP_pushbyte, 1);
            code.op(abc::OP_getlocal1);
            code.op(abc::OP_setproperty, item);
            code.op(abc::OP_returnvoid);
        });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    WordShape w = wordShape();
    Atom a = newInstance(cls, { w.shape, wordFade() });
    mvmplus::Exception* failed = thrownBy([&] { call(a, "PlayAnimation"); });
    ASSERT_FALSE(failed) << messageOf(failed);
    advance(500);
    EXPECT_FALSE(stepped(a));
    EXPECT_DOUBLE_EQ(number(w.words[1], "alpha"), 0.5) << "the second word started first";
    EXPECT_DOUBLE_EQ(number(w.words[0], "alpha"), 0.25);
    advance(1250);
    EXPECT_TRUE(stepped(a)) << "done when the last in the list is";
    EXPECT_DOUBLE_EQ(number(w.words[0], "alpha"), 1);
}

// `protected override function UpdateOffset():void { m_ptOffset = m_oTargetOwner.m_ptOffset;
// m_matTargetOwner = m_oTargetOwner.m_matTargetOwner; }` on a text animation that keeps its text
// with the shape: the library's version recomputes the piece's offset inside the shape at every
// update, so a shape scaled in between moves the piece; with the override (a fixed offset of
// (0, 0) and no turn) it stays. The first offset, made by the constructor, is the override's too:
// the piece starts without its offset. An override that leaves the fields null (`{ }`) gives
// 1009 at the first update, which reads them.
TEST_F(TweenStepsTest, ASubclassOverridingTheOffsetOfATextPieceKeepsThePieceInPlace)
{
    Atom cls = defineSubclass("Fixed", "qxTextAnimation", N::qxTextAnimation, 4, "UpdateOffset", {}, qname("", "void"),
        3, [this](abc::BytecodeAssembler& code, auto) {
            writeFields(code, "m_oTargetOwner", { "m_ptOffset", "m_matTargetOwner" });
            code.op(abc::OP_returnvoid);
        });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    Atom unset = defineSubclass("Unset", "qxTextAnimation", N::qxTextAnimation, 4, "UpdateOffset", {},
        qname("", "void"), 1, [](abc::BytecodeAssembler& code, auto) { code.op(abc::OP_returnvoid); });
    ASSERT_NE(unset, mvmplus::undefinedAtom);
    // How far the piece moves when its shape doubles its width between two updates at time 0.
    double first[2] = { 0, 0 };
    int made = 0;
    auto shift = [&](const std::function<Atom(const std::vector<Atom>&)>& make) {
        Atom word = shapeWord();
        Atom owner = textPieceOwner();
        set(owner, "m_ptOffset", point(0, 0));
        set(owner, "m_matTargetOwner",
            newInstance(toplevel->apiClass(mvmplus::api::ClassNumber::Matrix)->toAtom(), {}));
        Atom entry = lineTweenEntry(word);
        Atom a = make({ word, owner, array({ entry }), mvmplus::trueAtom });
        double before = 0;
        mvmplus::Exception* failed = thrownBy([&] {
            call(a, "UpdateTarget", { num(0), num(1000), mvmplus::falseAtom });
            before = number(word, "x");
            first[made++] = before;
            set(owner, "InitXScale", num(2));
            call(a, "UpdateTarget", { num(0), num(1000), mvmplus::falseAtom });
        });
        EXPECT_FALSE(failed) << messageOf(failed);
        return number(word, "x") - before;
    };
    EXPECT_NE(shift([&](const std::vector<Atom>& args) { return makeCourse(N::qxTextAnimation, args); }), 0);
    EXPECT_EQ(shift([&](const std::vector<Atom>& args) { return newInstance(cls, args); }), 0);
    EXPECT_NE(first[0], first[1]) << "the constructor's offset is the override's";

    Atom word = shapeWord();
    Atom a = newInstance(unset, { word, textPieceOwner(), array({ lineTweenEntry(word) }), mvmplus::trueAtom });
    mvmplus::Exception* thrown = thrownBy([&] { call(a, "UpdateTarget", { num(0), num(1000), mvmplus::falseAtom }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "no offset and no owner matrix";
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

// What a subclass writes to the object animation's fields is what the engine goes on with: an
// override of `UpdateAlpha` writes the fields of each case (from the target's properties of the
// same names) and runs the library's step; the animation, a linear fade over 1000 ms, is played
// and stepped 300 ms later, then the case checks the engine's behaviour.
TEST_F(TweenStepsTest, WhatASubclassWritesToTheObjectAnimationsFieldsIsWhatTheEngineUses)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::function<Atom(double start)>>> writes;
        std::function<void(Atom a, Atom o, double start, bool done)> check;
    };
    auto value = [](Atom v) { return [v](double) { return v; }; };
    Atom other = slideTarget("other");
    set(other, "m_oTarget", other); // what the override writes at its later calls
    set(other, "CheckForOnOffScreen", function([this](const std::vector<Atom>&) {
        journal.push_back("other:on or off screen");
        return mvmplus::undefinedAtom;
    }));
    Atom moved = slideTarget("moved");
    Atom line = array({ lineTweenEntry(moved) });
    const std::vector<Case> cases = {
        { "m_nCurrentTime moves the time a sync plays", { { "m_nCurrentTime", value(num(900)) } },
            [&](Atom a, Atom o, double, bool) {
                call(a, "SyncAnimation");
                EXPECT_DOUBLE_EQ(number(o, "alpha"), 0.9);
            } },
        { "m_bReverse reverses", { { "m_bReverse", value(mvmplus::trueAtom) } },
            [&](Atom a, Atom o, double, bool) {
                EXPECT_DOUBLE_EQ(number(o, "alpha"), 0.7) << "position 700 at 300 ms";
                EXPECT_EQ(get(a, "Reverse"), mvmplus::trueAtom);
            } },
        { "m_bPaused pauses", { { "m_bPaused", value(mvmplus::trueAtom) } },
            [&](Atom a, Atom, double start, bool) {
                EXPECT_EQ(get(a, "Paused"), mvmplus::trueAtom);
                call(a, "ResumeAnimation");
                EXPECT_EQ(number(a, "StartTime"), start + 300) << "resumed from a pause time of 0";
                EXPECT_EQ(get(a, "Paused"), mvmplus::falseAtom);
            } },
        { "m_nPauseTime is where a resume continues",
            { { "m_bPaused", value(mvmplus::trueAtom) }, { "m_nPauseTime", value(num(100)) } },
            [&](Atom a, Atom, double start, bool) {
                call(a, "ResumeAnimation");
                EXPECT_EQ(number(a, "StartTime"), start + 200);
            } },
        { "m_nStartTime moves the clock", { { "m_nStartTime", [this](double start) { return num(start + 200); } } },
            [&](Atom a, Atom o, double start, bool) {
                EXPECT_DOUBLE_EQ(number(o, "alpha"), 0.1) << "100 ms after the written start";
                EXPECT_EQ(number(a, "StartTime"), start + 200);
            } },
        { "m_nDuration ends the animation sooner", { { "m_nDuration", value(num(500)) } },
            [&](Atom a, Atom, double start, bool done) {
                EXPECT_FALSE(done);
                EXPECT_EQ(number(a, "Duration"), 500);
                advance(start + 600);
                EXPECT_TRUE(stepped(a)) << "complete at 600 ms of 500";
            } },
        { "m_strId is the id reported", { { "m_strId", value(stringAtom("renamed")) } },
            [&](Atom a, Atom, double, bool) { EXPECT_EQ(text(get(a, "Id")), "renamed"); } },
        { "m_strAnimateBy and m_bAnimateShapeWithText animate the text only",
            { { "m_strAnimateBy", value(stringAtom("word")) },
                { "m_bAnimateShapeWithText", value(mvmplus::falseAtom) } },
            [&](Atom a, Atom o, double, bool done) {
                EXPECT_TRUE(done) << "no words to animate on an object that is no vector shape";
                EXPECT_DOUBLE_EQ(number(o, "alpha"), 1) << "the shape held in its final state";
                EXPECT_EQ(text(get(a, "AnimateBy")), "word");
            } },
        { "m_oTarget is what the steps move", { { "m_oTarget", value(other) } },
            [&](Atom, Atom o, double, bool) {
                EXPECT_DOUBLE_EQ(number(other, "alpha"), 0.3);
                EXPECT_DOUBLE_EQ(number(o, "alpha"), 1) << "written before the first alpha was applied";
            } },
        { "m_oStageObject is asked whether it is on screen", { { "m_oStageObject", value(other) } },
            [&](Atom, Atom, double, bool) {
                Strings lines = drain();
                EXPECT_NE(std::find(lines.begin(), lines.end(), "other:on or off screen"), lines.end())
                    << "the rest of the step's update";
            } },
        { "m_arrTweens is the entry list played", { { "m_arrTweens", value(line) } },
            [&](Atom a, Atom o, double, bool) {
                call(a, "SyncAnimation");
                EXPECT_DOUBLE_EQ(number(get(a, "StartPos"), "x"), 30) << "the line at 300 ms";
                EXPECT_DOUBLE_EQ(number(o, "alpha"), 0) << "the fade left at the play's first step";
                EXPECT_EQ(get(a, "arrTweens"), line);
            } },
        { "m_bAnimating keeps a reversal from mirroring the clock", { { "m_bAnimating", value(mvmplus::falseAtom) } },
            [&](Atom a, Atom, double start, bool) {
                call(a, "SyncAnimation"); // a step sets the flag again when it ends; a sync does not
                call(a, "ReverseAnimation", { num(start + 300) });
                EXPECT_EQ(number(a, "StartTime"), start) << "not animating: the start time stays";
                EXPECT_EQ(get(a, "Reverse"), mvmplus::trueAtom);
            } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const auto& write : c.writes)
            names.push_back(write.first);
        Atom cls = defineWriter("ObjectWrites" + std::to_string(n++), "qxObjectAnimation", N::qxObjectAnimation, 2,
            "UpdateAlpha", qname("", "Number"), qname("", "void"), "m_oTarget", names, false);
        ASSERT_NE(cls, mvmplus::undefinedAtom);
        Atom o = slideTarget("o");
        set(o, "InitRotation", num(0));
        set(o, "Rotation", num(0));
        const double start = now();
        for (const auto& [name, make] : c.writes)
            set(o, name.c_str(), make(start));
        Atom a = newInstance(cls, { o, fade() });
        mvmplus::Exception* failed = thrownBy([&] { call(a, "PlayAnimation"); });
        ASSERT_FALSE(failed) << messageOf(failed);
        drain();
        advance(start + 300);
        const bool done = stepped(a);
        failed = thrownBy([&] { c.check(a, o, start, done); });
        EXPECT_FALSE(failed) << messageOf(failed);
    }
}

// The same for the text animation: an override of `OffsetCurPosition` writes the fields of each
// case (from the owner's properties) before the library's step; the word is updated at 500 ms
// of its line from (0, 0) to (100, 0), the owner's x scale doubled, and updated again.
TEST_F(TweenStepsTest, WhatASubclassWritesToTheTextAnimationsFieldsIsWhatTheEngineUses)
{
    struct Result {
        double first = 0, second = 0, rotation = 0;
        int32_t error = -1;
    };
    abc::MultinameIndex pointType = qname("lumen.geom", "Point");
    int n = 0;
    auto run = [&](const std::vector<std::pair<std::string, Atom>>& writes, bool orient = false) {
        std::vector<std::string> names;
        for (const auto& write : writes)
            names.push_back(write.first);
        Atom cls = defineWriter("TextWrites" + std::to_string(n++), "qxTextAnimation", N::qxTextAnimation, 4,
            "OffsetCurPosition", pointType, pointType, "m_oTargetOwner", names, true);
        Result r;
        EXPECT_NE(cls, mvmplus::undefinedAtom);
        if (cls == mvmplus::undefinedAtom)
            return r;
        Atom word = shapeWord();
        Atom owner = textPieceOwner();
        for (const auto& [name, v] : writes)
            set(owner, name.c_str(), v);
        Atom entry = orient ? makeCourse(N::qxTweenEvent,
                         { word,
                             data(N::qdAnimationTween,
                                 "<tween time='0' duration='1000'><position duration='1000' "
                                 "easing='linear' easingdir='easein' relativerotation='true'><path><s "
                                 "type='line'><anchora x='0' y='0'/><anchorb x='100' y='0'/></s></path>"
                                 "</position></tween>") })
                            : lineTweenEntry(word);
        Atom t = newInstance(cls, { word, owner, array({ entry }), mvmplus::falseAtom });
        mvmplus::Exception* failed = thrownBy([&] {
            call(t, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
            r.first = number(word, "x");
            set(owner, "InitXScale", num(2));
            call(t, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
            r.second = number(word, "x");
            r.rotation = number(word, "rotation");
        });
        if (failed)
            r.error = isBuiltinError(failed, mvmplus::kClassTypeError) ? errorIdOf(failed) : 0;
        return r;
    };
    const Result plain = run({});
    ASSERT_EQ(plain.error, -1);
    EXPECT_EQ(plain.second, plain.first) << "the offset is computed once without the text kept with the shape";
    const double rotateOffsetX = 50 - number(shapeWord(), "RotateXPos");

    Result r = run({ { "m_ptOffset", point(30, 0) } });
    EXPECT_DOUBLE_EQ(r.first, plain.first + 20) << "m_ptOffset: the written offset 30 instead of 10";
    Atom doubled = newInstance(toplevel->apiClass(mvmplus::api::ClassNumber::Matrix)->toAtom(),
        { num(2), num(0), num(0), num(2), num(0), num(0) });
    r = run({ { "m_matTargetOwner", doubled } });
    EXPECT_DOUBLE_EQ(r.first, plain.first - rotateOffsetX) << "m_matTargetOwner turns about the rotation centre";
    r = run({ { "m_matTargetOwner", doubled }, { "m_ptRotateOffset", point(7, 0) } });
    EXPECT_DOUBLE_EQ(r.first, plain.first - 7) << "m_ptRotateOffset";
    EXPECT_EQ(run({ { "m_ptOffset", mvmplus::nullObjectAtom } }).error, 1009) << "m_ptOffset left null";
    EXPECT_EQ(run({ { "m_matTargetOwner", mvmplus::nullObjectAtom } }).error, 1009) << "m_matTargetOwner null";
    r = run({ { "m_oTargetOwner", mvmplus::nullObjectAtom } });
    EXPECT_EQ(r.error, 1009) << "m_oTargetOwner null: the next update has no shape";
    EXPECT_DOUBLE_EQ(r.first, plain.first) << "the offset step reads no shape";
    r = run({ { "m_bTargetPositioned", mvmplus::falseAtom } });
    EXPECT_NE(r.second, r.first) << "m_bTargetPositioned false: the offset is computed again";
    r = run({ { "m_bKeepTextWithShape", mvmplus::trueAtom } });
    EXPECT_NE(r.second, r.first) << "m_bKeepTextWithShape: the offset follows the shape";
    EXPECT_DOUBLE_EQ(run({}, true).rotation, 0);
    EXPECT_DOUBLE_EQ(run({ { "m_nStartRotation", num(30) } }, true).rotation, 30)
        << "m_nStartRotation turns a piece oriented to its path";
}

// Data that does not have a value at all leaves the object animation's starting value ("none",
// the shape animated with its text, the text returned at the end); a course record without the
// attributes gives an empty `animateby` ("none" too) and its own flags (the shape not animated
// with its text, the text returned).
TEST_F(TweenStepsTest, AValueTheDataLacksKeepsTheObjectAnimationsStartingValue)
{
    Atom names = defineSubclass("Reading2", "qxObjectAnimation", N::qxObjectAnimation, 2, "UpdateAlpha",
        { qname("", "Number") }, qname("", "void"), 2, [&](abc::BytecodeAssembler& code, auto) {
            copyFields(code, "m_oTarget", { "m_strAnimateBy", "m_bAnimateShapeWithText", "m_bReturnTextAtEnd" });
            code.op(abc::OP_returnvoid);
        });
    ASSERT_NE(names, mvmplus::undefinedAtom);
    Atom o = slideTarget("o");
    set(o, "InitRotation", num(0));
    set(o, "Rotation", num(0));
    Atom bare = plainObject();
    set(bare, "duration", num(1000));
    set(bare, "tweens", get(fade(), "tweens"));
    Atom a = newInstance(names, { o, bare });
    call(a, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(text(get(o, "m_strAnimateBy")), "none");
    EXPECT_EQ(text(get(a, "AnimateBy")), "none");
    EXPECT_EQ(get(o, "m_bAnimateShapeWithText"), mvmplus::trueAtom);
    EXPECT_EQ(get(o, "m_bReturnTextAtEnd"), mvmplus::trueAtom);
    Atom record = newInstance(names, { o, fade() });
    call(record, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(text(get(o, "m_strAnimateBy")), "none") << "the record leaves it empty";
    EXPECT_EQ(get(o, "m_bAnimateShapeWithText"), mvmplus::falseAtom);
    EXPECT_EQ(get(o, "m_bReturnTextAtEnd"), mvmplus::trueAtom);
}

// The fields of the letters' and words' schedule, written by an override of `UpdateAlpha` (which
// the shape's own update runs before the words are synchronised) on a two-word fade of the text
// alone, 250 ms apart: what is written is what the words do.
TEST_F(TweenStepsTest, WhatASubclassWritesToTheWordFieldsIsWhatTheWordsDo)
{
    enum class Push { Null, True, Zero };
    int n = 0;
    auto play = [&](const char* field, Push push) {
        Atom cls = defineSubclass(("WordWrites" + std::to_string(n++)).c_str(), "qxObjectAnimation",
            N::qxObjectAnimation, 2, "UpdateAlpha", { qname("", "Number") }, qname("", "void"), 3,
            [&](abc::BytecodeAssembler& code, abc::MultinameIndex super) {
                code.op(abc::OP_getlocal0);
                if (push == Push::Null)
                    code.op(abc::OP_pushnull);
                else if (push == Push::True)
                    code.op(abc::OP_pushtrue);
                else
                    code.op(abc::OP_pushbyte, 0);
                code.op(abc::OP_setproperty, inheritedName(field));
                code.op(abc::OP_getlocal0);
                code.op(abc::OP_getlocal1);
                code.op(abc::OP_callsupervoid, super, 1);
                code.op(abc::OP_returnvoid);
            });
        EXPECT_NE(cls, mvmplus::undefinedAtom);
        WordShape w = wordShape();
        Atom a = newInstance(cls, { w.shape, wordFade() });
        const double start = now();
        mvmplus::Exception* failed = thrownBy([&] { call(a, "PlayAnimation"); });
        EXPECT_FALSE(failed) << messageOf(failed);
        return std::tuple { w, a, start };
    };
    auto visible = [&](Atom word) { return mvmplus::atomToBoolean(get(word, "visible")); };

    auto [w, a, start] = play("m_oVectorShape", Push::Null);
    const double wordAlpha = number(w.words[1], "alpha");
    advance(start + 300);
    EXPECT_TRUE(stepped(a)) << "m_oVectorShape null: no words to wait for";
    EXPECT_EQ(number(w.words[1], "alpha"), wordAlpha);

    std::tie(w, a, start) = play("m_nPercentDelay", Push::Zero);
    advance(start + 500);
    EXPECT_FALSE(stepped(a));
    EXPECT_DOUBLE_EQ(number(w.words[0], "alpha"), 0.5);
    EXPECT_DOUBLE_EQ(number(w.words[1], "alpha"), 0.5) << "m_nPercentDelay 0: both words at once";

    std::tie(w, a, start) = play("m_bHideTextAtStart", Push::True);
    advance(start + 100);
    EXPECT_FALSE(stepped(a));
    EXPECT_FALSE(visible(w.words[1])) << "m_bHideTextAtStart: the second word hidden until its turn";

    std::tie(w, a, start) = play("m_bHideTextAtEnd", Push::True);
    advance(start + 1100);
    EXPECT_FALSE(stepped(a));
    EXPECT_FALSE(visible(w.words[0])) << "m_bHideTextAtEnd: the first word hidden once done";
    EXPECT_TRUE(visible(w.words[1]));
}

// `protected override function GetTargetPropertiesAtTime(t, d, r) { var p = super...(t, d, r);
// m_bAbsoluteTextStart = m_oTargetOwner.m_bAbsoluteTextStart; m_nCurrentTimeRatio = ...; return p; }`:
// the flags and the ratio the override leaves are what the offset inside the shape is computed
// with in the same update: with an absolute start at ratio 0 the word sits at the shape's
// rotation centre instead of its own offset.
TEST_F(TweenStepsTest, TheAbsoluteFlagsAndTimeRatioASubclassWritesPlaceThePiece)
{
    abc::MultinameIndex properties = qname(kAnimationPackage, "qxTweenAnimationProperties");
    Atom cls = defineSubclass("Centred", "qxTextAnimation", N::qxTextAnimation, 4, "GetTargetPropertiesAtTime",
        { qname("", "int"), qname("", "int"), qname("", "Boolean") }, properties, 4,
        [&](abc::BytecodeAssembler& code, abc::MultinameIndex super) {
            code.op(abc::OP_getlocal0);
            code.op(abc::OP_getlocal1);
            code.op(abc::OP_getlocal2);
            code.op(abc::OP_getlocal3);
            code.op(abc::OP_callsuper, super, 3);
            code.op(abc::OP_setlocal, 4);
            writeFields(code, "m_oTargetOwner", { "m_bAbsoluteTextStart", "m_nCurrentTimeRatio" });
            code.op(abc::OP_getlocal, 4);
            code.op(abc::OP_returnvalue);
        });
    ASSERT_NE(cls, mvmplus::undefinedAtom);
    auto place = [&](bool absolute) {
        Atom word = shapeWord();
        Atom owner = textPieceOwner();
        set(owner, "m_bAbsoluteTextStart", absolute ? mvmplus::trueAtom : mvmplus::falseAtom);
        set(owner, "m_nCurrentTimeRatio", num(absolute ? 0 : 0.5));
        Atom t = newInstance(cls, { word, owner, array({ lineTweenEntry(word) }), mvmplus::falseAtom });
        mvmplus::Exception* failed = thrownBy([&] {
            call(t, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
        });
        EXPECT_FALSE(failed) << messageOf(failed);
        return std::pair { number(word, "x"), number(word, "RotateXPos") };
    };
    const auto [own, rotateX] = place(false);
    const auto [centred, unused] = place(true);
    EXPECT_DOUBLE_EQ(centred, own - 10 + (50 - rotateX)) << "the shape's rotation centre seen from the word";
}

} // namespace
} // namespace tapestry::test
