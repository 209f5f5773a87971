// The natives of lumen.geom::Matrix3D and lumen.geom::Utils3D over the single-precision 4x4 maths: arguments checked
// first, Numbers converted to floats, a bound display node kept in step after every change.

#include "runtime/api/natives/Matrix3DObject.h"

#include "generated/api/ApiLibrary/Ids/Matrix3D.h"
#include "generated/api/ApiLibrary/Ids/Vector3D.h"
#include "generated/api/ApiLibrary/Matrix3D.h"
#include "generated/api/ApiLibrary/Utils3D.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/Vector3DClass.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace tapestry {

namespace {

// Null both when the node has no filter surface and when that surface carries no 3D record;
// callers take either as the node having no 3D matrix to share.
ProjectedSurfaceRecord* nodeRecord(SObject* node)
{
    DisplaySurface* surface = node->filterSurface();
    return surface ? surface->record3D() : nullptr;
}

} // namespace

Matrix3DObject::Matrix3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

// Goes through the script class's own construction with a null argument, which leaves the
// identity, and then overwrites it with the given floats. argv[0] holds the class and is not
// counted in the argument count of 1.
Matrix3DObject* Matrix3DObject::fromFloats(mvmplus::BaseObject* context, const Matrix4x4& m)
{
    auto* toplevel = static_cast<PlayerToplevel*>(context->toplevel());
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Matrix3D);
    mvmplus::Atom argv[2] = { cls->toAtom(), mvmplus::nullObjectAtom };
    auto* result = static_cast<Matrix3DObject*>(mvmplus::atomObject(cls->construct(1, argv)));
    result->m = m;
    return result;
}

// Moves the binding to another node, or to none. The old node's current matrix is pulled first, so
// the object keeps those values once it is detached. Nothing is pulled from or pushed to the new
// node here.
void Matrix3DObject::bindNode(SObject* node)
{
    if (node == m_boundNode)
        return;
    if (m_boundNode && nodeRecord(m_boundNode))
        pullFromNode();
    m_boundNode = node;
}

// Looks the record up afresh on each call instead of caching it. When the node no longer has one,
// the binding is dropped as a side effect, and the object goes on with the floats it holds.
ProjectedSurfaceRecord* Matrix3DObject::boundRecord()
{
    if (!m_boundNode)
        return nullptr;
    ProjectedSurfaceRecord* record = nodeRecord(m_boundNode);
    if (!record)
        m_boundNode = nullptr;
    return record;
}

// Writes this object's floats into the bound node's record; without a bound record it does
// nothing. Natives call it after they have finished changing m, so the node does not receive a
// half-written matrix.
void Matrix3DObject::pushToNode()
{
    ProjectedSurfaceRecord* record = boundRecord();
    if (!record)
        return;
    record->matrix = m;
    // The record holds the translation, elements 12 to 14, at 20 times the script's scale: a
    // script x of 5 is stored as 100. The other elements are copied unchanged.
    for (int i = 12; i < 15; ++i)
        record->matrix.m[i] = m.m[i] * 20;
    // Storing the floats signals nothing by itself, so the record's product is marked stale and
    // both the node and its surface are told of the change.
    record->productValid = false;
    m_boundNode->invalidate(1);
    m_boundNode->filterSurface()->setDirty(true);
}

// The reverse of pushToNode: a stored translation of 100 comes back as 5. Since 0.05f is not
// exactly one twentieth, a value sent out and back may differ in its last bit.
void Matrix3DObject::pullFromNode()
{
    ProjectedSurfaceRecord* record = boundRecord();
    if (!record)
        return;
    m = record->matrix;
    for (int i = 12; i < 15; ++i)
        m.m[i] = record->matrix.m[i] * 0.05f;
}

// Turns a copy of m to face the target and combines it with the transposed look-at of (at, up). m
// is written only after both look-ats succeed, so a false result leaves it unchanged. A null at or
// up takes its default independently of the other.
bool turnMatrixTowards(Matrix4x4& m, const float target[3], const float* at, const float* up)
{
    static constexpr float kDefaultAt[3] = { 0, 1, 0 };
    static constexpr float kDefaultUp[3] = { 0, 0, 1 };
    Matrix4x4 turned = m;
    const float down[3] = { 0, -1, 0 };
    if (!Matrix4x4::pointAt(turned, target, down))
        return false;
    Matrix4x4 look;
    if (!Matrix4x4::pointAt(look, at ? at : kDefaultAt, up ? up : kDefaultUp))
        return false;
    // For a pure rotation the transpose is the inverse, so this undoes the look-at of (at, up).
    // The product below applies it first and the turn towards the target second.
    Matrix4x4::transpose(look);
    multiplyMatrix4x4(m, look, turned);
    return true;
}

// Limits the fraction to 0 to 1, so 1.5 becomes 1 and -0.2 becomes 0. NaN is passed on as it is.
float interpolationFraction(double percent)
{
    return static_cast<float>(std::isnan(percent) ? percent : std::clamp(percent, 0.0, 1.0));
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::Matrix3DObject;
using tapestry::Matrix4x4;
using tapestry::PlayerToplevel;
using tapestry::Vector3DObject;

namespace {

// Raises the null-argument error under the given name, else hands the object back so that a caller
// can check and use it in one expression. The name may differ from the C++ parameter's, as
// "source" does in Matrix3D_copyFrom.
template <class T> T* requireObjectArgument(BaseObject* self, T* object, const char* name)
{
    if (!object)
        self->toplevel()->throwNullArgument(name);
    return object;
}

// Marked noreturn, so the range checks below need no return after it.
[[noreturn]] void throwArgumentError(BaseObject* self, int32_t id)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassArgumentError, id, {});
}

// Builds the vector through its script class. argv[0] is the class itself, so the count passed on
// is 4 although the array has five entries.
Vector3DObject* newVector3D(BaseObject* context, double x, double y, double z, double w)
{
    ClassClosure* cls = tapestry::PlayerToplevel::of(context)->apiClass(ClassNumber::Vector3D);
    MvmCore* core = context->core();
    Atom argv[5]
        = { cls->toAtom(), numberAtom(core, x), numberAtom(core, y), numberAtom(core, z), numberAtom(core, w) };
    return static_cast<Vector3DObject*>(atomObject(cls->construct(4, argv)));
}

// Narrows x, y and z to floats and ignores w. It writes exactly three floats, which lets
// Matrix3D_position_set aim it straight at elements 12 to 14 without touching element 15.
void vectorComponents(const Vector3DObject* v, float out[3])
{
    out[0] = static_cast<float>(v->m_slots.x);
    out[1] = static_cast<float>(v->m_slots.y);
    out[2] = static_cast<float>(v->m_slots.z);
}

// A vector of exactly 16 Numbers, else null.
DoubleVectorObject* sixteenNumbers(BaseObject* v)
{
    auto* numbers = dynamic_cast<DoubleVectorObject*>(v);
    return numbers && numbers->length() == 16 ? numbers : nullptr;
}

// Column-vector products: append applies `other` after the matrix, prepend before it.
void appendMatrix(Matrix3DObject* self, const Matrix4x4& other)
{
    // The second operand is applied first and the third after it. The destination is also an
    // operand, here and in prependMatrix, so the multiply has to cope with writing over its own
    // input.
    tapestry::multiplyMatrix4x4(self->m, self->m, other);
    self->pushToNode();
}

void prependMatrix(Matrix3DObject* self, const Matrix4x4& other)
{
    tapestry::multiplyMatrix4x4(self->m, other, self->m);
    self->pushToNode();
}

// The rotation by degrees about the axis (taken as floats, not normalised), turned about the pivot.
Matrix4x4 rotation(BaseObject* self, double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint)
{
    requireObjectArgument(self, axis, "axis");
    float a[3];
    vectorComponents(axis, a);
    Matrix4x4 r;
    // Degrees become radians in double precision, so 90 turns into about 1.5708. The final true
    // starts a new matrix; false, as in the second translation below, adds to the one already
    // there.
    Matrix4x4::axisAngleRotation(r, degrees * std::numbers::pi / 180, a[0], a[1], a[2], true);
    if (pivotPoint) {
        float p[3];
        vectorComponents(pivotPoint, p);
        Matrix4x4 turned;
        // Moves the pivot to the origin, rotates, then moves it back, so the pivot maps onto
        // itself: (10, 0, 0) goes to the origin, stays there under the rotation and returns to
        // (10, 0, 0).
        Matrix4x4::translation(turned, -p[0], -p[1], -p[2], true);
        tapestry::multiplyMatrix4x4(turned, turned, r);
        Matrix4x4::translation(turned, p[0], p[1], p[2], false);
        r = turned;
    }
    return r;
}

// Raises for a zero factor on any axis, since that would flatten the matrix and leave it without
// an inverse. Callers evaluate this before the product, so an error leaves their matrix unchanged.
// Negative factors are accepted.
Matrix4x4 scaling(Matrix3DObject* self, double x, double y, double z)
{
    if (x == 0 || y == 0 || z == 0)
        throwArgumentError(self, tapestry::kErrorZeroScale);
    Matrix4x4 s;
    Matrix4x4::scaling(s, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), true);
    return s;
}

// M (x, y, z, 1) in single precision.
void transform(const Matrix3DObject* self, const Vector3DObject* v, float out[4])
{
    // The fourth component is fixed at 1 and the vector's own w is ignored, so the translation
    // takes full part in the result.
    float in[4]
        = { static_cast<float>(v->m_slots.x), static_cast<float>(v->m_slots.y), static_cast<float>(v->m_slots.z), 1 };
    Matrix4x4::transformVectors4(self->m, out, in, 1);
}

// turnMatrixTowards with the script vectors taken as floats (at and up may be null).
bool turnTowards(Matrix4x4& m, const Vector3DObject* pos, const Vector3DObject* at, const Vector3DObject* up)
{
    // atVector and upVector stay unset when their script vector is null. A null pointer is then
    // passed in their place, so the unset floats are not read and the default direction applies.
    float target[3], atVector[3], upVector[3];
    vectorComponents(pos, target);
    if (at)
        vectorComponents(at, atVector);
    if (up)
        vectorComponents(up, upVector);
    return tapestry::turnMatrixTowards(m, target, at ? atVector : nullptr, up ? upVector : nullptr);
}

// How the four numbers of a rotation are read: Euler uses x, y and z as angles about those axes,
// AxisAngle holds the axis in x, y, z and the angle in radians in w, and Quaternion uses all four
// components.
enum class Orientation { Euler, AxisAngle, Quaternion };

// Matches the style name exactly, case included, so "EulerAngles" is refused. A null style and an
// unknown one raise different errors, the second carrying the text that was given.
Orientation orientationOf(BaseObject* self, String* style)
{
    requireObjectArgument(self, style, "orientationStyle");
    Utf8StringBuffer text(style);
    if (std::strcmp(text.data(), "eulerAngles") == 0)
        return Orientation::Euler;
    if (std::strcmp(text.data(), "axisAngle") == 0)
        return Orientation::AxisAngle;
    if (std::strcmp(text.data(), "quaternion") == 0)
        return Orientation::Quaternion;
    tapestry::PlayerToplevel::of(self)->throwPlayerError(
        kClassError, tapestry::kErrorInvalidOrientationStyle, { text.data() });
}

// The target serves as both the starting matrix and the result, so its earlier value is lost;
// toMat is only read.
void interpolateInto(Matrix3DObject* target, const Matrix3DObject* toMat, double percent)
{
    Matrix4x4::interpolate(target->m, toMat->m, tapestry::interpolationFraction(percent));
    target->pushToNode();
}

} // namespace

// A vector of exactly 16 Numbers fills the matrix; anything else (null, another length) leaves the
// identity.
void Matrix3D_ctor(Matrix3DObject* self, BaseObject* v)
{
    self->m = Matrix4x4::identity();
    if (DoubleVectorObject* numbers = sixteenNumbers(v))
        for (uint32_t i = 0; i < 16; ++i)
            self->m.m[i] = static_cast<float>(numbers->item(i));
}

// Only the sixteen floats are passed on, so the copy does not take over this matrix's node
// binding.
Matrix3DObject* Matrix3D_clone(Matrix3DObject* self) { return Matrix3DObject::fromFloats(self, self->m); }

void Matrix3D_copyToMatrix3D(Matrix3DObject* self, Matrix3DObject* dest)
{
    // The destination is what changes, so it is the destination's node that is updated, not this
    // matrix's.
    requireObjectArgument(self, dest, "dest")->m = self->m;
    dest->pushToNode();
}

void Matrix3D_copyFrom(Matrix3DObject* self, Matrix3DObject* sourceMatrix3D)
{
    self->m = requireObjectArgument(self, sourceMatrix3D, "source")->m;
    self->pushToNode();
}

// Answers a new vector each time, so edits to it reach the matrix only when it is assigned back.
// Floats widen to Numbers as they are: an element set to 0.1 reads back as about 0.10000000149.
BaseObject* Matrix3D_rawData_get(Matrix3DObject* self)
{
    auto* cls = static_cast<TypedVectorClass*>(self->toplevel()->builtinClass(kClassVectorDouble));
    auto* numbers = static_cast<DoubleVectorObject*>(cls->newVector(16));
    for (uint32_t i = 0; i < 16; ++i)
        numbers->setItem(i, self->m.m[i]);
    return numbers;
}

// A bound matrix must stay invertible: a singular value is undone before the error.
void Matrix3D_rawData_set(Matrix3DObject* self, BaseObject* v)
{
    // Null, a vector of another type or a length other than 16 is ignored without an error.
    DoubleVectorObject* numbers = sixteenNumbers(v);
    if (!numbers)
        return;
    Matrix4x4 previous = self->m;
    for (uint32_t i = 0; i < 16; ++i)
        self->m.m[i] = static_cast<float>(numbers->item(i));
    // An unbound matrix has no node to keep in step, so it may hold a singular value and is
    // finished here.
    if (!self->boundNode())
        return;
    // Only a determinant of exactly 0 is refused; a nearly singular matrix passes. The old floats
    // go back before the throw because the loop above has already overwritten them.
    if (Matrix4x4::determinant(self->m) == 0) {
        self->m = previous;
        throwArgumentError(self, tapestry::kErrorMatrixNotInvertible);
    }
    self->pushToNode();
}

// In column-vector terms the result is lhs * self, hence the parameter's name: points go through
// this matrix first and lhs second.
void Matrix3D_append(Matrix3DObject* self, Matrix3DObject* lhs)
{
    appendMatrix(self, requireObjectArgument(self, lhs, "lhs")->m);
}

// The result is self * rhs: points go through rhs first, so rhs works in this matrix's own
// coordinates.
void Matrix3D_prepend(Matrix3DObject* self, Matrix3DObject* rhs)
{
    prependMatrix(self, requireObjectArgument(self, rhs, "rhs")->m);
}

// Replaces the matrix by its inverse. A matrix that cannot be inverted answers false and raises
// nothing, and the bound node is then left alone.
bool Matrix3D_invert(Matrix3DObject* self)
{
    if (!Matrix4x4::invert(self->m))
        return false;
    self->pushToNode();
    return true;
}

void Matrix3D_identity(Matrix3DObject* self)
{
    self->m = Matrix4x4::identity();
    self->pushToNode();
}

void Matrix3D_transpose(Matrix3DObject* self)
{
    Matrix4x4::transpose(self->m);
    self->pushToNode();
}

double Matrix3D_determinant_get(Matrix3DObject* self) { return Matrix4x4::determinant(self->m); }

// The answer is a new vector with w 0. Changing its fields does not move the matrix; it has to be
// assigned back to position.
Vector3DObject* Matrix3D_position_get(Matrix3DObject* self)
{
    return newVector3D(self, self->m.m[12], self->m.m[13], self->m.m[14], 0);
}

// A null position is ignored, where most natives here raise for a null argument. The w of pos is
// not used.
void Matrix3D_position_set(Matrix3DObject* self, Vector3DObject* pos)
{
    if (!pos)
        return;
    vectorComponents(pos, &self->m.m[12]);
    self->pushToNode();
}

// Adds straight to the translation elements without a product. That equals appending a translation
// matrix when the last row is 0, 0, 0, 1.
void Matrix3D_appendTranslation(Matrix3DObject* self, double x, double y, double z)
{
    self->m.m[12] += static_cast<float>(x);
    self->m.m[13] += static_cast<float>(y);
    self->m.m[14] += static_cast<float>(z);
    self->pushToNode();
}

// Needs the full product, because the offset passes through the matrix's existing scale and
// rotation: under a scale of 2, prepending x = 5 moves the result by 10, where appending it moves
// it by 5.
void Matrix3D_prependTranslation(Matrix3DObject* self, double x, double y, double z)
{
    Matrix4x4 t;
    Matrix4x4::translation(t, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), true);
    prependMatrix(self, t);
}

// Scales what the matrix already does, its translation included: with a translation of x = 5,
// appending an x scale of 2 gives x = 10.
void Matrix3D_appendScale(Matrix3DObject* self, double xScale, double yScale, double zScale)
{
    appendMatrix(self, scaling(self, xScale, yScale, zScale));
}

// Scales before the matrix applies, so its translation keeps its value: x = 5 remains 5 under a
// prepended scale of 2.
void Matrix3D_prependScale(Matrix3DObject* self, double xScale, double yScale, double zScale)
{
    prependMatrix(self, scaling(self, xScale, yScale, zScale));
}

// The axis and pivot are in the space the matrix maps into, since the rotation comes last. A null
// axis raises before the matrix changes; a null pivot means turning about the origin.
void Matrix3D_appendRotation(Matrix3DObject* self, double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint)
{
    appendMatrix(self, rotation(self, degrees, axis, pivotPoint));
}

// The axis and pivot are in the matrix's own coordinates, because the rotation comes before
// everything the matrix does.
void Matrix3D_prependRotation(Matrix3DObject* self, double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint)
{
    prependMatrix(self, rotation(self, degrees, axis, pivotPoint));
}

// The answer keeps w' and is not divided by it; Utils3D_static_projectVector is the form that
// divides.
Vector3DObject* Matrix3D_transformVector(Matrix3DObject* self, Vector3DObject* v)
{
    float out[4];
    transform(self, requireObjectArgument(self, v, "vector"), out);
    return newVector3D(self, out[0], out[1], out[2], out[3]);
}

Vector3DObject* Matrix3D_deltaTransformVector(Matrix3DObject* self, Vector3DObject* v)
{
    float out[4];
    transform(self, requireObjectArgument(self, v, "vector"), out);
    // The vector was transformed as a point, so taking the fourth column away removes the
    // translation: with a translation of x = 100 and no rotation or scale, (1, 0, 0) becomes 101
    // and then 1. The w is 0 when the last row is 0, 0, 0, 1.
    const float* t = &self->m.m[12];
    return newVector3D(self, out[0] - t[0], out[1] - t[1], out[2] - t[2], out[3] - t[3]);
}

// Translation, rotation in the asked style and scale. A matrix whose 3x3 part is singular cannot be
// split into an orthonormal rotation: it answers its translation, no rotation and the lengths of
// its axes, 0 on each axis that adds no direction of its own.
BaseObject* Matrix3D_decompose(Matrix3DObject* self, String* orientationStyle)
{
    // Resolved first, so a bad style raises before any work is done.
    Orientation style = orientationOf(self, orientationStyle);
    Matrix4x4::Decomposition parts;
    if (!Matrix4x4::orthonormalize(self->m, parts)) {
        // Clears whatever the failed attempt left in parts before the translation and scales are
        // filled in by hand.
        parts = {};
        for (int i = 0; i < 3; ++i)
            parts.translation[i] = self->m.m[12 + i];
        // Gram-Schmidt over the rows, keeping the directions found so far.
        float found[3][3];
        // Also the number of filled entries in found; the entries past it are unset and are not
        // read.
        int count = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float* row = &self->m.m[4 * axis];
            float v[3] = { row[0], row[1], row[2] };
            for (int k = 0; k < count; ++k) {
                // Measured on what remains of v after the earlier subtractions, not on the
                // original row.
                float along = (v[0] * found[k][0] + v[1] * found[k][1]) + v[2] * found[k][2];
                for (int c = 0; c < 3; ++c)
                    v[c] -= along * found[k][c];
            }
            float rowLength = std::sqrt((row[0] * row[0] + row[1] * row[1]) + row[2] * row[2]);
            float residual = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
            // The limit is relative to the row's own length, so small and large matrices are
            // judged alike. Rows (2,0,0), (4,0,0), (0,0,3) give scales 2, 0, 3. The scale is the
            // full length, not the residual: (3,4,0) after (1,0,0) leaves a residual of 4 but
            // scales 5.
            if (rowLength > 0 && residual > 1e-6f * rowLength) {
                for (int c = 0; c < 3; ++c)
                    found[count][c] = v[c] / residual;
                ++count;
                parts.scale[axis] = rowLength;
            } else {
                parts.scale[axis] = 0;
            }
        }
    }
    // The fourth value stays 0 for Euler angles, which fill only three.
    double rotationValues[4] = { 0, 0, 0, 0 };
    switch (style) {
    case Orientation::Euler: {
        float euler[3];
        tapestry::rotationToEuler(parts.basis, euler);
        rotationValues[0] = euler[0];
        rotationValues[1] = euler[1];
        rotationValues[2] = euler[2];
        break;
    }
    case Orientation::AxisAngle: {
        tapestry::AxisAngle axisAngle = tapestry::quaternionToAxisAngle(Matrix4x4::toQuaternion(parts.basis, false));
        rotationValues[0] = axisAngle.axis[0];
        rotationValues[1] = axisAngle.axis[1];
        rotationValues[2] = axisAngle.axis[2];
        rotationValues[3] = axisAngle.angle;
        break;
    }
    case Orientation::Quaternion: {
        tapestry::Quaternion q = Matrix4x4::toQuaternion(parts.basis, false);
        rotationValues[0] = q.x;
        rotationValues[1] = q.y;
        rotationValues[2] = q.z;
        rotationValues[3] = q.w;
        break;
    }
    }
    ClassClosure* vector3D = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::Vector3D);
    // The order translation, rotation, scale is the one Matrix3D_recompose reads back, so the two
    // must change together.
    TypedVectorObject* result = newVectorOfLength(self->toplevel(), vector3D, 3);
    const float* t = parts.translation;
    result->storeElement(0, newVector3D(self, t[0], t[1], t[2], 0)->toAtom());
    result->storeElement(
        1, newVector3D(self, rotationValues[0], rotationValues[1], rotationValues[2], rotationValues[3])->toAtom());
    result->storeElement(2, newVector3D(self, parts.scale[0], parts.scale[1], parts.scale[2], 0)->toAtom());
    return result;
}

// m := T Rot S from (translation, rotation, scale); false, m unchanged, for fewer than three
// components or a null one. Zero scales are accepted.
bool Matrix3D_recompose(Matrix3DObject* self, BaseObject* components, String* orientationStyle)
{
    auto* list = static_cast<TypedVectorObject*>(requireObjectArgument(self, components, "components"));
    Orientation style = orientationOf(self, orientationStyle);
    // Tested after the style, so a bad style raises even when the list is too short.
    if (list->length() < 3)
        return false;
    Vector3DObject* parts[3];
    for (uint32_t i = 0; i < 3; ++i) {
        Atom element = list->elementAtom(i);
        if (atomIsNullOrUndefined(element))
            return false;
        parts[i] = static_cast<Vector3DObject*>(atomObject(element));
    }
    const auto& t = parts[0]->m_slots;
    const auto& r = parts[1]->m_slots;
    const auto& sc = parts[2]->m_slots;
    float rx = static_cast<float>(r.x), ry = static_cast<float>(r.y), rz = static_cast<float>(r.z),
          rw = static_cast<float>(r.w);
    Matrix4x4 rotation;
    switch (style) {
    case Orientation::AxisAngle: {
        // The axis is normalised here, unlike the axis of appendRotation, so its length does not
        // affect the result. rw is passed on as radians.
        float axis[4] = { rx, ry, rz, 0 };
        tapestry::normalizeVector3(axis);
        Matrix4x4::axisAngleRotation(rotation, rw, axis[0], axis[1], axis[2], true);
        break;
    }
    case Orientation::Quaternion: {
        // The squared length must be within 0.00001 of 1: (0, 0, 0, 1) passes, while (0, 0, 0, 2)
        // gives 4 and raises. NaN slips through both comparisons, which is why finiteness is
        // tested as well. The matrix is still untouched at this point.
        float squared = ((rx * rx + ry * ry) + rz * rz) + rw * rw;
        if (squared < 0.99999f || squared > 1.00001f || !std::isfinite(static_cast<double>(squared)))
            throwArgumentError(self, kErrorInvalidParameter);
        Matrix4x4::fromQuaternion(rotation, { rx, ry, rz, rw }, true);
        break;
    }
    case Orientation::Euler:
        // x applies first, then y, then z.
        Matrix4x4::axisRotation(rotation, 0, rx, true);
        // These two add to the rotation begun by the call above. Turns about different axes do not
        // commute, so the order of the three calls is part of the result.
        Matrix4x4::axisRotation(rotation, 1, ry, false);
        Matrix4x4::axisRotation(rotation, 2, rz, false);
        break;
    }
    // Built in a local, scale first, then rotation, then translation, so the scale follows the
    // object's own axes and the translation is neither scaled nor turned: scale x 2 with
    // translation x 5 leaves 5 in element 12.
    Matrix4x4 result;
    // Calls the matrix routine directly, not the helper above that raises on zero, so the zero
    // scales that Matrix3D_decompose can answer are taken back.
    Matrix4x4::scaling(result, static_cast<float>(sc.x), static_cast<float>(sc.y), static_cast<float>(sc.z), true);
    tapestry::multiplyMatrix4x4(result, result, rotation);
    Matrix4x4::translation(result, static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.z), false);
    self->m = result;
    self->pushToNode();
    return true;
}

// Each (x, y, z) triple of vin becomes the first three components of M (x, y, z, 1), in double from
// the float elements, without division by w; vin and vout may be the same vector.
void Matrix3D_transformVectors(Matrix3DObject* self, BaseObject* vin, BaseObject* vout)
{
    auto* in = static_cast<DoubleVectorObject*>(requireObjectArgument(self, vin, "vin"));
    auto* out = static_cast<DoubleVectorObject*>(requireObjectArgument(self, vout, "vout"));
    // One or two leftover Numbers are ignored: 8 Numbers make 2 triples. An output longer than
    // needed keeps its tail.
    uint32_t triples = in->length() / 3;
    if (out->length() < triples * 3)
        out->setLength(triples * 3);
    // Tests the output's length again after the attempt to lengthen it, so the loop cannot write
    // past its end.
    if (in->length() < 3 || out->length() / 3 < triples)
        return;
    for (uint32_t i = 0; i < triples; ++i) {
        // The whole triple is read before any of it is written, which is what allows vin and vout
        // to be the same vector.
        double point[3] = { in->item(3 * i), in->item(3 * i + 1), in->item(3 * i + 2) };
        double moved[3];
        Matrix4x4::transformPoints(self->m, point, moved, 1);
        for (uint32_t c = 0; c < 3; ++c)
            out->setItem(3 * i + c, moved[c]);
    }
}

// 16 Numbers written at index (transposed on request); a shorter vector is lengthened.
void Matrix3D_copyRawDataTo(Matrix3DObject* self, BaseObject* vector, uint32_t index, bool transpose)
{
    auto* out = static_cast<DoubleVectorObject*>(requireObjectArgument(self, vector, "dest"));
    // The limit also keeps index + 16 below from wrapping around in 32 bits.
    if (index > 268435455)
        throwArgumentError(self, kErrorInvalidParameter);
    if (out->length() < index + 16)
        out->setLength(index + 16);
    // When transposed, output place 1 takes element 4 in place of element 1, so the Numbers run
    // along the rows of the matrix instead of its columns.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            out->setItem(index + r * 4 + c, self->m.m[transpose ? c * 4 + r : r * 4 + c]);
}

// 16 Numbers read from index (transposed on request); ArgumentError 2004 when fewer follow.
void Matrix3D_copyRawDataFrom(Matrix3DObject* self, BaseObject* vector, uint32_t index, bool transpose)
{
    auto* in = static_cast<DoubleVectorObject*>(requireObjectArgument(self, vector, "source"));
    // The index is compared first so that the subtraction cannot wrap below zero. With 20 Numbers,
    // index 4 leaves 16 and is accepted; index 5 leaves 15 and raises. Passing this check means
    // the loop never stops halfway through the matrix.
    if (index >= in->length() || in->length() - index < 16)
        throwArgumentError(self, kErrorInvalidParameter);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            self->m.m[transpose ? c * 4 + r : r * 4 + c] = static_cast<float>(in->item(index + r * 4 + c));
    self->pushToNode();
}

// Turns the matrix about its position to face pos, then by the look-at of (at, up), transposed;
// when either look-at fails (the target at the position, or up along the direction) the matrix
// stays as it was.
void Matrix3D_pointAt(Matrix3DObject* self, Vector3DObject* pos, Vector3DObject* at, Vector3DObject* up)
{
    requireObjectArgument(self, pos, "position");
    // A failed look-at has changed nothing, so there is nothing to send to the node and no error
    // is raised.
    if (turnTowards(self->m, pos, at, up))
        self->pushToNode();
}

void Matrix3D_interpolateTo(Matrix3DObject* self, Matrix3DObject* toMat, double percent)
{
    interpolateInto(self, requireObjectArgument(self, toMat, "toMat"), percent);
}

// Starts from a fresh copy of thisMat and moves that copy, so both arguments keep their values.
// self is the class object and serves only as the context for errors and construction.
Matrix3DObject* Matrix3D_static_interpolate(
    tapestry::Matrix3DClass* self, Matrix3DObject* thisMat, Matrix3DObject* toMat, double percent)
{
    requireObjectArgument(self, thisMat, "fromMat");
    requireObjectArgument(self, toMat, "toMat");
    Matrix3DObject* result = Matrix3DObject::fromFloats(self, thisMat->m);
    interpolateInto(result, toMat, percent);
    return result;
}

void Matrix3D_copyRowTo(Matrix3DObject* self, uint32_t row, Vector3DObject* vector3D)
{
    requireObjectArgument(self, vector3D, "vector3D");
    if (row > 3)
        throwArgumentError(self, kErrorInvalidParameter);
    // A row is spread over the columns, four elements apart: row 1 reads elements 1, 5, 9 and 13.
    // All four fields of the vector are replaced, w included.
    const float* m = self->m.m;
    vector3D->m_slots = { m[row], m[row + 4], m[row + 8], m[row + 12] };
}

void Matrix3D_copyColumnTo(Matrix3DObject* self, uint32_t column, Vector3DObject* vector3D)
{
    requireObjectArgument(self, vector3D, "vector3D");
    if (column > 3)
        throwArgumentError(self, kErrorInvalidParameter);
    // A column lies in four consecutive elements; column 3 is the translation, elements 12 to 15.
    const float* m = &self->m.m[column * 4];
    vector3D->m_slots = { m[0], m[1], m[2], m[3] };
}

void Matrix3D_copyRowFrom(Matrix3DObject* self, uint32_t row, Vector3DObject* vector3D)
{
    requireObjectArgument(self, vector3D, "vector3D");
    if (row > 3)
        throwArgumentError(self, kErrorInvalidParameter);
    // Uses the vector's w too, so it lands in the translation column: for row 0 it becomes element
    // 12, the x translation.
    const auto& v = vector3D->m_slots;
    float* m = self->m.m;
    m[row] = static_cast<float>(v.x);
    m[row + 4] = static_cast<float>(v.y);
    m[row + 8] = static_cast<float>(v.z);
    m[row + 12] = static_cast<float>(v.w);
}

void Matrix3D_copyColumnFrom(Matrix3DObject* self, uint32_t column, Vector3DObject* vector3D)
{
    requireObjectArgument(self, vector3D, "vector3D");
    if (column > 3)
        throwArgumentError(self, kErrorInvalidParameter);
    // All four elements of the column are replaced, so for column 3 the vector's w goes into
    // element 15.
    const auto& v = vector3D->m_slots;
    float* m = &self->m.m[column * 4];
    m[0] = static_cast<float>(v.x);
    m[1] = static_cast<float>(v.y);
    m[2] = static_cast<float>(v.z);
    m[3] = static_cast<float>(v.w);
}

// ---- Utils3D ----

// M (x, y, z, 1) in single precision, x', y' and z' divided by w' (which is kept).
Vector3DObject* Utils3D_static_projectVector(tapestry::Utils3DClass* self, Matrix3DObject* m, Vector3DObject* v)
{
    requireObjectArgument(self, m, "matrix");
    requireObjectArgument(self, v, "vector");
    float out[4];
    transform(m, v, out);
    // A transformed (4, 2, 6, 2) answers (2, 1, 3, 2). With w' at 0 the quotients come out
    // infinite or NaN, and nothing is raised.
    return newVector3D(self, out[0] / out[3], out[1] / out[3], out[2] / out[3], out[3]);
}

// Every (x, y, z) triple of verts projected in one batch: its x' / w' and y' / w' into
// projectedVerts, 1 / w' into the third uvt of the vertex (the first two are left as they are).
// The outputs are lengthened first; nothing is projected when verts holds no triple, when
// projectedVerts is still too short, or when uvts is shorter than verts.
void Utils3D_static_projectVectors(
    tapestry::Utils3DClass* self, Matrix3DObject* m, BaseObject* verts, BaseObject* projectedVerts, BaseObject* uvts)
{
    requireObjectArgument(self, m, "matrix");
    auto* in = static_cast<DoubleVectorObject*>(requireObjectArgument(self, verts, "vertices"));
    auto* projected
        = static_cast<DoubleVectorObject*>(requireObjectArgument(self, projectedVerts, "projectedVertices"));
    auto* textures = static_cast<DoubleVectorObject*>(requireObjectArgument(self, uvts, "uvts"));
    // Whole triples only. With 7 Numbers in verts the count is 2, and an empty uvts grows to 6,
    // which is still shorter than 7, so the check below ends the call with nothing projected.
    uint32_t count = in->length() / 3;
    if (projected->length() < 2 * count)
        projected->setLength(2 * count);
    if (textures->length() < 3 * count)
        textures->setLength(3 * count);
    if (in->length() < 3 || projected->length() < 2 * count || textures->length() < in->length())
        return;
    // All coordinates are narrowed to floats and copied out before any output is written.
    std::vector<float> points(3 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < 3 * count; ++i)
        points[i] = static_cast<float>(in->item(i));
    std::vector<float> rows(4 * static_cast<size_t>(count));
    // The stride is in bytes, 12 for three packed floats, and each point yields four floats in
    // rows: x', y', z' and w'.
    Matrix4x4::transformStridedPoints(
        m->m, points.data(), 3 * static_cast<int32_t>(sizeof(float)), static_cast<int32_t>(count), rows.data());
    for (uint32_t i = 0; i < count; ++i) {
        const float* row = &rows[4 * static_cast<size_t>(i)];
        projected->setItem(2 * i, row[0] / row[3]);
        projected->setItem(2 * i + 1, row[1] / row[3]);
        textures->setItem(3 * i + 2, 1 / row[3]);
    }
}

// A copy of mat moved towards the matrix that stands at mat's position facing pos (turned by the
// look-at of (at, up) as pointAt turns), by percent; a plain copy when a look-at fails.
Matrix3DObject* Utils3D_static_pointTowards(tapestry::Utils3DClass* self, double percent, Matrix3DObject* mat,
    Vector3DObject* pos, Vector3DObject* at, Vector3DObject* up)
{
    requireObjectArgument(self, mat, "fromMat");
    requireObjectArgument(self, pos, "target");
    Matrix3DObject* result = Matrix3DObject::fromFloats(self, mat->m);
    Matrix4x4 facing;
    // Starts from a bare translation, so the direction to the target is measured from mat's
    // position and mat's own rotation and scale do not enter the facing matrix.
    Matrix4x4::translation(facing, mat->m.m[12], mat->m.m[13], mat->m.m[14], true);
    if (turnTowards(facing, pos, at, up)) {
        // Puts mat's translation back over whatever the turn's product left there, so both ends of
        // the interpolation stand at the same position.
        for (int i = 12; i < 15; ++i)
            facing.m[i] = mat->m.m[i];
        Matrix4x4::interpolate(result->m, facing, tapestry::interpolationFraction(percent));
    }
    return result;
}

} // namespace mvmplus::api::native
