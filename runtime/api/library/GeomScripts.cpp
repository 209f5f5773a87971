// The geometry value classes of lumen.geom in compiled form: Point, Rectangle, Matrix, Vector3D and
// ColorTransform. Every operation is one IEEE double operation rounded on its own, in the order the
// expressions are written (the build keeps -ffp-contract=off, so no product is fused into a sum);
// members that scripts may override are called through the receiver's method table.

#include "generated/api/ApiLibrary/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Matrix3D.h"
#include "generated/api/ApiLibrary/Ids/PerspectiveProjection.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Ids/Vector3D.h"
#include "generated/api/ApiLibrary/Matrix.h"
#include "generated/api/ApiLibrary/Matrix3D.h"
#include "generated/api/ApiLibrary/PerspectiveProjection.h"
#include "generated/api/ApiLibrary/Point.h"
#include "generated/api/ApiLibrary/Rectangle.h"
#include "generated/api/ApiLibrary/Transform.h"
#include "generated/api/ApiLibrary/Vector3D.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/PerspectiveProjectionObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/TransformObject.h"
#include "runtime/api/natives/Vector3DClass.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace mvmplus::api::compiled {

using tapestry::ColorTransformObject;
using tapestry::MatrixObject;
using tapestry::PointObject;
using tapestry::RectangleObject;
using tapestry::Vector3DObject;

namespace {

// Raises the one TypeError these methods use for a missing object, for null arguments through
// require and for null results through returnedObject. It does not return, so callers may use the
// pointer on the next line.
[[noreturn]] void throwNullReference(MethodEnv* env) { env->toplevel()->throwTypeError(kErrorNullObjectAccess); }

// The object, or TypeError 1009 when a script passed null.
template <class T> T* require(T* object, MethodEnv* env)
{
    // The pointer comes back unchanged, so the test can stand inside a larger expression, as in
    // require(v, env)->m_slots. Call it before the first write to the receiver, so that a null
    // argument leaves the receiver as it was.
    if (!object)
        throwNullReference(env);
    return object;
}

// Turns a possibly null pointer into an atom that can be passed to a script-visible call. A null
// becomes the null atom, so the called method decides what to do with it.
Atom atomOf(BaseObject* object) { return object ? object->toAtom() : nullObjectAtom; }

// new C(values...) of the base class itself, never of a subclass. The arguments stay on the stack
// (they may be boxed doubles) until the constructor has read them.
BaseObject* construct(MethodEnv* env, ClassClosure* cls, std::initializer_list<double> values)
{
    // argv[0] holds the class itself and argc counts the values after it, so the array has room
    // for eight values. The size is not checked here: a longer list needs a bigger array.
    MvmCore* core = env->core();
    Atom argv[9] = { cls->toAtom() };
    int32_t argc = 0;
    for (double value : values)
        argv[++argc] = numberAtom(core, value);
    return atomObject(cls->construct(argc, argv));
}

BaseObject* construct(MethodEnv* env, uint32_t classNumber, std::initializer_list<double> values)
{
    // The cast relies on the environment's toplevel being a PlayerToplevel, which is where API
    // classes are looked up by number.
    return construct(env, static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(classNumber), values);
}

// Every method here that returns a new Point goes through this function, so the result is a plain
// Point even when the receiver is an instance of a subclass.
PointObject* newPoint(MethodEnv* env, double x, double y)
{
    return static_cast<PointObject*>(construct(env, ClassNumber::Point, { x, y }));
}

RectangleObject* newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    return static_cast<RectangleObject*>(construct(env, ClassNumber::Rectangle, { x, y, width, height }));
}

Vector3DObject* newVector3D(MethodEnv* env, double x, double y, double z, double w)
{
    return static_cast<Vector3DObject*>(construct(env, ClassNumber::Vector3D, { x, y, z, w }));
}

// Runs a getter through the receiver's method table, so an override in a subclass supplies the
// value; the result is converted to a Number whatever the override returned.
double callNumber(BaseObject* receiver, uint32_t dispatchId) { return atomToNumber(callOwn(receiver, dispatchId)); }

// The result is compared with the true atom and not converted, so any other value counts as false.
bool callBoolean(BaseObject* receiver, uint32_t dispatchId) { return callOwn(receiver, dispatchId) == trueAtom; }

// The object an API method returned, or TypeError 1009 when it returned null.
BaseObject* returnedObject(Atom value, MethodEnv* env)
{
    // Undefined is refused together with null, because an overriding method may return either one
    // and neither has an object to unwrap.
    if (atomIsNullOrUndefined(value))
        throwNullReference(env);
    return atomObject(value);
}

// Math.min and Math.max of two Numbers: NaN when either is NaN; min prefers -0, max +0.
double mathMin(double a, double b)
{
    // NaN must be tested first: every comparison with NaN is false, so the last line would return
    // b whichever operand was the NaN.
    if (std::isnan(a) || std::isnan(b))
        return NAN;
    // Since -0 == 0, an ordinary comparison cannot tell the two zeros apart, and the sign bit
    // decides. For a = +0 and b = -0 the result is b, which is -0.
    if (a == 0 && b == 0)
        return std::signbit(a) ? a : b;
    return a < b ? a : b;
}

double mathMax(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return NAN;
    // The mirror image of mathMin: if a carries the sign bit, b is returned, so -0 comes back only
    // when both operands are -0.
    if (a == 0 && b == 0)
        return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

// pieces[0] + values[0] + pieces[1] + ... + values[n-1] + pieces[n], Numbers converted as the VM
// converts them to strings.
String* joinNumbers(MethodEnv* env, std::initializer_list<const char*> pieces, std::initializer_list<double> values)
{
    // There must be exactly one more piece than there are values. The pointer steps on without a
    // bounds check, so a list that is too short would be read past its end. With the pieces "(x=",
    // ", y=" and ")" and the values 1 and 2.5 the text is "(x=1, y=2.5)".
    MvmCore* core = env->core();
    const char* const* piece = pieces.begin();
    String* text = core->newStringLatin1(*piece++);
    for (double value : values) {
        text = concatStrings(text, atomToString(core, numberAtom(core, value)));
        text = concatStrings(text, core->newStringLatin1(*piece++));
    }
    return text;
}

} // namespace

// ---- Point ----

void Point_constructor(PointObject* self, double x, double y, MethodEnv*)
{
    self->m_slots.x = x;
    self->m_slots.y = y;
}

void Point_classInit(tapestry::PointClass*, MethodEnv*) { }

double Point_length_get(PointObject* self, MethodEnv*)
{
    // The squares are formed without rescaling, so very large coordinates overflow: x = 1e200
    // gives an infinite length, although the true length would fit in a double.
    const auto& p = self->m_slots;
    return std::sqrt(p.x * p.x + p.y * p.y);
}

PointObject* Point_clone(PointObject* self, MethodEnv* env) { return newPoint(env, self->m_slots.x, self->m_slots.y); }

void Point_offset(PointObject* self, double dx, double dy, MethodEnv*)
{
    self->m_slots.x = self->m_slots.x + dx;
    self->m_slots.y = self->m_slots.y + dy;
}

bool Point_equals(PointObject* self, PointObject* toCompare, MethodEnv* env)
{
    require(toCompare, env);
    // Plain double comparison without a tolerance: a point with a NaN coordinate is not equal even
    // to itself, while +0 and -0 are equal.
    return toCompare->m_slots.x == self->m_slots.x && toCompare->m_slots.y == self->m_slots.y;
}

PointObject* Point_subtract(PointObject* self, PointObject* v, MethodEnv* env)
{
    require(v, env);
    // The result is a new object and neither operand changes. Point_static_distance reaches this
    // method through the method table, so an override changes distances too.
    return newPoint(env, self->m_slots.x - v->m_slots.x, self->m_slots.y - v->m_slots.y);
}

PointObject* Point_add(PointObject* self, PointObject* v, MethodEnv* env)
{
    require(v, env);
    return newPoint(env, self->m_slots.x + v->m_slots.x, self->m_slots.y + v->m_slots.y);
}

// The factor is formed first, so (3, 4) scaled to 1 is (0.6000000000000001, 0.8).
void Point_normalize(PointObject* self, double thickness, MethodEnv*)
{
    // The length comes through the method table, so a subclass that overrides the getter also
    // changes how its points are normalized.
    double length = callNumber(self, Dispatch::Point_length_get);
    // A zero or NaN length fails this test and leaves the point untouched, which avoids dividing
    // by zero.
    if (length > 0) {
        double factor = thickness / length;
        self->m_slots.x = factor * self->m_slots.x;
        self->m_slots.y = factor * self->m_slots.y;
    }
}

String* Point_toString(PointObject* self, MethodEnv* env)
{
    return joinNumbers(env, { "(x=", ", y=", ")" }, { self->m_slots.x, self->m_slots.y });
}

void Point_copyFrom(PointObject* self, PointObject* sourcePoint, MethodEnv* env)
{
    require(sourcePoint, env);
    self->m_slots = sourcePoint->m_slots;
}

void Point_setTo(PointObject* self, double xa, double ya, MethodEnv*) { self->m_slots = { xa, ya }; }

// f = 1 gives pt1 only up to the rounding of the difference and the sum.
PointObject* Point_static_interpolate(
    tapestry::PointClass*, PointObject* pt1, PointObject* pt2, double f, MethodEnv* env)
{
    require(pt1, env);
    require(pt2, env);
    // The interpolation starts from pt2 and moves towards pt1 as f grows: with pt1.x = 10, pt2.x =
    // 2 and f = 0.25 the result is 2 + 8 * 0.25 = 4. The factor is not limited, so values outside
    // 0 to 1 extrapolate along the line.
    const auto& p1 = pt1->m_slots;
    const auto& p2 = pt2->m_slots;
    return newPoint(env, p2.x + (p1.x - p2.x) * f, p2.y + (p1.y - p2.y) * f);
}

// pt1.subtract(pt2).length, both through the method table; a null pt2 fails inside subtract.
double Point_static_distance(tapestry::PointClass*, PointObject* pt1, PointObject* pt2, MethodEnv* env)
{
    require(pt1, env);
    // The result of subtract is tested too, because an override may return null.
    BaseObject* difference = returnedObject(callOwn(pt1, Dispatch::Point_subtract, { atomOf(pt2) }), env);
    return callNumber(difference, Dispatch::Point_length_get);
}

PointObject* Point_static_polar(tapestry::PointClass*, double len, double angle, MethodEnv* env)
{
    // The angle is in radians. The results carry the rounding of cos and sin, so a quarter turn
    // gives an x that is very small but not exactly 0.
    double c = std::cos(angle);
    double s = std::sin(angle);
    return newPoint(env, c * len, s * len);
}

// ---- Rectangle ----

void Rectangle_constructor(RectangleObject* self, double x, double y, double width, double height, MethodEnv*)
{
    // The slots are in the order x, y, width, height, and every braced assignment to them below
    // depends on it. Nothing is normalized: negative and NaN sizes are stored as given.
    self->m_slots = { x, y, width, height };
}

double Rectangle_left_get(RectangleObject* self, MethodEnv*) { return self->m_slots.x; }

// The right edge stays.
void Rectangle_left_set(RectangleObject* self, double value, MethodEnv*)
{
    auto& r = self->m_slots;
    // The width must be updated while r.x still holds the old edge. With x = 10 and width = 20,
    // setting left to 4 gives width 20 + (10 - 4) = 26 and then x = 4, so the right edge is still
    // at 30.
    r.width = r.width + (r.x - value);
    r.x = value;
}

double Rectangle_right_get(RectangleObject* self, MethodEnv*) { return self->m_slots.x + self->m_slots.width; }

void Rectangle_right_set(RectangleObject* self, double value, MethodEnv*)
{
    // The left edge stays and the width takes up the change. A value to the left of x gives a
    // negative width, which isEmpty reports as empty.
    self->m_slots.width = value - self->m_slots.x;
}

double Rectangle_top_get(RectangleObject* self, MethodEnv*) { return self->m_slots.y; }

void Rectangle_top_set(RectangleObject* self, double value, MethodEnv*)
{
    auto& r = self->m_slots;
    // The vertical counterpart of the left setter: the height takes up the move of the top edge
    // before y is overwritten, so the bottom edge stays where it was.
    r.height = r.height + (r.y - value);
    r.y = value;
}

double Rectangle_bottom_get(RectangleObject* self, MethodEnv*) { return self->m_slots.y + self->m_slots.height; }

void Rectangle_bottom_set(RectangleObject* self, double value, MethodEnv*)
{
    self->m_slots.height = value - self->m_slots.y;
}

PointObject* Rectangle_topLeft_get(RectangleObject* self, MethodEnv* env)
{
    // The point is a fresh copy, so changing it does not move the rectangle; a script has to
    // assign it back.
    return newPoint(env, self->m_slots.x, self->m_slots.y);
}

void Rectangle_topLeft_set(RectangleObject* self, PointObject* value, MethodEnv* env)
{
    require(value, env);
    auto& r = self->m_slots;
    const auto& p = value->m_slots;
    // Both sizes are computed from the old corner before x and y are replaced, which keeps the
    // bottom right corner in place.
    r.width = r.width + (r.x - p.x);
    r.height = r.height + (r.y - p.y);
    r.x = p.x;
    r.y = p.y;
}

PointObject* Rectangle_bottomRight_get(RectangleObject* self, MethodEnv* env)
{
    // Unlike topLeft, which reads the slots, this asks the right and bottom getters through the
    // method table, so overrides of those two count here.
    double right = callNumber(self, Dispatch::Rectangle_right_get);
    double bottom = callNumber(self, Dispatch::Rectangle_bottom_get);
    return newPoint(env, right, bottom);
}

void Rectangle_bottomRight_set(RectangleObject* self, PointObject* value, MethodEnv* env)
{
    require(value, env);
    // The top left corner stays, so a point above or to the left of it produces a negative size.
    self->m_slots.width = value->m_slots.x - self->m_slots.x;
    self->m_slots.height = value->m_slots.y - self->m_slots.y;
}

PointObject* Rectangle_size_get(RectangleObject* self, MethodEnv* env)
{
    return newPoint(env, self->m_slots.width, self->m_slots.height);
}

void Rectangle_size_set(RectangleObject* self, PointObject* value, MethodEnv* env)
{
    require(value, env);
    self->m_slots.width = value->m_slots.x;
    self->m_slots.height = value->m_slots.y;
}

RectangleObject* Rectangle_clone(RectangleObject* self, MethodEnv* env)
{
    const auto& r = self->m_slots;
    return newRectangle(env, r.x, r.y, r.width, r.height);
}

// A NaN width or height does not make a rectangle empty.
bool Rectangle_isEmpty(RectangleObject* self, MethodEnv*)
{
    // Either size being zero or negative is enough. Intersection, intersects and union call this
    // test through the method table before they look at any coordinates.
    return self->m_slots.width <= 0 || self->m_slots.height <= 0;
}

// The position is cleared as well as the size, so an emptied rectangle always ends up as 0, 0, 0,
// 0.
void Rectangle_setEmpty(RectangleObject* self, MethodEnv*) { self->m_slots = { 0, 0, 0, 0 }; }

void Rectangle_inflate(RectangleObject* self, double dx, double dy, MethodEnv*)
{
    // Each edge moves outwards by the given amount, so the centre stays and the size grows by
    // twice that amount: x = 10 and width = 20 inflated by 5 give x = 5 and width = 30. A negative
    // amount shrinks the rectangle and can leave a negative size, which is not clamped.
    auto& r = self->m_slots;
    r.x = r.x - dx;
    r.width = r.width + 2 * dx;
    r.y = r.y - dy;
    r.height = r.height + 2 * dy;
}

void Rectangle_inflatePoint(RectangleObject* self, PointObject* point, MethodEnv* env)
{
    require(point, env);
    // This is a direct call, not one through the method table, so a subclass's override of inflate
    // is not used here. offsetPoint and containsPoint work in the same way.
    Rectangle_inflate(self, point->m_slots.x, point->m_slots.y, env);
}

void Rectangle_offset(RectangleObject* self, double dx, double dy, MethodEnv*)
{
    self->m_slots.x = self->m_slots.x + dx;
    self->m_slots.y = self->m_slots.y + dy;
}

void Rectangle_offsetPoint(RectangleObject* self, PointObject* point, MethodEnv* env)
{
    require(point, env);
    Rectangle_offset(self, point->m_slots.x, point->m_slots.y, env);
}

// The left and top edges are inside, the right and bottom edges outside.
bool Rectangle_contains(RectangleObject* self, double x, double y, MethodEnv*)
{
    // A rectangle at 0, 0 with size 10 by 10 contains the point (0, 0) but not (10, 10).
    // Rectangles that share an edge therefore do not both claim a point on it, and a NaN
    // coordinate is never inside.
    const auto& r = self->m_slots;
    return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

bool Rectangle_containsPoint(RectangleObject* self, PointObject* point, MethodEnv* env)
{
    require(point, env);
    return Rectangle_contains(self, point->m_slots.x, point->m_slots.y, env);
}

bool Rectangle_containsRect(RectangleObject* self, RectangleObject* rect, MethodEnv* env)
{
    require(rect, env);
    const auto& r = self->m_slots;
    const auto& o = rect->m_slots;
    double right = r.x + r.width;
    double bottom = r.y + r.height;
    double otherRight = o.x + o.width;
    double otherBottom = o.y + o.height;
    // The far edges may coincide with the receiver's, but the other rectangle's right and bottom
    // must lie strictly beyond the receiver's left and top. For a receiver spanning 0 to 10, a
    // rectangle of zero width at x = 5 passes the horizontal tests, and one at x = 0 fails them.
    return o.y >= r.y && o.x < right && o.x >= r.x && o.y < bottom && otherRight <= right && otherRight > r.x
        && otherBottom > r.y && otherBottom <= bottom;
}

// The null test of the argument comes after the receiver's own emptiness test.
RectangleObject* Rectangle_intersection(RectangleObject* self, RectangleObject* toIntersect, MethodEnv* env)
{
    // The result is built before any test, so every successful path returns a new rectangle and
    // never one of the operands.
    RectangleObject* result = newRectangle(env, 0, 0, 0, 0);
    if (callBoolean(self, Dispatch::Rectangle_isEmpty)
        || callBoolean(require(toIntersect, env), Dispatch::Rectangle_isEmpty)) {
        // The result is already all zeros; the call still goes through its method table, as it
        // does for an overlap that turns out empty.
        callOwn(result, Dispatch::Rectangle_setEmpty);
        return result;
    }
    const auto& r = self->m_slots;
    const auto& o = toIntersect->m_slots;
    auto& out = result->m_slots;
    out.x = mathMax(r.x, o.x);
    out.y = mathMax(r.y, o.y);
    // The size is measured from the left and top edges already stored in out, so those two must be
    // written first. For 0, 0, 10, 10 and 5, 5, 10, 10 the left edge is 5, the right edge is
    // min(10, 15) = 10 and the width is 5.
    out.width = mathMin(r.x + r.width, o.x + o.width) - out.x;
    out.height = mathMin(r.y + r.height, o.y + o.height) - out.y;
    // Rectangles that are apart give a negative size and those that merely touch give 0; both are
    // reset to 0, 0, 0, 0. A NaN size fails both comparisons and stays in the result.
    if (out.height <= 0 || out.width <= 0)
        callOwn(result, Dispatch::Rectangle_setEmpty);
    return result;
}

// A NaN overlap counts as overlapping.
bool Rectangle_intersects(RectangleObject* self, RectangleObject* toIntersect, MethodEnv* env)
{
    // An empty receiver answers at once, so a null argument raises an error only when the receiver
    // is not empty.
    if (callBoolean(self, Dispatch::Rectangle_isEmpty))
        return false;
    if (callBoolean(require(toIntersect, env), Dispatch::Rectangle_isEmpty))
        return false;
    const auto& r = self->m_slots;
    const auto& o = toIntersect->m_slots;
    // The same overlap arithmetic as in intersection, kept in local variables so that no rectangle
    // has to be allocated for a yes or no answer.
    double left = mathMax(r.x, o.x);
    double top = mathMax(r.y, o.y);
    double width = mathMin(r.x + r.width, o.x + o.width) - left;
    double height = mathMin(r.y + r.height, o.y + o.height) - top;
    return !(width <= 0) && !(height <= 0);
}

RectangleObject* Rectangle_union_(RectangleObject* self, RectangleObject* toUnion, MethodEnv* env)
{
    // An empty rectangle adds nothing to a union, whatever its position, so the result is a clone
    // of the other one; if both are empty it is a clone of the argument. A null argument fails on
    // this path too, unlike in intersection. The clone comes through the method table, so a
    // subclass may supply its own.
    if (callBoolean(self, Dispatch::Rectangle_isEmpty))
        return static_cast<RectangleObject*>(atomObject(callOwn(require(toUnion, env), Dispatch::Rectangle_clone)));
    if (callBoolean(require(toUnion, env), Dispatch::Rectangle_isEmpty))
        return static_cast<RectangleObject*>(atomObject(callOwn(self, Dispatch::Rectangle_clone)));
    RectangleObject* result = newRectangle(env, 0, 0, 0, 0);
    const auto& r = self->m_slots;
    const auto& o = toUnion->m_slots;
    auto& out = result->m_slots;
    // The smaller left and top edges are stored first, because the sizes are the larger right and
    // bottom edges minus them. For 0, 0, 10, 10 and 20, 5, 10, 10 the result is 0, 0, 30, 15.
    out.x = mathMin(r.x, o.x);
    out.y = mathMin(r.y, o.y);
    out.width = mathMax(r.x + r.width, o.x + o.width) - out.x;
    out.height = mathMax(r.y + r.height, o.y + o.height) - out.y;
    return result;
}

bool Rectangle_equals(RectangleObject* self, RectangleObject* toCompare, MethodEnv* env)
{
    require(toCompare, env);
    const auto& r = self->m_slots;
    const auto& o = toCompare->m_slots;
    // The four stored numbers are compared, not the area covered, so two empty rectangles at
    // different positions are not equal.
    return o.x == r.x && o.y == r.y && o.width == r.width && o.height == r.height;
}

String* Rectangle_toString(RectangleObject* self, MethodEnv* env)
{
    const auto& r = self->m_slots;
    return joinNumbers(env, { "(x=", ", y=", ", w=", ", h=", ")" }, { r.x, r.y, r.width, r.height });
}

void Rectangle_copyFrom(RectangleObject* self, RectangleObject* sourceRect, MethodEnv* env)
{
    self->m_slots = require(sourceRect, env)->m_slots;
}

void Rectangle_setTo(RectangleObject* self, double xa, double ya, double widtha, double heighta, MethodEnv*)
{
    self->m_slots = { xa, ya, widtha, heighta };
}

// ---- Matrix ----

void Matrix_constructor(MatrixObject* self, double a, double b, double c, double d, double tx, double ty, MethodEnv*)
{
    // The slots are in the order a, b, c, d, tx, ty. A point maps to x' = a * x + c * y + tx and
    // y' = b * x + d * y + ty, and all the methods below share this layout.
    self->m_slots = { a, b, c, d, tx, ty };
}

MatrixObject* Matrix_clone(MatrixObject* self, MethodEnv* env)
{
    const auto& m = self->m_slots;
    return static_cast<MatrixObject*>(construct(env, ClassNumber::Matrix, { m.a, m.b, m.c, m.d, m.tx, m.ty }));
}

// This transform followed by m. The shortcut for two scale-and-translate matrices leaves b and c
// at +0; on the general path the added 0 turns a -0 into +0 as well.
void Matrix_concat(MatrixObject* self, MatrixObject* m, MethodEnv* env)
{
    require(m, env);
    const auto s = self->m_slots;
    const auto& o = m->m_slots;
    auto& out = self->m_slots;
    if (s.b == 0 && s.c == 0 && o.b == 0 && o.c == 0) {
        // For example, a scale of 2 with tx = 3 followed by a scale of 10 with tx = 1 gives a = 20
        // and tx = 3 * 10 + 1 = 31.
        out = { s.a * o.a, 0.0, 0.0, s.d * o.d, s.tx * o.a + o.tx, s.ty * o.d + o.ty };
        return;
    }
    out.a = s.a * o.a + s.b * o.c;
    out.b = 0 + (s.a * o.b + s.b * o.d);
    out.c = 0 + (s.c * o.a + s.d * o.c);
    out.d = s.d * o.d + s.c * o.b;
    out.tx = (s.tx * o.a + o.tx) + s.ty * o.c;
    out.ty = (s.ty * o.d + o.ty) + s.tx * o.b;
}

// A singular matrix becomes the identity (through the method table); a zero scale on the
// scale-only path gives infinities, as IEEE division does.
void Matrix_invert(MatrixObject* self, MethodEnv*)
{
    auto& m = self->m_slots;
    if (m.b == 0 && m.c == 0) {
        // The reciprocals are stored first because the translation below is multiplied by the new
        // a and d: a = 2 and tx = 10 become a = 0.5 and tx = -5.
        m.a = 1 / m.a;
        m.d = 1 / m.d;
        m.b = 0;
        m.c = 0;
        m.tx = -(m.a * m.tx);
        m.ty = -(m.d * m.ty);
        return;
    }
    double det = m.a * m.d - m.b * m.c;
    // The comparison is exact, so a determinant that is tiny but not zero is still inverted and
    // can give very large entries. A NaN determinant also passes on and spreads NaN through the
    // result.
    if (det == 0) {
        callOwn(self, Dispatch::Matrix_identity);
        return;
    }
    double k = 1 / det;
    // The new entries go into local variables until all six are known, since each old entry is
    // needed more than once. The translation uses the inverted entries: 1, 2, 3, 4, 5, 6 has
    // determinant -2 and inverts to -2, 1, 1.5, -0.5, 1, -2.
    double a = m.d * k;
    double b = -(m.b * k);
    double c = -(m.c * k);
    double d = m.a * k;
    double tx = -(m.tx * a + m.ty * c);
    double ty = -(m.ty * d + m.tx * b);
    m = { a, b, c, d, tx, ty };
}

void Matrix_identity(MatrixObject* self, MethodEnv*) { self->m_slots = { 1, 0, 0, 1, 0, 0 }; }

void Matrix_createBox(
    MatrixObject* self, double scaleX, double scaleY, double rotation, double tx, double ty, MethodEnv*)
{
    double cs = std::cos(rotation);
    double sn = std::sin(rotation);
    // This amounts to rotating first, then scaling, then translating, so scaleX multiplies both a
    // and c, and scaleY both b and d. The old contents are replaced, not combined. Scales of 2 and
    // 3 with a quarter turn give about 0, 3, -2, 0.
    self->m_slots = { cs * scaleX, sn * scaleY, -(sn * scaleX), cs * scaleY, tx, ty };
}

void Matrix_createGradientBox(
    MatrixObject* self, double width, double height, double rotation, double tx, double ty, MethodEnv* env)
{
    MvmCore* core = env->core();
    // The numbers are boxed as atoms because createBox is called through the method table, where
    // an override may take over. Half the size is added to the translation, so a width of 200 with
    // tx = 10 passes on 110, and a width of 1638.4 passes on a scale of 1.
    callOwn(self, Dispatch::Matrix_createBox,
        { numberAtom(core, width / 1638.4), numberAtom(core, height / 1638.4), numberAtom(core, rotation),
            numberAtom(core, tx + width * 0.5), numberAtom(core, ty + height * 0.5) });
}

void Matrix_rotate(MatrixObject* self, double angle, MethodEnv*)
{
    double cs = std::cos(angle);
    double sn = std::sin(angle);
    // The rotation is applied after the existing transform, so the translation turns about the
    // origin as well: tx = 10, ty = 0 after a quarter turn is about 0, 10.
    const auto m = self->m_slots;
    self->m_slots = { cs * m.a - sn * m.b, cs * m.b + sn * m.a, cs * m.c - sn * m.d, cs * m.d + sn * m.c,
        cs * m.tx - sn * m.ty, cs * m.ty + sn * m.tx };
}

void Matrix_translate(MatrixObject* self, double dx, double dy, MethodEnv*)
{
    // The move is applied after the existing transform, so dx and dy are added as they are and are
    // not affected by the matrix's own scale or rotation.
    self->m_slots.tx = self->m_slots.tx + dx;
    self->m_slots.ty = self->m_slots.ty + dy;
}

void Matrix_scale(MatrixObject* self, double sx, double sy, MethodEnv*)
{
    const auto m = self->m_slots;
    // The scale comes after the existing transform, so the entries that produce x (a, c and tx)
    // take sx, and those that produce y (b, d and ty) take sy. The translation is scaled with
    // them: tx = 10 with sx = 2 becomes 20.
    self->m_slots = { m.a * sx, m.b * sy, m.c * sx, m.d * sy, m.tx * sx, m.ty * sy };
}

PointObject* Matrix_deltaTransformPoint(MatrixObject* self, PointObject* point, MethodEnv* env)
{
    require(point, env);
    const auto& m = self->m_slots;
    const auto& p = point->m_slots;
    // The translation is left out, so this suits distances and directions: a matrix that only
    // translates returns the same coordinates.
    return newPoint(env, p.x * m.a + p.y * m.c, p.x * m.b + p.y * m.d);
}

// The two products are summed first, the translation added last.
PointObject* Matrix_transformPoint(MatrixObject* self, PointObject* point, MethodEnv* env)
{
    require(point, env);
    const auto& m = self->m_slots;
    const auto& p = point->m_slots;
    return newPoint(env, m.tx + (p.x * m.a + p.y * m.c), m.ty + (p.x * m.b + p.y * m.d));
}

String* Matrix_toString(MatrixObject* self, MethodEnv* env)
{
    const auto& m = self->m_slots;
    return joinNumbers(
        env, { "(a=", ", b=", ", c=", ", d=", ", tx=", ", ty=", ")" }, { m.a, m.b, m.c, m.d, m.tx, m.ty });
}

void Matrix_copyFrom(MatrixObject* self, MatrixObject* sourceMatrix, MethodEnv* env)
{
    self->m_slots = require(sourceMatrix, env)->m_slots;
}

void Matrix_setTo(MatrixObject* self, double aa, double ba, double ca, double da, double txa, double tya, MethodEnv*)
{
    self->m_slots = { aa, ba, ca, da, txa, tya };
}

// The row and column copies touch x, y and z only, and test the vector for null only for an index
// they handle.
void Matrix_copyRowTo(MatrixObject* self, uint32_t row, Vector3DObject* vector3D, MethodEnv* env)
{
    if (row > 2)
        return;
    auto& v = require(vector3D, env)->m_slots;
    const auto& m = self->m_slots;
    // The six entries are read as a 3 by 3 matrix whose last row is the constant 0, 0, 1, so row 2
    // can be copied out although it is not stored anywhere.
    const double rows[3][3] = { { m.a, m.c, m.tx }, { m.b, m.d, m.ty }, { 0, 0, 1 } };
    v.x = rows[row][0];
    v.y = rows[row][1];
    v.z = rows[row][2];
}

void Matrix_copyColumnTo(MatrixObject* self, uint32_t column, Vector3DObject* vector3D, MethodEnv* env)
{
    if (column > 2)
        return;
    auto& v = require(vector3D, env)->m_slots;
    const auto& m = self->m_slots;
    // The same 3 by 3 view taken by columns: the constant last row supplies the z of each column,
    // 0 for the first two and 1 for the translation.
    const double columns[3][3] = { { m.a, m.b, 0 }, { m.c, m.d, 0 }, { m.tx, m.ty, 1 } };
    v.x = columns[column][0];
    v.y = columns[column][1];
    v.z = columns[column][2];
}

void Matrix_copyRowFrom(MatrixObject* self, uint32_t row, Vector3DObject* vector3D, MethodEnv* env)
{
    // The limit is 1 here and not 2 as in copyRowTo: the last row is constant and has no slots to
    // write. The test comes before the null check, so a null vector with a higher index is
    // ignored.
    if (row > 1)
        return;
    const auto& v = require(vector3D, env)->m_slots;
    auto& m = self->m_slots;
    if (row == 0) {
        m.a = v.x;
        m.c = v.y;
        m.tx = v.z;
    } else {
        m.b = v.x;
        m.d = v.y;
        m.ty = v.z;
    }
}

// Deliberately the same as copyRowFrom with the same index (column 0 writes a, c and tx; it is not
// the inverse of copyColumnTo): content relies on this behaviour, so it is kept.
void Matrix_copyColumnFrom(MatrixObject* self, uint32_t column, Vector3DObject* vector3D, MethodEnv* env)
{
    // The index limit of copyRowFrom applies as well, so column 2 changes nothing.
    Matrix_copyRowFrom(self, column, vector3D, env);
}

// ---- Vector3D ----

void Vector3D_constructor(Vector3DObject* self, double x, double y, double z, double w, MethodEnv*)
{
    self->m_slots = { x, y, z, w };
}

// The three axis constants: ordinary mutable vectors shared by every user.
void Vector3D_classInit(tapestry::Vector3DClass* self, MethodEnv* env)
{
    // The index selects both the slot and the component that is set to 1, so the slots must stay
    // in the order X, Y, Z: i = 1 stores (0, 1, 0) with w = 0 in Y_AXIS.
    Vector3DObject** axes[3] = { &self->m_slots.X_AXIS, &self->m_slots.Y_AXIS, &self->m_slots.Z_AXIS };
    for (int i = 0; i < 3; ++i) {
        // The class is not defined yet while it initialises: it constructs through itself.
        auto* axis
            = static_cast<Vector3DObject*>(construct(env, self, { double(i == 0), double(i == 1), double(i == 2), 0 }));
        // The class slot holds a counted reference to a collected object, so it is written through
        // the collector's store function instead of by plain assignment.
        tbgc::gcStoreCountedRefAt(axes[i], reinterpret_cast<uintptr_t>(axis));
    }
}

Vector3DObject* Vector3D_clone(Vector3DObject* self, MethodEnv* env)
{
    const auto& v = self->m_slots;
    // w is copied along with the rest, unlike in copyFrom and setTo, which leave the receiver's w
    // alone.
    return newVector3D(env, v.x, v.y, v.z, v.w);
}

double Vector3D_dotProduct(Vector3DObject* self, Vector3DObject* a, MethodEnv* env)
{
    const auto& o = require(a, env)->m_slots;
    const auto& v = self->m_slots;
    // w takes no part. The grouping is written out because adding the products in another order
    // can change the last bit of the result.
    return (v.x * o.x + v.y * o.y) + v.z * o.z;
}

// The result has w = 1.
Vector3DObject* Vector3D_crossProduct(Vector3DObject* self, Vector3DObject* a, MethodEnv* env)
{
    const auto& o = require(a, env)->m_slots;
    const auto& v = self->m_slots;
    // The operand order sets the sign: X_AXIS values crossed with Y_AXIS values give (0, 0, 1),
    // and swapping the two gives z = -1.
    return newVector3D(env, v.y * o.z - v.z * o.y, v.z * o.x - v.x * o.z, v.x * o.y - v.y * o.x, 1);
}

double Vector3D_length_get(Vector3DObject* self, MethodEnv*)
{
    const auto& v = self->m_slots;
    double squared = (v.x * v.x + v.y * v.y) + v.z * v.z;
    // A zero sum gives +0 directly, while a NaN sum fails the comparison and comes out of the
    // square root as NaN. w is not part of the length.
    return squared <= 0 ? 0.0 : std::sqrt(squared);
}

double Vector3D_lengthSquared_get(Vector3DObject* self, MethodEnv*)
{
    const auto& v = self->m_slots;
    // Works from the components and does not call the length getter, so an override of length has
    // no effect here.
    return (v.x * v.x + v.y * v.y) + v.z * v.z;
}

// Returns the length before the call; the factor 1 / length is formed first; w is unchanged.
double Vector3D_normalize(Vector3DObject* self, MethodEnv*)
{
    double length = callNumber(self, Dispatch::Vector3D_length_get);
    // A zero length gives the factor 0 instead of infinity, so a zero vector stays zero and does
    // not turn into NaN. For (0, 3, 4) the length is 5, the factor is 0.2 and the call returns 5.
    double k = length == 0 ? 0.0 : 1 / length;
    auto& v = self->m_slots;
    v.x = v.x * k;
    v.y = k * v.y;
    v.z = k * v.z;
    return length;
}

void Vector3D_scaleBy(Vector3DObject* self, double s, MethodEnv*)
{
    auto& v = self->m_slots;
    v.x = v.x * s;
    v.y = v.y * s;
    v.z = v.z * s;
}

void Vector3D_incrementBy(Vector3DObject* self, Vector3DObject* a, MethodEnv* env)
{
    const auto& o = require(a, env)->m_slots;
    auto& v = self->m_slots;
    // Each component is read before it is written, so passing the receiver itself as the argument
    // simply doubles x, y and z. w is unchanged.
    v.x = v.x + o.x;
    v.y = v.y + o.y;
    v.z = v.z + o.z;
}

void Vector3D_decrementBy(Vector3DObject* self, Vector3DObject* a, MethodEnv* env)
{
    const auto& o = require(a, env)->m_slots;
    auto& v = self->m_slots;
    v.x = v.x - o.x;
    v.y = v.y - o.y;
    v.z = v.z - o.z;
}

Vector3DObject* Vector3D_add(Vector3DObject* self, Vector3DObject* a, MethodEnv* env)
{
    const auto& o = require(a, env)->m_slots;
    const auto& v = self->m_slots;
    // Returns a new vector whose w is 0 whatever the operands held; incrementBy is the form that
    // changes the receiver and keeps its w.
    return newVector3D(env, v.x + o.x, v.y + o.y, v.z + o.z, 0);
}

Vector3DObject* Vector3D_subtract(Vector3DObject* self, Vector3DObject* a, MethodEnv* env)
{
    const auto& o = require(a, env)->m_slots;
    const auto& v = self->m_slots;
    // Vector3D_static_distance calls this through the method table and then takes the length of
    // the result, which the w of 0 does not affect.
    return newVector3D(env, v.x - o.x, v.y - o.y, v.z - o.z, 0);
}

void Vector3D_negate(Vector3DObject* self, MethodEnv*)
{
    auto& v = self->m_slots;
    // A component of +0 becomes -0, which still compares equal to it. w keeps its sign.
    v.x = -v.x;
    v.y = -v.y;
    v.z = -v.z;
}

bool Vector3D_equals(Vector3DObject* self, Vector3DObject* toCompare, bool allFour, MethodEnv* env)
{
    const auto& o = require(toCompare, env)->m_slots;
    const auto& v = self->m_slots;
    // w is compared only when allFour is set, so by default of that flag being false two vectors
    // that differ in w alone are equal.
    return v.x == o.x && v.y == o.y && v.z == o.z && (!allFour || v.w == o.w);
}

// Strict tests: a tolerance of 0 is always false, any NaN is false.
bool Vector3D_nearEquals(
    Vector3DObject* self, Vector3DObject* toCompare, double tolerance, bool allFour, MethodEnv* env)
{
    const auto& o = require(toCompare, env)->m_slots;
    const auto& v = self->m_slots;
    // Two infinities of the same sign are not near each other, because their difference is NaN.
    return std::fabs(v.x - o.x) < tolerance && std::fabs(v.y - o.y) < tolerance && std::fabs(v.z - o.z) < tolerance
        && (!allFour || std::fabs(v.w - o.w) < tolerance);
}

void Vector3D_project(Vector3DObject* self, MethodEnv*)
{
    auto& v = self->m_slots;
    // w is used as the divisor but is not set to 1 afterwards, so a second call divides again: (2,
    // 4, 6) with w = 2 becomes (1, 2, 3) and then (0.5, 1, 1.5). With w = 0 the factor is
    // infinite: nonzero components become infinite and zero components NaN.
    double k = 1 / v.w;
    v.x = v.x * k;
    v.y = k * v.y;
    v.z = k * v.z;
}

String* Vector3D_toString(Vector3DObject* self, MethodEnv* env)
{
    const auto& v = self->m_slots;
    // w does not appear in the text, so two vectors that differ in w alone print the same.
    return joinNumbers(env, { "Vector3D(", ", ", ", ", ")" }, { v.x, v.y, v.z });
}

void Vector3D_copyFrom(Vector3DObject* self, Vector3DObject* sourceVector3D, MethodEnv* env)
{
    const auto& o = require(sourceVector3D, env)->m_slots;
    // The components are assigned one by one because copying the whole slot structure would
    // overwrite w as well.
    self->m_slots.x = o.x;
    self->m_slots.y = o.y;
    self->m_slots.z = o.z;
}

void Vector3D_setTo(Vector3DObject* self, double xa, double ya, double za, MethodEnv*)
{
    self->m_slots.x = xa;
    self->m_slots.y = ya;
    self->m_slots.z = za;
}

// Rounding can push the cosine just past 1 for parallel vectors: content whose compatibility
// switch (watson 3109405) asks for it gets the cosine clamped to [-1, 1] (NaN stays NaN), other
// content gets NaN.
double Vector3D_static_angleBetween(tapestry::Vector3DClass*, Vector3DObject* a, Vector3DObject* b, MethodEnv* env)
{
    require(a, env);
    require(b, env);
    double la = callNumber(a, Dispatch::Vector3D_length_get);
    double lb = callNumber(b, Dispatch::Vector3D_length_get);
    const auto& p = a->m_slots;
    const auto& q = b->m_slots;
    double dot = (p.x * q.x + p.y * q.y) + p.z * q.z;
    // A vector of length zero gives 0 / 0, which is NaN, and so the angle is NaN. Perpendicular
    // unit vectors give a cosine of 0 and an angle of about 1.5708, in radians.
    double cosine = dot / (la * lb);
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(env->toplevel());
    if (tapestry::watsonSwitch(
            toplevel->playerCore()->currentPlayerCompatibilityFlags(), tapestry::kWatsonClampAngleCosine)) {
        // Both comparisons are false for NaN, so it passes through unclamped.
        if (cosine < -1)
            cosine = -1;
        else if (cosine > 1)
            cosine = 1;
    }
    return std::acos(cosine);
}

double Vector3D_static_distance(tapestry::Vector3DClass*, Vector3DObject* pt1, Vector3DObject* pt2, MethodEnv* env)
{
    require(pt1, env);
    // pt2 is not tested here: a null travels on as the null atom and is refused inside
    // Vector3D_subtract. An override of subtract or of the length getter takes part in the result.
    BaseObject* difference = returnedObject(callOwn(pt1, Dispatch::Vector3D_subtract, { atomOf(pt2) }), env);
    return callNumber(difference, Dispatch::Vector3D_length_get);
}

// ---- Matrix3D ----

// The native ctor fills the matrix from 16 Numbers or makes it the identity.
void Matrix3D_constructor(tapestry::Matrix3DObject* self, BaseObject* v, MethodEnv*)
{
    // No null test here: a null v is a valid way to ask for the identity, so it is handed on as
    // the null atom.
    callOwn(self, Dispatch::Matrix3D_ctor, { atomOf(v) });
}

void Matrix3D_classInit(tapestry::Matrix3DClass*, MethodEnv*) { }

// The native ctor sets up the projection's own record.
void PerspectiveProjection_constructor(tapestry::PerspectiveProjectionObject* self, MethodEnv*)
{
    callOwn(self, Dispatch::PerspectiveProjection_ctor);
}

void PerspectiveProjection_classInit(tapestry::PerspectiveProjectionClass*, MethodEnv*) { }

void Transform_constructor(tapestry::TransformObject* self, tapestry::DisplayObject* displayObject, MethodEnv*)
{
    // A null display object is passed on as the null atom, and the native constructor decides what
    // to do with it.
    callOwn(self, Dispatch::Transform_ctor, { atomOf(displayObject) });
}

void Transform_classInit(tapestry::TransformClass*, MethodEnv*) { }

// Only static natives: scripts cannot construct it, so the constructor has nothing to do.
void Utils3D_constructor(BaseObject*, MethodEnv*) { }

void Utils3D_classInit(tapestry::Utils3DClass*, MethodEnv*) { }

// ---- ColorTransform ----

void ColorTransform_constructor(ColorTransformObject* self, double redMultiplier, double greenMultiplier,
    double blueMultiplier, double alphaMultiplier, double redOffset, double greenOffset, double blueOffset,
    double alphaOffset, MethodEnv*)
{
    // The four multipliers come first and then the four offsets, each group in the order red,
    // green, blue, alpha. The values are stored as given, without a range check.
    self->m_slots = { redMultiplier, greenMultiplier, blueMultiplier, alphaMultiplier, redOffset, greenOffset,
        blueOffset, alphaOffset };
}

// The offsets are neither clamped nor masked: ToInt32 of each, shifted in 32 bits.
uint32_t ColorTransform_color_get(ColorTransformObject* self, MethodEnv*)
{
    const auto& c = self->m_slots;
    // Going through int32 first gives a negative offset its 32-bit pattern, and the shifts below
    // then work on unsigned values. Fractions are dropped, so 1.9 counts as 1.
    auto toUint = [](double value) { return static_cast<uint32_t>(doubleToInt32(value)); };
    // Offsets of 255, 128 and 0 give 0xFF8000. Values outside 0 to 255 spill into neighbouring
    // channels: a blue offset of 256 sets the lowest green bit, and a blue offset of -1 sets all
    // 32 bits.
    return (toUint(c.redOffset) << 16) | (toUint(c.greenOffset) << 8) | toUint(c.blueOffset);
}

void ColorTransform_color_set(ColorTransformObject* self, uint32_t newColor, MethodEnv*)
{
    auto& c = self->m_slots;
    // With the multipliers at 0 the source colour no longer counts and the offsets alone give the
    // result. The alpha multiplier and offset are left as they were.
    c.redMultiplier = 0;
    c.greenMultiplier = 0;
    c.blueMultiplier = 0;
    // Bits above the lowest 24 are masked away, so an alpha byte in newColor has no effect.
    // 0xFF8040 gives the offsets 255, 128 and 64.
    c.redOffset = (newColor >> 16) & 0xFF;
    c.greenOffset = (newColor >> 8) & 0xFF;
    c.blueOffset = newColor & 0xFF;
}

// Applies `second` first, then the old transform; each offset uses the multiplier before it changes.
void ColorTransform_concat(ColorTransformObject* self, ColorTransformObject* second, MethodEnv* env)
{
    require(second, env);
    auto& c = self->m_slots;
    const auto& s = second->m_slots;
    // In every channel the offset must be updated before the multiplier. With multiplier 0.5 and
    // offset 10, and a second transform of 2 and 20, the new offset is 10 + 0.5 * 20 = 20 and the
    // multiplier 1. An input of 100 then gives 120, the same as applying the two in turn: 220,
    // then 110 + 10.
    c.alphaOffset = c.alphaOffset + c.alphaMultiplier * s.alphaOffset;
    c.alphaMultiplier = c.alphaMultiplier * s.alphaMultiplier;
    c.redOffset = c.redOffset + c.redMultiplier * s.redOffset;
    c.redMultiplier = c.redMultiplier * s.redMultiplier;
    c.greenOffset = c.greenOffset + c.greenMultiplier * s.greenOffset;
    c.greenMultiplier = c.greenMultiplier * s.greenMultiplier;
    c.blueOffset = c.blueOffset + c.blueMultiplier * s.blueOffset;
    c.blueMultiplier = c.blueMultiplier * s.blueMultiplier;
}

String* ColorTransform_toString(ColorTransformObject* self, MethodEnv* env)
{
    const auto& c = self->m_slots;
    return joinNumbers(env,
        { "(redMultiplier=", ", greenMultiplier=", ", blueMultiplier=", ", alphaMultiplier=", ", redOffset=",
            ", greenOffset=", ", blueOffset=", ", alphaOffset=", ")" },
        { c.redMultiplier, c.greenMultiplier, c.blueMultiplier, c.alphaMultiplier, c.redOffset, c.greenOffset,
            c.blueOffset, c.alphaOffset });
}

} // namespace mvmplus::api::compiled
