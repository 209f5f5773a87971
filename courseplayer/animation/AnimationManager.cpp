// The animation manager of a slide or slide layer: the animations actions start, plain objects'
// first (the newest first), then containers' in the order they came, an inner container's before
// the one that holds it. A step walks the list by index, reading its length again before every
// entry, so an animation that removes itself while it steps leaves the walk on the next one.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/animation/Ids/qxIAnimation.h"
#include "generated/courseplayer/animation/Slots/qxAnimationManager.h"
#include "generated/courseplayer/animation/qxAnimationManager.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace B = mvmplus::builtin::Member;
using kit::storeObject;

qxAnimationManagerInstanceSlots* managerFields(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxAnimationManagerInstanceSlots>(env, self);
}

// Gives the null atom once Destroy has emptied the slot. The walks below fetch the list anew at
// every turn instead of keeping it, because Reset puts another array in its place.
Atom managedList(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    ArrayObject* list = managerFields(self, env)->m_vectAnimations;
    return list ? list->toAtom() : nullObjectAtom;
}

bool isContainer(MethodEnv* env, Atom target)
{
    return kit::isInstanceOf(env, target, ClassNumber::qxIObjectContainer);
}

bool isDisplayContainer(MethodEnv* env, Atom target)
{
    return kit::classOf(env, mvmplus::api::Type::DisplayObjectContainer)->isInstance(target);
}

template <class... Insert> void splice(MethodEnv* env, Atom list, int32_t at, int32_t remove, Insert... insert)
{
    kit::call(env, B::Array_splice, list, kit::Ai(env, at), kit::Ai(env, remove), insert...);
}

double courseVersion(MethodEnv* env) { return kit::statics<qxUtilsClassSlots>(env)->XMLVersion; }

bool pausedOf(MethodEnv* env, Atom animation)
{
    return atomToBoolean(kit::get(env, Member::qxIAnimation_Paused, animation));
}

} // namespace

void qxAnimationManager_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationManager_constructor(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = managerFields(self, env);
    // The flag and the list are in place before the base constructor runs, so the methods that
    // read them have valid values from then on.
    f->m_bDestroyed = false;
    storeObject(self, &f->m_vectAnimations, atomObject(kit::newArray(env)));
    kit::constructBase(env, self, {});
}

// An animation that is already listed is not inserted a second time and keeps its timeline flags,
// but it is still stepped. A null animation or a destroyed manager makes the call do nothing.
void qxAnimationManager_AddAnimation(tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    if (!animation || managerFields(self, env)->m_bDestroyed)
        return;
    Atom a = animation->toAtom();
    if (qxAnimationManager_FindAnimationIndex(self, animation, env) < 0) {
        qxAnimationManager_InsertAnimation(self, animation, env);
        kit::set(env, Member::qxIAnimation_TimelineAnimating, a, falseAtom);
        kit::set(env, Member::qxIAnimation_TimelineAnimation, a, falseAtom);
    }
    // The first step comes right away instead of waiting for the next walk, and it does not ask
    // whether the animation is paused.
    kit::call(env, Member::qxIAnimation_StepAnimation, a, nullObjectAtom);
}

// Expects a live list that does not hold the animation yet; AddAnimation checks both first. Take
// the list plain, inner, outer: a new container that lies in outer and is not held by inner gets
// found = 2 and goes in between inner and outer.
void qxAnimationManager_InsertAnimation(tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    Atom list = managedList(self, env);
    Atom a = animation->toAtom();
    Atom target = kit::get(env, Member::qxIAnimation_Target, a);
    if (!isContainer(env, target)) {
        kit::call(env, B::Array_unshift, list, a);
        return;
    }
    int32_t found = -1;
    // The walk goes from back to front and each match overwrites found, so the lowest matching
    // index wins. With nested holders that is the innermost one, which stands first.
    for (int32_t i = static_cast<int32_t>(kit::lengthOf(env, list)) - 1; i >= 0; --i) {
        Atom entryTarget = kit::get(env, Member::qxIAnimation_Target, kit::itemOf(env, list, static_cast<uint32_t>(i)));
        // Entries of plain objects stand together at the front, so the first one met from the back
        // means that no containers are left to look at.
        if (!isContainer(env, entryTarget))
            break;
        // A container that is not a display-object container holds no display children.
        if (!isDisplayContainer(env, entryTarget))
            continue;
        // contains is also true for the container itself, so a second animation of the same
        // container lands before the first one.
        Atom holds = kit::call(env, mvmplus::api::Member::DisplayObjectContainer_contains, entryTarget, target);
        if (atomToBoolean(holds))
            found = i;
    }
    if (found >= 0)
        splice(env, list, found, 0, a);
    else
        kit::push(env, list, a);
}

// Takes the entry out of the list without calling anything on the animation itself. An animation
// that is not listed is ignored.
void qxAnimationManager_RemoveAnimation(tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    if (managerFields(self, env)->m_bDestroyed)
        return;
    int32_t at = qxAnimationManager_FindAnimationIndex(self, animation, env);
    if (at >= 0)
        splice(env, managedList(self, env), at, 1);
}

// Compares atoms, so a match means the very same object. The result -1 stands for an absent
// animation and also for a list that is already null.
int32_t qxAnimationManager_FindAnimationIndex(
    tapestry::EventDispatcherObject* self, BaseObject* animation, MethodEnv* env)
{
    Atom list = managedList(self, env);
    if (!atomIsObject(list) || atomIsNullOrUndefined(list))
        return -1;
    Atom wanted = animation ? animation->toAtom() : nullObjectAtom;
    uint32_t length = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < length; ++i)
        if (kit::itemOf(env, list, i) == wanted)
            return static_cast<int32_t>(i);
    return -1;
}

void qxAnimationManager_StepAnimations(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    if (managerFields(self, env)->m_bDestroyed)
        return;
    // Length and entry both come from the slot at every turn. If a step calls Reset, the walk goes
    // on with the new array and ends as soon as the index reaches its length.
    for (uint32_t i = 0; i < kit::lengthOf(env, managedList(self, env)); ++i) {
        Atom entry = kit::itemOf(env, managedList(self, env), i);
        if (pausedOf(env, entry))
            continue;
        kit::call(env, Member::qxIAnimation_StepAnimation, entry, nullObjectAtom);
    }
}

void qxAnimationManager_PauseAnimations(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    // The negated comparison also turns away a version that is not a number, since every ordered
    // comparison with such a value is false.
    if (!(courseVersion(env) >= 3) || managerFields(self, env)->m_bDestroyed)
        return;
    for (uint32_t i = 0; i < kit::lengthOf(env, managedList(self, env)); ++i) {
        Atom entry = kit::itemOf(env, managedList(self, env), i);
        if (!pausedOf(env, entry))
            kit::call(env, Member::qxIAnimation_PauseAnimation, entry);
    }
}

// Unlike pausing, this has no version test. It resumes each paused entry it meets, whoever paused
// it.
void qxAnimationManager_ResumeAnimations(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    if (managerFields(self, env)->m_bDestroyed)
        return;
    for (uint32_t i = 0; i < kit::lengthOf(env, managedList(self, env)); ++i) {
        Atom entry = kit::itemOf(env, managedList(self, env), i);
        if (pausedOf(env, entry))
            kit::call(env, Member::qxIAnimation_ResumeAnimation, entry);
    }
}

// Drops the entries without stopping or destroying them. An animation that must end has to be told
// so separately.
void qxAnimationManager_Reset(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = managerFields(self, env);
    if (f->m_bDestroyed)
        return;
    storeObject(self, &f->m_vectAnimations, atomObject(kit::newArray(env)));
}

void qxAnimationManager_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = managerFields(self, env);
    if (f->m_bDestroyed)
        return;
    // The flag goes up before the entries are destroyed. If an entry's Destroy leads back to
    // RemoveAnimation, that call returns at once and cannot shift the list under this walk.
    f->m_bDestroyed = true;
    Atom list = managedList(self, env);
    for (uint32_t i = 0; i < kit::lengthOf(env, list); ++i) {
        kit::call(env, Member::qxIAnimation_Destroy, kit::itemOf(env, list, i));
        // Setting the entry to null instead of cutting it out keeps the length, so the index still
        // points at the right place on the next turn.
        atomObject(list)->setUintProperty(i, nullObjectAtom);
    }
    storeObject(self, &managerFields(self, env)->m_vectAnimations, nullptr);
}

} // namespace mvmplus::courseplayer::compiled
