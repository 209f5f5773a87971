// iosInfoPopup: the presenter's information pop-up, 425 x 300. The biography shows in dark grey in
// a touch scroller; while the presenter has an e-mail address an etched line sets off the e-mail
// button at the bottom, whose caption lets touches through to it. The close button asks the frame
// to hide the pop-up; the pop-up never takes itself away.

#include "courseplayer/frame/CloseButton.h"
#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/DefinitionText.h"
#include "courseplayer/frame/PresenterMail.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosInfoPopup.h"
#include "generated/courseplayer/frame/Ids/iosPresenterData.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosStringManager.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Slots/iosInfoPopup.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosInfoPopup.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Lays out a fixed-size panel with scrolling text and an optional e-mail section. The constructor
// builds the parts once and keeps them in slots, but leaves the e-mail button and its caption off
// the display list. UpdatePresenterData stores the presenter and redraws straight away; Redraw
// then reads the presenter, shows or removes the e-mail section and gives the scroller the height
// that remains. The background, the biography and the scroller's size are set in Redraw alone, so
// the panel has no content until it has run. The clicks are passed on: closing goes to the frame,
// mailing to fr::openPresenterMail.
iosInfoPopupInstanceSlots* infoSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosInfoPopupInstanceSlots>(self, env);
}

// Draws one hairline from x = 1 to x = w - 2, which is 1 to 423 at a width of 425. It does not
// clear the graphics, so it must be called after the background is painted; two calls one unit
// apart, dark above light, make the etched look.
void infoEtchedLine(MethodEnv* env, Atom g, double colour, double y, double w)
{
    kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 0), kit::num(env, colour), kit::num(env, 1),
        falseAtom, nullObjectAtom, kit::textAtom(env, "none"), nullObjectAtom, kit::num(env, 3));
    kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, 1), kit::num(env, y));
    kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, w - 2), kit::num(env, y));
}

} // namespace

void iosInfoPopup_classInit(ClassClosure*, MethodEnv*) { }

// The display order is background, close button, scroller, with later children on top. The frame
// is handed both to the base constructor and to the scroller.
void iosInfoPopup_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosInfoPopupInstanceSlots* s = infoSlots(self, env);
    // The placing and drawing code below repeats these figures as plain numbers, so a change to
    // the layout has to be made in both places.
    s->WINDOW_WIDTH = 425;
    s->WINDOW_HEIGHT = 300;
    s->MARGIN_EMAIL_LEFT = 141;
    s->MARGIN_EMAIL_BOTTOM = 46;
    s->MARGIN_EMAIL_TEXT_LEFT = 45;
    s->MARGIN_SCROLL_LEFT = s->MARGIN_SCROLL_RIGHT = 25;
    s->MARGIN_SCROLL_TOP = 27;
    s->MARGIN_SCROLL_BOTTOM = 25;
    s->MARGIN_EMAIL_SECTION = 59;
    kit::storeString(self, &s->IMG_EMAIL, env->core()->internConstantString("infopopup_email.png"));
    kit::storeString(self, &infoSlots(self, env)->STRING_EMAIL, env->core()->internConstantString("send_an_email"));
    iosSprite_constructor(self, frame, false, false, env);
    // The size is stored before DrawCloseButton is called, because that method reads m_nWidth to
    // make the button.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, 425));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, 300));

    Atom background = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spBackground, background);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), background);
    iosInfoPopup_DrawCloseButton(self, env);
    // DrawCloseButton just makes the button and stores it in the slot; putting it on the display
    // list and listening for its click happen here.
    Atom close = kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spClose);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), close);
    kit::call(env, api::Member::EventDispatcher_addEventListener, close, kit::textAtom(env, "click"),
        kit::boundMethod(env, self, nullObjectAtom, Member::iosInfoPopup_OnCloseClicked));

    Atom button = kit::construct(env, Type::iosImage, kit::textAtom(env, "infopopup_email.png"), falseAtom);
    kit::storeCoerced(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spEmailBtn, button);
    // The image is loaded at once, although the button joins the display list only when Redraw
    // finds an enabled address.
    kit::call(env, Member::iosImage_LoadImage, button);
    kit::set(env, api::Member::DisplayObject_x, button, kit::num(env, 141));
    // Gives y = 254, which is 13 below the upper etched line at 300 - 59 = 241.
    kit::set(env, api::Member::DisplayObject_y, button, kit::num(env, 300 - 46));
    kit::call(env, api::Member::EventDispatcher_addEventListener, button, kit::textAtom(env, "click"),
        kit::boundMethod(env, self, nullObjectAtom, Member::iosInfoPopup_OnEmailClicked));

    Atom caption = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spEmailText, caption);
    kit::set(env, Member::iosText_Truncate, caption, trueAtom);
    kit::set(env, Member::iosSprite_width, caption, kit::num(env, 85));
    kit::set(env, Member::iosSprite_height, caption, kit::num(env, 20));
    kit::set(env, Member::iosText_Size, caption, kit::Ai(env, 12));
    Atom strings = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oStringManager);
    // Without a string manager the caption stays empty, and GetString is not called.
    kit::set(env, Member::iosText_Text, caption,
        kit::isNothing(strings)
            ? kit::textAtom(env, "")
            : kit::call(env, Member::iosStringManager_GetString, strings, kit::textAtom(env, "send_an_email")));
    // The caption is a sibling of the button and not its child. It is laid over it by position, 45
    // to the right and 10 down from the button's corner, which gives (186, 264). Moving the button
    // means moving the caption too.
    kit::set(env, api::Member::DisplayObject_x, caption, kit::num(env, 141 + 45));
    kit::set(env, api::Member::DisplayObject_y, caption, kit::num(env, 300 - 46 + 10));
    kit::set(env, Member::iosText_TextFill, caption, fr::solidFill(env, 0xF9F9F9));
    // Both switches are needed: mouseEnabled covers the caption itself and mouseChildren the
    // objects inside it. With either left on, a tap on the words could land on the caption and the
    // button would get no click.
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, caption, falseAtom);
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, caption, falseAtom);

    Atom scroller = kit::construct(env, Type::iosTouchScroll, kit::A(frame));
    kit::storeCoerced(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spScrollbar, scroller);
    kit::set(env, api::Member::DisplayObject_x, scroller, kit::num(env, 25));
    kit::set(env, api::Member::DisplayObject_y, scroller, kit::num(env, 27));
    Atom bio = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spBio, bio);
    // Autosizing together with wrapping keeps the width at 375 and lets the height follow the
    // text; Redraw measures that height to tell the scroller how much there is to scroll.
    kit::set(env, Member::iosText_Autosize, bio, trueAtom);
    kit::set(env, Member::iosText_Wrap, bio, trueAtom);
    kit::set(env, Member::iosText_Html, bio, trueAtom);
    kit::set(env, Member::iosSprite_width, bio, kit::num(env, 425 - 50));
    // The text goes into the scroller's ScrollArea and not onto the scroller itself, as it is the
    // content that has to move.
    kit::call(env, api::Member::DisplayObjectContainer_addChild,
        kit::get(env, Member::iosTouchScroll_ScrollArea, scroller), bio);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), scroller);
}

void iosInfoPopup_OnCloseClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    // A pop-up made without a frame has nobody to ask, so the click is dropped.
    if (!kit::isNothing(frame))
        kit::call(env, Member::iosFrame_HideInfoPopup, frame);
}

// The address comes with the course: only one plain address becomes a mail link.
void iosInfoPopup_OnEmailClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The presenter is read at the moment of the click, so the address belongs to the last
    // presenter handed to UpdatePresenterData. With no presenter the click does nothing.
    Atom presenter = kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_oPresenterData);
    if (kit::isNothing(presenter))
        return;
    fr::openPresenterMail(env, kit::textOf(env, kit::get(env, Member::iosPresenterData_Email, presenter)));
}

// Needs m_nWidth to be set. It replaces the slot's content without removing an earlier button from
// the display list, so it is meant to run once, from the constructor.
void iosInfoPopup_DrawCloseButton(tapestry::SpriteObject* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spClose,
        fr::newCloseButton(
            env, kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth))));
}

// A null presenter is valid: Redraw then takes the e-mail section away and empties the biography.
// The redraw happens within this call and is not queued.
void iosInfoPopup_UpdatePresenterData(
    tapestry::SpriteObject* self, tapestry::EventDispatcherObject* presenter, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_oPresenterData, kit::A(presenter));
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

void iosInfoPopup_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double h = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    Atom g
        = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spBackground));
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xEBE9E5), kit::num(env, 1));
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h), kit::num(env, 8));
    kit::call(env, api::Member::Graphics_endFill, g);
    // The top margin of 27 and the bottom margin of 25 leave trunc(300 - 52) = 248 for the
    // scroller; the e-mail section below takes another 59, leaving 189.
    double scrollHeight = std::trunc(h - (27 + 25));

    Atom presenter = kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_oPresenterData);
    Atom button = kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spEmailBtn);
    Atom caption = kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spEmailText);
    if (!kit::isNothing(presenter) && atomToBoolean(kit::get(env, Member::iosPresenterData_EmailEnabled, presenter))) {
        // At a height of 300 the darker line lies at y = 241 and the white one at 242. They go
        // into the background's graphics after its fill has ended, so they show on top of it.
        infoEtchedLine(env, g, 0xDAD9D5, h - 59, w);
        infoEtchedLine(env, g, 0xFFFFFF, h - 59 + 1, w);
        scrollHeight -= 59;
        // Redraw may run many times with the section on; adding a child that is already present
        // only moves it to the top, and adding the caption second keeps it above the button.
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), button);
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), caption);
    } else if (!kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, button))) {
        // Button and caption are added and removed as a pair, so the button's parent, tested
        // above, answers for both.
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), button);
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), caption);
    }

    Atom bio = kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spBio);
    std::u16string html = kit::isNothing(presenter)
        ? std::u16string()
        : kit::textOf(env, kit::get(env, Member::iosPresenterData_Bio, presenter));
    kit::set(env, Member::iosText_Text, bio, kit::textAtom(env, fr::withTextColour(html, u"#525252")));
    Atom scroller = kit::slotValue(self, &kit::slots<iosInfoPopupInstanceSlots>(env, self)->m_spScrollbar);
    kit::set(env, Member::iosSprite_height, scroller, kit::num(env, scrollHeight));
    // The scroller starts at x = 25 and is 400 wide, so it reaches the panel's right edge at 425.
    // The text in it stays 375 wide, which keeps the right margin of 25 free inside the scroller.
    kit::set(env, Member::iosSprite_width, scroller, kit::num(env, w - 25));
    // Measured after the new text is set, with 5 units added below the last line. A text height of
    // 310.6 gives trunc(315.6) = 315.
    kit::set(env, Member::iosTouchScroll_ContentHeight, scroller,
        kit::Ai(env, doubleToInt32(std::trunc(kit::toNumber(kit::get(env, Member::iosText_TextHeight, bio)) + 5))));
}

} // namespace mvmplus::courseplayer::compiled
