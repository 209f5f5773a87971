// qxStageObject: showing and hiding with the built-in entrance and exit effects or a custom
// animation, the rules that let a replayed or seeking timeline skip what an action has decided,
// and the trigger events of every entrance and exit.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenBasedAnimation.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

// The timing of the event behind a show or hide. The defaults describe a call without event info:
// not from the timeline, with all times at zero, so the comparisons against seekStart do not take
// it for something already passed.
struct ShowInfo {
    bool timeline = false;
    int32_t start = 0, current = 0, seekStart = 0;
};

ShowInfo showInfoOf(MethodEnv* env, Atom info)
{
    ShowInfo out;
    if (!present(info))
        return out;
    out.timeline = atomToBoolean(kit::get(env, Member::qxEventInfo_TimelineEvent, info));
    out.start = so::intOf(kit::get(env, Member::qxEventInfo_StartTime, info));
    out.current = so::intOf(kit::get(env, Member::qxEventInfo_CurrentTime, info));
    out.seekStart = so::intOf(kit::get(env, Member::qxEventInfo_SeekStartTime, info));
    return out;
}

// Drops the fraction towards zero, so -12.7 gives -12, and turns NaN and infinities into 0. Going
// through int64_t lets a value beyond the int32_t range keep its low 32 bits: 4294967301 gives 5,
// where a direct conversion would be undefined.
int32_t truncatedInt(double v) { return std::isfinite(v) ? static_cast<int32_t>(static_cast<int64_t>(v)) : 0; }

Atom ownerOf(MethodEnv* env, SpriteObject* self) { return so::fields(env, self)->m_oSlideOwner; }

// Without an owning slide every such flag reads as false.
template <class Property> bool ownerFlag(MethodEnv* env, SpriteObject* self, const Property& property)
{
    Atom owner = ownerOf(env, self);
    return present(owner) && atomToBoolean(kit::get(env, property, owner));
}

// An action has decided the object's visibility for this part of the timeline.
bool actionControlled(MethodEnv* env, SpriteObject* self)
{
    bool controlled = so::fields(env, self)->m_bActionControlled;
    // Seeking is tested first and wins over SlideIn: during a seek the stored flag counts as it
    // is. Outside a seek, a slide that is coming in ignores an earlier action's decision, so its
    // timeline can show the object afresh.
    if (ownerFlag(env, self, Member::qxSlideBase_Seeking))
        return controlled;
    return ownerFlag(env, self, Member::qxSlideBase_SlideIn) ? false : controlled;
}

// Builds completion events as well as start events, depending on `type`. The event carries the
// timeline flag, start time and current time, from which the handlers later get their event info.
Atom startEvent(MethodEnv* env, const ShowInfo& info, const char* type)
{
    return kit::construct(env, Type::qxAnimationEvent, kit::textAtom(env, type), kit::textAtom(env, ""), falseAtom,
        kit::A(info.timeline), kit::Ai(env, info.start), kit::Ai(env, info.current));
}

// An event that has no GetEventInfo gives null info, and the trigger is still dispatched with it.
Atom eventInfoOf(MethodEnv* env, Atom event)
{
    if (!atomIsObject(event) || !kit::answers(env, Member::qxAnimationEvent_GetEventInfo, event))
        return nullObjectAtom;
    return kit::call(env, Member::qxAnimationEvent_GetEventInfo, event);
}

Atom makeRectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return kit::construct(
        env, api::Type::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}

Atom makePoint(MethodEnv* env, double x, double y)
{
    return kit::construct(env, api::Type::Point, kit::num(env, x), kit::num(env, y));
}

// The container's rectangle (its GetRect, or its size when it has none).
Atom containerRect(MethodEnv* env, Atom container)
{
    // No container gives an empty rectangle at the origin, so the fly computations still have
    // numbers to work with.
    if (!atomIsObject(container))
        return makeRectangle(env, 0, 0, 0, 0);
    if (kit::answers(env, Member::qxIObjectContainer_GetRect, container))
        return kit::call(env, Member::qxIObjectContainer_GetRect, container);
    return makeRectangle(env, 0, 0, so::numberOf(kit::get(env, api::Member::DisplayObject_width, container)),
        so::numberOf(kit::get(env, api::Member::DisplayObject_height, container)));
}

// Where a fly-in starts from: the container's area, or, inside a state object or a group, the
// slide's area in the container's coordinates (x and y its top-left, width and height its
// bottom-right corner).
Atom flyArea(MethodEnv* env, SpriteObject* self, Atom container)
{
    // The rectangle's own x and y are dropped: the object's coordinates are relative to its
    // container, whose area therefore starts at 0,0.
    Atom rect = containerRect(env, container);
    Atom area = makeRectangle(env, 0, 0,
        so::numberOf(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width))),
        so::numberOf(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height))));
    if (!(kit::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::StateObject))
            || kit::isInstanceOf(
                env, container, tapestry::course::classFor(tapestry::course::EngineRole::ObjectGroup))))
        return area;
    // Without a slide to measure against, the container's own area is the best answer.
    Atom owner = ownerOf(env, self);
    if (!present(owner))
        return area;
    Atom slideRect = containerRect(env, owner);
    // Each corner goes from slide coordinates to global ones and then into the container's. For an
    // unscaled group at 100,50 on a 720 by 540 slide the corners become -100,-50 and 620,490, so
    // an object in the group flies in from the edge of the slide and not from the edge of the
    // group.
    Atom topLeft = kit::call(env, api::Member::DisplayObject_globalToLocal, container,
        kit::call(env, api::Member::DisplayObject_localToGlobal, owner, makePoint(env, 0, 0)));
    Atom bottomRight = kit::call(env, api::Member::DisplayObject_globalToLocal, container,
        kit::call(env, api::Member::DisplayObject_localToGlobal, owner,
            makePoint(env,
                so::numberOf(kit::fieldOf(env, slideRect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width))),
                so::numberOf(kit::fieldOf(env, slideRect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height))))));
    return makeRectangle(env, so::numberOf(kit::fieldOf(env, topLeft, TAPESTRY_SLOT(api::PointInstanceSlots, x))),
        so::numberOf(kit::fieldOf(env, topLeft, TAPESTRY_SLOT(api::PointInstanceSlots, y))),
        so::numberOf(kit::fieldOf(env, bottomRight, TAPESTRY_SLOT(api::PointInstanceSlots, x))),
        so::numberOf(kit::fieldOf(env, bottomRight, TAPESTRY_SLOT(api::PointInstanceSlots, y))));
}

template <class Property> void set(MethodEnv* env, Atom object, const Property& property, double value)
{
    kit::set(env, property, object, kit::num(env, value));
}

bool hasDirection(int32_t direction, int32_t bit) { return (direction & bit) != 0; }

// The two sources of an animation are driven differently. For the timeline, the start is announced
// here and the player is handed to the slide. For an action, the player is told to play by itself.
// The m_bActionControlled flag is set before either call, so code run from them sees who controls
// the object.
void startPlayer(MethodEnv* env, SpriteObject* self, Atom player, Atom start, bool timeline)
{
    if (timeline) {
        so::fields(env, self)->m_bActionControlled = false;
        kit::callWithFrame(env, Member::qxStageObject_AnimationStart, self->toAtom(), start);
        Atom owner = ownerOf(env, self);
        if (present(owner))
            kit::call(env, Member::qxSlideBase_AddTimelineAnimation, owner, player);
    } else {
        so::fields(env, self)->m_bActionControlled = true;
        kit::call(env, Member::qxAnimation_PlayAnimation, player);
    }
}

} // namespace

// Passes a series of tests that can end the call early, then puts the object on stage and begins
// the entrance in one of three ways: a custom animation, an immediate "appear", or a built-in
// effect run by the player in m_animateAction. For the built-in effects the start and end looks
// are first made equal, and each enabled effect then changes just the start.
void qxStageObject_ShowObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    Atom me = self->toAtom();
    ShowInfo at = showInfoOf(env, info);
    Atom owner = ownerOf(env, self);
    if (kit::isInstanceOf(env, owner, ClassNumber::qxSlideLayer)
        && !atomToBoolean(kit::get(env, Member::qxSlideLayer_LayerActive, owner))) {
        so::traceWithId(env, self, u"WARNING: Showing an object on an inactive layer will have no effect: ");
        return;
    }
    // Only a timeline show gives way to an active layer. It leaves m_bHiddenByLayer set as a
    // record that the object was due to be shown; a show from an action goes on.
    if (at.timeline && kit::isInstanceOf(env, owner, ClassNumber::qxSlide)
        && atomToBoolean(kit::call(env, Member::qxSlide_ShouldActiveLayersHideObject, owner, me))) {
        so::fields(env, self)->m_bHiddenByLayer = true;
        return;
    }
    auto f = tapestry::engine::spriteFields(self, env);
    Atom player = so::fields(env, self)->m_animateAction;
    // An object already on stage has nothing to show unless it is on its way out, in which case
    // the entrance takes over from the running exit.
    if (f->m_bOnStage) {
        bool exitRunning = present(player) && !atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, player))
            && atomToBoolean(kit::get(env, Member::qxAnimation_Animating, player));
        Atom custom = so::fields(env, self)->m_oAnimation;
        // Any running custom animation whose type is not "show" counts, not just one of type
        // "hide".
        bool customRunning = present(custom)
            && kit::textOrEmpty(env, kit::get(env, Member::qxObjectAnimation_TransitionType, custom)) != u"show"
            && atomToBoolean(kit::get(env, Member::qxTweenBasedAnimation_Animating, custom));
        if (!exitRunning && !customRunning) {
            // The timeline takes control back when its entrance reaches the seek start. With start
            // 1000 and duration 500, a seek start of 1200 clears the flag because 1500 is past it,
            // while a seek start of 2000 leaves the action's decision standing.
            if (so::fields(env, self)->m_bActionControlled && at.timeline && at.start + duration >= at.seekStart)
                so::fields(env, self)->m_bActionControlled = false;
            return;
        }
    }
    // The same comparison for an object off stage: an entrance that ended before the seek start
    // does not bring back what an action has hidden. With start 1000, duration 500 and seek start
    // 2000 the call ends here.
    if (actionControlled(env, self) && at.start + duration < at.seekStart)
        return;
    so::fields(env, self)->m_bActionControlled = false;
    // How far into the entrance the timeline already is: a current time of 1300 and a start of
    // 1000 give 300. The player's start time is moved back by this amount below.
    so::fields(env, self)->m_nShowSeekPosition = at.current - at.start;
    Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    // An invisible object is neither marked as on stage nor added to its container, but its
    // entrance is still set up and its events still fire.
    if (so::fields(env, self)->m_bVisible) {
        f->m_bOnStage = true;
        if (atomIsObject(container))
            kit::call(env, Member::qxIObjectContainer_AddToStage, container, me);
    }
    // A grow exit has an end scale of 0, so the scale is put back to 1 before the entrance. The
    // "appear" path sets no scale of its own.
    kit::set(env, Member::qxSprite_scaleX, me, kit::num(env, 1));
    kit::set(env, Member::qxSprite_scaleY, me, kit::num(env, 1));
    Atom area = flyArea(env, self, container);
    // A move made by an action survives only during a seek that starts at or after the end of this
    // entrance. Otherwise the entrance brings the object back to its home position. This must be
    // decided before the end position is chosen below.
    if (so::fields(env, self)->m_bActionMoved
        && !(ownerFlag(env, self, Member::qxSlideBase_Seeking) && at.seekStart >= at.start + duration))
        so::fields(env, self)->m_bActionMoved = false;
    Atom start = startEvent(env, at, "qx_animate_start");
    std::u16string name = transition ? kit::units(transition) : u"";
    // The custom animation does not pass through startPlayer, so the start trigger is fired here
    // and control is recorded afterwards. The last argument is true for an entrance;
    // qxStageObject_HideObject passes false.
    if (name == u"custom") {
        kit::callWithFrame(env, Member::qxStageObject_AnimationStartIn, me, start);
        kit::call(env, Member::qxStageObject_ExecuteAnimation, me, kit::A(animationId), kit::A(reverse), info, trueAtom,
            trueAtom);
        so::fields(env, self)->m_bActionControlled = !at.timeline;
        return;
    }
    // There is nothing to play, so the start and complete triggers both fire within this call and
    // the duration is not used. Control is recorded between them, so handlers of the complete
    // trigger already see the final value.
    if (name == u"appear") {
        kit::callWithFrame(env, Member::qxStageObject_AnimationStartIn, me, start);
        so::fields(env, self)->m_bActionControlled = !at.timeline;
        kit::callWithFrame(
            env, Member::qxStageObject_AnimationInComplete, me, startEvent(env, at, "qx_animate_complete"));
        return;
    }
    // Without a player no built-in effect can run and no start trigger fires, but the object has
    // already been put on stage above.
    if (!present(player))
        return;
    double now = so::numberOf(kit::callStatic(env, Member::qxUtils_static_GetTime));
    kit::set(env, Member::qxAnimation_TransitionIn, player, trueAtom);
    kit::set(env, Member::qxAnimation_TriggerTime, player, kit::Ai(env, at.start));
    // An entrance joined in the middle is given a start time in the past. With a clock of 50000
    // and 300 already elapsed it starts at 49700, so the player continues from that point instead
    // of from the beginning.
    kit::set(env, Member::qxAnimation_StartTime, player,
        kit::Ai(env, truncatedInt(now - so::fields(env, self)->m_nShowSeekPosition)));
    kit::set(env, Member::qxAnimation_Duration, player, kit::Ai(env, duration));
    // Must come before the tests of FlyEnabled, FadeEnabled and GrowEnabled below, which are to
    // answer for this transition and not for the previous one.
    kit::call(env, Member::qxAnimation_SetEffects, player, kit::textAtom(env, name));
    // Home is the shuffled position, not the initial one, so a shuffled object enters at the place
    // it was given. Alpha and scales come from the initial values, since the present ones may be
    // left over from an exit.
    double homeX = so::fields(env, self)->m_nShuffleXPos, homeY = so::fields(env, self)->m_nShuffleYPos;
    double alpha = so::fields(env, self)->m_nInitAlpha;
    double xScale = so::fields(env, self)->m_nInitXScale, yScale = so::fields(env, self)->m_nInitYScale;
    set(env, player, Member::qxAnimation_StartXPos, homeX);
    set(env, player, Member::qxAnimation_StartYPos, homeY);
    set(env, player, Member::qxAnimation_StartAlpha, alpha);
    set(env, player, Member::qxAnimation_StartXScale, xScale);
    set(env, player, Member::qxAnimation_StartYScale, yScale);
    // An object whose action move was kept ends its entrance where it now stands; any other ends
    // at home. The start position is home in both cases unless the fly effect changes it.
    bool moved = so::fields(env, self)->m_bActionMoved;
    set(env, player, Member::qxAnimation_EndXPos, moved ? f->m_nXPos : homeX);
    set(env, player, Member::qxAnimation_EndYPos, moved ? f->m_nYPos : homeY);
    set(env, player, Member::qxAnimation_EndAlpha, alpha);
    // The player gets whole degrees, so an initial rotation of 12.9 ends at 12.
    kit::set(env, Member::qxAnimation_EndRotation, player,
        kit::Ai(env, truncatedInt(so::fields(env, self)->m_nInitRotation)));
    set(env, player, Member::qxAnimation_EndXScale, xScale);
    set(env, player, Member::qxAnimation_EndYScale, yScale);
    // Fly moves the start just outside the area and leaves the end alone. The area's width and
    // height hold its right and bottom edges here, so they are used directly and not added to x
    // and y.
    if (atomToBoolean(kit::get(env, Member::qxAnimation_FlyEnabled, player))) {
        double ax = so::numberOf(kit::fieldOf(env, area, TAPESTRY_SLOT(api::RectangleInstanceSlots, x))),
               ay = so::numberOf(kit::fieldOf(env, area, TAPESTRY_SLOT(api::RectangleInstanceSlots, y)));
        double aw = so::numberOf(kit::fieldOf(env, area, TAPESTRY_SLOT(api::RectangleInstanceSlots, width)));
        double ah = so::numberOf(kit::fieldOf(env, area, TAPESTRY_SLOT(api::RectangleInstanceSlots, height)));
        // Bit 1 is the left edge, 2 the right, 4 the top and 8 the bottom. With a left edge at 0
        // and an object 80 wide, bit 1 starts at -80; with a right edge at 720, bit 2 starts at
        // 720. The two axes are tested separately, so 5 (1 and 4) comes from the top left corner.
        // If both bits of an axis are set, 1 wins over 2 and 4 over 8.
        if (hasDirection(direction, 1))
            kit::set(env, Member::qxAnimation_StartXPos, player, kit::Ai(env, truncatedInt(ax - f->m_nWidth)));
        else if (hasDirection(direction, 2))
            kit::set(env, Member::qxAnimation_StartXPos, player, kit::Ai(env, truncatedInt(aw)));
        if (hasDirection(direction, 4))
            kit::set(env, Member::qxAnimation_StartYPos, player, kit::Ai(env, truncatedInt(ay - f->m_nHeight)));
        else if (hasDirection(direction, 8))
            kit::set(env, Member::qxAnimation_StartYPos, player, kit::Ai(env, truncatedInt(ah)));
    }
    // Fade and grow replace the start values set above, and can be combined with each other and
    // with fly.
    if (atomToBoolean(kit::get(env, Member::qxAnimation_FadeEnabled, player)))
        set(env, player, Member::qxAnimation_StartAlpha, 0);
    if (atomToBoolean(kit::get(env, Member::qxAnimation_GrowEnabled, player))) {
        set(env, player, Member::qxAnimation_StartXScale, 0);
        set(env, player, Member::qxAnimation_StartYScale, 0);
    }
    startPlayer(env, self, player, start, at.timeline);
}

// The counterpart of qxStageObject_ShowObject: the exit starts from the object's present look, and
// each enabled effect changes the end. The object is not removed here; that happens in
// qxStageObject_AnimationOutComplete when the exit has finished.
void qxStageObject_HideObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    Atom me = self->toAtom();
    ShowInfo at = showInfoOf(env, info);
    auto f = tapestry::engine::spriteFields(self, env);
    if (!f->m_bOnStage)
        return;
    // Only the start time is compared, without the duration that the entrance test adds. With
    // start 1000 and seek start 1200, an exit is skipped if an action has decided the object's
    // visibility.
    if (at.start < at.seekStart && actionControlled(env, self))
        return;
    // The drag ends before the position is read below, so the exit starts from where the object is
    // after the drag has stopped.
    kit::call(env, Member::qxStageObject_StopObjectDrag, me);
    // This exit replaces whatever an earlier layer, action or move had decided. The custom branch
    // and startPlayer set m_bActionControlled anew according to the source of this call.
    so::fields(env, self)->m_bHiddenByLayer = false;
    so::fields(env, self)->m_bActionControlled = false;
    so::fields(env, self)->m_bActionMoved = false;
    Atom start = startEvent(env, at, "qx_animate_start");
    Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    if (so::fields(env, self)->m_bVisible && atomIsObject(container))
        kit::call(env, Member::qxIObjectContainer_AddToStage, container, me);
    // Exits are measured against the direct container, even inside a group, where an entrance
    // would use the slide's area.
    Atom rect = containerRect(env, container);
    std::u16string name = transition ? kit::units(transition) : u"";
    if (name == u"custom") {
        kit::callWithFrame(env, Member::qxStageObject_AnimationStartOut, me, start);
        kit::call(env, Member::qxStageObject_ExecuteAnimation, me, kit::A(animationId), kit::A(reverse), info, trueAtom,
            falseAtom);
        so::fields(env, self)->m_bActionControlled = !at.timeline;
        return;
    }
    Atom player = so::fields(env, self)->m_animateAction;
    if (!present(player))
        return;
    double now = so::numberOf(kit::callStatic(env, Member::qxUtils_static_GetTime));
    kit::set(env, Member::qxAnimation_TransitionIn, player, falseAtom);
    kit::set(env, Member::qxAnimation_TriggerTime, player, kit::Ai(env, at.start));
    // The same moment as in the entrance, computed directly: with start 1000, current time 1300
    // and a clock of 50000 it is 49700, so an exit joined 300 late has that much behind it.
    kit::set(env, Member::qxAnimation_StartTime, player, kit::Ai(env, truncatedInt(at.start + now - at.current)));
    kit::set(env, Member::qxAnimation_Duration, player, kit::Ai(env, duration));
    // The start and end values that follow are both the present raw position, scale, alpha and
    // rotation. An exit can therefore begin in the middle of an interrupted entrance or after a
    // move without a jump, and a property that no effect touches stays still.
    kit::call(env, Member::qxAnimation_SetEffects, player, kit::textAtom(env, name));
    set(env, player, Member::qxAnimation_StartXPos, f->m_nRawXPos);
    set(env, player, Member::qxAnimation_StartYPos, f->m_nRawYPos);
    set(env, player, Member::qxAnimation_StartXScale, f->m_nXScale);
    set(env, player, Member::qxAnimation_StartYScale, f->m_nYScale);
    set(env, player, Member::qxAnimation_StartAlpha, f->m_nAlpha);
    set(env, player, Member::qxAnimation_EndAlpha, f->m_nAlpha);
    kit::set(env, Member::qxAnimation_EndRotation, player, kit::Ai(env, truncatedInt(f->m_nRotation)));
    set(env, player, Member::qxAnimation_EndXPos, f->m_nRawXPos);
    set(env, player, Member::qxAnimation_EndYPos, f->m_nRawYPos);
    set(env, player, Member::qxAnimation_EndXScale, f->m_nXScale);
    set(env, player, Member::qxAnimation_EndYScale, f->m_nYScale);
    // Fly moves the end outside the container, with the same direction bits as the entrance. An
    // object 80 wide leaves at -80 for bit 1, and at the container's width for bit 2.
    if (atomToBoolean(kit::get(env, Member::qxAnimation_FlyEnabled, player))) {
        if (hasDirection(direction, 1))
            set(env, player, Member::qxAnimation_EndXPos, -f->m_nWidth);
        else if (hasDirection(direction, 2))
            set(env, player, Member::qxAnimation_EndXPos,
                so::numberOf(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width))));
        if (hasDirection(direction, 4))
            set(env, player, Member::qxAnimation_EndYPos, -f->m_nHeight);
        else if (hasDirection(direction, 8))
            set(env, player, Member::qxAnimation_EndYPos,
                so::numberOf(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height))));
    }
    // Grow runs backwards here and shrinks the object to nothing.
    if (atomToBoolean(kit::get(env, Member::qxAnimation_GrowEnabled, player))) {
        set(env, player, Member::qxAnimation_EndXScale, 0);
        set(env, player, Member::qxAnimation_EndYScale, 0);
    }
    if (atomToBoolean(kit::get(env, Member::qxAnimation_FadeEnabled, player)))
        set(env, player, Member::qxAnimation_EndAlpha, 0);
    startPlayer(env, self, player, start, at.timeline);
}

void qxStageObject_AnimationStart(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom player = so::fields(env, self)->m_animateAction;
    // An animation of zero duration, or none at all, starts without marking the object as
    // animating.
    bool positive = present(player) && so::intOf(kit::get(env, Member::qxAnimation_Duration, player)) > 0;
    kit::callWithFrame(env, Member::qxStageObject_UpdateAnimating, self->toAtom(), kit::A(positive));
    // The player's TransitionIn, set by the show or hide that prepared it, tells the direction.
    // Without a player the start counts as an entrance.
    bool entrance = !present(player) || atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, player));
    if (entrance)
        kit::callWithFrame(env, Member::qxStageObject_AnimationStartIn, self->toAtom(), kit::A(event));
    else
        kit::callWithFrame(env, Member::qxStageObject_AnimationStartOut, self->toAtom(), kit::A(event));
}

void qxStageObject_AnimationStartIn(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    so::dispatchAction(env, self, "ontransitionin", eventInfoOf(env, kit::A(event)));
}

void qxStageObject_AnimationStartOut(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    so::dispatchAction(env, self, "ontransitionout", eventInfoOf(env, kit::A(event)));
}

void qxStageObject_AnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // Cleared before the completion triggers are dispatched, so their handlers do not find the
    // object still marked as animating.
    kit::callWithFrame(env, Member::qxStageObject_UpdateAnimating, self->toAtom(), falseAtom);
    Atom player = so::fields(env, self)->m_animateAction;
    // The direction is read from the player at this moment, so it is that of the last show or hide
    // prepared, by the same rule as at the start.
    bool entrance = !present(player) || atomToBoolean(kit::get(env, Member::qxAnimation_TransitionIn, player));
    if (entrance)
        kit::callWithFrame(env, Member::qxStageObject_AnimationInComplete, self->toAtom(), kit::A(event));
    else
        kit::callWithFrame(env, Member::qxStageObject_AnimationOutComplete, self->toAtom(), kit::A(event));
}

void qxStageObject_AnimationInComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // A custom animation's completion is heard once: the listener is removed before the trigger
    // fires, so a handler that starts the animation again does not lose a newly added listener.
    // For an "appear" this also runs, without any animation having been played.
    Atom custom = so::fields(env, self)->m_oAnimation;
    if (present(custom))
        so::stopListening(env, self, custom, "qx_animate_complete", Member::qxStageObject_AnimationInComplete);
    so::dispatchAction(env, self, "ontransitionincomplete", eventInfoOf(env, kit::A(event)));
}

void qxStageObject_AnimationOutComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The order matters. The trigger fires while the object is still on stage, the custom
    // animation is then reverted so that its changes do not remain for the next entrance, and the
    // object leaves the display list last.
    so::dispatchAction(env, self, "ontransitionoutcomplete", eventInfoOf(env, kit::A(event)));
    Atom custom = so::fields(env, self)->m_oAnimation;
    if (present(custom))
        kit::call(env, Member::qxObjectAnimation_RevertAnimation, custom);
    // Cleared before removeChild, so code that runs during the removal already sees the object as
    // off stage. The parent is looked up after the trigger, whose handlers may have changed it.
    tapestry::engine::spriteFields(self, env)->m_bOnStage = false;
    Atom parent = so::displayParent(env, self);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
}

// The slide keeps the animations started by actions; the object just passes them on. Without a
// slide the animation is not registered anywhere.
void qxStageObject_AddActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = kit::A(given);
    Atom owner = ownerOf(env, self);
    if (present(owner))
        kit::call(env, Member::qxSlideBase_AddActionAnimation, owner, animation);
}

void qxStageObject_RemoveActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = kit::A(given);
    // As with adding, an object without a slide has nothing to remove from, and the call does
    // nothing.
    Atom owner = ownerOf(env, self);
    if (present(owner))
        kit::call(env, Member::qxSlideBase_RemoveActionAnimation, owner, animation);
}

} // namespace mvmplus::courseplayer::compiled
