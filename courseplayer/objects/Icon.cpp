// qxIcon: an art symbol made by its class name, recoloured as a whole or by named children, with a
// hard drop shadow that flips while pressed, a label, and in button mode an invisible click area
// that follows the pointer through "normal", "hover" and "down". The release is caught on the stage.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/Slots/qxIcon.h"
#include "generated/courseplayer/objects/qxIcon.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using so::present;
using tapestry::SpriteObject;
using IconText = String* qxIconInstanceSlots::*;

// Keeps an icon's looks in fields and applies them in two ways. Most setters store a value and
// queue a redraw; Redraw swaps the symbol when its name has changed, takes over its size and then
// applies state colours, click area, sub-colours and label, in that order. The pointer handlers
// change the state text and apply it at once through AdjustState, without a redraw. The stage's
// mouse-up event serves two waits, the end of a press on the icon and the release of a button that
// was already held when the pointer came in, each with a handler that unhooks itself.
constexpr int32_t kButtonMargin = 5;

void queueIconRedraw(MethodEnv* env, SpriteObject* self)
{
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

void adjust(MethodEnv* env, SpriteObject* self) { kit::callWithFrame(env, Member::qxIcon_AdjustState, self->toAtom()); }

// The state is stored before it is applied, because AdjustState reads it back from the field.
void setState(MethodEnv* env, SpriteObject* self, const char* state)
{
    kit::store(self, &ob::iconFields(env, self)->m_strState, kit::newText(env, state));
    adjust(env, self);
}

// Takes a pointer to the field, so one reader serves all the text fields; the result is a copy
// that stays good when the field is stored again.
std::u16string iconText(MethodEnv* env, SpriteObject* self, IconText text)
{
    return so::textOf(env, kit::A(ob::iconFields(env, self)->*text));
}

// A missing object or fill changes nothing, so callers can pass a child that was not found or a
// fill that was not set.
void setColor(MethodEnv* env, Atom object, Atom fill)
{
    if (!present(object) || !present(fill))
        return;
    kit::callStatic(env, Member::qxUtils_static_SetColor, object, fill);
}

Atom iconStage(MethodEnv* env, SpriteObject* self)
{
    return kit::get(env, mvmplus::api::Member::DisplayObject_stage, self->toAtom());
}

// An icon that is not on the display list has no stage, and the call then does nothing. Adding and
// removing must name the same handler.
template <class Handler> void stageListener(MethodEnv* env, SpriteObject* self, const Handler& handler, bool add)
{
    Atom stage = iconStage(env, self);
    if (!present(stage))
        return;
    if (add)
        ob::listenOn<qxIconInstanceSlots>(env, self, stage, "mouseUp", handler);
    else
        ob::stopListening<qxIconInstanceSlots>(env, self, stage, "mouseUp", handler);
}

} // namespace

void script_qxIcon_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxIcon }); }

void qxIcon_classInit(ClassClosure* self, MethodEnv*)
{
    // The script's constant and the margin used in Redraw come from the same number.
    kit::classSlots<qxIconClassSlots>(self)->BUTTON_MARGIN = kButtonMargin;
}

// Fills every field before the base constructor runs, so code reached from there finds empty texts
// and null fills instead of unset fields.
void qxIcon_constructor(SpriteObject* self, MethodEnv* env)
{
    qxIconInstanceSlots* f = ob::iconFields(env, self);
    kit::store(self, &f->m_mcIcon, nullObjectAtom);
    kit::store(self, &f->m_spClickArea, nullObjectAtom);
    for (Atom qxIconInstanceSlots::*fill : { &qxIconInstanceSlots::m_oIconFill, &qxIconInstanceSlots::m_oShadowFill,
             &qxIconInstanceSlots::m_oHoverFill, &qxIconInstanceSlots::m_listSubColors })
        kit::store(self, &(f->*fill), nullObjectAtom);
    // The wanted and the last icon name start equal, so a redraw before a name is given does not
    // look for a symbol.
    for (IconText text :
        { &qxIconInstanceSlots::m_strIconId, &qxIconInstanceSlots::m_strLastIconId, &qxIconInstanceSlots::m_strText })
        kit::store(self, &(ob::iconFields(env, self)->*text), kit::newText(env, ""));
    ob::iconFields(env, self)->m_nShadowAngle = 90;
    ob::iconFields(env, self)->m_bButtonMode = false;
    ob::iconFields(env, self)->m_bEnabled = true;
    kit::store(self, &ob::iconFields(env, self)->m_strState, kit::newText(env, "normal"));
    ob::iconFields(env, self)->m_bWaitingMouseUp = false;
    kit::store(self, &ob::iconFields(env, self)->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    // The icon itself is no mouse target. This does not cover its children, so the click area of
    // button mode still gets the pointer.
    kit::set(env, mvmplus::api::Member::InteractiveObject_mouseEnabled, self->toAtom(), falseAtom);
}

// The size comes from the symbol, which is made only in Redraw, so a pending redraw is done first.
// The value is the symbol's width without the click margin.
double qxIcon_width_get(SpriteObject* self, MethodEnv* env)
{
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bDirty)
        kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom());
    return kit::slots<qxSpriteInstanceSlots>(env, self)->m_nWidth;
}

// Works as the width does: a pending redraw runs first, then the stored height is given.
double qxIcon_height_get(SpriteObject* self, MethodEnv* env)
{
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bDirty)
        kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom());
    return kit::slots<qxSpriteInstanceSlots>(env, self)->m_nHeight;
}

void qxIcon_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    std::u16string id = iconText(env, self, &qxIconInstanceSlots::m_strIconId);
    // The symbol is built again only when the name has changed; a redraw for a colour or a label
    // keeps the one in place.
    if (id != iconText(env, self, &qxIconInstanceSlots::m_strLastIconId)) {
        Atom old = kit::A(ob::iconFields(env, self)->m_mcIcon);
        // Removing an object that is not a child is an error in the display list, so the parent is
        // checked first.
        if (present(old) && kit::get(env, P::DisplayObject_parent, old) == me)
            kit::call(env, Member::qxSprite_removeChild, me, old);
        kit::store(self, &ob::iconFields(env, self)->m_mcIcon, nullObjectAtom);
        // Noted before the symbol is looked up, so a name without a symbol is reported once and
        // not at each redraw.
        kit::store(self, &ob::iconFields(env, self)->m_strLastIconId, kit::newText(env, id));
        std::string ascii(id.begin(), id.end());
        // The symbol's class by the name the icon is given.
        Atom cls = id.empty() ? undefinedAtom : kit::definitionIfAny(env, "", ascii.c_str());
        // An icon the player has no symbol for shows nothing rather than stopping the redraw.
        if (!id.empty() && !atomIsObject(cls))
            tapestry::triggers::trace(env, u"ERROR: The icon '" + id + u"' is not defined.");
        // With an empty or unknown name m_mcIcon stays null, and the method returns further down,
        // before the colours and the label.
        if (atomIsObject(cls)) {
            Atom icon = kit::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
            kit::store(self, &ob::iconFields(env, self)->m_mcIcon, icon);
            // The symbol is kept from being a mouse target, since HandleMouseUp counts a click
            // only when the target is the click area.
            kit::set(env, P::InteractiveObject_mouseEnabled, icon, falseAtom);
            kit::call(env, Member::qxSprite_addChild, me, icon);
            auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
            // The symbol's own size becomes the icon's, in whole pixels; the width and height
            // getters and the click area use it.
            f->m_nWidth = so::intOf(kit::num(env, so::numberOf(kit::get(env, P::DisplayObject_width, icon))));
            f->m_nHeight = so::intOf(kit::num(env, so::numberOf(kit::get(env, P::DisplayObject_height, icon))));
        }
    }
    // Comes after the swap, so a new symbol gets the colour of the current state, and before the
    // sub-colours, so those are laid over the colour of the whole.
    adjust(env, self);
    Atom area = kit::A(ob::iconFields(env, self)->m_spClickArea);
    if (bool(ob::iconFields(env, self)->m_bButtonMode) && present(area)) {
        auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
        Atom fill = kit::construct(env, Type::qxFill, kit::Ai(env, 0xFF0000), kit::Ai(env, 0), kit::Ai(env, 0));
        // The click area reaches the margin beyond the symbol on all sides: a symbol of 40 by 30
        // gives a rectangle from -5, -5 that is 50 wide and 40 high.
        kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, kit::get(env, P::Sprite_graphics, area),
            kit::Ai(env, -kButtonMargin), kit::Ai(env, -kButtonMargin), kit::num(env, f->m_nWidth + 2 * kButtonMargin),
            kit::num(env, f->m_nHeight + 2 * kButtonMargin), kit::Ai(env, 0), fill);
    }
    Atom icon = kit::A(ob::iconFields(env, self)->m_mcIcon);
    if (!present(icon))
        return;
    Atom colors = ob::iconFields(env, self)->m_listSubColors;
    // The sub-colours by the names of the symbol's children.
    if (present(colors)) {
        // Each key is the name of a child in the symbol. A name the symbol does not have is passed
        // over by setColor, so one list can serve several symbols.
        for (Atom key : kit::keysOf(env, colors)) {
            Atom child = kit::call(
                env, P::DisplayObjectContainer_getChildByName, icon, kit::textAtom(env, kit::textOf(env, key)));
            setColor(env, child, kit::dynamicProperty(env, colors, kit::newText(env, kit::textOf(env, key))));
        }
    }
    std::u16string label = iconText(env, self, &qxIconInstanceSlots::m_strText);
    // An empty label leaves the symbol's text field as it is, and a symbol without a "tfText"
    // child simply shows no label.
    if (!label.empty()) {
        Atom field = kit::call(env, P::DisplayObjectContainer_getChildByName, icon, kit::textAtom(env, "tfText"));
        if (present(field))
            kit::set(env, P::TextField_text, field, kit::textAtom(env, label));
    }
}

// Turns the state into a colour and a shadow. "hover" and "down" share the hover fill and differ
// only in the shadow's side.
void qxIcon_AdjustState(SpriteObject* self, MethodEnv* env)
{
    std::u16string state = iconText(env, self, &qxIconInstanceSlots::m_strState);
    // A disabled icon looks "normal" at half alpha whatever its stored state; the stored state
    // itself is not changed.
    if (!bool(ob::iconFields(env, self)->m_bEnabled)) {
        state = u"normal";
        kit::set(env, Member::qxSprite_alpha, self->toAtom(), kit::num(env, 0.5));
    }
    int32_t angle = 90;
    Atom icon = kit::A(ob::iconFields(env, self)->m_mcIcon);
    if (state == u"hover" || state == u"down") {
        // In the display list y grows downwards, so 90 puts the shadow below the icon and -90 puts
        // it above, which makes the icon look pressed in.
        if (state == u"down")
            angle = -90;
        // Without a hover fill setColor does nothing and the icon keeps the colour it has.
        setColor(env, icon, ob::iconFields(env, self)->m_oHoverFill);
    } else {
        setColor(env, icon, ob::iconFields(env, self)->m_oIconFill);
    }
    ob::iconFields(env, self)->m_nShadowAngle = angle;
    Atom shadow = ob::iconFields(env, self)->m_oShadowFill;
    if (present(shadow)) {
        // Distance 1 with no blur gives a hard edge one pixel wide; colour and alpha come from the
        // shadow fill.
        Atom filter = kit::construct(env, PT::DropShadowFilter, kit::num(env, 1), kit::num(env, angle),
            kit::get(env, Member::qxFill_Color, shadow), kit::get(env, Member::qxFill_Alpha, shadow), kit::num(env, 0),
            kit::num(env, 0), kit::num(env, 1), kit::Ai(env, 1), falseAtom, falseAtom, falseAtom);
        Atom filters = kit::newArray(env);
        kit::push(env, filters, filter);
        // The list is replaced as a whole: changing a filter already in place would not show, and
        // any other filter on the icon goes.
        kit::set(env, mvmplus::api::Member::DisplayObject_filters, self->toAtom(), filters);
    }
}

void qxIcon_Text_set(SpriteObject* self, String* value, MethodEnv* env)
{
    // Null is stored as the empty text, so the field always holds a text.
    kit::store(self, &ob::iconFields(env, self)->m_strText, value ? value : kit::newText(env, ""));
    queueIconRedraw(env, self);
}

bool qxIcon_ButtonMode_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::iconFields(env, self)->m_bButtonMode);
}

void qxIcon_ButtonMode_set(SpriteObject* self, bool value, MethodEnv* env)
{
    ob::iconFields(env, self)->m_bButtonMode = value;
    if (value) {
        // The new area has nothing drawn in it and so nothing to hit; it starts to work with the
        // redraw queued below, which draws its rectangle.
        Atom area = kit::construct(env, PT::Sprite);
        kit::store(self, &ob::iconFields(env, self)->m_spClickArea, area);
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), area);
        ob::listenOn<qxIconInstanceSlots>(env, self, area, "mouseOver", Member::qxIcon_HandleMouseOver);
        ob::listenOn<qxIconInstanceSlots>(env, self, area, "mouseOut", Member::qxIcon_HandleMouseOut);
        ob::listenOn<qxIconInstanceSlots>(env, self, area, "mouseDown", Member::qxIcon_HandleMouseDown);
    }
    queueIconRedraw(env, self);
}

void qxIcon_HandleMouseOver(SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    // During a press the pointer may leave and come back; the icon stays "down" until the release
    // decides.
    if (!bool(ob::iconFields(env, self)->m_bEnabled)
        || iconText(env, self, &qxIconInstanceSlots::m_strState) == u"down")
        return;
    bool held = kit::statics<qxUtilsClassSlots>(env)->MouseDown;
    if (!held) {
        setState(env, self, "hover");
        return;
    }
    // The button was pressed somewhere else and dragged in. The icon does not light up, and waits
    // for the release to see whether the pointer is still over it.
    ob::iconFields(env, self)->m_bWaitingMouseUp = true;
    stageListener(env, self, Member::qxIcon_HoverMouseUp, true);
}

// Released over the icon: the entry is handled again, now as a plain hover. If the button still
// reads as held, HandleMouseOver goes back to waiting.
void qxIcon_HoverMouseUp(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    stageListener(env, self, Member::qxIcon_HoverMouseUp, false);
    ob::iconFields(env, self)->m_bWaitingMouseUp = false;
    qxIcon_HandleMouseOver(self, event, env);
}

void qxIcon_HandleMouseOut(SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    // A pressed icon keeps its looks when the pointer leaves; HandleMouseUp on the stage settles
    // it.
    if (iconText(env, self, &qxIconInstanceSlots::m_strState) != u"down")
        setState(env, self, "normal");
    // The pointer left before the button was released, so the wait ends; otherwise a later release
    // elsewhere would light the icon up.
    if (bool(ob::iconFields(env, self)->m_bWaitingMouseUp)) {
        ob::iconFields(env, self)->m_bWaitingMouseUp = false;
        stageListener(env, self, Member::qxIcon_HoverMouseUp, false);
    }
}

void qxIcon_HandleMouseDown(SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    if (!bool(ob::iconFields(env, self)->m_bEnabled))
        return;
    setState(env, self, "down");
    // The release is awaited on the stage because it may happen outside the icon, where the click
    // area would not hear of it.
    stageListener(env, self, Member::qxIcon_HandleMouseUp, true);
}

// Ends a press. The listener goes first, so each press is settled once, and a click counts only if
// the release is on the click area itself.
void qxIcon_HandleMouseUp(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    stageListener(env, self, Member::qxIcon_HandleMouseUp, false);
    Atom target = event ? kit::get(env, P::Event_target, event->toAtom()) : nullObjectAtom;
    Atom area = kit::A(ob::iconFields(env, self)->m_spClickArea);
    if (present(target) && target == area) {
        // The pointer is still over the icon, so it goes to "hover" and not "normal", and does so
        // before the click is reported.
        setState(env, self, "hover");
        kit::callWithFrame(env, Member::qxIcon_NotifyClicked, self->toAtom());
    } else {
        setState(env, self, "normal");
    }
}

// Does nothing here; it is the point HandleMouseUp calls for each completed click.
void qxIcon_NotifyClicked(SpriteObject*, MethodEnv*) { }

Atom qxIcon_IconFill_get(SpriteObject* self, MethodEnv* env) { return ob::iconFields(env, self)->m_oIconFill; }
void qxIcon_IconFill_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    // Takes effect with the queued redraw, where AdjustState picks the fill for the state.
    kit::store(self, &ob::iconFields(env, self)->m_oIconFill, value);
    queueIconRedraw(env, self);
}
Atom qxIcon_ShadowFill_get(SpriteObject* self, MethodEnv* env) { return ob::iconFields(env, self)->m_oShadowFill; }
void qxIcon_ShadowFill_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::store(self, &ob::iconFields(env, self)->m_oShadowFill, value);
    queueIconRedraw(env, self);
}
Atom qxIcon_HoverFill_get(SpriteObject* self, MethodEnv* env) { return ob::iconFields(env, self)->m_oHoverFill; }
void qxIcon_HoverFill_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::store(self, &ob::iconFields(env, self)->m_oHoverFill, value);
    queueIconRedraw(env, self);
}

// Sets the colour of one named child of the symbol. The list is made on first use, and a name
// given twice keeps the later fill.
void qxIcon_SetSubColor(SpriteObject* self, String* name, Atom fill, MethodEnv* env)
{
    Atom colors = ob::iconFields(env, self)->m_listSubColors;
    if (!present(colors)) {
        colors = kit::newPlainObject(env);
        kit::store(self, &ob::iconFields(env, self)->m_listSubColors, colors);
    }
    // A null name becomes the key "null", as the script's own conversion of null to text does.
    kit::setDynamicProperty(env, colors, name ? name : kit::newText(env, "null"), fill);
    queueIconRedraw(env, self);
}

String* qxIcon_IconId_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(ob::iconFields(env, self)->m_strIconId));
}
void qxIcon_IconId_set(SpriteObject* self, String* value, MethodEnv* env)
{
    std::u16string id = value ? kit::units(value) : u"";
    // The same name again costs nothing; null counts as the empty name, which takes the symbol
    // away at the next redraw.
    if (id == iconText(env, self, &qxIconInstanceSlots::m_strIconId))
        return;
    kit::store(self, &ob::iconFields(env, self)->m_strIconId, kit::newText(env, id));
    queueIconRedraw(env, self);
}

} // namespace mvmplus::courseplayer::compiled
