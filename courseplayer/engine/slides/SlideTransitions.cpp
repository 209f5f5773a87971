// qxSlide coming into its window and leaving it: the show with its placement, wipe and entrance
// decisions, the routing of the transition animation to the four milestones, what each milestone
// does, the course-wide audio, and the old slide's exit, hiding and teardown. Also the slide's
// navigation and custom trigger events, its frame notifications and its whole-slide timelines.

#include "courseplayer/engine/EngineRoles.h"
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
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlide.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdEvtCustomSlide.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Slots/qdAnimation.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

// An absent value becomes empty text, so callers can compare with literals such as u"tween"
// without a null check of their own.
std::u16string trText(MethodEnv* env, Atom value) { return present(value) ? kit::textOf(env, value) : u""; }
Atom trData(MethodEnv* env, BaseObject* self) { return slideFields(env, self)->m_dataSlide; }
uint32_t trNow(MethodEnv* env) { return atomToUint32(kit::callStatic(env, Member::qxUtils_static_GetTime)); }

// False for an absent object as well as for one lacking the member, which makes it the guard to
// place before a kit::get or kit::call on an optional collaborator.
template <class Member> bool has(MethodEnv* env, Atom object, const Member& member)
{
    return present(object) && kit::answers(env, member, object);
}

// A missing target or a target without the method is skipped silently. Use it only where doing
// nothing is acceptable, since the caller gets no sign of the skip.
template <class Method, class... Args> void callOn(MethodEnv* env, Atom target, const Method& method, Args... args)
{
    if (has(env, target, method))
        kit::call(env, method, target, args...);
}

// The length is read again on every turn, so a called method may shorten the list without the loop
// running past its end. If it removes its own item, the next one moves into that index and is
// passed over.
template <class Method, class... Args> void eachIn(MethodEnv* env, Atom list, const Method& method, Args... args)
{
    for (uint32_t i = 0; present(list) && i < kit::lengthOf(env, list); ++i)
        callOn(env, kit::itemOf(env, list, i), method, args...);
}

// A member of the rooms above (the questions, the media, the collision manager), by its name.
void callAboveIfHas(MethodEnv* env, Atom target, const char* name)
{
    if (present(target) && kit::hasAbove(env, target, name))
        kit::callAbove(env, target, name);
}

// As in eachIn, the length is taken afresh on each turn, and items without the named member are
// passed over.
void eachAboveThatHas(MethodEnv* env, Atom list, const char* name)
{
    for (uint32_t i = 0; present(list) && i < kit::lengthOf(env, list); ++i)
        callAboveIfHas(env, kit::itemOf(env, list, i), name);
}

// A slide without the member yields empty text, so two such slides count as being in the same
// window when their ids are compared.
std::u16string windowIdOf(MethodEnv* env, Atom slide)
{
    return has(env, slide, Member::qxSlide_WindowId) ? kit::textOf(env, kit::get(env, Member::qxSlide_WindowId, slide))
                                                     : u"";
}

// Null when the window is absent or has no such method; rectSide then reads each side as 0.
Atom slideRectOf(MethodEnv* env, Atom window)
{
    return has(env, window, Member::qxWindow_GetSlideRect) ? kit::call(env, Member::qxWindow_GetSlideRect, window)
                                                           : nullObjectAtom;
}

// A side of the rectangle (its field), 0 without one.
template <class Field> double rectSide(MethodEnv* env, Atom rect, Field field, const char* name)
{
    return present(rect) ? kit::toNumber(kit::fieldOf(env, rect, field, name)) : 0;
}

// The defaults, origin and unit scale, are what placement returns when the slide has no display
// rectangle.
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
    Atom rect = kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_rectDisplay);
    if (!present(rect))
        return p;
    double w = rectSide(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width));
    double h = rectSide(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height));
    double s = slideFields(env, self)->m_nSlideScale;
    auto* f = tapestry::engine::spriteFields(self, env);
    // Half of the leftover space goes before the slide. With a rectangle 1000 wide, a slide 720
    // wide and scale 1, x is (1000 - 720) * 0.5 = 140; a slide 1200 wide would give -100, which is
    // raised to 0.
    p.x = std::max(0, doubleToInt32((w - f->m_nWidth * s) * 0.5));
    p.y = std::max(0, doubleToInt32((h - f->m_nHeight * s) * 0.5));
    // The zoomed position replaces the centred one and is not clamped, so it can be negative. With
    // a rotate x of 360, a zoom x of 200 and a centring share of 140, x becomes 360 - 200 + 140 =
    // 300. Only this branch changes the scales from 1.
    if (slideFields(env, self)->m_bZoomed) {
        p.x = doubleToInt32(spriteRotateX(env, self) - slideFields(env, self)->m_nZoomX + (w - f->m_nWidth * s) * 0.5);
        p.y = doubleToInt32(spriteRotateY(env, self) - slideFields(env, self)->m_nZoomY + (h - f->m_nHeight * s) * 0.5);
        p.sx = slideFields(env, self)->m_nZoomScaleX;
        p.sy = slideFields(env, self)->m_nZoomScaleY;
    }
    return p;
}

// Start (entrance) or end (exit) positions of a fly along the direction bits: left 1, right 2,
// top 4, bottom 8; left wins over right and top over bottom.
void flyFrom(MethodEnv* env, Atom animation, int32_t dir, Atom rect, bool entrance)
{
    // The distances are the full sides of the rectangle, counted from its origin and not from the
    // slide's resting place. Without a rectangle both are 0.
    double w = rectSide(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width));
    double h = rectSide(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height));
    // An entrance starts there (whole pixels), an exit ends there.
    auto put = [&](const auto& start, const auto& end, double value) {
        if (entrance)
            kit::set(env, start, animation, kit::Ai(env, doubleToInt32(value)));
        else
            kit::set(env, end, animation, kit::num(env, value));
    };
    // The axes are decided separately, so bits combine: dir 5 (left and top) in an 800 by 600
    // rectangle gives -800 and -600, while dir 3 resolves to left. An axis with no bit set keeps
    // the value the caller stored before.
    if (dir & 1)
        put(Member::qxAnimation_StartXPos, Member::qxAnimation_EndXPos, -w);
    else if (dir & 2)
        put(Member::qxAnimation_StartXPos, Member::qxAnimation_EndXPos, w);
    if (dir & 4)
        put(Member::qxAnimation_StartYPos, Member::qxAnimation_EndYPos, -h);
    else if (dir & 8)
        put(Member::qxAnimation_StartYPos, Member::qxAnimation_EndYPos, h);
}

// The course-wide sound: kept while slides name the same id, stopped by "none" or no id.
void updateGlobalAudio(MethodEnv* env, SpriteObject* self)
{
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    // The sound belongs to the action handler, not to the slide, which is why it outlives the
    // slide that started it. Without a handler that has this property there is nowhere to keep it.
    if (!has(env, handler, Member::qxActionHandler_GlobalAudio))
        return;
    std::u16string id = trText(env, kit::A(slideFields(env, self)->m_strGlobalAudioId));
    Atom audio = kit::get(env, Member::qxActionHandler_GlobalAudio, handler);
    if (id.empty() || id == u"none") {
        if (present(audio)) {
            kit::call(env, Member::qxObject_Destroy, audio);
            // The reference is cleared along with the object, otherwise the next slide would read
            // GlobalAudioId from a destroyed sound.
            kit::set(env, Member::qxActionHandler_GlobalAudio, handler, nullObjectAtom);
        }
        return;
    }
    // Returning here leaves the running sound untouched, so it does not restart at a slide change.
    if (present(audio) && trText(env, kit::getAbove(env, audio, "GlobalAudioId")) == id)
        return;
    // The old sound is ended before its replacement is built; the reference to it is overwritten
    // once the new one exists.
    if (present(audio))
        kit::call(env, Member::qxObject_Destroy, audio);
    Atom me = self->toAtom();
    Atom data = kit::call(env, Member::qxActionHandler_GetGlobalAudioData, handler, kit::textAtom(env, id));
    Atom made = kit::construct(
        env, tapestry::course::classFor(tapestry::course::EngineRole::Audio), { handler, me, data, me });
    kit::set(env, Member::qxActionHandler_GlobalAudio, handler, made);
    // This mark is what the comparison above reads when the next slide comes in. Without it the
    // same id would not be recognised and the sound would start over.
    kit::setAbove(env, made, "GlobalAudioId", kit::textAtom(env, id));
    kit::callAbove(env, made, "PlayMedia", { trueAtom });
}

} // namespace

// ---- the transition of the data ----

String* qxSlide_TransitionType_get(SpriteObject* self, MethodEnv* env)
{
    // Missing data or a missing attribute gives empty text, never null.
    return kit::newText(
        env, trText(env, kit::fieldIfAny(env, trData(env, self), TAPESTRY_SLOT(qdSlideInstanceSlots, transition))));
}

int32_t qxSlide_TransDirection_get(SpriteObject* self, MethodEnv* env)
{
    Atom dir = kit::fieldIfAny(env, trData(env, self), TAPESTRY_SLOT(qdSlideInstanceSlots, transdir));
    return present(dir) ? atomToInt32(dir) : 0;
}

Atom qxSlide_AnimationData_get(SpriteObject* self, MethodEnv* env)
{
    Atom data = trData(env, self);
    if (!present(data))
        return nullObjectAtom;
    // The id comes from the slide's showanimationid, but the lookup goes through the slide base.
    // An absent id is looked up as empty text.
    return kit::call(env, Member::qxSlideBase_GetAnimationDataById, self->toAtom(),
        kit::textAtom(
            env, trText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, showanimationid)))));
}

bool qxSlide_TransWipe_get(SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(kit::fieldIfAny(env, trData(env, self), TAPESTRY_SLOT(qdSlideInstanceSlots, wipetrans)));
}

int32_t qxSlide_TransDuration_get(SpriteObject* self, MethodEnv* env)
{
    Atom data = trData(env, self);
    // For a tween the length belongs to the animation data and the slide's own transduration is
    // ignored: with transduration 500 and an animation of 1200 the answer is 1200. A tween without
    // animation data lasts 0.
    if (trText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, transition))) == u"tween") {
        Atom animation = qxSlide_AnimationData_get(self, env);
        return present(animation)
            ? atomToInt32(kit::fieldOf(env, animation, TAPESTRY_SLOT(qdAnimationInstanceSlots, duration)))
            : 0;
    }
    Atom duration = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, transduration));
    return present(duration) ? atomToInt32(duration) : 0;
}

Atom qxSlide_SpanningVideo_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_oSlideSpan; }

void qxSlide_SpanningVideo_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    // The slide and its timeline each hold the video, so both are updated together; an absent
    // value is passed on as null to clear both.
    kit::storeCoerced(self, &slideFields(env, self)->m_oSlideSpan, present(value) ? value : nullObjectAtom);
    callOn(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline, Member::qxTimeline_SetSpanningVideo,
        present(value) ? value : nullObjectAtom);
}

void qxSlide_SeekOnStart(SpriteObject* self, int32_t time, MethodEnv* env)
{
    // The position is only remembered here. qxSlide_NotifySlideTransitionInComplete performs the
    // seek once the slide is in and then resets it to 0, so it serves a single entrance.
    slideFields(env, self)->m_nStartingSeekPos = time;
}

// ---- the show ----

void qxSlide_ShowSlide(SpriteObject* self, Atom lastSlide, Atom window, bool noTransition, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    // Held until qxSlide_NotifySlideTransitionIn calls ResumeFrameRender. Every path out of this
    // method therefore has to lead to that milestone, directly or through an animation.
    callOn(env, handler, Member::qxActionHandler_SuspendFrameRender);
    if (!present(window))
        window = nullObjectAtom;
    if (!present(lastSlide))
        lastSlide = nullObjectAtom;
    kit::set(env, Member::qxSprite_OnStage, me, trueAtom);
    // A slide shown again may still carry the flag from its last wipe out, and AnimationStart and
    // AnimationComplete would then address its old successor instead of this slide.
    slideFields(env, self)->m_bWipeOut = false;
    kit::storeCoerced(self, &slideFields(env, self)->m_oLastSlide, lastSlide);
    // While it enters, the slide is its own current slide; qxSlide_WipeOut later points this field
    // at the successor.
    kit::storeCoerced(self, &slideFields(env, self)->m_oCurrentSlide, me);
    slideFields(env, self)->m_bActive = true;
    Atom data = trData(env, self);
    std::u16string transition
        = trText(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, transition)));
    // The window is stored before onbeforeslidein is dispatched, so actions run by that event can
    // already reach it through the slide. qxSlide_WipeOut also takes its rectangle from this
    // field.
    kit::storeCoerced(self, &slideFields(env, self)->m_oSlideWindow, window);
    dispatchAction(env, self->toAtom(), "onbeforeslidein", self->toAtom());
    // A window that is itself a stage object does not take over the active timeline slide.
    if (present(window) && !atomToBoolean(kit::get(env, Member::qxWindow_IsStageObject, window))) {
        Atom manager = has(env, window, Member::qxWindow_TimelineManager)
            ? kit::get(env, Member::qxWindow_TimelineManager, window)
            : nullObjectAtom;
        callOn(env, manager, Member::qxTimelineManager_SetActiveTimelineSlide, me);
    }
    // The history is used once: after the window has received it the text is emptied, so a later
    // show does not restore it again.
    std::u16string history = trText(env, kit::A(slideFields(env, self)->m_strHistoryData));
    if (!history.empty()) {
        callOn(env, window, Member::qxWindow_RestoreSlideHistory, kit::textAtom(env, history));
        kit::storeString(self, &slideFields(env, self)->m_strHistoryData, kit::newText(env, ""));
    }
    // This must be known before any milestone runs, because qxSlide_DispatchFrameEvent drops its
    // event when the flag is false. It tests the id of the window passed in, while windowIdOf asks
    // the slide itself.
    slideFields(env, self)->m_bFrame
        = has(env, window, Member::qxWindow_Id) && trText(env, kit::get(env, Member::qxWindow_Id, window)) == u"_frame";
    if (windowIdOf(env, me) == u"_frame")
        kit::call(env, Member::qxSlide_UpdatePresenterVideo, me);
    Atom container = has(env, window, Member::qxWindow_GetSlideContainer)
        ? kit::call(env, Member::qxWindow_GetSlideContainer, window)
        : nullObjectAtom;
    Atom rect = slideRectOf(env, window);
    // The scale has to be brought up to date before placement is called below, since centring
    // multiplies the slide's width and height by it.
    if (present(rect))
        kit::call(env, Member::qxSlide_UpdateSlideScale, me, rect);
    kit::callStatic(env, Member::qxColorTransform_static_ClearColorTransform, me);
    // Zoom is cleared ahead of the placement below, which would otherwise start from the zoom
    // centre and scales of an earlier visit.
    slideFields(env, self)->m_bZoomed = false;
    kit::call(env, Member::qxSlide_InitDisplay, me);

    bool tween = transition == u"tween";
    bool wipe = atomToBoolean(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, wipetrans)));
    Atom duration0 = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, transduration));
    int32_t duration = present(duration0) ? atomToInt32(duration0) : 0;
    Atom animationData = tween ? kit::get(env, Member::qxSlide_AnimationData, me) : nullObjectAtom;
    // For a tween both the wipe flag and the length are taken from the animation data, overriding
    // the slide's own attributes. If that data is missing, the result is no wipe and a length of
    // 0.
    if (tween) {
        wipe = present(animationData)
            && atomToBoolean(kit::fieldOf(env, animationData, TAPESTRY_SLOT(qdAnimationInstanceSlots, wipetrans)));
        duration = present(animationData)
            ? atomToInt32(kit::fieldOf(env, animationData, TAPESTRY_SLOT(qdAnimationInstanceSlots, duration)))
            : 0;
    }
    Placement p = placement(env, self);
    Atom offset = kit::A(slideFields(env, self)->m_ptSlideOffset);
    // The existing point object is changed in place, so whoever holds a reference to it sees the
    // new offset.
    if (present(offset)) {
        kit::slotsOf<api::PointInstanceSlots>(env, offset)->x = p.x;
        kit::slotsOf<api::PointInstanceSlots>(env, offset)->y = p.y;
    }
    // A video spanning slides: a transition that would run far from its playhead seeks it back by
    // the transition's length; one close to it lasts only until the playhead reaches this slide.
    int32_t effective = duration;
    Atom span = slideFields(env, self)->m_oSlideSpan;
    if (present(span)) {
        int32_t ph = atomToInt32(kit::getAbove(env, span, "PlayHeadTime"));
        // The unsigned sum tests in one comparison whether duration plus playhead lies between
        // -200 and 200. Duration 500 with playhead -450 gives 250, which is close. Playhead 3000
        // gives 3700, and playhead -1000 gives -300, which wraps to a huge number; both count as
        // far.
        uint32_t sum = static_cast<uint32_t>(duration) + static_cast<uint32_t>(ph) + 200u;
        if (sum > 400u) {
            kit::callAbove(env, span, "SeekTo", { kit::Ai(env, -duration) });
        } else {
            // The remaining time is the negated playhead: at -450 the transition lasts 450 instead
            // of 500. A playhead already at or past 0 gives 0, and a transition of length 0 stays
            // at 0.
            effective = duration != 0 ? std::max(0, -ph) : 0;
            // A tween is handed the animation data object itself further down, so the adjusted
            // length has to be written into that object to take effect.
            if (tween && present(animationData))
                kit::setFieldOf(
                    env, animationData, TAPESTRY_SLOT(qdAnimationInstanceSlots, duration), kit::Ai(env, effective));
        }
    }
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    // The old slide can wipe away only if it exists, has its display ready and sits in the same
    // window. If one condition fails, the other branch handles the show, even though the data asks
    // for a wipe.
    bool wipes = wipe && present(lastSlide) && atomToBoolean(kit::get(env, Member::qxSlideBase_DisplayReady, lastSlide))
        && !noTransition && windowIdOf(env, lastSlide) == windowIdOf(env, me);
    if (wipes) {
        // Taking the old slide's index puts this slide directly beneath it: with the old slide at
        // 2, this one becomes 2 and the old one moves up to 3. The old slide then uncovers it as
        // it leaves.
        int32_t index = present(container)
            ? atomToInt32(kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, container, lastSlide))
            : 0;
        // In a wipe the entering slide does not move, so its final position, scale, alpha and
        // rotation are set directly instead of being left to an animation.
        kit::set(env, Member::qxSprite_x, me, kit::num(env, p.x));
        kit::set(env, Member::qxSprite_y, me, kit::num(env, p.y));
        kit::set(env, Member::qxSprite_alpha, me, kit::num(env, 1));
        kit::set(env, Member::qxSprite_rotation, me, kit::num(env, 0));
        kit::set(env, Member::qxSlide_scaleX, me, kit::num(env, p.sx));
        kit::set(env, Member::qxSlide_scaleY, me, kit::num(env, p.sy));
        if (present(container))
            kit::call(env, api::Member::DisplayObjectContainer_addChildAt, container, me, kit::Ai(env, index));
        if (tween && present(animation))
            kit::set(env, Member::qxAnimation_AnimationData, animation, animationData);
        // From here the old slide's animation drives both slides. Its start and completion are
        // passed on to this slide, which is how the entrance milestones are reached without
        // playing an animation of its own.
        kit::call(env, Member::qxSlide_WipeOut, lastSlide, me);
    } else {
        if (present(container))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, container, me);
        if (present(animation)) {
            std::u16string effect = transition;
            // A wipe that could not be carried out ends up here too and is shown as a plain appear
            // of length 0, just like a show without transition. The animation is still played, so
            // the milestones arrive by the usual route.
            if (noTransition || wipe) {
                kit::set(env, Member::qxAnimation_Duration, animation, kit::Ai(env, 0));
                effect = u"appear";
            } else
                kit::set(env, Member::qxAnimation_Duration, animation, kit::Ai(env, effective));
            // The effect is set before FlyEnabled, FadeEnabled and GrowEnabled are read below, so
            // those answers belong to this entrance and not to the one before.
            kit::call(env, Member::qxAnimation_SetEffects, animation, kit::textAtom(env, effect));
            if (effect == u"tween") {
                // Only the scale is applied by hand for a tween; the rest of its course comes from
                // the animation data.
                kit::set(env, Member::qxSlide_scaleX, me, kit::num(env, p.sx));
                kit::set(env, Member::qxSlide_scaleY, me, kit::num(env, p.sy));
                kit::set(env, Member::qxAnimation_AnimationData, animation, animationData);
                // An entrance is an entrance whatever drives it: a slide that wiped out before
                // would otherwise route its tween entrance to the exit milestones.
                kit::set(env, Member::qxAnimation_TransitionIn, animation, trueAtom);
            } else {
                kit::set(env, Member::qxAnimation_TransitionIn, animation, trueAtom);
                // The end values are the slide's resting state whatever the effect. The flags
                // tested below change start values only, so combined effects all finish at the
                // same place.
                kit::set(env, Member::qxAnimation_EndXPos, animation, kit::num(env, p.x));
                kit::set(env, Member::qxAnimation_EndYPos, animation, kit::num(env, p.y));
                kit::set(env, Member::qxAnimation_EndAlpha, animation, kit::num(env, 1));
                kit::set(env, Member::qxAnimation_EndXScale, animation, kit::num(env, p.sx));
                kit::set(env, Member::qxAnimation_EndYScale, animation, kit::num(env, p.sy));
                kit::set(env, Member::qxAnimation_EndRotation, animation, kit::Ai(env, 0));
                // A fly from the left in a rectangle 800 wide starts at x -800 and ends at the
                // placement set above.
                if (atomToBoolean(kit::get(env, Member::qxAnimation_FlyEnabled, animation)))
                    flyFrom(env, animation, qxSlide_TransDirection_get(self, env), rect, true);
                if (atomToBoolean(kit::get(env, Member::qxAnimation_FadeEnabled, animation)))
                    kit::set(env, Member::qxAnimation_StartAlpha, animation, kit::num(env, 0));
                if (atomToBoolean(kit::get(env, Member::qxAnimation_GrowEnabled, animation))) {
                    kit::set(env, Member::qxAnimation_StartXScale, animation, kit::num(env, 0));
                    kit::set(env, Member::qxAnimation_StartYScale, animation, kit::num(env, 0));
                }
            }
            // Playing comes last, because the milestones it triggers read TransitionIn and the
            // motion needs its start and end values in place.
            kit::call(env, Member::qxAnimation_PlayAnimation, animation);
        } else
            kit::call(env, Member::qxSlide_NotifySlideTransitionIn, me);
    }
    // Only a slide of the frame window decides the course-wide sound; slides in other windows
    // leave it as it is.
    if (windowIdOf(env, me) == u"_frame")
        updateGlobalAudio(env, self);
}

void qxSlide_WipeOut(SpriteObject* self, Atom next, MethodEnv* env)
{
    // Successor and flag are stored before the animation can start, because qxSlide_AnimationStart
    // and qxSlide_AnimationComplete use both to pass the milestones to the right slide.
    kit::storeCoerced(self, &slideFields(env, self)->m_oCurrentSlide, next);
    slideFields(env, self)->m_bWipeOut = true;
    Atom rect = slideRectOf(env, slideFields(env, self)->m_oSlideWindow);
    auto* f = tapestry::engine::spriteFields(self, env);
    // The exit starts from where the sprite stands at this moment, so a slide that was moved,
    // scaled or faded does not jump back first.
    int32_t x = f->m_nXPos;
    int32_t y = f->m_nYPos;
    double sx = f->m_nXScale;
    double sy = f->m_nYScale;
    double alpha = f->m_nAlpha;
    // A zoomed slide takes its start from placement instead, which works out the position and
    // scales from the zoom centre.
    if (slideFields(env, self)->m_bZoomed) {
        Placement p = placement(env, self);
        x = p.x;
        y = p.y;
        sx = p.sx;
        sy = p.sy;
    }
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    if (!present(animation) || !present(next))
        return;
    // Length, effect and direction all come from the entering slide: the transition belongs to the
    // slide being shown, even when the one leaving performs it.
    kit::set(env, Member::qxAnimation_Duration, animation,
        kit::Ai(env, atomToInt32(kit::get(env, Member::qxSlide_TransDuration, next))));
    kit::call(env, Member::qxAnimation_SetEffects, animation, kit::get(env, Member::qxSlide_TransitionType, next));
    // False marks this run as an exit. With m_bWipeOut set, that combination is the one that
    // notifies the successor.
    kit::set(env, Member::qxAnimation_TransitionIn, animation, falseAtom);
    kit::set(env, Member::qxAnimation_StartXPos, animation, kit::Ai(env, x));
    kit::set(env, Member::qxAnimation_StartYPos, animation, kit::Ai(env, y));
    kit::set(env, Member::qxAnimation_StartXScale, animation, kit::num(env, sx));
    kit::set(env, Member::qxAnimation_StartYScale, animation, kit::num(env, sy));
    kit::set(env, Member::qxAnimation_StartAlpha, animation, kit::num(env, alpha));
    if (atomToBoolean(kit::get(env, Member::qxAnimation_UseTweens, animation))) {
        kit::set(env, Member::qxAnimation_AnimationData, animation, kit::get(env, Member::qxSlide_AnimationData, next));
        // The start position is stored again after the animation data, so the slide's present
        // position holds whatever that assignment did to it.
        kit::set(env, Member::qxAnimation_StartXPos, animation, kit::Ai(env, x));
        kit::set(env, Member::qxAnimation_StartYPos, animation, kit::Ai(env, y));
    } else {
        // Every end value first equals its start value, so an effect that is not enabled causes no
        // change. With fade alone, a slide at x 140 keeps 140 to the end and only its alpha goes
        // to 0.
        kit::set(env, Member::qxAnimation_EndAlpha, animation, kit::num(env, alpha));
        kit::set(env, Member::qxAnimation_EndRotation, animation, kit::Ai(env, 0));
        kit::set(env, Member::qxAnimation_EndXPos, animation, kit::num(env, x));
        kit::set(env, Member::qxAnimation_EndYPos, animation, kit::num(env, y));
        kit::set(env, Member::qxAnimation_EndXScale, animation, kit::num(env, sx));
        kit::set(env, Member::qxAnimation_EndYScale, animation, kit::num(env, sy));
        // The last argument makes flyFrom write end positions: direction 2 in a rectangle 800 wide
        // ends the slide at x 800.
        if (atomToBoolean(kit::get(env, Member::qxAnimation_FlyEnabled, animation)))
            flyFrom(env, animation, atomToInt32(kit::get(env, Member::qxSlide_TransDirection, next)), rect, false);
        if (atomToBoolean(kit::get(env, Member::qxAnimation_GrowEnabled, animation))) {
            kit::set(env, Member::qxAnimation_EndXScale, animation, kit::num(env, 0));
            kit::set(env, Member::qxAnimation_EndYScale, animation, kit::num(env, 0));
        }
        if (atomToBoolean(kit::get(env, Member::qxAnimation_FadeEnabled, animation)))
            kit::set(env, Member::qxAnimation_EndAlpha, animation, kit::num(env, 0));
    }
    kit::call(env, Member::qxAnimation_PlayAnimation, animation);
}

// ---- the milestones ----

// An entrance or exit of this slide, or, while it wipes out, the entrance of its successor.
void qxSlide_AnimationStart(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    // Without an animation the run counts as an exit.
    bool in = present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, animation));
    // During a wipe out this slide reports nothing about itself; its exit is announced as the
    // entrance of the slide stored by qxSlide_WipeOut. An animation marked as an entrance is
    // ignored while the flag is set.
    if (slideFields(env, self)->m_bWipeOut) {
        if (!in)
            callOn(env, slideFields(env, self)->m_oCurrentSlide, Member::qxSlide_NotifySlideTransitionIn);
        return;
    }
    if (in)
        kit::call(env, Member::qxSlide_NotifySlideTransitionIn, me);
    else
        kit::call(env, Member::qxSlide_NotifySlideTransitionOut, me);
}

void qxSlide_AnimationComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    bool in = present(animation) && atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, animation));
    // Same routing as at the start, so the successor receives its completion from this slide's
    // animation. That completion in turn hides this slide, which is its successor's last slide.
    if (slideFields(env, self)->m_bWipeOut) {
        if (!in)
            callOn(env, slideFields(env, self)->m_oCurrentSlide, Member::qxSlide_NotifySlideTransitionInComplete);
        return;
    }
    if (in) {
        kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTransitioningIn = false;
        kit::call(env, Member::qxSlide_NotifySlideTransitionInComplete, me);
    } else
        kit::call(env, Member::qxSlide_NotifySlideTransitionOutComplete, me);
}

void qxSlide_NotifySlideTransitionIn(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    if (present(handler) && atomToBoolean(kit::get(env, Member::qxActionHandler_DisplayPlayer, handler))) {
        // The request is cleared before the player is displayed, so it is honoured once and a
        // slide entering during that call does not repeat it.
        kit::set(env, Member::qxActionHandler_DisplayPlayer, handler, falseAtom);
        Atom player = has(env, handler, Member::qxActionHandler_Player)
            ? kit::get(env, Member::qxActionHandler_Player, handler)
            : nullObjectAtom;
        callOn(env, player, Member::qxPlayer_DisplayPlayer);
    }
    slideFields(env, self)->m_bViewed = true;
    // Set for the length of the entrance and cleared again by
    // qxSlide_NotifySlideTransitionInComplete.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTransitioningIn = true;
    kit::call(env, Member::qxSlide_DispatchFrameEvent, me, kit::textAtom(env, "qx_slide_transition_in"));
    // The interactions are brought up to date before ontransitionin is dispatched, so actions of
    // that event work with the current attempt counts.
    eachAboveThatHas(env, kit::A(slideFields(env, self)->m_arrInteractions), "UpdateInitAttemptCount");
    dispatchAction(env, self->toAtom(), "ontransitionin", self->toAtom());
    // Releases the hold taken in qxSlide_ShowSlide, and does so after the entrance events have
    // been dispatched.
    callOn(env, handler, Member::qxActionHandler_ResumeFrameRender);
}

void qxSlide_NotifySlideTransitionInComplete(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // qxSlide_OnBeforeSlideOut reads this flag to tell a slide that has arrived from one that is
    // leaving in the middle of its entrance.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = true;
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTransitioningIn = false;
    // Visiting time is counted from the end of the entrance, not from its start;
    // qxSlide_NotifySlideTransitionOut subtracts this value.
    slideFields(env, self)->m_nSlideStartTime = static_cast<uint32_t>(mvmplus::doubleToInt32(trNow(env)));
    Atom last = slideFields(env, self)->m_oLastSlide;
    // The old slide stays on display until the new one is completely in. It is hidden only if its
    // window is this slide's current window; a slide left open in another window is not touched.
    if (present(last) && windowIdOf(env, last) == trText(env, kit::A(slideFields(env, self)->m_strCurrentWindow)))
        kit::call(env, Member::qxSlide_HideSlide, last);
    eachIn(
        env, kit::A(slideFields(env, self)->m_arrActiveLayers), Member::qxSlideLayer_AnimationComplete, nullObjectAtom);
    dispatchAction(env, self->toAtom(), "ontransitionincomplete", self->toAtom());
    dispatchPlain(env, me, "qx_slide_position_changed");
    int32_t seek = slideFields(env, self)->m_nStartingSeekPos;
    // The seek comes before the timeline is played, so playback begins at the requested position.
    // Zero and negative values mean no seek, and the reset keeps the next entrance from jumping
    // again.
    if (seek > 0) {
        kit::call(env, Member::qxSlide_SeekSlide, me, kit::Ai(env, seek));
        slideFields(env, self)->m_nStartingSeekPos = 0;
    }
    // With m_bPauseOnIn set, neither the timeline nor the media is started here, yet onslidestart
    // and the notifications below still go out.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bPauseOnIn) {
        callOn(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline, Member::qxTimeline_PlayAnimation);
        eachAboveThatHas(env, kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrMedia), "CheckSlideIn");
    }
    dispatchAction(env, self->toAtom(), "onslidestart", self->toAtom());
    kit::call(env, Member::qxSlideBase_NotifyTimelineUpdate, me);
    // The handler is told last, after the slide has been started and its own events dispatched.
    callOn(env, kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler,
        Member::qxActionHandler_OnSlideInComplete, kit::get(env, Member::qxObjectSprite_AbsoluteId, me));
}

void qxSlide_NotifySlideTransitionOut(SpriteObject* self, MethodEnv* env)
{
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = false;
    callOn(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline, Member::qxTimeline_PauseAnimation,
        nullObjectAtom);
    uint32_t now = trNow(env);
    // Unsigned subtraction stays right when the clock wraps: a start of 4294967000 and a present
    // time of 200 give 496.
    uint32_t elapsed = now - atomToUint32(mvmplus::uintAtom(env->core(), slideFields(env, self)->m_nSlideStartTime));
    slideFields(env, self)->m_nSlideElapsedTime = static_cast<uint32_t>(mvmplus::doubleToInt32(elapsed));
    // The elapsed time covers this visit alone, while the total grows over all visits: 3000 from
    // before plus 1500 now makes 4500.
    uint32_t total = atomToUint32(mvmplus::uintAtom(env->core(), slideFields(env, self)->m_nTotalSlideTime)) + elapsed;
    slideFields(env, self)->m_nTotalSlideTime = static_cast<uint32_t>(mvmplus::doubleToInt32(total));
    dispatchAction(env, self->toAtom(), "ontransitionout", self->toAtom());
}

void qxSlide_NotifySlideTransitionOutComplete(SpriteObject* self, MethodEnv* env)
{
    dispatchAction(env, self->toAtom(), "ontransitionoutcomplete", self->toAtom());
}

// ---- leaving ----

void qxSlide_OnBeforeSlideOut(SpriteObject* self, MethodEnv* env)
{
    // An inactive slide has nothing to leave. The flag is cleared at the end of this method, so a
    // second call returns here and dispatches no second ontransitionout.
    if (!slideFields(env, self)->m_bActive)
        return;
    Atom me = self->toAtom();
    Atom last = slideFields(env, self)->m_oLastSlide;
    // The slide is leaving before its entrance was completed. The last slide, normally hidden at
    // that completion, may still be on display, so its display is torn down here and this slide is
    // taken out of its parent.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn && present(last)) {
        kit::call(env, Member::qxSlide_KillSlideDisplay, last);
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, me);
        if (present(parent)) {
            triggers::trace(env, u"ERROR: REMOVING SLIDE PREMATURELY");
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, me);
        } else
            triggers::trace(env, u"ERROR: NOT A CHILD");
    }
    // Drags are ended first, so that no object is still following the pointer when the results are
    // stored and the animations are paused.
    Atom objects = kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_arrObjects);
    for (uint32_t i = 0; present(objects) && i < kit::lengthOf(env, objects); ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (has(env, object, Member::qxStageObject_IsDragging)
            && atomToBoolean(kit::get(env, Member::qxStageObject_IsDragging, object)))
            callOn(env, object, Member::qxStageObject_StopObjectDrag);
    }
    // Results are stored while the interactions are still as the learner left them, ahead of the
    // pause, the collision manager's end and any action run by ontransitionout.
    callOn(env, me, Member::qxSlide_StoreInteractionResults);
    kit::call(env, Member::qxSlideBase_PauseSlideAnimations, me, trueAtom, falseAtom);
    callAboveIfHas(env, slideFields(env, self)->m_oCollisionManager, "Destroy");
    dispatchAction(env, self->toAtom(), "ontransitionout", self->toAtom());
    kit::call(env, Member::qxSlide_DispatchFrameEvent, me, kit::textAtom(env, "qx_slide_transition_out"));
    // Cleared last, so that actions and frame listeners reached by the two dispatches above still
    // see an active slide.
    slideFields(env, self)->m_bActive = false;
}

void qxSlide_PerformDeferedActionsOnExit(SpriteObject* self, MethodEnv* env)
{
    // Deferred actions run only while the slide is active, so this has to be called before
    // qxSlide_OnBeforeSlideOut, which clears the flag.
    if (!slideFields(env, self)->m_bActive)
        return;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!present(children))
        return;
    // The children are held in an object under keys, not in an indexed list, so each is fetched by
    // the text of its key.
    for (Atom key : kit::keysOf(env, children)) {
        Atom child = kit::dynamicProperty(env, children, atomToString(env->core(), key));
        callOn(env, child, Member::qxObjectSprite_ExecuteDeferredActions);
    }
}

void qxSlide_CompleteAnimation(SpriteObject* self, MethodEnv* env)
{
    callOn(
        env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction, Member::qxAnimation_CompleteAnimation);
    // The slide counts as arrived from here on, even if it had no animation to complete.
    kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bSlideIn = true;
    // The last slide is hidden without comparing windows. If it has already been hidden and is off
    // the stage, it takes the short path at the top of qxSlide_HideSlide.
    callOn(env, slideFields(env, self)->m_oLastSlide, Member::qxSlide_HideSlide);
}

void qxSlide_HideSlide(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // A slide that is not on the stage is only torn down and marked inactive: no completion event
    // is dispatched, no resume data is built and its owner is not told.
    if (!present(kit::get(env, api::Member::DisplayObject_stage, me))) {
        kit::call(env, Member::qxSlide_KillSlideDisplay, me);
        slideFields(env, self)->m_bActive = false;
        return;
    }
    dispatchAction(env, self->toAtom(), "ontransitionoutcomplete", self->toAtom());
    // Resume data is gathered before the display is torn down, since afterwards the objects it
    // describes may no longer be there to ask.
    kit::call(env, Member::qxSlide_BuildResumeData, me);
    kit::call(env, Member::qxSlide_KillSlideDisplay, me);
    // The parent is looked up only after the teardown, so a slide that has been detached by then
    // is not removed a second time.
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, me);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, me);
    // The slide draw takes precedence as owner, and the scene stands in when there is none. An
    // owner without the resume method is passed over by callOn.
    Atom owner = slideFields(env, self)->m_oSlideDraw;
    if (!present(owner))
        owner = slideFields(env, self)->m_oScene;
    callOn(env, owner, Member::qxSlideDraw_UpdateSlideResume, me, trueAtom);
    slideFields(env, self)->m_bActive = false;
}

void qxSlide_SlideWindowClosing(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The order is exit event, hiding, then destruction. For a slide on the stage,
    // qxSlide_HideSlide adds ontransitionoutcomplete in between, so listeners get both exit events
    // before qx_object_destroyed.
    dispatchAction(env, self->toAtom(), "ontransitionout", self->toAtom());
    kit::call(env, Member::qxSlide_HideSlide, me);
    dispatchObjectEvent(env, me, "qx_object_destroyed");
}

// ---- trigger events and whole-slide timelines ----

void qxSlide_TriggerNextSlide(SpriteObject* self, MethodEnv* env)
{
    // Like the four methods after it, this only raises an event on the slide. The navigation or
    // submission itself is left to the actions attached to that event.
    dispatchAction(env, self->toAtom(), "onnextslide", self->toAtom());
}
void qxSlide_TriggerPrevSlide(SpriteObject* self, MethodEnv* env)
{
    dispatchAction(env, self->toAtom(), "onprevslide", self->toAtom());
}
void qxSlide_TriggerSubmitSlide(SpriteObject* self, MethodEnv* env)
{
    dispatchAction(env, self->toAtom(), "onsubmitslide", self->toAtom());
}
void qxSlide_TriggerSubmitAllSlide(SpriteObject* self, MethodEnv* env)
{
    dispatchAction(env, self->toAtom(), "onsubmitallslide", self->toAtom());
}
void qxSlide_TriggerSlideFinish(SpriteObject* self, MethodEnv* env)
{
    dispatchAction(env, self->toAtom(), "onfinishslide", self->toAtom());
}

// The actions of every custom slide event with the id, in data order, run as one list.
void qxSlide_TriggerCustomSlideEvent(SpriteObject* self, String* id, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    Atom data = trData(env, self);
    // Without slide data there are no events to search, and nothing is dispatched.
    if (!present(data))
        return;
    Atom events = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events));
    // A null id is searched for as empty text.
    Atom matching = kit::callStatic(env, Member::qdDataUtils_static_FilterVectorByTypeWithAttr,
        present(events) ? events : nullObjectAtom, kit::classOf(env, Type::qdEvtCustomSlide)->toAtom(),
        kit::textAtom(env, "id"), id ? kit::A(id) : kit::textAtom(env, ""));
    Atom actions = kit::callStatic(
        env, Member::qdDataUtils_static_GetEventActions, present(matching) ? matching : nullObjectAtom);
    Atom me = self->toAtom();
    // The event is sent even when no custom event matched the id. The info object given by the
    // caller travels with it, as null if there was none.
    Atom event = kit::construct(env, Type::qxExecuteActionEvent, kit::textAtom(env, "qx_executeactions"), me, actions,
        present(info) ? info : nullObjectAtom, falseAtom, falseAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, me, event);
}

// Frame events go to the frame only from a slide of the frame window; they bubble up to it.
void qxSlide_DispatchFrameEvent(SpriteObject* self, String* type, MethodEnv* env)
{
    // m_bFrame is set while the slide is being shown, so a slide that has never been shown in the
    // frame window sends nothing.
    if (!slideFields(env, self)->m_bFrame)
        return;
    Atom me = self->toAtom();
    Atom event = kit::construct(
        env, Type::wgPlayerEvent, type ? kit::A(type) : kit::textAtom(env, ""), me, trueAtom, falseAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, me, event);
}

void qxSlide_PauseAllTimelines(SpriteObject* self, MethodEnv* env)
{
    callOn(env, kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline, Member::qxTimeline_PauseSlide, falseAtom,
        kit::Ai(env, -1));
    Atom layers = kit::A(slideFields(env, self)->m_arrActiveLayers);
    for (uint32_t i = 0; present(layers) && i < kit::lengthOf(env, layers); ++i) {
        Atom layer = kit::itemOf(env, layers, i);
        // Pausing addresses each layer's timeline directly. An empty entry gives a null timeline,
        // which callOn skips.
        Atom timeline = present(layer) ? kit::get(env, Member::qxSlideBase_Timeline, layer) : nullObjectAtom;
        callOn(env, timeline, Member::qxTimeline_PauseSlide, falseAtom, kit::Ai(env, -1));
    }
    // The notification follows once the slide and its layers have all been paused, so its
    // receivers do not see a half-paused state.
    kit::call(env, Member::qxSlideBase_NotifyTimelineUpdate, self->toAtom());
}

void qxSlide_ResumeAllTimelines(SpriteObject* self, MethodEnv* env)
{
    // Resuming goes through PlayTimeline of the slide and of each active layer, not straight to
    // the timeline objects as pausing does.
    kit::call(env, Member::qxSlideBase_PlayTimeline, self->toAtom());
    eachIn(env, kit::A(slideFields(env, self)->m_arrActiveLayers), Member::qxSlideBase_PlayTimeline);
}

// Fired when the last open timeline, the slide's or a shown layer's, reaches its end.
void qxSlide_CheckAllTimelinesComplete(SpriteObject* self, MethodEnv* env)
{
    // The slide's own timeline is the first condition; while it is still open the layers are not
    // examined.
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bTimelineComplete)
        return;
    Atom layers = kit::A(slideFields(env, self)->m_arrActiveLayers);
    for (uint32_t i = 0; present(layers) && i < kit::lengthOf(env, layers); ++i) {
        Atom layer = kit::itemOf(env, layers, i);
        // One open layer is enough to hold the event back. With the slide finished and one of two
        // layers still running nothing is sent; a call made after that layer ends goes through.
        if (present(layer) && !atomToBoolean(kit::get(env, Member::qxSlideBase_TimelineComplete, layer)))
            return;
    }
    // With no active layers the slide's own completion suffices. Nothing records that the event
    // was sent, so each further call made while everything is complete sends it again.
    dispatchAction(env, self->toAtom(), "onallopentimelinescomplete", self->toAtom());
}

} // namespace mvmplus::courseplayer::compiled
