// qxSlide coming into its window and leaving it: the show with its placement, wipe and entrance
// decisions, the routing of the transition animation to the four milestones, what each milestone
// does, the course-wide audio, and the old slide's exit, hiding and teardown. Also the slide's
// navigation and custom trigger events, its frame notifications and its whole-slide timelines.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdEvtCustomSlide.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

Atom trUtils(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxUtils)->toAtom(); }
Atom trField(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }
bool trFlag(MethodEnv* env, BaseObject* self, const char* name) { return rt::flag(env, self->toAtom(), name); }
std::u16string trText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }
Atom trData(MethodEnv* env, BaseObject* self) { return trField(env, self, "m_dataSlide"); }
uint32_t trNow(MethodEnv* env) { return atomToUint32(rt::callMethod(env, trUtils(env), "GetTime")); }

bool has(MethodEnv* env, Atom object, const char* name)
{
    return present(object) && rt::hasPublicMember(env, object, rt::newText(env, name));
}

void callOn(MethodEnv* env, Atom target, const char* name, std::initializer_list<Atom> args = {})
{
    if (has(env, target, name))
        rt::callMethod(env, target, name, args);
}

void eachIn(MethodEnv* env, Atom list, const char* method, std::initializer_list<Atom> args = {})
{
    for (uint32_t i = 0; present(list) && i < rt::lengthOf(env, list); ++i)
        callOn(env, rt::itemOf(env, list, i), method, args);
}

void milestone(MethodEnv* env, BaseObject* self, const char* type)
{
    dispatchAction(env, self->toAtom(), type, self->toAtom());
}

std::u16string windowIdOf(MethodEnv* env, Atom slide)
{
    return has(env, slide, "WindowId") ? rt::textOf(env, rt::getProperty(env, slide, "WindowId")) : u"";
}

Atom slideRectOf(MethodEnv* env, Atom window)
{
    return has(env, window, "GetSlideRect") ? rt::callMethod(env, window, "GetSlideRect") : nullObjectAtom;
}

double rectSide(MethodEnv* env, Atom rect, const char* name)
{
    return present(rect) ? rt::toNumber(rt::getProperty(env, rect, name)) : 0;
}

struct Placement {
    int32_t x = 0;
    int32_t y = 0;
    double sx = 1;
    double sy = 1;
};

// Centred in the display rectangle and clamped to 0 or more; while zoomed, shifted by the zoom
// centre and scaled by the zoom scales.
Placement placement(MethodEnv* env, SpriteObject* self)
{
    Placement p;
    Atom rect = trField(env, self, "m_rectDisplay");
    if (!present(rect))
        return p;
    double w = rectSide(env, rect, "width");
    double h = rectSide(env, rect, "height");
    double s = rt::toNumber(trField(env, self, "m_nSlideScale"));
    auto* f = tapestry::engine::spriteFields(self, env);
    p.x = std::max(0, doubleToInt32((w - f->m_nWidth * s) * 0.5));
    p.y = std::max(0, doubleToInt32((h - f->m_nHeight * s) * 0.5));
    if (trFlag(env, self, "m_bZoomed")) {
        p.x = doubleToInt32(
            spriteRotateX(env, self) - rt::toNumber(trField(env, self, "m_nZoomX")) + (w - f->m_nWidth * s) * 0.5);
        p.y = doubleToInt32(
            spriteRotateY(env, self) - rt::toNumber(trField(env, self, "m_nZoomY")) + (h - f->m_nHeight * s) * 0.5);
        p.sx = rt::toNumber(trField(env, self, "m_nZoomScaleX"));
        p.sy = rt::toNumber(trField(env, self, "m_nZoomScaleY"));
    }
    return p;
}

// Start (entrance) or end (exit) positions of a fly along the direction bits: left 1, right 2,
// top 4, bottom 8; left wins over right and top over bottom.
void flyFrom(MethodEnv* env, Atom animation, int32_t dir, Atom rect, bool entrance)
{
    double w = rectSide(env, rect, "width");
    double h = rectSide(env, rect, "height");
    auto put = [&](const char* name, double value) {
        if (entrance)
            setInt(env, animation, name, doubleToInt32(value));
        else
            rt::setProperty(env, animation, name, rt::num(env, value));
    };
    const char* xName = entrance ? "StartXPos" : "EndXPos";
    const char* yName = entrance ? "StartYPos" : "EndYPos";
    if (dir & 1)
        put(xName, -w);
    else if (dir & 2)
        put(xName, w);
    if (dir & 4)
        put(yName, -h);
    else if (dir & 8)
        put(yName, h);
}

// The course-wide sound: kept while slides name the same id, stopped by "none" or no id.
void updateGlobalAudio(MethodEnv* env, SpriteObject* self)
{
    Atom handler = trField(env, self, "m_oActionHandler");
    if (!has(env, handler, "GlobalAudio"))
        return;
    std::u16string id = trText(env, trField(env, self, "m_strGlobalAudioId"));
    Atom audio = rt::getProperty(env, handler, "GlobalAudio");
    if (id.empty() || id == u"none") {
        if (present(audio)) {
            rt::callMethod(env, audio, "Destroy");
            rt::setProperty(env, handler, "GlobalAudio", nullObjectAtom);
        }
        return;
    }
    if (present(audio) && trText(env, rt::getProperty(env, audio, "GlobalAudioId")) == id)
        return;
    if (present(audio))
        rt::callMethod(env, audio, "Destroy");
    Atom me = self->toAtom();
    Atom data = rt::callMethod(env, handler, "GetGlobalAudioData", { rt::textAtom(env, id) });
    Atom made = rt::construct(
        env, tapestry::course::classFor(tapestry::course::EngineRole::Audio), { handler, me, data, me });
    rt::setProperty(env, handler, "GlobalAudio", made);
    rt::setProperty(env, made, "GlobalAudioId", rt::textAtom(env, id));
    rt::callMethod(env, made, "PlayMedia", { trueAtom });
}

} // namespace

// ---- the transition of the data ----

String* qxSlide_TransitionType_get(SpriteObject* self, MethodEnv* env)
{
    return rt::newText(env, trText(env, dataField(env, trData(env, self), "transition")));
}

int32_t qxSlide_TransDirection_get(SpriteObject* self, MethodEnv* env)
{
    Atom dir = dataField(env, trData(env, self), "transdir");
    return present(dir) ? atomToInt32(dir) : 0;
}

Atom qxSlide_AnimationData_get(SpriteObject* self, MethodEnv* env)
{
    Atom data = trData(env, self);
    if (!present(data))
        return nullObjectAtom;
    return rt::callMethod(env, self->toAtom(), "GetAnimationDataById",
        { rt::textAtom(env, trText(env, dataField(env, data, "showanimationid"))) });
}

bool qxSlide_TransWipe_get(SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(dataField(env, trData(env, self), "wipetrans"));
}

int32_t qxSlide_TransDuration_get(SpriteObject* self, MethodEnv* env)
{
    Atom data = trData(env, self);
    if (trText(env, dataField(env, data, "transition")) == u"tween") {
        Atom animation = qxSlide_AnimationData_get(self, env);
        return present(animation) ? atomToInt32(rt::getProperty(env, animation, "duration")) : 0;
    }
    Atom duration = dataField(env, data, "transduration");
    return present(duration) ? atomToInt32(duration) : 0;
}

Atom qxSlide_SpanningVideo_get(SpriteObject* self, MethodEnv* env) { return trField(env, self, "m_oSlideSpan"); }

void qxSlide_SpanningVideo_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_oSlideSpan", present(value) ? value : nullObjectAtom);
    callOn(env, trField(env, self, "m_oTimeline"), "SetSpanningVideo", { present(value) ? value : nullObjectAtom });
}

void qxSlide_SeekOnStart(SpriteObject* self, int32_t time, MethodEnv* env)
{
    setInt(env, self->toAtom(), "m_nStartingSeekPos", time);
}

// ---- the show ----

void qxSlide_ShowSlide(SpriteObject* self, Atom lastSlide, Atom window, bool noTransition, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom handler = trField(env, self, "m_oActionHandler");
    callOn(env, handler, "SuspendFrameRender");
    if (!present(window))
        window = nullObjectAtom;
    if (!present(lastSlide))
        lastSlide = nullObjectAtom;
    rt::setProperty(env, me, "OnStage", trueAtom);
    rt::setField(env, self, "m_bWipeOut", falseAtom);
    rt::setField(env, self, "m_oLastSlide", lastSlide);
    rt::setField(env, self, "m_oCurrentSlide", me);
    rt::setField(env, self, "m_bActive", trueAtom);
    Atom data = trData(env, self);
    std::u16string transition = trText(env, dataField(env, data, "transition"));
    rt::setField(env, self, "m_oSlideWindow", window);
    milestone(env, self, "onbeforeslidein");
    if (present(window) && !rt::flag(env, window, "IsStageObject")) {
        Atom manager
            = has(env, window, "TimelineManager") ? rt::getProperty(env, window, "TimelineManager") : nullObjectAtom;
        callOn(env, manager, "SetActiveTimelineSlide", { me });
    }
    std::u16string history = trText(env, trField(env, self, "m_strHistoryData"));
    if (!history.empty()) {
        callOn(env, window, "RestoreSlideHistory", { rt::textAtom(env, history) });
        rt::setField(env, self, "m_strHistoryData", rt::textAtom(env, ""));
    }
    rt::setField(env, self, "m_bFrame",
        rt::A(has(env, window, "Id") && trText(env, rt::getProperty(env, window, "Id")) == u"_frame"));
    if (windowIdOf(env, me) == u"_frame")
        rt::callMethod(env, me, "UpdatePresenterVideo");
    Atom container
        = has(env, window, "GetSlideContainer") ? rt::callMethod(env, window, "GetSlideContainer") : nullObjectAtom;
    Atom rect = slideRectOf(env, window);
    if (present(rect))
        rt::callMethod(env, me, "UpdateSlideScale", { rect });
    Atom colour = rt::definitionIfAny(env, "com.brightlane.qx.v3_0.animation", "qxColorTransform");
    callOn(env, colour, "ClearColorTransform", { me });
    rt::setField(env, self, "m_bZoomed", falseAtom);
    rt::callMethod(env, me, "InitDisplay");

    bool tween = transition == u"tween";
    bool wipe = atomToBoolean(dataField(env, data, "wipetrans"));
    Atom duration0 = dataField(env, data, "transduration");
    int32_t duration = present(duration0) ? atomToInt32(duration0) : 0;
    Atom animationData = tween ? rt::getProperty(env, me, "AnimationData") : nullObjectAtom;
    if (tween) {
        wipe = present(animationData) && atomToBoolean(rt::getProperty(env, animationData, "wipetrans"));
        duration = present(animationData) ? atomToInt32(rt::getProperty(env, animationData, "duration")) : 0;
    }
    Placement p = placement(env, self);
    Atom offset = trField(env, self, "m_ptSlideOffset");
    if (present(offset)) {
        rt::setProperty(env, offset, "x", rt::num(env, p.x));
        rt::setProperty(env, offset, "y", rt::num(env, p.y));
    }
    // A video spanning slides: a transition that would run far from its playhead seeks it back by
    // the transition's length; one close to it lasts only until the playhead reaches this slide.
    int32_t effective = duration;
    Atom span = trField(env, self, "m_oSlideSpan");
    if (present(span)) {
        int32_t ph = atomToInt32(rt::getProperty(env, span, "PlayHeadTime"));
        uint32_t sum = static_cast<uint32_t>(duration) + static_cast<uint32_t>(ph) + 200u;
        if (sum > 400u) {
            rt::callMethod(env, span, "SeekTo", { rt::Ai(env, -duration) });
        } else {
            effective = duration != 0 ? std::max(0, -ph) : 0;
            if (tween && present(animationData))
                rt::setProperty(env, animationData, "duration", rt::Ai(env, effective));
        }
    }
    Atom animation = trField(env, self, "m_animateAction");
    bool wipes = wipe && present(lastSlide) && rt::flag(env, lastSlide, "DisplayReady") && !noTransition
        && windowIdOf(env, lastSlide) == windowIdOf(env, me);
    if (wipes) {
        int32_t index
            = present(container) ? atomToInt32(rt::callMethod(env, container, "getChildIndex", { lastSlide })) : 0;
        rt::setProperty(env, me, "x", rt::num(env, p.x));
        rt::setProperty(env, me, "y", rt::num(env, p.y));
        rt::setProperty(env, me, "alpha", rt::num(env, 1));
        rt::setProperty(env, me, "rotation", rt::num(env, 0));
        rt::setProperty(env, me, "scaleX", rt::num(env, p.sx));
        rt::setProperty(env, me, "scaleY", rt::num(env, p.sy));
        if (present(container))
            rt::callMethod(env, container, "addChildAt", { me, rt::Ai(env, index) });
        if (tween && present(animation))
            rt::setProperty(env, animation, "AnimationData", animationData);
        rt::callMethod(env, lastSlide, "WipeOut", { me });
    } else {
        if (present(container))
            rt::callMethod(env, container, "addChild", { me });
        if (present(animation)) {
            std::u16string effect = transition;
            if (noTransition || wipe) {
                setInt(env, animation, "Duration", 0);
                effect = u"appear";
            } else
                setInt(env, animation, "Duration", effective);
            rt::callMethod(env, animation, "SetEffects", { rt::textAtom(env, effect) });
            if (effect == u"tween") {
                rt::setProperty(env, me, "scaleX", rt::num(env, p.sx));
                rt::setProperty(env, me, "scaleY", rt::num(env, p.sy));
                rt::setProperty(env, animation, "AnimationData", animationData);
                // An entrance is an entrance whatever drives it: a slide that wiped out before
                // would otherwise route its tween entrance to the exit milestones.
                rt::setProperty(env, animation, "TransitionIn", trueAtom);
            } else {
                rt::setProperty(env, animation, "TransitionIn", trueAtom);
                rt::setProperty(env, animation, "EndXPos", rt::num(env, p.x));
                rt::setProperty(env, animation, "EndYPos", rt::num(env, p.y));
                rt::setProperty(env, animation, "EndAlpha", rt::num(env, 1));
                rt::setProperty(env, animation, "EndXScale", rt::num(env, p.sx));
                rt::setProperty(env, animation, "EndYScale", rt::num(env, p.sy));
                setInt(env, animation, "EndRotation", 0);
                if (rt::flag(env, animation, "FlyEnabled"))
                    flyFrom(env, animation, qxSlide_TransDirection_get(self, env), rect, true);
                if (rt::flag(env, animation, "FadeEnabled"))
                    rt::setProperty(env, animation, "StartAlpha", rt::num(env, 0));
                if (rt::flag(env, animation, "GrowEnabled")) {
                    rt::setProperty(env, animation, "StartXScale", rt::num(env, 0));
                    rt::setProperty(env, animation, "StartYScale", rt::num(env, 0));
                }
            }
            rt::callMethod(env, animation, "PlayAnimation");
        } else
            rt::callMethod(env, me, "NotifySlideTransitionIn");
    }
    if (windowIdOf(env, me) == u"_frame")
        updateGlobalAudio(env, self);
}

void qxSlide_WipeOut(SpriteObject* self, Atom next, MethodEnv* env)
{
    rt::setField(env, self, "m_oCurrentSlide", next);
    rt::setField(env, self, "m_bWipeOut", trueAtom);
    Atom rect = slideRectOf(env, trField(env, self, "m_oSlideWindow"));
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t x = f->m_nXPos;
    int32_t y = f->m_nYPos;
    double sx = f->m_nXScale;
    double sy = f->m_nYScale;
    double alpha = f->m_nAlpha;
    if (trFlag(env, self, "m_bZoomed")) {
        Placement p = placement(env, self);
        x = p.x;
        y = p.y;
        sx = p.sx;
        sy = p.sy;
    }
    Atom animation = trField(env, self, "m_animateAction");
    if (!present(animation) || !present(next))
        return;
    setInt(env, animation, "Duration", atomToInt32(rt::getProperty(env, next, "TransDuration")));
    rt::callMethod(env, animation, "SetEffects", { rt::getProperty(env, next, "TransitionType") });
    rt::setProperty(env, animation, "TransitionIn", falseAtom);
    setInt(env, animation, "StartXPos", x);
    setInt(env, animation, "StartYPos", y);
    rt::setProperty(env, animation, "StartXScale", rt::num(env, sx));
    rt::setProperty(env, animation, "StartYScale", rt::num(env, sy));
    rt::setProperty(env, animation, "StartAlpha", rt::num(env, alpha));
    if (rt::flag(env, animation, "UseTweens")) {
        rt::setProperty(env, animation, "AnimationData", rt::getProperty(env, next, "AnimationData"));
        setInt(env, animation, "StartXPos", x);
        setInt(env, animation, "StartYPos", y);
    } else {
        rt::setProperty(env, animation, "EndAlpha", rt::num(env, alpha));
        setInt(env, animation, "EndRotation", 0);
        rt::setProperty(env, animation, "EndXPos", rt::num(env, x));
        rt::setProperty(env, animation, "EndYPos", rt::num(env, y));
        rt::setProperty(env, animation, "EndXScale", rt::num(env, sx));
        rt::setProperty(env, animation, "EndYScale", rt::num(env, sy));
        if (rt::flag(env, animation, "FlyEnabled"))
            flyFrom(env, animation, atomToInt32(rt::getProperty(env, next, "TransDirection")), rect, false);
        if (rt::flag(env, animation, "GrowEnabled")) {
            rt::setProperty(env, animation, "EndXScale", rt::num(env, 0));
            rt::setProperty(env, animation, "EndYScale", rt::num(env, 0));
        }
        if (rt::flag(env, animation, "FadeEnabled"))
            rt::setProperty(env, animation, "EndAlpha", rt::num(env, 0));
    }
    rt::callMethod(env, animation, "PlayAnimation");
}

// ---- the milestones ----

// An entrance or exit of this slide, or, while it wipes out, the entrance of its successor.
void qxSlide_AnimationStart(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = trField(env, self, "m_animateAction");
    bool in = present(animation) && rt::flag(env, animation, "TransitionIn");
    if (trFlag(env, self, "m_bWipeOut")) {
        if (!in)
            callOn(env, trField(env, self, "m_oCurrentSlide"), "NotifySlideTransitionIn");
        return;
    }
    rt::callMethod(env, me, in ? "NotifySlideTransitionIn" : "NotifySlideTransitionOut");
}

void qxSlide_AnimationComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = trField(env, self, "m_animateAction");
    bool in = present(animation) && rt::flag(env, animation, "TransitionIn");
    if (trFlag(env, self, "m_bWipeOut")) {
        if (!in)
            callOn(env, trField(env, self, "m_oCurrentSlide"), "NotifySlideTransitionInComplete");
        return;
    }
    if (in) {
        rt::setField(env, self, "m_bTransitioningIn", falseAtom);
        rt::callMethod(env, me, "NotifySlideTransitionInComplete");
    } else
        rt::callMethod(env, me, "NotifySlideTransitionOutComplete");
}

void qxSlide_NotifySlideTransitionIn(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom handler = trField(env, self, "m_oActionHandler");
    if (present(handler) && rt::flag(env, handler, "DisplayPlayer")) {
        rt::setProperty(env, handler, "DisplayPlayer", falseAtom);
        Atom player = has(env, handler, "Player") ? rt::getProperty(env, handler, "Player") : nullObjectAtom;
        callOn(env, player, "DisplayPlayer");
    }
    rt::setField(env, self, "m_bViewed", trueAtom);
    rt::setField(env, self, "m_bTransitioningIn", trueAtom);
    rt::callMethod(env, me, "DispatchFrameEvent", { rt::textAtom(env, "qx_slide_transition_in") });
    eachIn(env, trField(env, self, "m_arrInteractions"), "UpdateInitAttemptCount");
    milestone(env, self, "ontransitionin");
    callOn(env, handler, "ResumeFrameRender");
}

void qxSlide_NotifySlideTransitionInComplete(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_bSlideIn", trueAtom);
    rt::setField(env, self, "m_bTransitioningIn", falseAtom);
    rt::setField(env, self, "m_nSlideStartTime", rt::num(env, trNow(env)));
    Atom last = trField(env, self, "m_oLastSlide");
    if (present(last) && windowIdOf(env, last) == trText(env, trField(env, self, "m_strCurrentWindow")))
        rt::callMethod(env, last, "HideSlide");
    eachIn(env, trField(env, self, "m_arrActiveLayers"), "AnimationComplete", { nullObjectAtom });
    milestone(env, self, "ontransitionincomplete");
    dispatchPlain(env, me, "qx_slide_position_changed");
    int32_t seek = intField(env, me, "m_nStartingSeekPos");
    if (seek > 0) {
        rt::callMethod(env, me, "SeekSlide", { rt::Ai(env, seek) });
        setInt(env, me, "m_nStartingSeekPos", 0);
    }
    if (!trFlag(env, self, "m_bPauseOnIn")) {
        callOn(env, trField(env, self, "m_oTimeline"), "PlayAnimation");
        eachIn(env, trField(env, self, "m_arrMedia"), "CheckSlideIn");
    }
    milestone(env, self, "onslidestart");
    rt::callMethod(env, me, "NotifyTimelineUpdate");
    callOn(
        env, trField(env, self, "m_oActionHandler"), "OnSlideInComplete", { rt::getProperty(env, me, "AbsoluteId") });
}

void qxSlide_NotifySlideTransitionOut(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bSlideIn", falseAtom);
    callOn(env, trField(env, self, "m_oTimeline"), "PauseAnimation", { nullObjectAtom });
    uint32_t now = trNow(env);
    uint32_t elapsed = now - atomToUint32(trField(env, self, "m_nSlideStartTime"));
    rt::setField(env, self, "m_nSlideElapsedTime", rt::num(env, elapsed));
    uint32_t total = atomToUint32(trField(env, self, "m_nTotalSlideTime")) + elapsed;
    rt::setField(env, self, "m_nTotalSlideTime", rt::num(env, total));
    milestone(env, self, "ontransitionout");
}

void qxSlide_NotifySlideTransitionOutComplete(SpriteObject* self, MethodEnv* env)
{
    milestone(env, self, "ontransitionoutcomplete");
}

// ---- leaving ----

void qxSlide_OnBeforeSlideOut(SpriteObject* self, MethodEnv* env)
{
    if (!trFlag(env, self, "m_bActive"))
        return;
    Atom me = self->toAtom();
    Atom last = trField(env, self, "m_oLastSlide");
    if (!trFlag(env, self, "m_bSlideIn") && present(last)) {
        rt::callMethod(env, last, "KillSlideDisplay");
        Atom parent = rt::getProperty(env, me, "parent");
        if (present(parent)) {
            rt::trace(env, u"ERROR: REMOVING SLIDE PREMATURELY");
            rt::callMethod(env, parent, "removeChild", { me });
        } else
            rt::trace(env, u"ERROR: NOT A CHILD");
    }
    Atom objects = trField(env, self, "m_arrObjects");
    for (uint32_t i = 0; present(objects) && i < rt::lengthOf(env, objects); ++i) {
        Atom object = rt::itemOf(env, objects, i);
        if (has(env, object, "IsDragging") && rt::flag(env, object, "IsDragging"))
            callOn(env, object, "StopObjectDrag");
    }
    callOn(env, me, "StoreInteractionResults");
    rt::callMethod(env, me, "PauseSlideAnimations", { trueAtom, falseAtom });
    callOn(env, trField(env, self, "m_oCollisionManager"), "Destroy");
    milestone(env, self, "ontransitionout");
    rt::callMethod(env, me, "DispatchFrameEvent", { rt::textAtom(env, "qx_slide_transition_out") });
    rt::setField(env, self, "m_bActive", falseAtom);
}

void qxSlide_PerformDeferedActionsOnExit(SpriteObject* self, MethodEnv* env)
{
    if (!trFlag(env, self, "m_bActive"))
        return;
    Atom children = trField(env, self, "m_listChildren");
    if (!present(children))
        return;
    for (Atom key : rt::keysOf(env, children)) {
        Atom child = rt::getPublicMember(env, children, atomToString(env->core(), key));
        callOn(env, child, "ExecuteDeferredActions");
    }
}

void qxSlide_CompleteAnimation(SpriteObject* self, MethodEnv* env)
{
    callOn(env, trField(env, self, "m_animateAction"), "CompleteAnimation");
    rt::setField(env, self, "m_bSlideIn", trueAtom);
    callOn(env, trField(env, self, "m_oLastSlide"), "HideSlide");
}

void qxSlide_HideSlide(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!present(rt::getProperty(env, me, "stage"))) {
        rt::callMethod(env, me, "KillSlideDisplay");
        rt::setField(env, self, "m_bActive", falseAtom);
        return;
    }
    milestone(env, self, "ontransitionoutcomplete");
    rt::callMethod(env, me, "BuildResumeData");
    rt::callMethod(env, me, "KillSlideDisplay");
    Atom parent = rt::getProperty(env, me, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { me });
    Atom owner = trField(env, self, "m_oSlideDraw");
    if (!present(owner))
        owner = trField(env, self, "m_oScene");
    callOn(env, owner, "UpdateSlideResume", { me, trueAtom });
    rt::setField(env, self, "m_bActive", falseAtom);
}

void qxSlide_SlideWindowClosing(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    milestone(env, self, "ontransitionout");
    rt::callMethod(env, me, "HideSlide");
    dispatchObjectEvent(env, me, "qx_object_destroyed");
}

// ---- trigger events and whole-slide timelines ----

void qxSlide_TriggerNextSlide(SpriteObject* self, MethodEnv* env) { milestone(env, self, "onnextslide"); }
void qxSlide_TriggerPrevSlide(SpriteObject* self, MethodEnv* env) { milestone(env, self, "onprevslide"); }
void qxSlide_TriggerSubmitSlide(SpriteObject* self, MethodEnv* env) { milestone(env, self, "onsubmitslide"); }
void qxSlide_TriggerSubmitAllSlide(SpriteObject* self, MethodEnv* env) { milestone(env, self, "onsubmitallslide"); }
void qxSlide_TriggerSlideFinish(SpriteObject* self, MethodEnv* env) { milestone(env, self, "onfinishslide"); }

// The actions of every custom slide event with the id, in data order, run as one list.
void qxSlide_TriggerCustomSlideEvent(SpriteObject* self, String* id, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    Atom data = trData(env, self);
    if (!present(data))
        return;
    Atom utils = rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    Atom events = dataField(env, data, "events");
    Atom matching = rt::callMethod(env, utils, "FilterVectorByTypeWithAttr",
        { present(events) ? events : nullObjectAtom, rt::courseClass(env, ClassNumber::qdEvtCustomSlide)->toAtom(),
            rt::textAtom(env, "id"), id ? rt::A(id) : rt::textAtom(env, "") });
    Atom actions = rt::callMethod(env, utils, "GetEventActions", { present(matching) ? matching : nullObjectAtom });
    Atom me = self->toAtom();
    Atom event = rt::construct(env, ClassNumber::qxExecuteActionEvent,
        { rt::textAtom(env, "qx_executeactions"), me, actions, present(info) ? info : nullObjectAtom, falseAtom,
            falseAtom });
    rt::callMethod(env, me, "dispatchEvent", { event });
}

// Frame events go to the frame only from a slide of the frame window; they bubble up to it.
void qxSlide_DispatchFrameEvent(SpriteObject* self, String* type, MethodEnv* env)
{
    if (!trFlag(env, self, "m_bFrame"))
        return;
    Atom me = self->toAtom();
    Atom event = rt::construct(
        env, ClassNumber::wgPlayerEvent, { type ? rt::A(type) : rt::textAtom(env, ""), me, trueAtom, falseAtom });
    rt::callMethod(env, me, "dispatchEvent", { event });
}

void qxSlide_PauseAllTimelines(SpriteObject* self, MethodEnv* env)
{
    callOn(env, trField(env, self, "m_oTimeline"), "PauseSlide", { falseAtom, rt::Ai(env, -1) });
    Atom layers = trField(env, self, "m_arrActiveLayers");
    for (uint32_t i = 0; present(layers) && i < rt::lengthOf(env, layers); ++i) {
        Atom layer = rt::itemOf(env, layers, i);
        Atom timeline = present(layer) ? rt::getProperty(env, layer, "Timeline") : nullObjectAtom;
        callOn(env, timeline, "PauseSlide", { falseAtom, rt::Ai(env, -1) });
    }
    rt::callMethod(env, self->toAtom(), "NotifyTimelineUpdate");
}

void qxSlide_ResumeAllTimelines(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "PlayTimeline");
    eachIn(env, trField(env, self, "m_arrActiveLayers"), "PlayTimeline");
}

// Fired when the last open timeline, the slide's or a shown layer's, reaches its end.
void qxSlide_CheckAllTimelinesComplete(SpriteObject* self, MethodEnv* env)
{
    if (!trFlag(env, self, "m_bTimelineComplete"))
        return;
    Atom layers = trField(env, self, "m_arrActiveLayers");
    for (uint32_t i = 0; present(layers) && i < rt::lengthOf(env, layers); ++i) {
        Atom layer = rt::itemOf(env, layers, i);
        if (present(layer) && !rt::flag(env, layer, "TimelineComplete"))
            return;
    }
    milestone(env, self, "onallopentimelinescomplete");
}

} // namespace mvmplus::courseplayer::compiled
