// qxStageObject: showing and hiding with the built-in entrance and exit effects or a custom
// animation, the rules that let a replayed or seeking timeline skip what an action has decided,
// and the trigger events of every entrance and exit.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::boolField;
using so::intField;
using so::present;
using tapestry::SpriteObject;

struct ShowInfo {
    bool timeline = false;
    int32_t start = 0, current = 0, seekStart = 0;
};

ShowInfo showInfoOf(MethodEnv* env, Atom info)
{
    ShowInfo out;
    if (!present(info))
        return out;
    out.timeline = rt::flag(env, info, "TimelineEvent");
    out.start = so::intOf(rt::getProperty(env, info, "StartTime"));
    out.current = so::intOf(rt::getProperty(env, info, "CurrentTime"));
    out.seekStart = so::intOf(rt::getProperty(env, info, "SeekStartTime"));
    return out;
}

int32_t truncatedInt(double v) { return std::isfinite(v) ? static_cast<int32_t>(static_cast<int64_t>(v)) : 0; }

Atom ownerOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oSlideOwner"); }

bool ownerFlag(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom owner = ownerOf(env, self);
    return present(owner) && rt::flag(env, owner, name);
}

// An action has decided the object's visibility for this part of the timeline.
bool actionControlled(MethodEnv* env, SpriteObject* self)
{
    bool controlled = boolField(env, self, "m_bActionControlled");
    if (ownerFlag(env, self, "Seeking"))
        return controlled;
    return ownerFlag(env, self, "SlideIn") ? false : controlled;
}

Atom startEvent(MethodEnv* env, const ShowInfo& info, const char* type)
{
    return rt::construct(env, ClassNumber::qxAnimationEvent,
        { rt::textAtom(env, type), rt::textAtom(env, ""), falseAtom, rt::A(info.timeline), rt::Ai(env, info.start),
            rt::Ai(env, info.current) });
}

Atom eventInfoOf(MethodEnv* env, Atom event)
{
    if (!atomIsObject(event) || !rt::hasPublicMember(env, event, rt::newText(env, "GetEventInfo")))
        return nullObjectAtom;
    return rt::callMethod(env, event, "GetEventInfo");
}

Atom makeRectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Rectangle),
        { rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h) });
}

Atom makePoint(MethodEnv* env, double x, double y)
{
    return rt::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Point), { rt::num(env, x), rt::num(env, y) });
}

// The container's rectangle (its GetRect, or its size when it has none).
Atom containerRect(MethodEnv* env, Atom container)
{
    if (!atomIsObject(container))
        return makeRectangle(env, 0, 0, 0, 0);
    if (rt::hasPublicMember(env, container, rt::newText(env, "GetRect")))
        return rt::callMethod(env, container, "GetRect");
    return makeRectangle(env, 0, 0, so::numberOf(rt::getProperty(env, container, "width")),
        so::numberOf(rt::getProperty(env, container, "height")));
}

// Where a fly-in starts from: the container's area, or, inside a state object or a group, the
// slide's area in the container's coordinates (x and y its top-left, width and height its
// bottom-right corner).
Atom flyArea(MethodEnv* env, SpriteObject* self, Atom container)
{
    Atom rect = containerRect(env, container);
    Atom area = makeRectangle(env, 0, 0, so::numberOf(rt::getProperty(env, rect, "width")),
        so::numberOf(rt::getProperty(env, rect, "height")));
    if (!(rt::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::StateObject))
            || rt::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::ObjectGroup))))
        return area;
    Atom owner = ownerOf(env, self);
    if (!present(owner))
        return area;
    Atom slideRect = containerRect(env, owner);
    Atom topLeft = rt::callMethod(
        env, container, "globalToLocal", { rt::callMethod(env, owner, "localToGlobal", { makePoint(env, 0, 0) }) });
    Atom bottomRight = rt::callMethod(env, container, "globalToLocal",
        { rt::callMethod(env, owner, "localToGlobal",
            { makePoint(env, so::numberOf(rt::getProperty(env, slideRect, "width")),
                so::numberOf(rt::getProperty(env, slideRect, "height"))) }) });
    return makeRectangle(env, so::numberOf(rt::getProperty(env, topLeft, "x")),
        so::numberOf(rt::getProperty(env, topLeft, "y")), so::numberOf(rt::getProperty(env, bottomRight, "x")),
        so::numberOf(rt::getProperty(env, bottomRight, "y")));
}

void set(MethodEnv* env, Atom object, const char* name, double value)
{
    rt::setProperty(env, object, name, rt::num(env, value));
}

bool hasDirection(int32_t direction, int32_t bit) { return (direction & bit) != 0; }

void startPlayer(MethodEnv* env, SpriteObject* self, Atom player, Atom start, bool timeline)
{
    if (timeline) {
        so::setBool(env, self, "m_bActionControlled", false);
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_AnimationStart, { start });
        Atom owner = ownerOf(env, self);
        if (present(owner))
            rt::callMethod(env, owner, "AddTimelineAnimation", { player });
    } else {
        so::setBool(env, self, "m_bActionControlled", true);
        rt::callMethod(env, player, "PlayAnimation");
    }
}

} // namespace

void qxStageObject_ShowObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    Atom me = self->toAtom();
    ShowInfo at = showInfoOf(env, info);
    Atom owner = ownerOf(env, self);
    if (rt::isInstanceOf(env, owner, ClassNumber::qxSlideLayer) && !rt::flag(env, owner, "LayerActive")) {
        so::traceWithId(env, self, u"WARNING: Showing an object on an inactive layer will have no effect: ");
        return;
    }
    if (at.timeline && rt::isInstanceOf(env, owner, ClassNumber::qxSlide)
        && atomToBoolean(rt::callMethod(env, owner, "ShouldActiveLayersHideObject", { me }))) {
        so::setBool(env, self, "m_bHiddenByLayer", true);
        return;
    }
    auto f = tapestry::engine::spriteFields(self, env);
    Atom player = rt::field(env, self, "m_animateAction");
    if (f->m_bOnStage) {
        bool exitRunning
            = present(player) && !rt::flag(env, player, "TransitionIn") && rt::flag(env, player, "Animating");
        Atom custom = rt::field(env, self, "m_oAnimation");
        bool customRunning = present(custom)
            && so::textOf(env, rt::getProperty(env, custom, "TransitionType")) != u"show"
            && rt::flag(env, custom, "Animating");
        if (!exitRunning && !customRunning) {
            if (boolField(env, self, "m_bActionControlled") && at.timeline && at.start + duration >= at.seekStart)
                so::setBool(env, self, "m_bActionControlled", false);
            return;
        }
    }
    if (actionControlled(env, self) && at.start + duration < at.seekStart)
        return;
    so::setBool(env, self, "m_bActionControlled", false);
    so::setInt(env, self, "m_nShowSeekPosition", at.current - at.start);
    Atom container = rt::field(env, self, "m_oObjectParent");
    if (boolField(env, self, "m_bVisible")) {
        f->m_bOnStage = true;
        if (atomIsObject(container))
            rt::callMethod(env, container, "AddToStage", { me });
    }
    rt::setProperty(env, me, "scaleX", rt::num(env, 1));
    rt::setProperty(env, me, "scaleY", rt::num(env, 1));
    Atom area = flyArea(env, self, container);
    if (boolField(env, self, "m_bActionMoved")
        && !(ownerFlag(env, self, "Seeking") && at.seekStart >= at.start + duration))
        so::setBool(env, self, "m_bActionMoved", false);
    Atom start = startEvent(env, at, "qx_animate_start");
    std::u16string name = transition ? rt::units(transition) : u"";
    if (name == u"custom") {
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_AnimationStartIn, { start });
        rt::callMethod(env, me, "ExecuteAnimation", { rt::A(animationId), rt::A(reverse), info, trueAtom, trueAtom });
        so::setBool(env, self, "m_bActionControlled", !at.timeline);
        return;
    }
    if (name == u"appear") {
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_AnimationStartIn, { start });
        so::setBool(env, self, "m_bActionControlled", !at.timeline);
        tapestry::engine::callVirtual(
            env, me, Dispatch::qxStageObject_AnimationInComplete, { startEvent(env, at, "qx_animate_complete") });
        return;
    }
    if (!present(player))
        return;
    double now = so::numberOf(rt::callMethod(env, so::utilsClass(env), "GetTime"));
    rt::setProperty(env, player, "TransitionIn", trueAtom);
    rt::setProperty(env, player, "TriggerTime", rt::Ai(env, at.start));
    rt::setProperty(
        env, player, "StartTime", rt::Ai(env, truncatedInt(now - intField(env, self, "m_nShowSeekPosition"))));
    rt::setProperty(env, player, "Duration", rt::Ai(env, duration));
    rt::callMethod(env, player, "SetEffects", { rt::textAtom(env, name) });
    double homeX = intField(env, self, "m_nShuffleXPos"), homeY = intField(env, self, "m_nShuffleYPos");
    double alpha = so::numberField(env, self, "m_nInitAlpha");
    double xScale = so::numberField(env, self, "m_nInitXScale"), yScale = so::numberField(env, self, "m_nInitYScale");
    set(env, player, "StartXPos", homeX);
    set(env, player, "StartYPos", homeY);
    set(env, player, "StartAlpha", alpha);
    set(env, player, "StartXScale", xScale);
    set(env, player, "StartYScale", yScale);
    bool moved = boolField(env, self, "m_bActionMoved");
    set(env, player, "EndXPos", moved ? f->m_nXPos : homeX);
    set(env, player, "EndYPos", moved ? f->m_nYPos : homeY);
    set(env, player, "EndAlpha", alpha);
    rt::setProperty(
        env, player, "EndRotation", rt::Ai(env, truncatedInt(so::numberField(env, self, "m_nInitRotation"))));
    set(env, player, "EndXScale", xScale);
    set(env, player, "EndYScale", yScale);
    if (rt::flag(env, player, "FlyEnabled")) {
        double ax = so::numberOf(rt::getProperty(env, area, "x")), ay = so::numberOf(rt::getProperty(env, area, "y"));
        double aw = so::numberOf(rt::getProperty(env, area, "width"));
        double ah = so::numberOf(rt::getProperty(env, area, "height"));
        if (hasDirection(direction, 1))
            rt::setProperty(env, player, "StartXPos", rt::Ai(env, truncatedInt(ax - f->m_nWidth)));
        else if (hasDirection(direction, 2))
            rt::setProperty(env, player, "StartXPos", rt::Ai(env, truncatedInt(aw)));
        if (hasDirection(direction, 4))
            rt::setProperty(env, player, "StartYPos", rt::Ai(env, truncatedInt(ay - f->m_nHeight)));
        else if (hasDirection(direction, 8))
            rt::setProperty(env, player, "StartYPos", rt::Ai(env, truncatedInt(ah)));
    }
    if (rt::flag(env, player, "FadeEnabled"))
        set(env, player, "StartAlpha", 0);
    if (rt::flag(env, player, "GrowEnabled")) {
        set(env, player, "StartXScale", 0);
        set(env, player, "StartYScale", 0);
    }
    startPlayer(env, self, player, start, at.timeline);
}

void qxStageObject_HideObject(SpriteObject* self, String* transition, int32_t duration, int32_t direction,
    String* animationId, bool reverse, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    Atom me = self->toAtom();
    ShowInfo at = showInfoOf(env, info);
    auto f = tapestry::engine::spriteFields(self, env);
    if (!f->m_bOnStage)
        return;
    if (at.start < at.seekStart && actionControlled(env, self))
        return;
    rt::callMethod(env, me, "StopObjectDrag");
    so::setBool(env, self, "m_bHiddenByLayer", false);
    so::setBool(env, self, "m_bActionControlled", false);
    so::setBool(env, self, "m_bActionMoved", false);
    Atom start = startEvent(env, at, "qx_animate_start");
    Atom container = rt::field(env, self, "m_oObjectParent");
    if (boolField(env, self, "m_bVisible") && atomIsObject(container))
        rt::callMethod(env, container, "AddToStage", { me });
    Atom rect = containerRect(env, container);
    std::u16string name = transition ? rt::units(transition) : u"";
    if (name == u"custom") {
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_AnimationStartOut, { start });
        rt::callMethod(env, me, "ExecuteAnimation", { rt::A(animationId), rt::A(reverse), info, trueAtom, falseAtom });
        so::setBool(env, self, "m_bActionControlled", !at.timeline);
        return;
    }
    Atom player = rt::field(env, self, "m_animateAction");
    if (!present(player))
        return;
    double now = so::numberOf(rt::callMethod(env, so::utilsClass(env), "GetTime"));
    rt::setProperty(env, player, "TransitionIn", falseAtom);
    rt::setProperty(env, player, "TriggerTime", rt::Ai(env, at.start));
    rt::setProperty(env, player, "StartTime", rt::Ai(env, truncatedInt(at.start + now - at.current)));
    rt::setProperty(env, player, "Duration", rt::Ai(env, duration));
    rt::callMethod(env, player, "SetEffects", { rt::textAtom(env, name) });
    set(env, player, "StartXPos", f->m_nRawXPos);
    set(env, player, "StartYPos", f->m_nRawYPos);
    set(env, player, "StartXScale", f->m_nXScale);
    set(env, player, "StartYScale", f->m_nYScale);
    set(env, player, "StartAlpha", f->m_nAlpha);
    set(env, player, "EndAlpha", f->m_nAlpha);
    rt::setProperty(env, player, "EndRotation", rt::Ai(env, truncatedInt(f->m_nRotation)));
    set(env, player, "EndXPos", f->m_nRawXPos);
    set(env, player, "EndYPos", f->m_nRawYPos);
    set(env, player, "EndXScale", f->m_nXScale);
    set(env, player, "EndYScale", f->m_nYScale);
    if (rt::flag(env, player, "FlyEnabled")) {
        if (hasDirection(direction, 1))
            set(env, player, "EndXPos", -f->m_nWidth);
        else if (hasDirection(direction, 2))
            set(env, player, "EndXPos", so::numberOf(rt::getProperty(env, rect, "width")));
        if (hasDirection(direction, 4))
            set(env, player, "EndYPos", -f->m_nHeight);
        else if (hasDirection(direction, 8))
            set(env, player, "EndYPos", so::numberOf(rt::getProperty(env, rect, "height")));
    }
    if (rt::flag(env, player, "GrowEnabled")) {
        set(env, player, "EndXScale", 0);
        set(env, player, "EndYScale", 0);
    }
    if (rt::flag(env, player, "FadeEnabled"))
        set(env, player, "EndAlpha", 0);
    startPlayer(env, self, player, start, at.timeline);
}

void qxStageObject_AnimationStart(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom player = rt::field(env, self, "m_animateAction");
    bool positive = present(player) && so::intOf(rt::getProperty(env, player, "Duration")) > 0;
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_UpdateAnimating, { rt::A(positive) });
    bool entrance = !present(player) || rt::flag(env, player, "TransitionIn");
    tapestry::engine::callVirtual(env, self->toAtom(),
        entrance ? Dispatch::qxStageObject_AnimationStartIn : Dispatch::qxStageObject_AnimationStartOut,
        { rt::A(event) });
}

void qxStageObject_AnimationStartIn(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    so::dispatchAction(env, self, "ontransitionin", eventInfoOf(env, rt::A(event)));
}

void qxStageObject_AnimationStartOut(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    so::dispatchAction(env, self, "ontransitionout", eventInfoOf(env, rt::A(event)));
}

void qxStageObject_AnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_UpdateAnimating, { falseAtom });
    Atom player = rt::field(env, self, "m_animateAction");
    bool entrance = !present(player) || rt::flag(env, player, "TransitionIn");
    tapestry::engine::callVirtual(env, self->toAtom(),
        entrance ? Dispatch::qxStageObject_AnimationInComplete : Dispatch::qxStageObject_AnimationOutComplete,
        { rt::A(event) });
}

void qxStageObject_AnimationInComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom custom = rt::field(env, self, "m_oAnimation");
    if (present(custom))
        so::stopListening(env, self, custom, "qx_animate_complete", "AnimationInComplete");
    so::dispatchAction(env, self, "ontransitionincomplete", eventInfoOf(env, rt::A(event)));
}

void qxStageObject_AnimationOutComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    so::dispatchAction(env, self, "ontransitionoutcomplete", eventInfoOf(env, rt::A(event)));
    Atom custom = rt::field(env, self, "m_oAnimation");
    if (present(custom))
        rt::callMethod(env, custom, "RevertAnimation");
    tapestry::engine::spriteFields(self, env)->m_bOnStage = false;
    Atom parent = so::displayParent(env, self);
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { self->toAtom() });
}

void qxStageObject_AddActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = rt::A(given);
    Atom owner = ownerOf(env, self);
    if (present(owner))
        rt::callMethod(env, owner, "AddActionAnimation", { animation });
}

void qxStageObject_RemoveActionAnimation(SpriteObject* self, BaseObject* given, MethodEnv* env)
{
    Atom animation = rt::A(given);
    Atom owner = ownerOf(env, self);
    if (present(owner))
        rt::callMethod(env, owner, "RemoveActionAnimation", { animation });
}

} // namespace mvmplus::courseplayer::compiled
