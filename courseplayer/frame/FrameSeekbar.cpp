// iosSeekbar: the bottom bar's timeline strip. The elapsed time sits right-aligned before a rounded
// track whose blue bar slides in under a fixed mask as the slide plays; the remaining time follows
// the track as a negative time. It follows the engine's timeline every display frame only while
// that timeline plays. A finger on the touch area seeks the timeline to the point under it, once
// per change of position; a locked slide refuses and shows the navigation-locked dialog.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosPausePlay.h"
#include "generated/courseplayer/frame/Ids/iosSeekbar.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosSeekbar.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosSeekbar.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

iosSeekbarInstanceSlots* seekSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosSeekbarInstanceSlots>(self, env);
}

// UpdateTimelineStatus asks for its handler anew each time, also when the listener is to go, so
// removal relies on two requests for the same method giving handlers that match.
template <class L, uint32_t Min, uint32_t Max>
Atom seekHandler(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& name)
{
    return fr::ownControlHandler(env, self, name);
}

// The engine's timeline; without one the seek bar reads what the engine gives while no timeline
// is active (-1 for the times, nothing playing) and touches nothing.
Atom seekTimeline(MethodEnv* env, BaseObject* self) { return kit::A(seekSlots(self, env)->m_oTimeline); }
template <class L, bool Writable>
double seekTimelineTime(MethodEnv* env, BaseObject* self, const mvmplus::PropertyRef<L, true, Writable>& time)
{
    Atom t = seekTimeline(env, self);
    return kit::isNothing(t) ? -1 : kit::toNumber(kit::get(env, time, t));
}
// A missing timeline reads as false, so callers need no check of their own: nothing is paused,
// resumed or shown as playing.
template <class L, bool Writable>
bool seekTimelineFlag(MethodEnv* env, BaseObject* self, const mvmplus::PropertyRef<L, true, Writable>& flag)
{
    Atom t = seekTimeline(env, self);
    return !kit::isNothing(t) && atomToBoolean(kit::get(env, flag, t));
}
template <class L, uint32_t Min, uint32_t Max, class... Args>
void seekTimelineCall(
    MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& method, Args... arguments)
{
    Atom t = seekTimeline(env, self);
    if (!kit::isNothing(t))
        kit::call(env, method, t, arguments...);
}

// The elapsed time is asked for with floor true and the remaining time with floor false.
std::u16string seekTimeString(MethodEnv* env, double milliseconds, bool floor)
{
    return kit::textOf(
        env, kit::callStatic(env, Member::iosUtils_static_GetTimeString, kit::num(env, milliseconds), kit::A(floor)));
}

// The remaining time as a negative time, without the sign once nothing is left.
std::u16string seekRemainingText(MethodEnv* env, double remaining)
{
    // The sign follows whole seconds rounded up: 1 ms left gives ceil(0.001) = 1 and keeps the
    // minus, while 0 or a negative rest gives no second and drops it.
    std::u16string shown = seekTimeString(env, remaining, false);
    return std::ceil(remaining / 1000) > 0 ? u"-" + shown : shown;
}

void seekSetText(MethodEnv* env, Atom label, const std::u16string& text)
{
    kit::set(env, Member::iosText_Text, label, kit::textAtom(env, text));
}

// The label's right edge goes 15 before the track, so this must run after each change of text,
// once the width is known. With the track at 50 and a text 42 wide, x is 50 - 57 = -7. Redraw must
// have set m_nBarXPos first.
void seekPlaceElapsedText(MethodEnv* env, BaseObject* self)
{
    Atom elapsed = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime);
    kit::set(env, api::Member::DisplayObject_x, elapsed,
        kit::num(env,
            seekSlots(self, env)->m_nBarXPos
                - (kit::toNumber(kit::get(env, Member::iosText_TextWidth, elapsed)) + 15)));
}

// Without an option manager, or without the option, the answer is false and the strip accepts
// touches.
bool seekReadOnly(MethodEnv* env, BaseObject* self)
{
    Atom optionManager = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    return !kit::isNothing(optionManager)
        && atomToBoolean(kit::call(env, Member::iosOptionManager_GetOptionAsBool, optionManager,
            kit::textAtom(env, "controls"), kit::textAtom(env, "seekbar.readonly"), falseAtom));
}

// OptionsChanged calls this without looking at the present state, so it counts on a repeated add
// or remove of the same listener doing no more than the first. Switching off stops new scrubs
// only; one under way keeps its stage listeners until EndScrub.
void seekListenTouch(MethodEnv* env, BaseObject* self, bool on)
{
    Atom area = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spClickArea);
    if (on)
        fr::listenOwn(env, self, area, "mouseDown", Member::iosSeekbar_StartScrub);
    else
        fr::unlistenOwn(env, self, area, "mouseDown", Member::iosSeekbar_StartScrub);
}

} // namespace

void iosSeekbar_classInit(ClassClosure*, MethodEnv*) { }

// Plain values, the timeline and the button are stored before the base constructor, the fills and
// child objects after it. The closing status update needs all of them, so it has to stay last.
void iosSeekbar_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, BaseObject* line,
    tapestry::SpriteObject* pausePlay, MethodEnv* env)
{
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    s->DEFAULT_DURATION = 5000;
    s->SEEK_HEIGHT = 12;
    s->CLICK_HEIGHT = 30;
    // Position and width stay 0 until Redraw measures the elapsed label; Scrubbing divides by
    // m_nBarWidth, so it needs that Redraw first.
    s->m_nBarXPos = s->m_nBarWidth = s->m_nLastTime = s->m_nLastX = 0;
    s->m_bPlaying = s->m_bSeekPlaying = false;
    kit::storeObject(self, &s->m_oTimeline, line);
    kit::storeObject(self, &s->m_spPausePlayBtn, pausePlay);
    iosSprite_constructor(self, frame, true, true, env);

    // The numbers run in threes: colour, alpha and a ratio from 0 to 255. This blue starts at
    // 0x009AFC, passes 0x0082D5 at 128, about the middle, and ends at 0x006AAE.
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillElapsedBg,
        fr::gradientFill(env, { 0x009AFC, 1, 0, 0x0082D5, 1, 128, 0x006AAE, 1, 255 }));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillBorder,
        fr::gradientFill(env, { 0x151515, 1, 0, 0x151515, 1, 100, 0x474747, 1, 156, 0x474747, 1, 255 }));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillBg, fr::solidFill(env, 0x1C1C1C));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillLoaded, fr::solidFill(env, 0x777B7C));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillText, fr::solidFill(env, 0x929292));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, 12));

    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime, kit::construct(env, Type::iosText));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spRemainingTime, kit::construct(env, Type::iosText));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spClickArea, kit::construct(env, api::Type::Sprite));
    // The mask stays in place while the bar behind it moves, so progress needs only a new x for
    // the bar and no drawing.
    kit::set(env, api::Member::DisplayObject_mask,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg),
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask));
    tapestry::frame::addParts(env, self, &iosSeekbarInstanceSlots::m_shBg, &iosSeekbarInstanceSlots::m_shSeekBg,
        &iosSeekbarInstanceSlots::m_spSlideTime, &iosSeekbarInstanceSlots::m_spRemainingTime,
        &iosSeekbarInstanceSlots::m_shStatusMask, &iosSeekbarInstanceSlots::m_spClickArea);
    using S = iosSeekbarInstanceSlots;
    // Each label is aligned towards the track, the elapsed time to the right and the remaining
    // time to the left, so a longer text grows away from it.
    const std::pair<tapestry::SpriteObject * S::*, const char*> labels[]
        = { { &S::m_spSlideTime, "right" }, { &S::m_spRemainingTime, "left" } };
    for (const auto& [slot, align] : labels) {
        Atom label = kit::A(kit::slots<S>(env, self)->*slot);
        kit::set(env, Member::iosText_Align, label, kit::textAtom(env, align));
        kit::set(env, Member::iosText_Autosize, label, trueAtom);
        kit::set(env, Member::iosText_Size, label, kit::num(env, 13));
    }
    if (!seekReadOnly(env, self))
        seekListenTouch(env, self, true);
    // The first event only refreshes the state; the second also ends a running scrub. Without a
    // timeline neither is registered and the strip keeps its idle display.
    Atom t = seekTimeline(env, self);
    if (!kit::isNothing(t)) {
        kit::call(env, api::Member::EventDispatcher_addEventListener, t, kit::textAtom(env, "qx_update_timeline"),
            seekHandler(env, self, Member::iosSeekbar_UpdateTimelineStatus));
        kit::call(env, api::Member::EventDispatcher_addEventListener, t, kit::textAtom(env, "qx_timeline_changed"),
            seekHandler(env, self, Member::iosSeekbar_OnTimelineChanged));
    }
    // A timeline that already plays would otherwise go unnoticed until its next event: m_bPlaying
    // is still false here, so this call starts the per-frame updates.
    kit::call(env, Member::iosSeekbar_UpdateTimelineStatus, self->toAtom(), nullObjectAtom);
}

// The base handles the event first, and the read-only option is read after it.
void iosSeekbar_OptionsChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_OptionsChanged(self, event, env);
    seekListenTouch(env, self, !seekReadOnly(env, self));
}

void iosSeekbar_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_HandleAddToStage(self, event, env);
    kit::call(env, Member::iosSeekbar_RegisterSlideListener, self->toAtom());
}

// Called when the strip joins the stage, not from the constructor. Without a frame no listener is
// added, and slide changes then reach the strip only through the timeline's own events.
void iosSeekbar_RegisterSlideListener(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (!kit::isNothing(frame))
        kit::call(env, api::Member::EventDispatcher_addEventListener, frame,
            kit::textAtom(env, "qx_slide_transition_in"), seekHandler(env, self, Member::iosSeekbar_OnSlideChanged));
}

void iosSeekbar_OnSlideChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::iosSeekbar_UpdateTimelineStatus, self->toAtom(), nullObjectAtom);
}

// A scrub runs from here through Scrubbing, once per frame, to EndScrub, which undoes what is set
// up here. The lock is tested before anything changes, so a refused touch leaves the timeline
// running and no listener behind.
void iosSeekbar_StartScrub(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (!kit::isNothing(frame)) {
        Atom slide = kit::call(env, Member::iosFrame_GetCurrentSlide, frame);
        if (!kit::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_SlideLock, slide))) {
            // The new object is not kept: constructing it is all that is needed to show the
            // dialog.
            kit::construct(env, Type::iosError, frame, kit::Ai(env, 11), kit::textAtom(env, ""));
            return;
        }
    }
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    // Forgetting the last position and time lets a press on the spot where the previous scrub
    // ended seek again, instead of being taken for no change.
    s->m_nLastX = -1;
    s->m_nLastTime = -1;
    // Read before the pause below, which may change it. EndScrub uses it to resume only a timeline
    // that was playing when the finger came down.
    s->m_bSeekPlaying = seekTimelineFlag(env, self, Member::wgITimeline_TimelinePlaying);
    if (seekTimelineFlag(env, self, Member::wgITimeline_AnimationsPlaying))
        seekTimelineCall(env, self, Member::wgITimeline_PauseAnimations, trueAtom, trueAtom);
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    // Both listeners sit on the stage, so a release outside the strip still ends the scrub, and
    // the finger is sampled once per display frame.
    fr::listenOwn(env, self, stage, "mouseUp", Member::iosSeekbar_EndScrub);
    fr::listenOwn(env, self, stage, "enterFrame", Member::iosSeekbar_Scrubbing);
    // The first seek happens now, so that a short tap takes effect even if the finger lifts before
    // the next frame.
    kit::call(env, Member::iosSeekbar_Scrubbing, self->toAtom(), nullObjectAtom);
}

// The finger is not held to the track: left of it the time is negative, right of it past the end.
void iosSeekbar_Scrubbing(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The position is read in the mask's coordinates because the mask stands still at the track's
    // start, making 0 the left end. The blue bar shifts with progress, so the same finger would
    // give changing values there.
    int32_t x = doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_mouseX,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask))));
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    if (x == s->m_nLastX)
        return;
    s->m_nLastX = x;
    // Held as a double so that x / width keeps its fraction; two integers would give 0 almost
    // everywhere on the track. With a width of 300, x = 75 and a duration of 20000, the time is
    // 0.25 * 20000 = 5000 ms.
    double width = s->m_nBarWidth;
    int32_t time = doubleToInt32(seekTimelineTime(env, self, Member::wgITimeline_Duration) * (x / width));
    s = seekSlots(self, env);
    // Neighbouring positions can fall on the same millisecond: with 100 ms over 300 points, x = 1
    // and x = 2 both truncate to 0. The second then causes no seek.
    if (time == s->m_nLastTime)
        return;
    s->m_nLastTime = time;
    seekTimelineCall(env, self, Member::wgITimeline_SeekTimeline, kit::Ai(env, time));
    // A paused timeline has no per-frame update, so the bar and the times are brought along here.
    kit::call(env, Member::iosSeekbar_UpdateTime, self->toAtom(), nullObjectAtom);
}

// Also called by OnTimelineChanged when no finger is down; m_bSeekPlaying is then false and
// nothing is resumed.
void iosSeekbar_EndScrub(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    fr::unlistenOwn(env, self, stage, "mouseUp", Member::iosSeekbar_EndScrub);
    fr::unlistenOwn(env, self, stage, "enterFrame", Member::iosSeekbar_Scrubbing);
    if (seekSlots(self, env)->m_bSeekPlaying) {
        // Cleared before playing starts, so that another EndScrub, even one set off by
        // PlayTimeline itself, does not start it again.
        seekSlots(self, env)->m_bSeekPlaying = false;
        seekTimelineCall(env, self, Member::wgITimeline_PlayTimeline);
    }
}

void iosSeekbar_HandleRemoveFromStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_HandleRemoveFromStage(self, event, env);
}

// The scrub ends first, so a finger still down stops seeking in the changed timeline. Since
// EndScrub may start playback, the state is read only afterwards.
void iosSeekbar_OnTimelineChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::iosSeekbar_EndScrub, self->toAtom(), nullObjectAtom);
    kit::call(env, Member::iosSeekbar_UpdateTimelineStatus, self->toAtom(), nullObjectAtom);
}

// m_bPlaying records whether the per-frame listener is in place, and the listener is switched only
// when that differs from the timeline. UpdateTime runs in either case, so the strip also shows the
// point at which playback stopped.
void iosSeekbar_UpdateTimelineStatus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool playing = seekTimelineFlag(env, self, Member::wgITimeline_TimelinePlaying);
    if (playing != bool(seekSlots(self, env)->m_bPlaying)) {
        seekSlots(self, env)->m_bPlaying = playing;
        fr::toggleListener(
            env, self->toAtom(), playing, "enterFrame", seekHandler(env, self, Member::iosSeekbar_UpdateTime));
    }
    kit::call(env, Member::iosSeekbar_UpdateTime, self->toAtom(), nullObjectAtom);
}

void iosSeekbar_UpdateTime(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The engine gives -1 while no timeline is active: as an unsigned duration it reads as the
    // largest 32-bit value.
    double duration = static_cast<uint32_t>(doubleToInt32(seekTimelineTime(env, self, Member::wgITimeline_Duration)));
    // A playhead past the end is held to the duration, which keeps the remaining time from going
    // negative.
    double elapsed = std::min(seekTimelineTime(env, self, Member::wgITimeline_PlayHeadTime), duration);
    double progress = std::min(elapsed / duration, 1.0);
    // A timeline of length 0 with its playhead at 0 gives 0 / 0, which is NaN. The strip then
    // shows an empty bar, no elapsed time and DEFAULT_DURATION, 5000 ms, as the rest, and leaves
    // the button as it is.
    if (duration == 2147483647 || std::isnan(progress)) {
        duration = seekSlots(self, env)->DEFAULT_DURATION;
        elapsed = 0;
        progress = 0;
    } else {
        // This is where the pause/play button learns the timeline's state, whoever started or
        // stopped it. The button may be missing, and it is set only when it differs.
        Atom button = kit::A(seekSlots(self, env)->m_spPausePlayBtn);
        bool playing = seekTimelineFlag(env, self, Member::wgITimeline_TimelinePlaying);
        if (!kit::isNothing(button) && atomToBoolean(kit::get(env, Member::iosPausePlay_Playing, button)) != playing)
            kit::set(env, Member::iosPausePlay_Playing, button, kit::A(playing));
    }
    // The bar's offset is the part not yet played: with a mask 302 wide and progress 0.25 it
    // stands 0.75 * 302 = 226.5 left of m_nBarXPos. At 1 it lies exactly on the track. Before the
    // first Redraw both width and position are 0.
    double maskWidth = kit::toNumber(kit::get(env, api::Member::DisplayObject_width,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask)));
    kit::set(env, api::Member::DisplayObject_x,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg),
        kit::num(env, seekSlots(self, env)->m_nBarXPos - (1 - progress) * maskWidth));
    seekSetText(env, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime),
        seekTimeString(env, elapsed, true));
    seekSetText(env, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spRemainingTime),
        seekRemainingText(env, doubleToInt32(duration - elapsed)));
    // Last, because the new text decides the label's width.
    seekPlaceElapsedText(env, self);
}

// The order matters: the label is measured, the track's position and width follow from it, the
// shapes are drawn to that size, and only then can the real times and the bar's offset be set.
void iosSeekbar_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom focus = kit::newArray(env);
    kit::push(env, focus, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_arrFocusObjects, focus);

    Atom fillText = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillText);
    Atom elapsed = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime);
    kit::set(env, Member::iosText_TextFill, elapsed, fillText);
    kit::set(env, api::Member::DisplayObject_x, elapsed, kit::num(env, 0));
    // A fixed sample text is measured, so the track does not shift with the time shown. The label
    // is redrawn before its width is read, so that the width belongs to this text and fill.
    seekSetText(env, elapsed, u"00:00");
    kit::call(env, Member::iosText_Redraw, elapsed);
    // A sample 42 wide puts the track at 42 + 8 = 50. An m_nWidth of 314 makes it 300 wide, and
    // the remaining time then starts at 50 + 300 + 10 = 360.
    int32_t barX = doubleToInt32(kit::toNumber(kit::get(env, Member::iosText_TextWidth, elapsed)) + 8);
    int32_t barWidth = doubleToInt32(
        kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth)) - 14);
    seekSlots(self, env)->m_nBarXPos = barX;
    seekSlots(self, env)->m_nBarWidth = barWidth;
    Atom remaining = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spRemainingTime);
    kit::set(env, Member::iosText_TextFill, remaining, fillText);
    kit::set(env, api::Member::DisplayObject_x, remaining, kit::num(env, barX + barWidth + 10));

    // The constructor stores the same 12 in m_nHeight, which places the touch area and the labels.
    // The two must change together, or these no longer sit centred on the track.
    const double h = 12;
    const double w = barWidth;
    using Art = mvmplus::MethodRef<LibraryTag, 6, 6>;
    // This only sets the line or fill style for a rectangle; the shape comes from the roundRect
    // call after it, so the style must come first.
    auto box = [&](Atom g, const Art& art, double x, double y, double bw, double bh,
                   BaseObject* iosSeekbarInstanceSlots::*fill) {
        fr::drawArt(env, art, g, kit::A(kit::slots<iosSeekbarInstanceSlots>(env, self)->*fill), x, y, bw, bh);
    };
    auto roundRect = [&](Atom g, double x, double y, double rw, double rh, double corner) {
        kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, x), kit::num(env, y), kit::num(env, rw),
            kit::num(env, rh), kit::num(env, corner), kit::num(env, corner));
    };
    Atom g = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg));
    kit::call(env, api::Member::Graphics_clear, g);
    // A gradient line style applies to a line already set up, so this plain one has to come before
    // it.
    kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 1), kit::num(env, 0), kit::num(env, 1), falseAtom,
        kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
    box(g, Member::iosArt_static_SetGradientLineStyle, 0, 0, w, h, &iosSeekbarInstanceSlots::fillBorder);
    box(g, Member::iosArt_static_StartFill, 0, 0, w, h, &iosSeekbarInstanceSlots::fillBg);
    // The line is 1 wide and centred on its path, so the half-point shift makes it cover whole
    // points, from -1 to 0 on the left. A corner equal to the height gives half-round ends.
    roundRect(g, -0.5, -0.5, w, h, h);
    kit::call(env, api::Member::Graphics_endFill, g);
    // Without arguments this switches the line off; otherwise the inner fill would get a border
    // too.
    kit::call(env, api::Member::Graphics_lineStyle, g);
    box(g, Member::iosArt_static_StartFill, 1, 1, w - 2, h - 3, &iosSeekbarInstanceSlots::fillLoaded);
    roundRect(g, 1, 1, w - 2, h - 3, h - 3);
    kit::call(env, api::Member::Graphics_endFill, g);

    Atom seekBg = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg);
    g = fr::graphicsOf(env, seekBg);
    kit::call(env, api::Member::Graphics_clear, g);
    // Same place and size as the grey fill above, so at full progress the blue bar covers it
    // exactly.
    box(g, Member::iosArt_static_StartFill, 1, 1, w - 2, h - 3, &iosSeekbarInstanceSlots::fillElapsedBg);
    roundRect(g, 1, 1, w - 2, h - 3, h - 3);
    kit::call(env, api::Member::Graphics_endFill, g);
    // Distance 1 at angle 0 throws the shadow to the right, past the bar's moving edge. The array
    // is new on each redraw and replaces the old one, so shadows do not add up.
    Atom shadow = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, 1), kit::num(env, 0),
        kit::num(env, 0x000000), kit::num(env, 0.18), kit::num(env, 3), kit::num(env, 3), kit::num(env, 1),
        kit::num(env, 1), falseAtom, falseAtom, falseAtom);
    Atom filters = kit::newArray(env);
    kit::push(env, filters, shadow);
    kit::set(env, api::Member::DisplayObject_filters, seekBg, filters);

    Atom mask = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask);
    g = fr::graphicsOf(env, mask);
    kit::call(env, api::Member::Graphics_clear, g);
    // A mask works by its shape, so the transparent fill is enough.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xFF0000), kit::num(env, 0));
    // For a track of 300 the mask is 302 wide. At progress 0 the bar's right end is at barX - 302
    // + 299 = barX - 3 and the mask begins at barX + 1, a gap of 4 that leaves room for the
    // shadow.
    roundRect(g, 1, 1, w + 2, h - 3, h - 3);
    kit::call(env, api::Member::Graphics_endFill, g);

    const double click = 30;
    Atom area = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spClickArea);
    double height = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    // The area reaches 15 beyond each end of the track and is centred on its height: with a height
    // of 12, y is 6 - 15 = -9. A finger can thus press left of 0 or beyond the width.
    kit::set(env, api::Member::DisplayObject_x, area, kit::num(env, barX - click * 0.5));
    kit::set(env, api::Member::DisplayObject_y, area, kit::num(env, height * 0.5 - click * 0.5));
    g = fr::graphicsOf(env, area);
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0), kit::num(env, 0));
    kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, click + w),
        kit::num(env, click));
    kit::call(env, api::Member::Graphics_endFill, g);

    kit::set(env, api::Member::DisplayObject_x,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg), kit::num(env, barX));
    kit::set(env, api::Member::DisplayObject_x, mask, kit::num(env, barX));
    // Parked one mask width to the left, the position for no progress, until UpdateTime below
    // moves it.
    kit::set(env, api::Member::DisplayObject_x, seekBg,
        kit::num(env, barX - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, mask))));
    for (Atom shape : { kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg), mask, seekBg })
        kit::set(env, api::Member::DisplayObject_y, shape, kit::num(env, 0));

    // These times replace the sample text as they come from the timeline. They stand only until
    // UpdateTime, which caps the playhead and applies the default duration.
    double shownElapsed = seekTimelineTime(env, self, Member::wgITimeline_PlayHeadTime);
    double duration = seekTimelineTime(env, self, Member::wgITimeline_Duration);
    seekSetText(env, elapsed, seekTimeString(env, shownElapsed, true));
    seekSetText(env, remaining, seekRemainingText(env, duration - shownElapsed));
    seekPlaceElapsedText(env, self);
    // Rounded down to a whole point. A label taller than the strip gets a negative y: a height of
    // 12 and a text of 17 give floor(-2.5) = -3.
    double y = std::floor((height - kit::toNumber(kit::get(env, Member::iosText_TextHeight, elapsed))) * 0.5);
    kit::set(env, api::Member::DisplayObject_y, elapsed, kit::num(env, y));
    kit::set(env, api::Member::DisplayObject_y, remaining, kit::num(env, y));
    // Last, because it needs the drawn mask's width. It is called directly since a paused timeline
    // has no per-frame update to do it.
    kit::call(env, Member::iosSeekbar_UpdateTime, self->toAtom(), nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
