// iosStoryWindow: the titled course window. It keeps the size the engine gives it (15 more on the
// height), shows the slide at scale 1 below a 60-point title bar, clipped to the inner area with
// rounded bottom corners, and is dragged by its title bar within the stage. It has no controls and
// never asks to be closed.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/courseplayer/frame/Ids/iosStoryWindow.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosStoryWindow.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosStoryWindow.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

constexpr double kTitleBar = 60;

iosStoryWindowInstanceSlots* windowSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosStoryWindowInstanceSlots>(self, env);
}
Atom windowField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double windowNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void windowSet(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
Atom windowStage(MethodEnv* env, BaseObject* self) { return tr::getProperty(env, self->toAtom(), "stage"); }

// The title's HTML: its plain text (markup removed, entities decoded by a text field) centred in
// the window's font at `size` points, dark grey.
void windowTitle(MethodEnv* env, BaseObject* self, String* title, int32_t size)
{
    Atom scratch = fr::makeOf(env, "lumen.text", "TextField");
    tr::setProperty(env, scratch, "htmlText", tr::A(title));
    std::u16string plain = tr::textOf(env, tr::getProperty(env, scratch, "text"));
    std::u16string font
        = tr::textOf(env, tr::getProperty(env, tr::courseClass(env, ClassNumber::iosUtils)->toAtom(), "FontName"));
    std::u16string html = u"<p align='center'><font face='" + font + u"' size='" + tr::numberText(env, size)
        + u"' color='#3c3c3a'>" + tr::markupEscaped(plain, { .quotes = true, .apostrophes = true }) + u"</font></p>";
    tr::setField(env, self, "m_strTitle", tr::textAtom(env, html));
    fr::queueRedraw(env, self);
}

} // namespace

void iosStoryWindow_classInit(ClassClosure* cls, MethodEnv* env)
{
    tr::setProperty(env, cls->toAtom(), "TITLEBAR_HEIGHT", tr::num(env, kTitleBar));
}

void iosStoryWindow_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    windowSlots(self, env)->m_nDragXPos = 0;
    windowSlots(self, env)->m_nDragYPos = 0;
    tr::setField(env, self, "m_strTitle", tr::textAtom(env, ""));
    iosSprite_constructor(self, frame, true, false, env);
    for (const char* slot : { "m_spBg", "m_spSlideContainer" })
        tr::setField(env, self, slot, fr::makeOf(env, "lumen.display", "Sprite"));
    Atom title = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spTitle", title);
    for (const char* slot : { "m_spDragArea", "m_spMask" })
        tr::setField(env, self, slot, fr::makeOf(env, "lumen.display", "Sprite"));
    tr::setProperty(env, title, "Html", trueAtom);
    tr::setProperty(env, title, "Wrap", trueAtom);
    tr::setProperty(env, title, "ShrinkToFit", trueAtom);
    windowSet(env, title, "x", 15);
    windowSet(env, title, "y", 15);
    windowSet(env, title, "height", kTitleBar - 7);
    tr::setProperty(env, title, "VAlign", tr::textAtom(env, "center"));
    tr::setProperty(
        env, title, "ShadowFill", fr::makeOf(env, "com.brightlane.qx.v3_0.art", "qxFill", { tr::num(env, 0xFFFFFF) }));
    for (const char* slot : { "m_spBg", "m_spSlideContainer", "m_spTitle", "m_spDragArea", "m_spMask" })
        tr::callMethod(env, self->toAtom(), "addChild", { windowField(env, self, slot) });
    Atom container = windowField(env, self, "m_spSlideContainer");
    windowSet(env, container, "x", 2);
    windowSet(env, container, "y", kTitleBar + 2);
    Atom drag = windowField(env, self, "m_spDragArea");
    fr::listenOwn(env, self, drag, "mouseDown", ClassNumber::iosStoryWindow, "StartWindowDrag");
    tr::setProperty(env, drag, "useHandCursor", falseAtom);
}

double iosStoryWindow_SlideScale_get(tapestry::SpriteObject*, MethodEnv*) { return 1; }
double iosStoryWindow_ShadeAlpha_get(tapestry::SpriteObject*, MethodEnv*) { return 70; }
tapestry::SpriteObject* iosStoryWindow_GetSlideContainer(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tr::objectOf<tapestry::SpriteObject>(windowField(env, self, "m_spSlideContainer"));
}
void iosStoryWindow_SetControlLayout(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosStoryWindow_EnableWindowControl(tapestry::SpriteObject*, String*, bool, MethodEnv*) { }
void iosStoryWindow_SetControlVisible(tapestry::SpriteObject*, String*, bool, MethodEnv*) { }
void iosStoryWindow_SetWindowTimeline(tapestry::SpriteObject*, BaseObject*, MethodEnv*) { }
bool iosStoryWindow_ScaleToFit_get(tapestry::SpriteObject*, MethodEnv*) { return false; }

tapestry::RectangleObject* iosStoryWindow_GetSlideRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (tr::flag(env, self->toAtom(), "Dirty"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    return tr::objectOf<tapestry::RectangleObject>(windowField(env, self, "m_rectSlide"));
}

tapestry::DisplayObject* iosStoryWindow_GetDisplayObject(tapestry::SpriteObject* self, MethodEnv*) { return self; }

// The engine's height is the slide's: the window adds 15 for its border and title bar.
void iosStoryWindow_height_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    iosSprite_height_set(self, value + 15, env);
}

void iosStoryWindow_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = tr::toNumber(windowField(env, self, "m_nWidth"));
    double h = tr::toNumber(windowField(env, self, "m_nHeight"));
    double t = tr::toNumber(
        tr::getProperty(env, tr::courseClass(env, ClassNumber::iosStoryWindow)->toAtom(), "TITLEBAR_HEIGHT"));
    Atom g = fr::graphicsOf(env, windowField(env, self, "m_spBg"));
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xEAE9E5), tr::num(env, 1) });
    tr::callMethod(env, g, "drawRoundRect",
        { tr::num(env, 0), tr::num(env, 0), tr::num(env, w), tr::num(env, h), tr::num(env, 8) });
    tr::callMethod(env, g, "endFill");
    for (const auto& [colour, y] : { std::pair<double, double> { 0xDAD9D5, h - 60 }, { 0xFFFFFF, h - 59 } }) {
        tr::callMethod(env, g, "lineStyle",
            { tr::num(env, 1), tr::num(env, colour), tr::num(env, 1), trueAtom, tr::textAtom(env, "none"),
                nullObjectAtom, nullObjectAtom, tr::num(env, 3) });
        tr::callMethod(env, g, "moveTo", { tr::num(env, 0), tr::num(env, y) });
        tr::callMethod(env, g, "lineTo", { tr::num(env, w), tr::num(env, y) });
    }
    Atom drag = fr::graphicsOf(env, windowField(env, self, "m_spDragArea"));
    tr::callMethod(env, drag, "clear");
    Atom invisible
        = tr::construct(env, ClassNumber::iosFill, { tr::num(env, 0xFF0000), tr::num(env, 0), tr::num(env, 0) });
    fr::drawArt(env, drag, "DrawRoundCornerFillRect", { 0, 0, w, t, 1, 1, 0, 0, 8 }, invisible);
    Atom title = windowField(env, self, "m_spTitle");
    tr::setProperty(env, title, "Text", windowField(env, self, "m_strTitle"));
    windowSet(env, title, "width", w - 32);
    Atom mask = windowField(env, self, "m_spMask");
    Atom maskGraphics = fr::graphicsOf(env, mask);
    tr::callMethod(env, maskGraphics, "clear");
    fr::drawArt(env, maskGraphics, "DrawRoundCornerFillRect", { 2, t + 2, w - 4, h - (t + 4), 0, 0, 1, 1, 8 },
        fr::solidFill(env, 0xFF0000));
    tr::setProperty(env, windowField(env, self, "m_spSlideContainer"), "mask", mask);
    tr::setField(env, self, "m_rectSlide",
        fr::makeOf(env, "lumen.geom", "Rectangle",
            { tr::num(env, 2), tr::num(env, t + 2), tr::num(env, w - 4), tr::num(env, h - (t + 4)) }));
}

void iosStoryWindow_StartWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    Atom stage = windowStage(env, self);
    fr::listenOwn(env, self, stage, "mouseUp", ClassNumber::iosStoryWindow, "EndWindowDrag");
    fr::listenOwn(env, self, stage, "mouseMove", ClassNumber::iosStoryWindow, "DraggingWindow");
    if (!event)
        return;
    windowSlots(self, env)->m_nDragXPos = doubleToInt32(std::trunc(windowNumber(env, event->toAtom(), "localX")));
    windowSlots(self, env)->m_nDragYPos = doubleToInt32(std::trunc(windowNumber(env, event->toAtom(), "localY")));
}

// The window follows the finger within the stage: left and top limits first, so a window larger
// than the stage ends at a negative position.
void iosStoryWindow_DraggingWindow(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    Atom stage = windowStage(env, self);
    if (!event || tr::isNothing(stage))
        return;
    double w = tr::toNumber(windowField(env, self, "m_nWidth"));
    double h = tr::toNumber(windowField(env, self, "m_nHeight"));
    double x = std::trunc(windowNumber(env, event->toAtom(), "stageX") - windowSlots(self, env)->m_nDragXPos);
    double y = std::trunc(windowNumber(env, event->toAtom(), "stageY") - windowSlots(self, env)->m_nDragYPos);
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    double stageWidth = windowNumber(env, stage, "stageWidth");
    double stageHeight = windowNumber(env, stage, "stageHeight");
    if (x + w > stageWidth)
        x = std::trunc(stageWidth - w);
    if (y + h > stageHeight)
        y = std::trunc(stageHeight - h);
    windowSet(env, self->toAtom(), "x", x);
    windowSet(env, self->toAtom(), "y", y);
}

void iosStoryWindow_EndWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    Atom stage = windowStage(env, self);
    fr::unlistenOwn(env, self, stage, "mouseUp", ClassNumber::iosStoryWindow, "EndWindowDrag");
    fr::unlistenOwn(env, self, stage, "mouseMove", ClassNumber::iosStoryWindow, "DraggingWindow");
}

void iosStoryWindow_SetTitle(tapestry::SpriteObject* self, String* title, MethodEnv* env)
{
    windowTitle(env, self, title, 20);
}

void iosStoryWindow_SetTitleAndSize(tapestry::SpriteObject* self, String* title, int32_t size, MethodEnv* env)
{
    windowTitle(env, self, title, size);
}

} // namespace mvmplus::courseplayer::compiled
