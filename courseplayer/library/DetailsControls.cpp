// The course details card's small controls: iosRadioSlider (the YES/NO slide switch),
// iosFavorite (the star) and iosDownloadProgress (the bar of a running download with its cancel
// area). Each reports a change the learner made with a plain event; states set from code send none.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosDownloadProgress.h"
#include "generated/courseplayer/library/iosFavorite.h"
#include "generated/courseplayer/library/iosRadioSlider.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr double kMaskWidth = 78;
constexpr double kMaskHeight = 27;
constexpr double kMaskRadius = 28;

constexpr double kIconWidth = 22;
constexpr double kIconHeight = 20;
constexpr double kClickMargins = 5;

constexpr double kControlWidth = 180;
constexpr double kControlHeight = 24;
constexpr double kProgressWidth = 144;
constexpr double kProgressHeight = 9;

Atom slider(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_spSlider"); }
Atom stageOrSelf(MethodEnv* env, SpriteObject* self)
{
    Atom stage = getProperty(env, self->toAtom(), "stage");
    return isNothing(stage) ? self->toAtom() : stage;
}

void roundRect(MethodEnv* env, Atom shape, uint32_t colour, double alpha)
{
    Atom g = graphicsOf(env, shape);
    callMethod(env, g, "beginFill", { num(env, colour), num(env, alpha) });
    callMethod(env, g, "drawRoundRect",
        { num(env, 0), num(env, 0), num(env, kMaskWidth), num(env, kMaskHeight), num(env, kMaskRadius) });
    callMethod(env, g, "endFill");
}

Atom label(MethodEnv* env, const char* text, uint32_t colour)
{
    Atom made = make(env, tapestry::course::LibraryRole::FrameText);
    setProperty(env, made, "Bold", mvmplus::trueAtom);
    setProperty(env, made, "Text", textAtom(env, text));
    setProperty(env, made, "TextFill", solidFill(env, colour));
    setProperty(env, made, "Size", Ai(env, 15));
    setNumberAt(env, made, "width", 58);
    setNumberAt(env, made, "height", kMaskHeight);
    setProperty(env, made, "Autosize", mvmplus::trueAtom);
    return made;
}

void showStar(MethodEnv* env, SpriteObject* self, const char* shown, const char* hidden)
{
    Atom gone = atomOf(env, self, hidden);
    if (!isNothing(gone) && getProperty(env, gone, "parent") == self->toAtom())
        callMethod(env, self->toAtom(), "removeChild", { gone });
    addChild(env, self->toAtom(), atomOf(env, self, shown));
}

Atom picture(MethodEnv* env, const char* name)
{
    Atom made = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, name) });
    return made;
}

} // namespace

// ---- iosRadioSlider ----

void iosRadioSlider_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(env, self, "EVT_UPDATE_STATE", textAtom(env, "updatestate"));
}

void iosRadioSlider_constructor(SpriteObject* self, MethodEnv* env)
{
    setInt(env, self, "MIN_XPOS", -50);
    setInt(env, self, "TEXT_AREA_WIDTH", 58);
    setInt(env, self, "DISABLED_OFFSET", 70);
    setAtom(env, self, "m_bDragged", mvmplus::falseAtom);
    setNumber(env, self, "m_nWidth", kMaskWidth);
    setNumber(env, self, "m_nHeight", kMaskHeight);
    tapestry::triggers::constructBase(env, self, {});
    if (!retina(env))
        setInt(env, self, "MIN_XPOS", -51);
    Atom part = newSprite(env);
    setAtom(env, self, "m_spSlider", part);
    addChild(env, self->toAtom(), part);
    Atom background = picture(env, "green_slider.png");
    setAtom(env, self, "m_spBg", background);
    listen(env, background, "ios_evt_loaded", self, "OnBackgroundLoaded");
    callMethod(env, background, "LoadImage");
    Atom area = newSprite(env);
    setAtom(env, self, "m_spClickArea", area);
    addChild(env, self->toAtom(), area);
    listen(env, area, "mouseDown", self, "StartThumbDrag");
    Atom mask = newShape(env);
    setAtom(env, self, "m_spSliderMask", mask);
    addChild(env, self->toAtom(), mask);
}

void iosRadioSlider_OnBackgroundLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosRadioSlider_Redraw(self, env);
}

void iosRadioSlider_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom part = slider(env, self);
    if (isNothing(part))
        return;
    addChild(env, part, atomOf(env, self, "m_spBg"));
    roundRect(env, atomOf(env, self, "m_spClickArea"), 0xFF0000, 0);
    Atom mask = atomOf(env, self, "m_spSliderMask");
    roundRect(env, mask, 0xFF0000, 0.5);
    setProperty(env, part, "mask", mask);
    double area = intOf(env, self, "TEXT_AREA_WIDTH");
    Atom yes = label(env, "YES", 0xFFFFFF);
    setAtom(env, self, "m_tfYes", yes);
    setNumberAt(env, yes, "x", toInt((area - numberAt(env, yes, "width")) * 0.5));
    setNumberAt(env, yes, "y", toInt((kMaskHeight - numberAt(env, yes, "height")) * 0.5));
    addChild(env, part, yes);
    Atom no = label(env, "NO", 0x888888);
    setAtom(env, self, "m_tfNo", no);
    setNumberAt(env, no, "x", toInt(intOf(env, self, "DISABLED_OFFSET") + (area - numberAt(env, no, "width")) * 0.5));
    setNumberAt(env, no, "y", toInt((kMaskHeight - numberAt(env, no, "height")) * 0.5));
    addChild(env, part, no);
}

double iosRadioSlider_width_get(SpriteObject* self, MethodEnv* env) { return numberOf(env, self, "m_nWidth"); }
void iosRadioSlider_width_set(SpriteObject* self, double value, MethodEnv* env)
{
    setNumber(env, self, "m_nWidth", value);
}
double iosRadioSlider_height_get(SpriteObject* self, MethodEnv* env) { return numberOf(env, self, "m_nHeight"); }
void iosRadioSlider_height_set(SpriteObject* self, double value, MethodEnv* env)
{
    setNumber(env, self, "m_nHeight", value);
}

void iosRadioSlider_StartThumbDrag(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    setNumber(env, self, "m_nStartDragX", numberAt(env, slider(env, self), "mouseX"));
    setAtom(env, self, "m_bDragged", mvmplus::falseAtom);
    listen(env, self->toAtom(), "enterFrame", self, "UpdateThumbPosition");
    listen(env, stageOrSelf(env, self), "mouseUp", self, "EndThumbDrag");
    if (event)
        callMethod(env, event->toAtom(), "stopImmediatePropagation");
}

void iosRadioSlider_UpdateThumbPosition(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double start = numberOf(env, self, "m_nStartDragX");
    if (numberAt(env, slider(env, self), "mouseX") != start)
        setAtom(env, self, "m_bDragged", mvmplus::trueAtom);
    double x = numberAt(env, self->toAtom(), "mouseX") - start;
    setNumberAt(env, slider(env, self), "x", std::clamp(x, static_cast<double>(intOf(env, self, "MIN_XPOS")), 0.0));
}

void iosRadioSlider_EndThumbDrag(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    unlisten(env, self->toAtom(), "enterFrame", self, "UpdateThumbPosition");
    unlisten(env, stageOrSelf(env, self), "mouseUp", self, "EndThumbDrag");
    Atom part = slider(env, self);
    int32_t minimum = intOf(env, self, "MIN_XPOS");
    if (mvmplus::atomToBoolean(atomOf(env, self, "m_bDragged"))) {
        double x = numberAt(env, self->toAtom(), "mouseX") - numberOf(env, self, "m_nStartDragX");
        setNumberAt(env, part, "x", x < minimum * 0.5 ? minimum : 0);
    } else {
        setNumberAt(env, part, "x", numberAt(env, part, "x") == 0 ? minimum : 0);
    }
    bool yes = numberAt(env, part, "x") == 0;
    if (yes == flagOf(env, self, "m_bSelected"))
        return;
    setFlag(env, self, "m_bSelected", yes);
    dispatchEvent(env, self->toAtom(), plainEvent(env, "updatestate"));
}

bool iosRadioSlider_Selected_get(SpriteObject* self, MethodEnv* env) { return flagOf(env, self, "m_bSelected"); }

void iosRadioSlider_Selected_set(SpriteObject* self, bool value, MethodEnv* env)
{
    setFlag(env, self, "m_bSelected", value);
    Atom part = slider(env, self);
    if (!isNothing(part))
        setNumberAt(env, part, "x", value ? 0 : intOf(env, self, "MIN_XPOS"));
}

void iosRadioSlider_Destroy(SpriteObject* self, MethodEnv* env)
{
    removeAllChildren(env, self->toAtom());
    unlisten(env, atomOf(env, self, "m_spClickArea"), "mouseDown", self, "StartThumbDrag");
    for (const char* name : { "m_tfYes", "m_tfNo" }) {
        Atom text = atomOf(env, self, name);
        if (!isNothing(text))
            callMethod(env, text, "Destroy");
    }
    for (const char* name : { "m_spClickArea", "m_spSlider", "m_spSliderMask", "m_tfYes", "m_tfNo" })
        setAtom(env, self, name, mvmplus::nullObjectAtom);
}

// ---- iosFavorite ----

void iosFavorite_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(env, self, "EVT_UPDATE_STATE", textAtom(env, "updatestate"));
}

void iosFavorite_constructor(SpriteObject* self, MethodEnv* env)
{
    tapestry::triggers::constructBase(env, self, {});
    Atom grey = picture(env, "favorite_grey.png");
    Atom yellow = picture(env, "favorite_yellow.png");
    for (Atom star : { grey, yellow }) {
        setProperty(env, star, "mouseEnabled", mvmplus::falseAtom);
        setProperty(env, star, "mouseChildren", mvmplus::falseAtom);
    }
    setAtom(env, self, "m_spFavorite", grey);
    setAtom(env, self, "m_spUnfavorite", yellow);
    Atom area = newSprite(env);
    fillRect(env, area, 0xFF0000, 0, -kClickMargins, -kClickMargins, kIconWidth + 2 * kClickMargins,
        kIconHeight + 2 * kClickMargins);
    setAtom(env, self, "m_spClickArea", area);
    callMethod(env, grey, "LoadImage");
    callMethod(env, yellow, "LoadImage");
    listen(env, area, "click", self, "ToggleClicked");
    addChild(env, self->toAtom(), grey);
    addChild(env, self->toAtom(), area);
}

double iosFavorite_width_get(SpriteObject*, MethodEnv*) { return kIconWidth; }
double iosFavorite_height_get(SpriteObject*, MethodEnv*) { return kIconHeight; }

void iosFavorite_ToggleClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosFavorite_Selected_set(self, !flagOf(env, self, "m_bSelected"), env);
    dispatchEvent(env, self->toAtom(), plainEvent(env, "updatestate"));
}

bool iosFavorite_Selected_get(SpriteObject* self, MethodEnv* env) { return flagOf(env, self, "m_bSelected"); }

void iosFavorite_Selected_set(SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == flagOf(env, self, "m_bSelected"))
        return;
    setFlag(env, self, "m_bSelected", value);
    if (value)
        showStar(env, self, "m_spUnfavorite", "m_spFavorite");
    else
        showStar(env, self, "m_spFavorite", "m_spUnfavorite");
}

void iosFavorite_Destroy(SpriteObject* self, MethodEnv* env)
{
    removeAllChildren(env, self->toAtom());
    unlisten(env, atomOf(env, self, "m_spClickArea"), "click", self, "ToggleClicked");
    setAtom(env, self, "m_spFavorite", mvmplus::nullObjectAtom);
    setAtom(env, self, "m_spUnfavorite", mvmplus::nullObjectAtom);
}

// ---- iosDownloadProgress ----

void iosDownloadProgress_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(env, self, "EVT_DOWNLOAD_CANCELLED", textAtom(env, "download_cancelled"));
}

void iosDownloadProgress_constructor(SpriteObject* self, MethodEnv* env)
{
    tapestry::triggers::constructBase(env, self, {});
    Atom me = self->toAtom();
    Atom background = picture(env, "download_progress.png");
    setAtom(env, self, "m_spBg", background);
    callMethod(env, background, "LoadImage");
    addChild(env, me, background);
    Atom bar = newShape(env);
    setNumberAt(env, bar, "x", 1);
    setNumberAt(env, bar, "y", 13);
    setAtom(env, self, "m_shProgress", bar);
    addChild(env, me, bar);
    Atom cancel = newSprite(env);
    fillRect(env, cancel, 0xFF0000, 0, 0, 0, 30, 30);
    setNumberAt(env, cancel, "x", 149);
    setNumberAt(env, cancel, "y", -2);
    setAtom(env, self, "m_spCancel", cancel);
    listen(env, cancel, "click", self, "OnCancel");
    addChild(env, me, cancel);
    iosDownloadProgress_UpdateProgress(self, 1, env);
}

double iosDownloadProgress_width_get(SpriteObject*, MethodEnv*) { return kControlWidth; }
double iosDownloadProgress_height_get(SpriteObject*, MethodEnv*) { return kControlHeight; }

void iosDownloadProgress_UpdateProgress(SpriteObject* self, double fraction, MethodEnv* env)
{
    Atom g = graphicsOf(env, atomOf(env, self, "m_shProgress"));
    callMethod(env, g, "clear");
    fraction = std::min(fraction, 1.0);
    if (!(fraction > 0))
        return;
    double w = toInt(fraction * kProgressWidth);
    callMethod(env, g, "lineStyle",
        { num(env, 1), num(env, 0x529C2C), num(env, 1), mvmplus::trueAtom, textAtom(env, "normal"),
            mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, num(env, 3) });
    Atom fill = make(env, tapestry::course::LibraryRole::FrameFill,
        { num(env, 0x55A22E), num(env, 1), Ai(env, 0), num(env, 0x4B8E28), num(env, 1), Ai(env, 255) });
    setProperty(env, fill, "Rotation", Ai(env, 90));
    Atom art = roleClass(env, tapestry::course::LibraryRole::FrameArt);
    callMethod(env, art, "StartFill", { g, num(env, 0), num(env, 0), num(env, w), num(env, kProgressHeight), fill });
    callMethod(env, g, "drawRoundRect",
        { num(env, 0), num(env, 0), num(env, w), num(env, kProgressHeight), num(env, kProgressHeight) });
    callMethod(env, g, "endFill");
}

void iosDownloadProgress_OnCancel(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    dispatchEvent(env, self->toAtom(), plainEvent(env, "download_cancelled"));
}

} // namespace mvmplus::courseplayer::compiled
