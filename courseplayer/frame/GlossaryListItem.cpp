// iosGlossaryListItem: one row of the glossary list, made from a term of the glossary XML: the
// term ("title") as the row's caption and id, the element's string value as its definition. A
// press on the row waits for the stage's release, which clicks only over the row's own tap area.
// While selected the row shows its selection box between the tap area and the caption; hover and
// press change nothing that is drawn.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

constexpr double kTitleColour = 0xFBFBFB;
constexpr double kSelectedTitleColour = 0xD2CEC7;

iosGlossaryListItemInstanceSlots* entrySlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosGlossaryListItemInstanceSlots>(self, env);
}
Atom entryField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double entryNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void entrySetNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
Atom entryStage(MethodEnv* env, BaseObject* self) { return tr::getProperty(env, self->toAtom(), "stage"); }
void entryListen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    fr::listenOwn(env, self, target, type, ClassNumber::iosGlossaryListItem, handler);
}
void entryUnlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    fr::unlistenOwn(env, self, target, type, ClassNumber::iosGlossaryListItem, handler);
}

} // namespace

void iosGlossaryListItem_classInit(ClassClosure*, MethodEnv*) { }

void iosGlossaryListItem_constructor(
    tapestry::SpriteObject* self, tapestry::SpriteObject* frame, XMLObject* data, MethodEnv* env)
{
    iosGlossaryListItemInstanceSlots* s = entrySlots(self, env);
    s->ITEM_HEIGHT = 33;
    s->MARGIN_LEFT = 18;
    s->SELECTED_MARGIN_LEFT = 8;
    s->SELECTED_MARGIN_RIGHT = 16;
    s->SELECTED_HEIGHT = 26;
    s->m_nItemIndex = 0;
    s->m_bImageLoaded = s->m_bDown = s->m_bHover = s->m_bSelected = s->m_bWaitingMouseUp = false;
    tr::setField(env, self, "m_strId", tr::textAtom(env, ""));
    tr::setField(env, self, "m_strData", tr::textAtom(env, ""));
    tr::setField(env, self, "m_strTitle", tr::textAtom(env, "Test"));
    iosSprite_constructor(self, frame, true, false, env);

    Atom title = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spTitle", title);
    tr::setProperty(env, title, "Truncate", trueAtom);
    entrySetNumber(env, title, "Size", 11);
    tr::setProperty(env, title, "Bold", trueAtom);
    entrySetNumber(env, title, "x", entrySlots(self, env)->MARGIN_LEFT);
    tr::setField(env, self, "m_nHeight", tr::num(env, entrySlots(self, env)->ITEM_HEIGHT));
    Atom area = fr::makeOf(env, "lumen.display", "Sprite");
    tr::setField(env, self, "m_spClickArea", area);
    tr::setField(env, self, "m_shSelected", fr::makeOf(env, "lumen.display", "Shape"));
    tr::callMethod(env, self->toAtom(), "addChild", { area });
    tr::callMethod(env, self->toAtom(), "addChild", { title });
    if (data)
        iosGlossaryListItem_SetXMLData(self, data, env);
    entryListen(env, self, area, "mouseOver", "HandleMouseOver");
    entryListen(env, self, area, "mouseOut", "HandleMouseOut");
    entryListen(env, self, area, "mouseDown", "HandleMouseDown");
}

uint32_t iosGlossaryListItem_ItemIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return entrySlots(self, env)->m_nItemIndex;
}
void iosGlossaryListItem_ItemIndex_set(tapestry::SpriteObject* self, uint32_t value, MethodEnv* env)
{
    entrySlots(self, env)->m_nItemIndex = value;
}

// ---- the pointer ----

void iosGlossaryListItem_HandleMouseOver(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (entrySlots(self, env)->m_bDown)
        return;
    if (tr::flag(env, tr::courseClass(env, ClassNumber::iosUtils)->toAtom(), "MouseDown")) {
        entrySlots(self, env)->m_bWaitingMouseUp = true;
        entryListen(env, self, entryStage(env, self), "mouseUp", "HoverMouseUp");
        return;
    }
    entrySlots(self, env)->m_bHover = true;
    iosGlossaryListItem_AdjustState(self, env);
}

void iosGlossaryListItem_HandleMouseOut(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!entrySlots(self, env)->m_bDown) {
        entrySlots(self, env)->m_bHover = false;
        iosGlossaryListItem_AdjustState(self, env);
    }
    if (entrySlots(self, env)->m_bWaitingMouseUp) {
        entrySlots(self, env)->m_bWaitingMouseUp = false;
        entryUnlisten(env, self, entryStage(env, self), "mouseUp", "HoverMouseUp");
    }
}

void iosGlossaryListItem_HoverMouseUp(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    entryUnlisten(env, self, entryStage(env, self), "mouseUp", "HoverMouseUp");
    iosGlossaryListItem_HandleMouseOver(self, nullptr, env);
}

void iosGlossaryListItem_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    entrySlots(self, env)->m_bDown = true;
    iosGlossaryListItem_AdjustState(self, env);
    entryListen(env, self, entryStage(env, self), "mouseUp", "HandleMouseUp");
}

void iosGlossaryListItem_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    entryUnlisten(env, self, entryStage(env, self), "mouseUp", "HandleMouseUp");
    entrySlots(self, env)->m_bDown = false;
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    bool over = !tr::isNothing(target) && target == entryField(env, self, "m_spClickArea");
    entrySlots(self, env)->m_bHover = over;
    if (over)
        iosGlossaryListItem_NotifyClicked(self, env);
    iosGlossaryListItem_AdjustState(self, env);
}

void iosGlossaryListItem_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom event = tr::construct(
        env, ClassNumber::iosEventList, { tr::textAtom(env, "ios_list_item_clicked"), falseAtom, falseAtom });
    tr::setProperty(env, event, "ListItem", self->toAtom());
    tr::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

// ---- state ----

void iosGlossaryListItem_ItemHover_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    entrySlots(self, env)->m_bHover = value;
    iosGlossaryListItem_AdjustState(self, env);
}
bool iosGlossaryListItem_ItemHover_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return entrySlots(self, env)->m_bHover;
}

void iosGlossaryListItem_Selected_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    entrySlots(self, env)->m_bSelected = value;
    iosGlossaryListItem_AdjustState(self, env);
}
bool iosGlossaryListItem_Selected_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return entrySlots(self, env)->m_bSelected;
}

void iosGlossaryListItem_AdjustState(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom box = entryField(env, self, "m_shSelected");
    Atom title = entryField(env, self, "m_spTitle");
    if (entrySlots(self, env)->m_bSelected) {
        tr::callMethod(env, self->toAtom(), "addChildAt", { box, tr::Ai(env, 1) });
        tr::setProperty(env, title, "TextFill", fr::solidFill(env, kSelectedTitleColour));
        return;
    }
    if (!tr::isNothing(tr::getProperty(env, box, "parent")))
        tr::callMethod(env, self->toAtom(), "removeChild", { box });
    tr::setProperty(env, title, "TextFill", fr::solidFill(env, kTitleColour));
}

// ---- data ----

void iosGlossaryListItem_SetXMLData(tapestry::SpriteObject* self, XMLObject* data, MethodEnv* env)
{
    tr::setField(env, self, "m_xmlData", tr::A(data));
    XmlNode* element = data ? data->node() : nullptr;
    Atom term = tr::textAtom(env, fr::attributeText(element, u"title"));
    tr::setField(env, self, "m_strTitle", term);
    tr::setField(env, self, "m_strId", term);
    tr::setField(env, self, "m_strData", tr::textAtom(env, element ? fr::stringValue(env, element) : u""));
    fr::queueRedraw(env, self);
}

// The image loader this serves is never made: nothing to do.
void iosGlossaryListItem_CompleteHandler(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

void iosGlossaryListItem_SetListOwner(
    tapestry::SpriteObject* self, tapestry::DisplayObjectContainer* owner, MethodEnv* env)
{
    if (owner)
        tr::callMethod(env, owner->toAtom(), "addChild", { self->toAtom() });
}

String* iosGlossaryListItem_Id_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return entrySlots(self, env)->m_strId;
}
String* iosGlossaryListItem_Title_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return entrySlots(self, env)->m_strTitle;
}
String* iosGlossaryListItem_Data_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return entrySlots(self, env)->m_strData;
}

// ---- drawing ----

void iosGlossaryListItem_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = tr::toNumber(entryField(env, self, "m_nWidth"));
    double h = tr::toNumber(entryField(env, self, "m_nHeight"));
    iosGlossaryListItemInstanceSlots* s = entrySlots(self, env);
    double boxLeft = s->SELECTED_MARGIN_LEFT;
    double boxInsets = s->SELECTED_MARGIN_LEFT + s->SELECTED_MARGIN_RIGHT;
    double boxHeight = s->SELECTED_HEIGHT;

    Atom area = fr::graphicsOf(env, entryField(env, self, "m_spClickArea"));
    tr::callMethod(env, area, "clear");
    tr::callMethod(env, area, "beginFill", { tr::num(env, 0xFF0000), tr::num(env, 0) });
    tr::callMethod(env, area, "drawRect", { tr::num(env, 0), tr::num(env, 0), tr::num(env, w), tr::num(env, h) });
    tr::callMethod(env, area, "endFill");

    Atom box = fr::graphicsOf(env, entryField(env, self, "m_shSelected"));
    tr::callMethod(env, box, "clear");
    tr::callMethod(env, box, "beginFill", { tr::num(env, 0x111111), tr::num(env, 0.05) });
    tr::callMethod(env, box, "lineStyle",
        { tr::num(env, 0), tr::num(env, 0x21201F), tr::num(env, 1), trueAtom, tr::textAtom(env, "normal"),
            nullObjectAtom, nullObjectAtom, tr::num(env, 3) });
    tr::callMethod(env, box, "drawRoundRect",
        { tr::num(env, boxLeft), tr::num(env, std::floor((h - boxHeight) * 0.5 + 0.5) - 2), tr::num(env, w - boxInsets),
            tr::num(env, boxHeight), tr::num(env, 8) });
    tr::callMethod(env, box, "endFill");

    Atom title = entryField(env, self, "m_spTitle");
    tr::setProperty(env, title, "Text", entryField(env, self, "m_strTitle"));
    entrySetNumber(env, title, "width", w - 20);
    entrySetNumber(env, title, "height", h);
    entrySetNumber(env, title, "y", std::trunc((h - (entryNumber(env, title, "TextHeight") + 2)) * 0.5));
    tr::setProperty(env, title, "TextFill", fr::solidFill(env, kTitleColour));
}

} // namespace mvmplus::courseplayer::compiled
