// iosTab: one tab of the sidebar's tab strip. The caption is centred and bold; while selected a
// faint highlight lies between the tap area and the caption. The separators sit at the tab's
// right edge: the tab's rightmost column, and for any tab but the last also the one-pixel gap the
// strip leaves after it. A press on the tap area of a tab that is not selected waits for the
// stage's release, which clicks only over the tap area; Enter and Space click as well.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosEventButton.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosTab.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosTab.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosTab.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// The resting caption colour. The constructor and the deselecting branch of iosTab_Selected_set
// both use it, so a new tab and one that has lost its selection look the same.
constexpr double kCaption = 0x676662;
constexpr double kSelectedCaption = 0xEEEEEC;

// The code writes plain numbers and flags straight through this pointer, while strings and objects
// are stored with kit::storeCoerced, which is also given the owning object.
iosTabInstanceSlots* tabSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosTabInstanceSlots>(self, env);
}
Atom tabStage(MethodEnv* env, BaseObject* self)
{
    return kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
}

// Draws with whatever fill was begun last on these graphics, so a tabBeginFill must come first.
void tabRect(MethodEnv* env, Atom graphics, double x, double y, double w, double h)
{
    kit::call(env, api::Member::Graphics_drawRect, graphics, kit::num(env, x), kit::num(env, y), kit::num(env, w),
        kit::num(env, h));
}
// The fill stays in force until the next beginFill or an endFill; iosTab_Redraw relies on this
// when it picks a fill in a branch and draws the rectangle after it.
void tabBeginFill(MethodEnv* env, Atom graphics, double colour, double alpha)
{
    kit::call(env, api::Member::Graphics_beginFill, graphics, kit::num(env, colour), kit::num(env, alpha));
}

} // namespace

void iosTab_classInit(ClassClosure*, MethodEnv*) { }

// Gives the tab's own fields their values before the base constructor runs, then builds the
// children. The order of the children matters: iosTab_Selected_set inserts the highlight by index.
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
    kit::storeCoerced(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_strText, kit::A(text));
    kit::storeCoerced(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_strId, kit::A(id));
    iosSprite_constructor(self, frame, true, false, env);

    // The highlight is created here but not added to the tab. It is a child only while the tab is
    // selected, yet iosTab_Redraw draws it in either state, so it has its shape ready when it is
    // added.
    kit::storeCoerced(
        self, &kit::slots<iosTabInstanceSlots>(env, self)->m_shSelected, kit::construct(env, api::Type::Shape));
    Atom label = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_spText, label);
    kit::set(env, Member::iosText_ShadowFill, label, fr::solidFill(env, 0x22221F));
    kit::set(env, Member::iosText_TextFill, label, fr::solidFill(env, kCaption));
    // With truncation on, a caption wider than the tab is cut and ends in three dots; the label's
    // setter also turns its autosize off, so the label keeps the size the tab gives it.
    kit::set(env, Member::iosText_Truncate, label, trueAtom);
    kit::set(env, Member::iosText_Align, label, kit::textAtom(env, "center"));
    kit::set(env, Member::iosText_Bold, label, trueAtom);
    kit::set(env, Member::iosText_Size, label, kit::num(env, 11));
    Atom area = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_spClickArea, area);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), area);
    // The label lies above the tap area, but iosText switches the mouse off for itself and its
    // field, so a press on the caption still reaches the area below.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), label);
    fr::listenOwn(env, self, area, "mouseDown", Member::iosTab_HandleMouseDown);
    fr::listenOwn(env, self, self->toAtom(), "keyDown", Member::iosTab_HandleKeyDown);
}

// Only stores the flag and queues nothing; the separators take their new form at the tab's next
// redraw.
void iosTab_LastTab_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    tabSlots(self, env)->m_bLastTab = value;
}
bool iosTab_LastTab_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_bLastTab; }

// A null event counts as key code 0, which matches neither Enter (13) nor Space (32). The
// selection is not tested here, so the keys notify on a selected tab too, unlike a press.
void iosTab_HandleKeyDown(tapestry::SpriteObject* self, tapestry::KeyboardEventObject* event, MethodEnv* env)
{
    double code = event ? kit::toNumber(kit::get(env, api::Member::KeyboardEvent_keyCode, event->toAtom())) : 0;
    if (code == 13 || code == 32)
        iosTab_NotifyClicked(self, env);
}

void iosTab_HandleMouseDown(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // A selected tab never starts listening for the release, so the mouse cannot click it again.
    if (tabSlots(self, env)->m_bSelected)
        return;
    // The listener goes on the stage because the release may happen outside the tab, and it has to
    // be heard there too for the listener to be taken off again.
    fr::listenOwn(env, self, tabStage(env, self), "mouseUp", Member::iosTab_HandleMouseUp);
}

void iosTab_HandleMouseUp(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // Taken off first and whatever the target is, so one press leads to at most one click and a
    // release elsewhere leaves no listener behind.
    fr::unlistenOwn(env, self, tabStage(env, self), "mouseUp", Member::iosTab_HandleMouseUp);
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    // The stage hears releases from everywhere, so the event's target tells where this one
    // happened. The test for nothing comes first so that a missing target can't match an empty
    // slot.
    if (!kit::isNothing(target)
        && target == kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_spClickArea))
        iosTab_NotifyClicked(self, env);
}

// Press and keys both end here. The tab does not select itself; it only announces the click, and
// whoever listens decides. As the event does not bubble, the listener has to be on the tab itself.
void iosTab_NotifyClicked(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::frame::dispatchNew(env, self->toAtom(), Type::iosEventButton, "ios_btn_clicked");
}

// Runs the base redraw, sizes the label, then redraws three separate graphics: the highlight, the
// tab's own separators and the tap area. Each is cleared first, since drawing would otherwise pile
// up over the old shapes. The label is placed and given its caption last.
void iosTab_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double h = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    iosTabInstanceSlots* s = tabSlots(self, env);
    double top = s->MARGIN_SEPERATOR_TOP;
    // The height left between the margins: a tab 30 high gives 26, from y = 2 to y = 28.
    double side = h - (s->MARGIN_SEPERATOR_TOP + s->MARGIN_SEPERATOR_BOTTOM);
    bool last = s->m_bLastTab;
    Atom label = kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_spText);
    // The size goes to the label before its TextHeight is read below, because that getter can make
    // the label redraw, and the redraw fits the text to this box.
    kit::set(env, Member::iosSprite_width, label, kit::num(env, w));
    kit::set(env, Member::iosSprite_height, label, kit::num(env, h));

    Atom highlight
        = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_shSelected));
    kit::call(env, api::Member::Graphics_clear, highlight);
    tabBeginFill(env, highlight, 0xC8C8C8, 0.08);
    // One pixel narrower than the tab, so that the highlight leaves the rightmost column to the
    // separator.
    tabRect(env, highlight, 0, top, w - 1, side);

    Atom own = fr::graphicsOf(env, self->toAtom());
    kit::call(env, api::Member::Graphics_clear, own);
    // For a width of 80, the last tab gets one light column at x = 79. Any other gets a light
    // column at x = 80, outside its own width, and a dark one at x = 79; the dark fill is begun
    // last so that the shared rectangle below uses it.
    if (last) {
        tabBeginFill(env, own, 0xFFFFFF, 0.06);
    } else {
        tabBeginFill(env, own, 0xFFFFFF, 0.08);
        tabRect(env, own, w, top, 1, side);
        tabBeginFill(env, own, 0x000000, 0.2);
    }
    tabRect(env, own, w - 1, top, 1, side);
    kit::call(env, api::Member::Graphics_endFill, own);

    Atom area = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_spClickArea));
    kit::call(env, api::Member::Graphics_clear, area);
    Atom invisible = kit::construct(env, Type::iosFill, kit::num(env, 0xFF0000), kit::num(env, 0), kit::num(env, 0));
    // Spans the full width and height, so the margins above and below the separators and the
    // separator column at w - 1 take presses as well, but not the gap at x = w.
    fr::drawArt(env, Member::iosArt_static_DrawRoundCornerFillRect, area, invisible, 0, 0, w, h, 1, 1, 0, 0, 7);

    kit::set(env, api::Member::DisplayObject_x, label, kit::num(env, 0));
    // Centres the text, rounds halves up to a whole pixel and moves one pixel down: a height of 30
    // with text 15 high gives 7.5, rounded to 8, so y = 9.
    kit::set(env, api::Member::DisplayObject_y, label,
        kit::num(
            env, std::floor((h - kit::toNumber(kit::get(env, Member::iosText_TextHeight, label))) * 0.5 + 0.5) + 1));
    kit::set(
        env, Member::iosText_Text, label, kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_strText));
}

// An unchanged value returns at once, so the highlight is not added twice. Changing the state
// dispatches no event.
void iosTab_Selected_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == tabSlots(self, env)->m_bSelected)
        return;
    tabSlots(self, env)->m_bSelected = value;
    Atom highlight = kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_shSelected);
    Atom label = kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_spText);
    if (value) {
        // Index 1 puts the highlight above the tap area at 0 and pushes the label up to 2. The
        // label's TextFill setter then recolours the caption without waiting for a redraw.
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, self->toAtom(), highlight, kit::Ai(env, 1));
        kit::set(env, Member::iosText_TextFill, label, fr::solidFill(env, kSelectedCaption));
        return;
    }
    // removeChild fails for an object that is not a child, so the parent is looked at first.
    if (!kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, highlight)))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), highlight);
    kit::set(env, Member::iosText_TextFill, label, fr::solidFill(env, kCaption));
}
bool iosTab_Selected_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_bSelected; }

// Stores the caption and queues the tab's redraw, which hands it on to the label;
// iosTab_TextWidth_get hands it on earlier if it is called first.
void iosTab_Text_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_strText, kit::A(value));
    fr::queueRedraw(env, self);
}
String* iosTab_Text_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_strText; }

// The caption is copied to the label every time: nothing clears the text's dirty flag.
int32_t iosTab_TextWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The label needs the present width and caption before it is measured, as the tab's own redraw
    // may still be waiting. Its TextWidth is taken before truncation, so the result is the room
    // the whole caption needs, even when the tab shows it cut.
    Atom label = kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_spText);
    kit::set(env, Member::iosSprite_width, label,
        kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    kit::set(
        env, Member::iosText_Text, label, kit::slotValue(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_strText));
    return doubleToInt32(kit::toNumber(kit::get(env, Member::iosText_TextWidth, label)));
}

void iosTab_Id_set(tapestry::SpriteObject* self, String* value, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_strId, kit::A(value));
}
String* iosTab_Id_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_strId; }

// Kept for the users of the tab; neither its drawing nor its input handling reads it.
void iosTab_TabIndex_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    tabSlots(self, env)->m_nTabIndex = value;
}
int32_t iosTab_TabIndex_get(tapestry::SpriteObject* self, MethodEnv* env) { return tabSlots(self, env)->m_nTabIndex; }

// Keeps a reference only: the control is not added to the tab's children, and the tab neither
// sizes nor shows it.
void iosTab_Control_set(tapestry::SpriteObject* self, tapestry::DisplayObject* value, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosTabInstanceSlots>(env, self)->m_doControl, kit::A(value));
}
tapestry::DisplayObject* iosTab_Control_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tabSlots(self, env)->m_doControl;
}

} // namespace mvmplus::courseplayer::compiled
