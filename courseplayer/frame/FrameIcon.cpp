// iosIcon: one small picture of a frame control, made from the class its IconId names and tinted
// for the control's state (normal, hover, down), with an optional hard shadow; in button mode it is
// a button of its own over an invisible touch area five points larger than the picture. A name that
// is no picture class shows nothing and is traced.

#include "courseplayer/frame/ControlSupport.h"
#include "generated/courseplayer/frame/Ids/iosIcon.h"
#include "generated/courseplayer/frame/Slots/iosIcon.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosIcon.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/MethodFrame.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

Atom iconField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }

std::u16string iconState(MethodEnv* env, BaseObject* self) { return tr::textField(env, self->toAtom(), "m_strState"); }

void setIconState(MethodEnv* env, BaseObject* self, const char* state)
{
    tr::setField(env, self, "m_strState", tr::textAtom(env, state));
}

void adjustIcon(MethodEnv* env, BaseObject* self) { tr::callMethod(env, self->toAtom(), "AdjustState"); }

Atom stageOf(MethodEnv* env, BaseObject* self) { return tr::getProperty(env, self->toAtom(), "stage"); }

void storeFill(MethodEnv* env, BaseObject* self, const char* name, BaseObject* value)
{
    tr::setField(env, self, name, tr::A(value));
    fr::queueRedraw(env, self);
}

BaseObject* fillField(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom value = iconField(env, self, name);
    return tr::isNothing(value) ? nullptr : atomObject(value);
}

} // namespace

void iosIcon_classInit(ClassClosure*, MethodEnv*) { }

void iosIcon_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::model::instanceSlots<iosIconInstanceSlots>(self, env)->BUTTON_MARGIN = 5;
    tr::setField(env, self, "m_nShadowAngle", tr::Ai(env, 270));
    tr::setField(env, self, "m_bButtonMode", falseAtom);
    tr::setField(env, self, "m_bWaitingMouseUp", falseAtom);
    tr::setField(env, self, "m_mcIcon", nullObjectAtom);
    tr::setField(env, self, "m_spClickArea", nullObjectAtom);
    tr::setField(env, self, "m_oIconFill", nullObjectAtom);
    tr::setField(env, self, "m_oShadowFill", nullObjectAtom);
    tr::setField(env, self, "m_oHoverFill", nullObjectAtom);
    tr::setField(env, self, "m_strIconId", tr::textAtom(env, ""));
    tr::setField(env, self, "m_strLastIconId", tr::textAtom(env, ""));
    tr::setField(env, self, "m_strState", tr::textAtom(env, "normal"));
    iosSprite_constructor(self, nullptr, false, false, env);
    tr::setProperty(env, self->toAtom(), "mouseEnabled", falseAtom);
}

void iosIcon_ButtonMode_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    tr::setField(env, self, "m_bButtonMode", tr::A(value));
    if (!value) {
        fr::queueRedraw(env, self);
        return;
    }
    // A touch area made earlier stays a child with its listeners; the new one takes its place.
    Atom area = fr::makeOf(env, "lumen.display", "Sprite");
    tr::setField(env, self, "m_spClickArea", area);
    tr::callMethod(env, self->toAtom(), "addChild", { area });
    fr::listenOwn(env, self, area, "mouseOver", ClassNumber::iosIcon, "HandleMouseOver");
    fr::listenOwn(env, self, area, "mouseOut", ClassNumber::iosIcon, "HandleMouseOut");
    fr::listenOwn(env, self, area, "mouseDown", ClassNumber::iosIcon, "HandleMouseDown");
    fr::listenOwn(env, self, self->toAtom(), "keyDown", ClassNumber::iosIcon, "HandleKeyDown");
    fr::queueRedraw(env, self);
}

bool iosIcon_ButtonMode_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tr::flag(env, self->toAtom(), "m_bButtonMode");
}

void iosIcon_HandleKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    double code = event ? tr::toNumber(tr::getProperty(env, event->toAtom(), "keyCode")) : 0;
    if (code == 32 || code == 13)
        tr::callMethod(env, self->toAtom(), "NotifyClicked");
}

void iosIcon_HandleMouseOver(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (iconState(env, self) == u"down")
        return;
    if (tr::flag(env, tr::courseClass(env, ClassNumber::iosUtils)->toAtom(), "MouseDown")) {
        tr::setField(env, self, "m_bWaitingMouseUp", trueAtom);
        fr::listenOwn(env, self, stageOf(env, self), "mouseUp", ClassNumber::iosIcon, "HoverMouseUp");
        return;
    }
    setIconState(env, self, "hover");
    adjustIcon(env, self);
}

void iosIcon_HoverMouseUp(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fr::unlistenOwn(env, self, stageOf(env, self), "mouseUp", ClassNumber::iosIcon, "HoverMouseUp");
    tr::callMethod(env, self->toAtom(), "HandleMouseOver", { nullObjectAtom });
}

void iosIcon_HandleMouseOut(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (iconState(env, self) != u"down") {
        setIconState(env, self, "normal");
        adjustIcon(env, self);
    }
    if (tr::flag(env, self->toAtom(), "m_bWaitingMouseUp")) {
        tr::setField(env, self, "m_bWaitingMouseUp", falseAtom);
        fr::unlistenOwn(env, self, stageOf(env, self), "mouseUp", ClassNumber::iosIcon, "HoverMouseUp");
    }
}

void iosIcon_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    setIconState(env, self, "down");
    adjustIcon(env, self);
    fr::listenOwn(env, self, stageOf(env, self), "mouseUp", ClassNumber::iosIcon, "HandleMouseUp");
}

void iosIcon_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    fr::unlistenOwn(env, self, stageOf(env, self), "mouseUp", ClassNumber::iosIcon, "HandleMouseUp");
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    Atom area = iconField(env, self, "m_spClickArea");
    if (!tr::isNothing(area) && target == area) {
        setIconState(env, self, "hover");
        tr::callMethod(env, self->toAtom(), "NotifyClicked");
    } else {
        setIconState(env, self, "normal");
    }
    adjustIcon(env, self);
}

void iosIcon_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    fr::dispatchNew(env, self->toAtom(), "com.brightlane.ios.v2_0.controls", "iosEventButton", "ios_btn_clicked");
}

void iosIcon_AdjustState(tapestry::SpriteObject* self, MethodEnv* env)
{
    tr::setField(env, self, "m_nShadowAngle", tr::Ai(env, 270));
    std::u16string state = iconState(env, self);
    Atom utils = tr::courseClass(env, ClassNumber::iosUtils)->toAtom();
    Atom picture = iconField(env, self, "m_mcIcon");
    if (state == u"hover" || state == u"down") {
        if (state == u"down")
            tr::setField(env, self, "m_nShadowAngle", tr::Ai(env, -90));
        Atom hover = iconField(env, self, "m_oHoverFill");
        if (!tr::isNothing(hover) && !tr::isNothing(picture))
            tr::callMethod(env, utils, "SetColor", { picture, hover });
    } else {
        Atom fill = iconField(env, self, "m_oIconFill");
        if (!tr::isNothing(fill) && !tr::isNothing(picture))
            tr::callMethod(env, utils, "SetColor", { picture, fill });
    }
    Atom shadow = iconField(env, self, "m_oShadowFill");
    if (tr::isNothing(shadow))
        return;
    Atom filter = fr::makeOf(env, "lumen.filters", "DropShadowFilter",
        { tr::num(env, 1), iconField(env, self, "m_nShadowAngle"), tr::getProperty(env, shadow, "Color"),
            tr::getProperty(env, shadow, "Alpha"), tr::num(env, 0), tr::num(env, 0), tr::num(env, 1), tr::num(env, 1),
            falseAtom, falseAtom, falseAtom });
    Atom filters = tr::newArray(env);
    tr::push(env, filters, filter);
    tr::setProperty(env, self->toAtom(), "filters", filters);
}

BaseObject* iosIcon_IconFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fillField(env, self, "m_oIconFill");
}
void iosIcon_IconFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeFill(env, self, "m_oIconFill", value);
}
BaseObject* iosIcon_ShadowFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fillField(env, self, "m_oShadowFill");
}
void iosIcon_ShadowFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeFill(env, self, "m_oShadowFill", value);
}
BaseObject* iosIcon_HoverFill_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return fillField(env, self, "m_oHoverFill");
}
void iosIcon_HoverFill_set(tapestry::SpriteObject* self, BaseObject* value, MethodEnv* env)
{
    storeFill(env, self, "m_oHoverFill", value);
}

String* iosIcon_IconId_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tr::textOrNull(env, iconField(env, self, "m_strIconId"));
}

void iosIcon_IconId_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    std::u16string next = value ? tr::units(value) : std::u16string();
    if (next == tr::textField(env, self->toAtom(), "m_strIconId"))
        return;
    tr::setField(env, self, "m_strIconId", tr::A(value));
    fr::queueRedraw(env, self);
}

void iosIcon_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    std::u16string id = tr::textField(env, self->toAtom(), "m_strIconId");
    if (id != tr::textField(env, self->toAtom(), "m_strLastIconId")) {
        Atom old = iconField(env, self, "m_mcIcon");
        if (!tr::isNothing(old) && tr::getProperty(env, old, "parent") == self->toAtom())
            tr::callMethod(env, self->toAtom(), "removeChild", { old });
        tr::setField(env, self, "m_mcIcon", nullObjectAtom);
        tr::setField(env, self, "m_strLastIconId", iconField(env, self, "m_strIconId"));
        // The name is looked up from this body's own code, so that it resolves among the library's
        // classes whoever asked for the redraw.
        Atom picture = nullObjectAtom;
        {
            MethodFrame frame(env->core(), env);
            picture = tr::callMethod(env, tr::courseClass(env, ClassNumber::iosUtils)->toAtom(), "CreateAsset",
                { iconField(env, self, "m_strIconId") });
        }
        if (tr::isNothing(picture)) {
            fr::frameTrace(env, u"ERROR: no picture class named \"" + id + u"\"");
        } else {
            tr::setField(env, self, "m_mcIcon", picture);
            tr::setProperty(env, picture, "mouseEnabled", falseAtom);
            tr::callMethod(env, self->toAtom(), "addChild", { picture });
            tr::setField(env, self, "m_nWidth", tr::getProperty(env, picture, "width"));
            tr::setField(env, self, "m_nHeight", tr::getProperty(env, picture, "height"));
        }
    }
    adjustIcon(env, self);
    if (!tr::flag(env, self->toAtom(), "m_bButtonMode"))
        return;
    Atom area = iconField(env, self, "m_spClickArea");
    if (tr::isNothing(area))
        return;
    double margin = tapestry::model::instanceSlots<iosIconInstanceSlots>(self, env)->BUTTON_MARGIN;
    double w = tr::toNumber(tr::field(env, self, "m_nWidth"));
    double h = tr::toNumber(tr::field(env, self, "m_nHeight"));
    fr::drawArt(env, fr::graphicsOf(env, area), "DrawRoundFillRect",
        { -margin, -margin, w + 2 * margin, h + 2 * margin, 0 }, fr::gradientFill(env, { 0xFF0000, 0, 0 }));
}

} // namespace mvmplus::courseplayer::compiled
