// qxDragPath: a stage object dragged along a path of segments, its distance along the path mapped
// onto a value with a step and kept in step with a bound course variable both ways. The segments
// are the animation engine's, built from the course records when they are needed; only the first
// one takes the drag. Decided here: a path without a bound variable takes its reference point from
// its first press; data with a range of 0 leaves the object where it is when a value is written;
// an increment of 0 (what the data gives for a missing one) means a continuous value.

#include "courseplayer/animation/ScriptSegments.h"
#include "courseplayer/controls/DragControls.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/controls/Ids/qxDragPath.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxDragPath.h"
#include "generated/courseplayer/controls/qxDragPath.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/model/Ids/qdDragPathProperties.h"
#include "generated/courseplayer/model/Slots/qdDragPathProperties.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
namespace ctl = tapestry::controls;
namespace anim = tapestry::animation;
using so::present;

// Error number handed to throwTypeError when the path has no segment to work on, or when a press
// or drag lacks its point, target, grab offset or reference point.
constexpr int32_t kNullObjectAccess = 1009;
// Listened for on the target and on its ObjectParent. The constructor and Destroy must use the
// same name, or the listeners would stay behind.
const char* const kTransitionComplete = "ontransitionincomplete";

// The course record's members (the record of the control's kind, or an object made alike).
using PathRecord = qdDragPathPropertiesInstanceSlots;
// NaN is the fallback for a member that gives no number. InitData replaces it for the start value
// alone; the end value and the increment are stored as they come.
template <class T> double pathNumber(MethodEnv* env, Atom data, T PathRecord::*field, const char* name)
{
    return so::numberOf(kit::fieldIfAny(env, data, field, name), NAN);
}
qxDragPathInstanceSlots* pathFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxDragPathInstanceSlots>(env, self);
}
// The path's handler, bound once.
Atom pathHandler(MethodEnv* env, BaseObject* self, const auto& method)
{
    // Listening and unlistening both fetch their handler here, through m_oHandlers, so that the
    // handler taken off is the one that was put on.
    return ctl::controlHandler(env, self, &pathFields(env, self)->m_oHandlers, method);
}

// Copies the coordinates out of a script Point, so later changes to that object do not reach the
// returned value.
anim::Point pointOf(MethodEnv* env, Atom point)
{
    return { kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, x))),
        kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, y))) };
}
Atom scriptPoint(MethodEnv* env, anim::Point p) { return ctl::newPoint(env, p.x, p.y); }

// The path's segments, built from the records kept in `m_vecPath`, read against the target.
struct Path {
    // Declared before the segments on purpose: members are destroyed in reverse order, and the
    // segments were made with a raw pointer to this host.
    std::unique_ptr<anim::AnimatedObject> host;
    // Has the same order as m_vecPath, because InitData kept just the records that made a segment.
    // GetSegmentAndPositionAtLength uses an index found here to pick its record there.
    std::vector<std::unique_ptr<anim::Segment>> segments;
};

// Builds the whole path anew at each call, so the caller gets segments read against the target as
// it is now. Nothing is cached: a method that needs several answers should build one Path and pass
// it on, as the value setter does.
Path pathOf(MethodEnv* env, BaseObject* self)
{
    Path path;
    Atom owner = pathFields(env, self)->m_oTarget;
    path.host = anim::scriptAnimatedObject(env, owner);
    Atom records = kit::A(pathFields(env, self)->m_vecPath);
    uint32_t count = present(records) ? kit::lengthOf(env, records) : 0;
    anim::runScriptAnimation(env, [&] {
        for (uint32_t i = 0; i < count; ++i) {
            // Without a target the segment is made with a null host, although the host object
            // itself has been created.
            auto segment = anim::makeSegment(
                present(owner) ? path.host.get() : nullptr, anim::scriptSegmentData(env, kit::itemOf(env, records, i)));
            // The same test as in InitData. Dropping a record here that was kept there would shift
            // the indexes shared with m_vecPath.
            if (segment)
                path.segments.push_back(std::move(segment));
        }
    });
    // Handing the path out moves only the owning pointers. The host stays at its heap address, so
    // the pointers the segments hold to it remain valid.
    return path;
}

// The segment a distance along the path falls on, and the distance along that segment.
struct Place {
    // Index into Path::segments, below its size.
    size_t index;
    // Distance from the start of that segment, held between 0 and the segment's own length.
    double position;
};

// Walks the segments, taking off their lengths until the rest falls inside one. With lengths 100
// and 50, a length of 120 gives index 1 and position 20; 100 gives index 1 and position 0, since a
// joint belongs to the later segment; 170 gives index 1 and position 50; -5 gives index 0 and
// position 0.
Place placeAt(MethodEnv* env, const Path& path, double length)
{
    // An empty path ends in a script TypeError here, before the code below reads the first
    // segment.
    if (path.segments.empty())
        env->toplevel()->throwTypeError(kNullObjectAccess);
    size_t index = 0;
    double before = 0;
    // The first condition stops the walk at the last segment, so a length beyond the end stays
    // there and is cut to its end below. A segment of length 0 before the last is stepped over.
    while (index + 1 < path.segments.size() && before + path.segments[index]->length() <= length) {
        before += path.segments[index]->length();
        ++index;
    }
    double own = path.segments[index]->length();
    // The remainder is limited at both ends: a negative length becomes the start of the first
    // segment, and one past the end becomes the end of the last.
    return { index, ctl::scriptMax(0, ctl::scriptMin(own, length - before)) };
}

// Finds the place first, then asks that segment for its point. The result is empty when the
// segment gives no point, which callers have to test; an empty path throws in placeAt.
std::optional<anim::Point> pointAt(MethodEnv* env, const Path& path, double length)
{
    Place place = placeAt(env, path, length);
    std::optional<anim::Point> p;
    anim::runScriptAnimation(env, [&] { p = path.segments[place.index]->pointAtPosition(place.position); });
    return p;
}

// The raw offset is the point of the path the object now stands on, counted from where the object
// was when the path was last reset. New positions are applied as differences from it.
anim::Point rawOffset(MethodEnv* env, BaseObject* self)
{
    return pointOf(env, kit::A(pathFields(env, self)->m_ptRawOffset));
}
// Changes the record alone, not the object. A caller that wants the object to follow must read the
// old offset first and pass the difference to moveBy; ResetPosition and SetResumeData leave the
// object where it is.
void setRawOffset(MethodEnv* env, BaseObject* self, anim::Point p)
{
    kit::store(self, &pathFields(env, self)->m_ptRawOffset, scriptPoint(env, p));
}

// The object moves by `d`, and the reference point with it.
void moveBy(MethodEnv* env, BaseObject* self, anim::Point d)
{
    Atom me = self->toAtom();
    Atom last = kit::get(env, Member::qxDragPath_LastPos, me);
    // A missing reference point stays missing. The first press then takes the object's centre
    // where it stands by that time, including moves made before it.
    if (present(last))
        kit::set(env, Member::qxDragPath_LastPos, me,
            ctl::newPoint(env, kit::toNumber(kit::fieldOf(env, last, TAPESTRY_SLOT(api::PointInstanceSlots, x))) + d.x,
                kit::toNumber(kit::fieldOf(env, last, TAPESTRY_SLOT(api::PointInstanceSlots, y))) + d.y));
    Atom owner = pathFields(env, self)->m_oTarget;
    // The step is added to the present coordinates, so a place the object got by other means is
    // kept and merely shifted.
    kit::set(env, Member::qxStageObject_x, owner,
        kit::num(env, kit::toNumber(kit::get(env, Member::qxSpriteBase_x, owner)) + d.x));
    kit::set(env, Member::qxStageObject_y, owner,
        kit::num(env, kit::toNumber(kit::get(env, Member::qxSpriteBase_y, owner)) + d.y));
}

// The target's rotation centre on the stage.
Atom centreOnStage(MethodEnv* env, BaseObject* self)
{
    // RotateXPos and RotateYPos are in the target's own coordinates. They are converted to stage
    // coordinates because the LastPos setter expects those.
    Atom owner = pathFields(env, self)->m_oTarget;
    return kit::call(env, api::Member::DisplayObject_localToGlobal, owner,
        ctl::newPoint(env, kit::toNumber(kit::get(env, Member::qxSprite_RotateXPos, owner)),
            kit::toNumber(kit::get(env, Member::qxSprite_RotateYPos, owner))));
}

Atom slideContainer(MethodEnv* env, BaseObject* self)
{
    // Any absent container comes back as null, the one case in which LastPos is kept in stage
    // coordinates and no slide scale is applied.
    Atom container = kit::get(env, Member::qxStageObject_SlideContainer, pathFields(env, self)->m_oTarget);
    return present(container) ? container : nullObjectAtom;
}

void releaseTarget(MethodEnv* env, BaseObject* self)
{
    // The target's handler for a release outside it is called with no event, for the cases where
    // the object leaves the stage or its slide jumps without a pointer release.
    kit::call(env, Member::qxStageObject_HandleReleaseOutside, pathFields(env, self)->m_oTarget, nullObjectAtom);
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
    kit::storeCoerced(self, &pathFields(env, self)->m_oTarget, owner);
    kit::storeCoerced(self, &pathFields(env, self)->m_dataDragPath, data);
    // InitData pushes into this array, and the value and drag code read the two points below
    // without testing them, so all three must exist before InitData is called.
    kit::store(self, &pathFields(env, self)->m_vecPath, kit::newArray(env));
    kit::store(self, &pathFields(env, self)->m_ptRawOffset, ctl::newPoint(env, 0, 0));
    kit::store(self, &pathFields(env, self)->m_ptLastMouse, ctl::newPoint(env, 0, 0));
    kit::call(env, Member::qxDragPath_InitData, me);
    // Can be read only after InitData, which fills m_strBindTo from the data.
    std::u16string bindTo = so::textOf(env, kit::A(pathFields(env, self)->m_strBindTo));
    if (!bindTo.empty() && present(owner)) {
        // The listeners in this block are added only when the variable is found. An unbound path
        // is therefore not reset by stage or transition events and relies on its first press for
        // the reference point.
        Atom found = kit::call(env, Member::qxObjectSprite_GetVariable, owner, kit::textAtom(env, bindTo), trueAtom);
        if (present(found)) {
            kit::storeCoerced(self, &pathFields(env, self)->m_oVariable, found);
            ctl::controlListen(
                env, found, ctl::kVariableChangedEvent, pathHandler(env, self, Member::qxDragPath_OnVariableChanged));
            ctl::controlListen(
                env, owner, "addedToStage", pathHandler(env, self, Member::qxDragPath_OnTargetAddedToStage));
            ctl::controlListen(
                env, owner, "removedFromStage", pathHandler(env, self, Member::qxDragPath_OnTargetRemovedFromStage));
            ctl::controlListen(
                env, owner, kTransitionComplete, pathHandler(env, self, Member::qxDragPath_OnTargetAnimationComplete));
            // A transition of the parent can end as well as one of the target. Both arrive at the
            // same handler, which looks at the event's Origin.
            ctl::controlListen(env, kit::get(env, Member::qxObjectSprite_ObjectParent, owner), kTransitionComplete,
                pathHandler(env, self, Member::qxDragPath_OnTargetAnimationComplete));
        }
    }
    // Outside the block above, because an unbound path can be dragged too and has to be released
    // when the slide jumps.
    if (present(owner))
        ctl::controlListen(env, kit::get(env, Member::qxStageObject_SlideOwner, owner), "onbeforeslidejump",
            pathHandler(env, self, Member::qxDragPath_OnTargetSlideJump));
}

void qxDragPath_InitData(BaseObject* self, MethodEnv* env)
{
    // Turns the course data into the fields that the value mapping and the drag use. It adds to
    // m_vecPath without clearing it, so it counts on the empty array from the constructor.
    Atom data = pathFields(env, self)->m_dataDragPath;
    double start = pathNumber(env, data, TAPESTRY_SLOT(PathRecord, startvalue));
    // A missing start value counts as 0, whereas a missing end value stays NaN and makes the range
    // NaN.
    if (std::isnan(start))
        start = 0;
    double end = pathNumber(env, data, TAPESTRY_SLOT(PathRecord, endvalue));
    pathFields(env, self)->m_nStartValue = start;
    pathFields(env, self)->m_nEndValue = end;
    // The limits are put in order for clamping, while the start value and the signed range keep
    // the direction. Start 10 and end 0 give limits 0 and 10 and a range of -10.
    pathFields(env, self)->m_nMinValue = ctl::scriptMin(start, end);
    pathFields(env, self)->m_nMaxValue = ctl::scriptMax(start, end);
    double range = end - start;
    pathFields(env, self)->m_nVarRange = range;
    kit::storeString(self, &pathFields(env, self)->m_strBindTo,
        kit::newText(env, so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(PathRecord, bindto)))));
    pathFields(env, self)->m_bLiveUpdating
        = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(PathRecord, liveupdating)));
    pathFields(env, self)->m_bSnap = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(PathRecord, snap)));

    // The records whose type makes a segment, and their lengths; another type is skipped.
    Atom records = kit::fieldIfAny(env, data, TAPESTRY_SLOT(PathRecord, path));
    Atom kept = kit::A(pathFields(env, self)->m_vecPath);
    Atom owner = pathFields(env, self)->m_oTarget;
    auto host = anim::scriptAnimatedObject(env, owner);
    double total = 0;
    uint32_t count = present(records) ? kit::lengthOf(env, records) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, records, i);
        if (!present(record))
            continue;
        std::unique_ptr<anim::Segment> segment;
        anim::runScriptAnimation(env, [&] {
            segment = anim::makeSegment(present(owner) ? host.get() : nullptr, anim::scriptSegmentData(env, record));
        });
        if (!segment)
            continue;
        // Only kept records add to the total, so m_nTotalLength describes the same segments that
        // pathOf builds later.
        total += segment->length();
        kit::push(env, kept, record);
    }
    pathFields(env, self)->m_nTotalLength = total;
    double increment = pathNumber(env, data, TAPESTRY_SLOT(PathRecord, increment));
    pathFields(env, self)->m_nIncrement = increment;
    // One step of the value expressed as distance along the path: an increment of 2 over a range
    // of 10 on a path of 300 gives 60. A falling range makes it negative, and a range of 0 gives
    // no finite number, so UpdateTargetPosition tests it before use.
    pathFields(env, self)->m_nSnapInterval = increment * total / range;
}

// ---- the value ----

double qxDragPath_Value_get(BaseObject* self, MethodEnv* env)
{
    // Maps distance to value linearly. With start 0, range 10 and total 300, a current length of
    // 150 gives 5; with start 10 and range -10, a length of 75 gives 7.5. The result then goes
    // through AdjustValue, so readers get the stepped and limited value.
    double mapped = pathFields(env, self)->m_nStartValue
        + pathFields(env, self)->m_nCurrentLength / pathFields(env, self)->m_nTotalLength
            * pathFields(env, self)->m_nVarRange;
    return kit::toNumber(kit::call(env, Member::qxDragPath_AdjustValue, self->toAtom(), kit::num(env, mapped)));
}

// The object moves to the point the value stands for; the value is taken as given.
void qxDragPath_Value_set(BaseObject* self, double value, MethodEnv* env)
{
    double range = pathFields(env, self)->m_nVarRange;
    // Keeps a range of 0 away from the division below; the object and all fields stay as they
    // were.
    if (!ctl::isStep(range))
        return;
    // The inverse of the getter: with start 0, range 10 and total 300, the value 5 becomes the
    // length 150. It is not limited here, as placeAt does that.
    double length = (value - pathFields(env, self)->m_nStartValue) / range * pathFields(env, self)->m_nTotalLength;
    Path path = pathOf(env, self);
    std::optional<anim::Point> p = pointAt(env, path, length);
    if (!p)
        return;
    // The old offset must be read before it is overwritten, since the object moves by the
    // difference. Going from (30, 0) to (150, 0) moves it by 120.
    anim::Point before = rawOffset(env, self);
    setRawOffset(env, self, *p);
    Place place = placeAt(env, path, length);
    pathFields(env, self)->m_nCurrentLength = path.segments[place.index]->distanceForPoint(*p);
    anim::Point d { p->x - before.x, p->y - before.y };
    moveBy(env, self, d);
}

double qxDragPath_AdjustValue(BaseObject* self, double value, MethodEnv* env)
{
    // The unordered start value is passed along with the ordered limits, so a falling range works
    // as well as a rising one.
    return ctl::adjustToStep(value, pathFields(env, self)->m_nStartValue, pathFields(env, self)->m_nIncrement,
        pathFields(env, self)->m_nMinValue, pathFields(env, self)->m_nMaxValue);
}

// ---- the segment walk ----

Atom qxDragPath_GetSegmentAndPositionAtLength(BaseObject* self, double length, MethodEnv* env)
{
    // Gives script code an object with the segment's record and the distance along it; an empty
    // path throws.
    Path path = pathOf(env, self);
    Place place = placeAt(env, path, length);
    Atom out = kit::newPlainObject(env);
    // The course record is returned, not the built segment, because the built one is destroyed
    // together with the local path.
    kit::setDynamicProperty(env, out, "segment",
        kit::itemOf(env, kit::A(pathFields(env, self)->m_vecPath), static_cast<uint32_t>(place.index)));
    kit::setDynamicProperty(env, out, "position", kit::num(env, place.position));
    return out;
}

tapestry::PointObject* qxDragPath_GetPointAtLength(BaseObject* self, double length, MethodEnv* env)
{
    // The temporary path lives until the end of this statement, and the point is a copy, so
    // nothing refers to the path afterwards. Null means the segment gave no point.
    std::optional<anim::Point> p = pointAt(env, pathOf(env, self), length);
    return p ? static_cast<tapestry::PointObject*>(atomObject(scriptPoint(env, *p))) : nullptr;
}

double qxDragPath_GetAngleAtLength(BaseObject* self, double length, MethodEnv* env)
{
    Path path = pathOf(env, self);
    Place place = placeAt(env, path, length);
    // The angle is asked for at the distance within the segment, not at the distance along the
    // whole path.
    return path.segments[place.index]->angleAtPosition(place.position);
}

// ---- the reference point ----

tapestry::PointObject* qxDragPath_LastPos_get(BaseObject* self, MethodEnv* env)
{
    // The field holds the point in the slide container's coordinates, but callers get it in stage
    // coordinates. A slide that has been moved or scaled on the stage in between thus carries the
    // reference point along.
    Atom kept = kit::A(pathFields(env, self)->m_ptLastPos);
    if (!present(kept))
        return nullptr;
    Atom container = slideContainer(env, self);
    // Without a container the kept object itself is returned. moveBy builds a new point from it
    // instead of changing it.
    Atom global = present(container) ? kit::call(env, api::Member::DisplayObject_localToGlobal, container, kept) : kept;
    return static_cast<tapestry::PointObject*>(atomObject(global));
}

void qxDragPath_LastPos_set(BaseObject* self, tapestry::PointObject* value, MethodEnv* env)
{
    // Clearing the point makes the next press take the object's centre again.
    if (!value) {
        kit::storeObject(self, &pathFields(env, self)->m_ptLastPos, nullptr);
        return;
    }
    Atom container = slideContainer(env, self);
    // Takes stage coordinates, the reverse of the getter. Without a container the point is cloned,
    // so a later change to the caller's object does not reach the field.
    kit::storeCoerced(self, &pathFields(env, self)->m_ptLastPos,
        present(container) ? kit::call(env, api::Member::DisplayObject_globalToLocal, container, value->toAtom())
                           : kit::call(env, api::Member::Point_clone, value->toAtom()));
}

void qxDragPath_ResetPosition(BaseObject* self, MethodEnv* env)
{
    // Makes the object's present place the origin of the path. The offset must be 0 and the
    // reference point fresh before the last call, because the bound variable then moves the object
    // by the difference from that offset. Without a bound variable the last call does nothing.
    Atom me = self->toAtom();
    setRawOffset(env, self, { 0, 0 });
    kit::set(env, Member::qxDragPath_LastPos, me, centreOnStage(env, self));
    kit::call(env, Member::qxDragPath_UpdateValueToMatchLinkedVariable, me);
}

// ---- dragging ----

// The press: where on the object it was grabbed, turned into stage orientation; a path that has
// no reference point yet takes the object's centre at this press.
void qxDragPath_StartDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom owner = pathFields(env, self)->m_oTarget;
    if (!point || !present(owner))
        env->toplevel()->throwTypeError(kNullObjectAccess);
    // The press in the target's own coordinates; taking off the rotation centre leaves the vector
    // from that centre to the grabbed spot.
    Atom local = kit::call(env, api::Member::DisplayObject_globalToLocal, owner, point->toAtom());
    Atom grab = ctl::newPoint(env,
        kit::toNumber(kit::fieldOf(env, local, TAPESTRY_SLOT(api::PointInstanceSlots, x)))
            - kit::toNumber(kit::get(env, Member::qxSprite_RotateXPos, owner)),
        kit::toNumber(kit::fieldOf(env, local, TAPESTRY_SLOT(api::PointInstanceSlots, y)))
            - kit::toNumber(kit::get(env, Member::qxSprite_RotateYPos, owner)));
    // Pointer positions are in stage directions, so the vector is turned by the target's global
    // rotation. On an object rotated by 90 degrees, (10, 0) becomes (0, 10).
    Atom turn = kit::construct(env, api::Type::Matrix);
    kit::call(env, api::Member::Matrix_rotate, turn,
        kit::num(env, kit::toNumber(kit::get(env, Member::qxSprite_GlobalRotation, owner)) * ctl::kDegreeMultiplier));
    kit::storeCoerced(
        self, &pathFields(env, self)->m_ptTargetOffset, kit::call(env, api::Member::Matrix_transformPoint, turn, grab));
    // Later presses keep the existing point, which moveBy has moved along with the object.
    if (!present(kit::A(pathFields(env, self)->m_ptLastPos)))
        kit::set(env, Member::qxDragPath_LastPos, me, centreOnStage(env, self));
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, owner);
    // The stage is remembered so that RemoveListener can still reach it when the target has
    // already left.
    kit::storeCoerced(self, &pathFields(env, self)->m_oTargetStage, present(stage) ? stage : nullObjectAtom);
    if (present(stage))
        ctl::controlListen(env, stage, "enterFrame", pathHandler(env, self, Member::qxDragPath_OnTargetMouseMove));
}

// Once a frame while dragging; a pointer that has not moved changes nothing.
void qxDragPath_OnTargetMouseMove(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = pathFields(env, self)->m_oTargetStage;
    if (!present(stage))
        stage = kit::get(env, api::Member::DisplayObject_stage, pathFields(env, self)->m_oTarget);
    if (!present(stage))
        return;
    anim::Point p { kit::toNumber(kit::get(env, api::Member::DisplayObject_mouseX, stage)),
        kit::toNumber(kit::get(env, api::Member::DisplayObject_mouseY, stage)) };
    // Compares with the last sample handled, which starts as (0, 0) and is not reset by a new
    // press.
    if (pointOf(env, kit::A(pathFields(env, self)->m_ptLastMouse)) == p)
        return;
    // Stored before the update, so the same pointer position is not handled again in the next
    // frame.
    kit::store(self, &pathFields(env, self)->m_ptLastMouse, scriptPoint(env, p));
    // Passing false leaves writing the variable to the live updating setting.
    kit::call(env, Member::qxDragPath_UpdateTargetPosition, self->toAtom(), scriptPoint(env, p), falseAtom);
}

// The pointer (less the grab offset) moved by as much as it moved from the reference point, put
// onto the first segment (snapped when snapping is on), in slide units.
void qxDragPath_UpdateTargetPosition(BaseObject* self, tapestry::PointObject* point, bool force, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom grab = kit::A(pathFields(env, self)->m_ptTargetOffset);
    Atom last = kit::get(env, Member::qxDragPath_LastPos, me);
    // The grab offset and the reference point come from StartDrag, so this cannot run before a
    // press has been handled.
    if (!point || !present(grab) || !present(last))
        env->toplevel()->throwTypeError(kNullObjectAccess);
    anim::Point p = pointOf(env, point->toAtom()), g = pointOf(env, grab), l = pointOf(env, last);
    anim::Point before = rawOffset(env, self);
    // The pointer less the grab offset is where the centre should be, and its distance from the
    // reference point is the move wanted. At a scale of 1, with offset 50, pointer 320, grab 10
    // and reference 300, the candidate is 50 + 10 = 60.
    anim::Point c { before.x + (p.x - g.x - l.x), before.y + (p.y - g.y - l.y) };
    double scale = 1;
    Atom container = slideContainer(env, self);
    if (present(container))
        scale = kit::toNumber(
            kit::get(env, Member::qxWindow_SlideScale, kit::get(env, Member::qxSlide_Window, container)));
    c.x /= scale;
    c.y /= scale;
    double interval = pathFields(env, self)->m_nSnapInterval;
    // Snapping needs both the flag and a usable interval. Otherwise the segment is given NaN in
    // place of an interval.
    bool snapping = (pathFields(env, self)->m_bSnap != 0) && ctl::isStep(interval);
    Path path = pathOf(env, self);
    if (path.segments.empty())
        env->toplevel()->throwTypeError(kNullObjectAccess);
    std::optional<anim::Point> placed;
    anim::runScriptAnimation(env, [&] { placed = path.segments[0]->dragPoint(c, snapping ? interval : NAN); });
    if (!placed)
        env->toplevel()->throwTypeError(kNullObjectAccess);
    setRawOffset(env, self, *placed);
    // Set before the variable is written below, because the Value getter works from this length.
    pathFields(env, self)->m_nCurrentLength = path.segments[0]->distanceForPoint(*placed);
    // A drag that ends on the same point moves nothing, yet it can still write the variable below.
    if (!(*placed == before))
        moveBy(env, self, { placed->x - before.x, placed->y - before.y });
    // With live updating off, the variable is written only by the forced update that StopDrag
    // makes.
    if ((pathFields(env, self)->m_bLiveUpdating != 0) || force)
        kit::call(env, Member::qxDragPath_UpdateVariableValue, me);
}

void qxDragPath_StopDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The frame listener goes first, then the final position is applied and written to the
    // variable, and the drag end is announced last, when the variable already holds its final
    // value. Without a point the object stays at its last position and no final write is made.
    kit::call(env, Member::qxDragPath_RemoveListener, me);
    if (point)
        kit::call(env, Member::qxDragPath_UpdateTargetPosition, me, point->toAtom(), trueAtom);
    ctl::dispatchDragEnd(env, pathFields(env, self)->m_oTarget);
}

void qxDragPath_RemoveListener(BaseObject* self, MethodEnv* env)
{
    // Works on the stage kept by StartDrag, not on the target's present one, which may be gone by
    // now.
    ctl::controlUnlisten(env, pathFields(env, self)->m_oTargetStage, "enterFrame",
        pathHandler(env, self, Member::qxDragPath_OnTargetMouseMove));
}

// ---- the bound variable ----

void qxDragPath_UpdateVariableValue(BaseObject* self, MethodEnv* env)
{
    // Writes what the Value getter returns, that is, the stepped and limited value. The path
    // listens to the same variable, so its own change handler is handed over with the write.
    Atom bound = pathFields(env, self)->m_oVariable;
    if (present(bound))
        ctl::writeBoundVariable(env, bound,
            kit::num(env, kit::toNumber(kit::get(env, Member::qxDragPath_Value, self->toAtom()))),
            pathHandler(env, self, Member::qxDragPath_OnVariableChanged));
}

void qxDragPath_UpdateValueToMatchLinkedVariable(BaseObject* self, MethodEnv* env)
{
    Atom bound = pathFields(env, self)->m_oVariable;
    if (!present(bound))
        return;
    // Before its first arrival on the stage the object has neither a stage nor a hiding position,
    // and nothing is done; OnTargetAddedToStage places it later. After a removal the kept position
    // lets the object follow the variable while it is away.
    if (!present(kit::get(env, api::Member::DisplayObject_stage, pathFields(env, self)->m_oTarget))
        && !present(kit::A(pathFields(env, self)->m_ptHidingPos)))
        return;
    Atom me = self->toAtom();
    Atom held = kit::get(env, Member::qxVariable_Value, bound);
    Atom adjusted = kit::call(env, Member::qxDragPath_AdjustValue, me, kit::num(env, kit::toNumber(held)));
    // Must come before the write back, which reads the value from the object's new place. If the
    // variable holds 14 and the limits are 0 and 10, the object goes to the end and 10 is written
    // back.
    kit::set(env, Member::qxDragPath_Value, me, adjusted);
    // A loose comparison: a variable holding the text "5" matches the number 5 and is not
    // rewritten.
    if (!kit::looseEquals(env, held, adjusted))
        kit::call(env, Member::qxDragPath_UpdateVariableValue, me);
}

void qxDragPath_OnVariableChanged(BaseObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxDragPath_UpdateValueToMatchLinkedVariable, self->toAtom());
}

// ---- the stage, transitions and slide jumps ----

void qxDragPath_OnTargetRemovedFromStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Remembers the place the object left, which OnTargetAddedToStage compares with the place it
    // returns to, then lets go of a drag that may be under way.
    Atom owner = pathFields(env, self)->m_oTarget;
    kit::store(self, &pathFields(env, self)->m_ptHidingPos,
        ctl::newPoint(env, kit::toNumber(kit::get(env, Member::qxSpriteBase_x, owner)),
            kit::toNumber(kit::get(env, Member::qxSpriteBase_y, owner))));
    releaseTarget(env, self);
}

// Back where it left, nothing changes; moved while away (or resumed), the path restarts where the
// object now is and the bound variable places it.
void qxDragPath_OnTargetAddedToStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom owner = pathFields(env, self)->m_oTarget;
    Atom hiding = kit::A(pathFields(env, self)->m_ptHidingPos);
    bool resumed = (pathFields(env, self)->m_bResumed != 0);
    anim::Point here { kit::toNumber(kit::get(env, Member::qxSpriteBase_x, owner)),
        kit::toNumber(kit::get(env, Member::qxSpriteBase_y, owner)) };
    if (!resumed && present(hiding) && pointOf(env, hiding) == here)
        return;
    // Going to the start value first takes the existing offset out of the object's position. If
    // the resumed offset is (40, 0) and the path starts at (0, 0), the object moves by -40, and
    // ResetPosition then takes that place as the origin. An object moved while away skips this,
    // and its new place becomes the origin.
    if (resumed || !present(hiding))
        kit::set(env, Member::qxDragPath_Value, me, kit::num(env, pathFields(env, self)->m_nStartValue));
    kit::call(env, Member::qxDragPath_ResetPosition, me);
    // Cleared once the object is placed, so that each later return is judged by the removal just
    // before it.
    kit::storeObject(self, &pathFields(env, self)->m_ptHidingPos, nullptr);
    pathFields(env, self)->m_bResumed = false;
}

void qxDragPath_OnTargetAnimationComplete(BaseObject* self, Atom event, MethodEnv* env)
{
    Atom origin = kit::get(env, Member::qxActionEvent_Origin, event);
    // An event whose origin is not a stage object says nothing about the target's position and is
    // ignored.
    if (!kit::isInstanceOf(env, origin, ClassNumber::qxStageObject))
        return;
    Atom animation = kit::get(env, Member::qxStageObject_Animation, origin);
    Atom effect = kit::get(env, Member::qxStageObject_AnimationObject, origin);
    bool appears = present(effect) && mvmplus::atomToBoolean(kit::get(env, Member::qxAnimation_Appear, effect));
    // An appearing effect with no Animation set does not restart the path.
    if (!present(animation) && appears)
        return;
    Atom me = self->toAtom();
    // Back to the path's start before the reset, so that the start becomes the origin and not the
    // point reached so far.
    kit::set(env, Member::qxDragPath_Value, me, kit::num(env, pathFields(env, self)->m_nStartValue));
    kit::call(env, Member::qxDragPath_ResetPosition, me);
}

void qxDragPath_OnTargetSlideJump(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    releaseTarget(env, self);
}

// ---- resume data and the end ----

// The raw offset as two numbers of two digits each.
String* qxDragPath_GetResumeData(BaseObject* self, MethodEnv* env)
{
    // Converting to whole numbers drops fractions, so 40.7 is saved as 40. SetResumeData must read
    // x and y in this same order.
    anim::Point raw = rawOffset(env, self);
    std::u16string out;
    for (double n : { raw.x, raw.y })
        out += so::textOf(env,
            kit::callStatic(env, Member::qxChunk_static_Base10toN, kit::Ai(env, doubleToInt32(n)), kit::Ai(env, 2)));
    return kit::newText(env, out);
}

// The raw offset from the first four digits; the object moves back by it when it next comes onto
// the stage.
String* qxDragPath_SetResumeData(BaseObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? kit::textOf(env, stringAtom(text)) : u"";
    // The test of the start position is needed because substr throws beyond the end; a text that
    // is too short gives an empty part instead.
    auto digits = [&](size_t from) {
        std::u16string part = from < all.size() ? all.substr(from, 2) : u"";
        return kit::toNumber(kit::callStatic(env, Member::qxChunk_static_BaseNto10, kit::textAtom(env, part)));
    };
    setRawOffset(env, self, { digits(0), digits(2) });
    // Tells OnTargetAddedToStage that the offset came from saved data, so it does not return early
    // there.
    pathFields(env, self)->m_bResumed = true;
    // Hands back what follows its own four characters for the next reader. The count must match
    // what GetResumeData writes.
    return kit::newText(env, all.size() > 4 ? all.substr(4) : u"");
}

void qxDragPath_Destroy(BaseObject* self, MethodEnv* env)
{
    // Takes off what the constructor and StartDrag may have put on, without checking whether a
    // variable was ever found or a drag ever started.
    kit::call(env, Member::qxDragPath_RemoveListener, self->toAtom());
    Atom owner = pathFields(env, self)->m_oTarget;
    ctl::controlUnlisten(env, pathFields(env, self)->m_oVariable, ctl::kVariableChangedEvent,
        pathHandler(env, self, Member::qxDragPath_OnVariableChanged));
    ctl::controlUnlisten(env, owner, "addedToStage", pathHandler(env, self, Member::qxDragPath_OnTargetAddedToStage));
    ctl::controlUnlisten(
        env, owner, "removedFromStage", pathHandler(env, self, Member::qxDragPath_OnTargetRemovedFromStage));
    ctl::controlUnlisten(
        env, owner, kTransitionComplete, pathHandler(env, self, Member::qxDragPath_OnTargetAnimationComplete));
    // The parent and the slide owner are read from the target, so the rest needs one. They are
    // looked up afresh, not remembered from the constructor, so Destroy has to run while the
    // target still has them.
    if (!present(owner))
        return;
    ctl::controlUnlisten(env, kit::get(env, Member::qxObjectSprite_ObjectParent, owner), kTransitionComplete,
        pathHandler(env, self, Member::qxDragPath_OnTargetAnimationComplete));
    ctl::controlUnlisten(env, kit::get(env, Member::qxStageObject_SlideOwner, owner), "onbeforeslidejump",
        pathHandler(env, self, Member::qxDragPath_OnTargetSlideJump));
}

} // namespace mvmplus::courseplayer::compiled
