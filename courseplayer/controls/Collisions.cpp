// The collision triggers of a slide: the manager's frame poll while its slide is on the stage, each
// set's start and end decisions (a start fires once per entry into contact, an end once per loss of
// it), and the object states that keep unmoved pairs from being tested again.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/controls/Ids/qxCollisionManager.h"
#include "generated/courseplayer/controls/Ids/qxCollisionSet.h"
#include "generated/courseplayer/controls/Ids/qxCollisionStateData.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxCollisionManager.h"
#include "generated/courseplayer/controls/qxCollisionSet.h"
#include "generated/courseplayer/controls/qxCollisionStateData.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionEnd.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionStart.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;

bool collisionPresent(Atom value) { return !rt::isNothing(value); }

std::vector<Atom> collisionItems(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    uint32_t count = collisionPresent(list) ? rt::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}

Atom collisionUtils(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxUtils)->toAtom(); }

// The manager's own handler of that name, made once so that adding and removing meet the same one.
Atom managerHandler(MethodEnv* env, BaseObject* self, const char* field, const char* name)
{
    Atom made = rt::field(env, self, field);
    if (!collisionPresent(made)) {
        made = rt::getProperty(env, self->toAtom(), name);
        rt::setField(env, self, field, made);
    }
    return made;
}

void managerListen(MethodEnv* env, BaseObject* self, const char* type, const char* field, const char* name, bool on)
{
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (!collisionPresent(slide))
        return;
    rt::callMethod(env, slide, on ? "addEventListener" : "removeEventListener",
        { rt::textAtom(env, type), managerHandler(env, self, field, name) });
}

} // namespace

void script_qxCollisions_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxCollisionManager, ClassNumber::qxCollisionSet, ClassNumber::qxCollisionStateData });
}

// ---- qxCollisionManager ----

void qxCollisionManager_classInit(ClassClosure*, MethodEnv*) { }

void qxCollisionManager_constructor(BaseObject* self, Atom slide, MethodEnv* env)
{
    rt::setField(env, self, "m_oSlideOwner", slide);
    managerListen(env, self, "addedToStage", "m_fnStart", "StartCollisionCheck", true);
    managerListen(env, self, "removedFromStage", "m_fnEnd", "EndCollisionCheck", true);
}

void qxCollisionManager_AddCollisionSet(BaseObject* self, Atom source, Atom data, MethodEnv* env)
{
    Atom sets = rt::field(env, self, "m_vectCollisionSets");
    if (!collisionPresent(sets)) {
        sets = rt::newArray(env);
        rt::setField(env, self, "m_vectCollisionSets", sets);
    }
    rt::push(env, sets, rt::construct(env, ClassNumber::qxCollisionSet, { source, data }));
}

void qxCollisionManager_StartCollisionCheck(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    managerListen(env, self, "enterFrame", "m_fnCheck", "CheckCollisionEvents", true);
}

void qxCollisionManager_EndCollisionCheck(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    managerListen(env, self, "enterFrame", "m_fnCheck", "CheckCollisionEvents", false);
}

void qxCollisionManager_CheckCollisionEvents(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    for (Atom set : collisionItems(env, rt::field(env, self, "m_vectCollisionSets")))
        rt::callMethod(env, set, "CheckCollision");
}

void qxCollisionManager_Destroy(BaseObject* self, MethodEnv* env)
{
    managerListen(env, self, "enterFrame", "m_fnCheck", "CheckCollisionEvents", false);
    managerListen(env, self, "addedToStage", "m_fnStart", "StartCollisionCheck", false);
    managerListen(env, self, "removedFromStage", "m_fnEnd", "EndCollisionCheck", false);
    rt::setField(env, self, "m_oSlideOwner", nullObjectAtom);
    for (Atom set : collisionItems(env, rt::field(env, self, "m_vectCollisionSets")))
        rt::callMethod(env, set, "Destroy");
}

// ---- qxCollisionSet ----

void qxCollisionSet_classInit(ClassClosure*, MethodEnv*) { }

// The targets the trigger names, as seen from the source; unknown names and the source itself are
// left out for good.
void qxCollisionSet_constructor(BaseObject* self, Atom source, Atom data, MethodEnv* env)
{
    rt::setField(env, self, "m_oSource", rt::construct(env, ClassNumber::qxCollisionStateData, { source }));
    rt::setField(env, self, "m_dataEvent", data);
    rt::setField(env, self, "m_bColliding", falseAtom);
    Atom targets = rt::newArray(env);
    rt::setField(env, self, "m_vectTargets", targets);
    Atom references = collisionPresent(data) ? rt::optionalMember(env, data, "targets") : undefinedAtom;
    for (Atom reference : collisionItems(env, references)) {
        Atom object = rt::callMethod(env, source, "GetObjectByReference", { reference, trueAtom });
        if (rt::isInstanceOf(env, object, ClassNumber::qxStageObject) && object != source)
            rt::push(env, targets, rt::construct(env, ClassNumber::qxCollisionStateData, { object }));
    }
}

void qxCollisionSet_CheckCollision(BaseObject* self, MethodEnv* env)
{
    Atom sourceState = rt::field(env, self, "m_oSource");
    if (!collisionPresent(sourceState))
        return;
    Atom source = rt::getProperty(env, sourceState, "m_oOwner");
    if (!collisionPresent(source))
        return;
    Atom holder = rt::getProperty(env, source, "SlideContainer");
    Atom container
        = collisionPresent(holder) ? rt::callMethod(env, holder, "GetContainer", { trueAtom }) : nullObjectAtom;
    bool colliding = rt::flag(env, self->toAtom(), "m_bColliding");
    bool sourceOn = rt::flag(env, source, "OnStage");
    if (!sourceOn && !colliding) {
        rt::setField(env, self, "m_bColliding", falseAtom);
        return;
    }
    bool sourceChanged = atomToBoolean(rt::callMethod(env, sourceState, "CheckAndUpdate"));
    bool hit = false;
    bool examined = false;
    for (Atom targetState : collisionItems(env, rt::field(env, self, "m_vectTargets"))) {
        if (!sourceChanged && !atomToBoolean(rt::callMethod(env, targetState, "CheckAndUpdate")))
            continue;
        Atom target = rt::getProperty(env, targetState, "m_oOwner");
        if (sourceOn && collisionPresent(target) && rt::flag(env, target, "OnStage") && collisionPresent(container)
            && atomToInt32(
                   rt::callMethod(env, collisionUtils(env), "CollisionTest", { container, source, target, falseAtom }))
                == 1) {
            hit = true;
            break;
        }
        examined = true;
    }
    if (!hit && !examined)
        return;
    Atom data = rt::field(env, self, "m_dataEvent");
    if (hit && !colliding && rt::isInstanceOf(env, data, ClassNumber::qdEvtCollisionStart))
        rt::callMethod(env, self->toAtom(), "DoActions");
    else if (!hit && colliding && rt::isInstanceOf(env, data, ClassNumber::qdEvtCollisionEnd))
        rt::callMethod(env, self->toAtom(), "DoActions");
    rt::setField(env, self, "m_bColliding", rt::A(hit));
}

void qxCollisionSet_DoActions(BaseObject* self, MethodEnv* env)
{
    Atom sourceState = rt::field(env, self, "m_oSource");
    Atom source = collisionPresent(sourceState) ? rt::getProperty(env, sourceState, "m_oOwner") : nullObjectAtom;
    if (!collisionPresent(source))
        return;
    Atom data = rt::field(env, self, "m_dataEvent");
    Atom list = collisionPresent(data) ? rt::optionalMember(env, data, "actions") : undefinedAtom;
    Atom actions = collisionPresent(list) ? rt::optionalMember(env, list, "actions") : nullObjectAtom;
    Atom fired = rt::construct(env, ClassNumber::qxExecuteActionEvent,
        { rt::textAtom(env, "qx_executeactions"), source, collisionPresent(actions) ? actions : nullObjectAtom,
            nullObjectAtom, falseAtom, falseAtom });
    rt::callMethod(env, source, "dispatchEvent", { fired });
}

void qxCollisionSet_Destroy(BaseObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_oSource", nullObjectAtom);
    rt::setField(env, self, "m_dataEvent", nullObjectAtom);
    for (Atom state : collisionItems(env, rt::field(env, self, "m_vectTargets")))
        rt::callMethod(env, state, "Destroy");
    rt::setField(env, self, "m_vectTargets", nullObjectAtom);
}

// ---- qxCollisionStateData ----

void qxCollisionStateData_classInit(ClassClosure*, MethodEnv*) { }

void qxCollisionStateData_constructor(BaseObject* self, Atom owner, MethodEnv* env)
{
    Atom matrixClass = rt::definition(env, "lumen.geom", "Matrix");
    rt::setField(env, self, "m_lastMatrix", rt::constructClass(env, rt::objectOf<ClassClosure>(matrixClass), {}));
    rt::setField(env, self, "m_oOwner", owner);
    bool staged = collisionPresent(owner) && collisionPresent(rt::getProperty(env, owner, "stage"));
    rt::setField(env, self, "m_bLastStage", rt::A(staged));
}

// Whether the owner's own matrix or its stage presence changed since the last call.
bool qxCollisionStateData_CheckAndUpdate(BaseObject* self, MethodEnv* env)
{
    Atom owner = rt::field(env, self, "m_oOwner");
    if (!collisionPresent(owner))
        return false;
    Atom matrix = rt::getProperty(env, rt::getProperty(env, owner, "transform"), "matrix");
    bool onStage = rt::flag(env, owner, "OnStage");
    Atom last = rt::field(env, self, "m_lastMatrix");
    if (collisionPresent(last)
        && atomToBoolean(rt::callMethod(env, collisionUtils(env), "MatrixCompare", { matrix, last }))
        && onStage == rt::flag(env, self->toAtom(), "m_bLastStage"))
        return false;
    rt::setField(env, self, "m_lastMatrix", matrix);
    rt::setField(env, self, "m_bLastStage", rt::A(onStage));
    return true;
}

void qxCollisionStateData_Destroy(BaseObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_oOwner", nullObjectAtom);
    rt::setField(env, self, "m_lastMatrix", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
