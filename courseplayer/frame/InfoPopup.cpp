// iosInfoPopup: the presenter's information pop-up, 425 x 300. The biography shows in dark grey in
// a touch scroller; while the presenter has an e-mail address an etched line sets off the e-mail
// button at the bottom, whose caption lets touches through to it. The close button asks the frame
// to hide the pop-up; the pop-up never takes itself away.

#include "courseplayer/frame/CloseButton.h"
#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/DefinitionText.h"
#include "courseplayer/frame/PresenterMail.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosInfoPopup.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Slots/iosInfoPopup.h"
#include "generated/courseplayer/frame/iosInfoPopup.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

iosInfoPopupInstanceSlots* infoSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosInfoPopupInstanceSlots>(self, env);
}
Atom infoField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
void infoSet(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
double infoNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}

void infoEtchedLine(MethodEnv* env, Atom g, double colour, double y, double w)
{
    tr::callMethod(env, g, "lineStyle",
        { tr::num(env, 0), tr::num(env, colour), tr::num(env, 1), falseAtom, nullObjectAtom, tr::textAtom(env, "none"),
            nullObjectAtom, tr::num(env, 3) });
    tr::callMethod(env, g, "moveTo", { tr::num(env, 1), tr::num(env, y) });
    tr::callMethod(env, g, "lineTo", { tr::num(env, w - 2), tr::num(env, y) });
}

} // namespace

void iosInfoPopup_classInit(ClassClosure*, MethodEnv*) { }

void iosInfoPopup_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosInfoPopupInstanceSlots* s = infoSlots(self, env);
    s->WINDOW_WIDTH = 425;
    s->WINDOW_HEIGHT = 300;
    s->MARGIN_EMAIL_LEFT = 141;
    s->MARGIN_EMAIL_BOTTOM = 46;
    s->MARGIN_EMAIL_TEXT_LEFT = 45;
    s->MARGIN_SCROLL_LEFT = s->MARGIN_SCROLL_RIGHT = 25;
    s->MARGIN_SCROLL_TOP = 27;
    s->MARGIN_SCROLL_BOTTOM = 25;
    s->MARGIN_EMAIL_SECTION = 59;
    tapestry::model::storeString(self, &s->IMG_EMAIL, env->core()->internConstantString("infopopup_email.png"));
    tapestry::model::storeString(
        self, &infoSlots(self, env)->STRING_EMAIL, env->core()->internConstantString("send_an_email"));
    iosSprite_constructor(self, frame, false, false, env);
    tr::setField(env, self, "m_nWidth", tr::num(env, 425));
    tr::setField(env, self, "m_nHeight", tr::num(env, 300));

    Atom background = fr::makeOf(env, "lumen.display", "Sprite");
    tr::setField(env, self, "m_spBackground", background);
    tr::callMethod(env, self->toAtom(), "addChild", { background });
    iosInfoPopup_DrawCloseButton(self, env);
    Atom close = infoField(env, self, "m_spClose");
    tr::callMethod(env, self->toAtom(), "addChild", { close });
    tr::callMethod(env, close, "addEventListener",
        { tr::textAtom(env, "click"), tr::getProperty(env, self->toAtom(), "OnCloseClicked") });

    Atom button = tr::construct(env, ClassNumber::iosImage, { tr::textAtom(env, "infopopup_email.png"), falseAtom });
    tr::setField(env, self, "m_spEmailBtn", button);
    tr::callMethod(env, button, "LoadImage");
    infoSet(env, button, "x", 141);
    infoSet(env, button, "y", 300 - 46);
    tr::callMethod(env, button, "addEventListener",
        { tr::textAtom(env, "click"), tr::getProperty(env, self->toAtom(), "OnEmailClicked") });

    Atom caption = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spEmailText", caption);
    tr::setProperty(env, caption, "Truncate", trueAtom);
    infoSet(env, caption, "width", 85);
    infoSet(env, caption, "height", 20);
    tr::setProperty(env, caption, "Size", tr::Ai(env, 12));
    Atom strings = infoField(env, self, "m_oStringManager");
    tr::setProperty(env, caption, "Text",
        tr::isNothing(strings) ? tr::textAtom(env, "")
                               : tr::callMethod(env, strings, "GetString", { tr::textAtom(env, "send_an_email") }));
    infoSet(env, caption, "x", 141 + 45);
    infoSet(env, caption, "y", 300 - 46 + 10);
    tr::setProperty(env, caption, "TextFill", fr::solidFill(env, 0xF9F9F9));
    tr::setProperty(env, caption, "mouseEnabled", falseAtom);
    tr::setProperty(env, caption, "mouseChildren", falseAtom);

    Atom scroller = tr::construct(env, ClassNumber::iosTouchScroll, { tr::A(frame) });
    tr::setField(env, self, "m_spScrollbar", scroller);
    infoSet(env, scroller, "x", 25);
    infoSet(env, scroller, "y", 27);
    Atom bio = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spBio", bio);
    tr::setProperty(env, bio, "Autosize", trueAtom);
    tr::setProperty(env, bio, "Wrap", trueAtom);
    tr::setProperty(env, bio, "Html", trueAtom);
    infoSet(env, bio, "width", 425 - 50);
    tr::callMethod(env, tr::getProperty(env, scroller, "ScrollArea"), "addChild", { bio });
    tr::callMethod(env, self->toAtom(), "addChild", { scroller });
}

void iosInfoPopup_OnCloseClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom frame = infoField(env, self, "m_oFrame");
    if (!tr::isNothing(frame))
        tr::callMethod(env, frame, "HideInfoPopup");
}

// The address comes with the course: only one plain address becomes a mail link.
void iosInfoPopup_OnEmailClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom presenter = infoField(env, self, "m_oPresenterData");
    if (tr::isNothing(presenter))
        return;
    fr::openPresenterMail(env, tr::textOf(env, tr::getProperty(env, presenter, "Email")));
}

void iosInfoPopup_DrawCloseButton(tapestry::SpriteObject* self, MethodEnv* env)
{
    tr::setField(env, self, "m_spClose", fr::newCloseButton(env, tr::toNumber(infoField(env, self, "m_nWidth"))));
}

void iosInfoPopup_UpdatePresenterData(
    tapestry::SpriteObject* self, tapestry::EventDispatcherObject* presenter, MethodEnv* env)
{
    tr::setField(env, self, "m_oPresenterData", tr::A(presenter));
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

void iosInfoPopup_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = tr::toNumber(infoField(env, self, "m_nWidth"));
    double h = tr::toNumber(infoField(env, self, "m_nHeight"));
    Atom g = fr::graphicsOf(env, infoField(env, self, "m_spBackground"));
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xEBE9E5), tr::num(env, 1) });
    tr::callMethod(env, g, "drawRoundRect",
        { tr::num(env, 0), tr::num(env, 0), tr::num(env, w), tr::num(env, h), tr::num(env, 8) });
    tr::callMethod(env, g, "endFill");
    double scrollHeight = std::trunc(h - (27 + 25));

    Atom presenter = infoField(env, self, "m_oPresenterData");
    Atom button = infoField(env, self, "m_spEmailBtn");
    Atom caption = infoField(env, self, "m_spEmailText");
    if (!tr::isNothing(presenter) && tr::flag(env, presenter, "EmailEnabled")) {
        infoEtchedLine(env, g, 0xDAD9D5, h - 59, w);
        infoEtchedLine(env, g, 0xFFFFFF, h - 59 + 1, w);
        scrollHeight -= 59;
        tr::callMethod(env, self->toAtom(), "addChild", { button });
        tr::callMethod(env, self->toAtom(), "addChild", { caption });
    } else if (!tr::isNothing(tr::getProperty(env, button, "parent"))) {
        tr::callMethod(env, self->toAtom(), "removeChild", { button });
        tr::callMethod(env, self->toAtom(), "removeChild", { caption });
    }

    Atom bio = infoField(env, self, "m_spBio");
    std::u16string html
        = tr::isNothing(presenter) ? std::u16string() : tr::textOf(env, tr::getProperty(env, presenter, "Bio"));
    tr::setProperty(env, bio, "Text", tr::textAtom(env, fr::withTextColour(html, u"#525252")));
    Atom scroller = infoField(env, self, "m_spScrollbar");
    infoSet(env, scroller, "height", scrollHeight);
    infoSet(env, scroller, "width", w - 25);
    tr::setProperty(
        env, scroller, "ContentHeight", tr::Ai(env, doubleToInt32(std::trunc(infoNumber(env, bio, "TextHeight") + 5))));
}

} // namespace mvmplus::courseplayer::compiled
