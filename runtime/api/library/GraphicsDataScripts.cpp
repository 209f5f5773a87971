// The graphics data classes of lumen.display in compiled form: plain records of drawing steps
// (fills, a stroke, a path of drawing commands, a triangle path). Constructors store their
// arguments (vectors and arrays by reference); the string settings are checked against fixed sets
// of names, a setter keeping the old value when the new one is refused; GraphicsPath's methods append
// a command code and its coordinates to its two vectors.

#include "generated/api/ApiLibrary/GraphicsBitmapFill.h"
#include "generated/api/ApiLibrary/GraphicsEndFill.h"
#include "generated/api/ApiLibrary/GraphicsGradientFill.h"
#include "generated/api/ApiLibrary/GraphicsPath.h"
#include "generated/api/ApiLibrary/GraphicsShaderFill.h"
#include "generated/api/ApiLibrary/GraphicsSolidFill.h"
#include "generated/api/ApiLibrary/GraphicsStroke.h"
#include "generated/api/ApiLibrary/GraphicsTrianglePath.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Objects/GraphicsBitmapFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsGradientFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsPath.h"
#include "generated/api/ApiLibrary/Objects/GraphicsShaderFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsSolidFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsStroke.h"
#include "generated/api/ApiLibrary/Objects/GraphicsTrianglePath.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <initializer_list>

namespace mvmplus::api::compiled {

using events::storeRef;
using generated::GraphicsBitmapFillObject;
using generated::GraphicsGradientFillObject;
using generated::GraphicsPathObject;
using generated::GraphicsShaderFillObject;
using generated::GraphicsSolidFillObject;
using generated::GraphicsStrokeObject;
using generated::GraphicsTrianglePathObject;
using tapestry::MatrixObject;

namespace {

// The value when it is one of the accepted names (exact, case-sensitive; null never matches), else
// ArgumentError 2008 naming the setting.
String* accepted(String* value, std::initializer_list<const char*> names, const char* setting, MethodEnv* env)
{
    // The null test has to come before the loop, which calls equalsLatin1 through the pointer; a
    // null value drops straight to the throw.
    if (value) {
        for (const char* name : names) {
            // A match returns the caller's own string, not the literal from the list, which lets
            // the setters nest this check inside storeRef. "Linear" does not match "linear" and
            // ends in the error.
            if (value->equalsLatin1(name))
                return value;
        }
    }
    // No return follows, so the function relies on this call never coming back. That is also what
    // keeps a setter's storeRef from running on a refused value.
    env->toplevel()->throwArgumentError(kErrorParameterNotAccepted, setting);
}

String* acceptedType(String* value, MethodEnv* env) { return accepted(value, { "linear", "radial" }, "type", env); }

String* acceptedSpread(String* value, MethodEnv* env)
{
    // "none" is accepted for spreadMethod, culling, scaleMode and caps but not for winding or
    // joints, so the sets are not interchangeable even where they overlap.
    return accepted(value, { "none", "pad", "reflect", "repeat" }, "spreadMethod", env);
}

String* acceptedInterpolation(String* value, MethodEnv* env)
{
    return accepted(value, { "linearRGB", "rgb" }, "interpolationMethod", env);
}

String* acceptedWinding(String* value, MethodEnv* env)
{
    // Capitals count here too: "evenOdd" passes, while "evenodd" raises the error naming
    // "winding".
    return accepted(value, { "evenOdd", "nonZero" }, "winding", env);
}

String* acceptedCulling(String* value, MethodEnv* env)
{
    return accepted(value, { "none", "positive", "negative" }, "culling", env);
}

String* acceptedScaleMode(String* value, MethodEnv* env)
{
    return accepted(value, { "normal", "none", "vertical", "horizontal" }, "scaleMode", env);
}

String* acceptedCaps(String* value, MethodEnv* env)
{
    return accepted(value, { "none", "round", "square" }, "caps", env);
}

String* acceptedJoints(String* value, MethodEnv* env)
{
    return accepted(value, { "bevel", "miter", "round" }, "joints", env);
}

// A new empty vector of the builtin vector class.
BaseObject* newVector(MethodEnv* env, uint32_t vectorClass)
{
    // The cast is unchecked, so vectorClass must number one of the builtin vector classes;
    // appendCommand passes the int and double ones.
    return static_cast<TypedVectorClass*>(env->toplevel()->builtinClass(vectorClass))->newVector();
}

// One path command: the vectors made when missing, the code pushed, then the values with one push.
void appendCommand(GraphicsPathObject* self, int32_t code, std::initializer_list<double> values, MethodEnv* env)
{
    // A reference, not a copy, so vectors created below are kept in the path itself.
    auto& slots = self->m_slots;
    // Each vector is tested on its own, so a path given commands but no data gets only the data
    // vector made. A path constructed with nulls keeps them until its first drawing method runs.
    if (!slots.commands)
        storeRef(slots.commands, newVector(env, kClassVectorInt));
    if (!slots.data)
        storeRef(slots.data, newVector(env, kClassVectorDouble));
    MvmCore* core = env->core();
    // The code is pushed as an int atom because commands is a vector of int, whereas the
    // coordinates below become number atoms for the vector of double.
    Atom command = intAtom(core, code);
    static_cast<TypedVectorObject*>(slots.commands)->push(&command, 1);
    // Six is the longest list passed in, by cubicCurveTo. The loop below has no bounds check, so a
    // command with more values needs a larger array.
    Atom numbers[6];
    uint32_t count = 0;
    for (double value : values)
        numbers[count++] = numberAtom(core, value);
    // Only the filled part is pushed: moveTo(10, 20) sets count to 2 and appends 10 and 20,
    // leaving the other four elements unread.
    static_cast<TypedVectorObject*>(slots.data)->push(numbers, count);
}

} // namespace

// ---- GraphicsSolidFill, GraphicsBitmapFill, GraphicsShaderFill, GraphicsEndFill ----

void GraphicsSolidFill_constructor(GraphicsSolidFillObject* self, uint32_t color, double alpha, MethodEnv*)
{
    // Neither value is range-checked, so an alpha of 2 is stored as 2.
    self->m_slots.color = color;
    self->m_slots.alpha = alpha;
}

void GraphicsBitmapFill_constructor(GraphicsBitmapFillObject* self, tapestry::BitmapDataObject* bitmapData,
    MatrixObject* matrix, bool repeat, bool smooth, MethodEnv*)
{
    auto& slots = self->m_slots;
    // Object fields go through storeRef, while plain flags and numbers are assigned directly; a
    // new object field should follow the same split.
    storeRef(slots.bitmapData, bitmapData);
    // The matrix is not copied, so a later change to that same object shows through this fill.
    storeRef(slots.matrix, matrix);
    slots.repeat = repeat;
    slots.smooth = smooth;
}

void GraphicsShaderFill_constructor(
    GraphicsShaderFillObject* self, tapestry::ShaderObject* shader, MatrixObject* matrix, MethodEnv*)
{
    storeRef(self->m_slots.shader, shader);
    storeRef(self->m_slots.matrix, matrix);
}

// There is nothing to store: Graphics_beginFillObject recognises this object by its class alone.
void GraphicsEndFill_constructor(BaseObject*, MethodEnv*) { }

// ---- GraphicsGradientFill ----

// Every field is stored first; then type, spreadMethod and interpolationMethod are checked in that
// order (the first refused one raises).
void GraphicsGradientFill_constructor(GraphicsGradientFillObject* self, String* type, ArrayObject* colors,
    ArrayObject* alphas, ArrayObject* ratios, Atom matrix, Atom spreadMethod, String* interpolationMethod,
    double focalPointRatio, MethodEnv* env)
{
    Toplevel* toplevel = env->toplevel();
    ClassClosure* matrixClass = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(ClassNumber::Matrix);
    // The matrix arrives as an untyped atom, and this coercion to Matrix is what justifies the
    // static_cast further down. It runs before the first store, so an error raised here leaves the
    // fields untouched.
    Atom coerced = toplevel->coerce(matrix, matrixClass->ivtable()->traits());
    // Null and undefined become a null pointer instead of being turned into text, and
    // acceptedSpread then refuses that null. Other values are converted to a string first, so the
    // number 5 is checked as "5" and refused.
    String* spread = atomIsNullOrUndefined(spreadMethod) ? nullptr : atomToString(env->core(), spreadMethod);
    auto& slots = self->m_slots;
    // Unlike the setters, the constructor stores before it checks: with a type of "conic" the
    // field already holds "conic" when the error is raised.
    storeRef(slots._type, type);
    storeRef(slots.colors, colors);
    storeRef(slots.alphas, alphas);
    storeRef(slots.ratios, ratios);
    // Null and undefined both end up as a null matrix, so atomObject is called only on a real
    // object.
    storeRef(slots.matrix, atomIsNullOrUndefined(coerced) ? nullptr : static_cast<MatrixObject*>(atomObject(coerced)));
    storeRef(slots._spreadMethod, spread);
    storeRef(slots._interpolationMethod, interpolationMethod);
    slots.focalPointRatio = focalPointRatio;
    // The results are dropped because the fields are already set; these calls matter only for the
    // error they can raise. With both type and spreadMethod wrong, the error names type.
    acceptedType(type, env);
    acceptedSpread(spread, env);
    acceptedInterpolation(interpolationMethod, env);
}

String* GraphicsGradientFill_type_get(GraphicsGradientFillObject* self, MethodEnv*) { return self->m_slots._type; }

void GraphicsGradientFill_type_set(GraphicsGradientFillObject* self, String* value, MethodEnv* env)
{
    // The argument is evaluated before storeRef is entered, so a refused name raises while the
    // field still holds its old value.
    storeRef(self->m_slots._type, acceptedType(value, env));
}

String* GraphicsGradientFill_spreadMethod_get(GraphicsGradientFillObject* self, MethodEnv*)
{
    return self->m_slots._spreadMethod;
}

void GraphicsGradientFill_spreadMethod_set(GraphicsGradientFillObject* self, String* value, MethodEnv* env)
{
    storeRef(self->m_slots._spreadMethod, acceptedSpread(value, env));
}

String* GraphicsGradientFill_interpolationMethod_get(GraphicsGradientFillObject* self, MethodEnv*)
{
    return self->m_slots._interpolationMethod;
}

void GraphicsGradientFill_interpolationMethod_set(GraphicsGradientFillObject* self, String* value, MethodEnv* env)
{
    storeRef(self->m_slots._interpolationMethod, acceptedInterpolation(value, env));
}

// ---- GraphicsPath ----

void GraphicsPath_constructor(
    GraphicsPathObject* self, BaseObject* commands, BaseObject* data, String* winding, MethodEnv* env)
{
    // Both vectors may be null, since appendCommand makes them on demand. Their lengths are not
    // compared with each other.
    storeRef(self->m_slots.commands, commands);
    storeRef(self->m_slots.data, data);
    // Here the check comes before the store, so a refused winding never reaches the field, though
    // commands and data are already set by then.
    storeRef(self->m_slots._winding, acceptedWinding(winding, env));
}

String* GraphicsPath_winding_get(GraphicsPathObject* self, MethodEnv*) { return self->m_slots._winding; }

void GraphicsPath_winding_set(GraphicsPathObject* self, String* value, MethodEnv* env)
{
    storeRef(self->m_slots._winding, acceptedWinding(value, env));
}

void GraphicsPath_moveTo(GraphicsPathObject* self, double x, double y, MethodEnv* env)
{
    // On an empty path, moveTo(10, 20) followed by lineTo(30, 40) leaves commands as 1, 2 and data
    // as 10, 20, 30, 40.
    appendCommand(self, 1, { x, y }, env);
}

void GraphicsPath_lineTo(GraphicsPathObject* self, double x, double y, MethodEnv* env)
{
    appendCommand(self, 2, { x, y }, env);
}

void GraphicsPath_curveTo(
    GraphicsPathObject* self, double controlX, double controlY, double anchorX, double anchorY, MethodEnv* env)
{
    // The control point goes before the anchor, and command 3 adds four values. Data carries no
    // separators, so a reader can find the next command's values only by knowing how many each
    // code takes.
    appendCommand(self, 3, { controlX, controlY, anchorX, anchorY }, env);
}

void GraphicsPath_cubicCurveTo(GraphicsPathObject* self, double controlX1, double controlY1, double controlX2,
    double controlY2, double anchorX, double anchorY, MethodEnv* env)
{
    // The code is 6, not 4, because 4 and 5 are taken by the wide commands. Both control points
    // precede the anchor.
    appendCommand(self, 6, { controlX1, controlY1, controlX2, controlY2, anchorX, anchorY }, env);
}

// The wide commands carry four values; the first two are always 0.
void GraphicsPath_wideLineTo(GraphicsPathObject* self, double x, double y, MethodEnv* env)
{
    // The padding makes wideLineTo(30, 40) append 0, 0, 30, 40, so the real point sits in the
    // third and fourth places.
    appendCommand(self, 5, { 0, 0, x, y }, env);
}

void GraphicsPath_wideMoveTo(GraphicsPathObject* self, double x, double y, MethodEnv* env)
{
    appendCommand(self, 4, { 0, 0, x, y }, env);
}

// ---- GraphicsTrianglePath ----

void GraphicsTrianglePath_constructor(GraphicsTrianglePathObject* self, BaseObject* vertices, BaseObject* indices,
    BaseObject* uvtData, String* culling, MethodEnv* env)
{
    auto& slots = self->m_slots;
    // Vertices, indices and uvtData share the type BaseObject, so only their order tells them
    // apart; none is checked here for its kind or for null.
    storeRef(slots.vertices, vertices);
    storeRef(slots.indices, indices);
    storeRef(slots.uvtData, uvtData);
    storeRef(slots._culling, culling);
    // The culling name is already stored at this point, so the check can raise but does not undo
    // the store.
    acceptedCulling(culling, env);
}

String* GraphicsTrianglePath_culling_get(GraphicsTrianglePathObject* self, MethodEnv*)
{
    return self->m_slots._culling;
}

void GraphicsTrianglePath_culling_set(GraphicsTrianglePathObject* self, String* value, MethodEnv* env)
{
    storeRef(self->m_slots._culling, acceptedCulling(value, env));
}

// ---- GraphicsStroke ----

void GraphicsStroke_constructor(GraphicsStrokeObject* self, double thickness, bool pixelHinting, String* scaleMode,
    String* caps, String* joints, double miterLimit, BaseObject* fill, MethodEnv* env)
{
    auto& slots = self->m_slots;
    // Thickness is kept as given, NaN included.
    slots.thickness = thickness;
    slots.pixelHinting = pixelHinting;
    storeRef(slots._scaleMode, scaleMode);
    storeRef(slots._caps, caps);
    storeRef(slots._joints, joints);
    slots.miterLimit = miterLimit;
    // A null fill is allowed and has a meaning: Graphics_beginStrokeObject answers it by switching
    // stroking off.
    storeRef(slots.fill, fill);
    // The order decides which error is seen: if caps and joints are both wrong, the error names
    // caps. Null is refused for each of the three.
    acceptedScaleMode(scaleMode, env);
    acceptedCaps(caps, env);
    acceptedJoints(joints, env);
}

String* GraphicsStroke_scaleMode_get(GraphicsStrokeObject* self, MethodEnv*) { return self->m_slots._scaleMode; }

void GraphicsStroke_scaleMode_set(GraphicsStrokeObject* self, String* value, MethodEnv* env)
{
    storeRef(self->m_slots._scaleMode, acceptedScaleMode(value, env));
}

String* GraphicsStroke_caps_get(GraphicsStrokeObject* self, MethodEnv*) { return self->m_slots._caps; }

void GraphicsStroke_caps_set(GraphicsStrokeObject* self, String* value, MethodEnv* env)
{
    // "square" is a cap but not a joint, and "miter" a joint but not a cap; only "round" is
    // accepted by both setters.
    storeRef(self->m_slots._caps, acceptedCaps(value, env));
}

String* GraphicsStroke_joints_get(GraphicsStrokeObject* self, MethodEnv*) { return self->m_slots._joints; }

void GraphicsStroke_joints_set(GraphicsStrokeObject* self, String* value, MethodEnv* env)
{
    storeRef(self->m_slots._joints, acceptedJoints(value, env));
}

} // namespace mvmplus::api::compiled
