// qxStageObject: the custom animations of its record and its motion paths, started by the timeline
// or by an action, replaced or reversed by the next request and reported as trigger events; its
// look as an animation state that a custom animation takes and gives back.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/animation/Ids/qxMotionPath.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/triggers/Ids/qxAnimationActionEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;
using tapestry::SpriteObject;

// The script's null-reference error (TypeError 1009).
constexpr int32_t kAnimationStateNullAccess = 1009;

// What a request takes from its event information: 0 and false without one.
struct RequestTimes {
    bool timeline = false;
    int32_t start = 0, current = 0;
};

RequestTimes timesOf(MethodEnv* env, Atom info)
{
    RequestTimes out;
    if (!present(info))
        return out;
    out.timeline = rt::flag(env, info, "TimelineEvent");
    out.start = so::intOf(rt::getProperty(env, info, "StartTime"));
    out.current = so::intOf(rt::getProperty(env, info, "CurrentTime"));
    return out;
}

int32_t utilsClock(MethodEnv* env)
{
    double now = so::numberOf(rt::callMethod(env, so::utilsClass(env), "GetTime"));
    return std::isfinite(now) ? static_cast<int32_t>(static_cast<int64_t>(now)) : 0;
}

Atom slideOwnerOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oSlideOwner"); }

// The object's protected handler `name`, bound once and kept with its public handlers, so that
// adding and removing it meet the same function.
Atom protectedHandler(MethodEnv* env, SpriteObject* self, const char* name)
{
    return tapestry::kit::boundMethod(env, self, rt::field(env, self, "m_oHandlers"), ClassNumber::qxStageObject, name);
}

void listenProtected(MethodEnv* env, SpriteObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "AddListener",
        { target, rt::textAtom(env, type), protectedHandler(env, self, handler), rt::Ai(env, 0) });
}

void stopProtected(MethodEnv* env, SpriteObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "RemoveListener",
        { target, rt::textAtom(env, type), protectedHandler(env, self, handler) });
}

void stopTransitionListeners(MethodEnv* env, SpriteObject* self, Atom animation)
{
    so::stopListening(env, self, animation, "qx_animate_complete", "AnimationInComplete");
    so::stopListening(env, self, animation, "qx_animate_complete", "AnimationOutComplete");
}

std::u16string roleOf(MethodEnv* env, Atom animation)
{
    return so::textOf(env, rt::getProperty(env, animation, "TransitionType"));
}

// The running animation of that id in the other direction turns round where it is.
bool reverseRunning(MethodEnv* env, SpriteObject* self, Atom running, const std::u16string& id, bool reverse,
    bool transition, bool entrance)
{
    if (so::textOf(env, rt::getProperty(env, running, "Id")) != id || rt::flag(env, running, "Reverse") == reverse)
        return false;
    if (transition) {
        stopTransitionListeners(env, self, running);
        so::listenOn(
            env, self, running, "qx_animate_complete", entrance ? "AnimationInComplete" : "AnimationOutComplete");
    }
    rt::callMethod(env, running, "ReverseAnimation", { rt::Ai(env, utilsClock(env)) });
    return true;
}

// Another request replaces the running animation: it is completed (an entrance leaves the look of
// a running entrance or exit for the new animation to take), an exit is reverted, and it goes.
void replaceRunning(MethodEnv* env, SpriteObject* self, Atom running, bool transition, bool entrance)
{
    so::stopListening(env, self, running, "qx_animate_complete", "ObjAnimationComplete");
    std::u16string role = roleOf(env, running);
    bool update = !(transition && entrance) || role == u"none";
    rt::callMethod(env, running, "CompleteAnimation", { rt::A(update) });
    if (role == u"hide")
        rt::callMethod(env, running, "RevertAnimation");
    stopTransitionListeners(env, self, running);
    rt::callMethod(env, running, "Destroy");
    // Nothing keeps referring to the animation just destroyed, whether or not a new one is found.
    rt::setField(env, self, "m_oAnimation", nullObjectAtom);
}

Atom animationEntry(MethodEnv* env, SpriteObject* self, String* id)
{
    Atom animations = so::memberOf(env, so::record(env, self), "animations");
    if (!present(animations))
        return nullObjectAtom;
    Atom utils = rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    Atom found = rt::callMethod(env, utils, "GetInstanceByAttr",
        { animations, rt::textAtom(env, "id"), id ? rt::A(id) : rt::textAtom(env, "") });
    return present(found) ? found : nullObjectAtom;
}

void dispatchPlainEvent(MethodEnv* env, SpriteObject* self, const char* type)
{
    Atom event = rt::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Event), { rt::textAtom(env, type) });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void startOnTimelineOrNow(MethodEnv* env, SpriteObject* self, Atom animation, bool timeline)
{
    if (timeline) {
        Atom owner = slideOwnerOf(env, self);
        if (present(owner))
            rt::callMethod(env, owner, "AddTimelineAnimation", { animation });
        return;
    }
    rt::callMethod(env, animation, "PlayAnimation");
}

Atom copyOrNull(MethodEnv* env, Atom list)
{
    return present(list) ? rt::callMethod(env, list, "slice") : nullObjectAtom;
}

} // namespace

void qxStageObject_ExecuteAnimation(SpriteObject* self, String* animationId, bool reverse, BaseObject* infoObject,
    bool transition, bool entrance, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    Atom me = self->toAtom();
    RequestTimes at = timesOf(env, info);
    std::u16string id = animationId ? rt::units(animationId) : u"";
    Atom running = rt::field(env, self, "m_oAnimation");
    if (present(running) && rt::flag(env, running, "Animating")) {
        if (reverseRunning(env, self, running, id, reverse, transition, entrance))
            return;
        replaceRunning(env, self, running, transition, entrance);
    }
    Atom entry = animationEntry(env, self, animationId);
    if (!present(entry)) {
        so::traceWithId(
            env, self, (u"ERROR: The animation with id '" + id + u"' does not exist in this scope: ").c_str());
        return;
    }
    const char* role = transition ? (entrance ? "show" : "hide") : "none";
    Atom animation
        = rt::construct(env, ClassNumber::qxObjectAnimation, { me, entry, rt::A(reverse), rt::textAtom(env, role) });
    rt::setField(env, self, "m_oAnimation", animation);
    dispatchPlainEvent(env, self, "animationcreated");
    if (transition)
        so::listenOn(
            env, self, animation, "qx_animate_complete", entrance ? "AnimationInComplete" : "AnimationOutComplete");
    so::listenOn(env, self, animation, "qx_animate_complete", "ObjAnimationComplete");
    rt::setProperty(env, animation, "TriggerTime", rt::Ai(env, at.start));
    rt::setProperty(env, animation, "StartTime", rt::Ai(env, utilsClock(env) - (at.current - at.start)));
    // Under way when the request comes later than its start time by less than the animation lasts.
    int32_t elapsed = at.current - at.start;
    if (elapsed >= 0 && elapsed < so::intOf(rt::getProperty(env, animation, "Duration")))
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_ObjAnimationStarted);
    so::setBool(env, self, "m_bActionControlled", !at.timeline);
    so::setBool(env, self, "m_bActionMoved", !at.timeline);
    startOnTimelineOrNow(env, self, animation, at.timeline);
}

void qxStageObject_ObjAnimationStarted(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_UpdateAnimating, { trueAtom });
}

void qxStageObject_ObjAnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_UpdateAnimating, { falseAtom });
    Atom animation = rt::field(env, self, "m_oAnimation");
    if (present(animation))
        so::stopListening(env, self, animation, "qx_animate_complete", "ObjAnimationComplete");
    Atom e = rt::A(event);
    Atom info = present(e) ? rt::callMethod(env, e, "GetEventInfo") : nullObjectAtom;
    Atom id = present(e) ? rt::getProperty(env, e, "AnimationId") : rt::textAtom(env, "");
    Atom reverse = present(e) ? rt::getProperty(env, e, "Reverse") : falseAtom;
    Atom done = rt::construct(env, ClassNumber::qxAnimationActionEvent,
        { rt::textAtom(env, "onanimationcomplete"), self->toAtom(), id, reverse, info, falseAtom, falseAtom });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { done });
}

void qxStageObject_MoveObject(SpriteObject* self, BaseObject* segmentsObject, int32_t duration, String* easing,
    String* easingDir, BaseObject* infoObject, MethodEnv* env)
{
    Atom segments = tapestry::triggers::A(segmentsObject);
    Atom info = tapestry::triggers::A(infoObject);
    Atom me = self->toAtom();
    RequestTimes at = timesOf(env, info);
    if (!tapestry::engine::spriteFields(self, env)->m_bOnStage && !at.timeline)
        return;
    Atom path = rt::construct(env, ClassNumber::qxMotionPath, { me, segments });
    Atom current = rt::field(env, self, "m_oCurrentMotionPath");
    if (present(current)) {
        stopProtected(env, self, current, "qx_animate_complete", "MoveComplete");
        stopProtected(env, self, current, "qx_animate_step", "MoveStep");
        Atom owner = slideOwnerOf(env, self);
        if (present(owner))
            rt::callMethod(env, owner, "RemoveTimelineAnimation", { current });
        // A path started by an action runs on the action clock: it stops there too, so that two
        // paths never move the object at once.
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_RemoveActionAnimation, { current });
    }
    rt::setField(env, self, "m_oCurrentMotionPath", path);
    listenProtected(env, self, path, "qx_animate_complete", "MoveComplete");
    listenProtected(env, self, path, "qx_animate_step", "MoveStep");
    rt::setProperty(env, path, "TriggerTime", rt::Ai(env, at.start));
    rt::setProperty(env, path, "StartTime", rt::Ai(env, at.start + utilsClock(env) - at.current));
    rt::setProperty(env, path, "Duration", rt::Ai(env, duration));
    rt::setProperty(env, path, "Easing", easing ? rt::A(easing) : nullObjectAtom);
    rt::setProperty(env, path, "EasingDir", easingDir ? rt::A(easingDir) : nullObjectAtom);
    so::setBool(env, self, "m_bActionMoved", !at.timeline);
    startOnTimelineOrNow(env, self, path, at.timeline);
}

void qxStageObject_MoveStep(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom owner = rt::field(env, self, "m_oStateOwner");
    if (present(owner) && rt::hasPublicMember(env, owner, rt::newText(env, "StateObjectMoved")))
        rt::callMethod(env, owner, "StateObjectMoved");
}

void qxStageObject_MoveComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom path = rt::field(env, self, "m_oCurrentMotionPath");
    if (present(path)) {
        stopProtected(env, self, path, "qx_animate_complete", "MoveComplete");
        stopProtected(env, self, path, "qx_animate_step", "MoveStep");
    }
    rt::setField(env, self, "m_oCurrentMotionPath", nullObjectAtom);
    so::dispatchAction(env, self, "onmovecomplete");
}

void qxStageObject_MoveTo(SpriteObject* self, double x, double y, MethodEnv* env)
{
    Atom player = rt::field(env, self, "m_animateAction");
    if (present(player) && rt::flag(env, player, "Animating")) {
        rt::setProperty(env, player, "EndXPos", rt::num(env, x));
        rt::setProperty(env, player, "EndYPos", rt::num(env, y));
        return;
    }
    Atom custom = rt::field(env, self, "m_oAnimation");
    if (present(custom) && rt::flag(env, custom, "Animating")) {
        // The animation hands out a copy of its start point: the moved point is handed back.
        Atom start = rt::getProperty(env, custom, "StartPos");
        if (present(start)) {
            rt::setProperty(env, start, "x", rt::num(env, x));
            rt::setProperty(env, start, "y", rt::num(env, y));
            rt::setProperty(env, custom, "StartPos", start);
        }
        return;
    }
    rt::setProperty(env, self->toAtom(), "x", rt::num(env, x));
    rt::setProperty(env, self->toAtom(), "y", rt::num(env, y));
}

Atom qxStageObject_GetCurrentAnimationState(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    Atom state = rt::newPlainObject(env);
    rt::setPublicMember(env, state, rt::newText(env, "RawXPos"), rt::getProperty(env, me, "RawXPos"));
    rt::setPublicMember(env, state, rt::newText(env, "RawYPos"), rt::getProperty(env, me, "RawYPos"));
    rt::setPublicMember(env, state, rt::newText(env, "ScaleX"), rt::getProperty(env, me, "ScaleX"));
    rt::setPublicMember(env, state, rt::newText(env, "ScaleY"), rt::getProperty(env, me, "ScaleY"));
    rt::setPublicMember(env, state, rt::newText(env, "Rotation"), rt::getProperty(env, me, "Rotation"));
    rt::setPublicMember(env, state, rt::newText(env, "Alpha"), rt::num(env, f->m_nAlpha));
    rt::setPublicMember(
        env, state, rt::newText(env, "ColorTransforms"), copyOrNull(env, rt::getProperty(env, me, "ColorTransforms")));
    rt::setPublicMember(
        env, state, rt::newText(env, "ColorMatrices"), copyOrNull(env, rt::getProperty(env, me, "ColorMatrixes")));
    return state;
}

void qxStageObject_SetAnimationState(SpriteObject* self, Atom state, MethodEnv* env)
{
    if (!present(state))
        env->toplevel()->throwTypeError(kAnimationStateNullAccess);
    Atom me = self->toAtom();
    auto value = [&](const char* key) { return rt::getPublicMember(env, state, rt::newText(env, key)); };
    auto number = [&](const char* key) { return rt::toNumber(value(key)); };
    tapestry::engine::callVirtual(env, me, Dispatch::qxSprite_OffsetCenter,
        { rt::num(env, number("RawXPos")), rt::num(env, number("RawYPos")), rt::num(env, number("ScaleX") / 100),
            rt::num(env, number("ScaleY") / 100), rt::num(env, number("Rotation")), trueAtom });
    tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_RemoveColorMatrixes);
    tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_RemoveColorTransforms);
    Atom transforms = value("ColorTransforms");
    if (present(transforms))
        rt::setProperty(env, me, "ColorTransforms", transforms);
    Atom matrices = value("ColorMatrices");
    if (present(matrices))
        rt::setProperty(env, me, "ColorMatrixes", matrices);
    // Last: clearing or setting a colour transform resets the display alpha with it.
    tapestry::engine::callVirtual(
        env, me, Dispatch::qxStageObject_UpdateAlpha, { rt::num(env, number("Alpha") * 100) });
}

} // namespace mvmplus::courseplayer::compiled
