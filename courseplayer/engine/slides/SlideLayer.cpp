// qxSlideLayer: showing and hiding with an entrance and exit animation (fly directions, fade,
// "appear" with duration 0, "custom" from the layer's animations), the modal screen, the pause
// of the slide, the hide-others modes, the base objects a top-most layer hides, replay, the
// display set-up and teardown, and the layer's resume text of four chunks (timeline, objects,
// audio, variables).

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxISlide.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayerEvent.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/Slots/qxSlideLayer.h"
#include "generated/courseplayer/engine/qxSlideLayer.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdSlideLayer.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/model/Slots/qdAnimation.h"
#include "generated/courseplayer/model/Slots/qdSlideLayer.h"
#include "generated/courseplayer/model/Slots/qdValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

// Typed access to the slots this class adds. Slots inherited from the slide base and the object
// sprite live in their own structs and are reached through kit::slots with that struct's type.
qxSlideLayerInstanceSlots* slideLayerFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSlideLayerInstanceSlots>(env, self);
}

using namespace tapestry::slides;
using tapestry::SpriteObject;

// Null for a layer whose container is not a slide, so callers test the result or go through
// onSlide, which skips the call then.
Atom layerSlide(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oSlideOwner;
}
Atom layerData(MethodEnv* env, BaseObject* self) { return slideLayerFields(env, self)->m_dataLayer; }
// A missing value reads as empty text, so a null mode can be compared with "oncomplete" without a
// check of its own.
std::u16string layerText(MethodEnv* env, Atom value) { return present(value) ? kit::textOf(env, value) : u""; }
// Looked up on each use and not kept. The clock can be absent, and both users test it before they
// add or remove a manager.
Atom layerClock(MethodEnv* env) { return kit::statics<qxUtilsClassSlots>(env)->GlobalClock; }
// The member of the target, when there is a target.
template <class Method, class... Args>
void callIfPresent(MethodEnv* env, Atom target, const Method& method, Args... args)
{
    // The result of the call is dropped, so this suits only calls made for their effect. The
    // arguments are evaluated by the caller even when the target is missing and nothing is called.
    if (present(target))
        kit::call(env, method, target, args...);
}
// The member of the layer's slide.
template <class Method, class... Args>
void onSlide(MethodEnv* env, BaseObject* self, const Method& method, Args... args)
{
    callIfPresent(env, layerSlide(env, self), method, args...);
}
// A layer counts as on stage as soon as it has a parent. An exit that is still running therefore
// counts too, because the parent goes only when AnimationComplete removes the layer.
bool onStage(MethodEnv* env, BaseObject* self)
{
    return present(kit::get(env, api::Member::DisplayObject_parent, self->toAtom()));
}

// When a show or hide was triggered, as far as its animation needs to know. The defaults describe
// a trigger outside the timeline with no time passed since it fired.
struct Trigger {
    bool timeline = false;
    int32_t start = 0;
    int32_t current = 0;
};

// Copies the three values out of the event info. A missing info gives the defaults, which makes
// the animation start at the present time.
Trigger readInfo(MethodEnv* env, Atom info)
{
    Trigger t;
    if (!present(info))
        return t;
    t.timeline = atomToBoolean(kit::get(env, Member::qxEventInfo_TimelineEvent, info));
    t.start = atomToInt32(kit::get(env, Member::qxEventInfo_StartTime, info));
    t.current = atomToInt32(kit::get(env, Member::qxEventInfo_CurrentTime, info));
    return t;
}

// The modal screen under the layer: made once, put beneath the layer on every show.
void showModalScreen(MethodEnv* env, BaseObject* self)
{
    // Needs the layer to be on stage already, since the screen is placed relative to the layer in
    // its parent.
    Atom me = self->toAtom();
    Atom screen = kit::A(slideLayerFields(env, self)->m_spModalLayer);
    // The rectangle takes the layer's size when it is first made. A later change of size does not
    // redraw it, because the kept sprite is used again.
    if (!present(screen)) {
        screen = kit::construct(env, api::Type::Sprite);
        auto* f = tapestry::engine::spriteFields(self, env);
        Atom graphics = kit::get(env, api::Member::Sprite_graphics, screen);
        // The fill has alpha 0, so it can't be seen, yet it still gives the sprite an area that
        // the pointer can hit.
        kit::call(env, api::Member::Graphics_beginFill, graphics, kit::Ai(env, 0xFF0000), kit::num(env, 0));
        kit::call(env, api::Member::Graphics_drawRect, graphics, kit::Ai(env, 0), kit::Ai(env, 0),
            kit::Ai(env, f->m_nWidth), kit::Ai(env, f->m_nHeight));
        kit::call(env, api::Member::Graphics_endFill, graphics);
        kit::store(self, &slideLayerFields(env, self)->m_spModalLayer, screen);
    }
    // A new screen takes the layer's own index and pushes the layer up by one: with the layer at
    // 3, the screen goes to 3 and the layer to 4. It so covers what lies below but not the layer.
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, me);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, parent, screen,
            kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, parent, me));
    // Counted on every call, not just when the screen is made. The matching decrement comes when
    // the exit finishes, or from ClearModalLayer if the screen is still on display.
    onSlide(env, self, Member::qxSlide_IncrementModalCount);
}

// Prepares the transition animation for a show (start values moved) or a hide (end values).
void prepareAnimation(MethodEnv* env, BaseObject* self, const Trigger& t, String* animationId, int32_t duration,
    String* transition, int32_t direction, bool in)
{
    // Only fills in the animation's values; the caller starts it afterwards. The same animation
    // object serves both directions, and AnimationStart and AnimationComplete later tell them
    // apart by the TransitionIn value set here.
    Atom me = self->toAtom();
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    if (!present(animation))
        return;
    // A null transition becomes empty effects text, which matches neither "custom" nor "appear"
    // and so keeps the given duration.
    std::u16string effects = transition ? kit::units(transition) : u"";
    kit::call(env, Member::qxAnimation_SetEffects, animation, kit::textAtom(env, effects));
    int32_t now = atomToInt32(kit::callStatic(env, Member::qxUtils_static_GetTime));
    // Moves the start back by the time already passed since the trigger. With start 5000, current
    // 5200 and now 90000 the result is 89800, so the animation is 200 into its run at once.
    // Without event info both times are 0 and the result is simply now.
    kit::set(env, Member::qxAnimation_StartTime, animation, kit::Ai(env, t.start - t.current + now));
    kit::set(env, Member::qxAnimation_TransitionIn, animation, kit::A(in));
    // A custom transition takes its course and its duration from the layer's animation data, so
    // the duration and direction arguments are ignored and the values below are not touched. The
    // layer's scale goes back to 1 first.
    if (effects == u"custom") {
        kit::set(env, Member::qxSlideBase_scaleX, me, kit::num(env, 1));
        kit::set(env, Member::qxSlideBase_scaleY, me, kit::num(env, 1));
        Atom data = kit::call(env, Member::qxSlideBase_GetAnimationDataById, me,
            animationId ? kit::A(animationId) : kit::textAtom(env, ""));
        // Without matching data the id is traced and the animation keeps the data and duration it
        // had; the effects, start time and direction of travel are already set by then.
        if (present(data)) {
            kit::set(env, Member::qxAnimation_AnimationData, animation, data);
            kit::set(env, Member::qxAnimation_Duration, animation,
                kit::fieldOf(env, data, TAPESTRY_SLOT(qdAnimationInstanceSlots, duration)));
        } else
            triggers::trace(
                env, u"No matching slide layer animation for " + (animationId ? kit::units(animationId) : u"null"));
        return;
    }
    kit::set(env, Member::qxAnimation_TriggerTime, animation, kit::Ai(env, t.start));
    // "appear" still goes through the animation, with duration 0, so it uses the same start and
    // complete handling as the other transitions.
    kit::set(env, Member::qxAnimation_Duration, animation, kit::Ai(env, effects == u"appear" ? 0 : duration));
    // From here on both ends are put to neutral: position and rotation 0, alpha and scale 1.
    // Values left by an earlier fly or fade on the same animation would otherwise show up in this
    // one.
    kit::set(env, Member::qxAnimation_StartXPos, animation, kit::Ai(env, 0));
    kit::set(env, Member::qxAnimation_StartYPos, animation, kit::Ai(env, 0));
    kit::set(env, Member::qxAnimation_EndRotation, animation, kit::Ai(env, 0));
    kit::set(env, Member::qxAnimation_EndXPos, animation, kit::num(env, 0));
    kit::set(env, Member::qxAnimation_EndYPos, animation, kit::num(env, 0));
    kit::set(env, Member::qxAnimation_StartAlpha, animation, kit::num(env, 1));
    kit::set(env, Member::qxAnimation_EndAlpha, animation, kit::num(env, 1));
    kit::set(env, Member::qxAnimation_StartXScale, animation, kit::num(env, 1));
    kit::set(env, Member::qxAnimation_StartYScale, animation, kit::num(env, 1));
    kit::set(env, Member::qxAnimation_EndXScale, animation, kit::num(env, 1));
    kit::set(env, Member::qxAnimation_EndYScale, animation, kit::num(env, 1));
    Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    // Without a container or a rectangle both sizes stay 0, and a fly from or to the right or
    // bottom then covers no distance.
    Atom rect = present(container) ? kit::call(env, Member::qxIObjectContainer_GetRect, container) : nullObjectAtom;
    double rectWidth
        = present(rect) ? kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width))) : 0;
    double rectHeight = present(rect)
        ? kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height)))
        : 0;
    auto* f = tapestry::engine::spriteFields(self, env);
    // The layer's own size serves the left and top edges, where it must move by its full extent to
    // be out of sight. The container's size serves the right and bottom edges.
    double width = f->m_nWidth;
    double height = f->m_nHeight;
    // Tested after the effects were set above. One end of the movement stays at 0, the layer's
    // resting place, and the other is moved off the area.
    if (atomToBoolean(kit::get(env, Member::qxAnimation_FlyEnabled, animation))) {
        // An entrance starts off the area (whole pixels), an exit ends there.
        auto put = [&](const auto& start, const auto& end, double value) {
            // Entrance and exit differ in rounding: a right edge of 720.5 gives a start of 720 for
            // an entrance but an end of 720.5 for an exit.
            if (in)
                kit::set(env, start, animation, kit::Ai(env, doubleToInt32(value)));
            else
                kit::set(env, end, animation, kit::num(env, value));
        };
        // The direction is a set of bits: 1 left, 2 right, 4 top, 8 bottom. One horizontal and one
        // vertical bit can combine, so 5 uses the top left corner: with a 720 by 540 layer, -720
        // and -540. Within a pair the lower bit wins, so 3 acts like 1, and 0 leaves the layer in
        // place.
        if (direction & 1)
            put(Member::qxAnimation_StartXPos, Member::qxAnimation_EndXPos, -width);
        else if (direction & 2)
            put(Member::qxAnimation_StartXPos, Member::qxAnimation_EndXPos, rectWidth);
        if (direction & 4)
            put(Member::qxAnimation_StartYPos, Member::qxAnimation_EndYPos, -height);
        else if (direction & 8)
            put(Member::qxAnimation_StartYPos, Member::qxAnimation_EndYPos, rectHeight);
    }
    // Checked apart from the fly, so a transition can do both. An entrance starts at alpha 0 and
    // an exit ends there; the other end keeps the 1 set above.
    if (atomToBoolean(kit::get(env, Member::qxAnimation_FadeEnabled, animation)))
        kit::set(env, in ? Member::qxAnimation_StartAlpha : Member::qxAnimation_EndAlpha, animation, kit::num(env, 0));
}

// The objects the data lists to hide while the layer is top-most.
template <class Each> void eachHiddenObject(MethodEnv* env, BaseObject* self, Each each)
{
    // Calls the given function for each listed reference until it returns false. A missing list
    // means no calls at all.
    Atom refs
        = kit::fieldIfAny(env, layerData(env, self), TAPESTRY_SLOT(qdSlideLayerInstanceSlots, hideobjectsondisplay));
    for (uint32_t i = 0; present(refs) && i < kit::lengthOf(env, refs); ++i) {
        Atom ref = kit::itemOf(env, refs, i);
        if (!present(ref))
            continue;
        // A reference is resolved in two steps: its type and value give a text, and that text is
        // looked up as an object seen from this layer. This is done anew on each walk, so the
        // result follows the present state of the slide.
        Atom text = kit::call(env, Member::qxObjectSprite_GetValue, self->toAtom(),
            kit::fieldOf(env, ref, TAPESTRY_SLOT(qdValueRefInstanceSlots, type)),
            kit::fieldOf(env, ref, TAPESTRY_SLOT(qdValueRefInstanceSlots, value)));
        Atom object = kit::call(env, Member::qxObjectSprite_GetObjectByReference, self->toAtom(),
            kit::textAtom(env, layerText(env, text)), trueAtom);
        // A reference that leads to no stage object is passed on as null and not dropped, so the
        // caller decides: ShouldHideObject goes on to the next one, while HideBaseObjects and
        // RestoreBaseObjects end their walk there.
        if (!each(kit::isInstanceOf(env, object, ClassNumber::qxStageObject) ? object : nullObjectAtom))
            return;
    }
}

} // namespace

// Fills the class's constants for the hide-others modes. ShowSlideLayer, HideSlideLayer and
// AnimationComplete compare with literals of the same text, so a changed value must be changed in
// both places.
void qxSlideLayer_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeString(self, &kit::classSlots<qxSlideLayerClassSlots>(self)->NEVER, kit::newText(env, "never"));
    kit::storeString(self, &kit::classSlots<qxSlideLayerClassSlots>(self)->ON_START, kit::newText(env, "onstart"));
    kit::storeString(
        self, &kit::classSlots<qxSlideLayerClassSlots>(self)->ON_COMPLETE, kit::newText(env, "oncomplete"));
}

// The layer's own slots are filled before the base constructor runs, so any layer member reached
// from there finds them set.
void qxSlideLayer_constructor(SpriteObject* self, Atom handler, Atom data, Atom container, Atom, MethodEnv* env)
{
    Atom me = self->toAtom();
    // A negative time means that no preview start is wanted; ShowSlideLayer seeks only from 0
    // upwards.
    slideLayerFields(env, self)->m_nPreviewStartTime = -1;
    slideLayerFields(env, self)->m_nLayerPos = -1;
    // Makes the first InitDisplay reset the layer before it is shown.
    slideLayerFields(env, self)->m_bFirstShow = true;
    slideLayerFields(env, self)->m_bViewed = false;
    slideLayerFields(env, self)->m_bLayerActive = false;
    kit::storeObject(self, &slideLayerFields(env, self)->m_spModalLayer, nullptr);
    kit::storeString(self, &slideLayerFields(env, self)->m_strHideOthers, kit::newText(env, ""));
    kit::storeCoerced(self, &slideLayerFields(env, self)->m_dataLayer, data);
    // A copy that Depth can change later, while InitDepth keeps reading the value in the data.
    slideLayerFields(env, self)->m_nDepth
        = atomToInt32(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideLayerInstanceSlots, depth)));
    kit::constructBase(env, self, { handler, data, container, falseAtom });
    // The slide argument is stored first and then replaced by the container taken as a slide:
    // a layer whose container is no slide has no owner.
    kit::storeCoerced(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oSlideOwner,
        kit::isInstanceOf(env, container, ClassNumber::qxSlide) ? container : nullObjectAtom);
    // Both calls come after the owner is settled, so members that forward to the slide, such as
    // the width and height, already work.
    kit::call(env, Member::qxSlideBase_InitSlideBase, me);
    kit::call(env, Member::qxSlideBase_InitializeSlide, me);
}

// Extends the base type by one path step, so a base of "a/b" becomes "a/b/slidelayer". A null base
// counts as empty text and gives "/slidelayer".
String* qxSlideLayer_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxSlideBase_ObjectType, self);
    return kit::newText(env, layerText(env, base) + u"/slidelayer");
}

// A layer reports the size of its slide, not of its own content, and 0 when it has no slide.
double qxSlideLayer_width_get(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide) ? kit::toNumber(kit::get(env, Member::qxSprite_width, slide)) : 0;
}
double qxSlideLayer_height_get(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide) ? kit::toNumber(kit::get(env, Member::qxSprite_height, slide)) : 0;
}
// Custom events are raised on the slide, not on the layer. Without a slide the event is dropped.
void qxSlideLayer_TriggerCustomSlideEvent(SpriteObject* self, String* name, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    onSlide(env, self, Member::qxSlideBase_TriggerCustomSlideEvent, kit::A(name), info);
}
// Layers share the slide's drag layer, so an object dragged from a layer moves in the same
// container as one dragged from the slide. Null without a slide.
tapestry::DisplayObjectContainer* qxSlideLayer_GetDragLayer(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide)
        ? kit::objectOf<tapestry::DisplayObjectContainer>(kit::call(env, Member::qxSlideBase_GetDragLayer, slide))
        : nullptr;
}
// The slide does the search. Callers must be ready for null, not an empty array, when the layer
// has no slide.
ArrayObject* qxSlideLayer_GetCollidingObjectsDrop(
    SpriteObject* self, Atom object, tapestry::RectangleObject* rect, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide) ? kit::objectOf<ArrayObject>(
               kit::call(env, Member::qxSlideBase_GetCollidingObjectsDrop, slide, object, kit::A(rect)))
                          : nullptr;
}
// The slide decides, as it knows its layers and their modal state. A layer without a slide counts
// as accessible.
bool qxSlideLayer_IsAccessible(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return !present(slide) || atomToBoolean(kit::call(env, Member::qxSlide_IsLayerAccessible, slide, self->toAtom()));
}

// The flag goes down before the base method runs, so code reached from there already sees the
// layer as inactive.
void qxSlideLayer_RemoveFromStage(SpriteObject* self, MethodEnv* env)
{
    slideLayerFields(env, self)->m_bLayerActive = false;
    kit::callSuper(env, Member::qxSprite_RemoveFromStage, self);
}

// Takes effect at the next show that brings the layer on stage, not at once. The value is not
// cleared by that show, so it applies to later ones too until it is set to a negative number.
void qxSlideLayer_SetPreviewStartTime(SpriteObject* self, int32_t time, MethodEnv* env)
{
    slideLayerFields(env, self)->m_nPreviewStartTime = time;
}
int32_t qxSlideLayer_Depth_get(SpriteObject* self, MethodEnv* env) { return slideLayerFields(env, self)->m_nDepth; }
void qxSlideLayer_Depth_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slideLayerFields(env, self)->m_nDepth = value;
}
// Reads the depth given in the data, whatever Depth was set to since.
int32_t qxSlideLayer_InitDepth_get(SpriteObject* self, MethodEnv* env)
{
    return atomToInt32(kit::fieldIfAny(env, layerData(env, self), TAPESTRY_SLOT(qdSlideLayerInstanceSlots, depth)));
}
bool qxSlideLayer_LayerActive_get(SpriteObject* self, MethodEnv* env)
{
    return slideLayerFields(env, self)->m_bLayerActive;
}
void qxSlideLayer_LayerActive_set(SpriteObject* self, bool value, MethodEnv* env)
{
    slideLayerFields(env, self)->m_bLayerActive = value;
}
int32_t qxSlideLayer_LayerPosition_get(SpriteObject* self, MethodEnv* env)
{
    return slideLayerFields(env, self)->m_nLayerPos;
}
void qxSlideLayer_LayerPosition_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slideLayerFields(env, self)->m_nLayerPos = value;
}
// Read from the data on each call. The pause count is raised on show and lowered after the exit by
// this same answer, so the value must not change while the layer is up.
bool qxSlideLayer_PauseParent_get(SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(
        kit::fieldIfAny(env, layerData(env, self), TAPESTRY_SLOT(qdSlideLayerInstanceSlots, pauseparent)));
}
// As with PauseParent, the raise and the decrement of the slide's modal count both depend on this
// value and stay in step only while it is constant.
bool qxSlideLayer_Modal_get(SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(kit::fieldIfAny(env, layerData(env, self), TAPESTRY_SLOT(qdSlideLayerInstanceSlots, modal)));
}

// Used in the teardown of a layer that may still be up. HideSlideLayer takes the screen off itself
// and leaves the decrement to AnimationComplete, so a screen without a parent ends the method here
// and the count is not lowered twice.
void qxSlideLayer_ClearModalLayer(SpriteObject* self, MethodEnv* env)
{
    Atom screen = kit::A(slideLayerFields(env, self)->m_spModalLayer);
    if (!present(screen))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, screen);
    if (!present(parent))
        return;
    kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, screen);
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_nModalCount = 1;
    onSlide(env, self, Member::qxSlide_DecrementModalCount);
}

// Brings the layer on stage, prepares its content and then starts the entrance. The rest, such as
// starting the timeline, waits for AnimationComplete.
void qxSlideLayer_ShowSlideLayer(SpriteObject* self, String* animationId, int32_t duration, String* transition,
    int32_t direction, String* hideOthers, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    Atom me = self->toAtom();
    std::u16string mode = hideOthers ? kit::units(hideOthers) : u"";
    // Kept because the mode is needed again after this call: AnimationComplete and HideSlideLayer
    // both look for "oncomplete".
    kit::storeString(self, &slideLayerFields(env, self)->m_strHideOthers, kit::newText(env, mode));
    Trigger t = readInfo(env, info);
    // These two modes hide the other layers before the entrance, even if this layer is already up.
    // "oncomplete" waits until the entrance has finished.
    if (mode == u"onstart" || mode == u"true")
        onSlide(env, self, Member::qxISlide_HideAllSlideLayers, me, falseAtom);
    // A layer already up is just raised. Leaving here keeps the modal and pause counts from going
    // up a second time, and no new animation or event follows.
    if (onStage(env, self)) {
        onSlide(env, self, Member::qxSlide_MoveLayerToTop, me);
        return;
    }
    // Must come before the modal screen, which needs the layer's parent and its index there.
    onSlide(env, self, Member::qxSlide_AddLayerToStage, me);
    slideLayerFields(env, self)->m_bLayerActive = true;
    // Sets up the timeline and puts resumed state back before the entrance can show the content.
    kit::call(env, Member::qxSlideLayer_InitDisplay, me);
    if (atomToBoolean(kit::get(env, Member::qxSlideLayer_Modal, me)))
        showModalScreen(env, self);
    // Taken back in AnimationComplete once the exit has ended, so the slide stays paused through
    // the whole exit.
    if (atomToBoolean(kit::get(env, Member::qxSlideLayer_PauseParent, me)))
        onSlide(env, self, Member::qxSlide_IncrementPauseCount);
    prepareAnimation(env, self, t, animationId, duration, transition, direction, true);
    Atom slide = layerSlide(env, self);
    if (present(slide))
        kit::set(env, Member::qxSlide_TopMostLayer, slide, me);
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    // A show from the timeline hands the animation to the slide's timeline and calls
    // AnimationStart directly. This needs the TransitionIn value that prepareAnimation has just
    // set, or the call would be taken for an exit. Otherwise the animation is played on its own.
    if (t.timeline) {
        kit::call(env, Member::qxSlideLayer_AnimationStart, me, nullObjectAtom);
        onSlide(env, self, Member::qxSlideBase_AddTimelineAnimation, animation);
    } else if (present(animation))
        kit::call(env, Member::qxAnimation_PlayAnimation, animation);
    int32_t preview = slideLayerFields(env, self)->m_nPreviewStartTime;
    // A preview start jumps into the layer's time: animations are paused, moved to the wanted time
    // and then played from there. A time of 0 is valid and also seeks.
    if (preview >= 0) {
        kit::call(env, Member::qxSlideBase_PauseSlideAnimations, me, trueAtom, trueAtom);
        kit::call(env, Member::qxSlideBase_SeekSlide, me, kit::Ai(env, preview));
        kit::call(env, Member::qxSlideBase_PlaySlideAnimations, me);
    }
    // Sent last, when the layer is on stage and its entrance has been handed over or started. It
    // doesn't wait for the entrance to end.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxSlideLayerEvent, kit::textAtom(env, "show_slidelayer"), falseAtom, falseAtom));
}

// Brings a running transition to its end at once and does nothing when none is running, so it can
// be called at any time.
void qxSlideLayer_CompleteAnimation(SpriteObject* self, MethodEnv* env)
{
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    if (present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_Animating, animation)))
        kit::call(env, Member::qxAnimation_CompleteAnimation, animation);
}

// Starts the exit and leaves the layer on stage while it runs. AnimationComplete then removes it
// and lowers the counts.
void qxSlideLayer_HideSlideLayer(SpriteObject* self, String* animationId, int32_t duration, String* transition,
    int32_t direction, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    Atom me = self->toAtom();
    Trigger t = readInfo(env, info);
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    // Hiding this layer while its animation still runs must not lose the "oncomplete" mode, so the
    // other layers are hidden here before the animation is cut short.
    if (present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_Animating, animation))
        && layerText(env, kit::A(slideLayerFields(env, self)->m_strHideOthers)) == u"oncomplete")
        onSlide(env, self, Member::qxISlide_HideAllSlideLayers, me, falseAtom);
    // Comes before the stage test because the running animation may itself be an exit, whose
    // completion takes the layer off the stage. The test below then ends this call.
    kit::call(env, Member::qxSlideLayer_CompleteAnimation, me);
    if (!onStage(env, self))
        return;
    // Saved before the animations are paused and the exit begins, so the text holds the layer's
    // state at the moment of the hide.
    kit::call(env, Member::qxSlideLayer_BuildResumeData, me);
    kit::call(env, Member::qxSlideBase_PauseSlideAnimations, me, trueAtom, trueAtom);
    kit::call(env, Member::qxSlideLayer_CloseLayerWebObjects, me);
    Atom screen = kit::A(slideLayerFields(env, self)->m_spModalLayer);
    // The screen goes at the start of the exit, so it no longer covers the slide while the layer
    // leaves. The slide's modal count stays up until AnimationComplete.
    if (present(screen) && present(kit::get(env, api::Member::DisplayObject_parent, screen)))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild,
            kit::get(env, api::Member::DisplayObject_parent, screen), screen);
    prepareAnimation(env, self, t, animationId, duration, transition, direction, false);
    // Read again, as the calls since the first read could have changed the slot.
    animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    // Unlike in a show, AnimationStart is not called here for a timeline trigger.
    if (t.timeline)
        onSlide(env, self, Member::qxSlideBase_AddTimelineAnimation, animation);
    else if (present(animation))
        kit::call(env, Member::qxAnimation_PlayAnimation, animation);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxSlideLayerEvent, kit::textAtom(env, "hide_slidelayer"), falseAtom, falseAtom));
}

// The event is not used, so callers in this class pass null. TransitionIn alone tells entrance
// from exit, and a layer without an animation is handled as leaving.
void qxSlideLayer_AnimationStart(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    if (present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, animation))) {
        // From now on BuildResumeData has something worth saving; it does nothing for a layer that
        // was never viewed.
        slideLayerFields(env, self)->m_bViewed = true;
        kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTransitioningIn = true;
        dispatchAction(env, me, "ontransitionin", me);
        return;
    }
    // Cleared when the exit begins, so ReplaySlide has no effect on a leaving layer.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = false;
    // The layer's own timeline stands still during the exit, before the actions for
    // "ontransitionout" run.
    callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_PauseAnimation, falseAtom);
    dispatchAction(env, me, "ontransitionout", me);
}

// Ends either direction: an entrance sets the layer going, an exit takes it down and undoes what
// the show had counted.
void qxSlideLayer_AnimationComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    if (present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, animation))) {
        // Both flags change before the actions run, so an action that asks for a replay finds the
        // layer fully in.
        kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = true;
        kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTransitioningIn = false;
        dispatchAction(env, me, "ontransitionincomplete", me);
        // The timeline starts only now, after the entrance, and before "onslidestart", so actions
        // on that event meet a running timeline.
        callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_PlayAnimation);
        dispatchAction(env, me, "onslidestart", me);
        kit::call(env, Member::qxSlideBase_NotifyTimelineUpdate, me);
        onSlide(env, self, Member::qxSlideBase_UpdateDropZones);
        // The point that the "oncomplete" mode waits for: the others stay visible beneath until
        // this layer has fully arrived.
        if (layerText(env, kit::A(slideLayerFields(env, self)->m_strHideOthers)) == u"oncomplete")
            onSlide(env, self, Member::qxISlide_HideAllSlideLayers, me, trueAtom);
        return;
    }
    // Runs while the layer still has its parent, so actions on this event find it on the display
    // list.
    dispatchAction(env, me, "ontransitionoutcomplete", me);
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, me);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, me);
    // Answers the increment made by showModalScreen, even though HideSlideLayer has already
    // removed the screen itself.
    if (atomToBoolean(kit::get(env, Member::qxSlideLayer_Modal, me)))
        onSlide(env, self, Member::qxSlide_DecrementModalCount);
    if (atomToBoolean(kit::get(env, Member::qxSlideLayer_PauseParent, me)))
        onSlide(env, self, Member::qxSlide_DecrementPauseCount);
    // Without resume the layer is put back now, so the next show begins afresh. With resume it
    // keeps its state.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled)
        kit::call(env, Member::qxSlideLayer_ResetSlideLayer, me);
    // Done after the removal, so the slide works out its drop zones without this layer.
    onSlide(env, self, Member::qxSlideBase_UpdateDropZones);
}

// Prepares the content for a show. The order matters: the timeline's resume data first, then its
// display, then the state of the objects, audio and variables.
void qxSlideLayer_InitDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTimelineComplete = false;
    // The timeline's chunk stands first in the resume text, so this one chunk is enough here.
    // RestoreResumeData deals with the other three.
    Atom first
        = kit::construct(env, Type::qxChunk, kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData));
    callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_SetResumeData,
        kit::get(env, Member::qxChunk_Data, first));
    // Needed just once. Later shows start from the reset at the end of the previous exit, or from
    // the state kept for resume.
    if (slideLayerFields(env, self)->m_bFirstShow) {
        kit::call(env, Member::qxSlideLayer_ResetSlideLayer, me);
        slideLayerFields(env, self)->m_bFirstShow = false;
    }
    // Lets the clock drive the layer's action animations. The manager stays registered through a
    // hide and is taken off in KillSlideDisplay.
    Atom clock = layerClock(env);
    if (present(clock))
        kit::call(env, Member::qxGlobalClock_AddAnimationManager, clock,
            kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oActionAnimationManager);
    callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_InitDisplay);
    // Last, so that restored values are not overwritten by the reset or by the timeline's set-up.
    kit::call(env, Member::qxSlideLayer_RestoreResumeData, me);
}

// Takes up a layer that is already on stage, without an entrance: it applies the modal and pause
// counts as a show does and marks the layer as coming in.
void qxSlideLayer_ResumeSlideLayer(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (atomToBoolean(kit::get(env, Member::qxSlideLayer_Modal, me)))
        showModalScreen(env, self);
    if (atomToBoolean(kit::get(env, Member::qxSlideLayer_PauseParent, me)))
        onSlide(env, self, Member::qxSlide_IncrementPauseCount);
    // Position 0, 0 is where an entrance would have ended.
    kit::set(env, Member::qxSprite_x, me, kit::num(env, 0));
    kit::set(env, Member::qxSprite_y, me, kit::num(env, 0));
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    // Must precede AnimationStart, which would otherwise take the exit branch if the last
    // transition was a hide.
    if (present(animation))
        kit::set(env, Member::qxAnimation_TransitionIn, animation, trueAtom);
    kit::call(env, Member::qxSlideLayer_AnimationStart, me, nullObjectAtom);
}

// Restarts the content in place, with no exit or entrance. The flag argument is not used.
void qxSlideLayer_ReplaySlide(SpriteObject* self, bool, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Requires replay to be enabled, the entrance to be finished and the objects to be ready; in
    // other states the call is ignored.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bEnableReplay
        || !kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn
        || !kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady)
        return;
    kit::call(env, Member::qxSlideLayer_CloseLayerWebObjects, me);
    kit::call(env, Member::qxSlideLayer_ResetSlideLayer, me);
    callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_PlayAnimation);
    kit::call(env, Member::qxSlideBase_NotifyTimelineUpdate, me);
}

// Returns the content to its start and leaves the timeline paused. A caller that wants it to run,
// such as ReplaySlide, must play it afterwards.
void qxSlideLayer_ResetSlideLayer(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::call(env, Member::qxSlideBase_ResetObjects, me);
    kit::call(env, Member::qxSlideBase_ResetVariables, me);
    // Paused before the reset, so the timeline does not run on from the time it is put back to.
    callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_PauseAnimation, falseAtom);
    callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_Reset);
    callIfPresent(env, slideBaseFields(env, self)->m_oActionAnimationManager, Member::qxAnimationManager_Reset);
}

// Compares by identity with each resolved object and stops at the first match. References that
// resolve to nothing are passed over.
bool qxSlideLayer_ShouldHideObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    bool found = false;
    eachHiddenObject(env, self, [&](Atom listed) {
        found = present(listed) && listed == object;
        return !found;
    });
    return found;
}

// Walks the list from the data and takes the objects off the stage. The walk ends at the first
// reference that resolves to nothing, and RestoreBaseObjects ends at the same condition.
void qxSlideLayer_HideBaseObjects(SpriteObject* self, MethodEnv* env)
{
    eachHiddenObject(env, self, [&](Atom object) {
        if (!present(object))
            return false;
        // Only objects on display are marked. One that was already off stage for another reason
        // stays unmarked, so RestoreBaseObjects will not bring it up by mistake.
        if (present(kit::get(env, api::Member::DisplayObject_parent, object))) {
            kit::set(env, Member::qxStageObject_HiddenByLayer, object, trueAtom);
            kit::call(env, Member::qxStageObject_RemoveFromStage, object);
        }
        return true;
    });
}

void qxSlideLayer_RestoreBaseObjects(SpriteObject* self, MethodEnv* env)
{
    eachHiddenObject(env, self, [&](Atom object) {
        if (!present(object))
            return false;
        // The mark, not the list alone, decides what comes back, so a second call changes nothing.
        if (atomToBoolean(kit::get(env, Member::qxStageObject_HiddenByLayer, object))) {
            // Cleared before the object is added, so the container and the object no longer see it
            // as hidden by a layer. It is cleared even when there is no container to add it to.
            kit::set(env, Member::qxStageObject_HiddenByLayer, object, falseAtom);
            Atom container = kit::get(env, Member::qxIObject_ObjectParent, object);
            if (present(container))
                kit::call(env, Member::qxIObjectContainer_AddToStage, container, object);
        }
        return true;
    });
}

// Takes down the display but keeps the layer object itself. The ready flag makes a repeated call
// harmless, which matters because Destroy calls this too.
void qxSlideLayer_KillSlideDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bDisplayReady)
        return;
    // Stopped first, so the transition does not go on working on objects that are being removed.
    callIfPresent(env, slideBaseFields(env, self)->m_animateAction, Member::qxAnimation_StopAnimation);
    // The flags go down before the teardown, which keeps ReplaySlide from starting on half-removed
    // content.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = false;
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bDisplayReady = false;
    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = false;
    callIfPresent(env, slideBaseFields(env, self)->m_oTimeline, Member::qxTimeline_KillTimeline);
    callIfPresent(env, slideBaseFields(env, self)->m_oActionAnimationManager, Member::qxAnimationManager_Reset);
    Atom clock = layerClock(env);
    // Undoes the registration from InitDisplay; otherwise the clock would keep hold of the manager
    // of a layer whose display is gone.
    if (present(clock))
        kit::call(env, Member::qxGlobalClock_RemoveAnimationManager, clock,
            kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oActionAnimationManager);
    kit::call(env, Member::qxSlideBase_DestroySlideObjects, me);
    // Lowers the slide's modal count if the layer is torn down while its screen is still up.
    kit::call(env, Member::qxSlideLayer_ClearModalLayer, me);
    kit::call(env, Member::qxSlideBase_RemoveChildObjects, me);
    // Lets go of the list, whose entries belong to the objects just destroyed.
    kit::storeObject(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrFocusObjects, nullptr);
    callIfPresent(env, kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager),
        Member::qxVariableManager_ResetVariables);
    // The event is sent only in debug mode, once the teardown is done.
    if (debugMode(env, kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler))
        dispatchPlain(env, me, "killdisplay");
}

// Closes web objects by id through the action handler. Without a list or a handler the loop does
// not run. The ids stay in the list.
void qxSlideLayer_CloseLayerWebObjects(SpriteObject* self, MethodEnv* env)
{
    Atom ids = kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrWebObjects);
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    for (uint32_t i = 0; present(ids) && present(handler) && i < kit::lengthOf(env, ids); ++i)
        kit::call(env, Member::qxActionHandler_CloseWebObject, handler, kit::itemOf(env, ids, i));
}

// The display goes first, since its teardown still uses the timeline, animation manager and slide
// that the base class holds.
void qxSlideLayer_Destroy(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxSlideLayer_KillSlideDisplay, self->toAtom());
    kit::callSuper(env, Member::qxSlideBase_Destroy, self);
}

// ---- resume text: the timeline's, the objects', the audio's and the variables' chunks ----

void qxSlideLayer_BuildResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // A layer that was never viewed keeps the text it has, so data given by SetResumeData survives
    // until the layer is shown.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled || !slideLayerFields(env, self)->m_bViewed)
        return;
    Atom objects = kit::call(env, Member::qxSlideBase_BuildObjectResumeData, me);
    Atom audio = kit::call(env, Member::qxSlideBase_BuildAudioResumeData, me);
    Atom variables = kit::call(env, Member::qxSlideBase_BuildVariableResumeData, me);
    Atom timeline = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline;
    // A layer without a timeline gives empty text, which still becomes a chunk.
    Atom timelineText
        = present(timeline) ? kit::call(env, Member::qxTimeline_GetResumeData, timeline) : kit::textAtom(env, "");
    std::u16string text;
    // The order here is the order in which the text is read back. Missing pieces are written as
    // empty chunks, so there are four in every case and a later one never moves into an earlier
    // place.
    for (Atom piece : { timelineText, objects, audio, variables })
        text += layerText(env,
            kit::callStatic(env, Member::qxChunk_static_CreateChunk, present(piece) ? piece : kit::textAtom(env, "")));
    kit::storeString(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData, kit::newText(env, text));
}

// Runs at the end of InitDisplay, and only when resume is enabled and there is text.
void qxSlideLayer_RestoreResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom text = kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData);
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled || layerText(env, text).empty())
        return;
    // Each chunk is cut from the remainder of the one before, so all four must be opened in order
    // to reach the last. The timeline's own data is not used here, as InitDisplay has already
    // passed it on.
    Atom timeline = kit::construct(env, Type::qxChunk, text);
    Atom objects = kit::construct(env, Type::qxChunk, kit::get(env, Member::qxChunk_Remainder, timeline));
    Atom audio = kit::construct(env, Type::qxChunk, kit::get(env, Member::qxChunk_Remainder, objects));
    Atom variables = kit::construct(env, Type::qxChunk, kit::get(env, Member::qxChunk_Remainder, audio));
    kit::call(env, Member::qxSlideBase_RestoreObjectData, me, kit::get(env, Member::qxChunk_Data, objects));
    kit::call(env, Member::qxSlideBase_RestoreAudioData, me, kit::get(env, Member::qxChunk_Data, audio));
    kit::call(env, Member::qxSlideBase_RestoreVariableData, me, kit::get(env, Member::qxChunk_Data, variables));
}

// Takes saved text before the layer is shown. It is stored even when resume is off; the objects
// and variables get their part at once, while the timeline and audio wait for InitDisplay.
void qxSlideLayer_SetResumeData(SpriteObject* self, String* text, MethodEnv* env)
{
    Atom stored = text ? kit::A(text) : kit::textAtom(env, "");
    kit::storeString(
        self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData, kit::textOrNull(env, stored));
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled || layerText(env, stored).empty())
        return;
    Atom timeline = kit::construct(env, Type::qxChunk, stored);
    Atom objects = kit::construct(env, Type::qxChunk, kit::get(env, Member::qxChunk_Remainder, timeline));
    Atom audio = kit::construct(env, Type::qxChunk, kit::get(env, Member::qxChunk_Remainder, objects));
    Atom variables = kit::construct(env, Type::qxChunk, kit::get(env, Member::qxChunk_Remainder, audio));
    Atom rest = kit::get(env, Member::qxChunk_Data, objects);
    Atom list = kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrObjects);
    // The objects' data is itself a row of chunks, one for each object with resume enabled, in
    // list order. If the second of three objects has it disabled, the first chunk goes to the
    // first object and the second chunk to the third.
    for (uint32_t i = 0; present(list) && i < kit::lengthOf(env, list); ++i) {
        Atom object = kit::itemOf(env, list, i);
        if (!present(object) || !atomToBoolean(kit::get(env, Member::qxStageObject_ResumeEnabled, object)))
            continue;
        Atom chunk = kit::construct(env, Type::qxChunk, rest);
        kit::call(env, Member::qxStageObject_SetResumeDataLimited, object, kit::get(env, Member::qxChunk_Data, chunk));
        // Moves on only after an object has taken its chunk, so skipped objects do not use one up.
        rest = kit::get(env, Member::qxChunk_Remainder, chunk);
    }
    callIfPresent(env, kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager),
        Member::qxVariableManager_SetResumeData, kit::get(env, Member::qxChunk_Data, variables));
}

} // namespace mvmplus::courseplayer::compiled
