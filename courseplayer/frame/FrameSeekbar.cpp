// iosSeekbar: the bottom bar's timeline strip. The elapsed time sits right-aligned before a rounded
// track whose blue bar slides in under a fixed mask as the slide plays; the remaining time follows
// the track as a negative time. It follows the engine's timeline every display frame only while
// that timeline plays. A finger on the touch area seeks the timeline to the point under it, once
// per change of position; a locked slide refuses and shows the navigation-locked dialog.

#include "courseplayer/frame/ControlSupport.h"
#include "generated/courseplayer/frame/Ids/iosSeekbar.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosSeekbar.h"
#include "generated/courseplayer/frame/iosSeekbar.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

iosSeekbarInstanceSlots* seekSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosSeekbarInstanceSlots>(self, env);
}

Atom seekPart(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double seekNumberOf(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void seekSetNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}

Atom seekHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return fr::ownControlHandler(env, self, ClassNumber::iosSeekbar, name);
}

// The engine's timeline; without one the seek bar reads what the engine gives while no timeline
// is active (-1 for the times, nothing playing) and touches nothing.
Atom seekTimeline(MethodEnv* env, BaseObject* self) { return tr::A(seekSlots(self, env)->m_oTimeline); }
double seekTimelineTime(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom t = seekTimeline(env, self);
    return tr::isNothing(t) ? -1 : seekNumberOf(env, t, name);
}
bool seekTimelineFlag(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom t = seekTimeline(env, self);
    return !tr::isNothing(t) && tr::flag(env, t, name);
}
void seekTimelineCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom t = seekTimeline(env, self);
    if (!tr::isNothing(t))
        tr::callMethod(env, t, name, arguments);
}

std::u16string seekTimeString(MethodEnv* env, double milliseconds, bool floor)
{
    Atom utils = tr::courseClass(env, ClassNumber::iosUtils)->toAtom();
    return tr::textOf(env, tr::callMethod(env, utils, "GetTimeString", { tr::num(env, milliseconds), tr::A(floor) }));
}

// The remaining time as a negative time, without the sign once nothing is left.
std::u16string seekRemainingText(MethodEnv* env, double remaining)
{
    std::u16string shown = seekTimeString(env, remaining, false);
    return std::ceil(remaining / 1000) > 0 ? u"-" + shown : shown;
}

void seekSetText(MethodEnv* env, Atom label, const std::u16string& text)
{
    tr::setProperty(env, label, "Text", tr::textAtom(env, text));
}

void seekPlaceElapsedText(MethodEnv* env, BaseObject* self)
{
    Atom elapsed = seekPart(env, self, "m_spSlideTime");
    seekSetNumber(env, elapsed, "x", seekSlots(self, env)->m_nBarXPos - (seekNumberOf(env, elapsed, "TextWidth") + 15));
}

bool seekReadOnly(MethodEnv* env, BaseObject* self)
{
    Atom optionManager = tr::field(env, self, "m_oOptionManager");
    return !tr::isNothing(optionManager)
        && atomToBoolean(tr::callMethod(env, optionManager, "GetOptionAsBool",
            { tr::textAtom(env, "controls"), tr::textAtom(env, "seekbar.readonly"), falseAtom }));
}

void seekListenTouch(MethodEnv* env, BaseObject* self, bool on)
{
    Atom area = seekPart(env, self, "m_spClickArea");
    if (on)
        fr::listenOwn(env, self, area, "mouseDown", ClassNumber::iosSeekbar, "StartScrub");
    else
        fr::unlistenOwn(env, self, area, "mouseDown", ClassNumber::iosSeekbar, "StartScrub");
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

    tr::setField(
        env, self, "fillElapsedBg", fr::gradientFill(env, { 0x009AFC, 1, 0, 0x0082D5, 1, 128, 0x006AAE, 1, 255 }));
    tr::setField(env, self, "fillBorder",
        fr::gradientFill(env, { 0x151515, 1, 0, 0x151515, 1, 100, 0x474747, 1, 156, 0x474747, 1, 255 }));
    tr::setField(env, self, "fillBg", fr::solidFill(env, 0x1C1C1C));
    tr::setField(env, self, "fillLoaded", fr::solidFill(env, 0x777B7C));
    tr::setField(env, self, "fillText", fr::solidFill(env, 0x929292));
    tr::setField(env, self, "m_nHeight", tr::num(env, 12));

    for (const char* name : { "m_shBg", "m_shSeekBg" })
        tr::setField(env, self, name, fr::makeOf(env, "lumen.display", "Shape"));
    for (const char* name : { "m_spSlideTime", "m_spRemainingTime" })
        tr::setField(env, self, name, tr::construct(env, ClassNumber::iosText, {}));
    tr::setField(env, self, "m_shStatusMask", fr::makeOf(env, "lumen.display", "Shape"));
    tr::setField(env, self, "m_spClickArea", fr::makeOf(env, "lumen.display", "Sprite"));
    tr::setProperty(env, seekPart(env, self, "m_shSeekBg"), "mask", seekPart(env, self, "m_shStatusMask"));
    for (const char* name :
        { "m_shBg", "m_shSeekBg", "m_spSlideTime", "m_spRemainingTime", "m_shStatusMask", "m_spClickArea" })
        tr::callMethod(env, self->toAtom(), "addChild", { seekPart(env, self, name) });
    const std::pair<const char*, const char*> labels[]
        = { { "m_spSlideTime", "right" }, { "m_spRemainingTime", "left" } };
    for (const auto& [name, align] : labels) {
        Atom label = seekPart(env, self, name);
        tr::setProperty(env, label, "Align", tr::textAtom(env, align));
        tr::setProperty(env, label, "Autosize", trueAtom);
        tr::setProperty(env, label, "Size", tr::num(env, 13));
    }
    if (!seekReadOnly(env, self))
        seekListenTouch(env, self, true);
    Atom t = seekTimeline(env, self);
    if (!tr::isNothing(t)) {
        tr::callMethod(env, t, "addEventListener",
            { tr::textAtom(env, "qx_update_timeline"), seekHandler(env, self, "UpdateTimelineStatus") });
        tr::callMethod(env, t, "addEventListener",
            { tr::textAtom(env, "qx_timeline_changed"), seekHandler(env, self, "OnTimelineChanged") });
    }
    tr::callMethod(env, self->toAtom(), "UpdateTimelineStatus", { nullObjectAtom });
}

void iosSeekbar_OptionsChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_OptionsChanged(self, event, env);
    seekListenTouch(env, self, !seekReadOnly(env, self));
}

void iosSeekbar_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_HandleAddToStage(self, event, env);
    tr::callMethod(env, self->toAtom(), "RegisterSlideListener");
}

void iosSeekbar_RegisterSlideListener(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom frame = seekPart(env, self, "m_oFrame");
    if (!tr::isNothing(frame))
        tr::callMethod(env, frame, "addEventListener",
            { tr::textAtom(env, "qx_slide_transition_in"), seekHandler(env, self, "OnSlideChanged") });
}

void iosSeekbar_OnSlideChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tr::callMethod(env, self->toAtom(), "UpdateTimelineStatus", { nullObjectAtom });
}

void iosSeekbar_StartScrub(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom frame = seekPart(env, self, "m_oFrame");
    if (!tr::isNothing(frame)) {
        Atom slide = tr::callMethod(env, frame, "GetCurrentSlide");
        if (!tr::isNothing(slide) && tr::flag(env, slide, "SlideLock")) {
            fr::makeOf(
                env, "com.brightlane.ios.v2_0.utils", "iosError", { frame, tr::Ai(env, 11), tr::textAtom(env, "") });
            return;
        }
    }
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    s->m_nLastX = -1;
    s->m_nLastTime = -1;
    s->m_bSeekPlaying = seekTimelineFlag(env, self, "TimelinePlaying");
    if (seekTimelineFlag(env, self, "AnimationsPlaying"))
        seekTimelineCall(env, self, "PauseAnimations", { trueAtom, trueAtom });
    Atom stage = tr::getProperty(env, self->toAtom(), "stage");
    fr::listenOwn(env, self, stage, "mouseUp", ClassNumber::iosSeekbar, "EndScrub");
    fr::listenOwn(env, self, stage, "enterFrame", ClassNumber::iosSeekbar, "Scrubbing");
    tr::callMethod(env, self->toAtom(), "Scrubbing", { nullObjectAtom });
}

// The finger is not held to the track: left of it the time is negative, right of it past the end.
void iosSeekbar_Scrubbing(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    int32_t x = doubleToInt32(seekNumberOf(env, seekPart(env, self, "m_shStatusMask"), "mouseX"));
    iosSeekbarInstanceSlots* s = seekSlots(self, env);
    if (x == s->m_nLastX)
        return;
    s->m_nLastX = x;
    double width = s->m_nBarWidth;
    int32_t time = doubleToInt32(seekTimelineTime(env, self, "Duration") * (x / width));
    s = seekSlots(self, env);
    if (time == s->m_nLastTime)
        return;
    s->m_nLastTime = time;
    seekTimelineCall(env, self, "SeekTimeline", { tr::Ai(env, time) });
    tr::callMethod(env, self->toAtom(), "UpdateTime", { nullObjectAtom });
}

void iosSeekbar_EndScrub(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom stage = tr::getProperty(env, self->toAtom(), "stage");
    fr::unlistenOwn(env, self, stage, "mouseUp", ClassNumber::iosSeekbar, "EndScrub");
    fr::unlistenOwn(env, self, stage, "enterFrame", ClassNumber::iosSeekbar, "Scrubbing");
    if (seekSlots(self, env)->m_bSeekPlaying) {
        seekSlots(self, env)->m_bSeekPlaying = false;
        seekTimelineCall(env, self, "PlayTimeline");
    }
}

void iosSeekbar_HandleRemoveFromStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_HandleRemoveFromStage(self, event, env);
}

void iosSeekbar_OnTimelineChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tr::callMethod(env, self->toAtom(), "EndScrub", { nullObjectAtom });
    tr::callMethod(env, self->toAtom(), "UpdateTimelineStatus", { nullObjectAtom });
}

void iosSeekbar_UpdateTimelineStatus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool playing = seekTimelineFlag(env, self, "TimelinePlaying");
    if (playing != bool(seekSlots(self, env)->m_bPlaying)) {
        seekSlots(self, env)->m_bPlaying = playing;
        tr::callMethod(env, self->toAtom(), playing ? "addEventListener" : "removeEventListener",
            { tr::textAtom(env, "enterFrame"), seekHandler(env, self, "UpdateTime") });
    }
    tr::callMethod(env, self->toAtom(), "UpdateTime", { nullObjectAtom });
}

void iosSeekbar_UpdateTime(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The engine gives -1 while no timeline is active: as an unsigned duration it reads as the
    // largest 32-bit value.
    double duration = static_cast<uint32_t>(doubleToInt32(seekTimelineTime(env, self, "Duration")));
    double elapsed = std::min(seekTimelineTime(env, self, "PlayHeadTime"), duration);
    double progress = std::min(elapsed / duration, 1.0);
    if (duration == 2147483647 || std::isnan(progress)) {
        duration = seekSlots(self, env)->DEFAULT_DURATION;
        elapsed = 0;
        progress = 0;
    } else {
        Atom button = tr::A(seekSlots(self, env)->m_spPausePlayBtn);
        bool playing = seekTimelineFlag(env, self, "TimelinePlaying");
        if (!tr::isNothing(button) && tr::flag(env, button, "Playing") != playing)
            tr::setProperty(env, button, "Playing", tr::A(playing));
    }
    double maskWidth = seekNumberOf(env, seekPart(env, self, "m_shStatusMask"), "width");
    seekSetNumber(
        env, seekPart(env, self, "m_shSeekBg"), "x", seekSlots(self, env)->m_nBarXPos - (1 - progress) * maskWidth);
    seekSetText(env, seekPart(env, self, "m_spSlideTime"), seekTimeString(env, elapsed, true));
    seekSetText(
        env, seekPart(env, self, "m_spRemainingTime"), seekRemainingText(env, doubleToInt32(duration - elapsed)));
    seekPlaceElapsedText(env, self);
}

void iosSeekbar_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom focus = tr::newArray(env);
    tr::push(env, focus, seekPart(env, self, "m_shSeekBg"));
    tr::setField(env, self, "m_arrFocusObjects", focus);

    Atom fillText = seekPart(env, self, "fillText");
    Atom elapsed = seekPart(env, self, "m_spSlideTime");
    tr::setProperty(env, elapsed, "TextFill", fillText);
    seekSetNumber(env, elapsed, "x", 0);
    seekSetText(env, elapsed, u"00:00");
    tr::callMethod(env, elapsed, "Redraw");
    int32_t barX = doubleToInt32(seekNumberOf(env, elapsed, "TextWidth") + 8);
    int32_t barWidth = doubleToInt32(tr::toNumber(seekPart(env, self, "m_nWidth")) - 14);
    seekSlots(self, env)->m_nBarXPos = barX;
    seekSlots(self, env)->m_nBarWidth = barWidth;
    Atom remaining = seekPart(env, self, "m_spRemainingTime");
    tr::setProperty(env, remaining, "TextFill", fillText);
    seekSetNumber(env, remaining, "x", barX + barWidth + 10);

    const double h = 12;
    const double w = barWidth;
    Atom art = tr::courseClass(env, ClassNumber::iosArt)->toAtom();
    auto box = [&](Atom g, const char* name, double x, double y, double bw, double bh, const char* fill) {
        tr::callMethod(env, art, name,
            { g, tr::num(env, x), tr::num(env, y), tr::num(env, bw), tr::num(env, bh), seekPart(env, self, fill) });
    };
    auto roundRect = [&](Atom g, double x, double y, double rw, double rh, double corner) {
        tr::callMethod(env, g, "drawRoundRect",
            { tr::num(env, x), tr::num(env, y), tr::num(env, rw), tr::num(env, rh), tr::num(env, corner),
                tr::num(env, corner) });
    };
    Atom g = fr::graphicsOf(env, seekPart(env, self, "m_shBg"));
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "lineStyle",
        { tr::num(env, 1), tr::num(env, 0), tr::num(env, 1), falseAtom, tr::textAtom(env, "normal"), nullObjectAtom,
            nullObjectAtom, tr::num(env, 3) });
    box(g, "SetGradientLineStyle", 0, 0, w, h, "fillBorder");
    box(g, "StartFill", 0, 0, w, h, "fillBg");
    roundRect(g, -0.5, -0.5, w, h, h);
    tr::callMethod(env, g, "endFill");
    tr::callMethod(env, g, "lineStyle");
    box(g, "StartFill", 1, 1, w - 2, h - 3, "fillLoaded");
    roundRect(g, 1, 1, w - 2, h - 3, h - 3);
    tr::callMethod(env, g, "endFill");

    Atom seekBg = seekPart(env, self, "m_shSeekBg");
    g = fr::graphicsOf(env, seekBg);
    tr::callMethod(env, g, "clear");
    box(g, "StartFill", 1, 1, w - 2, h - 3, "fillElapsedBg");
    roundRect(g, 1, 1, w - 2, h - 3, h - 3);
    tr::callMethod(env, g, "endFill");
    Atom shadow = fr::makeOf(env, "lumen.filters", "DropShadowFilter",
        { tr::num(env, 1), tr::num(env, 0), tr::num(env, 0x000000), tr::num(env, 0.18), tr::num(env, 3),
            tr::num(env, 3), tr::num(env, 1), tr::num(env, 1), falseAtom, falseAtom, falseAtom });
    Atom filters = tr::newArray(env);
    tr::push(env, filters, shadow);
    tr::setProperty(env, seekBg, "filters", filters);

    Atom mask = seekPart(env, self, "m_shStatusMask");
    g = fr::graphicsOf(env, mask);
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xFF0000), tr::num(env, 0) });
    roundRect(g, 1, 1, w + 2, h - 3, h - 3);
    tr::callMethod(env, g, "endFill");

    const double click = 30;
    Atom area = seekPart(env, self, "m_spClickArea");
    double height = tr::toNumber(seekPart(env, self, "m_nHeight"));
    seekSetNumber(env, area, "x", barX - click * 0.5);
    seekSetNumber(env, area, "y", height * 0.5 - click * 0.5);
    g = fr::graphicsOf(env, area);
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0), tr::num(env, 0) });
    tr::callMethod(
        env, g, "drawRect", { tr::num(env, 0), tr::num(env, 0), tr::num(env, click + w), tr::num(env, click) });
    tr::callMethod(env, g, "endFill");

    seekSetNumber(env, seekPart(env, self, "m_shBg"), "x", barX);
    seekSetNumber(env, mask, "x", barX);
    seekSetNumber(env, seekBg, "x", barX - seekNumberOf(env, mask, "width"));
    for (Atom shape : { seekPart(env, self, "m_shBg"), mask, seekBg })
        seekSetNumber(env, shape, "y", 0);

    double shownElapsed = seekTimelineTime(env, self, "PlayHeadTime");
    double duration = seekTimelineTime(env, self, "Duration");
    seekSetText(env, elapsed, seekTimeString(env, shownElapsed, true));
    seekSetText(env, remaining, seekRemainingText(env, duration - shownElapsed));
    seekPlaceElapsedText(env, self);
    double y = std::floor((height - seekNumberOf(env, elapsed, "TextHeight")) * 0.5);
    seekSetNumber(env, elapsed, "y", y);
    seekSetNumber(env, remaining, "y", y);
    tr::callMethod(env, self->toAtom(), "UpdateTime", { nullObjectAtom });
}

} // namespace mvmplus::courseplayer::compiled
