// qxCubicBezierPoints: one cubic segment of the script, split into quadratic pieces by CubicSplit.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/vector/CubicSplit.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/vector/Ids/qxCubicBezierPoints.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/Slots/qxCubicBezierPoints.h"
#include "generated/courseplayer/vector/qxCubicBezierPoints.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace vec = tapestry::vector;

// The slots hold the segment's eight coordinates and its UPPER_LIMIT. The methods below copy the
// coordinates into a plain segment, let the CubicSplit functions do the arithmetic, and wrap the
// results as script objects again.
qxCubicBezierPointsInstanceSlots* cubicSlots(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxCubicBezierPointsInstanceSlots>(env, self);
}

// Read from the slots at each call, so nothing is cached. The braces fill CubicSegment by
// position: both anchors first, then both controls. Reordering either side would swap points
// without a compile error.
vec::CubicSegment segmentOf(BaseObject* self, MethodEnv* env)
{
    qxCubicBezierPointsInstanceSlots* s = cubicSlots(self, env);
    return { s->AnchorAX, s->AnchorAY, s->AnchorBX, s->AnchorBY, s->ControlAX, s->ControlAY, s->ControlBX,
        s->ControlBY };
}

// A new segment, with the default flatness limit.
Atom newCubic(MethodEnv* env, const vec::CubicSegment& c)
{
    // The arguments follow the constructor's order, anchors before controls, x before y.
    return kit::construct(env, Type::qxCubicBezierPoints, kit::num(env, c.anchorAX), kit::num(env, c.anchorAY),
        kit::num(env, c.anchorBX), kit::num(env, c.anchorBY), kit::num(env, c.controlAX), kit::num(env, c.controlAY),
        kit::num(env, c.controlBX), kit::num(env, c.controlBY));
}

} // namespace

void script_qxCubicBezierPoints_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxCubicBezierPoints });
}

void qxCubicBezierPoints_classInit(ClassClosure*, MethodEnv*) { }

void qxCubicBezierPoints_constructor(BaseObject* self, double anchorAX, double anchorAY, double anchorBX,
    double anchorBY, double controlAX, double controlAY, double controlBX, double controlBY, MethodEnv* env)
{
    qxCubicBezierPointsInstanceSlots* s = cubicSlots(self, env);
    s->AnchorAX = anchorAX;
    s->AnchorAY = anchorAY;
    s->AnchorBX = anchorBX;
    s->AnchorBY = anchorBY;
    s->ControlAX = controlAX;
    s->ControlAY = controlAY;
    s->ControlBX = controlBX;
    s->ControlBY = controlBY;
    // The limit belongs to the object and is compared with squared distances, so 1 means one unit
    // and a limit of 4 would mean two.
    s->UPPER_LIMIT = vec::kCubicFlatness;
}

double qxCubicBezierPoints_static_GetDistance(
    ClassClosure*, double x1, double y1, double x2, double y2, double px, double py, MethodEnv*)
{
    // The result is the square of the distance. For the line (0, 0) to (10, 0) and the point (5,
    // 3), cross is -30 and the result is 900 / 100 = 9, not 3.
    return vec::squaredLineDistance(x1, y1, x2, y2, px, py);
}

tapestry::PointObject* qxCubicBezierPoints_GetQuadControlPoint(BaseObject* self, MethodEnv* env)
{
    vec::QuadPoint q = vec::quadControlPoint(segmentOf(self, env));
    Atom point = kit::construct(env, mvmplus::api::Type::Point, kit::num(env, q.x), kit::num(env, q.y));
    return static_cast<tapestry::PointObject*>(atomObject(point));
}

bool qxCubicBezierPoints_DoSplit(BaseObject* self, MethodEnv* env)
{
    return vec::needsSplit(segmentOf(self, env), cubicSlots(self, env)->UPPER_LIMIT);
}

ArrayObject* qxCubicBezierPoints_SplitCurve(BaseObject* self, bool adaptive, int32_t level, MethodEnv* env)
{
    // This object's own limit decides only whether the segment itself is halved, and only in
    // adaptive mode; the non-adaptive mode looks at `level` alone.
    double limit = cubicSlots(self, env)->UPPER_LIMIT;
    // `level` runs in opposite directions: non-adaptive, level 2 gives four pieces and level 0 or
    // less gives one; adaptive, level 0 allows three rounds of halving and level 3 none.
    std::vector<vec::CubicSegment> pieces = vec::splitCurve(segmentOf(self, env), adaptive, level, limit);
    Atom out = kit::newArray(env);
    // A split always gives two pieces or more: one piece is the segment itself.
    if (pieces.size() == 1)
        kit::push(env, out, self->toAtom());
    else
        for (const vec::CubicSegment& piece : pieces)
            kit::push(env, out, newCubic(env, piece));
    // In the one-piece case the array holds this very object, not a copy, so a change to that
    // element changes this segment too.
    return static_cast<ArrayObject*>(atomObject(out));
}

int32_t qxCubicBezierPoints_GetSplitCount(BaseObject* self, MethodEnv* env)
{
    // Gives a depth of halving, not a number of pieces.
    return vec::splitCount(segmentOf(self, env), cubicSlots(self, env)->UPPER_LIMIT);
}

} // namespace mvmplus::courseplayer::compiled
