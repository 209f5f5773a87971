// The collision triggers of a slide: the manager's frame poll while its slide is on the stage, each
// set's start and end decisions (a start fires once per entry into contact, an end once per loss of
// it), and the object states that keep unmoved pairs from being tested again.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/courseplayer/controls/Ids/qxCollisionManager.h"
#include "generated/courseplayer/controls/Ids/qxCollisionSet.h"
#include "generated/courseplayer/controls/Ids/qxCollisionStateData.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxCollisionManager.h"
#include "generated/courseplayer/controls/Slots/qxCollisionSet.h"
#include "generated/courseplayer/controls/Slots/qxCollisionStateData.h"
#include "generated/courseplayer/controls/qxCollisionManager.h"
#include "generated/courseplayer/controls/qxCollisionSet.h"
#include "generated/courseplayer/controls/qxCollisionStateData.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdEvent.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionBase.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionEnd.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionStart.h"
#include "generated/courseplayer/model/Slots/qdActionList.h"
#include "generated/courseplayer/model/Slots/qdEvent.h"
#include "generated/courseplayer/model/Slots/qdEvtCollisionBase.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

bool collisionPresent(Atom value) { return !kit::isNothing(value); }

// Copies the items out before the caller loops, so the loop is unaffected if a call made on one
// item changes the script list. A missing list gives an empty vector, which lets callers loop
// without checking first.
std::vector<Atom> collisionItems(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    uint32_t count = collisionPresent(list) ? kit::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}

qxCollisionManagerInstanceSlots* managerFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxCollisionManagerInstanceSlots>(env, self);
}
qxCollisionSetInstanceSlots* setFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxCollisionSetInstanceSlots>(env, self);
}
qxCollisionStateDataInstanceSlots* stateFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxCollisionStateDataInstanceSlots>(env, self);
}

// The manager's own handler, read once as a method of the manager and kept in its field `made`, so
// that adding and removing meet the same one.
Atom managerHandler(MethodEnv* env, BaseObject* self, Atom* made, const auto& method)
{
    if (!collisionPresent(*made))
        kit::storeCoerced(self, made, kit::boundMethod(env, self, undefinedAtom, method));
    return *made;
}

// Adds or removes one of the manager's handlers on its slide. The type and the `made` field must
// be paired the same way in both directions: m_fnStart with addedToStage, m_fnEnd with
// removedFromStage and m_fnCheck with enterFrame. Without a slide it does nothing, so the slide
// has to be stored before listening starts and must still be there when listening ends.
void managerListen(MethodEnv* env, BaseObject* self, const char* type, Atom* made, const auto& method, bool on)
{
    Atom slide = managerFields(env, self)->m_oSlideOwner;
    if (!collisionPresent(slide))
        return;
    Atom handler = managerHandler(env, self, made, method);
    if (on)
        kit::call(env, api::Member::EventDispatcher_addEventListener, slide, kit::textAtom(env, type), handler);
    else
        kit::call(env, api::Member::EventDispatcher_removeEventListener, slide, kit::textAtom(env, type), handler);
}

} // namespace

void script_qxCollisions_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxCollisionManager, ClassNumber::qxCollisionSet, ClassNumber::qxCollisionStateData });
}

// ---- qxCollisionManager ----

void qxCollisionManager_classInit(ClassClosure*, MethodEnv*) { }

// Listens only for the slide entering and leaving the stage. The per-frame poll is not started
// here; it runs from an addedToStage event to the next removedFromStage.
void qxCollisionManager_constructor(BaseObject* self, Atom slide, MethodEnv* env)
{
    kit::storeCoerced(self, &managerFields(env, self)->m_oSlideOwner, slide);
    managerListen(env, self, "addedToStage", &managerFields(env, self)->m_fnStart,
        Member::qxCollisionManager_StartCollisionCheck, true);
    managerListen(env, self, "removedFromStage", &managerFields(env, self)->m_fnEnd,
        Member::qxCollisionManager_EndCollisionCheck, true);
}

void qxCollisionManager_AddCollisionSet(BaseObject* self, Atom source, Atom data, MethodEnv* env)
{
    Atom sets = kit::A(managerFields(env, self)->m_vectCollisionSets);
    // The list is made when the first set is added. Until then CheckCollisionEvents finds no list
    // and loops over nothing.
    if (!collisionPresent(sets)) {
        sets = kit::newArray(env);
        kit::storeCoerced(self, &managerFields(env, self)->m_vectCollisionSets, sets);
    }
    kit::push(env, sets, kit::construct(env, Type::qxCollisionSet, source, data));
}

void qxCollisionManager_StartCollisionCheck(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    managerListen(env, self, "enterFrame", &managerFields(env, self)->m_fnCheck,
        Member::qxCollisionManager_CheckCollisionEvents, true);
}

void qxCollisionManager_EndCollisionCheck(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    managerListen(env, self, "enterFrame", &managerFields(env, self)->m_fnCheck,
        Member::qxCollisionManager_CheckCollisionEvents, false);
}

// Runs once per frame while the slide is on the stage and lets each set decide for itself. A set
// may dispatch its actions from inside this loop; if they add another set, it is not in the copy
// being walked and is first checked on the next frame.
void qxCollisionManager_CheckCollisionEvents(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    for (Atom set : collisionItems(env, kit::A(managerFields(env, self)->m_vectCollisionSets)))
        kit::call(env, Member::qxCollisionSet_CheckCollision, set);
}

void qxCollisionManager_Destroy(BaseObject* self, MethodEnv* env)
{
    // The three listeners are removed while m_oSlideOwner is still set, because managerListen
    // returns early without a slide. Clearing the field first would leave the handlers attached to
    // the slide.
    managerListen(env, self, "enterFrame", &managerFields(env, self)->m_fnCheck,
        Member::qxCollisionManager_CheckCollisionEvents, false);
    managerListen(env, self, "addedToStage", &managerFields(env, self)->m_fnStart,
        Member::qxCollisionManager_StartCollisionCheck, false);
    managerListen(env, self, "removedFromStage", &managerFields(env, self)->m_fnEnd,
        Member::qxCollisionManager_EndCollisionCheck, false);
    kit::store(self, &managerFields(env, self)->m_oSlideOwner, nullObjectAtom);
    for (Atom set : collisionItems(env, kit::A(managerFields(env, self)->m_vectCollisionSets)))
        kit::call(env, Member::qxCollisionSet_Destroy, set);
}

// ---- qxCollisionSet ----

void qxCollisionSet_classInit(ClassClosure*, MethodEnv*) { }

// The targets the trigger names, as seen from the source; unknown names and the source itself are
// left out for good.
void qxCollisionSet_constructor(BaseObject* self, Atom source, Atom data, MethodEnv* env)
{
    // The source gets the same state object as the targets, so one method, CheckAndUpdate, answers
    // for both whether they have moved.
    kit::store(self, &setFields(env, self)->m_oSource, kit::construct(env, Type::qxCollisionStateData, source));
    kit::storeCoerced(self, &setFields(env, self)->m_dataEvent, data);
    // A set starts out as not colliding, so objects that already overlap at their first test count
    // as entering contact, and a start trigger fires for them.
    setFields(env, self)->m_bColliding = false;
    Atom targets = kit::newArray(env);
    kit::storeCoerced(self, &setFields(env, self)->m_vectTargets, targets);
    Atom references = collisionPresent(data)
        ? kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdEvtCollisionBaseInstanceSlots, targets))
        : undefinedAtom;
    // Names are resolved once, here, and not during the frame poll. A reference that yields no
    // stage object fails the class test and is dropped. Two references to the same object are not
    // merged; each gets a state of its own.
    for (Atom reference : collisionItems(env, references)) {
        Atom object = kit::call(env, Member::qxObjectSprite_GetObjectByReference, source, reference, trueAtom);
        if (kit::isInstanceOf(env, object, ClassNumber::qxStageObject) && object != source)
            kit::push(env, targets, kit::construct(env, Type::qxCollisionStateData, object));
    }
}

void qxCollisionSet_CheckCollision(BaseObject* self, MethodEnv* env)
{
    // Destroy clears m_oSource, so a set that is still reached after it returns here.
    Atom sourceState = setFields(env, self)->m_oSource;
    if (!collisionPresent(sourceState))
        return;
    Atom source = kit::fieldOf(env, sourceState, TAPESTRY_SLOT(qxCollisionStateDataInstanceSlots, m_oOwner));
    if (!collisionPresent(source))
        return;
    // The container is the first argument of the collision test below. With no container no target
    // can count as hit.
    Atom holder = kit::get(env, Member::qxStageObject_SlideContainer, source);
    Atom container = collisionPresent(holder)
        ? kit::call(env, Member::qxIObjectContainer_GetContainer, holder, trueAtom)
        : nullObjectAtom;
    bool colliding = (setFields(env, self)->m_bColliding != 0);
    bool sourceOn = mvmplus::atomToBoolean(kit::get(env, Member::qxSprite_OnStage, source));
    // A source off the stage has nothing to start, so the check ends here unless contact was
    // recorded. When it was, the check goes on: sourceOn is false, no target can hit, and an end
    // trigger gets its chance to fire.
    if (!sourceOn && !colliding) {
        setFields(env, self)->m_bColliding = false;
        return;
    }
    // CheckAndUpdate also stores what it has just seen, so asking twice in one check would give
    // false the second time. The answer is kept for the whole loop.
    bool sourceChanged = atomToBoolean(kit::call(env, Member::qxCollisionStateData_CheckAndUpdate, sourceState));
    bool hit = false;
    bool examined = false;
    for (Atom targetState : collisionItems(env, kit::A(setFields(env, self)->m_vectTargets))) {
        // An unmoved source and an unmoved target cannot have changed their relation, so the pair
        // is skipped. When the source has moved, the target's state is not asked or refreshed. If
        // both move in one frame and then rest, the target still reports its move on the next
        // frame and the pair is tested once more.
        if (!sourceChanged && !atomToBoolean(kit::call(env, Member::qxCollisionStateData_CheckAndUpdate, targetState)))
            continue;
        Atom target = kit::fieldOf(env, targetState, TAPESTRY_SLOT(qxCollisionStateDataInstanceSlots, m_oOwner));
        // The collision test stands last in the chain, so it is not called for a target that is
        // missing or off the stage. Only a result of 1 counts as contact.
        if (sourceOn && collisionPresent(target)
            && mvmplus::atomToBoolean(kit::get(env, Member::qxSprite_OnStage, target)) && collisionPresent(container)
            && atomToInt32(
                   kit::callStatic(env, Member::qxUtils_static_CollisionTest, container, source, target, falseAtom))
                == 1) {
            // One hit settles the result. Targets later in the list keep their stored state and
            // can still report their move in a later check.
            hit = true;
            break;
        }
        examined = true;
    }
    // Nothing was tested, so the recorded contact stands. Suppose the objects touch on one frame
    // and nothing moves on the next: hit and examined are both false, and without this return the
    // false hit would pass for a loss of contact and fire the end trigger.
    if (!hit && !examined)
        return;
    Atom data = setFields(env, self)->m_dataEvent;
    // Actions fire only when the result differs from the recorded one. Going from false to true
    // suits a start trigger and true to false an end trigger; a result that repeats fires neither.
    // The new result is stored below for both kinds, so an end set records the beginning of
    // contact silently and can later see it end.
    if (hit && !colliding && kit::isInstanceOf(env, data, ClassNumber::qdEvtCollisionStart))
        kit::call(env, Member::qxCollisionSet_DoActions, self->toAtom());
    else if (!hit && colliding && kit::isInstanceOf(env, data, ClassNumber::qdEvtCollisionEnd))
        kit::call(env, Member::qxCollisionSet_DoActions, self->toAtom());
    kit::storeCoerced(self, &setFields(env, self)->m_bColliding, kit::A(hit));
}

// Sends the trigger's actions as an event dispatched from the source object; nothing is run here
// directly. The actions are two steps away: the event data holds an action list, and that list's
// own actions field holds the items. If either is missing the event still goes out, with null in
// place of the actions.
void qxCollisionSet_DoActions(BaseObject* self, MethodEnv* env)
{
    Atom sourceState = setFields(env, self)->m_oSource;
    Atom source = collisionPresent(sourceState)
        ? kit::fieldOf(env, sourceState, TAPESTRY_SLOT(qxCollisionStateDataInstanceSlots, m_oOwner))
        : nullObjectAtom;
    if (!collisionPresent(source))
        return;
    Atom data = setFields(env, self)->m_dataEvent;
    Atom list = collisionPresent(data) ? kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdEventInstanceSlots, actions))
                                       : undefinedAtom;
    Atom actions = collisionPresent(list)
        ? kit::fieldIfAny(env, list, TAPESTRY_SLOT(qdActionListInstanceSlots, actions))
        : nullObjectAtom;
    Atom fired = kit::construct(env, Type::qxExecuteActionEvent, kit::textAtom(env, "qx_executeactions"), source,
        collisionPresent(actions) ? actions : nullObjectAtom, nullObjectAtom, falseAtom, falseAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, source, fired);
}

void qxCollisionSet_Destroy(BaseObject* self, MethodEnv* env)
{
    // With the source gone, later calls of CheckCollision and DoActions return early. The targets'
    // states are destroyed before the list that holds them is dropped.
    kit::store(self, &setFields(env, self)->m_oSource, nullObjectAtom);
    kit::store(self, &setFields(env, self)->m_dataEvent, nullObjectAtom);
    for (Atom state : collisionItems(env, kit::A(setFields(env, self)->m_vectTargets)))
        kit::call(env, Member::qxCollisionStateData_Destroy, state);
    kit::storeObject(self, &setFields(env, self)->m_vectTargets, nullptr);
}

// ---- qxCollisionStateData ----

void qxCollisionStateData_classInit(ClassClosure*, MethodEnv*) { }

// Sets the baseline for the first comparison: a new Matrix, which is the identity, and the owner's
// present stage state. An owner with any other matrix, or one that enters the stage afterwards,
// therefore counts as changed when first asked. A missing owner is recorded as not staged.
void qxCollisionStateData_constructor(BaseObject* self, Atom owner, MethodEnv* env)
{
    kit::store(self, &stateFields(env, self)->m_lastMatrix, kit::construct(env, api::Type::Matrix));
    kit::storeCoerced(self, &stateFields(env, self)->m_oOwner, owner);
    bool staged = collisionPresent(owner) && collisionPresent(kit::get(env, api::Member::DisplayObject_stage, owner));
    kit::storeCoerced(self, &stateFields(env, self)->m_bLastStage, kit::A(staged));
}

// Whether the owner's own matrix or its stage presence changed since the last call.
bool qxCollisionStateData_CheckAndUpdate(BaseObject* self, MethodEnv* env)
{
    Atom owner = stateFields(env, self)->m_oOwner;
    if (!collisionPresent(owner))
        return false;
    Atom matrix
        = kit::get(env, api::Member::Transform_matrix, kit::get(env, api::Member::DisplayObject_transform, owner));
    bool onStage = mvmplus::atomToBoolean(kit::get(env, Member::qxSprite_OnStage, owner));
    Atom last = kit::A(stateFields(env, self)->m_lastMatrix);
    // All three conditions must hold for an unchanged answer, so a missing stored matrix counts as
    // a change.
    if (collisionPresent(last)
        && atomToBoolean(kit::callStatic(env, Member::qxUtils_static_MatrixCompare, matrix, last))
        && onStage == (stateFields(env, self)->m_bLastStage != 0))
        return false;
    // The stored values are replaced only when a change is reported. An owner moved from x 100 to
    // x 120 gives true once, then false until it moves again or its stage presence changes.
    kit::storeCoerced(self, &stateFields(env, self)->m_lastMatrix, matrix);
    kit::storeCoerced(self, &stateFields(env, self)->m_bLastStage, kit::A(onStage));
    return true;
}

void qxCollisionStateData_Destroy(BaseObject* self, MethodEnv* env)
{
    // Without an owner CheckAndUpdate answers false, so a destroyed state never reports a change.
    kit::store(self, &stateFields(env, self)->m_oOwner, nullObjectAtom);
    kit::storeObject(self, &stateFields(env, self)->m_lastMatrix, nullptr);
}

} // namespace mvmplus::courseplayer::compiled
