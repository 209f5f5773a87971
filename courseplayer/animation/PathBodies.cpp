// The compiled bodies of the path side: the rotation point, the line and curve segments (their
// geometry the engine's, shared with a motion path they are added to) and the motion path of a
// move action, stepped by the object's slide manager.

#include "courseplayer/animation/ScriptSegments.h"
#include "courseplayer/animation/TweenScripting.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"

namespace mvmplus::courseplayer::compiled {

using namespace tweenscript;

// ---- qxRotationPoint ----

void qxRotationPoint_constructor(tapestry::PointObject* self, double x, double y, MethodEnv* env)
{
    // Rotation belongs to this class and starts at 0; x and y go to the base constructor.
    kit::slots<qxRotationPointInstanceSlots>(env, self)->m_nRotation = 0;
    kit::constructBase(env, self, { kit::num(env, x), kit::num(env, y) });
}

void qxRotationPoint_classInit(ClassClosure*, MethodEnv*) { }

double qxRotationPoint_rotation_get(tapestry::PointObject* self, MethodEnv* env)
{
    return kit::slots<qxRotationPointInstanceSlots>(env, self)->m_nRotation;
}

void qxRotationPoint_rotation_set(tapestry::PointObject* self, double value, MethodEnv* env)
{
    kit::slots<qxRotationPointInstanceSlots>(env, self)->m_nRotation = value;
}

// Makes a new rotation point at the same x and y. The rotation starts at 0 even when the point
// passed in is itself a rotation point with another angle. Null raises a null-object error.
tapestry::PointObject* qxRotationPoint_static_Convert(ClassClosure*, tapestry::PointObject* p, MethodEnv* env)
{
    if (!p)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom made = kit::construct(
        env, ClassNumber::qxRotationPoint, { kit::num(env, p->m_slots.x), kit::num(env, p->m_slots.y) });
    return static_cast<tapestry::PointObject*>(atomObject(made));
}

// ---- qxSegment and its kinds ----

void qxSegment_classInit(ClassClosure*, MethodEnv*) { }

// Clears the fields, runs the base constructor, stores target and debug graphics, creates the
// native state and only then reads the data. InitData uses both the target and the state, so it
// has to come last.
void qxSegment_constructor(BaseObject* self, Atom target, Atom data, Atom debug, MethodEnv* env)
{
    auto* f = segmentFields(self, env);
    storeObject(self, &f->m_ptAnchorA, nullptr);
    storeObject(self, &f->m_ptAnchorB, nullptr);
    storeAtom(self, &f->m_dataPositionSegment, nullObjectAtom);
    storeAtom(self, &f->m_oSegmentState, nullObjectAtom);
    kit::constructBase(env, self, {});
    f = segmentFields(self, env);
    storeAtom(self, &f->m_oTarget, kit::isNothing(target) ? nullObjectAtom : target);
    storeAtom(self, &segmentFields(self, env)->m_grDebug, kit::isNothing(debug) ? nullObjectAtom : debug);
    auto state = std::make_unique<SegmentState>(env, segmentFields(self, env)->m_oTarget);
    // A plain base segment stands in until InitData makes the real one, so the geometry methods
    // have an engine object to ask even when no data was given.
    state->segment = std::make_shared<BaseSegment>();
    storeAtom(self, &segmentFields(self, env)->m_oSegmentState, keepState(env, std::move(state)));
    // Any value that converts to false, such as null or undefined, leaves the segment without data
    // and skips InitData.
    if (mvmplus::atomToBoolean(data)) {
        storeAtom(self, &segmentFields(self, env)->m_dataPositionSegment, data);
        qxSegment_InitData(self, env);
    }
}

namespace {

// The red debug line of a line segment on the graphics it was given.
void drawDebugLine(MethodEnv* env, Atom graphics, anim::Point a, anim::Point b)
{
    // Thickness 1, fully opaque, no pixel hinting, normal scaling, and a miter limit of 3. The
    // null caps and joints leave the platform's defaults.
    kit::call(env, P::Graphics_lineStyle, graphics, kit::num(env, 1), kit::num(env, 0xFF0000), kit::num(env, 1),
        falseAtom, kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
    kit::call(env, P::Graphics_moveTo, graphics, kit::num(env, a.x), kit::num(env, a.y));
    kit::call(env, P::Graphics_lineTo, graphics, kit::num(env, b.x), kit::num(env, b.y));
}

// The script face of a curve's distance table: a record of CurvePoint, Distance and Time per step.
Atom distanceTable(MethodEnv* env, const anim::BezierSegment& curve)
{
    // Builds new script objects from the engine's records in the same order, so entry i here
    // belongs to record i there. GetPointAtPosition relies on that.
    Atom table = kit::newArray(env);
    for (const anim::BezierSegment::DistanceRecord& record : curve.distances()) {
        Atom entry = kit::newPlainObject(env);
        kit::setDynamicProperty(env, entry, "CurvePoint", makePoint(env, record.curvePoint.x, record.curvePoint.y));
        kit::setDynamicProperty(env, entry, "Distance", kit::num(env, record.distance));
        kit::setDynamicProperty(env, entry, "Time", kit::num(env, record.time));
        kit::push(env, table, entry);
    }
    return table;
}

} // namespace

// Turns the stored record into geometry: the engine makes the segment, then its results are copied
// into the fields that scripts read. A plain qxSegment gets only its two anchors. A later change
// to the engine segment does not reach the copied fields without another call.
void qxSegment_InitData(BaseObject* self, MethodEnv* env)
{
    auto* f = segmentFields(self, env);
    SegmentState* state = stateOf<SegmentState>(f->m_oSegmentState);
    if (!state)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The state outlives the call that created it, so the stage gets the environment of the
    // present call before the engine uses it.
    state->stage.env = env;
    Atom atom = self->toAtom();
    anim::SegmentData record = runEngine(env, [&] { return segmentData(env, f->m_dataPositionSegment); });
    // The kind is the object's class, whatever the record's type says.
    record.type = kit::isInstanceOf(env, atom, ClassNumber::qxCubicBezierSegment) ? u"cubic"
        : kit::isInstanceOf(env, atom, ClassNumber::qxQuadraticBezierSegment)     ? u"quadratic"
        : kit::isInstanceOf(env, atom, ClassNumber::qxLineSegment)                ? u"line"
                                                                                  : u"";
    // Without a target the engine gets null and has only the record to work from.
    anim::AnimatedObject* target = kit::isNothing(f->m_oTarget) ? nullptr : &state->stage;
    // A plain qxSegment keeps the base segment from its constructor as its engine; only the anchor
    // fields are filled here.
    if (record.type.empty()) {
        auto read = [&](const anim::PointData& p) {
            std::optional<anim::Point> point = runEngine(env, [&] { return anim::readPoint(target, p); });
            // An anchor that gives no point is an error here, not a point at 0, 0.
            if (!point)
                env->toplevel()->throwTypeError(kErrorNullObjectAccess);
            return *point;
        };
        anim::Point a = read(record.anchora), b = read(record.anchorb);
        storeObject(self, &segmentFields(self, env)->m_ptAnchorA, pointObject(env, a));
        storeObject(self, &segmentFields(self, env)->m_ptAnchorB, pointObject(env, b));
        return;
    }
    std::shared_ptr<anim::Segment> segment = runEngine(env, [&] { return anim::makeSegment(target, record); });
    // A path that takes this segment shares this engine object. Another InitData makes a new one
    // and does not tell the path, so a segment should have its data before AddSegment is called
    // with it.
    state->segment = segment;
    storeObject(self, &segmentFields(self, env)->m_ptAnchorA, pointObject(env, segment->anchorA()));
    storeObject(self, &segmentFields(self, env)->m_ptAnchorB, pointObject(env, segment->anchorB()));
    // A line also gets its length, angle, bounds and slope, and is the only kind that draws on the
    // debug graphics.
    if (auto* line = dynamic_cast<anim::LineSegment*>(segment.get())) {
        auto* l = kit::slots<qxLineSegmentInstanceSlots>(env, self);
        l->m_nLength = line->length();
        l->m_nAngle = line->angle();
        anim::Rect r = line->bounds();
        Atom rect = kit::construct(env, mvmplus::api::Type::Rectangle, kit::num(env, r.x), kit::num(env, r.y),
            kit::num(env, r.width), kit::num(env, r.height));
        l = kit::slots<qxLineSegmentInstanceSlots>(env, self);
        storeObject(self, &l->m_rectBounds, atomObject(rect));
        Atom slope = makePoint(env, line->slope().x, line->slope().y);
        storeObject(self, &kit::slots<qxLineSegmentInstanceSlots>(env, self)->m_ptSlope, atomObject(slope));
        Atom debug = segmentFields(self, env)->m_grDebug;
        if (!kit::isNothing(debug))
            drawDebugLine(env, debug, line->anchorA(), line->anchorB());
        return;
    }
    // The kind was set above to cubic, quadratic or line, and lines have returned, so what is left
    // is a curve and the cast needs no test.
    auto* curve = static_cast<anim::BezierSegment*>(segment.get());
    Atom control = makePoint(env, curve->controlA().x, curve->controlA().y);
    storeObject(self, &kit::slots<qxBezierSegmentInstanceSlots>(env, self)->m_ptControlA, atomObject(control));
    // Only a cubic curve has a second control point; a quadratic one has no field for it.
    if (auto* cubic = dynamic_cast<anim::CubicBezierSegment*>(curve)) {
        Atom second = makePoint(env, cubic->controlB().x, cubic->controlB().y);
        storeObject(self, &kit::slots<qxCubicBezierSegmentInstanceSlots>(env, self)->m_ptControlB, atomObject(second));
    }
    // Has to follow the assignment of the new engine segment, since it reads the table from there.
    qxBezierSegment_BuildDistances(self, env);
}

// Lets the engine find the place on the segment for a dragged point, with the snap distance passed
// through. The answer is usually a new point, but for a segment of zero length it is the stored
// anchor object, so changing that result changes the segment's field.
tapestry::PointObject* qxSegment_GetDragPoint(
    BaseObject* self, tapestry::PointObject* point, double snap, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    if (!segment)
        return nullptr;
    std::optional<anim::Point> at = pointOf(env, point);
    std::optional<anim::Point> p = runEngine(env, [&] { return segment->dragPoint(at, snap); });
    // A line without length answers its first anchor itself.
    if (p && segment->length() == 0 && *p == segment->anchorA())
        return segmentFields(self, env)->m_ptAnchorA;
    return pointObject(env, p);
}

// Asks the engine for the point at a distance along the segment. For a curve whose table holds
// exactly that distance, the answer is the table's own point object and not a copy, so callers may
// get the same object twice.
tapestry::PointObject* qxSegment_GetPointAtPosition(BaseObject* self, double distance, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    if (!segment)
        return nullptr;
    std::optional<anim::Point> p = runEngine(env, [&] { return segment->pointAtPosition(distance); });
    // A distance on a table record answers that record's own point.
    if (auto* curve = dynamic_cast<anim::BezierSegment*>(segment); curve && p) {
        const auto& records = curve->distances();
        for (size_t i = 0; i < records.size(); ++i) {
            // An exact comparison on purpose: with records at 0, 12.5 and 26, asking for 12.5
            // finds the second, while 12.6 matches none and gets the computed point.
            if (records[i].distance != distance)
                continue;
            Atom table = kit::slots<qxBezierSegmentInstanceSlots>(env, self)->m_arrDistances
                ? kit::slots<qxBezierSegmentInstanceSlots>(env, self)->m_arrDistances->toAtom()
                : nullObjectAtom;
            // The script array is a separate copy that scripts can reach, so it may be absent or
            // shorter than the engine's table. In that case the computed point is used.
            if (kit::isNothing(table) || i >= kit::lengthOf(env, table))
                break;
            Atom stored = kit::dynamicProperty(env, kit::itemOf(env, table, static_cast<uint32_t>(i)), "CurvePoint");
            // An entry whose CurvePoint is not an object also falls back to the computed point.
            if (atomIsObject(stored))
                return static_cast<tapestry::PointObject*>(atomObject(stored));
            break;
        }
    }
    return pointObject(env, p);
}

// Works for lines only. A curve answers 0 before the point is looked at, so a null point raises an
// error on a line but not on a curve.
double qxSegment_GetDistanceForPoint(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    if (!segment || !dynamic_cast<anim::LineSegment*>(segment))
        return 0;
    if (!point)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return segment->distanceForPoint(*pointOf(env, point));
}

double qxSegment_GetAngleAtPosition(BaseObject* self, double distance, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    // The length and angle queries answer 0 when there is no engine segment, where the curve-only
    // methods raise an error.
    return segment ? segment->angleAtPosition(distance) : 0;
}

double qxSegment_GetLength(BaseObject* self, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    return segment ? segment->length() : 0;
}

void qxLineSegment_classInit(ClassClosure* self, MethodEnv*)
{
    auto* s = kit::classSlots<qxLineSegmentClassSlots>(self);
    // The constants are copied from the engine, so scripts and the native geometry work with the
    // same values.
    s->DEGREE_MULTIPLIER = anim::DEGREE_MULTIPLIER;
    s->PI = anim::LineSegment::PI;
    s->HALF_PI = anim::LineSegment::HALF_PI;
    s->PI_AND_A_HALF = anim::LineSegment::PI_AND_A_HALF;
    s->TWO_PI = anim::LineSegment::TWO_PI;
    s->ANGLE_LEEWAY = anim::LineSegment::ANGLE_LEEWAY;
}

void qxLineSegment_constructor(BaseObject* self, Atom target, Atom data, Atom debug, MethodEnv* env)
{
    auto* l = kit::slots<qxLineSegmentInstanceSlots>(env, self);
    // These fields must be cleared before the base constructor runs: that constructor calls
    // InitData when there is data, and InitData fills them. Clearing them afterwards would wipe
    // the result.
    l->m_nLength = l->m_nAngle = 0;
    storeObject(self, &l->m_rectBounds, nullptr);
    storeObject(self, &l->m_ptSlope, nullptr);
    kit::constructBase(env, self, { target, data, debug });
}

// The straight distance between two points, with nothing read from the segment. For 0, 0 and 3, 4
// the differences are -3 and -4, and the root of 9 + 16 is 5.
double qxLineSegment_GetDistance(BaseObject*, tapestry::PointObject* p, tapestry::PointObject* q, MethodEnv* env)
{
    if (!p || !q)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    double dy = p->m_slots.y - q->m_slots.y, dx = p->m_slots.x - q->m_slots.x;
    return std::sqrt(dy * dy + dx * dx);
}

void qxBezierSegment_classInit(ClassClosure*, MethodEnv*) { }

void qxBezierSegment_constructor(
    BaseObject* self, Atom target, Atom data, int32_t precision, Atom debug, MethodEnv* env)
{
    // Cleared ahead of the base constructor, as in the line segment, because InitData stores the
    // control point and the table during that call.
    auto* b = kit::slots<qxBezierSegmentInstanceSlots>(env, self);
    storeObject(self, &b->m_ptControlA, nullptr);
    storeObject(self, &b->m_arrDistances, nullptr);
    b->m_nAccuracy = anim::BezierSegment::kAccuracy;
    // Every caller samples with 10 steps, the table the engine builds; the value is kept as given.
    b->m_nPrecision = precision;
    // The precision is not passed on: the base constructor takes only target, data and debug.
    kit::constructBase(env, self, { target, data, debug });
}

// Copies the engine's table into a new script array; nothing is sampled again. Each call replaces
// the earlier array, so the point objects handed out before are no longer the ones in the table.
// Raises an error when the engine segment is not a curve.
void qxBezierSegment_BuildDistances(BaseObject* self, MethodEnv* env)
{
    auto* curve = dynamic_cast<anim::BezierSegment*>(segmentEngine(self, env));
    if (!curve)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom table = distanceTable(env, *curve);
    storeObject(self, &kit::slots<qxBezierSegmentInstanceSlots>(env, self)->m_arrDistances, atomObject(table));
}

// Hands the search to the engine, between the times tLow and tHigh and from the given start point
// and base distance. The start point is needed, so null raises an error.
tapestry::PointObject* qxBezierSegment_FindPointByDistance(BaseObject* self, double target, double tLow, double tHigh,
    double base, tapestry::PointObject* start, MethodEnv* env)
{
    auto* curve = dynamic_cast<anim::BezierSegment*>(segmentEngine(self, env));
    if (!curve || !start)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return pointObject(env, curve->findPointByDistance(target, tLow, tHigh, base, *pointOf(env, start)));
}

tapestry::PointObject* qxBezierSegment_GetPointAtTime(BaseObject* self, double t, MethodEnv* env)
{
    auto* curve = dynamic_cast<anim::BezierSegment*>(segmentEngine(self, env));
    if (!curve)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return pointObject(env, curve->pointAtTime(t));
}

void qxQuadraticBezierSegment_classInit(ClassClosure*, MethodEnv*) { }

void qxQuadraticBezierSegment_constructor(
    BaseObject* self, Atom target, Atom data, int32_t precision, Atom debug, MethodEnv* env)
{
    // The base constructor takes its arguments as atoms, so the integer is boxed. The order must
    // be that of qxBezierSegment: target, data, precision, debug.
    kit::constructBase(env, self, { target, data, kit::Ai(env, precision), debug });
}

void qxCubicBezierSegment_classInit(ClassClosure*, MethodEnv*) { }

void qxCubicBezierSegment_constructor(
    BaseObject* self, Atom target, Atom data, int32_t precision, Atom debug, MethodEnv* env)
{
    // Cleared first, since InitData may fill it while the base constructor runs.
    storeObject(self, &kit::slots<qxCubicBezierSegmentInstanceSlots>(env, self)->m_ptControlB, nullptr);
    kit::constructBase(env, self, { target, data, kit::Ai(env, precision), debug });
}

// ---- qxMotionPath ----

void qxMotionPath_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxMotionPathClassSlots;
    // These spellings are the values scripts see and pass back, so they are part of the interface.
    // The constructor stores "quadradic" and "easein" as its defaults, and those must stay equal
    // to the entries here.
    const std::pair<String * S::*, const char*> texts[] = { { &S::SEGMENT_QUADRATIC, "quadratic" },
        { &S::SEGMENT_CUBIC, "cubic" }, { &S::SEGMENT_LINE, "line" }, { &S::EASE_BOUNCE, "bounce" },
        { &S::EASE_CIRCULAR, "circular" }, { &S::EASE_CUBIC, "cubic" }, { &S::EASE_EXPONENTIAL, "exponetial" },
        { &S::EASE_LINEAR, "linear" }, { &S::EASE_QUADRATIC, "quadradic" }, { &S::EASE_QUARTIC, "quartic" },
        { &S::EASE_QUINTIC, "quintic" }, { &S::EASE_SINE, "sine" }, { &S::EASE_IN, "easein" },
        { &S::EASE_OUT, "easeout" }, { &S::EASE_INOUT, "easeinout" } };
    for (const auto& [slot, text] : texts)
        kit::storeString(self, &(kit::classSlots<S>(self)->*slot), kit::newText(env, text));
}

// Sets every field to a resting value, then creates the native state, and reads the segments last,
// because InitData adds them to both the script array and the engine path.
void qxMotionPath_constructor(EventDispatcherObject* self, Atom target, Atom segments, Atom debug, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    storeAtom(self, &f->m_vectSegments, nullObjectAtom);
    f->m_nLength = f->m_nCurrentTime = f->m_nTriggerTime = f->m_nStartTime = f->m_nDuration = f->m_nPauseTime = 0;
    f->m_bPaused = false;
    f->m_nEndXPos = f->m_nEndYPos = 0;
    f->m_nPrecision = 10;
    kit::storeString(self, &f->m_strEasing, kit::newText(env, "quadradic"));
    // The easing is held twice, as the name scripts read and as the number UpdateTarget uses. Both
    // start at quadratic and have to agree.
    f->m_clsEasing = static_cast<int32_t>(anim::EasingFamily::Quadratic);
    kit::storeString(self, &f->m_strEasingDir, kit::newText(env, "easein"));
    f->m_bTimelineAnimating = f->m_bTimelineAnimation = false;
    storeAtom(self, &f->m_oPathState, nullObjectAtom);
    kit::constructBase(env, self, {});
    f = pathFields(self, env);
    storeAtom(self, &f->m_oTarget, kit::isNothing(target) ? nullObjectAtom : target);
    storeObject(self, &f->m_arrSegments, atomObject(kit::newArray(env)));
    storeAtom(self, &pathFields(self, env)->m_grDebug, kit::isNothing(debug) ? nullObjectAtom : debug);
    auto state = std::make_unique<MotionPathState>(env, pathFields(self, env)->m_oTarget);
    // The engine path starts without target or segments. They arrive through AddSegment, so the
    // path and the script array grow together.
    state->path = std::make_unique<anim::MotionPath>(nullptr, std::vector<anim::SegmentData> {});
    storeAtom(self, &pathFields(self, env)->m_oPathState, keepState(env, std::move(state)));
    if (!kit::isNothing(segments)) {
        storeAtom(self, &pathFields(self, env)->m_vectSegments, segments);
        qxMotionPath_InitData(self, env);
    }
}

// Makes a segment object for each record and adds it to the path, then takes the end of the move
// from the last record. Nothing is cleared first, so a second call adds the segments again behind
// the ones already there.
void qxMotionPath_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom segments = pathFields(self, env)->m_vectSegments;
    uint32_t count = kit::lengthOf(env, segments);
    Atom last = nullObjectAtom;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, segments, i);
        // A null record stops the setup with an error; the segments before it have already been
        // added.
        if (kit::isNothing(record))
            env->toplevel()->throwTypeError(kErrorNullObjectAccess);
        // Set before the kind is checked, so a last record of an unknown kind makes no segment but
        // still decides where the move ends.
        last = record;
        auto* f = pathFields(self, env);
        std::u16string type = segmentType(env, record);
        Atom precision = kit::Ai(env, f->m_nPrecision), debug = f->m_grDebug;
        Atom segment = nullObjectAtom;
        // The curve constructors take a precision between record and debug, the line constructor
        // does not.
        if (type == u"cubic")
            segment = kit::construct(env, Type::qxCubicBezierSegment, f->m_oTarget, record, precision, debug);
        else if (type == u"quadratic")
            segment = kit::construct(env, Type::qxQuadraticBezierSegment, f->m_oTarget, record, precision, debug);
        else if (type == u"line")
            segment = kit::construct(env, Type::qxLineSegment, f->m_oTarget, record, debug);
        // A record of another kind makes no segment: the move goes on along the others.
        if (!kit::isNothing(segment))
            qxMotionPath_AddSegment(self, atomObject(segment), env);
    }
    // An empty list leaves the end position as it was, 0, 0 after construction.
    if (kit::isNothing(last))
        return;
    // The end is read from the record alone; no target is passed.
    anim::Point end
        = runEngine(env, [&] { return anim::MotionPath::storedPoint(pointData(env, segmentEndAnchor(env, last))); });
    auto* f = pathFields(self, env);
    f->m_nEndXPos = end.x;
    f->m_nEndYPos = end.y;
    // The engine path gets the same end as the two fields, so native placement and script readers
    // agree.
    if (MotionPathState* state = stateOf<MotionPathState>(f->m_oPathState))
        state->path->setEndPoint(end);
}

// Adds a segment to the script array and its engine segment to the native path. The engine segment
// is shared, not copied, and the path length is then read again. A null segment, or a path or
// segment without native state, raises a null-object error.
void qxMotionPath_AddSegment(EventDispatcherObject* self, BaseObject* segment, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    if (f->m_arrSegments)
        kit::push(env, f->m_arrSegments->toAtom(), segment ? segment->toAtom() : nullObjectAtom);
    MotionPathState* state = stateOf<MotionPathState>(pathFields(self, env)->m_oPathState);
    if (!segment || !state || !state->path)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    SegmentState* added = stateOf<SegmentState>(segmentFields(segment, env)->m_oSegmentState);
    if (!added)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The added segment has a stage of its own, which needs the present environment before the
    // path works with it.
    added->stage.env = env;
    runEngine(env, [&] { state->path->addSegment(added->segment); });
    // Kept in a field so that GetLength needs no native state and still answers after Destroy.
    pathFields(self, env)->m_nLength = state->path->length();
}

Atom qxMotionPath_Target_get(EventDispatcherObject* self, MethodEnv* env) { return pathFields(self, env)->m_oTarget; }

// Always answers a new point. Once the native state is gone, as after Destroy, this raises the
// undefined-term error, not the null-object error used by the neighbouring methods.
tapestry::PointObject* qxMotionPath_GetPointAtPosition(EventDispatcherObject* self, double distance, MethodEnv* env)
{
    MotionPathState* state = stateOf<MotionPathState>(pathFields(self, env)->m_oPathState);
    if (!state || !state->path)
        env->toplevel()->throwTypeError(kErrorUndefinedTermAccess);
    state->stage.env = env;
    anim::Point p = runEngine(env, [&] { return state->path->pointAtPosition(distance); });
    return static_cast<tapestry::PointObject*>(atomObject(makePoint(env, p.x, p.y)));
}

double qxMotionPath_GetLength(EventDispatcherObject* self, MethodEnv* env) { return pathFields(self, env)->m_nLength; }
bool qxMotionPath_Paused_get(EventDispatcherObject* self, MethodEnv* env) { return pathFields(self, env)->m_bPaused; }

void qxMotionPath_PauseAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    // The helper gets functions, not a field pointer and a time, so it fetches the fields and
    // reads the clock itself when it needs them. Resume works the same way.
    anim::pauseActionClock([self, env] { return pathFields(self, env); }, [env] { return clockNow(env); });
}

void qxMotionPath_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::resumeActionClock([self, env] { return pathFields(self, env); }, [env] { return clockNow(env); });
}

// Puts the target where it belongs for the stored current time; it does not read the clock.
// StepAnimation therefore has to set the time first. A missing target or native state raises a
// null-object error.
void qxMotionPath_UpdateTarget(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    MotionPathState* state = stateOf<MotionPathState>(f->m_oPathState);
    if (!state || kit::isNothing(f->m_oTarget))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    std::u16string direction = kit::units(f->m_strEasingDir);
    // The family in use: a name outside the table left the one before it.
    int32_t number = f->m_clsEasing;
    // The stored number is checked before the cast, and anything outside the table is treated as
    // quadratic. Sine is the upper bound, so a family placed after it in the enum would need this
    // test changed.
    auto family = number >= 0 && number <= static_cast<int32_t>(anim::EasingFamily::Sine)
        ? static_cast<anim::EasingFamily>(number)
        : anim::EasingFamily::Quadratic;
    std::optional<anim::Point> place
        = runEngine(env, [&] { return state->path->placeAt(f->m_nCurrentTime, f->m_nDuration, family, direction); });
    // No place means the target stays where it is.
    if (place)
        state->stage.offsetCenter(place->x, place->y);
}

// Advances the move by one step. The elapsed time is worked out from the start time each time and
// not summed, so a late step lands where the move should be by then. The shared helper takes the
// end test and four actions: finish, place, announce the step, announce completion.
bool qxMotionPath_StepAnimation(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    f->m_nCurrentTime = anim::wrappedDifference(clockNow(env), pathFields(self, env)->m_nStartTime);
    f = pathFields(self, env);
    auto announce = [self, env](const char* type) {
        kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(),
            kit::construct(env, Type::qxAnimationEvent, kit::textAtom(env, type)));
    };
    return anim::endActionStep(
        f->m_nCurrentTime >= f->m_nDuration,
        [self, env] {
            auto* g = pathFields(self, env);
            // Set back to the duration, so the final placement is at the end of the path and not
            // beyond it: 600 becomes 500 in that example.
            g->m_nCurrentTime = g->m_nDuration;
            // Takes the path off the target's list of running animations, the counterpart of the
            // call in PlayAnimation.
            kit::callAbove(env, g->m_oTarget, "RemoveActionAnimation", { self->toAtom() });
        },
        [self, env] { qxMotionPath_UpdateTarget(self, env); }, [announce] { announce("qx_animate_step"); },
        [announce] { announce("qx_animate_complete"); });
}

void qxMotionPath_PlayAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    // Set before the path is handed to the target, so the first step already measures from the
    // right start.
    f->m_nStartTime = clockNow(env);
    kit::callAbove(env, f->m_oTarget, "AddActionAnimation", { self->toAtom() });
}

// Plain fields without side effects. A changed start time or duration is picked up by the next
// StepAnimation, even in the middle of a move.
#define TAPESTRY_MOTION_PATH_FIELD(Name, Type, Field)                                                                  \
    Type qxMotionPath_##Name##_get(EventDispatcherObject* self, MethodEnv* env)                                        \
    {                                                                                                                  \
        return pathFields(self, env)->Field;                                                                           \
    }                                                                                                                  \
    void qxMotionPath_##Name##_set(EventDispatcherObject* self, Type value, MethodEnv* env)                            \
    {                                                                                                                  \
        pathFields(self, env)->Field = value;                                                                          \
    }
TAPESTRY_MOTION_PATH_FIELD(TriggerTime, int32_t, m_nTriggerTime)
TAPESTRY_MOTION_PATH_FIELD(StartTime, int32_t, m_nStartTime)
TAPESTRY_MOTION_PATH_FIELD(Duration, int32_t, m_nDuration)
TAPESTRY_MOTION_PATH_FIELD(TimelineAnimating, bool, m_bTimelineAnimating)
TAPESTRY_MOTION_PATH_FIELD(TimelineAnimation, bool, m_bTimelineAnimation)
#undef TAPESTRY_MOTION_PATH_FIELD

String* qxMotionPath_Easing_get(EventDispatcherObject* self, MethodEnv* env)
{
    return pathFields(self, env)->m_strEasing;
}
void qxMotionPath_Easing_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    // The name is stored even when it is unknown, so the getter can answer a name that the motion
    // does not follow: after "sine", an unknown name is shown but the move still eases as sine.
    kit::storeString(self, &pathFields(self, env)->m_strEasing, value);
    // A name outside the table keeps the family in use.
    if (std::optional<anim::EasingFamily> family = anim::easingFamilyNamed(value ? kit::units(value) : u""))
        pathFields(self, env)->m_clsEasing = static_cast<int32_t>(*family);
}

String* qxMotionPath_EasingDir_get(EventDispatcherObject* self, MethodEnv* env)
{
    return pathFields(self, env)->m_strEasingDir;
}
void qxMotionPath_EasingDir_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    // Stored unchecked; UpdateTarget passes the text to the engine at every step, so a change
    // takes effect at the next one.
    kit::storeString(self, &pathFields(self, env)->m_strEasingDir, value);
}

// Ends the path for good. The target is told first, while the path is still whole, then the native
// state is released and the references are dropped. Afterwards UpdateTarget raises an error, since
// it needs both target and state.
void qxMotionPath_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    // A second call finds no target and skips this.
    if (!kit::isNothing(f->m_oTarget))
        kit::callAbove(env, f->m_oTarget, "RemoveActionAnimation", { self->toAtom() });
    f = pathFields(self, env);
    // Frees the native path now and does not wait for the collector. The field is cleared right
    // after, so no method can reach the released state.
    dropState(f->m_oPathState);
    storeAtom(self, &f->m_oPathState, nullObjectAtom);
    storeAtom(self, &f->m_vectSegments, nullObjectAtom);
    storeObject(self, &f->m_arrSegments, nullptr);
    storeAtom(self, &f->m_grDebug, nullObjectAtom);
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled

namespace tapestry::animation {

namespace ts = mvmplus::courseplayer::compiled::tweenscript;

// These three functions offer the script helpers to engine code that works with plain animation
// types and does not include the script headers' names.
SegmentData scriptSegmentData(mvmplus::MethodEnv* env, mvmplus::Atom record) { return ts::segmentData(env, record); }

std::unique_ptr<AnimatedObject> scriptAnimatedObject(mvmplus::MethodEnv* env, mvmplus::Atom target)
{
    // The caller owns the stage, which holds the environment given here. Code that keeps it across
    // calls has to renew that environment, as the methods above do.
    return std::make_unique<ts::ScriptObjectStage>(env, target);
}

void runScriptAnimation(mvmplus::MethodEnv* env, const std::function<void()>& body) { ts::runEngine(env, body); }

} // namespace tapestry::animation
