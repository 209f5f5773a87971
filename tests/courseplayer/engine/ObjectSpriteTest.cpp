// The display twin of the engine object: its ids (data, argument, generated), its readiness
// postponing its drawing, and leaving its container when destroyed.

#include "generated/courseplayer/model/Ids/qdObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class ObjectSpriteTest : public SlideTest {
protected:
    Atom made(const char* xmlText, const char* id, bool ready = true)
    {
        Atom objectData = xmlText ? data(N::qdObject, xmlText) : mvmplus::nullObjectAtom;
        return makeCourse(N::qxObjectSprite,
            { handler, scene, objectData, mvmplus::booleanAtom(ready), id ? stringAtom(id) : mvmplus::nullStringAtom });
    }
};

TEST_F(ObjectSpriteTest, IdsComeFromTheArgumentTheDataOrTheClock)
{
    setStatic("ClockSource", num(4000), N::qxGlobalClock);
    dispatch(clock, "enterFrame");
    setStatic("RandomSource", array({ num(0.5) }));
    Atom generated = made(nullptr, nullptr);
    EXPECT_EQ(text(get(generated, "Id")), "_4500");
    EXPECT_EQ(text(get(generated, "LMSId")), "") << "a generated id is no LMS id";
    Atom fromData = made("<object id='box'/>", nullptr);
    EXPECT_EQ(text(get(fromData, "Id")), "box");
    EXPECT_EQ(text(get(fromData, "LMSId")), "box");
    Atom named = made("<object id='box2'/>", "given");
    EXPECT_EQ(text(get(named, "Id")), "given");
    EXPECT_EQ(text(get(named, "LMSId")), "given");
    EXPECT_EQ(text(get(named, "AbsoluteId")), "scene1.given");
    EXPECT_EQ(text(call(named, "toString")), "qxsprite:scene1.given");
    EXPECT_EQ(get(get(scene, "m_listChildren"), "given"), named) << "it registers with its container";
    setStatic("RandomSource", mvmplus::nullObjectAtom);
}

// The sprite's own stage and frame listeners reach the object sprite's handlers (protected
// overrides, also through a stage object's handler, which runs its base's): a ready object draws as
// it enters the stage, one that is not ready keeps its drawing for the first frame once it is.
TEST_F(ObjectSpriteTest, TheStageAndFrameListenersPostponeTheDrawingOfAnObjectNotReady)
{
    Atom base = slideBase("<slide id='s1'><objects><droplist id='t'/></objects></slide>");
    call(base, "CreateSlideObjects");
    Atom stageObject = call(base, "GetObjectByIndex", { num(0) });
    set(stageObject, "m_bObjectReady", mvmplus::falseAtom);
    struct Case {
        const char* what;
        Atom object;
        bool ready;
    };
    const Case cases[] = {
        { "an object sprite, ready", made("<object id='r'/>", nullptr, true), true },
        { "an object sprite, not ready", made("<object id='w'/>", nullptr, false), false },
        { "a stage object, not ready", stageObject, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mvmplus::atomIsObject(c.object) && !mvmplus::atomIsNullOrUndefined(c.object));
        EXPECT_EQ(flag(c.object, "ObjectReady"), c.ready);
        dispatch(c.object, "addedToStage");
        EXPECT_TRUE(spriteFields(c.object)->m_bOnStage);
        EXPECT_EQ(spriteFields(c.object)->m_bDirty, !c.ready);
        if (c.ready)
            continue;
        dispatch(c.object, "enterFrame");
        EXPECT_TRUE(spriteFields(c.object)->m_bDirty) << "no drawing while not ready";
        set(c.object, "m_bObjectReady", mvmplus::trueAtom);
        dispatch(c.object, "enterFrame");
        EXPECT_FALSE(spriteFields(c.object)->m_bDirty) << "the pending drawing happens on the next frame";
    }
}

TEST_F(ObjectSpriteTest, AnObjectNotReadyDrawsOnlyOnceItIsReady)
{
    Atom waiting = made("<object id='w'/>", nullptr, false);
    dispatch(waiting, "addedToStage");
    EXPECT_TRUE(spriteFields(waiting)->m_bDirty) << "no drawing while not ready";
    dispatch(waiting, "enterFrame");
    EXPECT_TRUE(spriteFields(waiting)->m_bDirty);
    set(waiting, "m_bObjectReady", mvmplus::trueAtom);
    dispatch(waiting, "enterFrame");
    EXPECT_FALSE(spriteFields(waiting)->m_bDirty) << "the pending drawing happens on the next frame";
    call(waiting, "Destroy");
    EXPECT_TRUE(flag(waiting, "ObjectDestroyed"));
    EXPECT_EQ(get(get(scene, "m_listChildren"), "w"), mvmplus::undefinedAtom) << "it leaves its container";
}

// A watched property is polled on the object's own frame event: a change fires its listeners once
// on the next frame, a change undone within the frame fires nothing, and the poll leaves with the
// object's listeners when it is destroyed.
TEST_F(ObjectSpriteTest, WatchedPropertiesArePolledOnTheObjectsOwnFrame)
{
    Atom watched = made("<object id='o'/>", nullptr);
    Atom recorder = traceRecorder();
    EXPECT_FALSE(listens(watched, "enterFrame"));
    call(watched, "AddPropertyListener", { stringAtom("SkewX"), get(recorder, "debug_trace") });
    call(watched, "AddPropertyListener", { stringAtom("SkewX"), get(recorder, "debug_trace") });
    EXPECT_TRUE(listens(watched, "enterFrame"));
    EXPECT_FALSE(listens(get(handler, "Player"), "enterFrame")) << "not on the player's frame";
    set(watched, "SkewX", num(3));
    EXPECT_EQ(count(recorder), 0u) << "nothing before the frame";
    dispatch(watched, "enterFrame");
    EXPECT_EQ(count(recorder), 1u) << "once, for the one listener";
    dispatch(watched, "enterFrame");
    EXPECT_EQ(count(recorder), 1u);
    set(watched, "SkewX", num(4));
    set(watched, "SkewX", num(3));
    dispatch(watched, "enterFrame");
    EXPECT_EQ(count(recorder), 1u) << "undone within the frame";
    // A property the object lacks starts no poll.
    Atom other = made("<object id='p'/>", nullptr);
    call(other, "AddPropertyListener", { stringAtom("NoSuch"), get(recorder, "debug_trace") });
    EXPECT_FALSE(listens(other, "enterFrame"));
    call(watched, "Destroy");
    EXPECT_FALSE(listens(watched, "enterFrame"));
}

// The debug outline is drawn only while the player runs in debug mode, at the logical size; turned
// off, it is cleared, and it leaves the sprite only when it is on the stage.
TEST_F(ObjectSpriteTest, TheOutlineShowsOnlyInDebugModeAtTheLogicalSize)
{
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stage = StageObject::create(toplevel, &displayList);
    Atom outlined = made("<object id='o'/>", nullptr);
    set(outlined, "width", num(40));
    set(outlined, "height", num(30));
    set(outlined, "scaleX", num(2));
    call(outlined, "Highlight", { mvmplus::trueAtom });
    EXPECT_EQ(number(outlined, "numChildren"), 0) << "not in debug mode";
    set(handler, "m_bDebugMode", mvmplus::trueAtom);
    call(outlined, "Highlight", { mvmplus::trueAtom });
    call(outlined, "Highlight", { mvmplus::trueAtom });
    ASSERT_EQ(number(outlined, "numChildren"), 1) << "one outline, drawn again";
    Atom outline = call(outlined, "getChildAt", { num(0) });
    Atom drawn = call(outline, "getBounds", { outline });
    EXPECT_GE(number(drawn, "width"), 40);
    EXPECT_LE(number(drawn, "width"), 43) << "the logical width, not the scaled one";
    EXPECT_GE(number(drawn, "height"), 30);
    EXPECT_LE(number(drawn, "height"), 33);
    call(outlined, "Highlight", { mvmplus::falseAtom });
    EXPECT_EQ(number(call(outline, "getBounds", { outline }), "width"), 0) << "cleared";
    EXPECT_EQ(number(outlined, "numChildren"), 1) << "off the stage it stays";
    call(stage->toAtom(), "addChild", { outlined });
    call(outlined, "Highlight", { mvmplus::trueAtom });
    call(outlined, "Highlight", { mvmplus::falseAtom });
    EXPECT_EQ(number(outlined, "numChildren"), 0) << "on the stage it leaves";
    call(stage->toAtom(), "removeChild", { outlined });
    set(handler, "m_bDebugMode", mvmplus::falseAtom);
}

// The object sprite's lookups write its own lines (no method tag of the non-visual object), ask a
// dotted variable of the object found without an error of their own, and give a property it lacks
// the empty type.
TEST_F(ObjectSpriteTest, LookupsWriteTheSpritesOwnLines)
{
    using Strings = std::vector<std::string>;
    Atom holder = made("<object id='h'/>", nullptr);
    made("<object id='inner'/>", nullptr);
    Atom child = makeCourse(N::qxObjectSprite,
        { handler, holder, data(N::qdObject, "<object id='c'/>"), mvmplus::trueAtom, mvmplus::nullStringAtom });
    traces();
    EXPECT_EQ(call(holder, "GetObjectByReference", { stringAtom("c") }), child);
    EXPECT_EQ(call(holder, "GetObjectByReference", { stringAtom("") }), holder);
    EXPECT_EQ(call(holder, "GetObjectByReference", { stringAtom("_this.c") }), child);
    EXPECT_TRUE(traces().empty());
    call(holder, "GetObjectByReference", { stringAtom("nobody") });
    call(holder, "GetObjectByReference", { stringAtom("nobody"), mvmplus::falseAtom });
    call(holder, "GetObjectByReference", { stringAtom("c.deeper") });
    call(holder, "GetProperty", { stringAtom("nosuch") });
    call(holder, "GetVariable", { stringAtom("nosuch") });
    call(holder, "GetVariable", { stringAtom("c.nosuch") });
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The object 'nobody' does not exist in this scope: scene1.h",
            "WARNING: The object 'nobody' does not exist in this scope: scene1.h",
            "ERROR: The object 'deeper' does not exist in this scope: scene1.h.c",
            "ERROR: The property 'nosuch' does not exist in this object: scene1.h",
            "ERROR: The variable 'nosuch' does not exist in this scope: scene1.h",
            "ERROR: The variable 'c.nosuch' does not exist in this scope: scene1.h" }))
        << "the found object is asked without an error of its own";
    EXPECT_EQ(text(call(holder, "GetPropertyType", { stringAtom("nosuch") })), "");
    EXPECT_EQ(text(call(holder, "GetPropertyType", { stringAtom("SkewX") })), "number");
    EXPECT_FALSE(mvmplus::atomToBoolean(call(holder, "GetValue", { stringAtom("boolean"), stringAtom("True") })));
    call(child, "Destroy");
    call(child, "GetObjectByReference", { stringAtom("_this") });
    call(child, "GetProperty", { stringAtom("SkewX") });
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The object has already been destroyed: scene1.h.c - GetObjectByReference",
            "ERROR: The object has already been destroyed: scene1.h.c - GetProperty" }));
}

} // namespace
} // namespace tapestry::test
