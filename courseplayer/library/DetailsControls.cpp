// The course details card's small controls: iosRadioSlider (the YES/NO slide switch),
// iosFavorite (the star) and iosDownloadProgress (the bar of a running download with its cancel
// area). Each reports a change the learner made with a plain event; states set from code send none.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosDownloadProgress.h"
#include "generated/courseplayer/library/iosFavorite.h"
#include "generated/courseplayer/library/iosRadioSlider.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/courseplayer/library/Ids/iosDownloadProgress.h"
#include "generated/courseplayer/library/Ids/iosFavorite.h"
#include "generated/courseplayer/library/Ids/iosRadioSlider.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Slots/iosDownloadProgress.h"
#include "generated/courseplayer/library/Slots/iosFavorite.h"
#include "generated/courseplayer/library/Slots/iosRadioSlider.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

// The visible window of the slide switch; the click area and the mask are both drawn as this
// rounded rectangle. The corner ellipse of 28 exceeds the height of 27, so the two ends come out
// fully round.
constexpr double kMaskWidth = 78;
constexpr double kMaskHeight = 27;
constexpr double kMaskRadius = 28;

// The size the star reports. The click margin is added on all four sides, which gives a touch area
// of 32 by 30.
constexpr double kIconWidth = 22;
constexpr double kIconHeight = 20;
constexpr double kClickMargins = 5;

// The bar is at most 144 wide and starts at x = 1, so it ends at 145, just before the cancel area
// at 149.
constexpr double kControlWidth = 180;
constexpr double kControlHeight = 24;
constexpr double kProgressWidth = 144;
constexpr double kProgressHeight = 9;

// Gives null once iosRadioSlider_Destroy has run, so code that may run after that has to test the
// result.
Atom slider(MethodEnv* env, SpriteObject* self) { return A(slots<iosRadioSliderInstanceSlots>(env, self)->m_spSlider); }
// With the stage as the target, a mouse release outside the control still ends the drag. While the
// control is on no stage, the control itself stands in.
Atom stageOrSelf(MethodEnv* env, SpriteObject* self)
{
    Atom stage = get(env, api::Member::DisplayObject_stage, self->toAtom());
    return isNothing(stage) ? self->toAtom() : stage;
}

// With an alpha of 0 nothing is seen, but the filled shape still takes the mouse, which the
// switch's click area relies on.
void roundRect(MethodEnv* env, Atom shape, uint32_t colour, double alpha)
{
    Atom g = graphicsOf(env, shape);
    call(env, api::Member::Graphics_beginFill, g, num(env, colour), num(env, alpha));
    call(env, api::Member::Graphics_drawRoundRect, g, num(env, 0), num(env, 0), num(env, kMaskWidth),
        num(env, kMaskHeight), num(env, kMaskRadius));
    call(env, api::Member::Graphics_endFill, g);
}

// The size set here is not final, as "Autosize" is turned on afterwards. Redraw therefore reads
// the width and height back before it centres the text.
Atom label(MethodEnv* env, const char* text, uint32_t colour)
{
    Atom made = make(env, tapestry::course::LibraryRole::FrameText);
    setProperty(env, made, "Bold", mvmplus::trueAtom);
    setProperty(env, made, "Text", textAtom(env, text));
    setProperty(env, made, "TextFill", solidFill(env, colour));
    setProperty(env, made, "Size", Ai(env, 15));
    set(env, api::Member::DisplayObject_width, made, num(env, 58));
    set(env, api::Member::DisplayObject_height, made, num(env, kMaskHeight));
    setProperty(env, made, "Autosize", mvmplus::trueAtom);
    return made;
}

void showStar(MethodEnv* env, SpriteObject* self, Atom shown, Atom gone)
{
    // removeChild throws for an object that is not a child, so the parent is tested first.
    if (!isNothing(gone) && get(env, api::Member::DisplayObject_parent, gone) == self->toAtom())
        call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), gone);
    // The shown star becomes the topmost child, above the click area. Clicks still reach the area
    // because the constructor made both stars ignore the mouse.
    addChild(env, self->toAtom(), shown);
}

// The picture is made but not loaded; the caller starts "LoadImage" itself and can attach a
// listener before that.
Atom picture(MethodEnv* env, const char* name)
{
    Atom made = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, name) });
    return made;
}

} // namespace

// ---- iosRadioSlider ----

void iosRadioSlider_classInit(ClassClosure* self, MethodEnv* env)
{
    // The same text is written out again where EndThumbDrag sends the event, so the two have to
    // change together.
    tapestry::kit::storeString(
        self, &classSlots<iosRadioSliderClassSlots>(self)->EVT_UPDATE_STATE, newText(env, "updatestate"));
}

void iosRadioSlider_constructor(SpriteObject* self, MethodEnv* env)
{
    iosRadioSliderInstanceSlots* f = slots<iosRadioSliderInstanceSlots>(env, self);
    // The slider part is wider than its window: YES has 0 to 58 and NO has 70 to 128. Moved left
    // by 50, NO lies at 20 to 78, flush with the window's right edge. So x = 0 means YES and x =
    // MIN_XPOS means NO.
    f->MIN_XPOS = -50;
    f->TEXT_AREA_WIDTH = 58;
    f->DISABLED_OFFSET = 70;
    store(self, &f->m_bDragged, mvmplus::falseAtom);
    f->m_nWidth = kMaskWidth;
    f->m_nHeight = kMaskHeight;
    tapestry::kit::constructBase(env, self, {});
    // Without a retina screen NO rests one unit further left. The drag limit, the snap threshold
    // and the setter all read this field, so they follow.
    if (!retina(env))
        f->MIN_XPOS = -51;
    Atom part = newSprite(env);
    storeCoerced(self, &f->m_spSlider, part);
    addChild(env, self->toAtom(), part);
    Atom background = picture(env, "green_slider.png");
    storeCoerced(self, &f->m_spBg, background);
    // The listener is attached before the load starts, so the event cannot be missed however soon
    // it comes.
    listen(env, background, "ios_evt_loaded", self, Member::iosRadioSlider_OnBackgroundLoaded);
    callMethod(env, background, "LoadImage");
    Atom area = newSprite(env);
    storeCoerced(self, &f->m_spClickArea, area);
    // The click area is a child of the control, not of the slider, so it stays in place while the
    // slider moves below it and takes the press at either position.
    addChild(env, self->toAtom(), area);
    listen(env, area, "mouseDown", self, Member::iosRadioSlider_StartThumbDrag);
    Atom mask = newShape(env);
    storeCoerced(self, &f->m_spSliderMask, mask);
    addChild(env, self->toAtom(), mask);
}

void iosRadioSlider_OnBackgroundLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosRadioSlider_Redraw(self, env);
}

void iosRadioSlider_Redraw(SpriteObject* self, MethodEnv* env)
{
    iosRadioSliderInstanceSlots* f = slots<iosRadioSliderInstanceSlots>(env, self);
    Atom part = slider(env, self);
    // A background that finishes loading after Destroy finds the slider gone, and nothing is
    // built.
    if (isNothing(part))
        return;
    // The background goes in first so that both labels lie above it.
    addChild(env, part, f->m_spBg);
    roundRect(env, A(f->m_spClickArea), 0xFF0000, 0);
    Atom mask = A(f->m_spSliderMask);
    // For a mask the covered area counts; the alpha of 0.5 does not make the slider half
    // transparent.
    roundRect(env, mask, 0xFF0000, 0.5);
    set(env, api::Member::DisplayObject_mask, part, mask);
    // Each label is centred in a 58 wide area and cut to a whole number. A text 33 wide gives (58
    // - 33) * 0.5 = 12.5, so YES stands at 12 and NO, from 70 + 12.5, at 82.
    double area = f->TEXT_AREA_WIDTH;
    Atom yes = label(env, "YES", 0xFFFFFF);
    storeCoerced(self, &f->m_tfYes, yes);
    set(env, api::Member::DisplayObject_x, yes,
        num(env, toInt((area - toNumber(get(env, api::Member::DisplayObject_width, yes))) * 0.5)));
    set(env, api::Member::DisplayObject_y, yes,
        num(env, toInt((kMaskHeight - toNumber(get(env, api::Member::DisplayObject_height, yes))) * 0.5)));
    addChild(env, part, yes);
    Atom no = label(env, "NO", 0x888888);
    storeCoerced(self, &f->m_tfNo, no);
    set(env, api::Member::DisplayObject_x, no,
        num(env, toInt(f->DISABLED_OFFSET + (area - toNumber(get(env, api::Member::DisplayObject_width, no))) * 0.5)));
    set(env, api::Member::DisplayObject_y, no,
        num(env, toInt((kMaskHeight - toNumber(get(env, api::Member::DisplayObject_height, no))) * 0.5)));
    addChild(env, part, no);
}

double iosRadioSlider_width_get(SpriteObject* self, MethodEnv* env)
{
    return slots<iosRadioSliderInstanceSlots>(env, self)->m_nWidth;
}
// Only the reported number changes; the drawing keeps using the mask constants, so nothing is
// scaled.
void iosRadioSlider_width_set(SpriteObject* self, double value, MethodEnv* env)
{
    slots<iosRadioSliderInstanceSlots>(env, self)->m_nWidth = value;
}
double iosRadioSlider_height_get(SpriteObject* self, MethodEnv* env)
{
    return slots<iosRadioSliderInstanceSlots>(env, self)->m_nHeight;
}
void iosRadioSlider_height_set(SpriteObject* self, double value, MethodEnv* env)
{
    slots<iosRadioSliderInstanceSlots>(env, self)->m_nHeight = value;
}

void iosRadioSlider_StartThumbDrag(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosRadioSliderInstanceSlots* f = slots<iosRadioSliderInstanceSlots>(env, self);
    // The grab point is kept in the slider's own coordinates. The later steps subtract it from the
    // pointer's position in the control to find where the slider belongs.
    f->m_nStartDragX = toNumber(get(env, api::Member::DisplayObject_mouseX, slider(env, self)));
    // Cleared at each press, so a press without movement is treated as a tap by EndThumbDrag.
    store(self, &f->m_bDragged, mvmplus::falseAtom);
    // The slider follows the pointer by polling once per frame until EndThumbDrag removes this
    // listener.
    listen(env, self->toAtom(), "enterFrame", self, Member::iosRadioSlider_UpdateThumbPosition);
    listen(env, stageOrSelf(env, self), "mouseUp", self, Member::iosRadioSlider_EndThumbDrag);
    // Keeps the press from reaching further listeners, including those on the control's parents.
    if (event)
        call(env, api::Member::Event_stopImmediatePropagation, event->toAtom());
}

void iosRadioSlider_UpdateThumbPosition(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosRadioSliderInstanceSlots* f = slots<iosRadioSliderInstanceSlots>(env, self);
    double start = f->m_nStartDragX;
    // This must be tested before the slider moves: once it has followed the pointer, the pointer
    // is back over the grab point and the difference is gone. The flag is therefore set once and
    // stays set until the next press.
    if (toNumber(get(env, api::Member::DisplayObject_mouseX, slider(env, self))) != start)
        store(self, &f->m_bDragged, mvmplus::trueAtom);
    // Keeps the grab point under the pointer. Grabbed at 60 and now at 35 in the control, the
    // slider goes to -25; the clamp below holds it between MIN_XPOS and 0.
    double x = toNumber(get(env, api::Member::DisplayObject_mouseX, self->toAtom())) - start;
    set(env, api::Member::DisplayObject_x, slider(env, self),
        num(env, std::clamp(x, static_cast<double>(f->MIN_XPOS), 0.0)));
}

void iosRadioSlider_EndThumbDrag(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosRadioSliderInstanceSlots* f = slots<iosRadioSliderInstanceSlots>(env, self);
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosRadioSlider_UpdateThumbPosition);
    unlisten(env, stageOrSelf(env, self), "mouseUp", self, Member::iosRadioSlider_EndThumbDrag);
    Atom part = slider(env, self);
    int32_t minimum = f->MIN_XPOS;
    // A drag snaps to the nearer end: with a minimum of -50 the threshold is -25, so -26 goes to
    // -50 and -25 goes to 0. A tap, in the other branch, jumps to the opposite end from where the
    // slider rests.
    if (mvmplus::atomToBoolean(f->m_bDragged)) {
        double x = toNumber(get(env, api::Member::DisplayObject_mouseX, self->toAtom())) - f->m_nStartDragX;
        set(env, api::Member::DisplayObject_x, part, num(env, x < minimum * 0.5 ? minimum : 0));
    } else {
        set(env, api::Member::DisplayObject_x, part,
            num(env, toNumber(get(env, api::Member::DisplayObject_x, part)) == 0 ? minimum : 0));
    }
    // Both branches leave the slider at exactly 0 or at the minimum, so comparing with 0 is enough
    // to read the choice.
    bool yes = toNumber(get(env, api::Member::DisplayObject_x, part)) == 0;
    // A drag that falls back to where it began changes nothing and sends no event.
    if (yes == (f->m_bSelected != 0))
        return;
    // Stored before the event goes out, so a listener that reads Selected gets the new value.
    f->m_bSelected = yes;
    dispatchEvent(env, self->toAtom(), plainEvent(env, "updatestate"));
}

bool iosRadioSlider_Selected_get(SpriteObject* self, MethodEnv* env)
{
    return (slots<iosRadioSliderInstanceSlots>(env, self)->m_bSelected != 0);
}

void iosRadioSlider_Selected_set(SpriteObject* self, bool value, MethodEnv* env)
{
    iosRadioSliderInstanceSlots* f = slots<iosRadioSliderInstanceSlots>(env, self);
    // The value is kept even when the slider is already gone; otherwise the slider jumps to the
    // matching end without animation.
    f->m_bSelected = value;
    Atom part = slider(env, self);
    if (!isNothing(part))
        set(env, api::Member::DisplayObject_x, part, num(env, value ? 0 : f->MIN_XPOS));
}

void iosRadioSlider_Destroy(SpriteObject* self, MethodEnv* env)
{
    iosRadioSliderInstanceSlots* f = slots<iosRadioSliderInstanceSlots>(env, self);
    removeAllChildren(env, self->toAtom());
    unlisten(env, A(f->m_spClickArea), "mouseDown", self, Member::iosRadioSlider_StartThumbDrag);
    // The labels exist only after Redraw has run, so either may still be null here.
    for (Atom text : { f->m_tfYes, f->m_tfNo }) {
        if (!isNothing(text))
            callNamed(env, text, "Destroy"); // the frame's text (a role; its class is above this room)
    }
    // The null slider is what makes a late Redraw or Selected_set leave the display alone.
    storeCoerced(self, &f->m_spClickArea, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_spSlider, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_spSliderMask, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_tfYes, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_tfNo, mvmplus::nullObjectAtom);
}

// ---- iosFavorite ----

void iosFavorite_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::kit::storeString(
        self, &classSlots<iosFavoriteClassSlots>(self)->EVT_UPDATE_STATE, newText(env, "updatestate"));
}

void iosFavorite_constructor(SpriteObject* self, MethodEnv* env)
{
    iosFavoriteInstanceSlots* f = slots<iosFavoriteInstanceSlots>(env, self);
    tapestry::kit::constructBase(env, self, {});
    Atom grey = picture(env, "favorite_grey.png");
    Atom yellow = picture(env, "favorite_yellow.png");
    // The stars let clicks through to the area. Without this, the star that showStar puts on top
    // would swallow them.
    for (Atom star : { grey, yellow }) {
        set(env, api::Member::InteractiveObject_mouseEnabled, star, mvmplus::falseAtom);
        set(env, api::Member::DisplayObjectContainer_mouseChildren, star, mvmplus::falseAtom);
    }
    // The grey star sits in m_spFavorite and is shown while not selected; the yellow one sits in
    // m_spUnfavorite and is shown while selected.
    storeCoerced(self, &f->m_spFavorite, grey);
    storeCoerced(self, &f->m_spUnfavorite, yellow);
    Atom area = newSprite(env);
    // The area starts at -5, -5, so the margin reaches beyond the star on the left and top as
    // well.
    fillRect(env, area, 0xFF0000, 0, -kClickMargins, -kClickMargins, kIconWidth + 2 * kClickMargins,
        kIconHeight + 2 * kClickMargins);
    storeCoerced(self, &f->m_spClickArea, area);
    callMethod(env, grey, "LoadImage");
    callMethod(env, yellow, "LoadImage");
    listen(env, area, "click", self, Member::iosFavorite_ToggleClicked);
    addChild(env, self->toAtom(), grey);
    addChild(env, self->toAtom(), area);
}

// Fixed numbers, so the size does not depend on the picture having loaded and leaves out the click
// margin.
double iosFavorite_width_get(SpriteObject*, MethodEnv*) { return kIconWidth; }
double iosFavorite_height_get(SpriteObject*, MethodEnv*) { return kIconHeight; }

void iosFavorite_ToggleClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The setter swaps the stars but is silent; the event is sent here, after the new value is in
    // place, because the learner caused this change.
    iosFavorite_Selected_set(self, !(slots<iosFavoriteInstanceSlots>(env, self)->m_bSelected != 0), env);
    dispatchEvent(env, self->toAtom(), plainEvent(env, "updatestate"));
}

bool iosFavorite_Selected_get(SpriteObject* self, MethodEnv* env)
{
    return (slots<iosFavoriteInstanceSlots>(env, self)->m_bSelected != 0);
}

void iosFavorite_Selected_set(SpriteObject* self, bool value, MethodEnv* env)
{
    iosFavoriteInstanceSlots* f = slots<iosFavoriteInstanceSlots>(env, self);
    // Setting the present value again leaves the children and their order untouched.
    if (value == (f->m_bSelected != 0))
        return;
    f->m_bSelected = value;
    if (value)
        showStar(env, self, f->m_spUnfavorite, f->m_spFavorite);
    else
        showStar(env, self, f->m_spFavorite, f->m_spUnfavorite);
}

void iosFavorite_Destroy(SpriteObject* self, MethodEnv* env)
{
    iosFavoriteInstanceSlots* f = slots<iosFavoriteInstanceSlots>(env, self);
    removeAllChildren(env, self->toAtom());
    unlisten(env, A(f->m_spClickArea), "click", self, Member::iosFavorite_ToggleClicked);
    storeCoerced(self, &f->m_spFavorite, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_spUnfavorite, mvmplus::nullObjectAtom);
}

// ---- iosDownloadProgress ----

void iosDownloadProgress_classInit(ClassClosure* self, MethodEnv* env)
{
    // OnCancel sends this same text, and iosDownloadLocal listens for it as a literal; all three
    // must agree.
    tapestry::kit::storeString(self, &classSlots<iosDownloadProgressClassSlots>(self)->EVT_DOWNLOAD_CANCELLED,
        newText(env, "download_cancelled"));
}

void iosDownloadProgress_constructor(SpriteObject* self, MethodEnv* env)
{
    iosDownloadProgressInstanceSlots* f = slots<iosDownloadProgressInstanceSlots>(env, self);
    tapestry::kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    Atom background = picture(env, "download_progress.png");
    storeCoerced(self, &f->m_spBg, background);
    callMethod(env, background, "LoadImage");
    addChild(env, me, background);
    Atom bar = newShape(env);
    set(env, api::Member::DisplayObject_x, bar, num(env, 1));
    set(env, api::Member::DisplayObject_y, bar, num(env, 13));
    storeCoerced(self, &f->m_shProgress, bar);
    addChild(env, me, bar);
    Atom cancel = newSprite(env);
    // An invisible square of 30 by 30, placed at x 149 to 179, within the control's width of 180.
    // Vertically it reaches from -2 to 28, beyond the control's height on both sides.
    fillRect(env, cancel, 0xFF0000, 0, 0, 0, 30, 30);
    set(env, api::Member::DisplayObject_x, cancel, num(env, 149));
    set(env, api::Member::DisplayObject_y, cancel, num(env, -2));
    storeCoerced(self, &f->m_spCancel, cancel);
    listen(env, cancel, "click", self, Member::iosDownloadProgress_OnCancel);
    addChild(env, me, cancel);
    // The bar is drawn full until the first real value arrives; this also means the shape has to
    // be stored before this call.
    iosDownloadProgress_UpdateProgress(self, 1, env);
}

double iosDownloadProgress_width_get(SpriteObject*, MethodEnv*) { return kControlWidth; }
double iosDownloadProgress_height_get(SpriteObject*, MethodEnv*) { return kControlHeight; }

void iosDownloadProgress_UpdateProgress(SpriteObject* self, double fraction, MethodEnv* env)
{
    Atom g = graphicsOf(env, A(slots<iosDownloadProgressInstanceSlots>(env, self)->m_shProgress));
    // Clearing comes before the range test, so a fraction of 0 or less leaves an empty bar and not
    // the previous one.
    call(env, api::Member::Graphics_clear, g);
    fraction = std::min(fraction, 1.0);
    // Written as a negated test so that NaN, which passes through std::min unchanged, also ends
    // here with an empty bar.
    if (!(fraction > 0))
        return;
    // Cut to whole units: 0.5 gives 72, and 0.34 * 144 = 48.96 gives 48.
    double w = toInt(fraction * kProgressWidth);
    call(env, api::Member::Graphics_lineStyle, g, num(env, 1), num(env, 0x529C2C), num(env, 1), mvmplus::trueAtom,
        textAtom(env, "normal"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, num(env, 3));
    // The arguments come in threes of colour, alpha and position from 0 to 255. Turned by 90
    // degrees, the gradient runs down the bar instead of along it.
    Atom fill = make(env, tapestry::course::LibraryRole::FrameFill,
        { num(env, 0x55A22E), num(env, 1), Ai(env, 0), num(env, 0x4B8E28), num(env, 1), Ai(env, 255) });
    set(env, Member::wgIFill_Rotation, fill, Ai(env, 90));
    Atom art = roleClass(env, tapestry::course::LibraryRole::FrameArt);
    // The fill gets the same rectangle as the shape drawn next; a change to one has to be made to
    // the other.
    callMethod(env, art, "StartFill", { g, num(env, 0), num(env, 0), num(env, w), num(env, kProgressHeight), fill });
    call(env, api::Member::Graphics_drawRoundRect, g, num(env, 0), num(env, 0), num(env, w), num(env, kProgressHeight),
        num(env, kProgressHeight));
    call(env, api::Member::Graphics_endFill, g);
}

void iosDownloadProgress_OnCancel(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The control stops nothing itself. Whoever owns the download has to listen and cancel it.
    dispatchEvent(env, self->toAtom(), plainEvent(env, "download_cancelled"));
}

} // namespace mvmplus::courseplayer::compiled
