// Zoom and pan. The slide's zoom animator scales and moves its slide from the last zoom rectangle
// to the new one with a cubic ease-in, and keeps a mask of the slide's design size over the area
// the slide is shown in. The bridge follows the zoom regions a recorded movie declares on its
// timeline ("ZoomPan_Start", "ZoomPan_End", the shown area and the "frame<N>" functions that set
// it) and tells the video object that plays the movie which position and scale to show.

#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/animation/tweens/Easing.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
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
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace anim = tapestry::animation;
namespace P = mvmplus::api::Member;
namespace B = mvmplus::builtin::Member;
using Bounds = mvmplus::api::RectangleInstanceSlots;
using kit::storeAtom;
using kit::storeObject;
using mvmplus::ArrayObject;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

// The zoom methods call this again after a call that can run other code, instead of holding on to
// the slot pointer across it.
qxZoomPanInstanceSlots* zoomFields(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxZoomPanInstanceSlots>(env, self);
}

qxZoomPanBridgeInstanceSlots* bridgeFields(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxZoomPanBridgeInstanceSlots>(env, self);
}

// The times kept by the animator are readings of this clock or differences between two readings,
// so start time and current time must come from the same source.
int32_t zoomClockNow(MethodEnv* env) { return atomToInt32(kit::callStatic(env, Member::qxUtils_static_GetTime)); }

// The animator's target when it is a slide, else null.
Atom zoomSlide(EventDispatcherObject* self, MethodEnv* env)
{
    Atom target = zoomFields(self, env)->m_oTarget;
    return kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::Slide))
        ? target
        : nullObjectAtom;
}

// The read goes through the property and may run a getter. A value that is undefined becomes NaN
// rather than an error.
template <class L, bool Writable>
double zoomNumber(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property, Atom object)
{
    return kit::toNumber(kit::get(env, property, object));
}

// A figure of a Rectangle (or of a plain object made alike) and one only a room above declares.
double rectNumber(MethodEnv* env, Atom rect, double mvmplus::api::RectangleInstanceSlots::*field, const char* name)
{
    return kit::toNumber(kit::fieldOf(env, rect, field, name));
}
// The property is looked up by name at run time, because this code has no declared slot or member
// for it. The name must match the slide's own spelling.
double aboveZoomNumber(MethodEnv* env, Atom object, const char* name)
{
    return kit::toNumber(kit::getAbove(env, object, name));
}

// The mask's handler as one closure, so that the listener it adds is the one it removes.
Atom zoomMaskHandler(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = zoomFields(self, env);
    if (kit::isNothing(f->m_fnUpdateMask))
        storeAtom(self, &f->m_fnUpdateMask, kit::boundMethod(env, self, nullObjectAtom, Member::qxZoomPan_UpdateMask));
    return zoomFields(self, env)->m_fnUpdateMask;
}

// Adding and removing must agree on event name, closure and the false capture flag, or the removal
// finds nothing. The last false on adding asks for a strong reference, so the slide keeps the
// animator reachable until the listener is removed.
void zoomListenAdded(EventDispatcherObject* self, MethodEnv* env, Atom slide, bool on)
{
    Atom handler = zoomMaskHandler(self, env);
    if (on)
        kit::call(env, P::EventDispatcher_addEventListener, slide, kit::textAtom(env, "added"), handler, falseAtom,
            kit::Ai(env, 0), falseAtom);
    else
        kit::call(env, P::EventDispatcher_removeEventListener, slide, kit::textAtom(env, "added"), handler, falseAtom);
}

// ---- the bridge ----

Atom bridgeMovie(EventDispatcherObject* self, MethodEnv* env) { return kit::A(bridgeFields(self, env)->m_mcVideo); }
// The owner plays two parts: it supplies the enterFrame ticks the bridge listens to, and the zoom
// events are dispatched on it rather than on the bridge itself.
Atom bridgeOwner(EventDispatcherObject* self, MethodEnv* env) { return kit::A(bridgeFields(self, env)->m_doOwner); }

// A variable of the movie's timeline (the recorded movie names them), undefined when the movie does
// not set it.
Atom bridgeValue(EventDispatcherObject* self, MethodEnv* env, const char* name)
{
    Atom movie = bridgeMovie(self, env);
    if (!atomIsObject(movie))
        return undefinedAtom;
    // The presence test comes first so that a variable the movie never set is reported as
    // undefined, which callers use to tell "not declared" from a real value.
    String* key = env->core()->internStringLatin1(name);
    return kit::hasDynamicProperty(env, movie, key) ? kit::dynamicProperty(env, movie, key) : undefinedAtom;
}

// Creates the closure on first use and then returns the same one. Identity matters twice: removal
// needs the closure that was added, and adding it again while it is registered does not make it
// fire twice per frame.
Atom bridgeListener(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = bridgeFields(self, env);
    if (kit::isNothing(f->m_fnListenZoomPan))
        storeAtom(self, &f->m_fnListenZoomPan,
            kit::boundMethod(env, self, nullObjectAtom, Member::qxZoomPanBridge_ListenZoomPan));
    return bridgeFields(self, env)->m_fnListenZoomPan;
}

// Can be called in either state. UpdateZoomPan switches following on for each frame inside a
// region, and PauseVideo switches it off without knowing whether it was on.
void bridgeFollowFrames(EventDispatcherObject* self, MethodEnv* env, bool on)
{
    Atom owner = bridgeOwner(self, env);
    if (on)
        kit::call(env, P::EventDispatcher_addEventListener, owner, kit::textAtom(env, "enterFrame"),
            bridgeListener(self, env), falseAtom, kit::Ai(env, 0), falseAtom);
    else
        kit::call(env, P::EventDispatcher_removeEventListener, owner, kit::textAtom(env, "enterFrame"),
            bridgeListener(self, env), falseAtom);
}

// The event neither bubbles nor can be cancelled, so a listener has to sit on the owner itself to
// receive it. Position is in whole units, scale is fractional.
void bridgeAnnounce(EventDispatcherObject* self, MethodEnv* env, int32_t x, int32_t y, double sx, double sy)
{
    kit::call(env, P::EventDispatcher_dispatchEvent, bridgeOwner(self, env),
        kit::construct(env, Type::qxZoomPanEvent, kit::textAtom(env, "qx_evt_zoom_pan"), kit::Ai(env, x),
            kit::Ai(env, y), kit::num(env, sx), kit::num(env, sy), falseAtom, falseAtom));
}

// currentFrame counts from 1, while the indexes given to addFrameScript count from 0. The region
// lists are compared with this one-based number.
int32_t bridgeCurrentFrame(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(kit::get(env, P::MovieClip_currentFrame, bridgeMovie(self, env)));
}

// The movie's frame scripts: `method` of the bridge at each frame index of `frames`.
template <class Method>
void bridgeAttach(EventDispatcherObject* self, MethodEnv* env, Atom frames, const Method& method, bool end)
{
    // One closure serves all the frames in the list. The handler finds out where it is by asking
    // the movie for its current frame.
    Atom script = kit::boundMethod(env, self, nullObjectAtom, method);
    for (uint32_t i = 0; i < kit::lengthOf(env, frames); ++i) {
        Atom entry = kit::itemOf(env, frames, i);
        double index;
        if (end) {
            // An end entry is moved on by one and written back into the list, so "20" becomes the
            // number 21. As a script index, 21 is the movie's frame 22, just past the region. As a
            // one-based frame number, 21 is the region's last frame, which is how UpdateZoomPan
            // uses the stored value.
            index = kit::toNumber(entry) + 1;
            kit::objectOf<ArrayObject>(frames)->setUintProperty(i, kit::num(env, index));
        } else {
            // A start entry is used as it stands and the list keeps its text. "10" is script index
            // 10, which is frame 11 when counted from 1.
            index = kit::parseIntOf(env, atomToString(env->core(), entry));
        }
        kit::call(env, P::MovieClip_addFrameScript, bridgeMovie(self, env), kit::num(env, index), script);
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

// Sets up a resting animator: position 0, scale 1, no duration, not active. The mask and the last
// rectangle are created only after the base constructor has run, and the slots are fetched again
// after those constructions.
void qxZoomPan_constructor(EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    auto* f = zoomFields(self, env);
    storeAtom(self, &f->m_dataActZoomPan, nullObjectAtom);
    f->m_nStartXPos = f->m_nStartYPos = f->m_nEndXPos = f->m_nEndYPos = 0;
    f->m_nStartScaleX = f->m_nStartScaleY = f->m_nEndScaleX = f->m_nEndScaleY = 1;
    f->m_nDuration = f->m_nTriggerTime = f->m_nStartTime = f->m_nPauseTime = f->m_nCurrentTime = 0;
    f->m_bPaused = f->m_bTimelineAnimating = f->m_bTimelineAnimation = f->m_bActive = false;
    // The easing family is kept as a plain integer and cast back to the enum on each step.
    f->m_clsEasing = static_cast<int32_t>(anim::EasingFamily::Cubic);
    kit::constructBase(env, self, {});
    Atom mask = kit::construct(env, mvmplus::api::Type::Shape);
    // A new Rectangle is all zeros. It gives UpdateMask something to compare with on its first
    // run, so no null check is needed there.
    Atom last = kit::construct(env, mvmplus::api::Type::Rectangle);
    f = zoomFields(self, env);
    storeObject(self, &f->m_spMask, kit::objectOf<BaseObject>(mask));
    storeObject(self, &f->m_rectLast, kit::objectOf<BaseObject>(last));
    // An undefined target is stored as null, so the getter returns either null or a real target.
    storeAtom(self, &f->m_oTarget, kit::isNothing(target) ? nullObjectAtom : target);
}

Atom qxZoomPan_ZoomActionData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return zoomFields(self, env)->m_dataActZoomPan;
}
// The value is not examined here. StepAnimation passes it to the slide's ShowZoomArea once the
// zoom is under way.
void qxZoomPan_ZoomActionData_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &zoomFields(self, env)->m_dataActZoomPan, value);
}

// Generates a plain getter and setter pair for each numeric field. A setter neither checks its
// value nor moves the target; the new figure shows at the next StepAnimation, which reads these
// fields afresh.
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
// While this is true PauseAnimation does nothing, but ResumeAnimation still ends a pause that
// began earlier.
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
    // Stores the time already elapsed, not the moment of pausing. With a start at 1000 and a pause
    // at 1400 this is 400. A second pause is turned away above, so it cannot overwrite the figure.
    f->m_nPauseTime = now - f->m_nStartTime;
    f->m_bPaused = true;
}

// Without a pause in force this does nothing, which protects the start time from a stale pause
// figure.
void qxZoomPan_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    if (!zoomFields(self, env)->m_bPaused)
        return;
    int32_t now = zoomClockNow(env);
    auto* f = zoomFields(self, env);
    // Shifts the start so that the elapsed time carries on where it stopped: resuming at 5000
    // after 400 elapsed gives a start of 4600, and the next step again sees about 400.
    f->m_nStartTime = now - f->m_nPauseTime;
    f->m_bPaused = false;
}

// Places the target for the current clock time and returns true once the end is reached. Progress
// comes from the clock and not from a count of steps, so irregular steps still finish on time. The
// paused flag is not consulted, so pausing relies on the caller to stop stepping.
bool qxZoomPan_StepAnimation(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    int32_t now = zoomClockNow(env);
    auto* f = zoomFields(self, env);
    f->m_nCurrentTime = now - f->m_nStartTime;
    // Eases elapsed time into a progress from 0 to 1. A cubic ease-in starts slowly: at half the
    // duration progress is only 0.125.
    double p = anim::ease(static_cast<anim::EasingFamily>(f->m_clsEasing), anim::EasingDirection::In, f->m_nCurrentTime,
        0, 1, f->m_nDuration);
    Atom slide = zoomSlide(self, env);
    // The zoom area is held back until progress passes a tenth, which a cubic ease-in reaches at
    // roughly 46 percent of the duration. From then on the call is repeated on each step, so the
    // slide must accept it more than once.
    if (p > 0.1 && !kit::isNothing(slide))
        kit::callAbove(env, slide, "ShowZoomArea", { zoomFields(self, env)->m_dataActZoomPan });
    f = zoomFields(self, env);
    // A start time still ahead of the clock makes the elapsed time negative; progress is then held
    // at 0 and the target waits at its start position.
    p = std::max(p, 0.0);
    // Pins the last step to exactly 1, so the target lands on the end values however late the step
    // comes. A zero duration jumps straight to the end, whatever the curve returned for it.
    if (p > 1 || f->m_nDuration == 0 || f->m_nCurrentTime >= f->m_nDuration)
        p = 1;
    double cx = 0;
    double cy = 0;
    if (!kit::isNothing(slide)) {
        Atom rect = kit::getAbove(env, slide, "DisplayRect");
        // Centres the slide in its display rectangle: with a display width of 1000 and a slide
        // width of 800 the offset is 100. A target that is not a slide keeps an offset of 0.
        cx = (rectNumber(env, rect, TAPESTRY_SLOT(Bounds, width)) - zoomNumber(env, P::DisplayObject_width, slide))
            * 0.5;
        cy = (rectNumber(env, rect, TAPESTRY_SLOT(Bounds, height)) - zoomNumber(env, P::DisplayObject_height, slide))
            * 0.5;
    }
    f = zoomFields(self, env);
    // Each value runs in a straight line over the eased progress. From scale 1 to 2 at progress
    // 0.125 the scale is 1.125; from x 0 to -400 with a centring offset of 100, x is 50.
    double scaleX = f->m_nStartScaleX + p * (f->m_nEndScaleX - f->m_nStartScaleX);
    double scaleY = f->m_nStartScaleY + p * (f->m_nEndScaleY - f->m_nStartScaleY);
    double x = cx + f->m_nStartXPos + p * (f->m_nEndXPos - f->m_nStartXPos);
    double y = cy + f->m_nStartYPos + p * (f->m_nEndYPos - f->m_nStartYPos);
    Atom target = f->m_oTarget;
    // Any target that is not null is moved and scaled here, slide or not. Only the centring, the
    // zoom area and the mask are kept for slides.
    if (!kit::isNothing(target)) {
        kit::set(env, P::DisplayObject_x, target, kit::num(env, x));
        kit::set(env, P::DisplayObject_y, target, kit::num(env, y));
        kit::set(env, P::DisplayObject_scaleX, target, kit::num(env, scaleX));
        kit::set(env, P::DisplayObject_scaleY, target, kit::num(env, scaleY));
    }
    bool done;
    if (p >= 1) {
        // Listeners run inside this call, before the mask is brought up to date below. Each step
        // taken at full progress dispatches again, so the caller should stop stepping once it gets
        // true.
        kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(),
            kit::construct(env, Type::qxAnimationEvent, kit::textAtom(env, "qx_animate_complete")));
        done = true;
    } else {
        f = zoomFields(self, env);
        done = f->m_nCurrentTime > f->m_nDuration;
    }
    // Must be set before UpdateMask, which returns at once while the animator is inactive. A slide
    // therefore gets no mask until its first step.
    zoomFields(self, env)->m_bActive = true;
    qxZoomPan_UpdateMask(self, nullObjectAtom, env);
    return done;
}

// The mask covers the slide's design size where the slide is shown, in the slide's parent; a
// slide not yet in a parent gets it when it is added.
void qxZoomPan_UpdateMask(EventDispatcherObject* self, Atom, MethodEnv* env)
{
    Atom slide = zoomSlide(self, env);
    if (kit::isNothing(slide) || !zoomFields(self, env)->m_bActive)
        return;
    // The listener is dropped first and put back only if the slide still has no parent, so once
    // the slide is placed, later "added" events no longer lead here.
    zoomListenAdded(self, env, slide, false);
    Atom parent = kit::get(env, P::DisplayObject_parent, slide);
    if (kit::isNothing(parent)) {
        zoomListenAdded(self, env, slide, true);
        return;
    }
    double w = zoomNumber(env, P::DisplayObject_width, slide);
    double h = zoomNumber(env, P::DisplayObject_height, slide);
    Atom display = kit::getAbove(env, slide, "DisplayRect");
    double k = aboveZoomNumber(env, slide, "SlideScale");
    // The offset centres the slide at its shown scale and is cut to whole units. With a display
    // width of 1000, a slide width of 800 and a scale of 1.1, it is (1000 - 880) / 2 = 60. A slide
    // larger than the display gives a negative offset.
    int32_t mx = doubleToInt32((rectNumber(env, display, TAPESTRY_SLOT(Bounds, width)) - w * k) * 0.5);
    int32_t my = doubleToInt32((rectNumber(env, display, TAPESTRY_SLOT(Bounds, height)) - h * k) * 0.5);
    Atom rect = kit::construct(
        env, mvmplus::api::Type::Rectangle, kit::Ai(env, mx), kit::Ai(env, my), kit::num(env, w), kit::num(env, h));
    // An unchanged rectangle ends the work here, which spares the repeated steps of one animation
    // from redrawing the mask and adding it again.
    if (kit::call(env, P::Rectangle_equals, rect, kit::A(zoomFields(self, env)->m_rectLast)) == trueAtom)
        return;
    tapestry::triggers::trace(env, u"UpdateMask: " + kit::textOf(env, rect));
    storeObject(self, &zoomFields(self, env)->m_rectLast, kit::objectOf<BaseObject>(rect));
    Atom mask = kit::A(zoomFields(self, env)->m_spMask);
    Atom graphics = kit::get(env, P::Shape_graphics, mask);
    kit::call(env, P::Graphics_clear, graphics);
    // The colour does not matter, since a mask shows its target wherever it is filled. The fill
    // itself is needed, because an empty shape would hide the slide completely.
    kit::call(env, P::Graphics_beginFill, graphics, kit::Ai(env, 0), kit::Ai(env, 1));
    // The shape is drawn from its own origin and then moved to the computed offset below, so the
    // offset is applied only once.
    kit::call(
        env, P::Graphics_drawRect, graphics, kit::Ai(env, 0), kit::Ai(env, 0), kit::num(env, w), kit::num(env, h));
    kit::call(env, P::Graphics_endFill, graphics);
    // The mask becomes a sibling of the slide, not its child, so it stays in place while the slide
    // moves and scales beneath it. Adding a shape that is already in this parent only moves it to
    // the front.
    kit::call(env, P::DisplayObjectContainer_addChild, parent, mask);
    kit::set(env, P::DisplayObject_x, mask, kit::Ai(env, mx));
    kit::set(env, P::DisplayObject_y, mask, kit::Ai(env, my));
    kit::set(env, P::DisplayObject_mask, slide, mask);
}

// Takes the mask off the slide and out of its parent. The active flag falls first, so an
// UpdateMask call arriving later does nothing until another step raises it again.
void qxZoomPan_ClearMask(EventDispatcherObject* self, MethodEnv* env)
{
    zoomFields(self, env)->m_bActive = false;
    Atom slide = zoomSlide(self, env);
    if (!kit::isNothing(slide)) {
        // Also ends a wait for the slide to be added, in case the mask was requested before the
        // slide had a parent.
        zoomListenAdded(self, env, slide, false);
        kit::set(env, P::DisplayObject_mask, slide, nullObjectAtom);
    }
    Atom mask = kit::A(zoomFields(self, env)->m_spMask);
    if (kit::isNothing(mask))
        return;
    // A mask that was never shown has no parent, and there is then nothing to remove it from.
    Atom parent = kit::get(env, P::DisplayObject_parent, mask);
    if (!kit::isNothing(parent))
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, mask);
    kit::call(env, P::Graphics_clear, kit::get(env, P::Shape_graphics, mask));
}

// The order matters: ClearMask finds the slide through the target, so dropping the target first
// would leave the mask and the listener on the slide.
void qxZoomPan_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxZoomPan_ClearMask(self, env);
    storeAtom(self, &zoomFields(self, env)->m_oTarget, nullObjectAtom);
}

// ---- qxZoomPanEvent ----

void qxZoomPanEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    // The constant must hold the same text that bridgeAnnounce puts into its events, or listeners
    // registered through the constant would never hear them.
    kit::storeString(
        self, &kit::classSlots<qxZoomPanEventClassSlots>(self)->ZOOM_PAN, kit::newText(env, "qx_evt_zoom_pan"));
}

// The base constructor takes type, bubbling and cancelling; only the position and scale are kept
// in this class's own slots.
void qxZoomPanEvent_constructor(EventObject* self, String* type, int32_t xPos, int32_t yPos, double xScale,
    double yScale, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
    auto* f = kit::slots<qxZoomPanEventInstanceSlots>(env, self);
    f->m_nXPos = xPos;
    f->m_nYPos = yPos;
    f->m_nXScale = xScale;
    f->m_nYScale = yScale;
}

int32_t qxZoomPanEvent_XPos_get(EventObject* self, MethodEnv* env)
{
    return kit::slots<qxZoomPanEventInstanceSlots>(env, self)->m_nXPos;
}
int32_t qxZoomPanEvent_YPos_get(EventObject* self, MethodEnv* env)
{
    return kit::slots<qxZoomPanEventInstanceSlots>(env, self)->m_nYPos;
}
double qxZoomPanEvent_XScale_get(EventObject* self, MethodEnv* env)
{
    return kit::slots<qxZoomPanEventInstanceSlots>(env, self)->m_nXScale;
}
double qxZoomPanEvent_YScale_get(EventObject* self, MethodEnv* env)
{
    return kit::slots<qxZoomPanEventInstanceSlots>(env, self)->m_nYScale;
}

// Dispatching an event a second time makes a clone of it. Without this override the clone would be
// a plain Event and lose its position and scale.
EventObject* qxZoomPanEvent_clone(EventObject* self, MethodEnv* env)
{
    auto* f = kit::slots<qxZoomPanEventInstanceSlots>(env, self);
    Atom me = self->toAtom();
    Atom copy = kit::construct(env, Type::qxZoomPanEvent, kit::get(env, P::Event_type, me), kit::Ai(env, f->m_nXPos),
        kit::Ai(env, f->m_nYPos), kit::num(env, f->m_nXScale), kit::num(env, f->m_nYScale),
        kit::get(env, P::Event_bubbles, me), kit::get(env, P::Event_cancelable, me));
    return kit::objectOf<EventObject>(copy);
}

String* qxZoomPanEvent_toString(EventObject* self, MethodEnv* env)
{
    // The names are looked up as properties of the event, so they must match the getters exactly,
    // and the count passed below must match the length of the list.
    Atom names[8] = { kit::textAtom(env, "type"), kit::textAtom(env, "XPos"), kit::textAtom(env, "YPos"),
        kit::textAtom(env, "XScale"), kit::textAtom(env, "YScale"), kit::textAtom(env, "bubbles"),
        kit::textAtom(env, "cancelable"), kit::textAtom(env, "eventPhase") };
    return mvmplus::api::compiled::Event_formatToString(self, kit::newText(env, "qxZoomPanEvent"), names, 8, env);
}

// ---- qxZoomPanBridge ----

void qxZoomPanBridge_classInit(ClassClosure*, MethodEnv*) { }

// Reads the movie's declared regions and hooks the bridge into its timeline. Start and end lists
// are paired by position: "10,50" with "20,60" declares one region from 10 to 20 and one from 50
// to 60.
void qxZoomPanBridge_constructor(EventDispatcherObject* self, tapestry::DisplayObject* owner,
    tapestry::MovieClipObject* video, int32_t videoWidth, int32_t videoHeight, MethodEnv* env)
{
    bridgeFields(self, env)->m_bEnabled = true;
    kit::constructBase(env, self, {});
    auto* f = bridgeFields(self, env);
    storeObject(self, &f->m_doOwner, owner);
    storeObject(self, &f->m_mcVideo, video);
    f->m_nVideoWidth = videoWidth;
    f->m_nVideoHeight = videoHeight;
    // Checked here because bridgeValue answers undefined for a missing movie, which would
    // otherwise look like a movie without zoom regions.
    if (!video)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom starts = bridgeValue(self, env, "ZoomPan_Start");
    // A movie that declares no starts leaves the bridge disabled. Its lists stay unset, and the
    // methods that would read them return early on that flag.
    if (kit::isNothing(starts)) {
        bridgeFields(self, env)->m_bEnabled = false;
        return;
    }
    Atom comma = kit::textAtom(env, ",");
    Atom startList = kit::call(env, B::String_split, starts, comma);
    storeObject(self, &bridgeFields(self, env)->m_arrStart, kit::objectOf<BaseObject>(startList));
    Atom endList = kit::call(env, B::String_split, bridgeValue(self, env, "ZoomPan_End"), comma);
    storeObject(self, &bridgeFields(self, env)->m_arrEnd, kit::objectOf<BaseObject>(endList));
    // The start list is only read, but attaching the end list also rewrites its entries, so this
    // must happen exactly once per bridge.
    bridgeAttach(self, env, startList, Member::qxZoomPanBridge_StartZoom, false);
    bridgeAttach(self, env, endList, Member::qxZoomPanBridge_EndZoom, true);
}

// Runs the movie's own function for a frame, such as "frame12" for 12. That function sets the
// shown area, so it has to run before NotifyZoomPan reads it. False means the movie has no such
// function and nothing was run.
bool qxZoomPanBridge_CallFrameMethod(EventDispatcherObject* self, int32_t frame, MethodEnv* env)
{
    std::string name = "frame" + std::to_string(frame);
    if (kit::isNothing(bridgeValue(self, env, name.c_str())))
        return false;
    kit::callNamed(env, bridgeMovie(self, env), name.c_str());
    return true;
}

void qxZoomPanBridge_NotifyZoomPan(EventDispatcherObject* self, MethodEnv* env)
{
    if (!bridgeFields(self, env)->m_bEnabled)
        return;
    Atom zero = kit::Ai(env, 0);
    Atom width = bridgeValue(self, env, "ZoomPan_Width");
    Atom height = bridgeValue(self, env, "ZoomPan_Height");
    // The scale that makes the shown area fill the video: a video 800 wide showing an area 400
    // wide gives 2. A missing, zero or negative size fails the comparison and gives 1, which also
    // avoids dividing by zero.
    double sx = kit::lessThan(zero, width) ? bridgeFields(self, env)->m_nVideoWidth / kit::toNumber(width) : 1;
    double sy = kit::lessThan(zero, height) ? bridgeFields(self, env)->m_nVideoHeight / kit::toNumber(height) : 1;
    // A position the movie has not set is undefined, converts to NaN and ends up as 0.
    int32_t x = doubleToInt32(kit::toNumber(bridgeValue(self, env, "ZoomPan_XPos")));
    int32_t y = doubleToInt32(kit::toNumber(bridgeValue(self, env, "ZoomPan_YPos")));
    bridgeAnnounce(self, env, x, y, sx, sy);
}

// Works out the view for any frame, including one reached by a jump, and decides whether the
// bridge needs to follow the frames after it.
void qxZoomPanBridge_UpdateZoomPan(EventDispatcherObject* self, int32_t frame, MethodEnv* env)
{
    auto* f = bridgeFields(self, env);
    if (!f->m_bEnabled)
        return;
    Atom starts = kit::A(f->m_arrStart);
    Atom at = kit::Ai(env, frame);
    uint32_t i = 0;
    // Counts the starts lying before the frame and stops at the first that does not, so the list
    // must be in ascending order. With starts "10,50", frame 10 gives 0, frame 11 gives 1 and
    // frame 51 gives 2.
    while (i < kit::lengthOf(env, starts) && kit::lessThan(kit::itemOf(env, starts, i), at))
        ++i;
    if (i == 0) {
        // Ahead of the first region the whole picture is shown, unmoved and at scale 1.
        bridgeAnnounce(self, env, 0, 0, 1, 1);
        return;
    }
    Atom end = kit::itemOf(env, kit::A(bridgeFields(self, env)->m_arrEnd), i - 1);
    int32_t n;
    // With the first end stored as 21, frame 15 is inside the region: the bridge follows and uses
    // frame 15. Frame 30 is past it: following stops and frame 21 is used, so the region's final
    // view stays until the next region starts.
    if (kit::lessThan(at, end)) {
        bridgeFollowFrames(self, env, true);
        n = frame;
    } else {
        bridgeFollowFrames(self, env, false);
        n = doubleToInt32(kit::toNumber(end));
    }
    // A missing function is only traced. The notice below still goes out, with whatever area the
    // movie's variables hold at that moment.
    if (!qxZoomPanBridge_CallFrameMethod(self, n, env))
        tapestry::triggers::trace(env, u"WRONG KEY FRAME: " + kit::numberText(env, n));
    qxZoomPanBridge_NotifyZoomPan(self, env);
}

void qxZoomPanBridge_StartZoom(EventDispatcherObject* self, MethodEnv* env)
{
    if (!bridgeFields(self, env)->m_bEnabled)
        return;
    // Following is switched on before the current frame is handled, because that handling may find
    // the region already over and switch it off again. The direct call then shows this frame at
    // once rather than at the next enterFrame.
    bridgeFollowFrames(self, env, true);
    qxZoomPanBridge_ListenZoomPan(self, nullptr, env);
}

// Serves both as the enterFrame listener and as a direct call with a null event, which it never
// reads. A frame with its own function is handled directly; any other frame goes through the
// region search, which also ends the following outside a region.
void qxZoomPanBridge_ListenZoomPan(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    int32_t frame = bridgeCurrentFrame(self, env);
    if (qxZoomPanBridge_CallFrameMethod(self, frame, env))
        qxZoomPanBridge_NotifyZoomPan(self, env);
    else
        qxZoomPanBridge_UpdateZoomPan(self, bridgeCurrentFrame(self, env), env);
}

// Shows the region's last view and then stops. Stopping comes second because the first call can
// switch following on again.
void qxZoomPanBridge_EndZoom(EventDispatcherObject* self, MethodEnv* env)
{
    qxZoomPanBridge_ListenZoomPan(self, nullptr, env);
    bridgeFollowFrames(self, env, false);
}

// Only the listener is removed, so the owner keeps the last view it was told about.
void qxZoomPanBridge_PauseVideo(EventDispatcherObject* self, MethodEnv* env) { bridgeFollowFrames(self, env, false); }

// The view is worked out anew from the current frame, since the movie may have been moved while it
// was paused. Inside a region this also starts the following again.
void qxZoomPanBridge_PlayVideo(EventDispatcherObject* self, MethodEnv* env)
{
    if (bridgeFields(self, env)->m_bEnabled)
        qxZoomPanBridge_UpdateZoomPan(self, bridgeCurrentFrame(self, env), env);
}

} // namespace mvmplus::courseplayer::compiled
