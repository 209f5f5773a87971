// iosButton and iosFrameButton: the push button of the library screens and the flat button of the
// player frame. Both hold a caption and an optional icon over an invisible click area, show a
// pressed drawing while pressed (the one drawing at child index 1), dim when disabled, and report a
// release over the click area (or Space or Enter) as "ios_btn_clicked". The push button draws one
// of three styles; the frame button draws only its pressed plate, has a selected look for its icon
// and, while the current slide is locked, shows the navigation-locked dialog instead of a click.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/frame/Ids/iosArt.h"
#include "generated/courseplayer/frame/Ids/iosButton.h"
#include "generated/courseplayer/frame/Ids/iosEventButton.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosFrameButton.h"
#include "generated/courseplayer/frame/Ids/iosIcon.h"
#include "generated/courseplayer/frame/Ids/iosLightboxButton.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosButton.h"
#include "generated/courseplayer/frame/Slots/iosFrameButton.h"
#include "generated/courseplayer/frame/Slots/iosLightboxButton.h"
#include "generated/courseplayer/frame/iosButton.h"
#include "generated/courseplayer/frame/iosFrameButton.h"
#include "generated/courseplayer/frame/iosLightboxButton.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// What differs between the three buttons' shared steps: their fields (the slot struct S, each
// button declaring the same names) and their own methods.
template <class S> struct ButtonKind;
// The shared templates know just the slot struct S; this table leads from it to the class's own
// members. Calling AdjustState and NotifyClicked through it lets the lightbox button add its blend
// mode and the frame button its lock check, while the press cycle stays common. A new kind of
// button needs its own entry.
#define TAPESTRY_BUTTON_KIND(Class)                                                                                    \
    template <> struct ButtonKind<Class##InstanceSlots> {                                                              \
        static constexpr const auto& HandleMouseDown = Member::Class##_HandleMouseDown;                                \
        static constexpr const auto& HandleMouseUp = Member::Class##_HandleMouseUp;                                    \
        static constexpr const auto& HandleKeyDown = Member::Class##_HandleKeyDown;                                    \
        static constexpr const auto& AdjustState = Member::Class##_AdjustState;                                        \
        static constexpr const auto& NotifyClicked = Member::Class##_NotifyClicked;                                    \
    };
TAPESTRY_BUTTON_KIND(iosButton)
TAPESTRY_BUTTON_KIND(iosFrameButton)
TAPESTRY_BUTTON_KIND(iosLightboxButton)
#undef TAPESTRY_BUTTON_KIND

// A field of the button (its own or the sprite base's), as a read or a store by name gives it.
template <class S, class T> Atom bField(MethodEnv* env, BaseObject* self, T S::*field)
{
    // The field is named by a pointer to member, so the same helper reaches the button's own
    // struct and, with iosSpriteInstanceSlots, the width, height and frame of the base. Whatever
    // type the field has, it comes back as an atom.
    return kit::slotValue(self, &(kit::slots<S>(env, self)->*field));
}
template <class S, class T> bool bFlag(MethodEnv* env, BaseObject* self, T S::*field)
{
    return atomToBoolean(bField(env, self, field));
}
template <class S, class T> double bNumber(MethodEnv* env, BaseObject* self, T S::*field)
{
    return kit::toNumber(bField(env, self, field));
}
template <class S, class T> std::u16string bText(MethodEnv* env, BaseObject* self, T S::*field)
{
    // A null text reads as the empty string, so callers can test for empty text or compare without
    // a separate null check.
    return kit::textOrEmpty(env, bField(env, self, field));
}
template <class S, class T> void bSet(MethodEnv* env, BaseObject* self, T S::*field, Atom value)
{
    kit::storeCoerced(self, &(kit::slots<S>(env, self)->*field), value);
}
template <class S, class T> void bSetText(MethodEnv* env, BaseObject* self, T S::*field, const char* value)
{
    bSet(env, self, field, kit::textAtom(env, value));
}

// The fields both buttons start with; the frame button's own ones are set by its constructor.
template <class S> void initialButtonFields(MethodEnv* env, BaseObject* self)
{
    // The three fitting flags start as false, which satisfies the rule that the setters keep
    // later: shrinking is never on together with wrapping or sizing to fit. The state starts as
    // "normal", matching the drawing that buildButton puts on show.
    Atom font = kit::getStatic(env, Member::iosUtils_static_FontName);
    bSet(env, self, &S::m_strFontName, font);
    bSet(env, self, &S::m_spText, nullObjectAtom);
    bSet(env, self, &S::m_spIcon, nullObjectAtom);
    bSetText(env, self, &S::m_strIconId, "");
    bSetText(env, self, &S::m_strIconAlign, "left");
    bSetText(env, self, &S::m_strText, "");
    bSet(env, self, &S::m_nTextSize, kit::Ai(env, 14));
    bSet(env, self, &S::m_bBold, trueAtom);
    bSet(env, self, &S::m_bWrapText, falseAtom);
    bSet(env, self, &S::m_bShrinkText, falseAtom);
    bSet(env, self, &S::m_bSizeToFit, falseAtom);
    bSet(env, self, &S::m_bEnabled, trueAtom);
    bSetText(env, self, &S::m_strState, "normal");
}

// The frame and lightbox buttons' start: text and icon margins 5, 0 and 6, their minimum size,
// the shared fields, neither selectable nor selected.
template <class S>
void initialSelectableButton(MethodEnv* env, BaseObject* self, S* s, int32_t minWidth, int32_t minHeight)
{
    // `s` and `self` are the same button, once as its slot struct and once as the object. The
    // minimum size comes from the caller, 76 by 29 for the frame button and 80 by 30 for the
    // lightbox button, and counts when the button sizes to its caption.
    s->MARGINX_TEXT = 5;
    s->MARGINY_TEXT = 0;
    s->MARGINX_ICON = 6;
    bSet(env, self, &S::m_nMinWidth, kit::Ai(env, minWidth));
    bSet(env, self, &S::m_nMinHeight, kit::Ai(env, minHeight));
    initialButtonFields<S>(env, self);
    bSet(env, self, &S::m_bSelectable, falseAtom);
    bSet(env, self, &S::m_bSelected, falseAtom);
}

// The icon's fill of a selectable button: light when selected.
template <class S> double selectedIconFill(MethodEnv* env, BaseObject* self)
{
    // The setter of Selected and the lightbox redraw use this function, while the frame button's
    // redraw spells out the same two colours. Change them together, or the icon would switch
    // colour at the next redraw.
    return bFlag(env, self, &S::m_bSelected) ? 0xEEEEEE : 0x7C7C7C;
}

// The click area, the two state drawings (the normal one shown) and the two listeners.
template <class S> void buildButton(MethodEnv* env, BaseObject* self)
{
    Atom area = kit::construct(env, api::Type::Sprite);
    Atom down = kit::construct(env, api::Type::Shape);
    Atom normal = kit::construct(env, api::Type::Shape);
    bSet(env, self, &S::m_spClickArea, area);
    bSet(env, self, &S::m_shDownState, down);
    bSet(env, self, &S::m_shNormalState, normal);
    // The order of adding matters: the click area becomes child 0 and the drawing child 1, the
    // index at which buttonAdjustState swaps drawings. The pressed drawing is created but not
    // added until a press. The base constructor must have run first, because children are added
    // here.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), area);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), normal);
    bSet(env, self, &S::m_shCurrentState, normal);
    // Presses are heard on the click area and keys on the button itself. No release listener is
    // set here; buttonMouseDown adds it for the length of one press.
    fr::listenOwn(env, self, area, "mouseDown", ButtonKind<S>::HandleMouseDown);
    fr::listenOwn(env, self, self->toAtom(), "keyDown", ButtonKind<S>::HandleKeyDown);
}

template <class S> void adjustButton(MethodEnv* env, BaseObject* self)
{
    // The call goes through the class's member instead of straight to buttonAdjustState, so that
    // extra work in a class's own AdjustState is not bypassed.
    kit::call(env, ButtonKind<S>::AdjustState, self->toAtom());
}

template <class S> void buttonAdjustState(MethodEnv* env, BaseObject* self)
{
    bool enabled = bFlag(env, self, &S::m_bEnabled);
    kit::set(env, api::Member::DisplayObject_alpha, self->toAtom(), kit::num(env, enabled ? 1 : 0.5));
    // Being disabled wins over the state: a button that is disabled while pressed shows its normal
    // drawing at half opacity, although m_strState still says "down".
    bool down = enabled && bText(env, self, &S::m_strState) == u"down";
    Atom shown = bField(env, self, down ? &S::m_shDownState : &S::m_shNormalState);
    Atom current = bField(env, self, &S::m_shCurrentState);
    // removeChild throws for an object that is not a child of the container, so the parent is
    // compared first.
    if (!kit::isNothing(current) && kit::get(env, api::Member::DisplayObject_parent, current) == self->toAtom())
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), current);
    // With the old drawing gone, index 1 puts the new one above the click area and below the
    // caption and icon, which are added later. Adding it at the end instead would cover the text.
    // If the drawing has not changed, it is taken out and put back in the same place.
    kit::call(env, api::Member::DisplayObjectContainer_addChildAt, self->toAtom(), shown, kit::num(env, 1));
    bSet(env, self, &S::m_shCurrentState, shown);
}

template <class S> void buttonKeyDown(MethodEnv* env, BaseObject* self, BaseObject* event)
{
    // Without an event the code is 0, which matches neither key. A key click leaves the state
    // alone, so no pressed drawing is shown for it.
    double code = event ? kit::toNumber(kit::get(env, api::Member::KeyboardEvent_keyCode, event->toAtom())) : 0;
    if (code == 32 || code == 13)
        kit::call(env, ButtonKind<S>::NotifyClicked, self->toAtom());
}

template <class S> void buttonMouseOut(MethodEnv* env, BaseObject* self)
{
    // A press in progress keeps its pressed look when the pointer leaves. The release is caught on
    // the stage, and buttonMouseUp then resets the state wherever the pointer is.
    if (bText(env, self, &S::m_strState) == u"down")
        return;
    bSetText(env, self, &S::m_strState, "normal");
    adjustButton<S>(env, self);
}

template <class S> void buttonMouseDown(MethodEnv* env, BaseObject* self)
{
    // A disabled button stops here, before the state changes or a release listener is added, so
    // the mouse cannot start a click on it.
    if (!bFlag(env, self, &S::m_bEnabled))
        return;
    bSetText(env, self, &S::m_strState, "down");
    adjustButton<S>(env, self);
    // The release is listened for on the stage because it may happen outside the button. A
    // listener on the button alone would miss that release and leave it looking pressed.
    fr::listenOwn(env, self, kit::get(env, api::Member::DisplayObject_stage, self->toAtom()), "mouseUp",
        ButtonKind<S>::HandleMouseUp);
}

template <class S> void buttonMouseUp(MethodEnv* env, BaseObject* self, BaseObject* event)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    // The listener is taken off before the click is reported, so the release handling for this
    // press is over by the time other code reacts to the click. The next press adds it again.
    fr::unlistenOwn(env, self, stage, "mouseUp", ButtonKind<S>::HandleMouseUp);
    bSetText(env, self, &S::m_strState, "normal");
    // If the button has left the stage during the press, the state field still returns to
    // "normal", but the drawings are not swapped.
    if (!kit::isNothing(stage))
        adjustButton<S>(env, self);
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    // The click counts when the release lands on this button's own click area. Pressing here and
    // letting go elsewhere just restores the look, which gives the user a way to cancel.
    if (!kit::isNothing(target) && target == bField(env, self, &S::m_spClickArea))
        kit::call(env, ButtonKind<S>::NotifyClicked, self->toAtom());
}

void dispatchClicked(MethodEnv* env, BaseObject* self)
{
    tapestry::frame::dispatchNew(env, self->toAtom(), Type::iosEventButton, "ios_btn_clicked");
}

// A text setter: store and queue only when the value differs.
template <class S, class T> void setTextField(MethodEnv* env, BaseObject* self, T S::*field, String* value)
{
    // Null and empty text compare as equal, so setting null on an empty field neither stores nor
    // queues anything. For a real change the redraw is queued, not run at once, so the caption and
    // icon follow later.
    std::u16string next = value ? kit::units(value) : std::u16string();
    if (next == bText(env, self, field))
        return;
    bSet(env, self, field, kit::A(value));
    fr::queueRedraw(env, self);
}

template <class S> void setWrapText(MethodEnv* env, BaseObject* self, bool value)
{
    // Switching wrapping on switches shrinking off, but sizing to fit may stay on. Switching it
    // off does not bring back a flag that it cleared. The redraw is queued even when the value is
    // unchanged.
    if (value != bFlag(env, self, &S::m_bWrapText)) {
        bSet(env, self, &S::m_bWrapText, kit::A(value));
        if (value)
            bSet(env, self, &S::m_bShrinkText, falseAtom);
    }
    fr::queueRedraw(env, self);
}

template <class S> void setShrinkText(MethodEnv* env, BaseObject* self, bool value)
{
    if (value != bFlag(env, self, &S::m_bShrinkText)) {
        bSet(env, self, &S::m_bShrinkText, kit::A(value));
        // Shrinking excludes both other modes, and the last one switched on wins. For example,
        // SizeToFit = true and then ShrinkText = true leaves just shrinking; setting SizeToFit to
        // true again clears ShrinkText.
        if (value) {
            bSet(env, self, &S::m_bWrapText, falseAtom);
            bSet(env, self, &S::m_bSizeToFit, falseAtom);
        }
    }
    fr::queueRedraw(env, self);
}

template <class S> void setSizeToFit(MethodEnv* env, BaseObject* self, bool value)
{
    if (value != bFlag(env, self, &S::m_bSizeToFit)) {
        bSet(env, self, &S::m_bSizeToFit, kit::A(value));
        // Only shrinking is cleared, since it would make the text follow the box while this mode
        // makes the box follow the text. Wrapping is left as it was.
        if (value)
            bSet(env, self, &S::m_bShrinkText, falseAtom);
    }
    fr::queueRedraw(env, self);
}

template <class S> void setEnabled(MethodEnv* env, BaseObject* self, bool value)
{
    if (value == bFlag(env, self, &S::m_bEnabled))
        return;
    bSet(env, self, &S::m_bEnabled, kit::A(value));
    // Enabling changes the opacity and the drawing shown, not the art or layout, so the state is
    // adjusted at once and no redraw is queued. An unchanged value returns earlier.
    adjustButton<S>(env, self);
}

// The caption made when missing and set up in the order the look needs; it is not yet sized.
template <class S> Atom prepareCaption(MethodEnv* env, BaseObject* self, double colour)
{
    Atom caption = bField(env, self, &S::m_spText);
    // The caption is created on the first redraw that needs it and reused afterwards. All its
    // properties are written again each time, which is why the button's setters can store a field
    // and queue a redraw without touching the caption.
    if (kit::isNothing(caption)) {
        caption = kit::construct(env, Type::iosText);
        bSet(env, self, &S::m_spText, caption);
    }
    kit::set(env, Member::iosText_Text, caption, bField(env, self, &S::m_strText));
    kit::set(env, Member::iosText_Font, caption, bField(env, self, &S::m_strFontName));
    kit::set(env, Member::iosText_Wrap, caption, bField(env, self, &S::m_bWrapText));
    kit::set(env, Member::iosText_Autosize, caption, bField(env, self, &S::m_bSizeToFit));
    kit::set(env, Member::iosText_ShrinkToFit, caption, bField(env, self, &S::m_bShrinkText));
    kit::set(env, Member::iosText_TextFill, caption, fr::solidFill(env, colour));
    kit::set(env, Member::iosText_ShadowFill, caption, fr::solidFill(env, 0x151515));
    kit::set(env, Member::iosText_Bold, caption, bField(env, self, &S::m_bBold));
    kit::set(env, Member::iosText_Size, caption, bField(env, self, &S::m_nTextSize));
    kit::set(env, Member::iosText_VAlign, caption, kit::textAtom(env, "center"));
    kit::set(env, Member::iosText_Align, caption, kit::textAtom(env, "left"));
    return caption;
}

// Sizes the button to the caption (within the minimums) when it sizes to fit, then the caption to
// the button; the caption redraws at once.
template <class S>
void fitCaption(MethodEnv* env, BaseObject* self, Atom caption, double iconSpace, double marginX, double marginY)
{
    if (bFlag(env, self, &S::m_bSizeToFit)) {
        // The caption's own size is read here, before it is overwritten below. With an icon space
        // of 22, a caption 60 wide and a margin of 6 the width is 22 + 60 + 12 = 94, which beats a
        // minimum of 80. A caption 20 high gives way to a minimum height of 33.
        double w = iconSpace + kit::toNumber(kit::get(env, Member::iosSprite_width, caption)) + 2 * marginX;
        double h = kit::toNumber(kit::get(env, Member::iosSprite_height, caption)) + 2 * marginY;
        w = std::max(w, bNumber(env, self, &S::m_nMinWidth));
        h = std::max(h, bNumber(env, self, &S::m_nMinHeight));
        // The size is stored directly in the base's fields, so Redraw must read width and height
        // after this step, not before it. Without sizing to fit, these fields keep the size that
        // was set from outside.
        bSet(env, self, &iosSpriteInstanceSlots::m_nWidth, kit::num(env, w));
        bSet(env, self, &iosSpriteInstanceSlots::m_nHeight, kit::num(env, h));
    }
    // The caption gets what the icon space and both margins leave. At width 94 that is 94 - 34 =
    // 60 again; when the minimum of 80 wins over a short text without an icon, it is 80 - 12 = 68,
    // wider than the text.
    kit::set(env, Member::iosSprite_width, caption,
        kit::num(env, bNumber(env, self, &iosSpriteInstanceSlots::m_nWidth) - (iconSpace + 2 * marginX)));
    kit::set(env, Member::iosSprite_height, caption,
        kit::num(env, bNumber(env, self, &iosSpriteInstanceSlots::m_nHeight) - 2 * marginY));
    // The redraw cannot wait for the queue, because the text height and width are read straight
    // afterwards to place the caption and the icon.
    kit::call(env, Member::iosText_Redraw, caption);
    // Adding a child that is already there moves it to the top. Since Redraw prepares the icon
    // first, the caption ends up above it each time.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), caption);
}

// The icon made when missing, given its id and normal fill (and shadow when `shadow` is set), and
// added; answers the icon's space: the gap and its width.
template <class S> Atom prepareIcon(MethodEnv* env, BaseObject* self, double fill, const double* shadow)
{
    Atom icon = bField(env, self, &S::m_spIcon);
    if (kit::isNothing(icon)) {
        icon = kit::construct(env, Type::iosIcon);
        bSet(env, self, &S::m_spIcon, icon);
    }
    kit::set(env, Member::iosIcon_IconId, icon, bField(env, self, &S::m_strIconId));
    kit::set(env, Member::iosIcon_IconFill, icon, fr::solidFill(env, fill));
    // A null shadow leaves the icon's shadow fill as it was. The frame and lightbox buttons pass
    // null while they are selectable.
    if (shadow)
        kit::set(env, Member::iosIcon_ShadowFill, icon, fr::solidFill(env, *shadow));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), icon);
    // The caller gets the icon itself and works out the space from its display width plus the
    // layout's gap. With an icon 16 wide and a gap of 6 that is 22.
    return icon;
}

double integralPart(double value) { return std::trunc(value); }

// How a button lays its caption and icon out: the caption's margin (also the least x of an icon
// beside it), the gap between icon and caption, the step added to the centred y of the icon and of
// a caption sized to fit, and whether an icon aligned neither "left" nor "right" is centred (else
// it goes to the right of the caption).
struct ButtonLayout {
    double textMargin;
    double iconGap;
    double offsetY;
    bool centreUnaligned;
};

// A negative step moves the content up and a positive one down: the push button uses -1, the
// lightbox button 1 and the frame button 0.
double buttonOffset(double y, const ButtonLayout& layout) { return layout.offsetY != 0 ? y + layout.offsetY : y; }

// The caption made in the colour and fitted beside the icon's space; a caption sized to fit is
// centred from top to bottom.
template <class S>
Atom fittedCaption(MethodEnv* env, BaseObject* self, double colour, double iconSpace, const ButtonLayout& layout)
{
    Atom caption = prepareCaption<S>(env, self, colour);
    fitCaption<S>(env, self, caption, iconSpace, layout.textMargin, 0);
    // A height of 33 and a text height of 18 give 7.5, rounded up to 8, and the push button's step
    // of -1 makes it 7. Without sizing to fit, y is not set here; the caption then spans the
    // button's height and centres its text itself through VAlign.
    if (bFlag(env, self, &S::m_bSizeToFit))
        kit::set(env, api::Member::DisplayObject_y, caption,
            kit::num(env,
                buttonOffset(std::ceil((bNumber(env, self, &iosSpriteInstanceSlots::m_nHeight)
                                           - kit::toNumber(kit::get(env, Member::iosText_TextHeight, caption)))
                                 * 0.5),
                    layout)));
    return caption;
}

// Places the icon sprite centred from top to bottom in the button of w x h, and across it the
// caption or the icon alone centred, or the two side by side, centred as a pair and the icon on the
// side its alignment names.
template <class S>
void placeCaptionAndIcon(MethodEnv* env, BaseObject* self, Atom caption, bool hasText, Atom icon, bool hasIcon,
    double w, double h, const ButtonLayout& layout)
{
    // The icon is taken from the field, not from the `icon` argument, so one kept from an earlier
    // redraw is positioned too. In a button 33 high an icon 16 high gives 8.5, cut to 8, and the
    // layout's step is added after that.
    Atom iconSprite = bField(env, self, &S::m_spIcon);
    if (!kit::isNothing(iconSprite))
        kit::set(env, api::Member::DisplayObject_y, iconSprite,
            kit::num(env,
                buttonOffset(
                    integralPart(
                        (h - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, iconSprite))) * 0.5),
                    layout)));
    // This is true when exactly one of the two is present. It is centred by its display width and
    // the icon alignment plays no part: an icon 16 wide in a button of 80 goes to x = 32.
    if (hasText != hasIcon) {
        Atom only = hasText ? caption : icon;
        kit::set(env, api::Member::DisplayObject_x, only,
            kit::num(
                env, integralPart((w - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, only))) * 0.5)));
        return;
    }
    if (!hasText)
        return;
    double iconWidth = kit::toNumber(kit::get(env, Member::iosSprite_width, icon));
    // `start` is the left edge of the centred pair, with 2 added to the text width. For a width of
    // 120, an icon of 16, a gap of 6 and a text of 50 the pair takes 74, so it starts at 23.
    double start = integralPart(
        (w - (iconWidth + layout.iconGap + (kit::toNumber(kit::get(env, Member::iosText_TextWidth, caption)) + 2)))
        * 0.5);
    std::u16string align = bText(env, self, &S::m_strIconAlign);
    if (align == u"left") {
        // With those numbers the icon goes to 23 and the caption to 23 + 16 + 6 = 45. The margin
        // holds the icon back when space is short: at a width of 80 the start would be 3, so a
        // margin of 6 puts the icon at 6 and the caption at 28.
        double x = std::max(start, layout.textMargin);
        kit::set(env, api::Member::DisplayObject_x, icon, kit::num(env, x));
        kit::set(env, api::Member::DisplayObject_x, caption, kit::num(env, x + iconWidth + layout.iconGap));
    } else if (!layout.centreUnaligned || align == u"right") {
        // The icon is placed from the right edge: 120 - 23 - 16 = 81, which is the gap of 6 after
        // the 52 that the text takes from 23. The textMargin limit is not applied on this side.
        kit::set(env, api::Member::DisplayObject_x, caption, kit::num(env, start));
        kit::set(env, api::Member::DisplayObject_x, icon, kit::num(env, w - start - iconWidth));
    } else {
        kit::set(env, api::Member::DisplayObject_x, caption, kit::num(env, start));
        // The icon is centred in the whole button while the caption keeps the start worked out for
        // a pair. For a width of 120 and an icon of 16 the icon goes to 52, in the same area as
        // the text.
        kit::set(env, api::Member::DisplayObject_x, icon, kit::num(env, (w - iconWidth) * 0.5));
    }
}

template <class S> void clearGraphics(MethodEnv* env, BaseObject* self)
{
    // The shapes and the click area survive from one redraw to the next, so old art would show
    // through and an old, larger click area would keep catching the mouse. All three must be
    // cleared before the new size is drawn.
    for (Atom part : { bField(env, self, &S::m_shNormalState), bField(env, self, &S::m_shDownState),
             bField(env, self, &S::m_spClickArea) })
        kit::call(env, api::Member::Graphics_clear, fr::graphicsOf(env, part));
}

// ---- the push button's styles ----

struct Gradient {
    // The members are in the order in which fillOf passes them on to fr::gradientFill. The drawing
    // code fills this struct by position, so a changed order would have to be carried into all its
    // initialisers.
    double c1, a1, r1, c2, a2, r2;
};

Atom fillOf(MethodEnv* env, const Gradient& g) { return fr::gradientFill(env, { g.c1, g.a1, g.r1, g.c2, g.a2, g.r2 }); }

// One state of the glossy styles: the bevel (when given), both halves, the border and the highlight.
void drawGlossy(MethodEnv* env, Atom graphics, double w, double h, const Gradient* bevel, const Gradient& top,
    const Gradient& bottom, const Gradient& border, const Gradient& highlight)
{
    // One pixel row at the bottom is kept out of the body. At a height of 33 `half` is 16: the
    // upper part covers 0 to 16, the lower part 16 to 32, and the border is 32 high.
    double half = (h - 1) * 0.5;
    // The bevel is drawn first because the body covers most of it. At a height of 33 it reaches
    // from 29 to 33 and the body ends at 32, so its last row stays visible. The four flags round
    // the bottom corners alone, with radius 6 and border 1.
    if (bevel)
        fr::drawArt(env, Member::iosArt_static_DrawRoundCornerBorderFill, graphics, fillOf(env, *bevel), 0, h - 4, w, 4,
            0, 0, 1, 1, 6, 1);
    fr::drawArt(
        env, Member::iosArt_static_DrawRoundCornerFillRect, graphics, fillOf(env, top), 0, 0, w, half, 1, 1, 0, 0, 7);
    fr::drawArt(env, Member::iosArt_static_DrawRoundCornerFillRect, graphics, fillOf(env, bottom), 0, half, w, half, 0,
        0, 1, 1, 7);
    fr::drawArt(env, Member::iosArt_static_DrawRoundBorderFill, graphics, fillOf(env, border), 0, 0, w, h - 1, 7, 1);
    // The highlight comes last, on top of the border's inner side: one pixel in from the left,
    // right and top, 4 high, with just the upper corners rounded. Its radius of 6 is one less than
    // that of the border around it.
    fr::drawArt(env, Member::iosArt_static_DrawRoundCornerBorderFill, graphics, fillOf(env, highlight), 1, 1, w - 2, 4,
        1, 1, 0, 0, 6, 1);
}

template <class S> void drawPushStyle(MethodEnv* env, BaseObject* self, double w, double h)
{
    std::u16string style = bText(env, self, &S::m_strStyle);
    Atom normal = fr::graphicsOf(env, bField(env, self, &S::m_shNormalState));
    Atom down = fr::graphicsOf(env, bField(env, self, &S::m_shDownState));
    // The pressed drawing uses the same two colours in reverse order, so the light end moves from
    // one side to the other and the plate appears pushed in.
    if (style == u"flat") {
        fr::drawArt(env, Member::iosArt_static_DrawRoundFillRect, normal,
            fr::gradientFill(env, { 0x4E535B, 1, 0, 0x292C30, 1, 255 }), 0, 0, w, h, 7);
        fr::drawArt(env, Member::iosArt_static_DrawRoundFillRect, down,
            fr::gradientFill(env, { 0x292C30, 1, 0, 0x4E535B, 1, 255 }), 0, 0, w, h, 7);
        Atom caption = bField(env, self, &S::m_spText);
        // This overrides the y set earlier, also for a caption that was not sized to fit, and
        // applies no layout step. At a height of 33 and a text height of 18 the flat style puts
        // the caption at 8, where fittedCaption gave 7.
        if (!bText(env, self, &S::m_strText).empty() && !kit::isNothing(caption))
            kit::set(env, api::Member::DisplayObject_y, caption,
                kit::num(
                    env, std::ceil((h - kit::toNumber(kit::get(env, Member::iosText_TextHeight, caption))) * 0.5)));
        return;
    }
    if (style == u"delete") {
        drawGlossy(env, normal, w, h, nullptr, { 0xDB8389, 1, 46, 0xD05761, 1, 232 },
            { 0xBD1421, 1, 23, 0xBC1421, 1, 209 }, { 0x5C393C, 1, 0, 0x8F0F19, 1, 255 },
            { 0xAD6A70, 1, 63, 0xD17E84, 0, 191 });
        drawGlossy(env, down, w, h, nullptr, { 0xDB8389, 1, 46, 0xD05761, 1, 255 },
            { 0xBD1421, 1, 23, 0xBC1421, 1, 170 }, { 0x5C393C, 1, 0, 0x8F0F19, 1, 255 },
            { 0xAD6A70, 1, 63, 0xD17E84, 0, 191 });
        // The pressed state gets a black layer at 0.3 opacity over the finished drawing. It spans
        // the full height with all four corners rounded at 7, like the body, so it does not stick
        // out at the corners. It has to be drawn after drawGlossy.
        fr::drawArt(env, Member::iosArt_static_DrawRoundCornerFillRect, down,
            fr::gradientFill(env, { 0x000000, 0.3, 0 }), 0, 0, w, h, 1, 1, 1, 1, 7);
        return;
    }
    // Any style other than "flat" and "delete" ends up here, including the constructor's "default"
    // and names that are not known. This is also the one style whose drawings have a bevel.
    const Gradient normalBevel { 0x404245, 0.5, 0, 0x404245, 1, 127 };
    const Gradient downBevel { 0x3D4242, 0.5, 0, 0x3D4242, 1, 127 };
    drawGlossy(env, normal, w, h, &normalBevel, { 0x5D636B, 1, 46, 0x484E54, 1, 232 },
        { 0x35393D, 1, 23, 0x292B2E, 1, 209 }, { 0x39353D, 1, 0, 0x000000, 1, 255 },
        { 0x747B85, 1, 63, 0x747B85, 0, 191 });
    drawGlossy(env, down, w, h, &downBevel, { 0x35393E, 1, 46, 0x464B50, 1, 255 },
        { 0x35393D, 1, 23, 0x3D4247, 1, 170 }, { 0x141517, 1, 0, 0x141517, 1, 255 },
        { 0x3B3F45, 1, 63, 0x3B3F45, 0, 191 });
}

} // namespace

// ---- iosButton ----

void iosButton_classInit(ClassClosure*, MethodEnv*) { }

void iosButton_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* style, MethodEnv* env)
{
    iosButtonInstanceSlots* s = kit::instanceSlots<iosButtonInstanceSlots>(self, env);
    s->MARGINX_TEXT = 6;
    s->MARGINY_TEXT = 0;
    bSet(env, self, &iosButtonInstanceSlots::m_nMinWidth, kit::Ai(env, 80));
    bSet(env, self, &iosButtonInstanceSlots::m_nMinHeight, kit::Ai(env, 33));
    initialButtonFields<iosButtonInstanceSlots>(env, self);
    // A null style becomes "default", which drawPushStyle handles in its last branch. The fields
    // are filled before the base constructor runs, and the children are built after it because
    // they are added to the finished sprite.
    bSet(env, self, &iosButtonInstanceSlots::m_strStyle, style ? kit::A(style) : kit::textAtom(env, "default"));
    iosSprite_constructor(self, frame, false, false, env);
    buildButton<iosButtonInstanceSlots>(env, self);
}

// The input handlers the three buttons share, on the press cycle of their kind; a font change
// redraws. (Space and Enter click also a disabled button.)
#define TAPESTRY_BUTTON_INPUT(Class)                                                                                   \
    void Class##_HandleKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)     \
    {                                                                                                                  \
        buttonKeyDown<Class##InstanceSlots>(env, self, event);                                                         \
    }                                                                                                                  \
    void Class##_HandleMouseOut(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)                  \
    {                                                                                                                  \
        buttonMouseOut<Class##InstanceSlots>(env, self);                                                               \
    }                                                                                                                  \
    void Class##_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)                 \
    {                                                                                                                  \
        buttonMouseDown<Class##InstanceSlots>(env, self);                                                              \
    }                                                                                                                  \
    void Class##_HandleMouseUp(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)        \
    {                                                                                                                  \
        buttonMouseUp<Class##InstanceSlots>(env, self, event);                                                         \
    }                                                                                                                  \
    void Class##_FontChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)                     \
    {                                                                                                                  \
        fr::queueRedraw(env, self);                                                                                    \
    }
// The selectable flag and the selected state of the frame and lightbox buttons; selecting
// recolours the icon at once, without a redraw.
#define TAPESTRY_BUTTON_SELECTION(Class)                                                                               \
    void Class##_Selectable_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)                              \
    {                                                                                                                  \
        bSet(env, self, &Class##InstanceSlots::m_bSelectable, kit::A(value));                                          \
    }                                                                                                                  \
    bool Class##_Selectable_get(tapestry::SpriteObject* self, MethodEnv* env)                                          \
    {                                                                                                                  \
        return bFlag(env, self, &Class##InstanceSlots::m_bSelectable);                                                 \
    }                                                                                                                  \
    bool Class##_Selected_get(tapestry::SpriteObject* self, MethodEnv* env)                                            \
    {                                                                                                                  \
        return bFlag(env, self, &Class##InstanceSlots::m_bSelected);                                                   \
    }                                                                                                                  \
    void Class##_Selected_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)                                \
    {                                                                                                                  \
        bSet(env, self, &Class##InstanceSlots::m_bSelected, kit::A(value));                                            \
        Atom icon = bField(env, self, &Class##InstanceSlots::m_spIcon);                                                \
        if (!kit::isNothing(icon))                                                                                     \
            kit::set(env, Member::iosIcon_IconFill, icon,                                                              \
                fr::solidFill(env, selectedIconFill<Class##InstanceSlots>(env, self)));                                \
        adjustButton<Class##InstanceSlots>(env, self);                                                                 \
    }

TAPESTRY_BUTTON_INPUT(iosButton)
void iosButton_AdjustState(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The push button adds nothing to the shared step, which sets the opacity and swaps the
    // drawings.
    buttonAdjustState<iosButtonInstanceSlots>(env, self);
}
void iosButton_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env) { dispatchClicked(env, self); }

// The getter can answer null where the setter's comparison treats null as empty. The four text
// properties share the rule in setTextField: an equal value does nothing, a different one queues a
// redraw.
#define TAPESTRY_BUTTON_TEXT(Class, Name, slot)                                                                        \
    String* Class##_##Name##_get(tapestry::SpriteObject* self, MethodEnv* env)                                         \
    {                                                                                                                  \
        return kit::textOrNull(env, bField(env, self, &Class##InstanceSlots::slot));                                   \
    }                                                                                                                  \
    void Class##_##Name##_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)                             \
    {                                                                                                                  \
        setTextField(env, self, &Class##InstanceSlots::slot, value);                                                   \
    }
// The setter is a parameter because each flag has its own consequences: three of them switch one
// another off and queue a redraw, while Enabled adjusts the state at once.
#define TAPESTRY_BUTTON_FLAG(Class, Name, slot, setter)                                                                \
    bool Class##_##Name##_get(tapestry::SpriteObject* self, MethodEnv* env)                                            \
    {                                                                                                                  \
        return bFlag(env, self, &Class##InstanceSlots::slot);                                                          \
    }                                                                                                                  \
    void Class##_##Name##_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)                                \
    {                                                                                                                  \
        setter<Class##InstanceSlots>(env, self, value);                                                                \
    }
// Setting a minimum stores the number and does not queue a redraw. It takes effect at the next
// one, and then just for a button that sizes to its caption, since fitCaption reads the minimums
// in that branch alone.
#define TAPESTRY_BUTTON_MINIMUM(Class, Name, slot)                                                                     \
    int32_t Class##_##Name##_get(tapestry::SpriteObject* self, MethodEnv* env)                                         \
    {                                                                                                                  \
        return static_cast<int32_t>(bNumber(env, self, &Class##InstanceSlots::slot));                                  \
    }                                                                                                                  \
    void Class##_##Name##_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)                             \
    {                                                                                                                  \
        bSet(env, self, &Class##InstanceSlots::slot, kit::Ai(env, value));                                             \
    }
// This list is expanded once for each of the three buttons, so the slot structs must all declare
// these field names. The helper macros have to stay defined until the last use near the end of the
// file.
#define TAPESTRY_BUTTON_SETTERS(Class)                                                                                 \
    TAPESTRY_BUTTON_TEXT(Class, FontName, m_strFontName)                                                               \
    TAPESTRY_BUTTON_TEXT(Class, IconId, m_strIconId)                                                                   \
    TAPESTRY_BUTTON_TEXT(Class, IconAlign, m_strIconAlign)                                                             \
    TAPESTRY_BUTTON_TEXT(Class, Text, m_strText)                                                                       \
    TAPESTRY_BUTTON_FLAG(Class, WrapText, m_bWrapText, setWrapText)                                                    \
    TAPESTRY_BUTTON_FLAG(Class, ShrinkText, m_bShrinkText, setShrinkText)                                              \
    TAPESTRY_BUTTON_FLAG(Class, SizeToFit, m_bSizeToFit, setSizeToFit)                                                 \
    TAPESTRY_BUTTON_FLAG(Class, Enabled, m_bEnabled, setEnabled)                                                       \
    TAPESTRY_BUTTON_MINIMUM(Class, MinWidth, m_nMinWidth)                                                              \
    TAPESTRY_BUTTON_MINIMUM(Class, MinHeight, m_nMinHeight)

TAPESTRY_BUTTON_SETTERS(iosButton)

void iosButton_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    // Content sits one pixel above the centre, margin and gap are both 6, and an icon alignment
    // other than "left" puts the icon to the right of the caption.
    constexpr ButtonLayout kLayout { 6, 6, -1, false };
    bool hasIcon = !bText(env, self, &iosButtonInstanceSlots::m_strIconId).empty();
    bool hasText = !bText(env, self, &iosButtonInstanceSlots::m_strText).empty();
    double iconSpace = 0;
    Atom icon = nullObjectAtom;
    if (hasIcon) {
        const double shadow = 0x000000;
        // The icon is prepared before the caption because its width decides how much room the
        // caption gets. It is white with a black shadow, whatever the button's style.
        icon = prepareIcon<iosButtonInstanceSlots>(env, self, 0xFFFFFF, &shadow);
        iconSpace = kLayout.iconGap + kit::toNumber(kit::get(env, api::Member::DisplayObject_width, icon));
    }
    // Without text no caption is made or fitted, so a button with just an icon keeps its current
    // size even when it is set to size to fit.
    Atom caption
        = hasText ? fittedCaption<iosButtonInstanceSlots>(env, self, 0xFFFFFF, iconSpace, kLayout) : nullObjectAtom;
    // The size is read after the caption has been fitted, since fitting may have changed it.
    // Layout, art and click area then all use the same two values.
    double w = bNumber(env, self, &iosSpriteInstanceSlots::m_nWidth);
    double h = bNumber(env, self, &iosSpriteInstanceSlots::m_nHeight);
    placeCaptionAndIcon<iosButtonInstanceSlots>(env, self, caption, hasText, icon, hasIcon, w, h, kLayout);
    clearGraphics<iosButtonInstanceSlots>(env, self);
    drawPushStyle<iosButtonInstanceSlots>(env, self, w, h);
    // An alpha of 0 makes the fill invisible, yet the area still catches the mouse, which no fill
    // at all would not do. It reaches one pixel beyond the button on each side: for 80 by 33 it is
    // 82 by 35, starting at -1.
    fr::drawArt(env, Member::iosArt_static_DrawRoundFillRect,
        fr::graphicsOf(env, bField(env, self, &iosButtonInstanceSlots::m_spClickArea)),
        fr::gradientFill(env, { 0xFF0000, 0, 0 }), -1, -1, w + 2, h + 2, 7);
}

// ---- iosFrameButton ----

void iosFrameButton_classInit(ClassClosure*, MethodEnv*) { }

void iosFrameButton_constructor(
    tapestry::SpriteObject* self, tapestry::SpriteObject* frame, bool ignoreSlideLock, MethodEnv* env)
{
    initialSelectableButton<iosFrameButtonInstanceSlots>(
        env, self, kit::instanceSlots<iosFrameButtonInstanceSlots>(self, env), 76, 29);
    bSet(env, self, &iosFrameButtonInstanceSlots::m_nTextFill, kit::num(env, 0xAEAEAE));
    // The lock setting comes from the creator of the button and is read at each click in
    // NotifyClicked. It and the text colour are set apart because the shared start does not cover
    // them.
    bSet(env, self, &iosFrameButtonInstanceSlots::m_bIgnoreSlideLock, kit::A(ignoreSlideLock));
    iosSprite_constructor(self, frame, false, false, env);
    buildButton<iosFrameButtonInstanceSlots>(env, self);
}

TAPESTRY_BUTTON_SELECTION(iosFrameButton)

void iosFrameButton_TextColor_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    // The number is brought into the unsigned 32-bit range before it is stored, so -1 becomes
    // 4294967295. Unlike the text setters, this one queues a redraw even for an equal colour.
    bSet(env, self, &iosFrameButtonInstanceSlots::m_nTextFill,
        kit::num(env, static_cast<double>(static_cast<uint32_t>(doubleToInt32(value)))));
    fr::queueRedraw(env, self);
}
double iosFrameButton_TextColor_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return bNumber(env, self, &iosFrameButtonInstanceSlots::m_nTextFill);
}

TAPESTRY_BUTTON_INPUT(iosFrameButton)
void iosFrameButton_AdjustState(tapestry::SpriteObject* self, MethodEnv* env)
{
    buttonAdjustState<iosFrameButtonInstanceSlots>(env, self);
}

// While the current slide is locked, a button that does not ignore the lock shows the
// navigation-locked dialog instead of reporting the click.
void iosFrameButton_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom frame = bField(env, self, &iosSpriteInstanceSlots::m_oFrame);
    if (!kit::isNothing(frame)) {
        // The slide is asked for at each click, so the check follows the slide shown at that
        // moment. Without a frame or a current slide there is nothing to hold the click back, and
        // it is reported as usual.
        Atom slide = kit::call(env, Member::iosFrame_GetCurrentSlide, frame);
        if (!kit::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_SlideLock, slide))
            && !bFlag(env, self, &iosFrameButtonInstanceSlots::m_bIgnoreSlideLock)) {
            kit::construct(env, Type::iosError, frame, kit::Ai(env, 11), kit::textAtom(env, ""));
            // The return is what suppresses "ios_btn_clicked": the dialog takes the place of the
            // event, and listeners are not told about the attempt.
            return;
        }
    }
    dispatchClicked(env, self);
}

TAPESTRY_BUTTON_SETTERS(iosFrameButton)

void iosFrameButton_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    // No step is added to the centred positions, and an alignment other than "left" or "right"
    // centres the icon. This is the one button of the three that does so.
    constexpr ButtonLayout kLayout { 5, 6, 0, true };
    bool hasIcon = !bText(env, self, &iosFrameButtonInstanceSlots::m_strIconId).empty();
    double iconSpace = 0;
    Atom icon = nullObjectAtom;
    if (hasIcon) {
        const double shadow = 0xA3A3A3;
        bool selectable = bFlag(env, self, &iosFrameButtonInstanceSlots::m_bSelectable);
        // A selectable button shows its selection by the fill colour and passes no shadow; a plain
        // one gets the grey shadow. The fill must match selectedIconFill, which recolours the icon
        // between redraws.
        icon = prepareIcon<iosFrameButtonInstanceSlots>(env, self,
            bFlag(env, self, &iosFrameButtonInstanceSlots::m_bSelected) ? 0xEEEEEE : 0x7C7C7C,
            selectable ? nullptr : &shadow);
        iconSpace = kLayout.iconGap + kit::toNumber(kit::get(env, api::Member::DisplayObject_width, icon));
    }
    // The frame button always has a caption (a space when it has no text).
    if (bText(env, self, &iosFrameButtonInstanceSlots::m_strText).empty())
        bSet(env, self, &iosFrameButtonInstanceSlots::m_strText, kit::textAtom(env, " "));
    // The space is stored in the field itself, so the Text getter answers a space from then on.
    // Because there is always a caption, the layout below treats an icon as half of a pair, even
    // when no visible text stands beside it.
    Atom caption = fittedCaption<iosFrameButtonInstanceSlots>(
        env, self, bNumber(env, self, &iosFrameButtonInstanceSlots::m_nTextFill), iconSpace, kLayout);
    double w = bNumber(env, self, &iosSpriteInstanceSlots::m_nWidth);
    double h = bNumber(env, self, &iosSpriteInstanceSlots::m_nHeight);
    placeCaptionAndIcon<iosFrameButtonInstanceSlots>(env, self, caption, true, icon, hasIcon, w, h, kLayout);
    clearGraphics<iosFrameButtonInstanceSlots>(env, self);

    // The pressed plate: a dark rounded rectangle with a gradient edge, a faint light edge below and
    // an inner shadow.
    Atom downShape = bField(env, self, &iosFrameButtonInstanceSlots::m_shDownState);
    // The normal drawing was cleared above and gets no art, so an unpressed button shows just its
    // caption and icon.
    Atom g = fr::graphicsOf(env, downShape);
    // This call sets the thickness of 1 and must precede the gradient line style, which then
    // supplies the colours of the edge.
    kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 1), kit::num(env, 0), kit::num(env, 1), trueAtom,
        kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
    kit::callStatic(env, Member::iosArt_static_SetGradientLineStyle, g, kit::num(env, 0), kit::num(env, 0),
        kit::num(env, w), kit::num(env, h), fr::gradientFill(env, { 0x121212, 1, 246, 0x242424, 1, 255 }));
    kit::callStatic(env, Member::iosArt_static_StartFill, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h), fr::solidFill(env, 0x1B1B1B));
    // The rectangle is filled and outlined in one go with the fill and line set just before. The
    // 13 is the diameter of the corner ellipse, so the corners have a radius of 6.5.
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h), kit::num(env, 13));
    // An angle of 90 degrees throws the shadow downwards. Here it is white, weak and outside the
    // shape, which leaves the faint light edge one pixel below the plate.
    Atom light
        = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, 1), kit::num(env, 90), kit::num(env, 0xFFFFFF),
            kit::num(env, 0.24), kit::num(env, 1), kit::num(env, 1), kit::num(env, 0.2), kit::num(env, 1), falseAtom);
    // The last argument makes this one an inner shadow: it falls from the upper edge down into the
    // plate and makes it look sunken.
    Atom inner
        = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, 2), kit::num(env, 90), kit::num(env, 0x000000),
            kit::num(env, 0.6), kit::num(env, 2), kit::num(env, 2), kit::num(env, 1), kit::num(env, 1), trueAtom);
    Atom filters = kit::newArray(env);
    kit::push(env, filters, light);
    kit::push(env, filters, inner);
    // The filters take effect when the whole array is assigned, so both are pushed first.
    // Assigning a new array replaces the earlier one, and repeated redraws do not pile up shadows.
    kit::set(env, api::Member::DisplayObject_filters, downShape, filters);

    // The click area extends 5 pixels past the button on each side, with square corners. A button
    // of 76 by 29 can be pressed over 86 by 39, starting at -5, which makes the flat button easier
    // to hit.
    fr::drawArt(env, Member::iosArt_static_DrawRoundFillRect,
        fr::graphicsOf(env, bField(env, self, &iosFrameButtonInstanceSlots::m_spClickArea)),
        fr::gradientFill(env, { 0xFF0000, 0, 0 }), -5, -5, w + 10, h + 10, 0);
}

// ---- iosLightboxButton ----

// The story pop-up's dark button: the push button's press cycle and layout with its own sizes and
// colours, one drawing style, a selected look of the icon for toggles, and a disabled look drawn
// as one half-transparent picture.

namespace {

// One state: the fill gradient (top to bottom), the dark outer line and the light inner line.
void drawLightboxState(MethodEnv* env, Atom g, double w, double h, double top, double bottom)
{
    // The thickness of 1 holds for both outlines of this drawing; the gradient line styles below
    // change just the colours.
    kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 1), kit::num(env, 0x000000), kit::num(env, 1),
        trueAtom, kit::textAtom(env, "none"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
    fr::drawArt(
        env, Member::iosArt_static_StartFill, g, fr::gradientFill(env, { top, 1, 0, bottom, 1, 255 }), 0, 0, w, h);
    fr::drawArt(env, Member::iosArt_static_SetGradientLineStyle, g, fr::solidFill(env, 0x31302C), 0, 0, w, h);
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h), kit::num(env, 9));
    // The fill is ended between the two rectangles. If it stayed open, the inner one would be part
    // of the filled shape instead of being a line on top of it.
    kit::call(env, api::Member::Graphics_endFill, g);
    fr::drawArt(env, Member::iosArt_static_SetGradientLineStyle, g,
        fr::gradientFill(env, { 0x777672, 1, 0, 0x41403C, 1, 255 }), 1, 1, w - 2, h - 2);
    // The inner line runs one pixel inside the outer one, so it is 2 smaller each way, and its
    // corner ellipse is 8 instead of 9 to follow the outer curve.
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 1), kit::num(env, 1), kit::num(env, w - 2),
        kit::num(env, h - 2), kit::num(env, 8));
}

} // namespace

void iosLightboxButton_classInit(ClassClosure*, MethodEnv*) { }

void iosLightboxButton_constructor(
    tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* style, MethodEnv* env)
{
    // The shared start fills the fields before the base constructor, and buildButton adds the
    // children after it, the same order as in the other two buttons.
    initialSelectableButton<iosLightboxButtonInstanceSlots>(
        env, self, kit::instanceSlots<iosLightboxButtonInstanceSlots>(self, env), 80, 30);
    bSet(env, self, &iosLightboxButtonInstanceSlots::m_strStyle, kit::A(style));
    iosSprite_constructor(self, frame, false, false, env);
    buildButton<iosLightboxButtonInstanceSlots>(env, self);
}

TAPESTRY_BUTTON_SELECTION(iosLightboxButton)

TAPESTRY_BUTTON_INPUT(iosLightboxButton)

// Disabled, the button is one picture at half opacity ("layer"), so overlapping parts do not add up.
void iosLightboxButton_AdjustState(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The blend mode and the opacity set by the shared step belong together: "layer" composes the
    // button as a whole before the half opacity is applied. Enabling it again has to restore
    // "normal". Presses, Enabled and Selected all come through here by way of adjustButton.
    kit::set(env, api::Member::DisplayObject_blendMode, self->toAtom(),
        kit::textAtom(env, bFlag(env, self, &iosLightboxButtonInstanceSlots::m_bEnabled) ? "normal" : "layer"));
    buttonAdjustState<iosLightboxButtonInstanceSlots>(env, self);
}
void iosLightboxButton_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env) { dispatchClicked(env, self); }

TAPESTRY_BUTTON_SETTERS(iosLightboxButton)

void iosLightboxButton_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    // The content sits one pixel below the centre, and an icon that is not aligned "left" goes to
    // the right of the caption.
    constexpr ButtonLayout kLayout { 5, 6, 1, false };
    bool hasIcon = !bText(env, self, &iosLightboxButtonInstanceSlots::m_strIconId).empty();
    bool hasText = !bText(env, self, &iosLightboxButtonInstanceSlots::m_strText).empty();
    double iconSpace = 0;
    Atom icon = nullObjectAtom;
    if (hasIcon) {
        bool selected = bFlag(env, self, &iosLightboxButtonInstanceSlots::m_bSelected);
        // The shadow turns black under the light icon of a selected button and is grey otherwise.
        // It is handed on just when the button is not selectable; a selectable one passes null,
        // and the icon's shadow stays as it is.
        const double shadow = selected ? 0x000000 : 0xA3A3A3;
        icon = prepareIcon<iosLightboxButtonInstanceSlots>(env, self,
            selectedIconFill<iosLightboxButtonInstanceSlots>(env, self),
            bFlag(env, self, &iosLightboxButtonInstanceSlots::m_bSelectable) ? nullptr : &shadow);
        iconSpace = kLayout.iconGap + kit::toNumber(kit::get(env, api::Member::DisplayObject_width, icon));
    }
    Atom caption = hasText ? fittedCaption<iosLightboxButtonInstanceSlots>(env, self, 0xAEAEAE, iconSpace, kLayout)
                           : nullObjectAtom;
    double w = bNumber(env, self, &iosSpriteInstanceSlots::m_nWidth);
    double h = bNumber(env, self, &iosSpriteInstanceSlots::m_nHeight);
    placeCaptionAndIcon<iosLightboxButtonInstanceSlots>(env, self, caption, hasText, icon, hasIcon, w, h, kLayout);
    clearGraphics<iosLightboxButtonInstanceSlots>(env, self);
    // Both states use the same drawing with the two fill colours exchanged: lighter at the top
    // when normal, lighter at the bottom when pressed. The lines stay the same, so the outline
    // does not jump during a press.
    drawLightboxState(env, fr::graphicsOf(env, bField(env, self, &iosLightboxButtonInstanceSlots::m_shNormalState)), w,
        h, 0x575651, 0x41403C);
    drawLightboxState(env, fr::graphicsOf(env, bField(env, self, &iosLightboxButtonInstanceSlots::m_shDownState)), w, h,
        0x41403C, 0x575651);
    // The invisible area is one pixel larger than the button on each side, as for the push button.
    // It is drawn after clearGraphics and with the fitted size, so it follows the button when the
    // caption changes its width.
    fr::drawArt(env, Member::iosArt_static_DrawRoundFillRect,
        fr::graphicsOf(env, bField(env, self, &iosLightboxButtonInstanceSlots::m_spClickArea)),
        fr::gradientFill(env, { 0xFF0000, 0, 0 }), -1, -1, w + 2, h + 2, 7);
}

#undef TAPESTRY_BUTTON_SETTERS
#undef TAPESTRY_BUTTON_MINIMUM
#undef TAPESTRY_BUTTON_FLAG
#undef TAPESTRY_BUTTON_TEXT

} // namespace mvmplus::courseplayer::compiled
