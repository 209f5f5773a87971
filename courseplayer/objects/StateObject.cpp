// The state group: a container of stage objects with named action states. A state runs its
// actions at the first redraw after the group enters it and names the objects whose click areas
// are the group's hot areas; their pointer input becomes the group's own triggers, one press and
// one release per press whichever of the runtime's click and the stage's mouse-up comes first.

#include "courseplayer/engine/display/SpriteSupport.h"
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
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdActionState.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdStateGroup.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/model/Slots/qdActionList.h"
#include "generated/courseplayer/model/Slots/qdActionState.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdStateGroup.h"
#include "generated/courseplayer/model/Slots/qdValueRef.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxStateObject.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;

namespace stategroup {

namespace so = tapestry::stageobjects;
using so::present;

// The record is stored by the constructor before the base constructor runs, so this already works
// in hooks that the base reaches while the object is still being built, such as InitClickArea.
Atom groupData(MethodEnv* env, BaseObject* self) { return ob::stateObjectFields(env, self)->m_dataStateGroup; }

// The action states in data order (null without data or without a list).
Atom actionStates(MethodEnv* env, BaseObject* self)
{
    Atom data = groupData(env, self);
    return present(data) ? ob::part(env, data, &qdStateGroupInstanceSlots::actionstates) : nullObjectAtom;
}

// A null list counts as empty, so loops over data lists need no null check of their own.
uint32_t countOf(MethodEnv* env, Atom list) { return present(list) ? kit::lengthOf(env, list) : 0; }

// The first action state of that name, or -1.
int32_t actionStateIndex(MethodEnv* env, BaseObject* self, const std::u16string& name)
{
    Atom states = actionStates(env, self);
    // The scan stops at the first match, so with states named a, b and b the name b gives 1 and
    // the third state cannot be found by its name.
    for (uint32_t i = 0; i < countOf(env, states); ++i) {
        if (ob::textPart(env, kit::itemOf(env, states, i), &qdActionStateInstanceSlots::name) == name)
            return static_cast<int32_t>(i);
    }
    // This value must stay apart from -2, which StateIndex uses for a hidden group.
    return -1;
}

std::u16string currentState(MethodEnv* env, BaseObject* self)
{
    return tapestry::stageobjects::textOf(env, kit::A(ob::stageObjectFields(env, self)->m_strCurrentState));
}

// The current action state, or null when the state names none.
Atom currentActionState(MethodEnv* env, SpriteObject* self)
{
    // The index is read through the StateIndex property, which looks the current state's name up
    // in the data each time. No index is cached here, so it cannot drift from the name.
    int32_t index = so::intOf(kit::get(env, Member::qxStateObject_StateIndex, self->toAtom()), -1);
    Atom states = actionStates(env, self);
    // Both negative answers of StateIndex end here: -1 for a name without an action state and -2
    // for a hidden group. Such a group has neither click definitions nor actions to run. The sign
    // is tested before the cast, because the comparison with the count is unsigned.
    if (index < 0 || static_cast<uint32_t>(index) >= countOf(env, states))
        return nullObjectAtom;
    return kit::itemOf(env, states, static_cast<uint32_t>(index));
}

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return kit::construct(env, PT::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}

// Builds a new rectangle from the position properties and the size fields and replaces the stored
// one. A rectangle handed out earlier by GetRect therefore keeps its old numbers. In this class
// the constructor and Redraw call it, so a move shows in GetRect after the next redraw.
void updateDisplayRect(MethodEnv* env, SpriteObject* self)
{
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
    kit::store(self, &ob::stateObjectFields(env, self)->m_rectDisplay,
        rectangle(env, so::numberOf(kit::get(env, Member::qxSpriteBase_x, self->toAtom())),
            so::numberOf(kit::get(env, Member::qxSpriteBase_y, self->toAtom())), f->m_nWidth, f->m_nHeight));
}

// A mouse event of the platform's defaults: bubbling, not cancelable, no coordinates.
Atom plainMouseEvent(MethodEnv* env, const char* type)
{
    return kit::construct(env, PT::MouseEvent, kit::textAtom(env, type));
}

// Sends a made-up event through HandleMouseEvent, the same entry the click area listeners use.
// Releases found on the stage, right button input and delayed hover changes thus pass the same
// press check as events that come straight from a click area.
void handleAs(MethodEnv* env, SpriteObject* self, const char* type)
{
    kit::call(env, Member::qxStateObject_HandleMouseEvent, self->toAtom(), plainMouseEvent(env, type));
}

Atom stageOf(MethodEnv* env, SpriteObject* self)
{
    Atom stage = kit::get(env, P::DisplayObject_stage, self->toAtom());
    return present(stage) ? stage : nullObjectAtom;
}

// Collects the objects into a list of its own before the caller works on them, so a caller's loop
// does not walk the map itself. A missing map gives an empty list, and ids without an object are
// left out.
std::vector<Atom> hotAreaObjects(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom map = ob::stateObjectFields(env, self)->m_listHotAreas;
    if (!present(map))
        return out;
    for (Atom key : kit::keysOf(env, map)) {
        // The maps of hot areas and children are plain objects of the objects' ids.
        Atom object = kit::dynamicProperty(env, map, atomToString(env->core(), key));
        if (present(object))
            out.push_back(object);
    }
    return out;
}

// Gives the event names gathered by InitClickArea. CreateClickArea uses this one list both to add
// and to remove listeners, so what it takes off an area matches what it put on.
std::vector<std::u16string> listenedTypes(MethodEnv* env, SpriteObject* self)
{
    std::vector<std::u16string> out;
    Atom events = kit::A(ob::stateObjectFields(env, self)->m_arrEvents);
    for (uint32_t i = 0; i < countOf(env, events); ++i)
        out.push_back(so::textOf(env, kit::itemOf(env, events, i)));
    return out;
}

// Visits the registered children, which is not the same set as the display children of the
// container: a hidden child is registered but is not placed by AddToStage.
void forEachChild(MethodEnv* env, SpriteObject* self, const std::function<void(Atom)>& each)
{
    Atom children = ob::objectSpriteFields(env, self)->m_listChildren;
    if (!present(children))
        return;
    for (Atom key : kit::keysOf(env, children)) {
        Atom child = kit::dynamicProperty(env, children, atomToString(env->core(), key));
        // An id can be present with a null value, which AddChildObject treats as free; such an
        // entry is no child.
        if (present(child))
            each(child);
    }
}

// Takes off the pair of stage listeners that CheckRollOut puts on. Both handlers of the pair start
// with this call, so one watch serves for one event and is put on again only if CheckRollOut still
// finds the pointer inside.
void stopHoverWatch(MethodEnv* env, SpriteObject* self)
{
    Atom stage = stageOf(env, self);
    if (!present(stage))
        return;
    ob::stopListening(env, self, stage, "mouseMove", Member::qxStateObject_TextHoverCheck);
    ob::stopListening(env, self, stage, "mouseLeave", Member::qxStateObject_EndHoverOnLeave);
}

void endHover(MethodEnv* env, SpriteObject* self)
{
    // The flag is cleared before the actions run. If an action leads back to CheckRollOut, the
    // hover is already over and no second onrollout is sent.
    ob::stageObjectFields(env, self)->m_bMouseOver = false;
    so::dispatchAction(env, self, "onrollout");
}

bool hasEvent(MethodEnv* env, SpriteObject* self, const char* name)
{
    return atomToBoolean(kit::call(env, Member::qxStageObject_HasEvent, self->toAtom(), kit::textAtom(env, name)));
}

} // namespace stategroup

namespace sg = stategroup;

} // namespace

void script_qxStateObject_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxStateObject });
}

void qxStateObject_classInit(ClassClosure*, MethodEnv*) { }

// Works in two steps around the base constructor: the fields that the base's set-up reads come
// before it, and the container and the first display rectangle come after it.
void qxStateObject_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    // The data set-up of the base calls InitClickArea, which needs these three.
    kit::store(self, &ob::stateObjectFields(env, self)->m_arrEvents, kit::newArray(env));
    kit::store(self, &ob::stateObjectFields(env, self)->m_listHotAreas, kit::newPlainObject(env));
    kit::store(self, &ob::stateObjectFields(env, self)->m_dataStateGroup, data);
    ob::stateObjectFields(env, self)->m_bMouseDown = false;
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    // Children of the group go into this sprite and not directly into the group. ResetObject can
    // therefore empty it index by index without touching other display children the group may
    // have.
    Atom container = kit::construct(env, PT::Sprite);
    kit::store(self, &ob::stateObjectFields(env, self)->m_spObjectContainer, container);
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), container);
    // Done once here so that GetRect has a rectangle before the first redraw.
    sg::updateDisplayRect(env, self);
}

// ---- states ----

int32_t qxStateObject_StateIndex_get(SpriteObject* self, MethodEnv* env)
{
    // Turns the state's name into a number. With action states up, over and down, the name over
    // gives 1, _hidden gives -2, and _default gives -1 unless the data has an action state of that
    // very name.
    std::u16string name = sg::currentState(env, self);
    return name == u"_hidden" ? -2 : sg::actionStateIndex(env, self, name);
}

// Only -2 or the index of an action state changes the state.
void qxStateObject_StateIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    // Hidden is no entry of the action state list, so it has to be handled before the range check,
    // which would reject it as negative.
    if (value == -2) {
        kit::set(env, Member::qxStageObject_ObjectState, self->toAtom(), kit::textAtom(env, "_hidden"));
        return;
    }
    Atom states = sg::actionStates(env, self);
    // The -1 that the getter gives for an unlisted state falls out here, so writing back a value
    // that was just read as -1 leaves the state alone.
    if (value < 0 || static_cast<uint32_t>(value) >= sg::countOf(env, states))
        return;
    // The index is translated to a name because the state itself is kept as text. The change goes
    // through the ObjectState property, the same way a change by name would.
    std::u16string name
        = ob::textPart(env, kit::itemOf(env, states, static_cast<uint32_t>(value)), &qdActionStateInstanceSlots::name);
    kit::set(env, Member::qxStageObject_ObjectState, self->toAtom(), kit::textAtom(env, name));
}

bool qxStateObject_ContainsActionState(SpriteObject* self, String* name, MethodEnv* env)
{
    if (!sg::present(sg::groupData(env, self)))
        return false;
    // A null name is treated as an empty one and goes on to the ordinary search.
    std::u16string wanted = name ? kit::units(name) : u"";
    // The default state is taken to exist as soon as there is group data, even if the data has no
    // action states at all. This test must therefore come before the list is looked at. The name
    // _hidden gets no such treatment and is searched for like any other.
    if (wanted == u"_default")
        return true;
    Atom states = sg::actionStates(env, self);
    if (!sg::present(states))
        return false;
    return sg::present(kit::callStatic(env, Member::qdDataUtils_static_GetInstanceByAttr, states,
        kit::textAtom(env, "name"), kit::textAtom(env, wanted)));
}

// ---- the container contract and depth order ----

void qxStateObject_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = ob::objectSpriteFields(env, self)->m_listChildren;
    // A null child or a group without its child map is ignored silently, unlike a repeated id,
    // which is traced.
    if (!sg::present(children) || !sg::present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child));
    // The first object with an id keeps it. A second one is traced and dropped before anything
    // else happens: it gets no state owner, is not noted as added and is not waited for. An id
    // whose value is null counts as free.
    if (kit::hasDynamicProperty(env, children, id) && sg::present(kit::dynamicProperty(env, children, id))) {
        tapestry::triggers::trace(env,
            u"ERROR: An object with id '" + kit::units(id) + u" already exists in the scope "
                + tapestry::stageobjects::textOf(
                    env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom())));
        return;
    }
    kit::setDynamicProperty(env, children, id, child);
    tapestry::triggers::noteChildAdded(env, self->toAtom(), child);
    if (kit::isInstanceOf(env, child, ClassNumber::qxStageObject)) {
        // Tells the child which group it belongs to. Children that are not stage objects have no
        // such property, hence the type test around it.
        kit::set(env, Member::qxStageObject_StateOwner, child, self->toAtom());
        // InitClickArea sets this flag when the group has an ondoubleclick event. The children
        // need it as well, because the platform sends double clicks only to objects that have them
        // enabled.
        if (bool(ob::stageObjectFields(env, self)->m_bDoubleClickEnabled))
            kit::set(env, Member::qxStageObject_EnableDoubleClick, child, trueAtom);
    }
    Atom owner = ob::stageObjectFields(env, self)->m_oSlideOwner;
    // The slide is asked to wait only for a child that is not ready at this moment. A child that
    // is ready, or a group without a slide, adds nothing to the wait.
    if (!atomToBoolean(kit::get(env, Member::qxObjectSprite_ObjectReady, child)) && sg::present(owner))
        kit::call(env, Member::qxSlideBase_AddWaitObject, owner, child);
}

void qxStateObject_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = ob::objectSpriteFields(env, self)->m_listChildren;
    if (!sg::present(children) || !sg::present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child));
    // The value is set to null and the property is then deleted, so that the id also disappears
    // from the keys that loops over the children go through. Afterwards the id can be used by
    // another child.
    kit::setDynamicProperty(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
    tapestry::triggers::noteChildRemoved(env, self->toAtom(), child);
}

// Gives the inner sprite and not the group itself; the flag passed in makes no difference.
// AddToStage uses it as the parent for the children.
tapestry::DisplayObjectContainer* qxStateObject_GetContainer(SpriteObject* self, bool, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(kit::A(ob::stateObjectFields(env, self)->m_spObjectContainer));
}

tapestry::RectangleObject* qxStateObject_GetRect(SpriteObject* self, MethodEnv* env)
{
    // This is the stored rectangle itself and not a copy, so a caller that changes it changes the
    // group's own.
    return kit::objectOf<tapestry::RectangleObject>(kit::A(ob::stateObjectFields(env, self)->m_rectDisplay));
}

void qxStateObject_AddToStage(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    tapestry::DisplayObjectContainer* container = qxStateObject_GetContainer(self, true, env);
    // A child in the hidden state is not placed on the display, though it stays registered with
    // the group. It needs another call of this method once its state has changed.
    if (!container || !sg::present(child)
        || tapestry::stageobjects::textOf(env, kit::get(env, Member::qxStageObject_ObjectState, child)) == u"_hidden")
        return;
    int32_t position = qxStateObject_GetObjectPosition(self, child, container, env);
    // A child that is already in the container is moved to its new index in place. Only a child
    // with another parent, or with none, is added.
    if (kit::get(env, P::DisplayObject_parent, child) == container->toAtom())
        kit::call(env, P::DisplayObjectContainer_setChildIndex, container->toAtom(), child, kit::Ai(env, position));
    else
        kit::call(env, P::DisplayObjectContainer_addChildAt, container->toAtom(), child, kit::Ai(env, position));
}

// After the children of the object's depth and before the first deeper one; a display child that
// is not a stage object ends the scan and is counted.
int32_t qxStateObject_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    // Without a container there is nothing to scan, and index 0 is the one position that is valid
    // in an empty container.
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

void qxStateObject_StateObjectMoved(SpriteObject* self, MethodEnv* env)
{
    // A move matters here only during a drag, when what lies under the object may have changed.
    // The member is looked up before the call because not every object has to answer it. The hover
    // is worked out without a pointer event, hence the null.
    if (bool(ob::stageObjectFields(env, self)->m_bDragging)
        && kit::answers(env, Member::qxStageObject_UpdateDragHover, self->toAtom()))
        kit::call(env, Member::qxStageObject_UpdateDragHover, self->toAtom(), nullObjectAtom, falseAtom);
}

// ---- the hot areas ----

void qxStateObject_InitClickArea(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // A drag path or a drag rotation needs press and release for its own work, even if the course
    // data names no event for them.
    bool internal = sg::present(ob::stageObjectFields(env, self)->m_oDragPath)
        || sg::present(ob::stageObjectFields(env, self)->m_oDragRotation);
    auto* f = ob::stageObjectFields(env, self);
    // The three flags are assigned and not merely switched on, so a value of true from before does
    // not survive when neither control is present.
    for (uint32_t* flag : { &f->m_bInternalOverride, &f->m_bInternalRelease, &f->m_bInternalPress })
        *flag = internal;
    bool dragEnabled = bool(ob::stageObjectFields(env, self)->m_bDragEnabled);
    ob::stageObjectFields(env, self)->m_bHasMouseTrigger = dragEnabled;
    Atom events = ob::part(env, sg::groupData(env, self), &qdObjectInstanceSlots::events);
    Atom parentEvents = kit::A(ob::objectSpriteFields(env, self)->m_listParentEvents);
    double parentCount
        = sg::present(parentEvents) ? so::numberOf(kit::get(env, Member::qxListEvents_Count, parentEvents)) : 0;
    // A group with no events of its own, no internal control, no dragging and no events from its
    // parents stays out of pointer handling. Its list of event names remains as it was, which is
    // empty after the constructor.
    if (sg::countOf(env, events) == 0 && !internal && !dragEnabled && parentCount < 1)
        return;
    Atom types = kit::A(ob::stateObjectFields(env, self)->m_arrEvents);
    auto hand = [&] {
        ob::stageObjectFields(env, self)->m_bHasHandAction = true;
        ob::stageObjectFields(env, self)->m_bHasMouseTrigger = true;
    };
    // Collects the need for mouseDown from the two blocks below so that it enters the list once.
    // An onrelease event alone gives click and mouseDown, onpress alone gives mouseDown, and both
    // together give click and mouseDown.
    bool pressNeeded = false;
    if (sg::hasEvent(env, self, "onrelease") || bool(ob::stageObjectFields(env, self)->m_bInternalRelease)) {
        hand();
        kit::push(env, types, kit::textAtom(env, "click"));
        // A release needs the press too: HandleMouseEvent lets a click through only after it has
        // seen a mouseDown. Without this line a group with just onrelease would drop the clicks of
        // its areas.
        pressNeeded = true;
    }
    if (sg::hasEvent(env, self, "onpress") || bool(ob::stageObjectFields(env, self)->m_bInternalPress) || dragEnabled) {
        hand();
        pressNeeded = true;
    }
    if (pressNeeded)
        kit::push(env, types, kit::textAtom(env, "mouseDown"));
    // One of the two hover events is enough to listen for both, since the hover flag needs its
    // start and its end: CheckRollOut does nothing unless CheckRollOver has set the flag. Hovering
    // sets the mouse trigger but not the hand.
    if (sg::hasEvent(env, self, "onrollover") || sg::hasEvent(env, self, "onrollout")
        || bool(ob::stageObjectFields(env, self)->m_bInternalRollover)
        || bool(ob::stageObjectFields(env, self)->m_bInternalRollout)) {
        ob::stageObjectFields(env, self)->m_bHasMouseTrigger = true;
        kit::push(env, types, kit::textAtom(env, "rollOver"));
        kit::push(env, types, kit::textAtom(env, "rollOut"));
    }
    if (sg::hasEvent(env, self, "ondoubleclick")) {
        hand();
        ob::stageObjectFields(env, self)->m_bDoubleClickEnabled = true;
        kit::push(env, types, kit::textAtom(env, "doubleClick"));
    }
    // The right button adds no name to the listened types. Its input comes in through
    // HandleRightPress and HandleRightRelease, which test the hot areas themselves.
    for (const char* name : { "onrightrelease", "onrightpress" }) {
        if (sg::hasEvent(env, self, name)) {
            ob::stageObjectFields(env, self)->m_bHasHandAction = true;
            ob::stageObjectFields(env, self)->m_bRightMouseEnabled = true;
        }
    }
}

void qxStateObject_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // The definitions come from the current action state. A hidden group, or one whose state has
    // no entry in the data, has none, so the rebuild below ends with an empty map and releases the
    // earlier areas.
    Atom state = sg::currentActionState(env, self);
    Atom definitions
        = sg::present(state) ? ob::part(env, state, &qdActionStateInstanceSlots::clickdef) : nullObjectAtom;
    // Besides mouse triggers, dropping and dragging over need the hot areas too, even when there
    // is no event type to listen for. If none of the three applies, the stored map is left as it
    // is.
    if (!bool(ob::stageObjectFields(env, self)->m_bHasMouseTrigger)
        && !bool(ob::stageObjectFields(env, self)->m_bDropEnabled)
        && !bool(ob::stageObjectFields(env, self)->m_bDragOverEnabled))
        return;
    Atom me = self->toAtom();
    std::vector<std::u16string> types = sg::listenedTypes(env, self);
    bool doubleClick = bool(ob::stageObjectFields(env, self)->m_bDoubleClickEnabled);
    // The new map is built beside the old one, since the second half needs both to tell which
    // areas are no longer hot.
    Atom fresh = kit::newPlainObject(env);
    for (uint32_t i = 0; i < sg::countOf(env, definitions); ++i) {
        Atom definition = kit::itemOf(env, definitions, i);
        if (!sg::present(definition))
            continue;
        // A definition holds a kind and a value, not an object. GetValue resolves the pair first,
        // and the text of the result is then used as the reference by which the object is looked
        // up.
        Atom value = kit::call(env, Member::qxObjectSprite_GetValue, me,
            kit::A(kit::slotsOf<qdValueRefInstanceSlots>(env, definition)->type),
            kit::A(kit::slotsOf<qdValueRefInstanceSlots>(env, definition)->value));
        Atom found = kit::call(
            env, Member::qxObjectSprite_GetObjectByReference, me, kit::textAtom(env, so::textOf(env, value)), trueAtom);
        // A reference that leads to nothing, or to something that is no stage object, is passed
        // over, and the other definitions still count.
        if (!kit::isInstanceOf(env, found, ClassNumber::qxStageObject))
            continue;
        Atom click = kit::get(env, Member::qxStageObject_ClickArea, found);
        if (sg::present(click)) {
            for (const std::u16string& type : types)
                kit::call(env, Member::qxSprite_AddListener, me, click, kit::textAtom(env, type),
                    ob::objectHandler(env, self, Member::qxStateObject_HandleMouseEvent), kit::Ai(env, 0));
            // The platform sends doubleClick only to an object with this switch on, so listening
            // for the type alone would bring no events.
            if (doubleClick)
                kit::set(env, P::InteractiveObject_doubleClickEnabled, click, trueAtom);
        }
        // The entry is made even if the object has no click area, which is why the users of this
        // map test the click area again. The key is the absolute id, so two definitions that lead
        // to the same object leave a single entry.
        kit::setDynamicProperty(env, fresh,
            kit::newText(env, so::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, found))), found);
    }
    Atom old = ob::stateObjectFields(env, self)->m_listHotAreas;
    if (sg::present(old)) {
        for (Atom key : kit::keysOf(env, old)) {
            String* id = atomToString(env->core(), key);
            // An area that is hot in both states keeps its listeners. If the old map holds a and b
            // and the new one holds b and c, only a goes on to the removal below.
            if (kit::hasDynamicProperty(env, fresh, id) && sg::present(kit::dynamicProperty(env, fresh, id)))
                continue;
            Atom object = kit::dynamicProperty(env, old, id);
            Atom click = sg::present(object) ? kit::get(env, Member::qxStageObject_ClickArea, object) : nullObjectAtom;
            if (!sg::present(click))
                continue;
            for (const std::u16string& type : types)
                kit::call(env, Member::qxSprite_RemoveListener, me, click, kit::textAtom(env, type),
                    ob::objectHandler(env, self, Member::qxStateObject_HandleMouseEvent));
            // Besides losing its listeners, the area stops taking pointer input, so it no longer
            // catches the pointer above other objects.
            kit::set(env, P::InteractiveObject_mouseEnabled, click, falseAtom);
        }
    }
    // Stored at the very end, because the loop above still reads the old map.
    kit::store(self, &ob::stateObjectFields(env, self)->m_listHotAreas, fresh);
}

ArrayObject* qxStateObject_GetClickAreas(SpriteObject* self, MethodEnv* env)
{
    // Joins the answers of the hot objects into one flat array. An object may answer with several
    // areas: two objects with two and three areas give five entries. An object that answers with
    // null adds nothing.
    Atom all = kit::newArray(env);
    for (Atom object : sg::hotAreaObjects(env, self)) {
        Atom areas = kit::call(env, Member::qxStageObject_GetClickAreas, object);
        for (uint32_t i = 0; i < sg::countOf(env, areas); ++i)
            kit::push(env, all, kit::itemOf(env, areas, i));
    }
    return static_cast<ArrayObject*>(atomObject(all));
}

bool qxStateObject_CheckHitArea(SpriteObject* self, MethodEnv* env)
{
    Atom stage = sg::stageOf(env, self);
    // Off the stage there is no pointer position to test, so the answer is no hit. For the right
    // button handlers this means the input is not taken.
    if (!sg::present(stage))
        return false;
    // The pointer on the stage, where a shape hit test takes its point.
    Atom at = kit::callStatic(env, Member::qxUtils_static_GetMousePos, stage);
    for (Atom object : sg::hotAreaObjects(env, self)) {
        Atom click = kit::get(env, Member::qxStageObject_ClickArea, object);
        if (!sg::present(click))
            continue;
        // The last argument asks for a test against the drawn shape and not just its bounding box,
        // so the empty corners of a round area do not count as hits. The first area that is hit
        // ends the search.
        if (atomToBoolean(kit::call(env, P::DisplayObject_hitTestPoint, click,
                kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, at)->x),
                kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, at)->y), trueAtom)))
            return true;
    }
    return false;
}

void qxStateObject_ClickEnabled_set(SpriteObject* self, bool value, MethodEnv* env)
{
    // An unchanged value ends here, so the children are not told again and the click areas keep
    // their present setting.
    if (value == bool(ob::stageObjectFields(env, self)->m_bEnabled))
        return;
    kit::callBase(env, self, Dispatch::qxStageObject_ClickEnabled_set, { kit::A(value) });
    sg::forEachChild(
        env, self, [&](Atom child) { kit::set(env, Member::qxStageObject_ClickEnabled, child, kit::A(value)); });
    // The flag is read again after the base has handled the value. The click areas follow the
    // setting now in force, while the children above were given the value as requested.
    bool enabled = bool(ob::stageObjectFields(env, self)->m_bEnabled);
    for (Atom object : sg::hotAreaObjects(env, self)) {
        Atom click = kit::get(env, Member::qxStageObject_ClickArea, object);
        if (sg::present(click))
            kit::set(env, P::InteractiveObject_mouseEnabled, click, kit::A(enabled));
    }
}

// ---- pointer input ----

// A click counts only after a press on a hot area of this group, and only once per press.
void qxStateObject_HandleMouseEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    std::u16string type = kit::textOf(env, kit::get(env, P::Event_type, event->toAtom()));
    // Noted before the test below, and the press itself goes on to the base like any other event.
    if (type == u"mouseDown")
        ob::stateObjectFields(env, self)->m_bMouseDown = true;
    // Decided before the flag is cleared below; in the other order no click would get through. In
    // a run of mouseDown, click, click, the first click finds the flag set and passes, and the
    // second finds it cleared and is dropped.
    bool pass = type != u"click" || bool(ob::stateObjectFields(env, self)->m_bMouseDown);
    // A release outside also uses up the press. It is passed on itself, but a click that follows
    // it without a new mouseDown is held back.
    if (type == u"click" || type == u"ReleaseOutside")
        ob::stateObjectFields(env, self)->m_bMouseDown = false;
    if (pass)
        kit::callSuper(env, Member::qxStageObject_HandleMouseEvent, self, event->toAtom());
}

void qxStateObject_HandleReleaseOutside(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom me = self->toAtom();
    Atom stage = sg::stageOf(env, self);
    // The listener comes off first, so one press is answered by one mouse-up, whatever the steps
    // below set off.
    if (sg::present(stage))
        ob::stopListening(env, self, stage, "mouseUp", Member::qxStateObject_HandleReleaseOutside);
    if (bool(ob::stageObjectFields(env, self)->m_bDragEnabled))
        kit::call(env, Member::qxStageObject_StopObjectDrag, me);
    Atom path = ob::stageObjectFields(env, self)->m_oDragPath;
    Atom rotation = ob::stageObjectFields(env, self)->m_oDragRotation;
    // One StopDrag call is made at most, and the path goes first if both are present. Without an
    // event the point stays null.
    if (sg::present(path) || sg::present(rotation)) {
        Atom point = nullObjectAtom;
        if (event)
            point = kit::construct(env, PT::Point, kit::get(env, P::MouseEvent_stageX, event->toAtom()),
                kit::get(env, P::MouseEvent_stageY, event->toAtom()));
        // The drag path and rotation are the controls' (a room above).
        kit::callAbove(env, sg::present(path) ? path : rotation, "StopDrag", { point });
    }
    // The position of the pointer at the mouse-up decides between the two. The click made here and
    // the runtime's own click for the same press both pass through the press flag, so the later
    // one is dropped.
    sg::handleAs(env, self, qxStateObject_CheckHitArea(self, env) ? "click" : "ReleaseOutside");
}

// The answer tells the caller whether the pointer was on one of this group's hot areas. The event
// passed in is not used: a new one with the group's own type name goes to HandleMouseEvent.
bool qxStateObject_HandleRightPress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!qxStateObject_CheckHitArea(self, env))
        return false;
    sg::handleAs(env, self, "RightPress");
    return true;
}

bool qxStateObject_HandleRightRelease(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // No earlier right press is asked for, as the press flag concerns clicks alone. A right button
    // that goes down elsewhere and comes up on a hot area still gives a RightRelease.
    if (!qxStateObject_CheckHitArea(self, env))
        return false;
    sg::handleAs(env, self, "RightRelease");
    return true;
}

// Makes up for hover changes that were put off until the mouse button came up. The two OnRelease
// flags say which change is due, and the stage listener is taken off so that this runs once for a
// wait.
void qxStateObject_HandleHoverEvents(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom stage = sg::stageOf(env, self);
    if (!sg::present(stage))
        return;
    ob::stopListening(env, self, stage, "mouseUp", Member::qxStateObject_HandleHoverEvents);
    ob::stageObjectFields(env, self)->m_bWaitingMouseUp = false;
    // A pending start of hover counts only if the group is not hovered yet, and the pointer must
    // still be on a hot area. In that case a pending end is passed over. If the group is hovered
    // already, the pending end is looked at instead.
    if (bool(ob::stageObjectFields(env, self)->m_bOverOnRelease)
        && !bool(ob::stageObjectFields(env, self)->m_bMouseOver)) {
        if (qxStateObject_CheckHitArea(self, env))
            sg::handleAs(env, self, "rollOver");
    } else if (bool(ob::stageObjectFields(env, self)->m_bOutOnRelease)) {
        sg::handleAs(env, self, "rollOut");
    }
    // Both flags are cleared whichever branch ran, so nothing is carried over to the next press.
    ob::stageObjectFields(env, self)->m_bOverOnRelease = false;
    ob::stageObjectFields(env, self)->m_bOutOnRelease = false;
}

void qxStateObject_CheckRollOver(SpriteObject* self, MethodEnv* env)
{
    // Moving from one hot area of the group to another can bring a further rollOver. The flag
    // keeps onrollover to one for each stay.
    if (bool(ob::stageObjectFields(env, self)->m_bMouseOver))
        return;
    ob::stageObjectFields(env, self)->m_bMouseOver = true;
    tapestry::stageobjects::dispatchAction(env, self, "onrollover");
}

// The group stays under the pointer while the pointer is anywhere in its display tree.
void qxStateObject_CheckRollOut(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    if (!bool(ob::stageObjectFields(env, self)->m_bMouseOver))
        return;
    Atom owner = ob::stageObjectFields(env, self)->m_oSlideOwner;
    // Leaving a click area does not yet mean leaving the group, so the slide is asked what lies
    // under the pointer now. Without a slide the answer is null, which counts as outside.
    Atom under = sg::present(owner) ? kit::call(env, Member::qxSlideBase_GetObjectUnderMouse, owner) : nullObjectAtom;
    // The platform's contains is also true for the container itself, so the group directly under
    // the pointer counts as inside.
    bool inside = atomIsObject(under) && sg::present(under)
        && atomToBoolean(kit::call(env, P::DisplayObjectContainer_contains, self->toAtom(), under));
    if (!inside) {
        sg::stopHoverWatch(env, self);
        sg::endHover(env, self);
        return;
    }
    Atom stage = sg::stageOf(env, self);
    if (!sg::present(stage))
        return;
    // The pointer has left a hot area but is still over the group, and no further rollOut need
    // come from there. Watching the stage's mouse moves lets the end of the hover be noticed
    // later.
    ob::listenOn(env, self, stage, "mouseMove", Member::qxStateObject_TextHoverCheck);
    ob::listenOn(env, self, stage, "mouseLeave", Member::qxStateObject_EndHoverOnLeave);
}

void qxStateObject_TextHoverCheck(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The watch is taken off before the new check. CheckRollOut puts it on again if the pointer is
    // still inside, so the test is repeated move by move until the pointer is out.
    sg::stopHoverWatch(env, self);
    kit::callWithFrame(env, Member::qxStageObject_CheckRollOut, self->toAtom());
}

void qxStateObject_EndHoverOnLeave(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Once the pointer has left the stage there is no object under it to ask for, so the hover
    // ends without the test that CheckRollOut makes.
    sg::stopHoverWatch(env, self);
    if (bool(ob::stageObjectFields(env, self)->m_bMouseOver))
        sg::endHover(env, self);
}

// ---- drawing, resume data, reset ----

// The hot areas are rebuilt first; then a new state's actions run, once per entry into it.
void qxStateObject_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    sg::updateDisplayRect(env, self);
    if (!bool(ob::stageObjectFields(env, self)->m_bStateDirty))
        return;
    // Cleared before the actions are sent. If an action causes another redraw, the same list does
    // not run again, and if one marks the state as changed anew, that mark is not wiped out
    // afterwards.
    ob::stageObjectFields(env, self)->m_bStateDirty = false;
    Atom state = sg::currentActionState(env, self);
    Atom list = sg::present(state) ? ob::part(env, state, &qdActionStateInstanceSlots::actions) : nullObjectAtom;
    Atom actions = sg::present(list) ? ob::part(env, list, &qdActionListInstanceSlots::actions) : nullObjectAtom;
    // A hidden group and a state without actions end here. The flag is already cleared, so the
    // entry into the state counts as dealt with.
    if (!sg::present(actions))
        return;
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, ClassNumber::qxExecuteActionEvent,
            { kit::textAtom(env, "qx_executeactions"), self->toAtom(), actions, nullObjectAtom, falseAtom,
                falseAtom }));
}

void qxStateObject_CheckPropertyChanged(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    kit::callSuper(env, Member::qxObjectSprite_CheckPropertyChanged, self, kit::A(event));
    // The base's handling of the change may have moved the group to another state. Redrawing at
    // once runs that state's actions now and not at some later redraw.
    if (bool(ob::stageObjectFields(env, self)->m_bStateDirty))
        kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom());
}

String* qxStateObject_GetResumeData(SpriteObject* self, bool force, MethodEnv* env)
{
    // A state that was entered but not yet drawn still has its actions to run. They are run first,
    // so that the resume text is taken after them.
    if (bool(ob::stageObjectFields(env, self)->m_bStateDirty))
        kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom());
    Atom text = kit::callSuper(env, Member::qxStageObject_GetResumeData, self, kit::A(force));
    return atomToString(env->core(), text);
}

void qxStateObject_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_ResetObject, self, kit::A(limited));
    Atom container = kit::A(ob::stateObjectFields(env, self)->m_spObjectContainer);
    if (!sg::present(container))
        return;
    // The first child is removed and the count asked for again in each round, because the
    // remaining children move down by one. With three children, index 0 is removed three times;
    // counting an index upwards would skip some. The map of registered children is not touched.
    while (tapestry::stageobjects::intOf(kit::get(env, P::DisplayObjectContainer_numChildren, container)) > 0)
        kit::call(env, P::DisplayObjectContainer_removeChildAt, container, kit::Ai(env, 0));
}

void qxStateObject_HideObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    // Forgets a press that was under way, so after the group is shown again a click needs a new
    // mouseDown.
    ob::stateObjectFields(env, self)->m_bMouseDown = false;
    kit::callSuper(env, Member::qxStageObject_HideObject, self, kit::A(transition), kit::Ai(env, duration),
        kit::Ai(env, direction), kit::A(animationId), kit::A(reverse), info);
}

void qxStateObject_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_UpdateAnimating, self, kit::A(value));
    // The children are told through UpdateParentAnimating and not UpdateAnimating: it is their
    // parent that is moving, not they themselves.
    sg::forEachChild(env, self,
        [&](Atom child) { kit::call(env, Member::qxStageObject_UpdateParentAnimating, child, kit::A(value)); });
}

} // namespace mvmplus::courseplayer::compiled
