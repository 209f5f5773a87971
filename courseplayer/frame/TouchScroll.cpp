// iosTouchScroll: a vertical scroll view. Its content follows the finger one to one, glides after a
// flick and slows down along the cubic ease-out, springs back when released past either end, and a
// thumb at the right edge shows while it moves and then fades. Owners may scroll it from code.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosTouchScroll.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosTouchScroll.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

iosTouchScrollInstanceSlots* scrollSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosTouchScrollInstanceSlots>(self, env);
}

// NaN and the infinities become 0 here, since they have no integer value and would otherwise
// spread through the position and time slots.
int32_t toInt(double value) { return std::isfinite(value) ? doubleToInt32(value) : 0; }
// Cubic ease-out: 0 at the start, 0.875 at half time and 1 at t = d. Beyond d it goes above 1,
// which is why bounceProgress caps its time and HideThumbFrame tests for an alpha of 0 or less.
double easeOut(double t, double d) { return std::pow(t / d - 1, 3) + 1; }
// Milliseconds on the player's running timer. The value is good for differences, not as a time of
// day.
int32_t now(MethodEnv* env)
{
    return toInt(kit::toNumber(kit::callFunction(env, kit::definition(env, "lumen.utils", "getTimer"), {})));
}

// The width comes from the slot of the base sprite, not from the display object's own width, which
// would vary with the content drawn inside it.
double windowWidth(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
}
double windowHeight(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
}

Atom touchArea(BaseObject* self, MethodEnv* env) { return kit::A(scrollSlots(self, env)->m_spTouchArea); }
Atom container(BaseObject* self, MethodEnv* env) { return kit::A(scrollSlots(self, env)->m_spContainer); }
Atom thumb(BaseObject* self, MethodEnv* env)
{
    // The cast leaves the address as it is, so it relies on the shape object having its BaseObject
    // part at its very start.
    return kit::A(reinterpret_cast<BaseObject*>(scrollSlots(self, env)->m_shThumb));
}

// Where the drag is followed: the stage, or the control itself while it is not on one.
Atom dragTarget(MethodEnv* env, BaseObject* self)
{
    // On the stage a drag goes on when the finger leaves the control. The target is looked up
    // again when the drag ends, and must then be the same object for the listeners to come off.
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    return kit::isNothing(stage) ? self->toAtom() : stage;
}

// The finger's stage y: the mouse event's point carried to the stage (kept as the last pointer y),
// else the last pointer y.
double stageY(MethodEnv* env, BaseObject* self, tapestry::EventObject* event)
{
    if (event) {
        Atom target = kit::get(env, api::Member::Event_target, event->toAtom());
        if (!kit::isNothing(target)) {
            // The event's coordinates are local to its target, which may be a child deep in the
            // content. They are converted through that target and not through the scroll view, or
            // the result would shift with whatever child was touched.
            Atom point = kit::construct(env, api::Type::Point,
                kit::get(env, api::Member::GestureEvent_localX, event->toAtom()),
                kit::get(env, api::Member::GestureEvent_localY, event->toAtom()));
            double y = kit::slotsOf<api::PointInstanceSlots>(
                env, kit::call(env, api::Member::DisplayObject_localToGlobal, target, point))
                           ->y;
            // Keeping the value lets StartDragging ask for the position without an event: it gets
            // the y of the move that started the drag.
            scrollSlots(self, env)->m_nPointerY = toInt(y);
            return y;
        }
    }
    return scrollSlots(self, env)->m_nPointerY;
}

bool thumbShown(MethodEnv* env, BaseObject* self)
{
    // Shown means attached to a parent. A thumb that is halfway through its fade still counts as
    // shown.
    return !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, thumb(self, env)));
}

// Ends a glide or a spring-back, whichever is running. HideThumbFrame is left alone: a fade goes
// on until it finishes or StartDragging stops it.
void stopMotion(MethodEnv* env, BaseObject* self)
{
    tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_EaseScroll);
    tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_BounceBottom);
    tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_BounceTop);
}

// The furthest regular scroll position: content of 1000 in a window of 400 gives 600. It is
// negative when the content is shorter than the window, so callers that clamp must apply the lower
// limit of 0 last.
int32_t bottomPosition(MethodEnv* env, BaseObject* self)
{
    return toInt(scrollSlots(self, env)->m_nContentHeight - windowHeight(env, self));
}

} // namespace

void iosTouchScroll_classInit(ClassClosure*, MethodEnv*) { }

void iosTouchScroll_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    // The durations are milliseconds, to match the timer, and velocities are points per
    // millisecond. They are set before the base constructor runs, as are the start values below.
    s->EASE_DURATION = 2500;
    s->BOUNCE_DURATION = 800;
    s->FADE_DURATION = 800;
    s->MAX_VELOCITY = 6;
    s->MARGIN_TOP = 2;
    s->MARGIN_BOTTOM = 2;
    s->m_nYStart = -1;
    s->m_nLastPercent = -1;
    s->m_nBounceDistance = 0;
    s->m_nCurVelocity = 1;
    iosSprite_constructor(self, frame, false, false, env);
    Atom area = kit::construct(env, api::Type::Sprite);
    Atom content = kit::construct(env, api::Type::Sprite);
    Atom bar = kit::construct(env, api::Type::Shape);
    kit::storeObject(self, &scrollSlots(self, env)->m_spTouchArea, atomObject(area));
    kit::storeObject(self, &scrollSlots(self, env)->m_spContainer, atomObject(content));
    kit::storeObject(self, &scrollSlots(self, env)->m_shThumb, atomObject(bar));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), area);
    // The content sits inside the touch area, so a press on a child bubbles up to the area's
    // listener. The thumb is not added here; StartDragging attaches it when there is something to
    // show.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, area, content);
    kit::set(env, api::Member::DisplayObject_y, bar, kit::num(env, scrollSlots(self, env)->MARGIN_TOP));
}

// Owners add their content to this sprite. Its y belongs to the scrolling code, and Destroy
// empties it.
tapestry::SpriteObject* iosTouchScroll_ScrollArea_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return scrollSlots(self, env)->m_spContainer;
}

void iosTouchScroll_ContentHeight_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    // The value is given by the owner and not measured. Whether scrolling is possible is decided
    // in Redraw, hence the queued redraw.
    scrollSlots(self, env)->m_nContentHeight = value;
    fr::queueRedraw(env, self);
}

int32_t iosTouchScroll_ContentHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return scrollSlots(self, env)->m_nContentHeight;
}

void iosTouchScroll_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = windowWidth(env, self);
    double h = windowHeight(env, self);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    // Content that fits, including content exactly as high as the window, does not scroll: the
    // press listener comes off and the content returns to the top.
    if (h < s->m_nContentHeight) {
        tapestry::frame::listenOwn(env, self, touchArea(self, env), "mouseDown", Member::iosTouchScroll_OnMouseDown);
    } else {
        tapestry::frame::unlistenOwn(env, self, touchArea(self, env), "mouseDown", Member::iosTouchScroll_OnMouseDown);
        kit::set(env, api::Member::DisplayObject_y, container(self, env), kit::num(env, 0));
    }
    s = scrollSlots(self, env);
    // The track for the thumb, without the margins: a window of 400 gives 396. It has to be set
    // before DrawThumb, which derives the thumb's length from it.
    s->m_nBarHeight = toInt(h - (s->MARGIN_TOP + s->MARGIN_BOTTOM));
    Atom g = fr::graphicsOf(env, touchArea(self, env));
    kit::call(env, api::Member::Graphics_clear, g);
    // The transparent rectangle makes the whole window touchable. Without it, a press in a gap
    // between content items would hit nothing and could not start a drag.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xFF0000), kit::num(env, 0));
    kit::call(
        env, api::Member::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w), kit::num(env, h));
    kit::call(env, api::Member::Graphics_endFill, g);
    iosTouchScroll_DrawThumb(self, 1, env);
    // The scroll rectangle clips the view to its own size; content above and below the window
    // would otherwise be visible.
    kit::set(env, api::Member::DisplayObject_scrollRect, self->toAtom(),
        kit::construct(
            env, api::Type::Rectangle, kit::num(env, 0), kit::num(env, 0), kit::num(env, w), kit::num(env, h)));
}

// The factor shortens the thumb while the content is pulled past an end; 1 means full length. The
// last factor is stored so that PositionThumb can tell whether a full-length thumb has to be drawn
// again.
void iosTouchScroll_DrawThumb(tapestry::SpriteObject* self, double factor, MethodEnv* env)
{
    Atom g = fr::graphicsOf(env, thumb(self, env));
    kit::call(env, api::Member::Graphics_clear, g);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    // Without content there is no ratio to compute, and the division below would be by zero. The
    // thumb stays cleared.
    if (s->m_nContentHeight < 1) {
        s->m_nLastPercent = factor;
        return;
    }
    // The thumb takes the share of the track that the window shows of the content: with a track of
    // 396 and content of 1000 it is 396 * 0.396, cut to 156.
    s->m_nThumbHeight = toInt(s->m_nBarHeight * (static_cast<double>(s->m_nBarHeight) / s->m_nContentHeight));
    int32_t h = toInt(s->m_nThumbHeight * factor);
    // A squeezed thumb keeps at least its own width of 5 in height, so it shrinks to a dot and
    // does not vanish.
    if (factor < 1 && h <= 4)
        h = 5;
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0x000000), kit::num(env, 0.51));
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, 5),
        kit::num(env, h), kit::num(env, 5), kit::num(env, 5));
    kit::call(env, api::Member::Graphics_endFill, g);
    // The thumb is 5 wide, so this leaves 3 points between it and the right edge.
    kit::set(env, api::Member::DisplayObject_x, thumb(self, env), kit::num(env, windowWidth(env, self) - 8));
    scrollSlots(self, env)->m_nLastPercent = factor;
}

void iosTouchScroll_OnMouseDown(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    // A press catches moving content: the glide or spring-back stops before the position is read,
    // so no later frame moves it away from under the finger.
    stopMotion(env, self);
    int32_t y = toInt(stageY(env, self, event));
    // The position is the negative of the content's y, so content at -120 is at position 120. It
    // is read from the display, as the content may have been caught beyond an end, where m_nCurPos
    // holds a clamped value.
    int32_t at = toInt(-kit::toNumber(kit::get(env, api::Member::DisplayObject_y, container(self, env))));
    int32_t time = now(env);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    s->m_nLastYPos = s->m_nYStart = y;
    s->m_nCurPos = at;
    s->m_nElapsedTime = time - s->m_nLastTime;
    s->m_nLastTime = time;
    // No drag yet. Until the finger has moved far enough, the content keeps its mouse events and a
    // plain tap reaches the item under it.
    tapestry::frame::listenOwn(env, self, touchArea(self, env), "mouseMove", Member::iosTouchScroll_CheckDragStarted);
    tapestry::frame::listenOwn(env, self, touchArea(self, env), "mouseUp", Member::iosTouchScroll_EndCheckDragStarted);
}

void iosTouchScroll_EndCheckDragStarted(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::frame::unlistenOwn(env, self, touchArea(self, env), "mouseMove", Member::iosTouchScroll_CheckDragStarted);
    tapestry::frame::unlistenOwn(
        env, self, touchArea(self, env), "mouseUp", Member::iosTouchScroll_EndCheckDragStarted);
    // The finger was lifted without a drag. If the press had stopped a moving view, its thumb is
    // still there and nothing else would remove it, so the fade starts here.
    if (thumbShown(env, self))
        iosTouchScroll_HideThumb(self, env);
}

void iosTouchScroll_CheckDragStarted(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    double y = stageY(env, self, event);
    // Four points of movement still count as a tap, five start the drag. This absorbs the small
    // shift of a finger that is pressing.
    if (std::fabs(scrollSlots(self, env)->m_nYStart - y) <= 4)
        return;
    tapestry::frame::unlistenOwn(env, self, touchArea(self, env), "mouseMove", Member::iosTouchScroll_CheckDragStarted);
    tapestry::frame::unlistenOwn(
        env, self, touchArea(self, env), "mouseUp", Member::iosTouchScroll_EndCheckDragStarted);
    iosTouchScroll_StartDragging(self, env);
}

void iosTouchScroll_StartDragging(tapestry::SpriteObject* self, MethodEnv* env)
{
    // A fade left over from the last scroll must stop first, or its next frame would dim the thumb
    // again and finally remove it during the drag.
    tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_HideThumbFrame);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    int32_t y = toInt(stageY(env, self, nullptr));
    s->m_nCurPos = s->m_nCurPos - (y - s->m_nYStart);
    s->m_nElapsedDistance = y - s->m_nLastYPos;
    s->m_nElapsedTime = now(env) - s->m_nLastTime;
    // While dragging, the items in the content get no mouse events, so lifting the finger over one
    // does not act as a tap on it. EndDrag turns them on again.
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, container(self, env), falseAtom);
    // The last fade may have left the thumb at alpha 0 or part of the way there.
    kit::set(env, api::Member::DisplayObject_alpha, thumb(self, env), kit::num(env, 1));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), thumb(self, env));
    tapestry::frame::listenOwn(
        env, self, dragTarget(env, self), "mouseMove", Member::iosTouchScroll_UpdateDragPosition);
    tapestry::frame::listenOwn(env, self, dragTarget(env, self), "mouseUp", Member::iosTouchScroll_EndDrag);
}

void iosTouchScroll_UpdateDragPosition(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    int32_t y = toInt(stageY(env, self, event));
    // With m_nCurPos 120, a start at y 300 and the finger at 250, the position is 170: moving up
    // scrolls forward. It is passed on without limits, so the content can be pulled past either
    // end. m_nCurPos itself stays unchanged until the release.
    iosTouchScroll_PositionThumb(
        self, scrollSlots(self, env)->m_nCurPos - (y - scrollSlots(self, env)->m_nYStart), env);
    int32_t time = now(env);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    // The distance and time of the latest move alone are kept. EndDrag takes the flick's speed
    // from them, so a slow drag that ends in a quick jerk still glides.
    if (s->m_nLastTime > 0) {
        s->m_nElapsedTime = time - s->m_nLastTime;
        s->m_nElapsedDistance = y - s->m_nLastYPos;
    }
    s->m_nLastTime = time;
    s->m_nLastYPos = y;
}

void iosTouchScroll_EndDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, container(self, env), trueAtom);
    tapestry::frame::unlistenOwn(
        env, self, dragTarget(env, self), "mouseMove", Member::iosTouchScroll_UpdateDragPosition);
    tapestry::frame::unlistenOwn(env, self, dragTarget(env, self), "mouseUp", Member::iosTouchScroll_EndDrag);
    int32_t y = toInt(stageY(env, self, event));
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    int32_t p = s->m_nCurPos - (y - s->m_nYStart);
    // From here the two positions may differ: m_nThumbPos keeps the real one, even past an end,
    // and m_nCurPos is held within the limits.
    s->m_nCurPos = s->m_nThumbPos = p;
    double overshoot = 0;
    bool pastTop = false;
    bool pastBottom = false;
    // A release at -30 sets m_nCurPos to 0 with an overshoot of 30. At the other end, with a
    // bottom of 600, a release at 640 gives 600 and 40.
    if (p < 0) {
        s->m_nCurPos = 0;
        pastTop = true;
        overshoot = -p;
    }
    int32_t bottom = bottomPosition(env, self);
    s = scrollSlots(self, env);
    if (s->m_nCurPos > bottom) {
        pastBottom = true;
        overshoot = s->m_nCurPos - bottom;
        s->m_nCurPos = bottom;
    }
    // A last move of more than 4 points counts as a flick and glides, even when released past an
    // end. EaseScroll then changes to a spring-back if the position is still outside.
    if (s->m_nElapsedDistance < -4 || s->m_nElapsedDistance > 4) {
        double limit = s->MAX_VELOCITY;
        // 30 points in 10 ms give a velocity of 3, and 90 points in 10 ms would give 9 and are
        // held at 6. Two events within the same millisecond would divide by zero, so they take the
        // full speed in the direction of the move.
        double velocity = s->m_nElapsedTime == 0 ? (s->m_nElapsedDistance < 0 ? -limit : limit)
                                                 : static_cast<double>(s->m_nElapsedDistance) / s->m_nElapsedTime;
        s->m_nCurVelocity = std::clamp(velocity, -limit, limit);
        s->m_nEaseStart = s->m_nLastTime;
        tapestry::frame::listenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_EaseScroll);
        // The first step is taken at once instead of waiting for the next frame, so the content
        // does not pause between finger and glide.
        iosTouchScroll_EaseScroll(self, nullptr, env);
        return;
    }
    if (pastTop) {
        tapestry::frame::listenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_BounceTop);
        s = scrollSlots(self, env);
        // The spring-back starts from m_nThumbPos - m_nBounceDistance, which is 0 - 30 = -30 after
        // an overshoot of 30, the place where the finger left the content. At the bottom the
        // distance is stored negative for the same reason: 600 + 40 = 640.
        s->m_nThumbPos = 0;
        s->m_nBounceDistance = overshoot;
        s->m_nEaseStart = now(env);
        return;
    }
    if (pastBottom) {
        tapestry::frame::listenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_BounceBottom);
        s = scrollSlots(self, env);
        s->m_nThumbPos = bottom;
        s->m_nBounceDistance = -overshoot;
        s->m_nEaseStart = now(env);
        return;
    }
    iosTouchScroll_HideThumb(self, env);
}

void iosTouchScroll_EaseScroll(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    int32_t time = now(env);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    double t = time - s->m_nEaseStart;
    double k = easeOut(t, s->EASE_DURATION);
    // The velocity fades with the ease-out. At -2 points per millisecond a frame of 16 ms moves
    // the position by 32 at the start, and by 4 at half time, where 1 - k is 0.125. Using the real
    // time between frames keeps the speed independent of the frame rate.
    double step = (time - s->m_nLastTime) * ((1 - k) * s->m_nCurVelocity);
    s->m_nCurPos = toInt(s->m_nCurPos - step);
    s->m_nThumbPos = toInt(s->m_nThumbPos - step);
    int32_t bottom = bottomPosition(env, self);
    s = scrollSlots(self, env);
    const mvmplus::MethodRef<LibraryTag, 1, 1>* bounce = nullptr;
    // m_nCurPos stops at the end that was passed, while m_nThumbPos keeps the overshot value for
    // the spring-back to use.
    if (s->m_nCurPos < 0) {
        s->m_nCurPos = 0;
        bounce = &Member::iosTouchScroll_BounceTop;
    } else if (s->m_nCurPos > bottom) {
        s->m_nCurPos = bottom;
        bounce = &Member::iosTouchScroll_BounceBottom;
    }
    iosTouchScroll_PositionThumb(self, s->m_nThumbPos, env);
    scrollSlots(self, env)->m_nLastTime = time;
    if (bounce) {
        // One handler replaces the other, so glide and spring-back never move the content in the
        // same frame. The last step becomes the bounce distance: reaching -10 with a step of 32
        // springs back from -42, so a faster glide swings out further.
        tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_EaseScroll);
        tapestry::frame::listenOwn(env, self, self->toAtom(), "enterFrame", *bounce);
        s = scrollSlots(self, env);
        s->m_nBounceDistance = step;
        s->m_nEaseStart = time;
    } else if (t >= scrollSlots(self, env)->EASE_DURATION) {
        // The glide has used up its time inside the limits, so there is nothing to spring back
        // from and the thumb can fade.
        iosTouchScroll_HideThumb(self, env);
        tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_EaseScroll);
    }
}

// Places thumb and content together for one scroll position, which may lie outside the limits.
// Dragging, gliding and springing back all go through here, so the two cannot drift apart.
void iosTouchScroll_PositionThumb(tapestry::SpriteObject* self, int32_t position, MethodEnv* env)
{
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    double h = windowHeight(env, self);
    double bar = s->m_nBarHeight;
    // The track-to-content ratio turns a scroll position into a thumb position: at 300 of 1000
    // with a track of 396 the thumb lies at 2 + 118.8 = 120.8.
    double y = s->MARGIN_TOP + position * (bar / s->m_nContentHeight);
    if (y < s->MARGIN_TOP) {
        // Pulled 99 points past the top on a track of 396, the factor is 297 / 396 = 0.75, so the
        // thumb shrinks against the top margin.
        iosTouchScroll_DrawThumb(self, (position + bar) / bar, env);
        y = scrollSlots(self, env)->MARGIN_TOP;
    } else if (y + s->m_nThumbHeight > h - s->MARGIN_BOTTOM) {
        // The same squeeze at the bottom: with a window of 400 and content of 1000, position 699
        // is 99 points too far and again gives 0.75. The y is worked out after drawing, from the
        // new height, so that the lower end of the thumb stays on the margin.
        iosTouchScroll_DrawThumb(self, (bar - (position + h - s->m_nContentHeight)) / bar, env);
        y = h
            - (kit::toNumber(kit::get(env, api::Member::DisplayObject_height, thumb(self, env)))
                + scrollSlots(self, env)->MARGIN_BOTTOM);
    } else if (s->m_nLastPercent != 1) {
        // Back inside the limits after a squeeze, the thumb is restored to full length. When the
        // last factor was already 1, the drawing is skipped.
        iosTouchScroll_DrawThumb(self, 1, env);
    }
    kit::set(env, api::Member::DisplayObject_y, thumb(self, env), kit::num(env, y));
    iosTouchScroll_UpdateScrollPosition(self, kit::num(env, -position), env);
}

namespace {

// One spring-back step: the eased share of the way, with the listener gone at the end.
template <class L, uint32_t Min, uint32_t Max>
double bounceProgress(tapestry::SpriteObject* self, MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& handler)
{
    // The handler passed in must be the method that is calling, since it is the one taken off the
    // frame event at the end; with another one the spring-back would keep running.
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    double t = now(env) - s->m_nEaseStart;
    if (t >= s->BOUNCE_DURATION) {
        tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", handler);
        iosTouchScroll_HideThumb(self, env);
        // A frame rarely falls exactly on the end. Capping the time makes the result exactly 1, so
        // the content comes to rest on the limit and not beyond it.
        t = scrollSlots(self, env)->BOUNCE_DURATION;
    }
    return easeOut(t, scrollSlots(self, env)->BOUNCE_DURATION);
}

} // namespace

void iosTouchScroll_BounceBottom(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double k = bounceProgress(self, env, Member::iosTouchScroll_BounceBottom);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    double b = bottomPosition(env, self);
    double from = s->m_nThumbPos - s->m_nBounceDistance;
    // Runs from the overshot point to the bottom: with b 600 and from 640, k 0 gives 640, k 0.875
    // gives 605 and k 1 gives 600.
    iosTouchScroll_PositionThumb(self, toInt(b - (1 - k) * (b - from)), env);
    // The bottom is negative when the content is shorter than the window, and EndDrag may have
    // stored it as the position.
    if (scrollSlots(self, env)->m_nCurPos < 0)
        scrollSlots(self, env)->m_nCurPos = 0;
}

void iosTouchScroll_BounceTop(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double k = bounceProgress(self, env, Member::iosTouchScroll_BounceTop);
    iosTouchScrollInstanceSlots* s = scrollSlots(self, env);
    // The target here is 0, so what remains of the overshoot is simply scaled down: from -40, half
    // time gives -5.
    iosTouchScroll_PositionThumb(self, toInt((1 - k) * (s->m_nThumbPos - s->m_nBounceDistance)), env);
    if (scrollSlots(self, env)->m_nCurPos < 0)
        scrollSlots(self, env)->m_nCurPos = 0;
}

void iosTouchScroll_HideThumb(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Glide, spring-back and fade share m_nEaseStart. Starting the fade resets that clock, so it
    // belongs after the motion has ended.
    scrollSlots(self, env)->m_nEaseStart = now(env);
    tapestry::frame::listenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_HideThumbFrame);
}

void iosTouchScroll_HideThumbFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Falls quickly at first: with 800 ms, the thumb is down to an alpha of 0.125 after 400.
    double alpha = 1 - easeOut(now(env) - scrollSlots(self, env)->m_nEaseStart, scrollSlots(self, env)->FADE_DURATION);
    if (alpha <= 0) {
        tapestry::frame::unlistenOwn(env, self, self->toAtom(), "enterFrame", Member::iosTouchScroll_HideThumbFrame);
        // removeChild throws for an object that is not a child, so the parent is checked first.
        if (thumbShown(env, self))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), thumb(self, env));
        alpha = 0;
    }
    kit::set(env, api::Member::DisplayObject_alpha, thumb(self, env), kit::num(env, alpha));
}

// Expects the content's y, the negative of a scroll position: position 170 arrives here as -170.
void iosTouchScroll_UpdateScrollPosition(tapestry::SpriteObject* self, Atom y, MethodEnv* env)
{
    kit::set(env, api::Member::DisplayObject_y, container(self, env), kit::num(env, kit::toNumber(y)));
}

void iosTouchScroll_ScrollTo(tapestry::SpriteObject* self, int32_t position, MethodEnv* env)
{
    int32_t bottom = bottomPosition(env, self);
    // The order of the two limits matters. With content shorter than the window the bottom is
    // negative, and the second test brings the position back to 0.
    if (position > bottom)
        position = bottom;
    if (position < 0)
        position = 0;
    kit::set(env, api::Member::DisplayObject_y, container(self, env), kit::num(env, -position));
    scrollSlots(self, env)->m_nCurPos = position;
}

// Scrolls no further than needed to show the span from top to top + height. In a window of 400 at
// position 100, a span from 480 to 530 moves the view to 130, one starting at 60 moves it to 60,
// and one from 200 to 250 leaves it alone. The lower end is tested first, so a span higher than
// the window and reaching below it is aligned by its end.
void iosTouchScroll_AutoScroll(tapestry::SpriteObject* self, int32_t top, int32_t height, MethodEnv* env)
{
    double h = windowHeight(env, self);
    int32_t current = scrollSlots(self, env)->m_nCurPos;
    int32_t p;
    if (top + height > current + h)
        p = h <= 0 ? 0 : toInt(top + height - h);
    else if (top >= current)
        return;
    else
        p = h <= 0 ? 0 : top;
    // The lower limit is applied last, so content shorter than the window ends at 0.
    p = std::min(p, bottomPosition(env, self));
    p = std::max(p, 0);
    iosTouchScroll_ScrollTo(self, p, env);
}

void iosTouchScroll_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom content = container(self, env);
    // Removing index 0 moves the rest down, so the loop ends when the container is empty. The
    // owner's content is detached before the base class destroys the view.
    while (kit::toNumber(kit::get(env, api::Member::DisplayObjectContainer_numChildren, content)) > 0)
        kit::call(env, api::Member::DisplayObjectContainer_removeChildAt, content, kit::Ai(env, 0));
    iosSprite_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled
