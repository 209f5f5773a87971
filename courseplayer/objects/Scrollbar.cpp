// qxScrollbar: the free-standing scroll bar, drawn by itself, announcing each new position with a
// qxScrollbarEvent; qxScrollbarEvent; and the script of the scroll family's two sprites.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxIScrollable.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxScrollbar.h"
#include "generated/courseplayer/objects/Ids/qxScrollbarEvent.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/Slots/qxScrollbar.h"
#include "generated/courseplayer/objects/Slots/qxScrollbarEvent.h"
#include "generated/courseplayer/objects/qxScrollbar.h"
#include "generated/courseplayer/objects/qxScrollbarEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace scrollbarparts {

namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace P = mvmplus::api::Member;
using tapestry::SpriteObject;

// Both directions follow from this width. The buttons are squares of 17 - 2 = 15 pixels set 1
// pixel in, and the margin kept for a button at each end of the track is 17 - 1 = 16 pixels.
constexpr int32_t kBarWidth = 17;

// The bar announces a new position with an event from itself.
void announceByEvent(MethodEnv* env, BaseObject* self, double position)
{
    // The type text has to equal the one stored in EVENT_SCROLLING, or listeners registered
    // through that constant would not be called. The constructor takes only the type, so Position
    // is filled in before the dispatch. The event does not bubble, so a listener for it belongs on
    // the bar itself.
    Atom event = kit::construct(env, Type::qxScrollbarEvent, kit::textAtom(env, "qx_evt_scrolling"));
    kit::slotsOf<qxScrollbarEventInstanceSlots>(env, event)->Position = position;
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// The handlers are matched to the fields of ScrollHandlers by position alone. They all have the
// same type, so two of them swapped would still compile and would bind the wrong action.
constexpr sc::ScrollMembers kMembers
    = sc::membersOf<qxScrollbarInstanceSlots>({ Member::qxScrollbar_UpClicked, Member::qxScrollbar_DownClicked,
        Member::qxScrollbar_BgClicked, Member::qxScrollbar_StartDrag, Member::qxScrollbar_ScrollTimer,
        Member::qxScrollbar_KillTimer, Member::qxScrollbar_Dragging, Member::qxScrollbar_StopDrag });

// With inclusiveBottom false, a thumb that exactly touches the lower margin is not yet held back:
// for H = 200 and T = 40 the bound applies above y = 144, not at it. marksViewed has to stay false
// here, because the bar has no viewed field and its accessor is null.
constexpr sc::ScrollFamily kFamily { kBarWidth, false, false, false, announceByEvent, &kMembers };

using Part = SpriteObject* qxScrollbarInstanceSlots::*;
// The order is also the stacking order, since the constructor adds the parts as children in this
// sequence: the track lies beneath, then the thumb, then the two buttons on top.
constexpr Part kParts[] = { &qxScrollbarInstanceSlots::m_spBg, &qxScrollbarInstanceSlots::m_spThumb,
    &qxScrollbarInstanceSlots::m_spUp, &qxScrollbarInstanceSlots::m_spDown };

Atom part(MethodEnv* env, SpriteObject* self, Part which) { return kit::A(ob::scrollbarFields(env, self)->*which); }

// The bar's fills by name (a plain object).
Atom fillOf(MethodEnv* env, SpriteObject* self, const char* key)
{
    // Two kinds of absence are kept apart: null when the bar has no table at all, undefined when
    // the table lacks the key. qxScrollbar_GetColorFill answers null for both.
    Atom fills = ob::scrollbarFields(env, self)->m_oFills;
    if (!so::present(fills))
        return nullObjectAtom;
    return kit::hasDynamicProperty(env, fills, key) ? kit::dynamicProperty(env, fills, key) : undefinedAtom;
}

Atom graphicsOf(MethodEnv* env, SpriteObject* self, Part which)
{
    return kit::get(env, P::Sprite_graphics, part(env, self, which));
}

void place(MethodEnv* env, Atom sprite, double x, double y)
{
    kit::set(env, P::DisplayObject_x, sprite, kit::num(env, x));
    kit::set(env, P::DisplayObject_y, sprite, kit::num(env, y));
}

// A shadow and an icon of the arrow symbol, the shadow first (beneath), centred in the button.
void addArrow(MethodEnv* env, Atom button, const char* symbol, const char* icon, const char* shadow)
{
    // The last argument names the icon, and colourArrows later finds it in the button by that
    // name. A name changed here has to change there too.
    Atom s = kit::callStatic(
        env, Member::qxUtils_static_CreateIcon, kit::textAtom(env, symbol), kit::textAtom(env, shadow));
    Atom i
        = kit::callStatic(env, Member::qxUtils_static_CreateIcon, kit::textAtom(env, symbol), kit::textAtom(env, icon));
    // Either both icons are added or neither, so a button never shows a shadow without its arrow.
    if (!so::present(i) || !so::present(s))
        return;
    kit::call(env, P::DisplayObjectContainer_addChild, button, s);
    kit::call(env, P::DisplayObjectContainer_addChild, button, i);
    // The free space in the 15 pixel button is halved. An icon 8 wide and 4 high gets x = 3.5 and
    // y = 5.5, rounded to 6; only y is brought to a whole pixel.
    double x = (kBarWidth - 2 - so::numberOf(kit::get(env, P::DisplayObject_width, i))) * 0.5;
    double y = tapestry::roundHalfUp((kBarWidth - 2 - so::numberOf(kit::get(env, P::DisplayObject_height, i))) * 0.5);
    place(env, i, x, y);
    // The shadow takes its place from the icon's measurements, not its own, and sits one pixel
    // lower.
    place(env, s, x, y + 1);
}

void colourArrows(MethodEnv* env, SpriteObject* self)
{
    // All four names are tried on both buttons although each button holds just two of them.
    // getChildByName gives null for the others, and the test below passes over those.
    const std::pair<const char*, const char*> named[] = { { "shUpIcon", "icons" }, { "shDownIcon", "icons" },
        { "shUpIconShadow", "shadow" }, { "shDownIconShadow", "shadow" } };
    for (Part button : { &qxScrollbarInstanceSlots::m_spUp, &qxScrollbarInstanceSlots::m_spDown }) {
        for (const auto& [name, key] : named) {
            Atom child = kit::call(
                env, P::DisplayObjectContainer_getChildByName, part(env, self, button), kit::textAtom(env, name));
            if (so::present(child))
                kit::callStatic(env, Member::qxUtils_static_SetColor, child, fillOf(env, self, key));
        }
    }
}

// Three nested squares, each one pixel further in: a frame of 15, a frame of 13 and a fill of 11
// pixels. The graphics are not cleared here, so the caller must have done that.
void drawButton(MethodEnv* env, SpriteObject* self, Part button)
{
    constexpr double w = kBarWidth;
    Atom g = graphicsOf(env, self, button);
    sc::drawFrame(env, g, 0, 0, w - 2, w - 2, fillOf(env, self, "button_border"));
    sc::drawFrame(env, g, 1, 1, w - 4, w - 4, fillOf(env, self, "button_inner"));
    sc::drawFill(env, g, 2, 2, w - 6, w - 6, fillOf(env, self, "button_bg"));
}

// The button's nesting with a free height: a thumb of 40 gets frames 40 and 38 high and a fill 36
// high. It is set at y = 16, directly under the up button, which is its place for position 0; the
// scrollTo at the end of Redraw moves it from there.
void drawThumb(MethodEnv* env, SpriteObject* self, int32_t thumb)
{
    constexpr double w = kBarWidth;
    Atom g = graphicsOf(env, self, &qxScrollbarInstanceSlots::m_spThumb);
    sc::drawFrame(env, g, 0, 0, w - 2, thumb, fillOf(env, self, "button_border"));
    sc::drawFrame(env, g, 1, 1, w - 4, thumb - 2, fillOf(env, self, "button_inner"));
    sc::drawFill(env, g, 2, 2, w - 6, thumb - 4, fillOf(env, self, "button_bg"));
    place(env, part(env, self, &qxScrollbarInstanceSlots::m_spThumb), 1, kBarWidth - 1);
    sc::drawGrip(env, g, thumb, 4, w - 6, fillOf(env, self, "detaila"), fillOf(env, self, "detailb"));
}

// The parts stay children of the bar and keep their listeners; only their visible flag changes.
void showParts(MethodEnv* env, SpriteObject* self, bool visible)
{
    for (Part which : kParts)
        kit::set(env, P::DisplayObject_visible, part(env, self, which), kit::A(visible));
}

// The parts and the handlers of their presses.
const std::pair<Part, sc::Handler> kPresses[] = { { &qxScrollbarInstanceSlots::m_spUp, Member::qxScrollbar_UpClicked },
    { &qxScrollbarInstanceSlots::m_spDown, Member::qxScrollbar_DownClicked },
    { &qxScrollbarInstanceSlots::m_spBg, Member::qxScrollbar_BgClicked },
    { &qxScrollbarInstanceSlots::m_spThumb, Member::qxScrollbar_StartDrag } };

} // namespace scrollbarparts

} // namespace

void script_qxScrolling_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxIScrollable, ClassNumber::qxScrollbarEvent, ClassNumber::qxScrollbar,
            ClassNumber::qxScrollArea });
}

void qxIScrollable_classInit(ClassClosure*, MethodEnv*) { }

// ---- qxScrollbarEvent ----

void qxScrollbarEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::store(self, &kit::classSlots<qxScrollbarEventClassSlots>(self)->EVENT_SCROLLING,
        kit::newText(env, "qx_evt_scrolling"));
}

void qxScrollbarEvent_constructor(tapestry::EventObject* self, String* type, MethodEnv* env)
{
    // The two false values are the bubbles and cancelable flags of the base event. Position is not
    // a parameter, so whoever creates the event sets it afterwards.
    mvmplus::api::compiled::Event_constructor(self, type, false, false, env);
}

// ---- qxScrollbar ----

void qxScrollbar_classInit(ClassClosure*, MethodEnv*) { }

void qxScrollbar_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace bp = scrollbarparts;
    namespace sc = tapestry::scrolling;
    // The handler cache exists before the base constructor runs and before listenOn binds the
    // first handler below.
    kit::store(self, &ob::scrollbarFields(env, self)->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    // The part sprites must be stored before the arrows, children and listeners are set up, as all
    // of those steps read them back from the fields.
    for (bp::Part part : bp::kParts)
        kit::store(self, &(ob::scrollbarFields(env, self)->*part), sc::newSprite(env));
    kit::store(self, &ob::scrollbarFields(env, self)->m_tPress, sc::newRepeatTimer(env));
    bp::addArrow(
        env, bp::part(env, self, &qxScrollbarInstanceSlots::m_spUp), "icon_scroll_up", "shUpIcon", "shUpIconShadow");
    bp::addArrow(env, bp::part(env, self, &qxScrollbarInstanceSlots::m_spDown), "icon_scroll_down", "shDownIcon",
        "shDownIconShadow");
    // Redraw looks its colours up in this table, so it is filled while the bar is being
    // constructed.
    qxScrollbar_InitFills(self, env);
    for (bp::Part part : bp::kParts)
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), bp::part(env, self, part));
    // Destroy walks the same table to remove these listeners, so a part added to kPresses is
    // covered at both ends.
    for (const auto& [part, handler] : bp::kPresses)
        ob::listenOn<qxScrollbarInstanceSlots>(env, self, bp::part(env, self, part), "mouseDown", handler);
}

int32_t qxScrollbar_ContentHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return ob::scrollbarFields(env, self)->m_nContentHeight;
}

void qxScrollbar_ContentHeight_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    // Only the number changes at once. The thumb's height, the visibility of the parts and the
    // clamped position follow when the queued redraw runs, so until then they still reflect the
    // old content height.
    ob::scrollbarFields(env, self)->m_nContentHeight = value;
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

double qxScrollbar_width_get(tapestry::SpriteObject*, MethodEnv*) { return scrollbarparts::kBarWidth; }
// The bar's width is fixed: an assigned value is ignored and the getter goes on answering 17.
void qxScrollbar_width_set(tapestry::SpriteObject*, double, MethodEnv*) { }

// The unnamed flag has no effect; a call behaves the same whichever value it passes.
void qxScrollbar_ScrollTo(tapestry::SpriteObject* self, double position, bool, MethodEnv* env)
{
    tapestry::scrolling::scrollTo(env, self, scrollbarparts::kFamily, position);
}

void qxScrollbar_SyncToText(tapestry::SpriteObject* self, tapestry::TextFieldObject* field, MethodEnv* env)
{
    // A missing field is handed on as the null atom, since there is no object to take an atom
    // from.
    tapestry::scrolling::syncToText(env, self, scrollbarparts::kFamily, field ? field->toAtom() : nullObjectAtom);
}

// The fills by name: the names are the data's (a plain object).
Atom qxScrollbar_GetColorFill(tapestry::SpriteObject* self, String* name, MethodEnv* env)
{
    Atom fills = ob::scrollbarFields(env, self)->m_oFills;
    if (!tapestry::stageobjects::present(fills) || !name)
        return nullObjectAtom;
    // A missing name and an entry without a value both come out as null, so callers have one case
    // to test for.
    Atom fill = kit::dynamicProperty(env, fills, name);
    return tapestry::stageobjects::present(fill) ? fill : nullObjectAtom;
}

void qxScrollbar_InitFills(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sc = tapestry::scrolling;
    Atom fills = kit::newPlainObject(env);
    // Six values make a two-stop gradient of colour, alpha and ratio, and a single value a solid
    // fill. Ratios run from 0 to 255, so "bg" reaches white about halfway, at 128, while "border"
    // uses the whole range.
    const std::pair<const char*, Atom> entries[] = {
        { "bg", sc::newFill(env, { 0xDEDEDE, 1, 0, 0xFFFFFF, 1, 128 }) },
        { "border", sc::newFill(env, { 0xF6F6F6, 1, 0, 0xF3F3F3, 1, 255 }) },
        { "button_bg", sc::newFill(env, { 0xC4C4C4, 1, 0, 0xB2B2B2, 1, 255 }) },
        { "button_inner", sc::newFill(env, { 0xCBCBCB, 1, 0, 0xBABABA, 1, 255 }) },
        { "button_border", sc::newFill(env, { 0xB8B8B8 }) },
        { "icons", sc::newFill(env, { 0x555555 }) },
        { "shadow", sc::newFill(env, { 0xD9D9D9 }) },
        { "detaila", sc::newFill(env, { 0xA7A7A7 }) },
        { "detailb", sc::newFill(env, { 0xCFCFCF }) },
    };
    for (const auto& [key, fill] : entries)
        kit::setDynamicProperty(env, fills, key, fill);
    // The finished table replaces the former one as a whole, so entries changed in the old table
    // are lost. Nothing is redrawn here; the new fills show at the next Redraw.
    kit::store(self, &ob::scrollbarFields(env, self)->m_oFills, fills);
}

void qxScrollbar_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace bp = scrollbarparts;
    namespace sc = tapestry::scrolling;
    // Graphics add up until they are cleared, so every part is wiped before the test below. A bar
    // that is then hidden keeps no old drawing either.
    for (bp::Part part : bp::kParts)
        kit::call(env, mvmplus::api::Member::Graphics_clear, bp::graphicsOf(env, self, part));
    // The visible height is the one stored by the base sprite, the same H that the shared scroll
    // steps use.
    auto* sprite = kit::slots<qxSpriteInstanceSlots>(env, self);
    int32_t h = sprite->m_nHeight, c = ob::scrollbarFields(env, self)->m_nContentHeight;
    double position = ob::scrollbarFields(env, self)->m_nScrollPos;
    // Content that fits exactly counts as fitting: with H = 200 and C = 200 the bar is hidden.
    // This also keeps thumbHeight below within its condition that C > H.
    if (h >= c) {
        bp::showParts(env, self, false);
        // The hidden bar still has to settle its position. With H = 200, C = 150 and an old
        // position of 80, the upper bound gives -50 and the lower bound then 0, so the content
        // returns to its top and listeners hear of it if that is a change.
        sc::scrollTo(env, self, bp::kFamily, position);
        return;
    }
    bp::showParts(env, self, true);
    constexpr double w = bp::kBarWidth;
    Atom track = bp::graphicsOf(env, self, &qxScrollbarInstanceSlots::m_spBg);
    sc::drawFrame(env, track, 0, 0, w, h, bp::fillOf(env, self, "border"));
    sc::drawFill(env, track, 1, 1, w - 2, h - 2, bp::fillOf(env, self, "bg"));
    bp::drawButton(env, self, &qxScrollbarInstanceSlots::m_spUp);
    bp::drawButton(env, self, &qxScrollbarInstanceSlots::m_spDown);
    bp::colourArrows(env, self);
    bp::place(env, bp::part(env, self, &qxScrollbarInstanceSlots::m_spUp), 1, 1);
    // For h = 200 the button starts at 184 and ends at 199, which leaves the last pixel row to the
    // track's border.
    bp::place(env, bp::part(env, self, &qxScrollbarInstanceSlots::m_spDown), 1, h - (w - 1));
    int32_t thumb = sc::thumbHeight(h, c, bp::kBarWidth - 1);
    // The height must be stored before the scrollTo below, because placing the thumb within its
    // lower bound depends on it.
    ob::scrollbarFields(env, self)->m_nThumbHeight = thumb;
    bp::drawThumb(env, self, thumb);
    // Applying the old position again moves the freshly drawn thumb to its place and clamps for a
    // changed size: with H = 200 and C reduced from 500 to 350, a position of 300 becomes 150.
    sc::scrollTo(env, self, bp::kFamily, position);
}

void qxScrollbar_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace bp = scrollbarparts;
    // The listeners go first, while the part fields can still be read, and only then does the base
    // tear the sprite down.
    for (const auto& [part, handler] : bp::kPresses)
        ob::stopListening<qxScrollbarInstanceSlots>(env, self, bp::part(env, self, part), "mouseDown", handler);
    kit::callSuper(env, Member::qxSprite_Destroy, self);
}

void qxScrollbar_SetThumbPosition(tapestry::SpriteObject* self, double y, MethodEnv* env)
{
    // The reverse of ScrollTo: here the thumb's top is given, in the bar's own coordinates, and
    // the position is worked out from it.
    tapestry::scrolling::setThumbPosition(env, self, scrollbarparts::kFamily, y);
}

void qxScrollbar_NotifyScrollContent(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::scrolling::notifyScrollContent(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_UpClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The last argument selects the direction, true for up. The event is not used, so the handler
    // can also be called without one.
    tapestry::scrolling::pressButton(env, self, scrollbarparts::kFamily, true);
}

void qxScrollbar_DownClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, scrollbarparts::kFamily, false);
}

void qxScrollbar_ScrollTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // No direction is passed on a tick; the shared step has to take it from the bar's own fields,
    // where m_bUpPressed holds it.
    tapestry::scrolling::scrollTimer(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_KillTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::killTimer(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_BgClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // For H = 200 and C = 500, a press below the thumb takes position 0 to 200, and the next one
    // to 300, where the clamp stops it.
    tapestry::scrolling::pageTrack(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // StartDrag, Dragging and StopDrag share state through the bar's fields, such as
    // m_nYDragOffset, so they only make sense in that order.
    tapestry::scrolling::startDrag(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_Dragging(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::dragging(env, self, scrollbarparts::kFamily);
}

void qxScrollbar_StopDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::stopDrag(env, self, scrollbarparts::kFamily);
}

} // namespace mvmplus::courseplayer::compiled
