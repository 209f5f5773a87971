// qxSmoothPlayControls: the control bar of a course video. A button that plays or pauses, a seek
// track whose elapsed part follows the playhead and that seeks where it is pressed and dragged, and
// the elapsed and total times, laid out from the right and dropped one by one when the bar is too
// narrow for them. The video is reached only through its video interface, late-bound.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/controls/Ids/qxSmoothPlayControls.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothPlayControls.h"
#include "generated/courseplayer/controls/qxSmoothPlayControls.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

// Gives the slots as a raw pointer into the bar, so a write through it changes the bar itself.
// Every helper below reads its state through here, and none keeps a copy between calls.
qxSmoothPlayControlsInstanceSlots* barFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSmoothPlayControlsInstanceSlots>(env, self);
}

namespace playbar {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace ctl = tapestry::controls;
using tapestry::SpriteObject;

// The drawing in Redraw assumes this height: a two-pixel frame above and below leaves 26 - 4 = 22
// pixels for the button face and the track.
constexpr int32_t kControlHeight = 26;
constexpr int32_t kButtonWidth = 24;
// Equal to kTrackX (24 + 4 = 28), so at this width the bar ends where the track would start, and
// there is room for the button alone.
constexpr int32_t kMinWidth = 28;
// The track starts right of the button and its separator.
constexpr int32_t kTrackX = kButtonWidth + 4;
// Space kept between the rightmost time and the right edge of the bar.
constexpr int32_t kTextMargin = 5;
// Filled with alpha 0 in Redraw, so the colour itself is never seen.
constexpr uint32_t kPressAreaColor = 0xFF0000;

// May be null or undefined when no video has been set. The helpers below test it with present()
// before they use it.
Atom video(MethodEnv* env, BaseObject* self) { return barFields(env, self)->m_oVideo; }
// The bar's colours by their names in its colour list.
Atom fillOf(MethodEnv* env, BaseObject* self, const char* key)
{
    // The key must be one that BuildColorList fills in or that was already in the list; the result
    // is handed straight to the drawing calls.
    return kit::dynamicProperty(env, barFields(env, self)->m_listColors, key);
}

// The width the bar was given, not one measured from its children, so hiding or showing a child
// does not change it.
int32_t barWidth(MethodEnv* env, BaseObject* self) { return tapestry::engine::spriteFields(self, env)->m_nWidth; }
// The width of the track and of the press area over it.
int32_t trackWidth(MethodEnv* env, BaseObject* self)
{
    // The 30 pixels taken off are the 28 left of the track and the 2 of the frame at the right: a
    // bar 200 wide has a track of 170, from x = 28 to x = 198.
    return doubleToInt32(double(barWidth(env, self)) - (kButtonWidth + 6));
}

// What the bar reads of its video: nothing without one.
bool videoPlaying(MethodEnv* env, BaseObject* self)
{
    Atom v = video(env, self);
    return so::present(v) && mvmplus::atomToBoolean(kit::getAbove(env, v, "Playing"));
}
// Returns 0 without a video, so both the playhead and the duration read 0 then. drawProgress and
// HandlePlayClicked have to cope with that pair.
double videoTime(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom v = video(env, self);
    return so::present(v) ? kit::toNumber(kit::getAbove(env, v, name)) : 0;
}
// Does nothing without a video, so callers such as the drag and click handlers need no test of
// their own.
void videoCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom v = video(env, self);
    if (so::present(v))
        kit::callAbove(env, v, name, arguments);
}

// An absent target is skipped, which lets callers pass a null stage or video. The handler is
// obtained through controlHandler with the bar's m_oHandlers, and unlisten asks for it in the same
// way, so both must be given the same member for a removal to match its registration.
void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const auto& handler)
{
    if (so::present(target))
        kit::call(env, Member::qxSprite_AddListener, self->toAtom(), target, kit::textAtom(env, type),
            ctl::controlHandler(env, self, &barFields(env, self)->m_oHandlers, handler), kit::Ai(env, 0));
}
void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const auto& handler)
{
    if (so::present(target))
        kit::call(env, Member::qxSprite_RemoveListener, self->toAtom(), target, kit::textAtom(env, type),
            ctl::controlHandler(env, self, &barFields(env, self)->m_oHandlers, handler));
}
// Turns an absent stage into the null atom, which listen and unlisten then skip.
Atom stageOf(MethodEnv* env, BaseObject* self)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    return so::present(stage) ? stage : nullObjectAtom;
}

// The position is cut to whole pixels, but width and height keep their fraction, so the elapsed
// part of the track can grow by less than a pixel at a time.
void fillRect(MethodEnv* env, Atom g, double x, double y, double w, double h, Atom fill)
{
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, g, kit::Ai(env, int32_t(x)), kit::Ai(env, int32_t(y)),
        kit::num(env, w), kit::num(env, h), kit::Ai(env, 0), fill);
}

// Being shown means being a child of this bar. No separate flag is kept, so the display list is
// the one record of which times and track parts are visible.
bool shown(MethodEnv* env, BaseObject* self, Atom child)
{
    return so::present(child) && kit::get(env, api::Member::DisplayObject_parent, child) == self->toAtom();
}
void hide(MethodEnv* env, BaseObject* self, Atom child)
{
    if (shown(env, self, child))
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), child);
}
// Adds the child only when it is not there yet. placeTexts calls this on every frame, and adding a
// present child again would be needless work and could change its place in the stacking order.
void show(MethodEnv* env, BaseObject* self, Atom child)
{
    if (!shown(env, self, child))
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), child);
}

Atom timeText(MethodEnv* env, double milliseconds)
{
    return kit::callStatic(env, Member::qxUtils_static_GetTimeString, kit::num(env, milliseconds), trueAtom);
}

// The format is set before any text, because a default format applies to text assigned afterwards.
// Automatic sizing makes the field's width follow its text, which placeTexts depends on when it
// measures. With the mouse disabled, the digits do not take the presses meant for the seek area
// they lie over.
Atom newTimeField(MethodEnv* env, const char* align)
{
    Atom field = kit::construct(env, api::Type::TextField);
    Atom format = kit::construct(env, api::Type::TextFormat, kit::textAtom(env, "Brightlane"), kit::Ai(env, 12),
        kit::Ai(env, 0xFFFFFF), trueAtom);
    kit::set(env, api::Member::TextFormat_align, format, kit::textAtom(env, align));
    kit::set(env, api::Member::TextField_defaultTextFormat, field, format);
    kit::set(env, api::Member::TextField_selectable, field, falseAtom);
    kit::set(env, api::Member::TextField_autoSize, field, kit::textAtom(env, "left"));
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, field, falseAtom);
    return field;
}

// The times laid out from the right edge: duration, slash, elapsed; those that do not fit right of
// the track's start are taken off, the duration and slash first.
void placeTexts(MethodEnv* env, BaseObject* self)
{
    // With fields of 40, 8 and 40 pixels, a bar of 200 puts them at 155, 147 and 107, and all are
    // shown. A bar of 100 would put the elapsed time at 7, left of 28, so duration and slash go
    // and the elapsed time moves to 100 - 40 - 5 = 55. In a bar of 70 it would land at 25 and is
    // hidden too.
    Atom duration = kit::A(barFields(env, self)->m_tfDuration);
    Atom slash = kit::A(barFields(env, self)->m_tfSlash);
    Atom elapsed = kit::A(barFields(env, self)->m_tfElapsed);
    double width = barWidth(env, self);
    // Uses the duration field as it stands; its text is set by showDuration, which therefore has
    // to run first when the duration has changed.
    double durationX = width - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, duration)) - kTextMargin;
    kit::set(env, api::Member::DisplayObject_x, duration, kit::num(env, durationX));
    double slashX = durationX - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, slash));
    kit::set(env, api::Member::DisplayObject_x, slash, kit::num(env, slashX));
    // The new text must be in place before the width is read below, since the field resizes with
    // it.
    kit::set(env, api::Member::TextField_text, elapsed, timeText(env, videoTime(env, self, "PlayHeadTime")));
    double elapsedX = slashX - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, elapsed));
    kit::set(env, api::Member::DisplayObject_x, elapsed, kit::num(env, elapsedX));
    if (elapsedX >= kTrackX) {
        for (Atom text : { duration, slash, elapsed })
            show(env, self, text);
        return;
    }
    hide(env, self, duration);
    hide(env, self, slash);
    // With the other two gone, the elapsed time takes the right margin for itself. In small mode
    // the width is 28, so this position is at most 23 and the field stays hidden, in agreement
    // with setSmallMode.
    elapsedX = width - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, elapsed)) - kTextMargin;
    kit::set(env, api::Member::DisplayObject_x, elapsed, kit::num(env, elapsedX));
    if (elapsedX < kTrackX)
        hide(env, self, elapsed);
    else
        show(env, self, elapsed);
}

// Only changes the text. The field may now have another width, so callers follow it with
// placeTexts.
void showDuration(MethodEnv* env, BaseObject* self)
{
    kit::set(env, api::Member::TextField_text, kit::A(barFields(env, self)->m_tfDuration),
        timeText(env, videoTime(env, self, "Duration")));
}

void drawProgress(MethodEnv* env, BaseObject* self)
{
    // Capped at 1 so a playhead past the end cannot draw beyond the track. A playhead of 30000 in
    // a duration of 120000 gives 0.25, or 42.5 pixels of a 170 pixel track. A positive time over a
    // zero duration is infinite and becomes 1; zero over zero, which also occurs without a video,
    // is not a number and is dealt with below.
    double fraction = ctl::scriptMin(videoTime(env, self, "PlayHeadTime") / videoTime(env, self, "Duration"), 1);
    double track = trackWidth(env, self);
    Atom g = kit::get(env, api::Member::Shape_graphics, kit::A(barFields(env, self)->m_shProgress));
    kit::call(env, api::Member::Graphics_clear, g);
    // The whole track is painted first and the elapsed part over it, so the order of the two fills
    // matters.
    fillRect(env, g, kTrackX, 2, track, kControlHeight - 4, fillOf(env, self, "bg"));
    // A video of no duration at its start has no elapsed part.
    double elapsed = std::isnan(fraction) ? 0 : track * fraction;
    fillRect(env, g, kTrackX, 2, elapsed, kControlHeight - 4, fillOf(env, self, "seek_elapsed"));
}

// Takes the track, the press area and the times off the bar, or puts them back, leaving the
// background, button and icon alone.
void setSmallMode(MethodEnv* env, BaseObject* self, bool small)
{
    // Leaving early when the mode is unchanged matters for the times: a bar that is not small may
    // have dropped some of them in placeTexts, and adding them again on every width change would
    // undo that.
    if ((barFields(env, self)->m_bSmallPlayer != 0) == small)
        return;
    qxSmoothPlayControlsInstanceSlots* f = barFields(env, self);
    if (small) {
        for (Atom child : { kit::A(f->m_shProgress), kit::A(f->m_spSeekClickArea), kit::A(f->m_tfDuration),
                 kit::A(f->m_tfSlash), kit::A(f->m_tfElapsed) })
            hide(env, self, child);
    } else {
        // Added in the same relative order as in the constructor, so the press area comes after
        // the progress shape and the times after both. All three times return here even if they do
        // not fit; the next placeTexts sorts that out.
        for (Atom child : { kit::A(f->m_shProgress), kit::A(f->m_spSeekClickArea), kit::A(f->m_tfDuration),
                 kit::A(f->m_tfElapsed), kit::A(f->m_tfSlash) })
            show(env, self, child);
    }
    barFields(env, self)->m_bSmallPlayer = small;
}

} // namespace playbar

} // namespace

void script_qxSmoothPlayControls_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothPlayControls });
}

void qxSmoothPlayControls_classInit(ClassClosure*, MethodEnv*) { }

// Creates the children, adds them and connects the mouse handlers, but draws nothing of its own:
// shapes, colours and horizontal positions come from Redraw. The base is constructed before any
// slot is filled.
void qxSmoothPlayControls_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace lt = tapestry::listtext;
    kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    kit::storeCoerced(self, &barFields(env, self)->m_shBg, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &barFields(env, self)->m_shProgress, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &barFields(env, self)->m_spPlayButton, kit::construct(env, api::Type::Sprite));
    kit::storeCoerced(self, &barFields(env, self)->m_spSeekClickArea, kit::construct(env, api::Type::Sprite));
    kit::storeCoerced(self, &barFields(env, self)->m_spIcon, kit::construct(env, Type::qxIcon));
    kit::storeCoerced(self, &barFields(env, self)->m_tfDuration, pb::newTimeField(env, "left"));
    kit::storeCoerced(self, &barFields(env, self)->m_tfElapsed, pb::newTimeField(env, "right"));
    kit::storeCoerced(self, &barFields(env, self)->m_tfSlash, pb::newTimeField(env, "center"));
    qxSmoothPlayControlsInstanceSlots* f = barFields(env, self);
    // The order is the stacking order, back to front: background, track, press area, button, icon,
    // then the times. The press area has to lie over the progress shape it covers.
    for (Atom child :
        { kit::A(f->m_shBg), kit::A(f->m_shProgress), kit::A(f->m_spSeekClickArea), kit::A(f->m_spPlayButton),
            kit::A(f->m_spIcon), kit::A(f->m_tfDuration), kit::A(f->m_tfElapsed), kit::A(f->m_tfSlash) })
        kit::call(env, Member::qxSprite_addChild, me, child);

    // The slash never changes, so its text is set once here. It also gives the field a height to
    // measure for the line below.
    Atom slash = kit::A(barFields(env, self)->m_tfSlash);
    kit::set(env, api::Member::TextField_text, slash, kit::textAtom(env, "/"));
    // Centres the text in the bar and lifts it by one pixel: a field 18 high gets (26 - 18) * 0.5
    // - 1 = 3. The slash is measured for all three fields, which share one font and size.
    double y = (pb::kControlHeight - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, slash))) * 0.5 - 1;
    for (Atom text : { kit::A(f->m_tfSlash), kit::A(f->m_tfDuration), kit::A(f->m_tfElapsed) })
        kit::set(env, api::Member::DisplayObject_y, text, kit::num(env, y));

    pb::listen(env, self, kit::A(barFields(env, self)->m_spPlayButton), "click",
        Member::qxSmoothPlayControls_HandlePlayClicked);
    // Only the press is heard on the area itself. The moves and the release are heard on the
    // stage, and only while a drag lasts.
    pb::listen(env, self, kit::A(barFields(env, self)->m_spSeekClickArea), "mouseDown",
        Member::qxSmoothPlayControls_StartSeekDrag);
    qxSmoothPlayControls_BuildColorList(self, env);
}

double qxSmoothPlayControls_width_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return playbar::barWidth(env, self);
}

// Stores the width and switches the mode, but does not repaint; the background, track and press
// area keep their old size until Redraw runs. A width of 20 is stored as 28 with small mode on,
// while 28 itself is not small.
void qxSmoothPlayControls_width_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    namespace pb = playbar;
    int32_t width = doubleToInt32(value);
    bool small = width < pb::kMinWidth;
    tapestry::engine::spriteFields(self, env)->m_nWidth = small ? pb::kMinWidth : width;
    pb::setSmallMode(env, self, small);
}

// Repaints everything that depends on width or colours, then refreshes what depends on the video.
// Each graphics object is cleared before it is drawn, since drawing calls add to what is already
// there.
void qxSmoothPlayControls_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxSmoothPlayControls_Redraw, self);
    Atom icon = kit::A(barFields(env, self)->m_spIcon);
    kit::set(env, Member::qxIcon_IconFill, icon, pb::fillOf(env, self, "icon"));
    // Puts the icon's origin at 12 + 2 = 14 across and 13 down, the middle of the button face,
    // which spans 2 to 26 across and 2 to 24 down.
    kit::set(env, Member::qxSprite_x, icon, kit::num(env, int32_t(pb::kButtonWidth * 0.5) + 2));
    kit::set(env, Member::qxSprite_y, icon, kit::num(env, int32_t(pb::kControlHeight * 0.5)));

    double width = pb::barWidth(env, self);
    constexpr double h = pb::kControlHeight;
    Atom bg = kit::get(env, api::Member::Shape_graphics, kit::A(barFields(env, self)->m_shBg));
    kit::call(env, api::Member::Graphics_clear, bg);
    // The frame is made of nested fills, each one pixel further in: the border fills the whole
    // bar, the inner colour covers all but its outer pixel, and the empty background covers all
    // but two. Painting them in another order would hide the frame.
    kit::callStatic(env, Member::qxArt_static_DrawRoundBorderFill, bg, kit::Ai(env, 0), kit::Ai(env, 0),
        kit::num(env, width), kit::num(env, h), kit::Ai(env, 0), kit::Ai(env, 1), pb::fillOf(env, self, "border"));
    pb::fillRect(env, bg, 1, 1, width - 2, h - 2, pb::fillOf(env, self, "inner"));
    pb::fillRect(env, bg, 2, 2, width - 4, h - 4, pb::fillOf(env, self, "empty_bg"));
    // The separator is two columns, at x = 26 and x = 27, directly before the track at 28. A small
    // bar has no track to separate, so it is left out.
    if (!(barFields(env, self)->m_bSmallPlayer != 0)) {
        pb::fillRect(env, bg, pb::kButtonWidth + 2, 2, 1, h - 4, pb::fillOf(env, self, "text"));
        pb::fillRect(env, bg, pb::kButtonWidth + 3, 2, 1, h - 4, pb::fillOf(env, self, "text_shadow"));
    }

    Atom face = kit::get(env, api::Member::Sprite_graphics, kit::A(barFields(env, self)->m_spPlayButton));
    kit::call(env, api::Member::Graphics_clear, face);
    pb::fillRect(env, face, 2, 2, pb::kButtonWidth, h - 4, pb::fillOf(env, self, "button_bg"));

    Atom area = kit::A(barFields(env, self)->m_spSeekClickArea);
    // The area is moved to the start of the track and drawn from its own zero, so a position
    // inside it divided by the track width is the fraction to seek to.
    kit::set(env, api::Member::DisplayObject_x, area, kit::num(env, pb::kTrackX));
    kit::set(env, api::Member::DisplayObject_y, area, kit::num(env, 0));
    Atom g = kit::get(env, api::Member::Sprite_graphics, area);
    kit::call(env, api::Member::Graphics_clear, g);
    // Alpha 0 makes the area invisible, yet a filled shape still receives mouse presses. It uses
    // the full height of the bar, so a press slightly above or below the visible track counts as
    // well.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::Ai(env, int32_t(pb::kPressAreaColor)), kit::num(env, 0));
    kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0),
        kit::num(env, pb::trackWidth(env, self)), kit::num(env, h));
    kit::call(env, api::Member::Graphics_endFill, g);

    Atom colour = kit::get(env, Member::qxFill_Color, pb::fillOf(env, self, "text"));
    qxSmoothPlayControlsInstanceSlots* f = barFields(env, self);
    for (Atom text : { kit::A(f->m_tfDuration), kit::A(f->m_tfSlash), kit::A(f->m_tfElapsed) })
        kit::set(env, api::Member::TextField_textColor, text, colour);
    // The duration text comes first because placeTexts measures its field and sets the other times
    // to the left of it.
    pb::showDuration(env, self);
    pb::placeTexts(env, self);
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

// Listening on the stage keeps the drag alive when the pointer leaves the narrow bar. EndSeekDrag
// removes both listeners again.
void qxSmoothPlayControls_StartSeekDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    Atom stage = pb::stageOf(env, self);
    pb::listen(env, self, stage, "mouseUp", Member::qxSmoothPlayControls_EndSeekDrag);
    pb::listen(env, self, stage, "mouseMove", Member::qxSmoothPlayControls_SeekDragging);
    // Must be read before the pause below; afterwards the video would report that it is not
    // playing, and the release would not resume it.
    barFields(env, self)->m_bSeekPlaying = pb::videoPlaying(env, self);
    pb::videoCall(env, self, "PauseVideo");
    // Seeks at once, so a press without any movement already jumps to that place.
    qxSmoothPlayControls_SeekDragging(self, nullptr, env);
}

// The mouse event is not used: the pointer position is asked for afresh, which is why
// StartSeekDrag and EndSeekDrag can call this with a null event.
void qxSmoothPlayControls_SeekDragging(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace ctl = tapestry::controls;
    Atom at = kit::callStatic(env, Member::qxUtils_static_GetMousePos, kit::A(barFields(env, self)->m_spSeekClickArea));
    double fraction
        = kit::toNumber(kit::fieldOf(env, at, TAPESTRY_SLOT(api::PointInstanceSlots, x))) / pb::trackWidth(env, self);
    // The pointer can be far outside the track during a drag, so the fraction is held between 0
    // and 1. On a track of 170, x = 85 gives 0.5 and seeks to 60000 in a duration of 120000; x =
    // -10 seeks to 0 and x = 400 to the end.
    fraction = ctl::scriptMax(ctl::scriptMin(fraction, 1), 0);
    pb::videoCall(
        env, self, "SeekTo", { kit::Ai(env, doubleToInt32(fraction * pb::videoTime(env, self, "Duration"))) });
    // Shows the new place right away instead of waiting for the next frame.
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

// Stops following the pointer, seeks a last time to where it was released, and only then resumes,
// so that playback continues from the final place. A video that was paused before the drag stays
// paused.
void qxSmoothPlayControls_EndSeekDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    Atom stage = pb::stageOf(env, self);
    pb::unlisten(env, self, stage, "mouseUp", Member::qxSmoothPlayControls_EndSeekDrag);
    pb::unlisten(env, self, stage, "mouseMove", Member::qxSmoothPlayControls_SeekDragging);
    qxSmoothPlayControls_SeekDragging(self, nullptr, env);
    if ((barFields(env, self)->m_bSeekPlaying != 0))
        pb::videoCall(env, self, "PlayVideo");
}

void qxSmoothPlayControls_TargetVideo_set(tapestry::SpriteObject* self, Atom value, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    // Has to come before the new value is stored, because the old video is found through the same
    // slot. On the first assignment there is none and nothing is removed.
    pb::unlisten(env, self, pb::video(env, self), "qx_evt_video", Member::qxSmoothPlayControls_HandleVideoEvent);
    kit::storeCoerced(self, &barFields(env, self)->m_oVideo, value);
    // A null value is allowed: no listener is added to it, the times read as zero and the icon
    // shows play.
    pb::listen(env, self, value, "qx_evt_video", Member::qxSmoothPlayControls_HandleVideoEvent);
    pb::listen(env, self, self->toAtom(), "enterFrame", Member::qxSmoothPlayControls_UpdateStatus);
    pb::showDuration(env, self);
    pb::placeTexts(env, self);
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

// Any video event refreshes the bar; one whose Action is "start" first registers the per-frame
// update. The event's fields are looked up by name, and a missing event only causes the refresh.
void qxSmoothPlayControls_HandleVideoEvent(tapestry::SpriteObject* self, Atom event, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (so::present(event) && so::textOf(env, kit::getAbove(env, event, "Action")) == u"start")
        pb::listen(env, self, self->toAtom(), "enterFrame", Member::qxSmoothPlayControls_UpdateStatus);
    qxSmoothPlayControls_UpdateStatus(self, nullptr, env);
}

// Brings icon, track and times in line with the video. It keeps no state of its own and ignores
// its event, so it serves both as the enterFrame handler and as a direct call after a seek, a
// repaint or a change of video.
void qxSmoothPlayControls_UpdateStatus(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    // The icon shows what a click would do, not the current state: pause while playing, otherwise
    // play, also when there is no video.
    const char* icon = pb::videoPlaying(env, self) ? "smooth_video_icon_pause" : "smooth_video_icon_play";
    kit::set(env, Member::qxIcon_IconId, kit::A(barFields(env, self)->m_spIcon), kit::textAtom(env, icon));
    pb::drawProgress(env, self);
    // Repeated on each update because the elapsed text can change width as time passes, which may
    // move it or change which times fit.
    pb::placeTexts(env, self);
}

// Asks the video itself whether it plays rather than remembering the last click, so it stays right
// when something else started or paused it. The icon is not changed here; the next UpdateStatus
// does that.
void qxSmoothPlayControls_HandlePlayClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace pb = playbar;
    namespace rt = tapestry::triggers;
    if (pb::videoPlaying(env, self)) {
        pb::videoCall(env, self, "PauseVideo");
        return;
    }
    // A video that has reached its end is sent back to the start before it plays. At 120000 of
    // 120000 it seeks to 0, while at 50000 it continues from there.
    if (pb::videoTime(env, self, "PlayHeadTime") >= pb::videoTime(env, self, "Duration"))
        pb::videoCall(env, self, "SeekTo", { kit::Ai(env, 0) });
    pb::videoCall(env, self, "PlayVideo");
}

// Fills in the default colours without replacing entries already in the list, so it can run again
// and adds only what is missing. Every key that the drawing code passes to fillOf has a default
// here.
void qxSmoothPlayControls_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    struct Entry {
        const char* key;
        uint32_t top;
        // Wider than the top colour so that -1 cannot coincide with any 32-bit colour value.
        int64_t bottom; // -1: a solid fill of the top colour
    };
    static constexpr Entry entries[] = {
        { "bg", 0xC3C3C3, 0xACACAC },
        { "empty_bg", 0xEEEEEE, 0xCCCCCC },
        { "border", 0xB7B7B7, -1 },
        { "inner", 0xFFFFFF, -1 },
        { "icon", 0xFFFFFF, -1 },
        { "button_bg", 0x868686, 0x5C5C5C },
        { "seek_elapsed", 0xA6A6A6, 0x7C7C7C },
        { "text", 0x454545, -1 },
        { "text_shadow", 0xD4D4D4, -1 },
    };
    Atom list = barFields(env, self)->m_listColors;
    // An existing list is kept and completed in place; a new one is stored on the bar before it is
    // filled, so fillOf reads the same object.
    if (!so::present(list)) {
        list = kit::newPlainObject(env);
        kit::storeCoerced(self, &barFields(env, self)->m_listColors, list);
    }
    for (const Entry& e : entries) {
        String* key = kit::newText(env, e.key);
        if (kit::hasDynamicProperty(env, list, key))
            continue;
        // A negative bottom, as for "border", gives a fill built from the one colour. Otherwise
        // both colours are passed, as for "bg" with 0xC3C3C3 and 0xACACAC.
        Atom fill = e.bottom < 0
            ? kit::construct(env, Type::qxFill, kit::Ai(env, int32_t(e.top)))
            : kit::construct(env, Type::qxFill, kit::Ai(env, int32_t(e.top)), kit::num(env, 1), kit::num(env, 0),
                kit::Ai(env, int32_t(e.bottom)), kit::num(env, 1), kit::num(env, 255));
        kit::setDynamicProperty(env, list, key, fill);
    }
}

} // namespace mvmplus::courseplayer::compiled
