// iosIcon: one small picture of a frame control, made from the class its IconId names and tinted
// for the control's state (normal, hover, down), with an optional hard shadow; in button mode it is
// a button of its own over an invisible touch area five points larger than the picture. A name that
// is no picture class shows nothing and is traced.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosEventButton.h"
#include "generated/courseplayer/frame/Ids/iosIcon.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosIcon.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosIcon.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/MethodFrame.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// A state without text reads as empty, so the handlers can compare it without a null test of their
// own.
std::u16string iconState(MethodEnv* env, BaseObject* self)
{
    return kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strState));
}

// Stores the state only. The picture changes when adjustIcon runs, which is why the mouse handlers
// call both.
void setIconState(MethodEnv* env, BaseObject* self, const char* state)
{
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strState, kit::textAtom(env, state));
}

// Calls the method by its member id on the object, not the C++ function below directly.
void adjustIcon(MethodEnv* env, BaseObject* self) { kit::call(env, Member::iosIcon_AdjustState, self->toAtom()); }

// The handlers listen for "mouseUp" on the stage because the button may be released away from the
// icon.
Atom stageOf(MethodEnv* env, BaseObject* self)
{
    return kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
}

// Shared by the three fill setters; the member pointer picks the field. Nothing is tinted here:
// the queued redraw reaches AdjustState, which reads the fields again.
template <class T> void storeFill(MethodEnv* env, BaseObject* self, T iosIconInstanceSlots::*fill, BaseObject* value)
{
    kit::storeCoerced(self, &(kit::slots<iosIconInstanceSlots>(env, self)->*fill), kit::A(value));
    fr::queueRedraw(env, self);
}

// Null and undefined both come back as a null pointer.
template <class T> BaseObject* fillField(MethodEnv* env, BaseObject* self, T iosIconInstanceSlots::*fill)
{
    Atom value = kit::slotValue(self, &(kit::slots<iosIconInstanceSlots>(env, self)->*fill));
    return kit::isNothing(value) ? nullptr : atomObject(value);
}

} // namespace

void iosIcon_classInit(ClassClosure*, MethodEnv*) { }

// The icon's own fields are filled before the base constructor runs, so whatever that sets off
// finds them ready.
void iosIcon_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Redraw adds this margin on each side of the picture when it draws the touch area.
    kit::instanceSlots<iosIconInstanceSlots>(self, env)->BUTTON_MARGIN = 5;
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_nShadowAngle, kit::Ai(env, 270));
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_bButtonMode, falseAtom);
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_bWaitingMouseUp, falseAtom);
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_mcIcon, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_spClickArea, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_oIconFill, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_oShadowFill, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_oHoverFill, nullObjectAtom);
    // Both ids start equal, so a redraw before an id is set looks up no picture and traces no
    // error.
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strIconId, kit::textAtom(env, ""));
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strLastIconId, kit::textAtom(env, ""));
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strState, kit::textAtom(env, "normal"));
    iosSprite_constructor(self, nullptr, false, false, env);
    // The icon itself takes no mouse events. This does not switch off its children, so the touch
    // area added in button mode can still receive them.
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, self->toAtom(), falseAtom);
}

// Switching on makes the touch area and connects its listeners. The area has no shape yet; the
// queued Redraw draws it once the picture's size is known.
void iosIcon_ButtonMode_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_bButtonMode, kit::A(value));
    if (!value) {
        fr::queueRedraw(env, self);
        return;
    }
    // A touch area made earlier stays a child with its listeners; the new one takes its place.
    Atom area = kit::construct(env, api::Type::Sprite);
    // Redraw draws into the area kept here, and HandleMouseUp compares the event's target with it.
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_spClickArea, area);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), area);
    // The mouse listeners sit on the area, so hovering and pressing react to the enlarged
    // rectangle, not to the picture's outline.
    fr::listenOwn(env, self, area, "mouseOver", Member::iosIcon_HandleMouseOver);
    fr::listenOwn(env, self, area, "mouseOut", Member::iosIcon_HandleMouseOut);
    fr::listenOwn(env, self, area, "mouseDown", Member::iosIcon_HandleMouseDown);
    // Key events are taken on the icon itself, not on the area.
    fr::listenOwn(env, self, self->toAtom(), "keyDown", Member::iosIcon_HandleKeyDown);
    fr::queueRedraw(env, self);
}

bool iosIcon_ButtonMode_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<iosIconInstanceSlots>(env, self)->m_bButtonMode != 0);
}

// Space (32) and Enter (13) count as a click. The state is not touched, so a key press reports the
// click without the hover or down look. A missing event gives code 0, which matches neither.
void iosIcon_HandleKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    double code = event ? kit::toNumber(kit::get(env, api::Member::KeyboardEvent_keyCode, event->toAtom())) : 0;
    if (code == 32 || code == 13)
        kit::call(env, Member::iosIcon_NotifyClicked, self->toAtom());
}

// Leads to one of three results: nothing while this icon is pressed, a postponed hover while the
// mouse button is held, or the hover look at once.
void iosIcon_HandleMouseOver(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // A press that began here keeps its down look when the pointer comes back; HandleMouseUp ends
    // it.
    if (iconState(env, self) == u"down")
        return;
    // The button is already held although this icon is not pressed, so the hover look waits for
    // the release. The flag tells HandleMouseOut that there is a listener to take off again.
    if (atomToBoolean(kit::getStatic(env, Member::iosUtils_static_MouseDown))) {
        kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_bWaitingMouseUp, trueAtom);
        fr::listenOwn(env, self, stageOf(env, self), "mouseUp", Member::iosIcon_HoverMouseUp);
        return;
    }
    setIconState(env, self, "hover");
    adjustIcon(env, self);
}

// Takes its listener off first, then repeats the mouse-over decision. The null event does no harm
// because HandleMouseOver does not read it. If the shared mouse-down flag is still set at that
// moment, the handler simply registers again.
void iosIcon_HoverMouseUp(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fr::unlistenOwn(env, self, stageOf(env, self), "mouseUp", Member::iosIcon_HoverMouseUp);
    kit::call(env, Member::iosIcon_HandleMouseOver, self->toAtom(), nullObjectAtom);
}

// While pressed the icon keeps its down look even with the pointer outside, and the release
// decides what follows. Otherwise it goes back to normal.
void iosIcon_HandleMouseOut(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (iconState(env, self) != u"down") {
        setIconState(env, self, "normal");
        adjustIcon(env, self);
    }
    // Cancels a postponed hover. Without this a later release elsewhere would give the icon its
    // hover look after the pointer had left.
    if ((kit::slots<iosIconInstanceSlots>(env, self)->m_bWaitingMouseUp != 0)) {
        kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_bWaitingMouseUp, falseAtom);
        fr::unlistenOwn(env, self, stageOf(env, self), "mouseUp", Member::iosIcon_HoverMouseUp);
    }
}

// The release is awaited on the stage, so the down state also ends when the pointer was dragged
// off the icon.
void iosIcon_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    setIconState(env, self, "down");
    adjustIcon(env, self);
    fr::listenOwn(env, self, stageOf(env, self), "mouseUp", Member::iosIcon_HandleMouseUp);
}

// Ends the press. Released over the touch area, the state goes from down to hover and a click is
// sent; released anywhere else, it goes to normal and no click is sent.
void iosIcon_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The listener belongs to one press and is added again by the next mouse down.
    fr::unlistenOwn(env, self, stageOf(env, self), "mouseUp", Member::iosIcon_HandleMouseUp);
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    Atom area = kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_spClickArea);
    // The test for a missing area matters: with no event the target is null, and a null area would
    // otherwise equal it and count as a click.
    if (!kit::isNothing(area) && target == area) {
        // The state is already hover when click listeners run, but the picture is recoloured only
        // after they return.
        setIconState(env, self, "hover");
        kit::call(env, Member::iosIcon_NotifyClicked, self->toAtom());
    } else {
        setIconState(env, self, "normal");
    }
    adjustIcon(env, self);
}

// Mouse and keyboard clicks both end here, so a listener on the icon gets the same event for
// either.
void iosIcon_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::frame::dispatchNew(env, self->toAtom(), Type::iosEventButton, "ios_btn_clicked");
}

// Brings the current picture and the shadow in line with the state. It runs after each state
// change and at each redraw, because a new picture arrives without a tint. A missing picture or
// fill just skips the tint.
void iosIcon_AdjustState(tapestry::SpriteObject* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_nShadowAngle, kit::Ai(env, 270));
    std::u16string state = iconState(env, self);
    Atom picture = kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_mcIcon);
    if (state == u"hover" || state == u"down") {
        if (state == u"down")
            kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_nShadowAngle, kit::Ai(env, -90));
        // Hover and down share this fill. When none is set the picture keeps the colour it has;
        // the normal fill is not applied in its place.
        Atom hover = kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_oHoverFill);
        if (!kit::isNothing(hover) && !kit::isNothing(picture))
            kit::callStatic(env, Member::iosUtils_static_SetColor, picture, hover);
    } else {
        Atom fill = kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_oIconFill);
        if (!kit::isNothing(fill) && !kit::isNothing(picture))
            kit::callStatic(env, Member::iosUtils_static_SetColor, picture, fill);
    }
    Atom shadow = kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_oShadowFill);
    if (kit::isNothing(shadow))
        return;
    // The arguments are distance 1, angle, colour, alpha, no blur in x or y, strength 1 and
    // quality 1, then inner, knockout and hide-object all off. The zero blur gives the shadow its
    // hard edge.
    Atom filter = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, 1),
        kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_nShadowAngle),
        kit::get(env, Member::wgIFill_Color, shadow), kit::get(env, Member::wgIFill_Alpha, shadow), kit::num(env, 0),
        kit::num(env, 0), kit::num(env, 1), kit::num(env, 1), falseAtom, falseAtom, falseAtom);
    // The filters property is assigned as a whole array, since the player hands out a copy and
    // changing that copy has no effect. The one-element array also replaces filters set earlier.
    Atom filters = kit::newArray(env);
    kit::push(env, filters, filter);
    kit::set(env, api::Member::DisplayObject_filters, self->toAtom(), filters);
}

BaseObject* iosIcon_IconFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fillField(env, self, &iosIconInstanceSlots::m_oIconFill);
}
// This fill is the tint for states other than hover and down.
void iosIcon_IconFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeFill(env, self, &iosIconInstanceSlots::m_oIconFill, value);
}
BaseObject* iosIcon_ShadowFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fillField(env, self, &iosIconInstanceSlots::m_oShadowFill);
}
// Supplies the colour and alpha of the drop shadow; it does not tint the picture.
void iosIcon_ShadowFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeFill(env, self, &iosIconInstanceSlots::m_oShadowFill, value);
}
BaseObject* iosIcon_HoverFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fillField(env, self, &iosIconInstanceSlots::m_oHoverFill);
}
void iosIcon_HoverFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeFill(env, self, &iosIconInstanceSlots::m_oHoverFill, value);
}

// Gives the requested id, which can be ahead of the picture on screen until the next Redraw.
String* iosIcon_IconId_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strIconId));
}

// Null is compared as empty text, so setting null on an icon without an id changes nothing. An
// equal id returns early and queues no redraw. The picture itself is exchanged in Redraw.
void iosIcon_IconId_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    std::u16string next = value ? kit::units(value) : std::u16string();
    if (next == kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strIconId)))
        return;
    kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strIconId, kit::A(value));
    fr::queueRedraw(env, self);
}

// The order matters: the picture is exchanged first, then tinted, and the touch area is drawn last
// because it needs the size taken from the new picture.
void iosIcon_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    std::u16string id
        = kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strIconId));
    // A redraw queued for a fill or for button mode finds equal ids here and keeps the existing
    // picture.
    if (id
        != kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strLastIconId))) {
        Atom old = kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_mcIcon);
        // removeChild raises an error for an object that is not a child, hence the look at the
        // parent first.
        if (!kit::isNothing(old) && kit::get(env, api::Member::DisplayObject_parent, old) == self->toAtom())
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), old);
        // The old picture is forgotten and the id recorded before the lookup. A name that fails is
        // therefore traced once, not at each redraw, until the id changes.
        kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_mcIcon, nullObjectAtom);
        kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strLastIconId,
            kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strIconId));
        // The name is looked up from this body's own code, so that it resolves among the library's
        // classes whoever asked for the redraw.
        Atom picture = nullObjectAtom;
        {
            MethodFrame frame(env->core(), env);
            picture = kit::callStatic(env, Member::iosUtils_static_CreateAsset,
                kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_strIconId));
        }
        if (kit::isNothing(picture)) {
            fr::frameTrace(env, u"ERROR: no picture class named \"" + id + u"\"");
        } else {
            kit::storeCoerced(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_mcIcon, picture);
            // The picture is added above an existing touch area, so it must not become the mouse
            // target in the area's place.
            kit::set(env, api::Member::InteractiveObject_mouseEnabled, picture, falseAtom);
            kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), picture);
            // The inherited size fields take the picture's own measurements. The touch area below
            // is computed from them.
            kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth,
                kit::get(env, api::Member::DisplayObject_width, picture));
            kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight,
                kit::get(env, api::Member::DisplayObject_height, picture));
        }
    }
    // Runs even when the picture stayed the same, which is how a changed fill becomes visible.
    adjustIcon(env, self);
    if (!(kit::slots<iosIconInstanceSlots>(env, self)->m_bButtonMode != 0))
        return;
    Atom area = kit::slotValue(self, &kit::slots<iosIconInstanceSlots>(env, self)->m_spClickArea);
    if (kit::isNothing(area))
        return;
    double margin = kit::instanceSlots<iosIconInstanceSlots>(self, env)->BUTTON_MARGIN;
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double h = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    // The area reaches past the picture on all four sides: a 20 by 10 picture with margin 5 gives
    // a rectangle from (-5, -5) that is 30 wide and 20 high. Its fill has alpha 0, which cannot be
    // seen but still takes mouse events.
    fr::drawArt(env, Member::iosArt_static_DrawRoundFillRect, fr::graphicsOf(env, area),
        fr::gradientFill(env, { 0xFF0000, 0, 0 }), -margin, -margin, w + 2 * margin, h + 2 * margin, 0);
}

} // namespace mvmplus::courseplayer::compiled
