// iosTimer: a course timer in the top bar. A 20-point clock (white and grey rims round a blue disc)
// whose yellow sector ends at twelve o'clock and reaches back over the elapsed share, and to its
// left the time in the format of the frame's options. Of the registered timers the one added last
// is shown; the text changes at most once per elapsed second.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTimer.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosTimer.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosTimer.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Draws a small clock with a time text beside it and keeps both in step with the last entry of a
// timer list. The constructor stacks three children: the clock face, the elapsed sector and the
// text. Redraw paints the face and then calls UpdateTimer, which AddTimer also registers for
// enterFrame; UpdateTimer repaints the sector and passes the two times to SetTimeText. The list in
// m_arrTimers is shared by these methods: AddTimer appends to it, RemoveTimer swaps in a shorter
// copy, and the next update follows whichever timer then stands last.
constexpr double kRadius = 10;
constexpr double kFullTurn = 6.28;
// Angles are in radians. This is three quarters of kFullTurn (0.75 * 6.28 = 4.71), so both
// constants must keep the same precision for a quarter share to start exactly a quarter turn
// earlier.
constexpr double kTwelve = 4.71;

iosTimerInstanceSlots* clockSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosTimerInstanceSlots>(self, env);
}

// Reads the slot afresh on every call, because RemoveTimer puts a different array there; an array
// atom kept across a removal would still hold the removed timer. The slot is filled in the
// constructor, after the base constructor has returned.
Atom clockTimers(MethodEnv* env, BaseObject* self) { return kit::A(clockSlots(self, env)->m_arrTimers); }
uint32_t clockTimerCount(MethodEnv* env, BaseObject* self)
{
    return static_cast<uint32_t>(kit::toNumber(kit::get(env, builtin::Member::Array_length, clockTimers(env, self))));
}

// Finds a timer by comparing atoms, so it matches the same object and not one with equal times.
// Returns -1 when the timer is not in the list, which is why the result is signed.
int32_t clockIndexOf(MethodEnv* env, BaseObject* self, BaseObject* timer)
{
    Atom list = clockTimers(env, self);
    uint32_t n = clockTimerCount(env, self);
    for (uint32_t i = 0; i < n; ++i)
        if (atomObject(list)->getUintProperty(i) == kit::A(timer))
            return static_cast<int32_t>(i);
    return -1;
}

// Fixes the centre at (kRadius, kRadius), so the drawing spans 0 to 20 in both directions from the
// shape's own origin. A width equal to the radius fills through to the centre; a width of 1 leaves
// a rim.
void clockCurve(MethodEnv* env, Atom g, double start, double end, double radius, double width, Atom fill)
{
    fr::drawArt(env, Member::iosArt_static_DrawCurveFill, g, fill, kRadius, kRadius, start, end, radius, width);
}

} // namespace

void iosTimer_classInit(ClassClosure*, MethodEnv*) { }

void iosTimer_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosTimerInstanceSlots* s = clockSlots(self, env);
    s->CLOCK_RADIUS = 10;
    // SetTimeText compares the option with literals of its own and does not read these slots, so a
    // format name that changes here has to change there too.
    const std::pair<String**, const char*> names[]
        = { { &s->TIME_FORMAT_REMAINING, "remaining" }, { &s->TIME_FORMAT_TOTAL_ELAPSED, "totalelapsed" },
              { &s->TIME_FORMAT_ELAPSED, "elapsed" }, { &s->TIME_FORMAT_NONE, "none" } };
    for (const auto& [slot, value] : names)
        kit::storeString(self, slot, core->internConstantString(value));
    // No count of whole seconds from 0 up equals -1, so the first SetTimeText call gets past its
    // check and writes a text even at 0 elapsed milliseconds. It is set before the base
    // constructor, so code run from there already finds it.
    clockSlots(self, env)->m_nLastElapsed = -1;
    iosSprite_constructor(self, frame, true, true, env);
    kit::storeObject(self, &clockSlots(self, env)->m_arrTimers, atomObject(kit::newArray(env)));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, 2 * kRadius));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, 2 * kRadius));
    Atom clock = kit::construct(env, api::Type::Shape);
    Atom elapsed = kit::construct(env, api::Type::Shape);
    Atom time = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosTimerInstanceSlots>(env, self)->m_spClock, clock);
    kit::storeCoerced(self, &kit::slots<iosTimerInstanceSlots>(env, self)->m_spElapsed, elapsed);
    kit::storeCoerced(self, &kit::slots<iosTimerInstanceSlots>(env, self)->m_spTime, time);
    kit::set(env, Member::iosText_Size, time, kit::num(env, 14));
    kit::set(env, Member::iosText_Autosize, time, falseAtom);
    kit::set(env, Member::iosText_Align, time, kit::textAtom(env, "right"));
    kit::set(env, Member::iosSprite_width, time, kit::num(env, 200));
    kit::set(env, Member::iosSprite_height, time, kit::num(env, 20));
    kit::set(env, api::Member::DisplayObject_y, time, kit::num(env, 1));
    // The field is 200 wide and starts 205 to the left of the clock, so its right edge lies 5
    // points short of it (-205 + 200 = -5 for a clock at x 0). With right alignment and autosize
    // off, longer texts grow leftwards and the gap stays the same.
    kit::set(env, api::Member::DisplayObject_x, time,
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_x, clock)) - 205));
    kit::set(env, Member::iosText_TextFill, time, fr::solidFill(env, 0xFFFFFF));
    // The order sets the stacking: later children lie on top, so the elapsed sector covers the
    // blue disc instead of being hidden by it.
    for (Atom child : { clock, elapsed, time })
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), child);
}

// Clears and repaints just the face. The sector has a shape of its own, so the updates on
// enterFrame can clear it without drawing the rims and the disc again.
void iosTimer_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom g = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosTimerInstanceSlots>(env, self)->m_spClock));
    kit::call(env, api::Member::Graphics_clear, g);
    // The three curves nest by radius: white at 10 and grey at 9, both 1 wide, then the disc at 8
    // with width 8. Changing one radius or width opens a gap or an overlap with its neighbour.
    clockCurve(env, g, 0, kFullTurn, kRadius, 1, fr::solidFill(env, 0xFFFFFF));
    clockCurve(env, g, 0, kFullTurn, kRadius - 1, 1, fr::solidFill(env, 0xCCCCCC));
    clockCurve(
        env, g, 0, kFullTurn, kRadius - 2, kRadius - 2, fr::gradientFill(env, { 0x00D7FF, 1, 0, 0x00ABFF, 1, 255 }));
    // UpdateTimer ignores its event argument, so null serves for this direct call. It brings the
    // sector and the text up to date along with the new face.
    kit::call(env, Member::iosTimer_UpdateTimer, self->toAtom(), nullObjectAtom);
}

// Takes both times in milliseconds and turns them into the text for the chosen format. The option
// lookup and the text change come after the check on whole seconds, so most frames end early.
void iosTimer_SetTimeText(tapestry::SpriteObject* self, Atom elapsedValue, Atom durationValue, MethodEnv* env)
{
    double elapsed = kit::toNumber(elapsedValue);
    double duration = kit::toNumber(durationValue);
    // For example, 65400 ms and 65900 ms both give 65, so the second call returns without touching
    // the text.
    double seconds = std::floor(elapsed / 1000);
    if (seconds == clockSlots(self, env)->m_nLastElapsed)
        return;
    clockSlots(self, env)->m_nLastElapsed = seconds;
    Atom optionManager = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    // Without an option manager the format stays empty, matches none of the cases below and the
    // text is set to empty. The format "none" ends the same way.
    std::u16string format = kit::isNothing(optionManager)
        ? std::u16string()
        : kit::textOf(env,
            kit::call(env, Member::iosOptionManager_GetOptionAsString, optionManager,
                kit::textAtom(env, "sidebaroptions"), kit::textAtom(env, "time_enabled.time_format"),
                kit::textAtom(env, "")));
    auto time = [&](double milliseconds, bool floor) {
        return kit::textOf(env,
            kit::callStatic(env, Member::iosUtils_static_GetTimeString, kit::num(env, milliseconds), kit::A(floor)));
    };
    std::u16string shown;
    // Remaining time is rounded up while elapsed time is rounded down, so the two add up to a
    // duration of whole seconds. With 65400 of 90000 ms, "remaining" gives 24600 ms as 0:25,
    // "elapsed" gives 1:05, and "totalelapsed" gives 1:05 / 1:30.
    if (format == u"remaining")
        shown = time(duration - elapsed, false);
    else if (format == u"totalelapsed")
        shown = time(elapsed, true) + u" / " + time(duration, true);
    else if (format == u"elapsed")
        shown = time(elapsed, true);
    kit::set(env, Member::iosText_Text, kit::slotValue(self, &kit::slots<iosTimerInstanceSlots>(env, self)->m_spTime),
        kit::textAtom(env, shown));
}

int32_t iosTimer_TimerCount_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(clockTimerCount(env, self));
}

// A timer already in the list is not added again and keeps its place. After adding A, B and A once
// more the list is still A, B, and B remains the one shown.
void iosTimer_AddTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    if (clockIndexOf(env, self, timer) < 0)
        kit::push(env, clockTimers(env, self), kit::A(timer));
    kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, "enterFrame"),
        fr::ownControlHandler(env, self, Member::iosTimer_UpdateTimer));
}

void iosTimer_RemoveTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    int32_t index = clockIndexOf(env, self, timer);
    if (index < 0)
        return;
    // RemoveArrayItem returns a new array and leaves its source as it was, so the removal takes
    // effect through the store below. Taking B out of A, B leaves A as the last entry, and A is
    // shown from the next update on.
    Atom rest
        = kit::callStatic(env, Member::iosUtils_static_RemoveArrayItem, clockTimers(env, self), kit::Ai(env, index));
    kit::storeObject(self, &clockSlots(self, env)->m_arrTimers, atomObject(rest));
}

void iosTimer_UpdateTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    uint32_t n = clockTimerCount(env, self);
    // An empty list ends the update before the sector or the text is touched. The check also keeps
    // n - 1 below from wrapping round, as n is unsigned.
    if (n == 0)
        return;
    Atom timer = atomObject(clockTimers(env, self))->getUintProperty(n - 1);
    if (kit::isNothing(timer))
        return;
    double e = kit::toNumber(kit::get(env, Member::qxTimer_ElapsedTime, timer));
    double d = kit::toNumber(kit::get(env, Member::qxTimer_Duration, timer));
    // A timer without a duration has no finite share: its clock shows full.
    double share = e / d;
    // A duration of 0 gives infinity, or NaN when the elapsed time is 0 as well; isfinite catches
    // both before they reach the angle calculation.
    if (!std::isfinite(share))
        share = 1;
    Atom g = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosTimerInstanceSlots>(env, self)->m_spElapsed));
    kit::call(env, api::Member::Graphics_clear, g);
    // The end stays fixed and the start moves back as the share grows. At 15000 of 60000 ms the
    // share is 0.25 and the start is 4.71 - 1.57 = 3.14, a quarter turn before twelve; at share 1
    // the sector covers the full turn.
    clockCurve(env, g, kTwelve - share * kFullTurn, kTwelve, kRadius - 2, kRadius - 2,
        fr::gradientFill(env, { 0xFEE347, 1, 0, 0xFCCC2A, 1, 255 }));
    kit::call(env, Member::iosTimer_SetTimeText, self->toAtom(),
        kit::num(env, kit::toNumber(kit::get(env, Member::qxTimer_ElapsedTime, timer))),
        kit::num(env, kit::toNumber(kit::get(env, Member::qxTimer_Duration, timer))));
}

} // namespace mvmplus::courseplayer::compiled
