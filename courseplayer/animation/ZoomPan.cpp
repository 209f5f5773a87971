// Zoom and pan. The slide's zoom animator scales and moves its slide from the last zoom rectangle
// to the new one with a cubic ease-in, and keeps a mask of the slide's design size over the area
// the slide is shown in. The bridge follows the zoom regions a recorded movie declares on its
// timeline ("ZoomPan_Start", "ZoomPan_End", the shown area and the "frame<N>" functions that set
// it) and tells the video object that plays the movie which position and scale to show.

#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/animation/tweens/Easing.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxZoomPan.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanBridge.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanEvent.h"
#include "generated/courseplayer/animation/Scripts.h"
#include "generated/courseplayer/animation/Slots/qxZoomPan.h"
#include "generated/courseplayer/animation/Slots/qxZoomPanBridge.h"
#include "generated/courseplayer/animation/Slots/qxZoomPanEvent.h"
#include "generated/courseplayer/animation/qxZoomPan.h"
#include "generated/courseplayer/animation/qxZoomPanBridge.h"
#include "generated/courseplayer/animation/qxZoomPanEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
namespace anim = tapestry::animation;
using mvmplus::ArrayObject;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::model::instanceSlots;
using tapestry::model::storeAtom;
using tapestry::model::storeObject;

qxZoomPanInstanceSlots* zoomFields(EventDispatcherObject* self, MethodEnv* env)
{
    return instanceSlots<qxZoomPanInstanceSlots>(self, env);
}

qxZoomPanBridgeInstanceSlots* bridgeFields(EventDispatcherObject* self, MethodEnv* env)
{
    return instanceSlots<qxZoomPanBridgeInstanceSlots>(self, env);
}

int32_t zoomClockNow(MethodEnv* env)
{
    return atomToInt32(rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
}

Atom zoomPlatformObject(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, package, name)), arguments);
}

// The animator's target when it is a slide, else null.
Atom zoomSlide(EventDispatcherObject* self, MethodEnv* env)
{
    Atom target = zoomFields(self, env)->m_oTarget;
    return rt::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::Slide))
        ? target
        : nullObjectAtom;
}

double zoomNumber(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}

// The mask's handler as one closure, so that the listener it adds is the one it removes.
Atom zoomMaskHandler(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = zoomFields(self, env);
    if (rt::isNothing(f->m_fnUpdateMask))
        storeAtom(self, &f->m_fnUpdateMask, rt::getProperty(env, self->toAtom(), "UpdateMask"));
    return zoomFields(self, env)->m_fnUpdateMask;
}

void zoomListenAdded(EventDispatcherObject* self, MethodEnv* env, Atom slide, bool on)
{
    Atom handler = zoomMaskHandler(self, env);
    if (on)
        rt::callMethod(env, slide, "addEventListener",
            { rt::textAtom(env, "added"), handler, falseAtom, rt::Ai(env, 0), falseAtom });
    else
        rt::callMethod(env, slide, "removeEventListener", { rt::textAtom(env, "added"), handler, falseAtom });
}

// ---- the bridge ----

Atom bridgeMovie(EventDispatcherObject* self, MethodEnv* env) { return rt::A(bridgeFields(self, env)->m_mcVideo); }
Atom bridgeOwner(EventDispatcherObject* self, MethodEnv* env) { return rt::A(bridgeFields(self, env)->m_doOwner); }

// A variable of the movie's timeline, undefined when the movie does not set it.
Atom bridgeValue(EventDispatcherObject* self, MethodEnv* env, const char* name)
{
    return rt::optionalMember(env, bridgeMovie(self, env), name);
}

Atom bridgeListener(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = bridgeFields(self, env);
    if (rt::isNothing(f->m_fnListenZoomPan))
        storeAtom(self, &f->m_fnListenZoomPan, rt::getProperty(env, self->toAtom(), "ListenZoomPan"));
    return bridgeFields(self, env)->m_fnListenZoomPan;
}

void bridgeFollowFrames(EventDispatcherObject* self, MethodEnv* env, bool on)
{
    Atom owner = bridgeOwner(self, env);
    if (on)
        rt::callMethod(env, owner, "addEventListener",
            { rt::textAtom(env, "enterFrame"), bridgeListener(self, env), falseAtom, rt::Ai(env, 0), falseAtom });
    else
        rt::callMethod(env, owner, "removeEventListener",
            { rt::textAtom(env, "enterFrame"), bridgeListener(self, env), falseAtom });
}

void bridgeAnnounce(EventDispatcherObject* self, MethodEnv* env, int32_t x, int32_t y, double sx, double sy)
{
    rt::callMethod(env, bridgeOwner(self, env), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxZoomPanEvent,
            { rt::textAtom(env, "qx_evt_zoom_pan"), rt::Ai(env, x), rt::Ai(env, y), rt::num(env, sx), rt::num(env, sy),
                falseAtom, falseAtom }) });
}

int32_t bridgeCurrentFrame(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(rt::getProperty(env, bridgeMovie(self, env), "currentFrame"));
}

// The movie's frame scripts: `method` of the bridge at each frame index of `frames`.
void bridgeAttach(EventDispatcherObject* self, MethodEnv* env, Atom frames, const char* method, bool end)
{
    Atom script = rt::getProperty(env, self->toAtom(), method);
    for (uint32_t i = 0; i < rt::lengthOf(env, frames); ++i) {
        Atom entry = rt::itemOf(env, frames, i);
        double index;
        if (end) {
            index = rt::toNumber(entry) + 1;
            rt::objectOf<ArrayObject>(frames)->setUintProperty(i, rt::num(env, index));
        } else {
            index = rt::parseIntOf(env, atomToString(env->core(), entry));
        }
        rt::callMethod(env, bridgeMovie(self, env), "addFrameScript", { rt::num(env, index), script });
    }
}

} // namespace

void script_qxZoomPan_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxZoomPan, ClassNumber::qxZoomPanEvent, ClassNumber::qxZoomPanBridge });
}

// ---- qxZoomPan ----

void qxZoomPan_classInit(ClassClosure*, MethodEnv*) { }

void qxZoomPan_constructor(EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    auto* f = zoomFields(self, env);
    storeAtom(self, &f->m_dataActZoomPan, nullObjectAtom);
    f->m_nStartXPos = f->m_nStartYPos = f->m_nEndXPos = f->m_nEndYPos = 0;
    f->m_nStartScaleX = f->m_nStartScaleY = f->m_nEndScaleX = f->m_nEndScaleY = 1;
    f->m_nDuration = f->m_nTriggerTime = f->m_nStartTime = f->m_nPauseTime = f->m_nCurrentTime = 0;
    f->m_bPaused = f->m_bTimelineAnimating = f->m_bTimelineAnimation = f->m_bActive = false;
    f->m_clsEasing = static_cast<int32_t>(anim::EasingFamily::Cubic);
    rt::constructBase(env, self, {});
    Atom mask = zoomPlatformObject(env, "lumen.display", "Shape", {});
    Atom last = zoomPlatformObject(env, "lumen.geom", "Rectangle", {});
    f = zoomFields(self, env);
    storeObject(self, &f->m_spMask, rt::objectOf<BaseObject>(mask));
    storeObject(self, &f->m_rectLast, rt::objectOf<BaseObject>(last));
    storeAtom(self, &f->m_oTarget, rt::isNothing(target) ? nullObjectAtom : target);
}

Atom qxZoomPan_ZoomActionData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return zoomFields(self, env)->m_dataActZoomPan;
}
void qxZoomPan_ZoomActionData_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &zoomFields(self, env)->m_dataActZoomPan, value);
}

#define TAPESTRY_ZOOM_FIELD(Name, Type, Field)                                                                         \
    Type qxZoomPan_##Name##_get(EventDispatcherObject* self, MethodEnv* env) { return zoomFields(self, env)->Field; }  \
    void qxZoomPan_##Name##_set(EventDispatcherObject* self, Type value, MethodEnv* env)                               \
    {                                                                                                                  \
        zoomFields(self, env)->Field = value;                                                                          \
    }
TAPESTRY_ZOOM_FIELD(StartXPos, double, m_nStartXPos)
TAPESTRY_ZOOM_FIELD(StartYPos, double, m_nStartYPos)
TAPESTRY_ZOOM_FIELD(StartScaleX, double, m_nStartScaleX)
TAPESTRY_ZOOM_FIELD(StartScaleY, double, m_nStartScaleY)
TAPESTRY_ZOOM_FIELD(EndXPos, double, m_nEndXPos)
TAPESTRY_ZOOM_FIELD(EndYPos, double, m_nEndYPos)
TAPESTRY_ZOOM_FIELD(EndScaleX, double, m_nEndScaleX)
TAPESTRY_ZOOM_FIELD(EndScaleY, double, m_nEndScaleY)
TAPESTRY_ZOOM_FIELD(Duration, int32_t, m_nDuration)
TAPESTRY_ZOOM_FIELD(TriggerTime, int32_t, m_nTriggerTime)
TAPESTRY_ZOOM_FIELD(StartTime, int32_t, m_nStartTime)
#undef TAPESTRY_ZOOM_FIELD

bool qxZoomPan_TimelineAnimating_get(EventDispatcherObject* self, MethodEnv* env)
{
    return zoomFields(self, env)->m_bTimelineAnimating;
}
void qxZoomPan_TimelineAnimating_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    zoomFields(self, env)->m_bTimelineAnimating = value;
}
bool qxZoomPan_TimelineAnimation_get(EventDispatcherObject* self, MethodEnv* env)
{
    return zoomFields(self, env)->m_bTimelineAnimation;
}
void qxZoomPan_TimelineAnimation_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    zoomFields(self, env)->m_bTimelineAnimation = value;
}
Atom qxZoomPan_Target_get(EventDispatcherObject* self, MethodEnv* env) { return zoomFields(self, env)->m_oTarget; }
bool qxZoomPan_Paused_get(EventDispatcherObject* self, MethodEnv* env) { return zoomFields(self, env)->m_bPaused; }

// Pausing is refused while the timeline drives the zoom.
void qxZoomPan_PauseAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = zoomFields(self, env);
    if (f->m_bPaused || f->m_bTimelineAnimating)
        return;
    int32_t now = zoomClockNow(env);
    f = zoomFields(self, env);
    f->m_nPauseTime = now - f->m_nStartTime;
    f->m_bPaused = true;
}

void qxZoomPan_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    if (!zoomFields(self, env)->m_bPaused)
        return;
    int32_t now = zoomClockNow(env);
    auto* f = zoomFields(self, env);
    f->m_nStartTime = now - f->m_nPauseTime;
    f->m_bPaused = false;
}

bool qxZoomPan_StepAnimation(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    int32_t now = zoomClockNow(env);
    auto* f = zoomFields(self, env);
    f->m_nCurrentTime = now - f->m_nStartTime;
    double p = anim::ease(static_cast<anim::EasingFamily>(f->m_clsEasing), anim::EasingDirection::In, f->m_nCurrentTime,
        0, 1, f->m_nDuration);
    Atom slide = zoomSlide(self, env);
    if (p > 0.1 && !rt::isNothing(slide))
        rt::callMethod(env, slide, "ShowZoomArea", { zoomFields(self, env)->m_dataActZoomPan });
    f = zoomFields(self, env);
    p = std::max(p, 0.0);
    if (p > 1 || f->m_nDuration == 0 || f->m_nCurrentTime >= f->m_nDuration)
        p = 1;
    double cx = 0;
    double cy = 0;
    if (!rt::isNothing(slide)) {
        Atom rect = rt::getProperty(env, slide, "DisplayRect");
        cx = (zoomNumber(env, rect, "width") - zoomNumber(env, slide, "width")) * 0.5;
        cy = (zoomNumber(env, rect, "height") - zoomNumber(env, slide, "height")) * 0.5;
    }
    f = zoomFields(self, env);
    double scaleX = f->m_nStartScaleX + p * (f->m_nEndScaleX - f->m_nStartScaleX);
    double scaleY = f->m_nStartScaleY + p * (f->m_nEndScaleY - f->m_nStartScaleY);
    double x = cx + f->m_nStartXPos + p * (f->m_nEndXPos - f->m_nStartXPos);
    double y = cy + f->m_nStartYPos + p * (f->m_nEndYPos - f->m_nStartYPos);
    Atom target = f->m_oTarget;
    if (!rt::isNothing(target)) {
        rt::setProperty(env, target, "x", rt::num(env, x));
        rt::setProperty(env, target, "y", rt::num(env, y));
        rt::setProperty(env, target, "scaleX", rt::num(env, scaleX));
        rt::setProperty(env, target, "scaleY", rt::num(env, scaleY));
    }
    bool done;
    if (p >= 1) {
        rt::callMethod(env, self->toAtom(), "dispatchEvent",
            { rt::construct(env, ClassNumber::qxAnimationEvent, { rt::textAtom(env, "qx_animate_complete") }) });
        done = true;
    } else {
        f = zoomFields(self, env);
        done = f->m_nCurrentTime > f->m_nDuration;
    }
    zoomFields(self, env)->m_bActive = true;
    qxZoomPan_UpdateMask(self, nullObjectAtom, env);
    return done;
}

// The mask covers the slide's design size where the slide is shown, in the slide's parent; a
// slide not yet in a parent gets it when it is added.
void qxZoomPan_UpdateMask(EventDispatcherObject* self, Atom, MethodEnv* env)
{
    Atom slide = zoomSlide(self, env);
    if (rt::isNothing(slide) || !zoomFields(self, env)->m_bActive)
        return;
    zoomListenAdded(self, env, slide, false);
    Atom parent = rt::getProperty(env, slide, "parent");
    if (rt::isNothing(parent)) {
        zoomListenAdded(self, env, slide, true);
        return;
    }
    double w = zoomNumber(env, slide, "width");
    double h = zoomNumber(env, slide, "height");
    Atom display = rt::getProperty(env, slide, "DisplayRect");
    double k = zoomNumber(env, slide, "SlideScale");
    int32_t mx = doubleToInt32((zoomNumber(env, display, "width") - w * k) * 0.5);
    int32_t my = doubleToInt32((zoomNumber(env, display, "height") - h * k) * 0.5);
    Atom rect = zoomPlatformObject(
        env, "lumen.geom", "Rectangle", { rt::Ai(env, mx), rt::Ai(env, my), rt::num(env, w), rt::num(env, h) });
    if (rt::callMethod(env, rect, "equals", { rt::A(zoomFields(self, env)->m_rectLast) }) == trueAtom)
        return;
    rt::trace(env, u"UpdateMask: " + rt::textOf(env, rect));
    storeObject(self, &zoomFields(self, env)->m_rectLast, rt::objectOf<BaseObject>(rect));
    Atom mask = rt::A(zoomFields(self, env)->m_spMask);
    Atom graphics = rt::getProperty(env, mask, "graphics");
    rt::callMethod(env, graphics, "clear");
    rt::callMethod(env, graphics, "beginFill", { rt::Ai(env, 0), rt::Ai(env, 1) });
    rt::callMethod(env, graphics, "drawRect", { rt::Ai(env, 0), rt::Ai(env, 0), rt::num(env, w), rt::num(env, h) });
    rt::callMethod(env, graphics, "endFill");
    rt::callMethod(env, parent, "addChild", { mask });
    rt::setProperty(env, mask, "x", rt::Ai(env, mx));
    rt::setProperty(env, mask, "y", rt::Ai(env, my));
    rt::setProperty(env, slide, "mask", mask);
}

void qxZoomPan_ClearMask(EventDispatcherObject* self, MethodEnv* env)
{
    zoomFields(self, env)->m_bActive = false;
    Atom slide = zoomSlide(self, env);
    if (!rt::isNothing(slide)) {
        zoomListenAdded(self, env, slide, false);
        rt::setProperty(env, slide, "mask", nullObjectAtom);
    }
    Atom mask = rt::A(zoomFields(self, env)->m_spMask);
    if (rt::isNothing(mask))
        return;
    Atom parent = rt::getProperty(env, mask, "parent");
    if (!rt::isNothing(parent))
        rt::callMethod(env, parent, "removeChild", { mask });
    rt::callMethod(env, rt::getProperty(env, mask, "graphics"), "clear");
}

void qxZoomPan_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxZoomPan_ClearMask(self, env);
    storeAtom(self, &zoomFields(self, env)->m_oTarget, nullObjectAtom);
}

// ---- qxZoomPanEvent ----

void qxZoomPanEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "ZOOM_PAN", rt::textAtom(env, "qx_evt_zoom_pan"));
}

void qxZoomPanEvent_constructor(EventObject* self, String* type, int32_t xPos, int32_t yPos, double xScale,
    double yScale, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
    auto* f = instanceSlots<qxZoomPanEventInstanceSlots>(self, env);
    f->m_nXPos = xPos;
    f->m_nYPos = yPos;
    f->m_nXScale = xScale;
    f->m_nYScale = yScale;
}

int32_t qxZoomPanEvent_XPos_get(EventObject* self, MethodEnv* env)
{
    return instanceSlots<qxZoomPanEventInstanceSlots>(self, env)->m_nXPos;
}
int32_t qxZoomPanEvent_YPos_get(EventObject* self, MethodEnv* env)
{
    return instanceSlots<qxZoomPanEventInstanceSlots>(self, env)->m_nYPos;
}
double qxZoomPanEvent_XScale_get(EventObject* self, MethodEnv* env)
{
    return instanceSlots<qxZoomPanEventInstanceSlots>(self, env)->m_nXScale;
}
double qxZoomPanEvent_YScale_get(EventObject* self, MethodEnv* env)
{
    return instanceSlots<qxZoomPanEventInstanceSlots>(self, env)->m_nYScale;
}

EventObject* qxZoomPanEvent_clone(EventObject* self, MethodEnv* env)
{
    auto* f = instanceSlots<qxZoomPanEventInstanceSlots>(self, env);
    Atom me = self->toAtom();
    Atom copy = rt::construct(env, ClassNumber::qxZoomPanEvent,
        { rt::getProperty(env, me, "type"), rt::Ai(env, f->m_nXPos), rt::Ai(env, f->m_nYPos),
            rt::num(env, f->m_nXScale), rt::num(env, f->m_nYScale), rt::getProperty(env, me, "bubbles"),
            rt::getProperty(env, me, "cancelable") });
    return rt::objectOf<EventObject>(copy);
}

String* qxZoomPanEvent_toString(EventObject* self, MethodEnv* env)
{
    Atom names[8] = { rt::textAtom(env, "type"), rt::textAtom(env, "XPos"), rt::textAtom(env, "YPos"),
        rt::textAtom(env, "XScale"), rt::textAtom(env, "YScale"), rt::textAtom(env, "bubbles"),
        rt::textAtom(env, "cancelable"), rt::textAtom(env, "eventPhase") };
    return mvmplus::api::compiled::Event_formatToString(self, rt::newText(env, "qxZoomPanEvent"), names, 8, env);
}

// ---- qxZoomPanBridge ----

void qxZoomPanBridge_classInit(ClassClosure*, MethodEnv*) { }

void qxZoomPanBridge_constructor(EventDispatcherObject* self, tapestry::DisplayObject* owner,
    tapestry::MovieClipObject* video, int32_t videoWidth, int32_t videoHeight, MethodEnv* env)
{
    bridgeFields(self, env)->m_bEnabled = true;
    rt::constructBase(env, self, {});
    auto* f = bridgeFields(self, env);
    storeObject(self, &f->m_doOwner, owner);
    storeObject(self, &f->m_mcVideo, video);
    f->m_nVideoWidth = videoWidth;
    f->m_nVideoHeight = videoHeight;
    if (!video)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom starts = bridgeValue(self, env, "ZoomPan_Start");
    if (rt::isNothing(starts)) {
        bridgeFields(self, env)->m_bEnabled = false;
        return;
    }
    Atom comma = rt::textAtom(env, ",");
    Atom startList = rt::callMethod(env, starts, "split", { comma });
    storeObject(self, &bridgeFields(self, env)->m_arrStart, rt::objectOf<BaseObject>(startList));
    Atom endList = rt::callMethod(env, bridgeValue(self, env, "ZoomPan_End"), "split", { comma });
    storeObject(self, &bridgeFields(self, env)->m_arrEnd, rt::objectOf<BaseObject>(endList));
    bridgeAttach(self, env, startList, "StartZoom", false);
    bridgeAttach(self, env, endList, "EndZoom", true);
}

bool qxZoomPanBridge_CallFrameMethod(EventDispatcherObject* self, int32_t frame, MethodEnv* env)
{
    std::string name = "frame" + std::to_string(frame);
    if (rt::isNothing(bridgeValue(self, env, name.c_str())))
        return false;
    rt::callMethod(env, bridgeMovie(self, env), name.c_str());
    return true;
}

void qxZoomPanBridge_NotifyZoomPan(EventDispatcherObject* self, MethodEnv* env)
{
    if (!bridgeFields(self, env)->m_bEnabled)
        return;
    Atom zero = rt::Ai(env, 0);
    Atom width = bridgeValue(self, env, "ZoomPan_Width");
    Atom height = bridgeValue(self, env, "ZoomPan_Height");
    double sx = rt::lessThan(zero, width) ? bridgeFields(self, env)->m_nVideoWidth / rt::toNumber(width) : 1;
    double sy = rt::lessThan(zero, height) ? bridgeFields(self, env)->m_nVideoHeight / rt::toNumber(height) : 1;
    int32_t x = doubleToInt32(rt::toNumber(bridgeValue(self, env, "ZoomPan_XPos")));
    int32_t y = doubleToInt32(rt::toNumber(bridgeValue(self, env, "ZoomPan_YPos")));
    bridgeAnnounce(self, env, x, y, sx, sy);
}

void qxZoomPanBridge_UpdateZoomPan(EventDispatcherObject* self, int32_t frame, MethodEnv* env)
{
    auto* f = bridgeFields(self, env);
    if (!f->m_bEnabled)
        return;
    Atom starts = rt::A(f->m_arrStart);
    Atom at = rt::Ai(env, frame);
    uint32_t i = 0;
    while (i < rt::lengthOf(env, starts) && rt::lessThan(rt::itemOf(env, starts, i), at))
        ++i;
    if (i == 0) {
        bridgeAnnounce(self, env, 0, 0, 1, 1);
        return;
    }
    Atom end = rt::itemOf(env, rt::A(bridgeFields(self, env)->m_arrEnd), i - 1);
    int32_t n;
    if (rt::lessThan(at, end)) {
        bridgeFollowFrames(self, env, true);
        n = frame;
    } else {
        bridgeFollowFrames(self, env, false);
        n = doubleToInt32(rt::toNumber(end));
    }
    if (!qxZoomPanBridge_CallFrameMethod(self, n, env))
        rt::trace(env, u"WRONG KEY FRAME: " + rt::numberText(env, n));
    qxZoomPanBridge_NotifyZoomPan(self, env);
}

void qxZoomPanBridge_StartZoom(EventDispatcherObject* self, MethodEnv* env)
{
    if (!bridgeFields(self, env)->m_bEnabled)
        return;
    bridgeFollowFrames(self, env, true);
    qxZoomPanBridge_ListenZoomPan(self, nullptr, env);
}

void qxZoomPanBridge_ListenZoomPan(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    int32_t frame = bridgeCurrentFrame(self, env);
    if (qxZoomPanBridge_CallFrameMethod(self, frame, env))
        qxZoomPanBridge_NotifyZoomPan(self, env);
    else
        qxZoomPanBridge_UpdateZoomPan(self, bridgeCurrentFrame(self, env), env);
}

void qxZoomPanBridge_EndZoom(EventDispatcherObject* self, MethodEnv* env)
{
    qxZoomPanBridge_ListenZoomPan(self, nullptr, env);
    bridgeFollowFrames(self, env, false);
}

void qxZoomPanBridge_PauseVideo(EventDispatcherObject* self, MethodEnv* env) { bridgeFollowFrames(self, env, false); }

void qxZoomPanBridge_PlayVideo(EventDispatcherObject* self, MethodEnv* env)
{
    if (bridgeFields(self, env)->m_bEnabled)
        qxZoomPanBridge_UpdateZoomPan(self, bridgeCurrentFrame(self, env), env);
}

} // namespace mvmplus::courseplayer::compiled
