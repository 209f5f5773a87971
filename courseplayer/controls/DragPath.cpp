// qxDragPath: a stage object dragged along a path of segments, its distance along the path mapped
// onto a value with a step and kept in step with a bound course variable both ways. The segments
// are the animation engine's, built from the course records when they are needed; only the first
// one takes the drag. Decided here: a path without a bound variable takes its reference point from
// its first press; data with a range of 0 leaves the object where it is when a value is written;
// an increment of 0 (what the data gives for a missing one) means a continuous value.

#include "courseplayer/animation/ScriptSegments.h"
#include "courseplayer/controls/DragControls.h"
#include "generated/courseplayer/controls/Ids/qxDragPath.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxDragPath.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace ctl = tapestry::controls;
namespace anim = tapestry::animation;
using so::memberOf;
using so::present;

constexpr int32_t kNullObjectAccess = 1009;
const char* const kTransitionComplete = "ontransitionincomplete";

double pathNumber(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}
Atom pathChunks(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxChunk)->toAtom(); }

anim::Point pointOf(MethodEnv* env, Atom point) { return { pathNumber(env, point, "x"), pathNumber(env, point, "y") }; }
Atom scriptPoint(MethodEnv* env, anim::Point p) { return ctl::newPoint(env, p.x, p.y); }

// The path's segments, built from the records kept in `m_vecPath`, read against the target.
struct Path {
    std::unique_ptr<anim::AnimatedObject> host;
    std::vector<std::unique_ptr<anim::Segment>> segments;
};

Path pathOf(MethodEnv* env, BaseObject* self)
{
    Path path;
    Atom owner = ctl::controlTarget(env, self);
    path.host = anim::scriptAnimatedObject(env, owner);
    Atom records = rt::field(env, self, "m_vecPath");
    uint32_t count = present(records) ? rt::lengthOf(env, records) : 0;
    anim::runScriptAnimation(env, [&] {
        for (uint32_t i = 0; i < count; ++i) {
            auto segment = anim::makeSegment(
                present(owner) ? path.host.get() : nullptr, anim::scriptSegmentData(env, rt::itemOf(env, records, i)));
            if (segment)
                path.segments.push_back(std::move(segment));
        }
    });
    return path;
}

// The segment a distance along the path falls on, and the distance along that segment.
struct Place {
    size_t index;
    double position;
};

Place placeAt(MethodEnv* env, const Path& path, double length)
{
    if (path.segments.empty())
        env->toplevel()->throwTypeError(kNullObjectAccess);
    size_t index = 0;
    double before = 0;
    while (index + 1 < path.segments.size() && before + path.segments[index]->length() <= length) {
        before += path.segments[index]->length();
        ++index;
    }
    double own = path.segments[index]->length();
    return { index, ctl::scriptMax(0, ctl::scriptMin(own, length - before)) };
}

std::optional<anim::Point> pointAt(MethodEnv* env, const Path& path, double length)
{
    Place place = placeAt(env, path, length);
    std::optional<anim::Point> p;
    anim::runScriptAnimation(env, [&] { p = path.segments[place.index]->pointAtPosition(place.position); });
    return p;
}

anim::Point rawOffset(MethodEnv* env, BaseObject* self) { return pointOf(env, rt::field(env, self, "m_ptRawOffset")); }
void setRawOffset(MethodEnv* env, BaseObject* self, anim::Point p)
{
    rt::setField(env, self, "m_ptRawOffset", scriptPoint(env, p));
}

// The object moves by `d`, and the reference point with it.
void moveBy(MethodEnv* env, BaseObject* self, anim::Point d)
{
    Atom me = self->toAtom();
    Atom last = rt::getProperty(env, me, "LastPos");
    if (present(last))
        rt::setProperty(
            env, me, "LastPos", ctl::newPoint(env, pathNumber(env, last, "x") + d.x, pathNumber(env, last, "y") + d.y));
    Atom owner = ctl::controlTarget(env, self);
    rt::setProperty(env, owner, "x", rt::num(env, pathNumber(env, owner, "x") + d.x));
    rt::setProperty(env, owner, "y", rt::num(env, pathNumber(env, owner, "y") + d.y));
}

// The target's rotation centre on the stage.
Atom centreOnStage(MethodEnv* env, BaseObject* self)
{
    Atom owner = ctl::controlTarget(env, self);
    return rt::callMethod(env, owner, "localToGlobal",
        { ctl::newPoint(env, pathNumber(env, owner, "RotateXPos"), pathNumber(env, owner, "RotateYPos")) });
}

Atom slideContainer(MethodEnv* env, BaseObject* self)
{
    Atom container = rt::getProperty(env, ctl::controlTarget(env, self), "SlideContainer");
    return present(container) ? container : nullObjectAtom;
}

void releaseTarget(MethodEnv* env, BaseObject* self)
{
    rt::callMethod(env, ctl::controlTarget(env, self), "HandleReleaseOutside", { nullObjectAtom });
}

} // namespace

void script_qxDragPath_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxDragPath });
}

void qxDragPath_classInit(ClassClosure*, MethodEnv*) { }

void qxDragPath_constructor(BaseObject* self, Atom owner, Atom data, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_oTarget", owner);
    rt::setField(env, self, "m_dataDragPath", data);
    rt::setField(env, self, "m_vecPath", rt::newArray(env));
    rt::setField(env, self, "m_ptRawOffset", ctl::newPoint(env, 0, 0));
    rt::setField(env, self, "m_ptLastMouse", ctl::newPoint(env, 0, 0));
    rt::callMethod(env, me, "InitData");
    std::u16string bindTo = so::textOf(env, rt::field(env, self, "m_strBindTo"));
    if (!bindTo.empty() && present(owner)) {
        Atom found = rt::callMethod(env, owner, "GetVariable", { rt::textAtom(env, bindTo), trueAtom });
        if (present(found)) {
            rt::setField(env, self, "m_oVariable", found);
            ctl::controlListen(env, self, found, ctl::kVariableChangedEvent, "OnVariableChanged");
            ctl::controlListen(env, self, owner, "addedToStage", "OnTargetAddedToStage");
            ctl::controlListen(env, self, owner, "removedFromStage", "OnTargetRemovedFromStage");
            ctl::controlListen(env, self, owner, kTransitionComplete, "OnTargetAnimationComplete");
            ctl::controlListen(env, self, rt::getProperty(env, owner, "ObjectParent"), kTransitionComplete,
                "OnTargetAnimationComplete");
        }
    }
    if (present(owner))
        ctl::controlListen(
            env, self, rt::getProperty(env, owner, "SlideOwner"), "onbeforeslidejump", "OnTargetSlideJump");
}

void qxDragPath_InitData(BaseObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataDragPath");
    double start = so::numberOf(memberOf(env, data, "startvalue"), NAN);
    if (std::isnan(start))
        start = 0;
    double end = so::numberOf(memberOf(env, data, "endvalue"), NAN);
    ctl::setFieldNumber(env, self, "m_nStartValue", start);
    ctl::setFieldNumber(env, self, "m_nEndValue", end);
    ctl::setFieldNumber(env, self, "m_nMinValue", ctl::scriptMin(start, end));
    ctl::setFieldNumber(env, self, "m_nMaxValue", ctl::scriptMax(start, end));
    double range = end - start;
    ctl::setFieldNumber(env, self, "m_nVarRange", range);
    rt::setField(env, self, "m_strBindTo", rt::textAtom(env, so::textOf(env, memberOf(env, data, "bindto"))));
    so::setBool(env, self, "m_bLiveUpdating", so::boolOf(memberOf(env, data, "liveupdating")));
    so::setBool(env, self, "m_bSnap", so::boolOf(memberOf(env, data, "snap")));

    // The records whose type makes a segment, and their lengths; another type is skipped.
    Atom records = memberOf(env, data, "path");
    Atom kept = rt::field(env, self, "m_vecPath");
    Atom owner = ctl::controlTarget(env, self);
    auto host = anim::scriptAnimatedObject(env, owner);
    double total = 0;
    uint32_t count = present(records) ? rt::lengthOf(env, records) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, records, i);
        if (!present(record))
            continue;
        std::unique_ptr<anim::Segment> segment;
        anim::runScriptAnimation(env, [&] {
            segment = anim::makeSegment(present(owner) ? host.get() : nullptr, anim::scriptSegmentData(env, record));
        });
        if (!segment)
            continue;
        total += segment->length();
        rt::push(env, kept, record);
    }
    ctl::setFieldNumber(env, self, "m_nTotalLength", total);
    double increment = so::numberOf(memberOf(env, data, "increment"), NAN);
    ctl::setFieldNumber(env, self, "m_nIncrement", increment);
    ctl::setFieldNumber(env, self, "m_nSnapInterval", increment * total / range);
}

// ---- the value ----

double qxDragPath_Value_get(BaseObject* self, MethodEnv* env)
{
    double mapped = ctl::fieldNumber(env, self, "m_nStartValue")
        + ctl::fieldNumber(env, self, "m_nCurrentLength") / ctl::fieldNumber(env, self, "m_nTotalLength")
            * ctl::fieldNumber(env, self, "m_nVarRange");
    return rt::toNumber(rt::callMethod(env, self->toAtom(), "AdjustValue", { rt::num(env, mapped) }));
}

// The object moves to the point the value stands for; the value is taken as given.
void qxDragPath_Value_set(BaseObject* self, double value, MethodEnv* env)
{
    double range = ctl::fieldNumber(env, self, "m_nVarRange");
    if (!ctl::isStep(range))
        return;
    double length = (value - ctl::fieldNumber(env, self, "m_nStartValue")) / range
        * ctl::fieldNumber(env, self, "m_nTotalLength");
    Path path = pathOf(env, self);
    std::optional<anim::Point> p = pointAt(env, path, length);
    if (!p)
        return;
    anim::Point before = rawOffset(env, self);
    setRawOffset(env, self, *p);
    Place place = placeAt(env, path, length);
    ctl::setFieldNumber(env, self, "m_nCurrentLength", path.segments[place.index]->distanceForPoint(*p));
    anim::Point d { p->x - before.x, p->y - before.y };
    moveBy(env, self, d);
}

double qxDragPath_AdjustValue(BaseObject* self, double value, MethodEnv* env)
{
    return ctl::adjustToStep(value, ctl::fieldNumber(env, self, "m_nStartValue"),
        ctl::fieldNumber(env, self, "m_nIncrement"), ctl::fieldNumber(env, self, "m_nMinValue"),
        ctl::fieldNumber(env, self, "m_nMaxValue"));
}

// ---- the segment walk ----

Atom qxDragPath_GetSegmentAndPositionAtLength(BaseObject* self, double length, MethodEnv* env)
{
    Path path = pathOf(env, self);
    Place place = placeAt(env, path, length);
    Atom out = rt::newPlainObject(env);
    rt::setPublicMember(env, out, rt::newText(env, "segment"),
        rt::itemOf(env, rt::field(env, self, "m_vecPath"), static_cast<uint32_t>(place.index)));
    rt::setPublicMember(env, out, rt::newText(env, "position"), rt::num(env, place.position));
    return out;
}

tapestry::PointObject* qxDragPath_GetPointAtLength(BaseObject* self, double length, MethodEnv* env)
{
    std::optional<anim::Point> p = pointAt(env, pathOf(env, self), length);
    return p ? static_cast<tapestry::PointObject*>(atomObject(scriptPoint(env, *p))) : nullptr;
}

double qxDragPath_GetAngleAtLength(BaseObject* self, double length, MethodEnv* env)
{
    Path path = pathOf(env, self);
    Place place = placeAt(env, path, length);
    return path.segments[place.index]->angleAtPosition(place.position);
}

// ---- the reference point ----

tapestry::PointObject* qxDragPath_LastPos_get(BaseObject* self, MethodEnv* env)
{
    Atom kept = rt::field(env, self, "m_ptLastPos");
    if (!present(kept))
        return nullptr;
    Atom container = slideContainer(env, self);
    Atom global = present(container) ? rt::callMethod(env, container, "localToGlobal", { kept }) : kept;
    return static_cast<tapestry::PointObject*>(atomObject(global));
}

void qxDragPath_LastPos_set(BaseObject* self, tapestry::PointObject* value, MethodEnv* env)
{
    if (!value) {
        rt::setField(env, self, "m_ptLastPos", nullObjectAtom);
        return;
    }
    Atom container = slideContainer(env, self);
    rt::setField(env, self, "m_ptLastPos",
        present(container) ? rt::callMethod(env, container, "globalToLocal", { value->toAtom() })
                           : rt::callMethod(env, value->toAtom(), "clone"));
}

void qxDragPath_ResetPosition(BaseObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    setRawOffset(env, self, { 0, 0 });
    rt::setProperty(env, me, "LastPos", centreOnStage(env, self));
    rt::callMethod(env, me, "UpdateValueToMatchLinkedVariable");
}

// ---- dragging ----

// The press: where on the object it was grabbed, turned into stage orientation; a path that has
// no reference point yet takes the object's centre at this press.
void qxDragPath_StartDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom owner = ctl::controlTarget(env, self);
    if (!point || !present(owner))
        env->toplevel()->throwTypeError(kNullObjectAccess);
    Atom local = rt::callMethod(env, owner, "globalToLocal", { point->toAtom() });
    Atom grab = ctl::newPoint(env, pathNumber(env, local, "x") - pathNumber(env, owner, "RotateXPos"),
        pathNumber(env, local, "y") - pathNumber(env, owner, "RotateYPos"));
    Atom turn = rt::constructClass(
        env, static_cast<ClassClosure*>(atomObject(rt::definition(env, "lumen.geom", "Matrix"))), {});
    rt::callMethod(
        env, turn, "rotate", { rt::num(env, pathNumber(env, owner, "GlobalRotation") * ctl::kDegreeMultiplier) });
    rt::setField(env, self, "m_ptTargetOffset", rt::callMethod(env, turn, "transformPoint", { grab }));
    if (!present(rt::field(env, self, "m_ptLastPos")))
        rt::setProperty(env, me, "LastPos", centreOnStage(env, self));
    Atom stage = rt::getProperty(env, owner, "stage");
    rt::setField(env, self, "m_oTargetStage", present(stage) ? stage : nullObjectAtom);
    if (present(stage))
        ctl::controlListen(env, self, stage, "enterFrame", "OnTargetMouseMove");
}

// Once a frame while dragging; a pointer that has not moved changes nothing.
void qxDragPath_OnTargetMouseMove(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = rt::field(env, self, "m_oTargetStage");
    if (!present(stage))
        stage = rt::getProperty(env, ctl::controlTarget(env, self), "stage");
    if (!present(stage))
        return;
    anim::Point p { pathNumber(env, stage, "mouseX"), pathNumber(env, stage, "mouseY") };
    if (pointOf(env, rt::field(env, self, "m_ptLastMouse")) == p)
        return;
    rt::setField(env, self, "m_ptLastMouse", scriptPoint(env, p));
    rt::callMethod(env, self->toAtom(), "UpdateTargetPosition", { scriptPoint(env, p), falseAtom });
}

// The pointer (less the grab offset) moved by as much as it moved from the reference point, put
// onto the first segment (snapped when snapping is on), in slide units.
void qxDragPath_UpdateTargetPosition(BaseObject* self, tapestry::PointObject* point, bool force, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom grab = rt::field(env, self, "m_ptTargetOffset");
    Atom last = rt::getProperty(env, me, "LastPos");
    if (!point || !present(grab) || !present(last))
        env->toplevel()->throwTypeError(kNullObjectAccess);
    anim::Point p = pointOf(env, point->toAtom()), g = pointOf(env, grab), l = pointOf(env, last);
    anim::Point before = rawOffset(env, self);
    anim::Point c { before.x + (p.x - g.x - l.x), before.y + (p.y - g.y - l.y) };
    double scale = 1;
    Atom container = slideContainer(env, self);
    if (present(container))
        scale = pathNumber(env, rt::getProperty(env, container, "Window"), "SlideScale");
    c.x /= scale;
    c.y /= scale;
    double interval = ctl::fieldNumber(env, self, "m_nSnapInterval");
    bool snapping = so::boolField(env, self, "m_bSnap") && ctl::isStep(interval);
    Path path = pathOf(env, self);
    if (path.segments.empty())
        env->toplevel()->throwTypeError(kNullObjectAccess);
    std::optional<anim::Point> placed;
    anim::runScriptAnimation(env, [&] { placed = path.segments[0]->dragPoint(c, snapping ? interval : NAN); });
    if (!placed)
        env->toplevel()->throwTypeError(kNullObjectAccess);
    setRawOffset(env, self, *placed);
    ctl::setFieldNumber(env, self, "m_nCurrentLength", path.segments[0]->distanceForPoint(*placed));
    if (!(*placed == before))
        moveBy(env, self, { placed->x - before.x, placed->y - before.y });
    if (so::boolField(env, self, "m_bLiveUpdating") || force)
        rt::callMethod(env, me, "UpdateVariableValue");
}

void qxDragPath_StopDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    ctl::stopControlDrag(env, self, point ? point->toAtom() : nullObjectAtom, "UpdateTargetPosition");
}

void qxDragPath_RemoveListener(BaseObject* self, MethodEnv* env)
{
    ctl::controlUnlisten(env, self, rt::field(env, self, "m_oTargetStage"), "enterFrame", "OnTargetMouseMove");
}

// ---- the bound variable ----

void qxDragPath_UpdateVariableValue(BaseObject* self, MethodEnv* env) { ctl::writeControlValue(env, self); }

void qxDragPath_UpdateValueToMatchLinkedVariable(BaseObject* self, MethodEnv* env)
{
    Atom bound = ctl::boundVariable(env, self);
    if (!present(bound))
        return;
    if (!present(rt::getProperty(env, ctl::controlTarget(env, self), "stage"))
        && !present(rt::field(env, self, "m_ptHidingPos")))
        return;
    Atom me = self->toAtom();
    Atom held = rt::getProperty(env, bound, "Value");
    Atom adjusted = rt::callMethod(env, me, "AdjustValue", { rt::num(env, rt::toNumber(held)) });
    rt::setProperty(env, me, "Value", adjusted);
    if (!rt::looseEquals(env, held, adjusted))
        rt::callMethod(env, me, "UpdateVariableValue");
}

void qxDragPath_OnVariableChanged(BaseObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "UpdateValueToMatchLinkedVariable");
}

// ---- the stage, transitions and slide jumps ----

void qxDragPath_OnTargetRemovedFromStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom owner = ctl::controlTarget(env, self);
    rt::setField(
        env, self, "m_ptHidingPos", ctl::newPoint(env, pathNumber(env, owner, "x"), pathNumber(env, owner, "y")));
    releaseTarget(env, self);
}

// Back where it left, nothing changes; moved while away (or resumed), the path restarts where the
// object now is and the bound variable places it.
void qxDragPath_OnTargetAddedToStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom owner = ctl::controlTarget(env, self);
    Atom hiding = rt::field(env, self, "m_ptHidingPos");
    bool resumed = so::boolField(env, self, "m_bResumed");
    anim::Point here { pathNumber(env, owner, "x"), pathNumber(env, owner, "y") };
    if (!resumed && present(hiding) && pointOf(env, hiding) == here)
        return;
    if (resumed || !present(hiding))
        rt::setProperty(env, me, "Value", rt::field(env, self, "m_nStartValue"));
    rt::callMethod(env, me, "ResetPosition");
    rt::setField(env, self, "m_ptHidingPos", nullObjectAtom);
    so::setBool(env, self, "m_bResumed", false);
}

void qxDragPath_OnTargetAnimationComplete(BaseObject* self, Atom event, MethodEnv* env)
{
    Atom origin = rt::getProperty(env, event, "Origin");
    if (!rt::isInstanceOf(env, origin, ClassNumber::qxStageObject))
        return;
    Atom animation = rt::getProperty(env, origin, "Animation");
    Atom effect = rt::getProperty(env, origin, "AnimationObject");
    bool appears = present(effect) && rt::flag(env, effect, "Appear");
    if (!present(animation) && appears)
        return;
    Atom me = self->toAtom();
    rt::setProperty(env, me, "Value", rt::field(env, self, "m_nStartValue"));
    rt::callMethod(env, me, "ResetPosition");
}

void qxDragPath_OnTargetSlideJump(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    releaseTarget(env, self);
}

// ---- resume data and the end ----

// The raw offset as two numbers of two digits each.
String* qxDragPath_GetResumeData(BaseObject* self, MethodEnv* env)
{
    anim::Point raw = rawOffset(env, self);
    std::u16string out;
    for (double n : { raw.x, raw.y })
        out += so::textOf(
            env, rt::callMethod(env, pathChunks(env), "Base10toN", { rt::Ai(env, doubleToInt32(n)), rt::Ai(env, 2) }));
    return rt::newText(env, out);
}

// The raw offset from the first four digits; the object moves back by it when it next comes onto
// the stage.
String* qxDragPath_SetResumeData(BaseObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? rt::textOf(env, stringAtom(text)) : u"";
    auto digits = [&](size_t from) {
        std::u16string part = from < all.size() ? all.substr(from, 2) : u"";
        return rt::toNumber(rt::callMethod(env, pathChunks(env), "BaseNto10", { rt::textAtom(env, part) }));
    };
    setRawOffset(env, self, { digits(0), digits(2) });
    so::setBool(env, self, "m_bResumed", true);
    return rt::newText(env, all.size() > 4 ? all.substr(4) : u"");
}

void qxDragPath_Destroy(BaseObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "RemoveListener");
    Atom owner = ctl::controlTarget(env, self);
    ctl::controlUnlisten(env, self, ctl::boundVariable(env, self), ctl::kVariableChangedEvent, "OnVariableChanged");
    ctl::controlUnlisten(env, self, owner, "addedToStage", "OnTargetAddedToStage");
    ctl::controlUnlisten(env, self, owner, "removedFromStage", "OnTargetRemovedFromStage");
    ctl::controlUnlisten(env, self, owner, kTransitionComplete, "OnTargetAnimationComplete");
    if (!present(owner))
        return;
    ctl::controlUnlisten(
        env, self, rt::getProperty(env, owner, "ObjectParent"), kTransitionComplete, "OnTargetAnimationComplete");
    ctl::controlUnlisten(
        env, self, rt::getProperty(env, owner, "SlideOwner"), "onbeforeslidejump", "OnTargetSlideJump");
}

} // namespace mvmplus::courseplayer::compiled
