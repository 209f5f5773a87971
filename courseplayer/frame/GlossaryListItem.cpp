// iosGlossaryListItem: one row of the glossary list, made from a term of the glossary XML: the
// term ("title") as the row's caption and id, the element's string value as its definition. A
// press on the row waits for the stage's release, which clicks only over the row's own tap area.
// While selected the row shows its selection box between the tap area and the caption; hover and
// press change nothing that is drawn.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Turns one glossary term into a pressable row built from an invisible tap sprite, a selection
// shape and a text caption. The constructor wires the pointer handlers to the tap sprite. They
// share the m_bDown, m_bHover and m_bWaitingMouseUp flags, while AdjustState turns m_bSelected
// into the box and the caption colour. SetXMLData stores the strings and queues a redraw; Redraw
// later copies the title into the caption and sizes the parts from the row's width and height. A
// finished click leaves as an event on the row, and nothing here selects the row in response, so
// that is left to whoever listens.
constexpr double kTitleColour = 0xFBFBFB;
constexpr double kSelectedTitleColour = 0xD2CEC7;

// Flags and numbers of this class are read and written straight through this pointer, while
// strings and objects are stored with kit::storeCoerced, which also takes the owner.
iosGlossaryListItemInstanceSlots* entrySlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosGlossaryListItemInstanceSlots>(self, env);
}
// The stage is looked up at each use and not kept, because a display object has a stage only while
// it is on the display list.
Atom entryStage(MethodEnv* env, BaseObject* self)
{
    return kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
}

} // namespace

void iosGlossaryListItem_classInit(ClassClosure*, MethodEnv*) { }

// The order matters. The defaults go in first, since they would otherwise wipe out what SetXMLData
// stores, and the tap sprite, box and caption exist before SetXMLData queues a redraw that draws
// into them. Both the listeners and the data are attached last.
void iosGlossaryListItem_constructor(
    tapestry::SpriteObject* self, tapestry::SpriteObject* frame, XMLObject* data, MethodEnv* env)
{
    iosGlossaryListItemInstanceSlots* s = entrySlots(self, env);
    // At a row width of 200 these margins give a selection box from x = 8 with a width of 200 - (8
    // + 16) = 176, and its height of 26 fits inside the row's 33.
    s->ITEM_HEIGHT = 33;
    s->MARGIN_LEFT = 18;
    s->SELECTED_MARGIN_LEFT = 8;
    s->SELECTED_MARGIN_RIGHT = 16;
    s->SELECTED_HEIGHT = 26;
    s->m_nItemIndex = 0;
    s->m_bImageLoaded = s->m_bDown = s->m_bHover = s->m_bSelected = s->m_bWaitingMouseUp = false;
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_strId, kit::textAtom(env, ""));
    kit::storeCoerced(
        self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_strData, kit::textAtom(env, ""));
    // Remains the title only when no data is passed; with data, SetXMLData replaces it further
    // down in this constructor.
    kit::storeCoerced(
        self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_strTitle, kit::textAtom(env, "Test"));
    iosSprite_constructor(self, frame, true, false, env);

    Atom title = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_spTitle, title);
    kit::set(env, Member::iosText_Truncate, title, trueAtom);
    kit::set(env, Member::iosText_Size, title, kit::num(env, 11));
    kit::set(env, Member::iosText_Bold, title, trueAtom);
    kit::set(env, api::Member::DisplayObject_x, title, kit::num(env, entrySlots(self, env)->MARGIN_LEFT));
    // The row height comes from the constant and not from the caption, so a long title is
    // truncated and does not make the row grow. Redraw reads this slot back as h.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight,
        kit::num(env, entrySlots(self, env)->ITEM_HEIGHT));
    Atom area = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_spClickArea, area);
    // The box is made here but stays off the display list until AdjustState finds the row
    // selected.
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_shSelected,
        kit::construct(env, api::Type::Shape));
    // Adding the tap area before the caption leaves index 1 as the place between them, which is
    // where AdjustState inserts the box. Swapping these two calls would put the box on the wrong
    // side of the caption.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), area);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), title);
    if (data)
        iosGlossaryListItem_SetXMLData(self, data, env);
    // These three listen on the tap area for the row's whole life. "mouseUp" is missing on
    // purpose: it is attached to the stage while a press or a delayed hover is pending, and
    // removed again afterwards.
    tapestry::frame::listenOwn(env, self, area, "mouseOver", Member::iosGlossaryListItem_HandleMouseOver);
    tapestry::frame::listenOwn(env, self, area, "mouseOut", Member::iosGlossaryListItem_HandleMouseOut);
    tapestry::frame::listenOwn(env, self, area, "mouseDown", Member::iosGlossaryListItem_HandleMouseDown);
}

uint32_t iosGlossaryListItem_ItemIndex_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return entrySlots(self, env)->m_nItemIndex;
}
// Records the position and nothing more: no redraw is queued, and neither drawing nor clicking in
// this row depends on it.
void iosGlossaryListItem_ItemIndex_set(tapestry::SpriteObject* self, uint32_t value, MethodEnv* env)
{
    entrySlots(self, env)->m_nItemIndex = value;
}

// ---- the pointer ----

void iosGlossaryListItem_HandleMouseOver(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // During a press the hover flag is left alone, because HandleMouseUp settles it from the place
    // of the release.
    if (entrySlots(self, env)->m_bDown)
        return;
    // The button is already down, so the pointer was dragged in from elsewhere. Hover is put off
    // until the release, which reaches HoverMouseUp through the stage.
    if (atomToBoolean(kit::getStatic(env, Member::iosUtils_static_MouseDown))) {
        entrySlots(self, env)->m_bWaitingMouseUp = true;
        tapestry::frame::listenOwn(
            env, self, entryStage(env, self), "mouseUp", Member::iosGlossaryListItem_HoverMouseUp);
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
    // Drops the delayed hover. Without this, a release somewhere else on the stage would still
    // reach HoverMouseUp and mark the row as hovered after the pointer had left it.
    if (entrySlots(self, env)->m_bWaitingMouseUp) {
        entrySlots(self, env)->m_bWaitingMouseUp = false;
        tapestry::frame::unlistenOwn(
            env, self, entryStage(env, self), "mouseUp", Member::iosGlossaryListItem_HoverMouseUp);
    }
}

// Ends the wait and runs the hover logic again with a null event, which HandleMouseOver ignores.
// The listener is removed first, so that if the button still counts as down and HandleMouseOver
// attaches it again, the new one stays.
void iosGlossaryListItem_HoverMouseUp(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::frame::unlistenOwn(env, self, entryStage(env, self), "mouseUp", Member::iosGlossaryListItem_HoverMouseUp);
    iosGlossaryListItem_HandleMouseOver(self, nullptr, env);
}

// The release is awaited on the stage and not on the tap area, so that letting go outside the row
// also ends the press and clears m_bDown.
void iosGlossaryListItem_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    entrySlots(self, env)->m_bDown = true;
    iosGlossaryListItem_AdjustState(self, env);
    tapestry::frame::listenOwn(env, self, entryStage(env, self), "mouseUp", Member::iosGlossaryListItem_HandleMouseUp);
}

void iosGlossaryListItem_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // Done before the click is announced: a click listener may take the row off the display list,
    // and the stage could then no longer be reached through the row.
    tapestry::frame::unlistenOwn(
        env, self, entryStage(env, self), "mouseUp", Member::iosGlossaryListItem_HandleMouseUp);
    entrySlots(self, env)->m_bDown = false;
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    // The comparison is by identity with the tap sprite. A missing event or target counts as a
    // release outside, which clears the hover and sends no click.
    bool over = !kit::isNothing(target)
        && target == kit::slotValue(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_spClickArea);
    entrySlots(self, env)->m_bHover = over;
    if (over)
        iosGlossaryListItem_NotifyClicked(self, env);
    iosGlossaryListItem_AdjustState(self, env);
}

// The event does not bubble, so a list has to listen on the row itself; the ListItem property
// tells a shared handler which row was clicked.
void iosGlossaryListItem_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom event
        = kit::construct(env, Type::iosEventList, kit::textAtom(env, "ios_list_item_clicked"), falseAtom, falseAtom);
    kit::set(env, Member::iosEventList_ListItem, event, self->toAtom());
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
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

// Affects this row alone. Whoever selects another row must also clear the flag on the one selected
// before.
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
    Atom box = kit::slotValue(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_shSelected);
    Atom title = kit::slotValue(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_spTitle);
    if (entrySlots(self, env)->m_bSelected) {
        // Turns [area, caption] into [area, box, caption]. Calling it again while selected is
        // harmless, since adding a child that is already present just moves it to the given index.
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, self->toAtom(), box, kit::Ai(env, 1));
        kit::set(env, Member::iosText_TextFill, title, fr::solidFill(env, kSelectedTitleColour));
        return;
    }
    // The parent is tested first because removeChild raises an error for an object that is not a
    // child, and this path also runs for rows that were never selected.
    if (!kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, box)))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), box);
    kit::set(env, Member::iosText_TextFill, title, fr::solidFill(env, kTitleColour));
}

// ---- data ----

void iosGlossaryListItem_SetXMLData(tapestry::SpriteObject* self, XMLObject* data, MethodEnv* env)
{
    // Null data is accepted and stored as well; the element is then null and the definition
    // becomes empty text.
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_xmlData, kit::A(data));
    XmlNode* element = data ? data->node() : nullptr;
    Atom term = kit::textAtom(env, fr::attributeText(element, u"title"));
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_strTitle, term);
    // Title and id are the same text, so two entries with the same term cannot be told apart by
    // id.
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_strId, term);
    kit::storeCoerced(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_strData,
        kit::textAtom(env, element ? fr::stringValue(env, element) : u""));
    // The caption still shows the old text at this point; Redraw copies m_strTitle into it.
    fr::queueRedraw(env, self);
}

// The image loader this serves is never made: nothing to do.
void iosGlossaryListItem_CompleteHandler(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

// The owner is not remembered. A row that already sits in another container is moved, as a display
// object has one parent at a time, and a null owner leaves the row where it is.
void iosGlossaryListItem_SetListOwner(
    tapestry::SpriteObject* self, tapestry::DisplayObjectContainer* owner, MethodEnv* env)
{
    if (owner)
        kit::call(env, api::Member::DisplayObjectContainer_addChild, owner->toAtom(), self->toAtom());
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
    // Width and height are read after the base redraw, so any change made there is taken into
    // account.
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double h = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    iosGlossaryListItemInstanceSlots* s = entrySlots(self, env);
    double boxLeft = s->SELECTED_MARGIN_LEFT;
    double boxInsets = s->SELECTED_MARGIN_LEFT + s->SELECTED_MARGIN_RIGHT;
    double boxHeight = s->SELECTED_HEIGHT;

    Atom area = fr::graphicsOf(
        env, kit::slotValue(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_spClickArea));
    kit::call(env, api::Member::Graphics_clear, area);
    // The fill has alpha 0: the rectangle cannot be seen but gives the sprite an area the pointer
    // can hit. Without a fill the row would receive no presses.
    kit::call(env, api::Member::Graphics_beginFill, area, kit::num(env, 0xFF0000), kit::num(env, 0));
    kit::call(env, api::Member::Graphics_drawRect, area, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h));
    kit::call(env, api::Member::Graphics_endFill, area);

    Atom box = fr::graphicsOf(
        env, kit::slotValue(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_shSelected));
    // Graphics commands pile up, so each redraw has to clear the old box before drawing the new
    // one.
    kit::call(env, api::Member::Graphics_clear, box);
    kit::call(env, api::Member::Graphics_beginFill, box, kit::num(env, 0x111111), kit::num(env, 0.05));
    kit::call(env, api::Member::Graphics_lineStyle, box, kit::num(env, 0), kit::num(env, 0x21201F), kit::num(env, 1),
        trueAtom, kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
    // Adding 0.5 before the floor rounds the centred position to a whole unit, and the box is then
    // lifted by 2. With h = 33 and a box of 26: floor(3.5 + 0.5) - 2 = 2, so the box runs from y =
    // 2 to y = 28.
    kit::call(env, api::Member::Graphics_drawRoundRect, box, kit::num(env, boxLeft),
        kit::num(env, std::floor((h - boxHeight) * 0.5 + 0.5) - 2), kit::num(env, w - boxInsets),
        kit::num(env, boxHeight), kit::num(env, 8));
    kit::call(env, api::Member::Graphics_endFill, box);

    Atom title = kit::slotValue(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_spTitle);
    kit::set(env, Member::iosText_Text, title,
        kit::slotValue(self, &kit::slots<iosGlossaryListItemInstanceSlots>(env, self)->m_strTitle));
    // The caption starts at x = 18, so a width of w - 20 ends it 2 units before the right edge.
    kit::set(env, Member::iosSprite_width, title, kit::num(env, w - 20));
    kit::set(env, Member::iosSprite_height, title, kit::num(env, h));
    // The text height is measured after text and width are set, as both can change it. A text
    // height of 13 in a row of 33 gives trunc((33 - 15) * 0.5) = 9.
    kit::set(env, api::Member::DisplayObject_y, title,
        kit::num(env, std::trunc((h - (kit::toNumber(kit::get(env, Member::iosText_TextHeight, title)) + 2)) * 0.5)));
    kit::set(env, Member::iosText_TextFill, title, fr::solidFill(env, kTitleColour));
}

} // namespace mvmplus::courseplayer::compiled
