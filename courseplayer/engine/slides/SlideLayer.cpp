// qxSlideLayer: showing and hiding with an entrance and exit animation (fly directions, fade,
// "appear" with duration 0, "custom" from the layer's animations), the modal screen, the pause
// of the slide, the hide-others modes, the base objects a top-most layer hides, replay, the
// display set-up and teardown, and the layer's resume text of four chunks (timeline, objects,
// audio, variables).

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayerEvent.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxSlideLayer.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

Atom layerSlide(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oSlideOwner"); }
Atom layerData(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_dataLayer"); }
bool layerFlag(MethodEnv* env, BaseObject* self, const char* name) { return rt::flag(env, self->toAtom(), name); }
std::u16string layerText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }
Atom layerUtils(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxUtils)->toAtom(); }
Atom layerClock(MethodEnv* env) { return rt::getProperty(env, layerUtils(env), "GlobalClock"); }
void onSlide(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> args = {})
{
    Atom slide = layerSlide(env, self);
    if (present(slide))
        rt::callMethod(env, slide, name, args);
}
void onField(
    MethodEnv* env, BaseObject* self, const char* field, const char* name, std::initializer_list<Atom> args = {})
{
    Atom target = rt::field(env, self, field);
    if (present(target))
        rt::callMethod(env, target, name, args);
}
bool onStage(MethodEnv* env, BaseObject* self) { return present(rt::getProperty(env, self->toAtom(), "parent")); }

struct Trigger {
    bool timeline = false;
    int32_t start = 0;
    int32_t current = 0;
};

Trigger readInfo(MethodEnv* env, Atom info)
{
    Trigger t;
    if (!present(info))
        return t;
    t.timeline = rt::flag(env, info, "TimelineEvent");
    t.start = intField(env, info, "StartTime");
    t.current = intField(env, info, "CurrentTime");
    return t;
}

void layerEvent(MethodEnv* env, BaseObject* self, const char* type)
{
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxSlideLayerEvent, { rt::textAtom(env, type), falseAtom, falseAtom }) });
}

// The modal screen under the layer: made once, put beneath the layer on every show.
void showModalScreen(MethodEnv* env, BaseObject* self)
{
    Atom me = self->toAtom();
    Atom screen = rt::field(env, self, "m_spModalLayer");
    if (!present(screen)) {
        screen = rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Sprite), {});
        auto* f = tapestry::engine::spriteFields(self, env);
        Atom graphics = rt::getProperty(env, screen, "graphics");
        rt::callMethod(env, graphics, "beginFill", { rt::Ai(env, 0xFF0000), rt::num(env, 0) });
        rt::callMethod(env, graphics, "drawRect",
            { rt::Ai(env, 0), rt::Ai(env, 0), rt::Ai(env, f->m_nWidth), rt::Ai(env, f->m_nHeight) });
        rt::callMethod(env, graphics, "endFill");
        rt::setField(env, self, "m_spModalLayer", screen);
    }
    Atom parent = rt::getProperty(env, me, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "addChildAt", { screen, rt::callMethod(env, parent, "getChildIndex", { me }) });
    onSlide(env, self, "IncrementModalCount");
}

// Prepares the transition animation for a show (start values moved) or a hide (end values).
void prepareAnimation(MethodEnv* env, BaseObject* self, const Trigger& t, String* animationId, int32_t duration,
    String* transition, int32_t direction, bool in)
{
    Atom me = self->toAtom();
    Atom animation = rt::field(env, self, "m_animateAction");
    if (!present(animation))
        return;
    std::u16string effects = transition ? rt::units(transition) : u"";
    rt::callMethod(env, animation, "SetEffects", { rt::textAtom(env, effects) });
    int32_t now = atomToInt32(rt::callMethod(env, layerUtils(env), "GetTime"));
    setInt(env, animation, "StartTime", t.start - t.current + now);
    rt::setProperty(env, animation, "TransitionIn", rt::A(in));
    if (effects == u"custom") {
        rt::setProperty(env, me, "scaleX", rt::num(env, 1));
        rt::setProperty(env, me, "scaleY", rt::num(env, 1));
        Atom data = rt::callMethod(
            env, me, "GetAnimationDataById", { animationId ? rt::A(animationId) : rt::textAtom(env, "") });
        if (present(data)) {
            rt::setProperty(env, animation, "AnimationData", data);
            rt::setProperty(env, animation, "Duration", rt::getProperty(env, data, "duration"));
        } else
            rt::trace(
                env, u"No matching slide layer animation for " + (animationId ? rt::units(animationId) : u"null"));
        return;
    }
    setInt(env, animation, "TriggerTime", t.start);
    setInt(env, animation, "Duration", effects == u"appear" ? 0 : duration);
    for (const char* name : { "StartXPos", "StartYPos", "EndRotation" })
        setInt(env, animation, name, 0);
    for (const char* name : { "EndXPos", "EndYPos" })
        rt::setProperty(env, animation, name, rt::num(env, 0));
    for (const char* name : { "StartAlpha", "EndAlpha", "StartXScale", "StartYScale", "EndXScale", "EndYScale" })
        rt::setProperty(env, animation, name, rt::num(env, 1));
    Atom container = rt::field(env, self, "m_oObjectParent");
    Atom rect = present(container) ? rt::callMethod(env, container, "GetRect") : nullObjectAtom;
    double rectWidth = present(rect) ? rt::toNumber(rt::getProperty(env, rect, "width")) : 0;
    double rectHeight = present(rect) ? rt::toNumber(rt::getProperty(env, rect, "height")) : 0;
    auto* f = tapestry::engine::spriteFields(self, env);
    double width = f->m_nWidth;
    double height = f->m_nHeight;
    if (rt::flag(env, animation, "FlyEnabled")) {
        const char* xName = in ? "StartXPos" : "EndXPos";
        const char* yName = in ? "StartYPos" : "EndYPos";
        auto put = [&](const char* name, double value) {
            if (in)
                setInt(env, animation, name, doubleToInt32(value));
            else
                rt::setProperty(env, animation, name, rt::num(env, value));
        };
        if (direction & 1)
            put(xName, -width);
        else if (direction & 2)
            put(xName, rectWidth);
        if (direction & 4)
            put(yName, -height);
        else if (direction & 8)
            put(yName, rectHeight);
    }
    if (rt::flag(env, animation, "FadeEnabled"))
        rt::setProperty(env, animation, in ? "StartAlpha" : "EndAlpha", rt::num(env, 0));
}

// The objects the data lists to hide while the layer is top-most.
template <class Each> void eachHiddenObject(MethodEnv* env, BaseObject* self, Each each)
{
    Atom refs = dataField(env, layerData(env, self), "hideobjectsondisplay");
    for (uint32_t i = 0; present(refs) && i < rt::lengthOf(env, refs); ++i) {
        Atom ref = rt::itemOf(env, refs, i);
        if (!present(ref))
            continue;
        Atom text = rt::callMethod(
            env, self->toAtom(), "GetValue", { rt::getProperty(env, ref, "type"), rt::getProperty(env, ref, "value") });
        Atom object = rt::callMethod(
            env, self->toAtom(), "GetObjectByReference", { rt::textAtom(env, layerText(env, text)), trueAtom });
        if (!each(rt::isInstanceOf(env, object, ClassNumber::qxStageObject) ? object : nullObjectAtom))
            return;
    }
}

} // namespace

void qxSlideLayer_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "NEVER", rt::textAtom(env, "never"));
    rt::initConstant(env, self, "ON_START", rt::textAtom(env, "onstart"));
    rt::initConstant(env, self, "ON_COMPLETE", rt::textAtom(env, "oncomplete"));
}

void qxSlideLayer_constructor(SpriteObject* self, Atom handler, Atom data, Atom container, Atom, MethodEnv* env)
{
    Atom me = self->toAtom();
    setInt(env, me, "m_nPreviewStartTime", -1);
    setInt(env, me, "m_nLayerPos", -1);
    rt::setField(env, self, "m_bFirstShow", trueAtom);
    rt::setField(env, self, "m_bViewed", falseAtom);
    rt::setField(env, self, "m_bLayerActive", falseAtom);
    rt::setField(env, self, "m_spModalLayer", nullObjectAtom);
    rt::setField(env, self, "m_strHideOthers", rt::textAtom(env, ""));
    rt::setField(env, self, "m_dataLayer", data);
    setInt(env, me, "m_nDepth", atomToInt32(dataField(env, data, "depth")));
    rt::constructBase(env, self, { handler, data, container, falseAtom });
    // The slide argument is stored first and then replaced by the container taken as a slide:
    // a layer whose container is no slide has no owner.
    rt::setField(env, self, "m_oSlideOwner",
        rt::isInstanceOf(env, container, ClassNumber::qxSlide) ? container : nullObjectAtom);
    rt::callMethod(env, me, "InitSlideBase");
    rt::callMethod(env, me, "InitializeSlide");
}

String* qxSlideLayer_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_ObjectType_get);
    return rt::newText(env, layerText(env, base) + u"/slidelayer");
}

double qxSlideLayer_width_get(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide) ? rt::toNumber(rt::getProperty(env, slide, "width")) : 0;
}
double qxSlideLayer_height_get(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide) ? rt::toNumber(rt::getProperty(env, slide, "height")) : 0;
}
void qxSlideLayer_TriggerCustomSlideEvent(SpriteObject* self, String* name, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    onSlide(env, self, "TriggerCustomSlideEvent", { rt::A(name), info });
}
tapestry::DisplayObjectContainer* qxSlideLayer_GetDragLayer(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide) ? rt::objectOf<tapestry::DisplayObjectContainer>(rt::callMethod(env, slide, "GetDragLayer"))
                          : nullptr;
}
ArrayObject* qxSlideLayer_GetCollidingObjectsDrop(
    SpriteObject* self, Atom object, tapestry::RectangleObject* rect, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return present(slide)
        ? rt::objectOf<ArrayObject>(rt::callMethod(env, slide, "GetCollidingObjectsDrop", { object, rt::A(rect) }))
        : nullptr;
}
bool qxSlideLayer_IsAccessible(SpriteObject* self, MethodEnv* env)
{
    Atom slide = layerSlide(env, self);
    return !present(slide) || atomToBoolean(rt::callMethod(env, slide, "IsLayerAccessible", { self->toAtom() }));
}

void qxSlideLayer_RemoveFromStage(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bLayerActive", falseAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_RemoveFromStage);
}

void qxSlideLayer_SetPreviewStartTime(SpriteObject* self, int32_t time, MethodEnv* env)
{
    setInt(env, self->toAtom(), "m_nPreviewStartTime", time);
}
int32_t qxSlideLayer_Depth_get(SpriteObject* self, MethodEnv* env) { return intField(env, self->toAtom(), "m_nDepth"); }
void qxSlideLayer_Depth_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self->toAtom(), "m_nDepth", value);
}
int32_t qxSlideLayer_InitDepth_get(SpriteObject* self, MethodEnv* env)
{
    return atomToInt32(dataField(env, layerData(env, self), "depth"));
}
bool qxSlideLayer_LayerActive_get(SpriteObject* self, MethodEnv* env) { return layerFlag(env, self, "m_bLayerActive"); }
void qxSlideLayer_LayerActive_set(SpriteObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bLayerActive", rt::A(value));
}
int32_t qxSlideLayer_LayerPosition_get(SpriteObject* self, MethodEnv* env)
{
    return intField(env, self->toAtom(), "m_nLayerPos");
}
void qxSlideLayer_LayerPosition_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self->toAtom(), "m_nLayerPos", value);
}
bool qxSlideLayer_PauseParent_get(SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(dataField(env, layerData(env, self), "pauseparent"));
}
bool qxSlideLayer_Modal_get(SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(dataField(env, layerData(env, self), "modal"));
}

void qxSlideLayer_ClearModalLayer(SpriteObject* self, MethodEnv* env)
{
    Atom screen = rt::field(env, self, "m_spModalLayer");
    if (!present(screen))
        return;
    Atom parent = rt::getProperty(env, screen, "parent");
    if (!present(parent))
        return;
    rt::callMethod(env, parent, "removeChild", { screen });
    setInt(env, self->toAtom(), "m_nModalCount", 1);
    onSlide(env, self, "DecrementModalCount");
}

void qxSlideLayer_ShowSlideLayer(SpriteObject* self, String* animationId, int32_t duration, String* transition,
    int32_t direction, String* hideOthers, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    Atom me = self->toAtom();
    std::u16string mode = hideOthers ? rt::units(hideOthers) : u"";
    rt::setField(env, self, "m_strHideOthers", rt::textAtom(env, mode));
    Trigger t = readInfo(env, info);
    if (mode == u"onstart" || mode == u"true")
        onSlide(env, self, "HideAllSlideLayers", { me, falseAtom });
    if (onStage(env, self)) {
        onSlide(env, self, "MoveLayerToTop", { me });
        return;
    }
    onSlide(env, self, "AddLayerToStage", { me });
    rt::setField(env, self, "m_bLayerActive", trueAtom);
    rt::callMethod(env, me, "InitDisplay");
    if (rt::flag(env, me, "Modal"))
        showModalScreen(env, self);
    if (rt::flag(env, me, "PauseParent"))
        onSlide(env, self, "IncrementPauseCount");
    prepareAnimation(env, self, t, animationId, duration, transition, direction, true);
    Atom slide = layerSlide(env, self);
    if (present(slide))
        rt::setProperty(env, slide, "TopMostLayer", me);
    Atom animation = rt::field(env, self, "m_animateAction");
    if (t.timeline) {
        rt::callMethod(env, me, "AnimationStart", { nullObjectAtom });
        onSlide(env, self, "AddTimelineAnimation", { animation });
    } else if (present(animation))
        rt::callMethod(env, animation, "PlayAnimation");
    int32_t preview = intField(env, me, "m_nPreviewStartTime");
    if (preview >= 0) {
        rt::callMethod(env, me, "PauseSlideAnimations", { trueAtom, trueAtom });
        rt::callMethod(env, me, "SeekSlide", { rt::Ai(env, preview) });
        rt::callMethod(env, me, "PlaySlideAnimations");
    }
    layerEvent(env, self, "show_slidelayer");
}

void qxSlideLayer_CompleteAnimation(SpriteObject* self, MethodEnv* env)
{
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation) && rt::flag(env, animation, "Animating"))
        rt::callMethod(env, animation, "CompleteAnimation");
}

void qxSlideLayer_HideSlideLayer(SpriteObject* self, String* animationId, int32_t duration, String* transition,
    int32_t direction, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    Atom me = self->toAtom();
    Trigger t = readInfo(env, info);
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation) && rt::flag(env, animation, "Animating")
        && layerText(env, rt::field(env, self, "m_strHideOthers")) == u"oncomplete")
        onSlide(env, self, "HideAllSlideLayers", { me, falseAtom });
    rt::callMethod(env, me, "CompleteAnimation");
    if (!onStage(env, self))
        return;
    rt::callMethod(env, me, "BuildResumeData");
    rt::callMethod(env, me, "PauseSlideAnimations", { trueAtom, trueAtom });
    rt::callMethod(env, me, "CloseLayerWebObjects");
    Atom screen = rt::field(env, self, "m_spModalLayer");
    if (present(screen) && present(rt::getProperty(env, screen, "parent")))
        rt::callMethod(env, rt::getProperty(env, screen, "parent"), "removeChild", { screen });
    prepareAnimation(env, self, t, animationId, duration, transition, direction, false);
    animation = rt::field(env, self, "m_animateAction");
    if (t.timeline)
        onSlide(env, self, "AddTimelineAnimation", { animation });
    else if (present(animation))
        rt::callMethod(env, animation, "PlayAnimation");
    layerEvent(env, self, "hide_slidelayer");
}

void qxSlideLayer_AnimationStart(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation) && rt::flag(env, animation, "TransitionIn")) {
        rt::setField(env, self, "m_bViewed", trueAtom);
        rt::setField(env, self, "m_bTransitioningIn", trueAtom);
        dispatchAction(env, me, "ontransitionin", me);
        return;
    }
    rt::setField(env, self, "m_bSlideIn", falseAtom);
    onField(env, self, "m_oTimeline", "PauseAnimation", { falseAtom });
    dispatchAction(env, me, "ontransitionout", me);
}

void qxSlideLayer_AnimationComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation) && rt::flag(env, animation, "TransitionIn")) {
        rt::setField(env, self, "m_bSlideIn", trueAtom);
        rt::setField(env, self, "m_bTransitioningIn", falseAtom);
        dispatchAction(env, me, "ontransitionincomplete", me);
        onField(env, self, "m_oTimeline", "PlayAnimation");
        dispatchAction(env, me, "onslidestart", me);
        rt::callMethod(env, me, "NotifyTimelineUpdate");
        onSlide(env, self, "UpdateDropZones");
        if (layerText(env, rt::field(env, self, "m_strHideOthers")) == u"oncomplete")
            onSlide(env, self, "HideAllSlideLayers", { me, trueAtom });
        return;
    }
    dispatchAction(env, me, "ontransitionoutcomplete", me);
    Atom parent = rt::getProperty(env, me, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { me });
    if (rt::flag(env, me, "Modal"))
        onSlide(env, self, "DecrementModalCount");
    if (rt::flag(env, me, "PauseParent"))
        onSlide(env, self, "DecrementPauseCount");
    if (!layerFlag(env, self, "m_bResumeEnabled"))
        rt::callMethod(env, me, "ResetSlideLayer");
    onSlide(env, self, "UpdateDropZones");
}

void qxSlideLayer_InitDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_bTimelineComplete", falseAtom);
    Atom first = rt::construct(env, ClassNumber::qxChunk, { rt::field(env, self, "m_strResumeData") });
    onField(env, self, "m_oTimeline", "SetResumeData", { rt::getProperty(env, first, "Data") });
    if (layerFlag(env, self, "m_bFirstShow")) {
        rt::callMethod(env, me, "ResetSlideLayer");
        rt::setField(env, self, "m_bFirstShow", falseAtom);
    }
    Atom clock = layerClock(env);
    if (present(clock))
        rt::callMethod(env, clock, "AddAnimationManager", { rt::field(env, self, "m_oActionAnimationManager") });
    onField(env, self, "m_oTimeline", "InitDisplay");
    rt::callMethod(env, me, "RestoreResumeData");
}

void qxSlideLayer_ResumeSlideLayer(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (rt::flag(env, me, "Modal"))
        showModalScreen(env, self);
    if (rt::flag(env, me, "PauseParent"))
        onSlide(env, self, "IncrementPauseCount");
    rt::setProperty(env, me, "x", rt::num(env, 0));
    rt::setProperty(env, me, "y", rt::num(env, 0));
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation))
        rt::setProperty(env, animation, "TransitionIn", trueAtom);
    rt::callMethod(env, me, "AnimationStart", { nullObjectAtom });
}

void qxSlideLayer_ReplaySlide(SpriteObject* self, bool, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!layerFlag(env, self, "m_bEnableReplay") || !layerFlag(env, self, "m_bSlideIn")
        || !layerFlag(env, self, "m_bObjectReady"))
        return;
    rt::callMethod(env, me, "CloseLayerWebObjects");
    rt::callMethod(env, me, "ResetSlideLayer");
    onField(env, self, "m_oTimeline", "PlayAnimation");
    rt::callMethod(env, me, "NotifyTimelineUpdate");
}

void qxSlideLayer_ResetSlideLayer(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::callMethod(env, me, "ResetObjects");
    rt::callMethod(env, me, "ResetVariables");
    onField(env, self, "m_oTimeline", "PauseAnimation", { falseAtom });
    onField(env, self, "m_oTimeline", "Reset");
    onField(env, self, "m_oActionAnimationManager", "Reset");
}

bool qxSlideLayer_ShouldHideObject(SpriteObject* self, Atom object, MethodEnv* env)
{
    bool found = false;
    eachHiddenObject(env, self, [&](Atom listed) {
        found = present(listed) && listed == object;
        return !found;
    });
    return found;
}

void qxSlideLayer_HideBaseObjects(SpriteObject* self, MethodEnv* env)
{
    eachHiddenObject(env, self, [&](Atom object) {
        if (!present(object))
            return false;
        if (present(rt::getProperty(env, object, "parent"))) {
            rt::setProperty(env, object, "HiddenByLayer", trueAtom);
            rt::callMethod(env, object, "RemoveFromStage");
        }
        return true;
    });
}

void qxSlideLayer_RestoreBaseObjects(SpriteObject* self, MethodEnv* env)
{
    eachHiddenObject(env, self, [&](Atom object) {
        if (!present(object))
            return false;
        if (rt::flag(env, object, "HiddenByLayer")) {
            rt::setProperty(env, object, "HiddenByLayer", falseAtom);
            Atom container = rt::getProperty(env, object, "ObjectParent");
            if (present(container))
                rt::callMethod(env, container, "AddToStage", { object });
        }
        return true;
    });
}

void qxSlideLayer_KillSlideDisplay(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!layerFlag(env, self, "m_bDisplayReady"))
        return;
    onField(env, self, "m_animateAction", "StopAnimation");
    for (const char* name : { "m_bSlideIn", "m_bDisplayReady", "m_bObjectReady" })
        rt::setField(env, self, name, falseAtom);
    onField(env, self, "m_oTimeline", "KillTimeline");
    onField(env, self, "m_oActionAnimationManager", "Reset");
    Atom clock = layerClock(env);
    if (present(clock))
        rt::callMethod(env, clock, "RemoveAnimationManager", { rt::field(env, self, "m_oActionAnimationManager") });
    rt::callMethod(env, me, "DestroySlideObjects");
    rt::callMethod(env, me, "ClearModalLayer");
    rt::callMethod(env, me, "RemoveChildObjects");
    rt::setField(env, self, "m_arrFocusObjects", nullObjectAtom);
    onField(env, self, "m_oVariableManager", "ResetVariables");
    if (debugMode(env, rt::field(env, self, "m_oActionHandler")))
        dispatchPlain(env, me, "killdisplay");
}

void qxSlideLayer_CloseLayerWebObjects(SpriteObject* self, MethodEnv* env)
{
    Atom ids = rt::field(env, self, "m_arrWebObjects");
    Atom handler = rt::field(env, self, "m_oActionHandler");
    for (uint32_t i = 0; present(ids) && present(handler) && i < rt::lengthOf(env, ids); ++i)
        rt::callMethod(env, handler, "CloseWebObject", { rt::itemOf(env, ids, i) });
}

void qxSlideLayer_Destroy(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "KillSlideDisplay");
    tapestry::engine::callBase(env, self, Dispatch::qxSlideBase_Destroy);
}

// ---- resume text: the timeline's, the objects', the audio's and the variables' chunks ----

void qxSlideLayer_BuildResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!layerFlag(env, self, "m_bResumeEnabled") || !layerFlag(env, self, "m_bViewed"))
        return;
    Atom objects = rt::callMethod(env, me, "BuildObjectResumeData");
    Atom audio = rt::callMethod(env, me, "BuildAudioResumeData");
    Atom variables = rt::callMethod(env, me, "BuildVariableResumeData");
    Atom timeline = rt::field(env, self, "m_oTimeline");
    Atom timelineText = present(timeline) ? rt::callMethod(env, timeline, "GetResumeData") : rt::textAtom(env, "");
    Atom chunk = rt::courseClass(env, ClassNumber::qxChunk)->toAtom();
    std::u16string text;
    for (Atom piece : { timelineText, objects, audio, variables })
        text += layerText(
            env, rt::callMethod(env, chunk, "CreateChunk", { present(piece) ? piece : rt::textAtom(env, "") }));
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, text));
}

void qxSlideLayer_RestoreResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom text = rt::field(env, self, "m_strResumeData");
    if (!layerFlag(env, self, "m_bResumeEnabled") || layerText(env, text).empty())
        return;
    Atom timeline = rt::construct(env, ClassNumber::qxChunk, { text });
    Atom objects = rt::construct(env, ClassNumber::qxChunk, { rt::getProperty(env, timeline, "Remainder") });
    Atom audio = rt::construct(env, ClassNumber::qxChunk, { rt::getProperty(env, objects, "Remainder") });
    Atom variables = rt::construct(env, ClassNumber::qxChunk, { rt::getProperty(env, audio, "Remainder") });
    rt::callMethod(env, me, "RestoreObjectData", { rt::getProperty(env, objects, "Data") });
    rt::callMethod(env, me, "RestoreAudioData", { rt::getProperty(env, audio, "Data") });
    rt::callMethod(env, me, "RestoreVariableData", { rt::getProperty(env, variables, "Data") });
}

void qxSlideLayer_SetResumeData(SpriteObject* self, String* text, MethodEnv* env)
{
    Atom stored = text ? rt::A(text) : rt::textAtom(env, "");
    rt::setField(env, self, "m_strResumeData", stored);
    if (!layerFlag(env, self, "m_bResumeEnabled") || layerText(env, stored).empty())
        return;
    Atom timeline = rt::construct(env, ClassNumber::qxChunk, { stored });
    Atom objects = rt::construct(env, ClassNumber::qxChunk, { rt::getProperty(env, timeline, "Remainder") });
    Atom audio = rt::construct(env, ClassNumber::qxChunk, { rt::getProperty(env, objects, "Remainder") });
    Atom variables = rt::construct(env, ClassNumber::qxChunk, { rt::getProperty(env, audio, "Remainder") });
    Atom rest = rt::getProperty(env, objects, "Data");
    Atom list = rt::field(env, self, "m_arrObjects");
    for (uint32_t i = 0; present(list) && i < rt::lengthOf(env, list); ++i) {
        Atom object = rt::itemOf(env, list, i);
        if (!present(object) || !rt::flag(env, object, "ResumeEnabled"))
            continue;
        Atom chunk = rt::construct(env, ClassNumber::qxChunk, { rest });
        rt::callMethod(env, object, "SetResumeDataLimited", { rt::getProperty(env, chunk, "Data") });
        rest = rt::getProperty(env, chunk, "Remainder");
    }
    onField(env, self, "m_oVariableManager", "SetResumeData", { rt::getProperty(env, variables, "Data") });
}

} // namespace mvmplus::courseplayer::compiled
