// The scripted members of lumen.display::Graphics in compiled form (and the constructor of Shape,
// the display object that only draws through one): circles and ellipses drawn as
// rounded rectangles, and the object form of drawing commands (the graphics data classes) turned
// into calls of the native drawing methods, each made on the receiver through its method table.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/GraphicsEndFill.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsData.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsFill.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsPath.h"
#include "generated/api/ApiLibrary/Ids/IGraphicsStroke.h"
#include "generated/api/ApiLibrary/Objects/GraphicsBitmapFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsGradientFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsPath.h"
#include "generated/api/ApiLibrary/Objects/GraphicsShaderFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsSolidFill.h"
#include "generated/api/ApiLibrary/Objects/GraphicsStroke.h"
#include "generated/api/ApiLibrary/Objects/GraphicsTrianglePath.h"
#include "generated/api/ApiLibrary/Shape.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>

namespace mvmplus::api::compiled {

using events::objectOrNull;
using tapestry::GraphicsObject;

namespace {

Atom stringOrNullObject(String* value) { return value ? stringAtom(value) : nullObjectAtom; }

Atom boolean(bool value) { return value ? trueAtom : falseAtom; }

// The script `is` test against an API class or interface.
bool is(BaseObject* object, uint32_t classNumber, MethodEnv* env)
{
    return object
        && static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(classNumber)->isInstance(object->toAtom());
}

// The gradient arguments of beginGradientFill and lineGradientStyle, getters read in the order type,
// spreadMethod, interpolationMethod.
void callGradient(GraphicsObject* self, uint32_t dispatchId, generated::GraphicsGradientFillObject* g, MvmCore* core)
{
    const auto& f = g->m_slots;
    callOwn(self, dispatchId,
        { stringOrNullObject(f._type), objectOrNull(reinterpret_cast<BaseObject*>(f.colors)),
            objectOrNull(reinterpret_cast<BaseObject*>(f.alphas)),
            objectOrNull(reinterpret_cast<BaseObject*>(f.ratios)),
            objectOrNull(reinterpret_cast<BaseObject*>(f.matrix)), stringOrNullObject(f._spreadMethod),
            stringOrNullObject(f._interpolationMethod), numberAtom(core, f.focalPointRatio) });
}

void callBitmap(GraphicsObject* self, uint32_t dispatchId, generated::GraphicsBitmapFillObject* b)
{
    const auto& f = b->m_slots;
    callOwn(self, dispatchId,
        { objectOrNull(reinterpret_cast<BaseObject*>(f.bitmapData)),
            objectOrNull(reinterpret_cast<BaseObject*>(f.matrix)), boolean(f.repeat), boolean(f.smooth) });
}

void callShader(GraphicsObject* self, uint32_t dispatchId, generated::GraphicsShaderFillObject* h)
{
    const auto& f = h->m_slots;
    callOwn(self, dispatchId,
        { objectOrNull(reinterpret_cast<BaseObject*>(f.shader)),
            objectOrNull(reinterpret_cast<BaseObject*>(f.matrix)) });
}

} // namespace

void Shape_constructor(tapestry::ShapeObject* self, MethodEnv* env) { DisplayObject_constructor(self, env); }

void Shape_classInit(tapestry::ShapeClass*, MethodEnv*) { }

// Run only for the instances the display objects make.
void Graphics_constructor(GraphicsObject*, MethodEnv*) { }

void Graphics_classInit(tapestry::GraphicsClass*, MethodEnv*) { }

// No check of the radius: a negative or NaN one reaches drawRoundRect unchanged.
void Graphics_drawCircle(GraphicsObject* self, double x, double y, double radius, MethodEnv* env)
{
    MvmCore* core = env->core();
    double d = radius * 2;
    callOwn(self, Dispatch::Graphics_drawRoundRect,
        { numberAtom(core, x - radius), numberAtom(core, y - radius), numberAtom(core, d), numberAtom(core, d),
            numberAtom(core, d), numberAtom(core, d) });
}

void Graphics_drawEllipse(GraphicsObject* self, double x, double y, double width, double height, MethodEnv* env)
{
    MvmCore* core = env->core();
    callOwn(self, Dispatch::Graphics_drawRoundRect,
        { numberAtom(core, x), numberAtom(core, y), numberAtom(core, width), numberAtom(core, height),
            numberAtom(core, width), numberAtom(core, height) });
}

// A GraphicsPath draws with drawPath, a GraphicsTrianglePath with drawTriangles (vertices first);
// anything else draws nothing.
void Graphics_drawPathObject(GraphicsObject* self, BaseObject* path, MethodEnv* env)
{
    if (auto* p = dynamic_cast<generated::GraphicsPathObject*>(path)) {
        const auto& f = p->m_slots;
        callOwn(self, Dispatch::Graphics_drawPath,
            { objectOrNull(f.commands), objectOrNull(f.data), stringOrNullObject(f._winding) });
    } else if (auto* t = dynamic_cast<generated::GraphicsTrianglePathObject*>(path)) {
        const auto& f = t->m_slots;
        callOwn(self, Dispatch::Graphics_drawTriangles,
            { objectOrNull(f.vertices), objectOrNull(f.indices), objectOrNull(f.uvtData),
                stringOrNullObject(f._culling) });
    }
    (void)env;
}

// Null and GraphicsEndFill end the fill; another implementation of IGraphicsFill changes nothing.
void Graphics_beginFillObject(GraphicsObject* self, BaseObject* fill, MethodEnv* env)
{
    if (!fill || is(fill, ClassNumber::GraphicsEndFill, env)) {
        callOwn(self, Dispatch::Graphics_endFill);
    } else if (auto* s = dynamic_cast<generated::GraphicsSolidFillObject*>(fill)) {
        callOwn(self, Dispatch::Graphics_beginFill,
            { uintAtom(env->core(), s->m_slots.color), numberAtom(env->core(), s->m_slots.alpha) });
    } else if (auto* g = dynamic_cast<generated::GraphicsGradientFillObject*>(fill)) {
        callGradient(self, Dispatch::Graphics_beginGradientFill, g, env->core());
    } else if (auto* b = dynamic_cast<generated::GraphicsBitmapFillObject*>(fill)) {
        callBitmap(self, Dispatch::Graphics_beginBitmapFill, b);
    } else if (auto* h = dynamic_cast<generated::GraphicsShaderFillObject*>(fill)) {
        callShader(self, Dispatch::Graphics_beginShaderFill, h);
    }
}

// A stroke without a fill switches stroking off; a GraphicsEndFill (or another fill) as the stroke's
// fill leaves the line style as it is. Gradient, bitmap and shader strokes first set a black opaque
// line of the stroke's thickness.
void Graphics_beginStrokeObject(GraphicsObject* self, BaseObject* stroke, MethodEnv* env)
{
    MvmCore* core = env->core();
    auto* s = dynamic_cast<generated::GraphicsStrokeObject*>(stroke);
    BaseObject* fill = s ? s->m_slots.fill : nullptr;
    if (!fill) {
        callOwn(self, Dispatch::Graphics_lineStyle,
            { numberAtom(core, NAN), uintAtom(core, 0), numberAtom(core, 1), falseAtom,
                stringAtom(core->internConstantString("normal")), nullObjectAtom, nullObjectAtom,
                numberAtom(core, 3) });
        return;
    }
    const auto& f = s->m_slots;
    auto line = [&](uint32_t colour, double alpha) {
        callOwn(self, Dispatch::Graphics_lineStyle,
            { numberAtom(core, f.thickness), uintAtom(core, colour), numberAtom(core, alpha), boolean(f.pixelHinting),
                stringOrNullObject(f._scaleMode), stringOrNullObject(f._caps), stringOrNullObject(f._joints),
                numberAtom(core, f.miterLimit) });
    };
    if (auto* solid = dynamic_cast<generated::GraphicsSolidFillObject*>(fill)) {
        line(solid->m_slots.color, solid->m_slots.alpha);
    } else if (auto* g = dynamic_cast<generated::GraphicsGradientFillObject*>(fill)) {
        line(0, 1);
        callGradient(self, Dispatch::Graphics_lineGradientStyle, g, core);
    } else if (auto* b = dynamic_cast<generated::GraphicsBitmapFillObject*>(fill)) {
        line(0, 1);
        callBitmap(self, Dispatch::Graphics_lineBitmapStyle, b);
    } else if (auto* h = dynamic_cast<generated::GraphicsShaderFillObject*>(fill)) {
        line(0, 1);
        callShader(self, Dispatch::Graphics_lineShaderStyle, h);
    }
}

// Elements in vector order (the length read again after each): paths, then fills, then strokes;
// other elements and nulls are skipped.
void Graphics_drawGraphicsData(GraphicsObject* self, BaseObject* graphicsData, MethodEnv* env)
{
    auto* items = static_cast<TypedVectorObject*>(graphicsData);
    for (uint32_t i = 0; items && i < items->length(); ++i) {
        Atom item = items->getAt(i);
        BaseObject* object = atomIsObject(item) && !atomIsNullOrUndefined(item) ? atomObject(item) : nullptr;
        if (!object)
            continue;
        if (is(object, ClassNumber::IGraphicsPath, env))
            callOwn(self, Dispatch::Graphics_drawPathObject, { item });
        else if (is(object, ClassNumber::IGraphicsFill, env))
            callOwn(self, Dispatch::Graphics_beginFillObject, { item });
        else if (is(object, ClassNumber::IGraphicsStroke, env))
            callOwn(self, Dispatch::Graphics_beginStrokeObject, { item });
    }
}

// Always a new vector, filled by the native.
BaseObject* Graphics_readGraphicsData(GraphicsObject* self, bool recurse, MethodEnv* env)
{
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(env->toplevel());
    BaseObject* result = newVectorOfLength(toplevel, toplevel->apiClass(ClassNumber::IGraphicsData), 0);
    callOwn(self, Dispatch::Graphics_nativeGetGraphicsData, { result->toAtom(), boolean(recurse) });
    return result;
}

} // namespace mvmplus::api::compiled
