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
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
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

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

iosSeekbarInstanceSlots* seekSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosSeekbarInstanceSlots>(self, env);
}

Atom seekPart(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }

template <class L, uint32_t Min, uint32_t Max>
Atom seekHandler(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& name)
{
    return fr::ownControlHandler(env, self, name);
}

// The engine's timeline; without one the seek bar reads what the engine gives while no timeline
// is active (-1 for the times, nothing playing) and touches nothing.
Atom seekTimeline(MethodEnv* env, BaseObject* self) { return tr::A(seekSlots(self, env)->m_oTimeline); }
template <class L, bool Writable>
double seekTimelineTime(MethodEnv* env, BaseObject* self, const mvmplus::PropertyRef<L, true, Writable>& time)
{
    Atom t = seekTimeline(env, self);
    return tr::isNothing(t) ? -1 : kit::toNumber(kit::get(env, time, t));
}
template <class L, bool Writable>
bool seekTimelineFlag(MethodEnv* env, BaseObject* self, const mvmplus::PropertyRef<L, true, Writable>& flag)
{
    Atom t = seekTimeline(env, self);
    return !tr::isNothing(t) && atomToBoolean(kit::get(env, flag, t));
}
template <class L, uint32_t Min, uint32_t Max, class... Args>
void seekTimelineCall(
    MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& method, Args... arguments)
{
    Atom t = seekTimeline(env, self);
    if (!tr::isNothing(t))
        kit::call(env, method, t, arguments...);
}

std::u16string seekTimeString(MethodEnv* env, double milliseconds, bool floor)
{
    return tr::textOf(
        env, kit::callStatic(env, Member::iosUtils_static_GetTimeString, tr::num(env, milliseconds), tr::A(floor)));
}

// The remaining time as a negative time, without the sign once nothing is left.
std::u16string seekRemainingText(MethodEnv* env, double remaining)
{
    std::u16string shown = seekTimeString(env, remaining, false);
    return std::ceil(remaining / 1000) > 0 ? u"-" + shown : shown;
}

void seekSetText(MethodEnv* env, Atom label, const std::u16string& text)
{
    kit::set(env, Member::iosText_Text, label, tr::textAtom(env, text));
}

void seekPlaceElapsedText(MethodEnv* env, BaseObject* self)
{
    Atom elapsed = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime);
    kit::set(env, api::Member::DisplayObject_x, elapsed,
        tr::num(env,
            seekSlots(self, env)->m_nBarXPos - (tr::toNumber(kit::get(env, Member::iosText_TextWidth, elapsed)) + 15)));
}

bool seekReadOnly(MethodEnv* env, BaseObject* self)
{
    Atom optionManager = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    return !tr::isNothing(optionManager)
        && atomToBoolean(kit::call(env, Member::iosOptionManager_GetOptionAsBool, optionManager,
            tr::textAtom(env, "controls"), tr::textAtom(env, "seekbar.readonly"), falseAtom));
}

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

void iosSeekbar_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, BaseObject* line,
    tapestry::SpriteObject* pausePlay, MethodEnv* env)
{
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    s->DEFAULT_DURATION = 5000;
    s->SEEK_HEIGHT = 12;
    s->CLICK_HEIGHT = 30;
    s->m_nBarXPos = s->m_nBarWidth = s->m_nLastTime = s->m_nLastX = 0;
    s->m_bPlaying = s->m_bSeekPlaying = false;
    tapestry::model::storeObject(self, &s->m_oTimeline, line);
    tapestry::model::storeObject(self, &s->m_spPausePlayBtn, pausePlay);
    iosSprite_constructor(self, frame, true, true, env);

    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillElapsedBg,
        fr::gradientFill(env, { 0x009AFC, 1, 0, 0x0082D5, 1, 128, 0x006AAE, 1, 255 }));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillBorder,
        fr::gradientFill(env, { 0x151515, 1, 0, 0x151515, 1, 100, 0x474747, 1, 156, 0x474747, 1, 255 }));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillBg, fr::solidFill(env, 0x1C1C1C));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillLoaded, fr::solidFill(env, 0x777B7C));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillText, fr::solidFill(env, 0x929292));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, tr::num(env, 12));

    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime,
        tr::construct(env, ClassNumber::iosText, {}));
    kit::storeCoerced(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spRemainingTime,
        tr::construct(env, ClassNumber::iosText, {}));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spClickArea, kit::construct(env, api::Type::Sprite));
    kit::set(env, api::Member::DisplayObject_mask,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg),
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask));
    for (const char* name :
        { "m_shBg", "m_shSeekBg", "m_spSlideTime", "m_spRemainingTime", "m_shStatusMask", "m_spClickArea" })
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), seekPart(env, self, name));
    const std::pair<const char*, const char*> labels[]
        = { { "m_spSlideTime", "right" }, { "m_spRemainingTime", "left" } };
    for (const auto& [name, align] : labels) {
        Atom label = seekPart(env, self, name);
        kit::set(env, Member::iosText_Align, label, tr::textAtom(env, align));
        kit::set(env, Member::iosText_Autosize, label, trueAtom);
        kit::set(env, Member::iosText_Size, label, tr::num(env, 13));
    }
    if (!seekReadOnly(env, self))
        seekListenTouch(env, self, true);
    Atom t = seekTimeline(env, self);
    if (!tr::isNothing(t)) {
        kit::call(env, api::Member::IEventDispatcher_addEventListener, t, tr::textAtom(env, "qx_update_timeline"),
            seekHandler(env, self, Member::iosSeekbar_UpdateTimelineStatus));
        kit::call(env, api::Member::IEventDispatcher_addEventListener, t, tr::textAtom(env, "qx_timeline_changed"),
            seekHandler(env, self, Member::iosSeekbar_OnTimelineChanged));
    }
    kit::call(env, Member::iosSeekbar_UpdateTimelineStatus, self->toAtom(), nullObjectAtom);
}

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

void iosSeekbar_RegisterSlideListener(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (!tr::isNothing(frame))
        kit::call(env, api::Member::IEventDispatcher_addEventListener, frame,
            tr::textAtom(env, "qx_slide_transition_in"), seekHandler(env, self, Member::iosSeekbar_OnSlideChanged));
}

void iosSeekbar_OnSlideChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::iosSeekbar_UpdateTimelineStatus, self->toAtom(), nullObjectAtom);
}

void iosSeekbar_StartScrub(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (!tr::isNothing(frame)) {
        Atom slide = kit::call(env, Member::iosFrame_GetCurrentSlide, frame);
        if (!tr::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_SlideLock, slide))) {
            kit::construct(env, Type::iosError, frame, tr::Ai(env, 11), tr::textAtom(env, ""));
            return;
        }
    }
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    s->m_nLastX = -1;
    s->m_nLastTime = -1;
    s->m_bSeekPlaying = seekTimelineFlag(env, self, Member::wgITimeline_TimelinePlaying);
    if (seekTimelineFlag(env, self, Member::wgITimeline_AnimationsPlaying))
        seekTimelineCall(env, self, Member::wgITimeline_PauseAnimations, trueAtom, trueAtom);
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    fr::listenOwn(env, self, stage, "mouseUp", Member::iosSeekbar_EndScrub);
    fr::listenOwn(env, self, stage, "enterFrame", Member::iosSeekbar_Scrubbing);
    kit::call(env, Member::iosSeekbar_Scrubbing, self->toAtom(), nullObjectAtom);
}

// The finger is not held to the track: left of it the time is negative, right of it past the end.
void iosSeekbar_Scrubbing(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    int32_t x = doubleToInt32(tr::toNumber(kit::get(env, api::Member::DisplayObject_mouseX,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask))));
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    if (x == s->m_nLastX)
        return;
    s->m_nLastX = x;
    double width = s->m_nBarWidth;
    int32_t time = doubleToInt32(seekTimelineTime(env, self, Member::wgITimeline_Duration) * (x / width));
    s = seekSlots(self, env);
    if (time == s->m_nLastTime)
        return;
    s->m_nLastTime = time;
    seekTimelineCall(env, self, Member::wgITimeline_SeekTimeline, tr::Ai(env, time));
    kit::call(env, Member::iosSeekbar_UpdateTime, self->toAtom(), nullObjectAtom);
}

void iosSeekbar_EndScrub(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    fr::unlistenOwn(env, self, stage, "mouseUp", Member::iosSeekbar_EndScrub);
    fr::unlistenOwn(env, self, stage, "enterFrame", Member::iosSeekbar_Scrubbing);
    if (seekSlots(self, env)->m_bSeekPlaying) {
        seekSlots(self, env)->m_bSeekPlaying = false;
        seekTimelineCall(env, self, Member::wgITimeline_PlayTimeline);
    }
}

void iosSeekbar_HandleRemoveFromStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_HandleRemoveFromStage(self, event, env);
}

void iosSeekbar_OnTimelineChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::iosSeekbar_EndScrub, self->toAtom(), nullObjectAtom);
    kit::call(env, Member::iosSeekbar_UpdateTimelineStatus, self->toAtom(), nullObjectAtom);
}

void iosSeekbar_UpdateTimelineStatus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool playing = seekTimelineFlag(env, self, Member::wgITimeline_TimelinePlaying);
    if (playing != bool(seekSlots(self, env)->m_bPlaying)) {
        seekSlots(self, env)->m_bPlaying = playing;
        tr::callMethod(env, self->toAtom(), playing ? "addEventListener" : "removeEventListener",
            { tr::textAtom(env, "enterFrame"), seekHandler(env, self, Member::iosSeekbar_UpdateTime) });
    }
    kit::call(env, Member::iosSeekbar_UpdateTime, self->toAtom(), nullObjectAtom);
}

void iosSeekbar_UpdateTime(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The engine gives -1 while no timeline is active: as an unsigned duration it reads as the
    // largest 32-bit value.
    double duration = static_cast<uint32_t>(doubleToInt32(seekTimelineTime(env, self, Member::wgITimeline_Duration)));
    double elapsed = std::min(seekTimelineTime(env, self, Member::wgITimeline_PlayHeadTime), duration);
    double progress = std::min(elapsed / duration, 1.0);
    if (duration == 2147483647 || std::isnan(progress)) {
        duration = seekSlots(self, env)->DEFAULT_DURATION;
        elapsed = 0;
        progress = 0;
    } else {
        Atom button = tr::A(seekSlots(self, env)->m_spPausePlayBtn);
        bool playing = seekTimelineFlag(env, self, Member::wgITimeline_TimelinePlaying);
        if (!tr::isNothing(button) && atomToBoolean(kit::get(env, Member::iosPausePlay_Playing, button)) != playing)
            kit::set(env, Member::iosPausePlay_Playing, button, tr::A(playing));
    }
    double maskWidth = tr::toNumber(kit::get(env, api::Member::DisplayObject_width,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask)));
    kit::set(env, api::Member::DisplayObject_x,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg),
        tr::num(env, seekSlots(self, env)->m_nBarXPos - (1 - progress) * maskWidth));
    seekSetText(env, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime),
        seekTimeString(env, elapsed, true));
    seekSetText(env, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spRemainingTime),
        seekRemainingText(env, doubleToInt32(duration - elapsed)));
    seekPlaceElapsedText(env, self);
}

void iosSeekbar_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom focus = tr::newArray(env);
    tr::push(env, focus, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_arrFocusObjects, focus);

    Atom fillText = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->fillText);
    Atom elapsed = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spSlideTime);
    kit::set(env, Member::iosText_TextFill, elapsed, fillText);
    kit::set(env, api::Member::DisplayObject_x, elapsed, tr::num(env, 0));
    seekSetText(env, elapsed, u"00:00");
    kit::call(env, Member::iosText_Redraw, elapsed);
    int32_t barX = doubleToInt32(tr::toNumber(kit::get(env, Member::iosText_TextWidth, elapsed)) + 8);
    int32_t barWidth = doubleToInt32(
        tr::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth)) - 14);
    seekSlots(self, env)->m_nBarXPos = barX;
    seekSlots(self, env)->m_nBarWidth = barWidth;
    Atom remaining = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spRemainingTime);
    kit::set(env, Member::iosText_TextFill, remaining, fillText);
    kit::set(env, api::Member::DisplayObject_x, remaining, tr::num(env, barX + barWidth + 10));

    const double h = 12;
    const double w = barWidth;
    Atom art = tr::courseClass(env, ClassNumber::iosArt)->toAtom();
    auto box = [&](Atom g, const char* name, double x, double y, double bw, double bh, const char* fill) {
        tr::callMethod(env, art, name,
            { g, tr::num(env, x), tr::num(env, y), tr::num(env, bw), tr::num(env, bh), seekPart(env, self, fill) });
    };
    auto roundRect = [&](Atom g, double x, double y, double rw, double rh, double corner) {
        kit::call(env, api::Member::Graphics_drawRoundRect, g, tr::num(env, x), tr::num(env, y), tr::num(env, rw),
            tr::num(env, rh), tr::num(env, corner), tr::num(env, corner));
    };
    Atom g = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg));
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_lineStyle, g, tr::num(env, 1), tr::num(env, 0), tr::num(env, 1), falseAtom,
        tr::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, tr::num(env, 3));
    box(g, "SetGradientLineStyle", 0, 0, w, h, "fillBorder");
    box(g, "StartFill", 0, 0, w, h, "fillBg");
    roundRect(g, -0.5, -0.5, w, h, h);
    kit::call(env, api::Member::Graphics_endFill, g);
    kit::call(env, api::Member::Graphics_lineStyle, g);
    box(g, "StartFill", 1, 1, w - 2, h - 3, "fillLoaded");
    roundRect(g, 1, 1, w - 2, h - 3, h - 3);
    kit::call(env, api::Member::Graphics_endFill, g);

    Atom seekBg = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shSeekBg);
    g = fr::graphicsOf(env, seekBg);
    kit::call(env, api::Member::Graphics_clear, g);
    box(g, "StartFill", 1, 1, w - 2, h - 3, "fillElapsedBg");
    roundRect(g, 1, 1, w - 2, h - 3, h - 3);
    kit::call(env, api::Member::Graphics_endFill, g);
    Atom shadow = kit::construct(env, api::Type::DropShadowFilter, tr::num(env, 1), tr::num(env, 0),
        tr::num(env, 0x000000), tr::num(env, 0.18), tr::num(env, 3), tr::num(env, 3), tr::num(env, 1), tr::num(env, 1),
        falseAtom, falseAtom, falseAtom);
    Atom filters = tr::newArray(env);
    tr::push(env, filters, shadow);
    kit::set(env, api::Member::DisplayObject_filters, seekBg, filters);

    Atom mask = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shStatusMask);
    g = fr::graphicsOf(env, mask);
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, tr::num(env, 0xFF0000), tr::num(env, 0));
    roundRect(g, 1, 1, w + 2, h - 3, h - 3);
    kit::call(env, api::Member::Graphics_endFill, g);

    const double click = 30;
    Atom area = kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_spClickArea);
    double height = tr::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    kit::set(env, api::Member::DisplayObject_x, area, tr::num(env, barX - click * 0.5));
    kit::set(env, api::Member::DisplayObject_y, area, tr::num(env, height * 0.5 - click * 0.5));
    g = fr::graphicsOf(env, area);
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, tr::num(env, 0), tr::num(env, 0));
    kit::call(env, api::Member::Graphics_drawRect, g, tr::num(env, 0), tr::num(env, 0), tr::num(env, click + w),
        tr::num(env, click));
    kit::call(env, api::Member::Graphics_endFill, g);

    kit::set(env, api::Member::DisplayObject_x,
        kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg), tr::num(env, barX));
    kit::set(env, api::Member::DisplayObject_x, mask, tr::num(env, barX));
    kit::set(env, api::Member::DisplayObject_x, seekBg,
        tr::num(env, barX - tr::toNumber(kit::get(env, api::Member::DisplayObject_width, mask))));
    for (Atom shape : { kit::slotValue(self, &kit::slots<iosSeekbarInstanceSlots>(env, self)->m_shBg), mask, seekBg })
        kit::set(env, api::Member::DisplayObject_y, shape, tr::num(env, 0));

    double shownElapsed = seekTimelineTime(env, self, Member::wgITimeline_PlayHeadTime);
    double duration = seekTimelineTime(env, self, Member::wgITimeline_Duration);
    seekSetText(env, elapsed, seekTimeString(env, shownElapsed, true));
    seekSetText(env, remaining, seekRemainingText(env, duration - shownElapsed));
    seekPlaceElapsedText(env, self);
    double y = std::floor((height - tr::toNumber(kit::get(env, Member::iosText_TextHeight, elapsed))) * 0.5);
    kit::set(env, api::Member::DisplayObject_y, elapsed, tr::num(env, y));
    kit::set(env, api::Member::DisplayObject_y, remaining, tr::num(env, y));
    kit::call(env, Member::iosSeekbar_UpdateTime, self->toAtom(), nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
