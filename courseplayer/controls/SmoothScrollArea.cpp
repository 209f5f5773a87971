// qxSmoothScrollArea: the slide's scrolling panel. The scroll mechanics are the family's shared
// steps with a 20-pixel bar; the panel adds its child registry and depth order, the scroll event
// for the player frame, auto-scroll while a dragged item is held at an edge, and the viewed flag.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/qxSmoothScrollArea.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/wgScrollbarEvent.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/wgScrollbarEvent.h"
#include "generated/courseplayer/model/Ids/qdObjScrollArea.h"
#include "generated/courseplayer/model/Slots/qdObjScrollArea.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>
#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace ctl = tapestry::controls;

namespace {

// Gives access to this class's own slot block. Fields declared by base classes are in other slot
// types, so code below reaches those through kit::slots with the base's type or through
// spriteFields.
qxSmoothScrollAreaInstanceSlots* panelFields(MethodEnv* env, BaseObject* self)
{
    return tapestry::kit::slots<qxSmoothScrollAreaInstanceSlots>(env, self);
}

namespace panelparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
using tapestry::SpriteObject;

// Used in two directions: clipAndAnnounce takes it off the content's width, and Redraw uses it as
// the height of the top and bottom bands where a held item starts auto-scroll.
constexpr int32_t kBarWidth = 20;

// Builds the event in two steps: the constructor gets the event name and two false arguments, then
// the position is written as a field. Dispatch must come after both, because listeners run inside
// the dispatch call.
Atom scrollEvent(MethodEnv* env, double position)
{
    Atom event = kit::construct(
        env, Type::wgScrollbarEvent, kit::textAtom(env, "wg_evt_scrolling"), mvmplus::falseAtom, mvmplus::falseAtom);
    kit::setFieldOf(env, event, TAPESTRY_SLOT(wgScrollbarEventInstanceSlots, Position), kit::num(env, position));
    return event;
}

// The container shows the band from the position down (narrower by the bar while the content is
// taller), and the player frame hears of the new position.
void clipAndAnnounce(MethodEnv* env, BaseObject* self, double position)
{
    // With a panel 300 wide and 200 high, content 500 high and position 120, the rectangle is (0,
    // 120, 280, 200). With content exactly 200 high the strict comparison fails and the full width
    // of 300 stays.
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    bool scrolls = h < panelFields(env, self)->m_nContentHeight;
    kit::set(env, api::Member::DisplayObject_scrollRect, kit::A(panelFields(env, self)->m_spObjectContainer),
        sc::newRectangle(env, 0, position, scrolls ? w - kBarWidth : w, h));
    // The clip is already in place when the event goes out, so a listener that looks at the
    // container sees the same position the event carries.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), scrollEvent(env, position));
}

// The handlers are matched by place in this list, not by name, so their order must stay as it is:
// up, down, track, drag start, timer tick, timer stop, drag move, drag end.
constexpr sc::ScrollMembers kMembers = sc::membersOf<qxSmoothScrollAreaInstanceSlots, qxObjectSpriteInstanceSlots>(
    { Member::qxSmoothScrollArea_UpClicked, Member::qxSmoothScrollArea_DownClicked,
        Member::qxSmoothScrollArea_BgClicked, Member::qxSmoothScrollArea_StartDrag,
        Member::qxSmoothScrollArea_ScrollTimer, Member::qxSmoothScrollArea_KillTimer,
        Member::qxSmoothScrollArea_Dragging, Member::qxSmoothScrollArea_StopDrag });

// Describes this panel to the shared scroll steps. It carries clipAndAnnounce as a callback and a
// pointer to kMembers, which is a constant at namespace scope and so outlives every panel.
constexpr sc::ScrollFamily kFamily { kBarWidth, true, true, true, clipAndAnnounce, &kMembers };

// BuildColorList hands this table to buildColourTable together with the panel's data object. The
// button and thumb backgrounds are gradients, and the other entries are solid colours.
const sc::DefaultColour kDefaultColours[] = {
    { "scroll_track_stroke", sc::solid(0xC4C2C2) },
    { "scroll_thumb_stroke", sc::solid(0xBAB8B8) },
    { "scroll_button_bg", sc::gradient(0xE1E1E1, 1, 0, 0xCCCCCC, 1, 255) },
    { "scroll_highlight1", sc::solid(0xDBD9DA) },
    { "scroll_highlight2", sc::solid(0xCDCDCD) },
    { "scroll_button_shadow", sc::solid(0xA4A4A4) },
    { "scroll_button_icon", sc::solid(0xFFFFFF) },
    { "scroll_thumb_bg", sc::gradient(0xE2E2E2, 1, 0, 0xCBCBCB, 1, 255) },
    { "scroll_track_bg", sc::solid(0xE9E9E9) },
    { "scroll_button_stroke", sc::solid(0xBAB8B8) },
};

// Records where the panel sits, using its own x and y, so the rectangle is in the parent's
// coordinates, unlike the two drag bands, which start from the panel's own origin. It is a
// snapshot: GetRect returns the values from the last call, made by the constructor or by Redraw.
void storeDisplayRect(MethodEnv* env, SpriteObject* self)
{
    auto* sprite = tapestry::engine::spriteFields(self, env);
    kit::storeCoerced(self, &panelFields(env, self)->m_rectDisplay,
        sc::newRectangle(env, so::numberOf(kit::get(env, Member::qxSpriteBase_x, self->toAtom())),
            so::numberOf(kit::get(env, Member::qxSpriteBase_y, self->toAtom())), sprite->m_nWidth, sprite->m_nHeight));
}

// The presence check comes first because the drag bands are created in Redraw, and a drag event
// may arrive before that. A missing rectangle contains no point.
bool contains(MethodEnv* env, Atom rect, Atom point)
{
    return so::present(rect) && so::boolOf(kit::call(env, api::Member::Rectangle_containsPoint, rect, point));
}

} // namespace panelparts

} // namespace

void script_qxSmoothScrollArea_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothScrollArea });
}

void qxSmoothScrollArea_classInit(ClassClosure*, MethodEnv*) { }

// Builds the panel in a fixed order: early fields, base class, bar parts, content container,
// listeners, and last the colours and display rectangle. Later steps use what earlier ones stored,
// so moving a step up can leave it with an empty field.
void qxSmoothScrollArea_constructor(
    tapestry::SpriteObject* self, Atom actionHandler, Atom parent, Atom data, Atom slideOwner, MethodEnv* env)
{
    namespace pp = panelparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bTabSupported = true;
    // Stored before the base constructor because InitData reads this field. If base construction
    // reaches that override, it finds the data and can take the content height from it.
    kit::storeCoerced(self, &panelFields(env, self)->m_dataScrollArea, data);
    kit::constructBase(env, self, { actionHandler, parent, data, slideOwner });
    // The four bar sprites and the timer exist before makeArrows and listenToParts are given the
    // panel to work on.
    kit::storeCoerced(self, &panelFields(env, self)->m_spScrollBg, sc::newSprite(env));
    kit::storeCoerced(self, &panelFields(env, self)->m_spThumb, sc::newSprite(env));
    kit::storeCoerced(self, &panelFields(env, self)->m_spUp, sc::newSprite(env));
    kit::storeCoerced(self, &panelFields(env, self)->m_spDown, sc::newSprite(env));
    kit::storeCoerced(self, &panelFields(env, self)->m_tPress, sc::newRepeatTimer(env));
    sc::makeArrows(env, self, pp::kFamily);
    // Content objects go into this separate sprite because the scroll rectangle is set on it and
    // not on the panel. A sprite placed directly on the panel would not move with the content.
    Atom container = sc::newSprite(env);
    kit::storeCoerced(self, &panelFields(env, self)->m_spObjectContainer, container);
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), container);
    sc::listenToParts(env, self, pp::kFamily);
    // The wheel listener below is on the panel itself, so the panel has to take mouse input in its
    // own right.
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, self->toAtom(), trueAtom);
    ctl::objectListen(env, self, self->toAtom(), "mouseWheel", Member::qxSmoothScrollArea_ScrollWheel);
    // Drag events are heard on the slide owner, not on the panel. A panel built without an owner
    // gets no drag listeners here, while the wheel and the bar do not depend on one.
    if (so::present(slideOwner)) {
        ctl::objectListen(env, self, slideOwner, "qx_drag_mousemove", Member::qxSmoothScrollArea_CheckDragScroll);
        ctl::objectListen(env, self, slideOwner, "qx_drag_end", Member::qxSmoothScrollArea_EndDragScroll);
    }
    qxSmoothScrollArea_BuildColorList(self, env);
    // Gives GetRect a rectangle even if no Redraw has run yet.
    pp::storeDisplayRect(env, self);
}

// ---- the child registry ----

void qxSmoothScrollArea_AddChildObject(tapestry::SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    // A null pointer becomes the null atom, which the presence test below turns into an early
    // return.
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!so::present(object))
        return;
    // The registry is created by the first child added. It has to be stored back in the slot,
    // since until then the new object is known just to this local variable.
    if (!so::present(children)) {
        children = kit::newPlainObject(env);
        kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren, children);
    }
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, object));
    // Both tests are needed because RemoveChildObject leaves the id in place with a null value.
    // Add "a", remove "a", then add "a" again: the name still exists but its value is null, so the
    // new object is accepted. A live entry keeps its place, and the newcomer is reported and gets
    // no further handling.
    if (kit::hasDynamicProperty(env, children, id) && so::present(kit::dynamicProperty(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + kit::units(id) + u"' already exists in the scope "
                + kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom())));
        return;
    }
    kit::setDynamicProperty(env, children, id, object);
    rt::noteChildAdded(env, self->toAtom(), object);
    Atom owner = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner;
    // An object that is not ready yet is handed to the slide owner's wait list. This comes after
    // registration, so a rejected duplicate is never waited for.
    if (!mvmplus::atomToBoolean(kit::get(env, Member::qxObjectSprite_ObjectReady, object)) && so::present(owner))
        kit::call(env, Member::qxSlideBase_AddWaitObject, owner, object);
}

// Empties the child's entry by writing null under its id instead of deleting the name, which is
// why AddChildObject checks the value as well as the name. Without a registry or an object it does
// nothing.
void qxSmoothScrollArea_RemoveChildObject(tapestry::SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom children = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listChildren;
    if (!so::present(children) || !so::present(object))
        return;
    kit::setDynamicProperty(
        env, children, atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, object)), nullObjectAtom);
    rt::noteChildRemoved(env, self->toAtom(), object);
}

// The flag argument is ignored: the answer is the content container either way.
tapestry::DisplayObjectContainer* qxSmoothScrollArea_GetContainer(tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    return kit::objectOf<tapestry::DisplayObjectContainer>(kit::A(panelFields(env, self)->m_spObjectContainer));
}

void qxSmoothScrollArea_AddToStage(tapestry::SpriteObject* self, BaseObject* objectObject, MethodEnv* env)
{
    Atom object = objectObject ? objectObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::DisplayObjectContainer* container = qxSmoothScrollArea_GetContainer(self, true, env);
    // An object in the hidden state is not placed, and if it is already in the container this call
    // leaves it where it is.
    if (!container || !so::present(object)
        || so::textOf(env, kit::get(env, Member::qxStageObject_ObjectState, object)) == u"_hidden")
        return;
    // Works out the object's index from the depth order of what the container holds now, so it is
    // computed before the display list changes.
    int32_t index = qxSmoothScrollArea_GetObjectPosition(self, object, container, env);
    // The two calls are not interchangeable: setChildIndex requires an object that is already a
    // child of this container, while addChildAt brings in one that has another parent or none.
    bool inside = kit::get(env, api::Member::DisplayObject_parent, object) == container->toAtom();
    if (inside)
        kit::call(
            env, api::Member::DisplayObjectContainer_setChildIndex, container->toAtom(), object, kit::Ai(env, index));
    else
        kit::call(
            env, api::Member::DisplayObjectContainer_addChildAt, container->toAtom(), object, kit::Ai(env, index));
}

tapestry::RectangleObject* qxSmoothScrollArea_GetRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::RectangleObject>(kit::A(panelFields(env, self)->m_rectDisplay));
}

// Without a container the position is 0. AddToStage has already ruled that case out before
// calling.
int32_t qxSmoothScrollArea_GetObjectPosition(
    tapestry::SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

// ---- scrolling ----

int32_t qxSmoothScrollArea_ContentHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return panelFields(env, self)->m_nContentHeight;
}

void qxSmoothScrollArea_ContentHeight_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // An unchanged height returns early, which saves a full Redraw when the same value is set
    // repeatedly.
    if (value == panelFields(env, self)->m_nContentHeight)
        return;
    panelFields(env, self)->m_nContentHeight = value;
    // Strictly less: in a panel 200 high, content of 200 does not scroll and content of 201 does.
    // Both fields are written before Redraw, which has to draw from the new values.
    panelFields(env, self)->m_bScrolling = tapestry::engine::spriteFields(self, env)->m_nHeight < value;
    kit::callWithFrame(env, Member::qxStageObject_Redraw, self->toAtom());
}

// The position is passed on as given; no range check is made here.
void qxSmoothScrollArea_ScrollTo(tapestry::SpriteObject* self, double position, MethodEnv* env)
{
    tapestry::scrolling::scrollTo(env, self, panelparts::kFamily, position);
}

void qxSmoothScrollArea_SyncToText(tapestry::SpriteObject* self, tapestry::TextFieldObject* field, MethodEnv* env)
{
    tapestry::scrolling::syncToText(env, self, panelparts::kFamily, field ? field->toAtom() : nullObjectAtom);
}

void qxSmoothScrollArea_ScrollWheel(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    tapestry::scrolling::scrollWheel(env, self, panelparts::kFamily, event ? event->toAtom() : nullObjectAtom);
}

int32_t qxSmoothScrollArea_BarWidth_get(tapestry::SpriteObject*, MethodEnv*) { return panelparts::kBarWidth; }

// Reports whether the bar is shown, which is kept apart from m_bScrolling, the flag the
// ContentHeight setter derives from the two heights.
bool qxSmoothScrollArea_ScrollVisible_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return (panelFields(env, self)->m_bScrollVisible != 0);
}

double qxSmoothScrollArea_Position_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return panelFields(env, self)->m_nScrollPos;
}

// ---- the stage object ----

void qxSmoothScrollArea_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // The base class loads its share first. The content height is then written straight to the
    // field, not through the setter, so loading data does not start a Redraw from here. Without
    // data the field keeps its value.
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom data = panelFields(env, self)->m_dataScrollArea;
    if (so::present(data))
        panelFields(env, self)->m_nContentHeight
            = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjScrollAreaInstanceSlots, contentheight)));
}

void qxSmoothScrollArea_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace pp = panelparts;
    namespace rt = tapestry::triggers;
    namespace sc = tapestry::scrolling;
    // Cleared ahead of the base redraw and drawBar, so neither works from the scroll position
    // remembered before this redraw.
    panelFields(env, self)->m_nLastScrollPos = -1;
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    // Both bands are in the panel's own coordinates and follow its current size. For a panel 300
    // by 200 the top band covers y from 0 to 20 and the bottom band y from 180 to 200. Below a
    // height of 40 they overlap, and CheckDragScroll then prefers the top one.
    kit::storeCoerced(self, &panelFields(env, self)->m_rectTop, sc::newRectangle(env, 0, 0, w, pp::kBarWidth));
    kit::storeCoerced(
        self, &panelFields(env, self)->m_rectBottom, sc::newRectangle(env, 0, h - pp::kBarWidth, w, pp::kBarWidth));
    pp::storeDisplayRect(env, self);
    sc::drawBar(env, self, pp::kFamily);
}

void qxSmoothScrollArea_UpdateAnimating(tapestry::SpriteObject* self, bool animating, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    // The base class updates the panel itself first; then the state is passed down to the
    // children, which receive it as their parent's state through a different method.
    kit::callSuper(env, Member::qxStageObject_UpdateAnimating, self, kit::A(animating));
    for (Atom child : rt::childrenInOrder(env, self->toAtom()))
        kit::call(env, Member::qxStageObject_UpdateParentAnimating, child, kit::A(animating));
}

// Appends its own segment to the base class's type text, so the result still begins with the base
// type and can be matched by that prefix.
String* qxSmoothScrollArea_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxStageObject_ObjectType, self);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothscrollarea");
}

// A panel with no visible bar counts as viewed, since there is nothing to scroll to. The answer is
// worked out at each call, so it can turn from true back to false if a bar appears before
// m_bViewed is set.
bool qxSmoothScrollArea_Viewed_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    return (panelFields(env, self)->m_bViewed != 0) || !(panelFields(env, self)->m_bScrollVisible != 0);
}

void qxSmoothScrollArea_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::scrolling::buildColourTable(
        env, self, panelFields(env, self)->m_dataScrollArea, panelparts::kDefaultColours);
}

// While a dragged item is over the top or bottom band, scroll that way at once and at every tick;
// anywhere else the auto-scroll stops.
void qxSmoothScrollArea_CheckDragScroll(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace pp = panelparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    // Only the drag events carry the pointer.
    Atom stagePoint = event && kit::isA(env, event->toAtom(), Type::qxDragEvent)
        ? kit::get(env, Member::qxDragEvent_PtMouse, event->toAtom())
        : undefinedAtom;
    // An event without a pointer position says nothing about where the item is, so a running
    // auto-scroll is left as it was.
    if (!so::present(stagePoint))
        return;
    // The bands were built from the panel's origin, so the stage point must be converted before it
    // can be compared with them.
    Atom p = kit::call(env, api::Member::DisplayObject_globalToLocal, self->toAtom(), stagePoint);
    if (pp::contains(env, kit::A(panelFields(env, self)->m_rectTop), p)) {
        // The direction is updated before the check for a running auto-scroll. An item moved from
        // the top band straight to the bottom one therefore reverses the scroll without restarting
        // the timer.
        panelFields(env, self)->m_bUpPressed = true;
    } else if (pp::contains(env, kit::A(panelFields(env, self)->m_rectBottom), p)) {
        panelFields(env, self)->m_bUpPressed = false;
    } else {
        // The timer is stopped just when a drag started it. Without this test, a drag move outside
        // the bands would also stop the timer when something else is using it.
        if ((panelFields(env, self)->m_bDragScrolling != 0))
            qxSmoothScrollArea_KillTimer(self, nullptr, env);
        return;
    }
    // Drag moves arrive in quick succession. Returning here keeps each of them from starting the
    // timer again and adding an extra scroll step between ticks.
    if ((panelFields(env, self)->m_bDragScrolling != 0))
        return;
    // Set before the first step below. If that step ends in KillTimer, the flag is cleared after
    // this line and stays cleared; set later, it would claim a scroll that has already stopped.
    panelFields(env, self)->m_bDragScrolling = true;
    Atom timer = kit::A(panelFields(env, self)->m_tPress);
    ctl::objectListen(env, self, timer, "timer", Member::qxSmoothScrollArea_ScrollTimer);
    kit::call(env, api::Member::Timer_start, timer);
    // The timer's first tick comes after a full delay, so one step is made directly to let the
    // content move at once.
    tapestry::scrolling::scrollTimer(env, self, pp::kFamily);
}

void qxSmoothScrollArea_EndDragScroll(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The end of a drag that never started auto-scroll leaves the timer alone.
    if ((panelFields(env, self)->m_bDragScrolling != 0))
        qxSmoothScrollArea_KillTimer(self, nullptr, env);
}

void qxSmoothScrollArea_SetThumbPosition(tapestry::SpriteObject* self, double y, MethodEnv* env)
{
    tapestry::scrolling::setThumbPosition(env, self, panelparts::kFamily, y);
}

void qxSmoothScrollArea_NotifyScrollContent(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::scrolling::notifyScrollContent(env, self, panelparts::kFamily);
}

void qxSmoothScrollArea_UpClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The last argument is the direction: true for up here, false for down in DownClicked.
    tapestry::scrolling::pressButton(env, self, panelparts::kFamily, true);
}

void qxSmoothScrollArea_DownClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, panelparts::kFamily, false);
}

// Runs the same shared step that CheckDragScroll calls directly, so the immediate first step and
// the later ticks behave alike.
void qxSmoothScrollArea_ScrollTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::scrollTimer(env, self, panelparts::kFamily);
}

// Serves both as an event handler and as a direct call from the drag methods, which pass null; the
// event is not used. Stop auto-scroll through this method and not through the shared step alone,
// because clearing the flag is what lets CheckDragScroll start again.
void qxSmoothScrollArea_KillTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::killTimer(env, self, panelparts::kFamily);
    panelFields(env, self)->m_bDragScrolling = false;
}

void qxSmoothScrollArea_BgClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pageTrack(env, self, panelparts::kFamily);
}

void qxSmoothScrollArea_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::startDrag(env, self, panelparts::kFamily);
}

void qxSmoothScrollArea_Dragging(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::dragging(env, self, panelparts::kFamily);
}

// The end of a thumb drag tells the player frame the position once more, moved or not.
void qxSmoothScrollArea_StopDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The shared step finishes first, and the position is read after it, so the event carries the
    // value the drag ended on.
    tapestry::scrolling::stopDrag(env, self, panelparts::kFamily);
    double position = panelFields(env, self)->m_nScrollPos;
    // Sends the event directly instead of going through clipAndAnnounce, so the container's scroll
    // rectangle is not set again here.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), panelparts::scrollEvent(env, position));
}

} // namespace mvmplus::courseplayer::compiled
