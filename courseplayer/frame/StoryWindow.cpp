// iosStoryWindow: the titled course window. It keeps the size the engine gives it (15 more on the
// height), shows the slide at scale 1 below a 60-point title bar, clipped to the inner area with
// rounded bottom corners, and is dragged by its title bar within the stage. It has no controls and
// never asks to be closed.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/courseplayer/engine/Ids/wgIWindow.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosStoryWindow.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosStoryWindow.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosStoryWindow.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Height of the title bar in points. The constructor places the title and the slide container from
// this constant, while Redraw takes the height from the class's TITLEBAR_HEIGHT for the mask, the
// drag area and the slide rectangle. The two must stay equal, or the slide no longer lines up with
// its mask.
constexpr double kTitleBar = 60;

iosStoryWindowInstanceSlots* windowSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosStoryWindowInstanceSlots>(self, env);
}
Atom windowStage(MethodEnv* env, BaseObject* self)
{
    return kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
}

// The title's HTML: its plain text (markup removed, entities decoded by a text field) centred in
// the window's font at `size` points, dark grey.
void windowTitle(MethodEnv* env, BaseObject* self, String* title, int32_t size)
{
    // A throwaway text field does the parsing: it is given the title as HTML and read back as
    // plain text, so a title of "A &amp; <b>B</b>" comes back as "A & B".
    Atom scratch = kit::construct(env, api::Type::TextField);
    kit::set(env, api::Member::TextField_htmlText, scratch, kit::A(title));
    std::u16string plain = kit::textOf(env, kit::get(env, api::Member::TextField_text, scratch));
    std::u16string font = kit::textOf(env, kit::getStatic(env, Member::iosUtils_static_FontName));
    // The plain text has to be escaped again because the title part has Html switched on. Without
    // that, an ampersand or angle bracket decoded above would be read as markup.
    std::u16string html = u"<p align='center'><font face='" + font + u"' size='" + kit::numberText(env, size)
        + u"' color='#3c3c3a'>" + kit::markupEscaped(plain, { .quotes = true, .apostrophes = true }) + u"</font></p>";
    // Just the stored string changes here. The title part receives it in Redraw, so the queued
    // redraw is what makes a new title appear.
    kit::storeCoerced(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_strTitle, kit::textAtom(env, html));
    fr::queueRedraw(env, self);
}

} // namespace

void iosStoryWindow_classInit(ClassClosure* cls, MethodEnv*)
{
    kit::classSlots<iosStoryWindowClassSlots>(cls)->TITLEBAR_HEIGHT = kTitleBar;
}

void iosStoryWindow_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    // The drag offsets and the empty title are stored before the base constructor runs, so
    // anything it calls on this object already finds them set.
    windowSlots(self, env)->m_nDragXPos = 0;
    windowSlots(self, env)->m_nDragYPos = 0;
    kit::storeCoerced(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_strTitle, kit::textAtom(env, ""));
    iosSprite_constructor(self, frame, true, false, env);
    kit::storeCoerced(
        self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spBg, kit::construct(env, api::Type::Sprite));
    kit::storeCoerced(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spSlideContainer,
        kit::construct(env, api::Type::Sprite));
    Atom title = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spTitle, title);
    kit::storeCoerced(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spDragArea,
        kit::construct(env, api::Type::Sprite));
    kit::storeCoerced(
        self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spMask, kit::construct(env, api::Type::Sprite));
    // The title part must read its text as HTML, since windowTitle stores a paragraph with font
    // tags. Wrapping and shrinking let a long title adapt to the box, whose height is fixed here
    // and whose width follows the window in Redraw.
    kit::set(env, Member::iosText_Html, title, trueAtom);
    kit::set(env, Member::iosText_Wrap, title, trueAtom);
    kit::set(env, Member::iosText_ShrinkToFit, title, trueAtom);
    kit::set(env, api::Member::DisplayObject_x, title, kit::num(env, 15));
    kit::set(env, api::Member::DisplayObject_y, title, kit::num(env, 15));
    kit::set(env, Member::iosSprite_height, title, kit::num(env, kTitleBar - 7));
    kit::set(env, Member::iosText_VAlign, title, kit::textAtom(env, "center"));
    kit::set(env, Member::iosText_ShadowFill, title, kit::construct(env, Type::qxFill, kit::num(env, 0xFFFFFF)));
    // Keep the drag area after the title. Both cover the title bar, and in a display list a later
    // child lies in front, so the drag area is the one that gets the press.
    tapestry::frame::addParts(env, self, &iosStoryWindowInstanceSlots::m_spBg,
        &iosStoryWindowInstanceSlots::m_spSlideContainer, &iosStoryWindowInstanceSlots::m_spTitle,
        &iosStoryWindowInstanceSlots::m_spDragArea, &iosStoryWindowInstanceSlots::m_spMask);
    // The container's origin is the top left corner of the inner area, (2, 62). Redraw gives the
    // mask and m_rectSlide the same corner, so a change here has to be made there as well.
    Atom container = kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spSlideContainer);
    kit::set(env, api::Member::DisplayObject_x, container, kit::num(env, 2));
    kit::set(env, api::Member::DisplayObject_y, container, kit::num(env, kTitleBar + 2));
    Atom drag = kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spDragArea);
    // The press listener stays on for the life of the window. The move and release listeners exist
    // just while a drag runs: StartWindowDrag adds them and EndWindowDrag takes them off.
    fr::listenOwn(env, self, drag, "mouseDown", Member::iosStoryWindow_StartWindowDrag);
    kit::set(env, api::Member::Sprite_useHandCursor, drag, falseAtom);
}

// A fixed scale of 1 goes together with ScaleToFit being false: the slide is shown at its own size
// whatever size the window has.
double iosStoryWindow_SlideScale_get(tapestry::SpriteObject*, MethodEnv*) { return 1; }
double iosStoryWindow_ShadeAlpha_get(tapestry::SpriteObject*, MethodEnv*) { return 70; }
// Hands out the live sprite, not a copy. Redraw sets its mask again on each pass, so a mask put on
// it by a caller does not last.
tapestry::SpriteObject* iosStoryWindow_GetSlideContainer(tapestry::SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::SpriteObject>(
        kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spSlideContainer));
}
// This call and the next three have empty bodies: the arguments are dropped and nothing is
// remembered, so calling them in any order, or with an unknown control name, changes nothing.
void iosStoryWindow_SetControlLayout(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosStoryWindow_EnableWindowControl(tapestry::SpriteObject*, String*, bool, MethodEnv*) { }
void iosStoryWindow_SetControlVisible(tapestry::SpriteObject*, String*, bool, MethodEnv*) { }
void iosStoryWindow_SetWindowTimeline(tapestry::SpriteObject*, BaseObject*, MethodEnv*) { }
bool iosStoryWindow_ScaleToFit_get(tapestry::SpriteObject*, MethodEnv*) { return false; }

tapestry::RectangleObject* iosStoryWindow_GetSlideRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    // m_rectSlide is filled by Redraw alone, so a pending redraw is carried out first; otherwise
    // the caller would get the rectangle of the old size, or none before the first redraw. The
    // call goes through the object's member rather than straight to iosSprite_Redraw, because the
    // base method does not compute the rectangle.
    if (atomToBoolean(kit::get(env, Member::iosSprite_Dirty, self->toAtom())))
        kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    return kit::objectOf<tapestry::RectangleObject>(
        kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_rectSlide));
}

tapestry::DisplayObject* iosStoryWindow_GetDisplayObject(tapestry::SpriteObject* self, MethodEnv*) { return self; }

// The engine's height is the slide's: the window adds 15 for its border and title bar.
void iosStoryWindow_height_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // A value of 600 is passed on as 615. Callers must give the slide's height and not one that
    // already includes the 15, or it is added twice.
    iosSprite_height_set(self, value + 15, env);
}

// Rebuilds the drawn parts from the current width and height, so it can run any number of times.
// The base Redraw comes first, and the slide rectangle is stored last from the same numbers as the
// mask.
void iosStoryWindow_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double h = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    double t = kit::toNumber(kit::slotValue(kit::courseClass(env, ClassNumber::iosStoryWindow),
        &kit::statics<iosStoryWindowClassSlots>(env)->TITLEBAR_HEIGHT));
    Atom g = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spBg));
    // Clearing also resets the line style. Without it, the style left by the two lines below would
    // put an outline around the background at the next redraw.
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xEAE9E5), kit::num(env, 1));
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h), kit::num(env, 8));
    kit::call(env, api::Member::Graphics_endFill, g);
    // Two one-point lines side by side, a grey one and a white one just below it, look like an
    // engraved groove. They are measured from the bottom edge: with a height of 615 they lie at
    // 555 and 556. The scale mode "none" keeps their thickness when the window is scaled.
    for (const auto& [colour, y] : { std::pair<double, double> { 0xDAD9D5, h - 60 }, { 0xFFFFFF, h - 59 } }) {
        kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 1), kit::num(env, colour), kit::num(env, 1),
            trueAtom, kit::textAtom(env, "none"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
        kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, 0), kit::num(env, y));
        kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, w), kit::num(env, y));
    }
    Atom drag
        = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spDragArea));
    kit::call(env, api::Member::Graphics_clear, drag);
    // A sprite takes mouse events where something is drawn, and a fully transparent fill still
    // counts. An empty drag area would never receive the press.
    Atom invisible = kit::construct(env, Type::iosFill, kit::num(env, 0xFF0000), kit::num(env, 0), kit::num(env, 0));
    // The flags 1, 1, 0, 0 round the two top corners, in line with the background. The mask below
    // uses 0, 0, 1, 1 for the bottom ones.
    fr::drawArt(env, Member::iosArt_static_DrawRoundCornerFillRect, drag, invisible, 0, 0, w, t, 1, 1, 0, 0, 8);
    Atom title = kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spTitle);
    kit::set(env, Member::iosText_Text, title,
        kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_strTitle));
    // With the title starting at x 15, a width of w - 32 leaves 17 points free on the right: in a
    // window 800 wide the title ends at 783.
    kit::set(env, Member::iosSprite_width, title, kit::num(env, w - 32));
    Atom mask = kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spMask);
    Atom maskGraphics = fr::graphicsOf(env, mask);
    kit::call(env, api::Member::Graphics_clear, maskGraphics);
    // The colour is irrelevant, as a mask contributes its shape and not its paint. For a window of
    // 800 by 615 and a title bar of 60, the mask starts at (2, 62) and measures 796 by 551, so it
    // ends at 613 and leaves a border of 2 points.
    fr::drawArt(env, Member::iosArt_static_DrawRoundCornerFillRect, maskGraphics, fr::solidFill(env, 0xFF0000), 2,
        t + 2, w - 4, h - (t + 4), 0, 0, 1, 1, 8);
    kit::set(env, api::Member::DisplayObject_mask,
        kit::slotValue(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_spSlideContainer), mask);
    // The rectangle is in the window's own coordinates and equals the mask's box. A new object is
    // stored on each redraw, so one obtained earlier from GetSlideRect keeps its old numbers.
    kit::storeCoerced(self, &kit::slots<iosStoryWindowInstanceSlots>(env, self)->m_rectSlide,
        kit::construct(env, api::Type::Rectangle, kit::num(env, 2), kit::num(env, t + 2), kit::num(env, w - 4),
            kit::num(env, h - (t + 4))));
}

void iosStoryWindow_StartWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    // Move and release are followed on the stage and not on the drag area, because a quick finger
    // can leave the title bar between two events and the drag would then stall.
    Atom stage = windowStage(env, self);
    fr::listenOwn(env, self, stage, "mouseUp", Member::iosStoryWindow_EndWindowDrag);
    fr::listenOwn(env, self, stage, "mouseMove", Member::iosStoryWindow_DraggingWindow);
    if (!event)
        return;
    // Remembers where inside the window the press fell. The drag area starts at the window's
    // origin, so a point local to it is also an offset from the window's corner. Without this
    // offset the corner would jump to the finger on the first move.
    windowSlots(self, env)->m_nDragXPos
        = doubleToInt32(std::trunc(kit::toNumber(kit::get(env, api::Member::GestureEvent_localX, event->toAtom()))));
    windowSlots(self, env)->m_nDragYPos
        = doubleToInt32(std::trunc(kit::toNumber(kit::get(env, api::Member::GestureEvent_localY, event->toAtom()))));
}

// The window follows the finger within the stage: left and top limits first, so a window larger
// than the stage ends at a negative position.
void iosStoryWindow_DraggingWindow(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    Atom stage = windowStage(env, self);
    // Without an event there is no position, and without a stage there are no limits to keep to,
    // so the window stays where it is.
    if (!event || kit::isNothing(stage))
        return;
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double h = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    // A press at local x 40 and a finger now at stage x 300 put the window's left edge at 260. The
    // stage position is used directly as the window's x, which presumes a parent that is neither
    // moved nor scaled against the stage.
    double x = std::trunc(kit::toNumber(kit::get(env, api::Member::GestureEvent_stageX, event->toAtom()))
        - windowSlots(self, env)->m_nDragXPos);
    double y = std::trunc(kit::toNumber(kit::get(env, api::Member::GestureEvent_stageY, event->toAtom()))
        - windowSlots(self, env)->m_nDragYPos);
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    double stageWidth = kit::toNumber(kit::get(env, api::Member::Stage_stageWidth, stage));
    double stageHeight = kit::toNumber(kit::get(env, api::Member::Stage_stageHeight, stage));
    // This test comes after the left limit and therefore wins. On a stage 1024 wide, a window of
    // 800 wanted at 300 is held at 224, while a window of 1100 always ends at -76, with its right
    // edge on the stage's.
    if (x + w > stageWidth)
        x = std::trunc(stageWidth - w);
    if (y + h > stageHeight)
        y = std::trunc(stageHeight - h);
    kit::set(env, Member::wgIWindow_x, self->toAtom(), kit::num(env, x));
    kit::set(env, Member::wgIWindow_y, self->toAtom(), kit::num(env, y));
}

// Takes off the two stage listeners that StartWindowDrag added, naming the same handlers. The
// release point itself is not used: the window stays where the last move put it.
void iosStoryWindow_EndWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom stage = windowStage(env, self);
    fr::unlistenOwn(env, self, stage, "mouseUp", Member::iosStoryWindow_EndWindowDrag);
    fr::unlistenOwn(env, self, stage, "mouseMove", Member::iosStoryWindow_DraggingWindow);
}

// Uses the standard size of 20 points; SetTitleAndSize follows the same path with the caller's
// size.
void iosStoryWindow_SetTitle(tapestry::SpriteObject* self, String* title, MethodEnv* env)
{
    windowTitle(env, self, title, 20);
}

void iosStoryWindow_SetTitleAndSize(tapestry::SpriteObject* self, String* title, int32_t size, MethodEnv* env)
{
    windowTitle(env, self, title, size);
}

} // namespace mvmplus::courseplayer::compiled
