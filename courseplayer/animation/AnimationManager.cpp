// The animation manager of a slide or slide layer: the animations actions start, plain objects'
// first (the newest first), then containers' in the order they came, an inner container's before
// the one that holds it. A step walks the list by index, reading its length again before every
// entry, so an animation that removes itself while it steps leaves the walk on the next one.

#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/animation/Slots/qxAnimationManager.h"
#include "generated/courseplayer/animation/qxAnimationManager.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::model::instanceSlots;
using tapestry::model::storeObject;

qxAnimationManagerInstanceSlots* managerFields(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return instanceSlots<qxAnimationManagerInstanceSlots>(self, env);
}

Atom managedList(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    ArrayObject* list = managerFields(self, env)->m_vectAnimations;
    return list ? list->toAtom() : nullObjectAtom;
}

bool isContainer(MethodEnv* env, Atom target) { return rt::isInstanceOf(env, target, ClassNumber::qxIObjectContainer); }

bool isDisplayContainer(MethodEnv* env, Atom target)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())
        ->apiClass(mvmplus::api::ClassNumber::DisplayObjectContainer)
        ->isInstance(target);
}

void splice(MethodEnv* env, Atom list, int32_t at, int32_t remove, std::initializer_list<Atom> insert = {})
{
    std::vector<Atom> argv { rt::Ai(env, at), rt::Ai(env, remove) };
    argv.insert(argv.end(), insert);
    if (argv.size() == 2)
        rt::callMethod(env, list, "splice", { argv[0], argv[1] });
    else
        rt::callMethod(env, list, "splice", { argv[0], argv[1], argv[2] });
}

double courseVersion(MethodEnv* env)
{
    return rt::toNumber(rt::getProperty(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion"));
}

} // namespace

void qxAnimationManager_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationManager_constructor(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = managerFields(self, env);
    f->m_bDestroyed = false;
    storeObject(self, &f->m_vectAnimations, atomObject(rt::newArray(env)));
    rt::constructBase(env, self, {});
}

void qxAnimationManager_AddAnimation(tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    if (!animation || managerFields(self, env)->m_bDestroyed)
        return;
    Atom a = animation->toAtom();
    if (qxAnimationManager_FindAnimationIndex(self, animation, env) < 0) {
        qxAnimationManager_InsertAnimation(self, animation, env);
        rt::setProperty(env, a, "TimelineAnimating", falseAtom);
        rt::setProperty(env, a, "TimelineAnimation", falseAtom);
    }
    rt::callMethod(env, a, "StepAnimation", { nullObjectAtom });
}

void qxAnimationManager_InsertAnimation(tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    Atom list = managedList(self, env);
    Atom a = animation->toAtom();
    Atom target = rt::getProperty(env, a, "Target");
    if (!isContainer(env, target)) {
        rt::callMethod(env, list, "unshift", { a });
        return;
    }
    int32_t found = -1;
    for (int32_t i = static_cast<int32_t>(rt::lengthOf(env, list)) - 1; i >= 0; --i) {
        Atom entryTarget = rt::getProperty(env, rt::itemOf(env, list, static_cast<uint32_t>(i)), "Target");
        if (!isContainer(env, entryTarget))
            break;
        // A container that is not a display-object container holds no display children.
        if (!isDisplayContainer(env, entryTarget))
            continue;
        Atom holds = rt::callMethod(env, entryTarget, "contains", { target });
        if (atomToBoolean(holds))
            found = i;
    }
    if (found >= 0)
        splice(env, list, found, 0, { a });
    else
        rt::push(env, list, a);
}

void qxAnimationManager_RemoveAnimation(tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    if (managerFields(self, env)->m_bDestroyed)
        return;
    int32_t at = qxAnimationManager_FindAnimationIndex(self, animation, env);
    if (at >= 0)
        splice(env, managedList(self, env), at, 1);
}

int32_t qxAnimationManager_FindAnimationIndex(
    tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    Atom list = managedList(self, env);
    if (!atomIsObject(list) || atomIsNullOrUndefined(list))
        return -1;
    Atom wanted = animation ? animation->toAtom() : nullObjectAtom;
    uint32_t length = rt::lengthOf(env, list);
    for (uint32_t i = 0; i < length; ++i)
        if (rt::itemOf(env, list, i) == wanted)
            return static_cast<int32_t>(i);
    return -1;
}

void qxAnimationManager_StepAnimations(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    if (managerFields(self, env)->m_bDestroyed)
        return;
    for (uint32_t i = 0; i < rt::lengthOf(env, managedList(self, env)); ++i) {
        Atom entry = rt::itemOf(env, managedList(self, env), i);
        if (rt::flag(env, entry, "Paused"))
            continue;
        rt::callMethod(env, entry, "StepAnimation", { nullObjectAtom });
    }
}

void qxAnimationManager_PauseAnimations(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    if (!(courseVersion(env) >= 3) || managerFields(self, env)->m_bDestroyed)
        return;
    for (uint32_t i = 0; i < rt::lengthOf(env, managedList(self, env)); ++i) {
        Atom entry = rt::itemOf(env, managedList(self, env), i);
        if (!rt::flag(env, entry, "Paused"))
            rt::callMethod(env, entry, "PauseAnimation");
    }
}

void qxAnimationManager_ResumeAnimations(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    if (managerFields(self, env)->m_bDestroyed)
        return;
    for (uint32_t i = 0; i < rt::lengthOf(env, managedList(self, env)); ++i) {
        Atom entry = rt::itemOf(env, managedList(self, env), i);
        if (rt::flag(env, entry, "Paused"))
            rt::callMethod(env, entry, "ResumeAnimation");
    }
}

void qxAnimationManager_Reset(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = managerFields(self, env);
    if (f->m_bDestroyed)
        return;
    storeObject(self, &f->m_vectAnimations, atomObject(rt::newArray(env)));
}

void qxAnimationManager_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = managerFields(self, env);
    if (f->m_bDestroyed)
        return;
    f->m_bDestroyed = true;
    Atom list = managedList(self, env);
    for (uint32_t i = 0; i < rt::lengthOf(env, list); ++i) {
        rt::callMethod(env, rt::itemOf(env, list, i), "Destroy");
        atomObject(list)->setUintProperty(i, nullObjectAtom);
    }
    storeObject(self, &managerFields(self, env)->m_vectAnimations, nullptr);
}

} // namespace mvmplus::courseplayer::compiled
