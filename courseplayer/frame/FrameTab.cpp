// iosTab: one tab of the sidebar's tab strip. The caption is centred and bold; while selected a
// faint highlight lies between the tap area and the caption. The separators sit at the tab's
// right edge: the tab's rightmost column, and for any tab but the last also the one-pixel gap the
// strip leaves after it. A press on the tap area of a tab that is not selected waits for the
// stage's release, which clicks only over the tap area; Enter and Space click as well.

#include "courseplayer/frame/ControlSupport.h"
#include "generated/courseplayer/frame/Ids/iosTab.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosTab.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosTab.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

constexpr double kCaption = 0x676662;
constexpr double kSelectedCaption = 0xEEEEEC;

iosTabInstanceSlots* tabSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosTabInstanceSlots>(self, env);
}
Atom tabField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double tabNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void tabSetNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
Atom tabStage(MethodEnv* env, BaseObject* self) { return tr::getProperty(env, self->toAtom(), "stage"); }

void tabRect(MethodEnv* env, Atom graphics, double x, double y, double w, double h)
{
    tr::callMethod(env, graphics, "drawRect", { tr::num(env, x), tr::num(env, y), tr::num(env, w), tr::num(env, h) });
}
void tabBeginFill(MethodEnv* env, Atom graphics, double colour, double alpha)
{
    tr::callMethod(env, graphics, "beginFill", { tr::num(env, colour), tr::num(env, alpha) });
}

} // namespace

void iosTab_classInit(ClassClosure*, MethodEnv*) { }

void iosTab_constructor(
    tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, String* text, MethodEnv* env)
{
    iosTabInstanceSlots* s = tabSlots(self, env);
    s->MARGIN_SEPERATOR_TOP = 2;
    s->MARGIN_SEPERATOR_BOTTOM = 2;
    s->m_bSelected = false;
    s->m_bTextDirty = true;
    s->m_nTabIndex = 0;
    s->m_bLastTab = false;
    tr::setField(env, self, "m_strText", tr::A(text));
    tr::setField(env, self, "m_strId", tr::A(id));
    iosSprite_constructor(self, frame, true, false, env);

    tr::setField(env, self, "m_shSelected", fr::makeOf(env, "lumen.display", "Shape"));
    Atom label = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spText", label);
    tr::setProperty(env, label, "ShadowFill", fr::solidFill(env, 0x22221F));
    tr::setProperty(env, label, "TextFill", fr::solidFill(env, kCaption));
    tr::setProperty(env, label, "Truncate", trueAtom);
    tr::setProperty(env, label, "Align", tr::textAtom(env, "center"));
    tr::setProperty(env, label, "Bold", trueAtom);
    tabSetNumber(env, label, "Size", 11);
    Atom area = fr::makeOf(env, "lumen.display", "Sprite");
    tr::setField(env, self, "m_spClickArea", area);
    tr::callMethod(env, self->toAtom(), "addChild", { area });
    tr::callMethod(env, self->toAtom(), "addChild", { label });
    fr::listenOwn(env, self, area, "mouseDown", ClassNumber::iosTab, "HandleMouseDown");
    fr::listenOwn(env, self, self->toAtom(), "keyDown", ClassNumber::iosTab, "HandleKeyDown");
}

void iosTab_LastTab_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    tabSlots(self, env)->m_bLastTab = value;
}
bool iosTab_LastTab_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_bLastTab; }

void iosTab_HandleKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    double code = event ? tabNumber(env, event->toAtom(), "keyCode") : 0;
    if (code == 13 || code == 32)
        iosTab_NotifyClicked(self, env);
}

void iosTab_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (tabSlots(self, env)->m_bSelected)
        return;
    fr::listenOwn(env, self, tabStage(env, self), "mouseUp", ClassNumber::iosTab, "HandleMouseUp");
}

void iosTab_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    fr::unlistenOwn(env, self, tabStage(env, self), "mouseUp", ClassNumber::iosTab, "HandleMouseUp");
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (!tr::isNothing(target) && target == tabField(env, self, "m_spClickArea"))
        iosTab_NotifyClicked(self, env);
}

void iosTab_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    fr::dispatchNew(env, self->toAtom(), "com.brightlane.ios.v2_0.controls", "iosEventButton", "ios_btn_clicked");
}

void iosTab_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = tr::toNumber(tabField(env, self, "m_nWidth"));
    double h = tr::toNumber(tabField(env, self, "m_nHeight"));
    iosTabInstanceSlots* s = tabSlots(self, env);
    double top = s->MARGIN_SEPERATOR_TOP;
    double side = h - (s->MARGIN_SEPERATOR_TOP + s->MARGIN_SEPERATOR_BOTTOM);
    bool last = s->m_bLastTab;
    Atom label = tabField(env, self, "m_spText");
    tabSetNumber(env, label, "width", w);
    tabSetNumber(env, label, "height", h);

    Atom highlight = fr::graphicsOf(env, tabField(env, self, "m_shSelected"));
    tr::callMethod(env, highlight, "clear");
    tabBeginFill(env, highlight, 0xC8C8C8, 0.08);
    tabRect(env, highlight, 0, top, w - 1, side);

    Atom own = fr::graphicsOf(env, self->toAtom());
    tr::callMethod(env, own, "clear");
    if (last) {
        tabBeginFill(env, own, 0xFFFFFF, 0.06);
    } else {
        tabBeginFill(env, own, 0xFFFFFF, 0.08);
        tabRect(env, own, w, top, 1, side);
        tabBeginFill(env, own, 0x000000, 0.2);
    }
    tabRect(env, own, w - 1, top, 1, side);
    tr::callMethod(env, own, "endFill");

    Atom area = fr::graphicsOf(env, tabField(env, self, "m_spClickArea"));
    tr::callMethod(env, area, "clear");
    Atom invisible
        = tr::construct(env, ClassNumber::iosFill, { tr::num(env, 0xFF0000), tr::num(env, 0), tr::num(env, 0) });
    fr::drawArt(env, area, "DrawRoundCornerFillRect", { 0, 0, w, h, 1, 1, 0, 0, 7 }, invisible);

    tabSetNumber(env, label, "x", 0);
    tabSetNumber(env, label, "y", std::floor((h - tabNumber(env, label, "TextHeight")) * 0.5 + 0.5) + 1);
    tr::setProperty(env, label, "Text", tabField(env, self, "m_strText"));
}

void iosTab_Selected_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == tabSlots(self, env)->m_bSelected)
        return;
    tabSlots(self, env)->m_bSelected = value;
    Atom highlight = tabField(env, self, "m_shSelected");
    Atom label = tabField(env, self, "m_spText");
    if (value) {
        tr::callMethod(env, self->toAtom(), "addChildAt", { highlight, tr::Ai(env, 1) });
        tr::setProperty(env, label, "TextFill", fr::solidFill(env, kSelectedCaption));
        return;
    }
    if (!tr::isNothing(tr::getProperty(env, highlight, "parent")))
        tr::callMethod(env, self->toAtom(), "removeChild", { highlight });
    tr::setProperty(env, label, "TextFill", fr::solidFill(env, kCaption));
}
bool iosTab_Selected_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_bSelected; }

void iosTab_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    tr::setField(env, self, "m_strText", tr::A(value));
    fr::queueRedraw(env, self);
}
String* iosTab_Text_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_strText; }

// The caption is copied to the label every time: nothing clears the text's dirty flag.
int32_t iosTab_TextWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom label = tabField(env, self, "m_spText");
    tr::setProperty(env, label, "width", tabField(env, self, "m_nWidth"));
    tr::setProperty(env, label, "Text", tabField(env, self, "m_strText"));
    return doubleToInt32(tabNumber(env, label, "TextWidth"));
}

void iosTab_Id_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    tr::setField(env, self, "m_strId", tr::A(value));
}
String* iosTab_Id_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_strId; }

void iosTab_TabIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    tabSlots(self, env)->m_nTabIndex = value;
}
int32_t iosTab_TabIndex_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_nTabIndex; }

void iosTab_Control_set(tapestry::SpriteObject* self, tapestry::DisplayObject* value, MethodEnv* env)
{
    tr::setField(env, self, "m_doControl", tr::A(value));
}
tapestry::DisplayObject* iosTab_Control_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tabSlots(self, env)->m_doControl;
}

} // namespace mvmplus::courseplayer::compiled
