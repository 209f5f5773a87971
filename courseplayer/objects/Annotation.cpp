// The annotation base: its colours (opaque red when the data has none, one fill shared by all), the
// loop count turned into segments, the annotation animation built at every show and stepped by the
// timeline or by itself, and its steps routed to the kind's fade, stretch, bounce or draw effect.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxAnnotationAnimation.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdAnnotation.h"
#include "generated/courseplayer/model/Ids/qdColor.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdAnnotation.h"
#include "generated/courseplayer/model/Slots/qdColor.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/objects/Ids/qxAnnotation.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/Slots/qxAnnotation.h"
#include "generated/courseplayer/objects/qxAnnotation.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cstdint>
#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace annotationbase {

namespace so = tapestry::stageobjects;
using so::present;

// The animation's type codes.
constexpr int32_t kCodeAppear = 0;
// These four are single bits that UpdateTarget tests with a mask, so they must stay powers of two.
// Appear is 0, has no bit to test and is found there by comparison instead.
constexpr int32_t kCodeFade = 1;
constexpr int32_t kCodeBounce = 2;
constexpr int32_t kCodeDraw = 4;
constexpr int32_t kCodeStretch = 8;

// Opaque red, made once for the class and shared by every annotation that lacks a colour.
Atom defaultColor(MethodEnv* env)
{
    ClassClosure* cls = kit::classOf(env, Type::qxAnnotation);
    auto* statics = kit::classSlots<qxAnnotationClassSlots>(cls);
    Atom fill = statics->DEFAULT_COLOR;
    // Later calls end here, so at most the first one constructs a fill. The object is shared:
    // changing its colour or alpha for one annotation would change it for the others that fell
    // back to it.
    if (present(fill))
        return fill;
    fill = kit::construct(env, Type::qxFill, kit::Ai(env, 0xFF0000), kit::num(env, 1), kit::num(env, 0));
    // The class owns the fill, not an annotation. Destroying an annotation drops its colour table
    // but leaves this fill for the rest.
    kit::store(cls, &statics->DEFAULT_COLOR, fill);
    return fill;
}

// A getter of the event information (none without it).
template <class Property> Atom infoMember(MethodEnv* env, Atom info, const Property& property)
{
    // Lets ShowObject be called with null event information: the getter is skipped and the
    // undefined value goes through the same conversions as a real one.
    return present(info) ? kit::get(env, property, info) : undefinedAtom;
}

// The annotation's record.
Atom recordText(MethodEnv* env, Atom data, String* qdAnnotationInstanceSlots::*field)
{
    return kit::optionalField(env, data, field);
}

} // namespace annotationbase

namespace ab = annotationbase;

} // namespace

void script_qxAnnotation_init(Atom self, MethodEnv* env)
{
    // The base is listed ahead of the three kinds that derive from it.
    builtin::defineClasses(self, env,
        { ClassNumber::qxAnnotation, ClassNumber::qxAnnotationRectangle, ClassNumber::qxAnnotationSpotlight,
            ClassNumber::qxAnnotationArrow });
}

void qxAnnotation_classInit(ClassClosure*, MethodEnv*) { }

void qxAnnotation_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    // InitData takes the record from this field and not from an argument, so it is stored before
    // the base construction and is already there for anything that construction runs.
    kit::store(self, &ob::annotationFields(env, self)->m_dataAnnotation, data);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
}

String* qxAnnotation_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    // Calls the base getter directly and lengthens its text. The kinds do the same with this
    // getter, so a rectangle's type is the base text followed by
    // "/Annotation/AnnotationRectangle".
    Atom base = kit::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/Annotation");
}

void qxAnnotation_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // The base goes first because it prepares the stage object fields. The arrow's InitData, for
    // one, multiplies the initial scale it finds after this chain has run.
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom data = ob::annotationFields(env, self)->m_dataAnnotation;
    kit::store(self, &ob::annotationFields(env, self)->m_strStyle,
        kit::newText(env, so::textOf(env, ab::recordText(env, data, &qdAnnotationInstanceSlots::style))));
    // The colours by the names the data gives them.
    Atom colors = kit::newPlainObject(env);
    kit::store(self, &ob::annotationFields(env, self)->m_listColors, colors);
    Atom list = kit::optionalField(env, data, &qdStageObjectInstanceSlots::colors);
    // A missing list counts as empty; the table then gets its two entries from the default loop
    // further down.
    uint32_t count = ab::present(list) ? kit::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom color = kit::itemOf(env, list, i);
        if (!ab::present(color))
            continue;
        Atom fill = kit::construct(env, Type::qxFill);
        kit::call(env, Member::qxFill_SetFillData, fill, kit::optionalField(env, color, &qdColorInstanceSlots::fill));
        // The name in the data is the key, so when two entries share a name the later fill
        // replaces the earlier one.
        kit::setDynamicProperty(env, colors,
            kit::newText(env, so::textOf(env, kit::optionalField(env, color, &qdColorInstanceSlots::name))), fill);
    }
    // These are the two names the kinds look up when they draw. Testing both the key and its value
    // also replaces an entry that exists but holds nothing, so after InitData both lookups find a
    // fill.
    for (const char* name : { "bordercolor", "fillcolor" }) {
        String* key = kit::newText(env, name);
        if (!kit::hasDynamicProperty(env, colors, key) || !ab::present(kit::dynamicProperty(env, colors, key)))
            kit::setDynamicProperty(env, colors, key, ab::defaultColor(env));
    }
    std::u16string type = so::textOf(env, ab::recordText(env, data, &qdAnnotationInstanceSlots::animationtype));
    kit::store(self, &ob::annotationFields(env, self)->m_strAnimationType, kit::newText(env, type));
    int32_t loops = so::intOf(kit::optionalField(env, data, &qdAnnotationInstanceSlots::loopcount));
    // Repeats need a way back between two runs, so n loops become 2(n - 1) + 1 segments: 2 gives 3
    // and 3 gives 5. A count of 1 or less stays as it is, and so does any count for "draw", where
    // 3 loops are 3 segments.
    if (loops >= 2 && type != u"draw")
        loops = 2 * (loops - 1) + 1;
    // From here on the field holds segments, not the loop count of the data. CreateAnimation
    // passes it on as it stands, so converting it again there would lengthen the animation.
    ob::annotationFields(env, self)->m_nLoopCount = loops;
}

// ---- the animation ----

tapestry::EventDispatcherObject* qxAnnotation_CreateAnimation(
    SpriteObject* self, int32_t startTime, int32_t currentTime, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom animation = kit::construct(env, Type::qxAnnotationAnimation, self->toAtom());
    Atom general = ob::stageObjectFields(env, self)->m_animateAction;
    // The direction is copied from the object's general animation when there is one; otherwise the
    // new animation keeps the value it was constructed with.
    if (ab::present(general))
        kit::set(env, Member::qxAnnotationAnimation_TransitionIn, animation,
            kit::get(env, Member::qxAnimation_TransitionIn, general));
    kit::set(env, Member::qxAnnotationAnimation_SegmentPhaseIn, animation, trueAtom);
    kit::set(env, Member::qxAnnotationAnimation_TriggerTime, animation, kit::Ai(env, startTime));
    int32_t now = so::intOf(kit::callStatic(env, Member::qxUtils_static_GetTime));
    // Moves the start from timeline time to clock time. With startTime 2000, currentTime 2500 and
    // a clock of 90000 the start is 89500, so the animation counts as 500 under way. The sum is
    // made in 64 bits so that it can't overflow before it is cut to 32.
    int64_t start = static_cast<int64_t>(startTime) + now - currentTime;
    kit::set(env, Member::qxAnnotationAnimation_StartTime, animation,
        kit::Ai(env, static_cast<int32_t>(static_cast<uint32_t>(start))));
    Atom x = kit::Ai(env, ob::stageObjectFields(env, self)->m_nShuffleXPos);
    Atom y = kit::Ai(env, ob::stageObjectFields(env, self)->m_nShuffleYPos);
    // Start and end are the same point, so the animation itself asks for no travel; movement such
    // as the arrow's bounce comes from the effect methods. ShowObject may still replace the end
    // point after this method returns.
    kit::set(env, Member::qxAnnotationAnimation_StartXPos, animation, x);
    kit::set(env, Member::qxAnnotationAnimation_EndXPos, animation, x);
    kit::set(env, Member::qxAnnotationAnimation_StartYPos, animation, y);
    kit::set(env, Member::qxAnnotationAnimation_EndYPos, animation, y);
    Atom type = kit::A(ob::annotationFields(env, self)->m_strAnimationType);
    // Dispatched on the object, so the kind's own override answers. A type the kind doesn't time
    // gets 0.
    kit::set(env, Member::qxAnnotationAnimation_SegmentDuration, animation,
        kit::callWithFrame(env, Member::qxAnnotation_GetSegmentDuration, self->toAtom(), type));
    kit::call(env, Member::qxAnnotationAnimation_SetEffects, animation, type,
        kit::Ai(env, ob::annotationFields(env, self)->m_nLoopCount));
    return kit::objectOf<tapestry::EventDispatcherObject>(animation);
}

// The answer for a kind without its own timing. The three kinds override it and return 0
// themselves for the types they don't animate.
int32_t qxAnnotation_GetSegmentDuration(SpriteObject*, String*, MethodEnv*) { return 0; }

void qxAnnotation_UpdateTarget(SpriteObject* self, double progress, double code, MethodEnv* env)
{
    Atom me = self->toAtom();
    int32_t t = doubleToInt32(code);
    // The double is compared before any bit is tested: 0.5 converts to the integer 0 but is not
    // appear, and it matches no bit either. Appear ignores the progress and asks for a finished
    // drawing, which gives a spotlight its whole outline and shade at once.
    if (code == ab::kCodeAppear) {
        kit::callWithFrame(env, Member::qxAnnotation_UpdateDraw, me, kit::num(env, 1));
        return;
    }
    const decltype(Member::qxAnnotation_UpdateDraw)* effect = nullptr;
    // One effect runs per step, and the order of the tests decides which. A code of 9 has the fade
    // and stretch bits and runs the fade; 6 has bounce and draw and runs the bounce.
    if (t & ab::kCodeFade)
        effect = &Member::qxAnnotation_UpdateFade;
    else if (t & ab::kCodeStretch)
        effect = &Member::qxAnnotation_UpdateStretch;
    else if (t & ab::kCodeBounce)
        effect = &Member::qxAnnotation_UpdateBounce;
    else if (t & ab::kCodeDraw)
        effect = &Member::qxAnnotation_UpdateDraw;
    // A code with none of the four bits, such as 16, leaves the pointer null and the object
    // untouched. The call is dispatched, so the kind's override runs where there is one.
    if (effect)
        kit::callWithFrame(env, *effect, me, kit::num(env, progress));
}

// The four empty effects are what a kind falls back to when it has no override. The rectangle
// overrides fade and stretch, the spotlight draw, and the arrow fade, bounce and draw; another
// type in the data changes nothing on screen.
void qxAnnotation_UpdateFade(SpriteObject*, double, MethodEnv*) { }
void qxAnnotation_UpdateStretch(SpriteObject*, double, MethodEnv*) { }
void qxAnnotation_UpdateBounce(SpriteObject*, double, MethodEnv*) { }
void qxAnnotation_UpdateDraw(SpriteObject*, double, MethodEnv*) { }

void qxAnnotation_AddToAnnotationSpotlightLayer(SpriteObject* self, MethodEnv* env)
{
    Atom owner = ob::stageObjectFields(env, self)->m_oSlideOwner;
    // Both the owner and its layer may be absent, and the object is then added nowhere. ShowObject
    // uses this path for spotlights in place of the object's own container.
    Atom layer
        = ab::present(owner) ? kit::call(env, Member::qxSlideBase_GetAnnotationSpotlightLayer, owner) : nullObjectAtom;
    if (ab::present(layer))
        kit::call(env, mvmplus::api::Member::DisplayObjectContainer_addChild, layer, self->toAtom());
}

// ---- showing ----

// Only the event information of the arguments is read: a timeline show hands the animation to the
// slide, an action show plays it by itself.
void qxAnnotation_ShowObject(
    SpriteObject* self, String*, int32_t, int32_t, String*, bool, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    namespace so = tapestry::stageobjects;
    Atom me = self->toAtom();
    bool timeline = so::boolOf(ab::infoMember(env, info, Member::qxEventInfo_TimelineEvent));
    int32_t start = so::intOf(ab::infoMember(env, info, Member::qxEventInfo_StartTime));
    int32_t current = so::intOf(ab::infoMember(env, info, Member::qxEventInfo_CurrentTime));
    int32_t seek = so::intOf(ab::infoMember(env, info, Member::qxEventInfo_SeekStartTime));
    Atom owner = ob::stageObjectFields(env, self)->m_oSlideOwner;
    // This test comes before any state is changed, so a show refused on an inactive layer leaves
    // the flags, the alpha and the current animation as they were. An owner that isn't a layer
    // passes.
    if (ab::present(owner) && kit::isA(env, owner, Type::qxSlideLayer)
        && !atomToBoolean(kit::get(env, Member::qxSlideLayer_LayerActive, owner))) {
        tapestry::triggers::trace(env,
            u"WARNING: Showing an object on an inactive layer will have no effect: "
                + so::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, me)));
        return;
    }
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    Atom general = ob::stageObjectFields(env, self)->m_animateAction;
    if (f->m_bOnStage) {
        // An object already on stage is shown again just in one case: its general animation is a
        // transition out that is still running. Without an animation, or with one that runs in or
        // has stopped, the request is dropped.
        if (!ab::present(general) || atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, general))
            || !atomToBoolean(kit::get(env, Member::qxAnimation_Animating, general)))
            return;
    }
    Atom animation = kit::A(qxAnnotation_CreateAnimation(self, start, current, env));
    kit::store(self, &ob::annotationFields(env, self)->m_oAnnotationAnimation, animation);
    // The timeline time at which the animation is over, compared with the seek time below. A start
    // of 1000 and a duration of 333 give 1333. It is kept in 64 bits so that a late start can't
    // overflow.
    int64_t end
        = static_cast<int64_t>(start) + so::intOf(kit::get(env, Member::qxAnnotationAnimation_Duration, animation));
    bool seeking = ab::present(owner) && atomToBoolean(kit::get(env, Member::qxSlideBase_Seeking, owner));
    bool controlled = bool(ob::stageObjectFields(env, self)->m_bActionControlled);
    bool slideIn = ab::present(owner) && atomToBoolean(kit::get(env, Member::qxSlideBase_SlideIn, owner));
    // Control by an action holds the object back, except while the slide is coming in without a
    // seek. If the object is held and the seek time lies past the end, say 5000 against 1333, the
    // timeline show is ignored and the action's result stands.
    bool held = seeking ? controlled : (slideIn ? false : controlled);
    if (held && seek > end)
        return;
    ob::stageObjectFields(env, self)->m_bActionControlled = false;
    // An invisible object isn't put on stage and its flag isn't raised, but its animation is still
    // started below.
    if (bool(ob::stageObjectFields(env, self)->m_bVisible)) {
        f->m_bOnStage = true;
        if (kit::isInstanceOf(env, me, ClassNumber::qxAnnotationSpotlight))
            kit::callWithFrame(env, Member::qxAnnotation_AddToAnnotationSpotlightLayer, me);
        else {
            Atom container = ob::objectSpriteFields(env, self)->m_oObjectParent;
            if (ab::present(container))
                kit::call(env, Member::qxIObjectContainer_AddToStage, container, me);
        }
    }
    // A fade can leave the alpha at 0, so each show that gets this far starts again from the
    // initial value.
    kit::set(env, Member::qxSprite_alpha, me, kit::num(env, ob::stageObjectFields(env, self)->m_nInitAlpha));
    if (bool(ob::stageObjectFields(env, self)->m_bActionMoved)) {
        // An object moved by an action loses that mark on an ordinary show or when the seek time
        // lies before the end. When seeking to the end or beyond, the animation's end point
        // becomes the current position instead, so the object stays where the action put it.
        if (seek < end || !seeking)
            ob::stageObjectFields(env, self)->m_bActionMoved = false;
        else {
            kit::set(env, Member::qxAnnotationAnimation_EndXPos, animation, kit::num(env, f->m_nXPos));
            kit::set(env, Member::qxAnnotationAnimation_EndYPos, animation, kit::num(env, f->m_nYPos));
        }
    }
    // The slide steps this animation, so it is registered with the owner and not played here. The
    // start event carries the timeline's start and current times.
    if (timeline) {
        ob::stageObjectFields(env, self)->m_bActionControlled = false;
        Atom event = kit::construct(env, Type::qxAnimationEvent, kit::textAtom(env, "qx_animate_start"),
            kit::textAtom(env, u""), falseAtom, trueAtom, kit::Ai(env, start), kit::Ai(env, current));
        kit::call(env, Member::qxStageObject_AnimationStart, me, event);
        if (ab::present(owner))
            kit::call(env, Member::qxSlideBase_AddTimelineAnimation, owner, animation);
        return;
    }
    // Marks the object as under the action's control. A later show tests this flag and may be held
    // back by it, so it is set here and cleared on the timeline path.
    ob::stageObjectFields(env, self)->m_bActionControlled = true;
    kit::call(env, Member::qxAnnotationAnimation_PlayAnimation, animation);
}

void qxAnnotation_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    // Places the object from its raw position with its current scale and rotation. The rectangle
    // and the arrow place themselves again at the end of their own redraw, using the initial
    // values; the spotlight keeps this placement.
    kit::callWithFrame(env, Member::qxSprite_OffsetCenter, self->toAtom(), kit::Ai(env, f->m_nRawXPos),
        kit::Ai(env, f->m_nRawYPos), kit::num(env, f->m_nXScale), kit::num(env, f->m_nYScale),
        kit::num(env, f->m_nRotation), trueAtom);
}

void qxAnnotation_Destroy(SpriteObject* self, MethodEnv* env)
{
    // The kinds make the same test before they release their own parts, so a repeated Destroy
    // stops at the outermost level.
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bObjectDestroyed)
        return;
    kit::store(self, &ob::annotationFields(env, self)->m_strStyle, nullptr);
    kit::store(self, &ob::annotationFields(env, self)->m_listColors, nullObjectAtom);
    kit::store(self, &ob::annotationFields(env, self)->m_strAnimationType, nullptr);
    Atom animation = kit::A(ob::annotationFields(env, self)->m_oAnnotationAnimation);
    // The animation was built with this annotation as its target, so it is destroyed before the
    // base takes the object apart, and the reference is cleared so that it isn't used again.
    if (ab::present(animation)) {
        kit::call(env, Member::qxAnnotationAnimation_Destroy, animation);
        kit::store(self, &ob::annotationFields(env, self)->m_oAnnotationAnimation, nullObjectAtom);
    }
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
