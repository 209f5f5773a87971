// qxCubicBezierPoints: one cubic segment of the script, split into quadratic pieces by CubicSplit.

#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/vector/CubicSplit.h"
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

namespace tr = tapestry::triggers;
namespace vec = tapestry::vector;

qxCubicBezierPointsInstanceSlots* cubicSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<qxCubicBezierPointsInstanceSlots>(self, env);
}

vec::CubicSegment segmentOf(BaseObject* self, MethodEnv* env)
{
    qxCubicBezierPointsInstanceSlots* s = cubicSlots(self, env);
    return { s->AnchorAX, s->AnchorAY, s->AnchorBX, s->AnchorBY, s->ControlAX, s->ControlAY, s->ControlBX,
        s->ControlBY };
}

// A new segment, with the default flatness limit.
Atom newCubic(MethodEnv* env, const vec::CubicSegment& c)
{
    return tr::construct(env, ClassNumber::qxCubicBezierPoints,
        { tr::num(env, c.anchorAX), tr::num(env, c.anchorAY), tr::num(env, c.anchorBX), tr::num(env, c.anchorBY),
            tr::num(env, c.controlAX), tr::num(env, c.controlAY), tr::num(env, c.controlBX),
            tr::num(env, c.controlBY) });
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
    s->UPPER_LIMIT = vec::kCubicFlatness;
}

double qxCubicBezierPoints_static_GetDistance(
    ClassClosure*, double x1, double y1, double x2, double y2, double px, double py, MethodEnv*)
{
    return vec::squaredLineDistance(x1, y1, x2, y2, px, py);
}

tapestry::PointObject* qxCubicBezierPoints_GetQuadControlPoint(BaseObject* self, MethodEnv* env)
{
    vec::QuadPoint q = vec::quadControlPoint(segmentOf(self, env));
    Atom cls = tr::definition(env, "lumen.geom", "Point");
    Atom point = tr::constructClass(
        env, static_cast<ClassClosure*>(atomObject(cls)), { tr::num(env, q.x), tr::num(env, q.y) });
    return static_cast<tapestry::PointObject*>(atomObject(point));
}

bool qxCubicBezierPoints_DoSplit(BaseObject* self, MethodEnv* env)
{
    return vec::needsSplit(segmentOf(self, env), cubicSlots(self, env)->UPPER_LIMIT);
}

ArrayObject* qxCubicBezierPoints_SplitCurve(BaseObject* self, bool adaptive, int32_t level, MethodEnv* env)
{
    double limit = cubicSlots(self, env)->UPPER_LIMIT;
    std::vector<vec::CubicSegment> pieces = vec::splitCurve(segmentOf(self, env), adaptive, level, limit);
    Atom out = tr::newArray(env);
    // A split always gives two pieces or more: one piece is the segment itself.
    if (pieces.size() == 1)
        tr::push(env, out, self->toAtom());
    else
        for (const vec::CubicSegment& piece : pieces)
            tr::push(env, out, newCubic(env, piece));
    return static_cast<ArrayObject*>(atomObject(out));
}

int32_t qxCubicBezierPoints_GetSplitCount(BaseObject* self, MethodEnv* env)
{
    return vec::splitCount(segmentOf(self, env), cubicSlots(self, env)->UPPER_LIMIT);
}

} // namespace mvmplus::courseplayer::compiled
