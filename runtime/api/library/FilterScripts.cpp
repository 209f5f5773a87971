// The scripted halves of the filters: each constructor hands its arguments to the natives in its
// fixed order (quality before strength), and clone reads every property back into a new filter of
// the same class.

#include "generated/api/ApiLibrary/BevelFilter.h"
#include "generated/api/ApiLibrary/BitmapFilter.h"
#include "generated/api/ApiLibrary/BlurFilter.h"
#include "generated/api/ApiLibrary/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/ConvolutionFilter.h"
#include "generated/api/ApiLibrary/DisplacementMapFilter.h"
#include "generated/api/ApiLibrary/DropShadowFilter.h"
#include "generated/api/ApiLibrary/GlowFilter.h"
#include "generated/api/ApiLibrary/GradientBevelFilter.h"
#include "generated/api/ApiLibrary/GradientGlowFilter.h"
#include "generated/api/ApiLibrary/Ids/BevelFilter.h"
#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ConvolutionFilter.h"
#include "generated/api/ApiLibrary/Ids/DisplacementMapFilter.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/GlowFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientBevelFilter.h"
#include "generated/api/ApiLibrary/Ids/GradientGlowFilter.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/ShaderFilter.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::api::compiled {

using events::boolAtom;
using events::constructApi;
using events::objectOrNull;
using tapestry::BevelFilterObject;
using tapestry::BitmapFilterObject;
using tapestry::BlurFilterObject;
using tapestry::ColorMatrixFilterObject;
using tapestry::ConvolutionFilterObject;
using tapestry::DisplacementMapFilterObject;
using tapestry::DropShadowFilterObject;
using tapestry::GlowFilterObject;
using tapestry::GradientBevelFilterObject;
using tapestry::GradientGlowFilterObject;

namespace {

// Shared last step of the clone functions. The arguments are matched to the target constructor by
// position alone, so a clone's list must follow that constructor's parameter order exactly. The
// class comes from the number each clone passes in, not from anything read off self here.
BitmapFilterObject* constructLike(BitmapFilterObject* self, uint32_t number, std::initializer_list<Atom> arguments)
{
    // constructApi yields an Atom, which fromAtom turns back into the typed pointer the clones
    // return. The list's backing array lives only until the calling full expression ends, which is
    // long enough because it is consumed within this call.
    return BitmapFilterObject::fromAtom(constructApi(self, number, arguments));
}

} // namespace

// Empty because the base holds no scripted state. The constructors below don't call it, so a
// statement added here would not run through them.
void BitmapFilter_constructor(BitmapFilterObject*, MethodEnv*) { }
// No filter class here has scripted static setup, which is why every classInit body in the file is
// empty.
void BitmapFilter_classInit(tapestry::BitmapFilterClass*, MethodEnv*) { }
// The base has no properties to copy and yields null. A concrete filter gets a real copy only from
// its own clone function, so code that reaches this one must expect null.
BitmapFilterObject* BitmapFilter_clone(BitmapFilterObject*, MethodEnv*) { return nullptr; }

// Values go through the native setters rather than straight into fields, so whatever a setter does
// to a value applies at construction as well as on later assignment.
void BlurFilter_constructor(BlurFilterObject* self, double blurX, double blurY, int32_t quality, MethodEnv*)
{
    native::BlurFilter_blurX_set(self, blurX);
    native::BlurFilter_blurY_set(self, blurY);
    native::BlurFilter_quality_set(self, quality);
}
void BlurFilter_classInit(tapestry::BlurFilterClass*, MethodEnv*) { }
// The list mirrors the constructor's blurX, blurY, quality. A filter holding 4, 8 and 2 produces
// the atoms 4, 8, 2, and the new object's setters receive them in that same order.
BitmapFilterObject* BlurFilter_clone(BlurFilterObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    // numberAtom needs the core as well as the value, while integerAtom takes the value alone.
    // Quality is the one int32_t parameter, hence the different maker.
    return constructLike(self, ClassNumber::BlurFilter,
        { numberAtom(core, native::BlurFilter_blurX_get(self)), numberAtom(core, native::BlurFilter_blurY_get(self)),
            integerAtom(native::BlurFilter_quality_get(self)) });
}

// Parameter order and setter order differ: strength comes before quality in the signature, but
// quality is set first. Clone has to follow the signature, not the order of the calls in this
// body.
void DropShadowFilter_constructor(DropShadowFilterObject* self, double distance, double angle, uint32_t color,
    double alpha, double blurX, double blurY, double strength, int32_t quality, bool inner, bool knockout,
    bool hideObject, MethodEnv*)
{
    native::DropShadowFilter_distance_set(self, distance);
    native::DropShadowFilter_angle_set(self, angle);
    native::DropShadowFilter_color_set(self, color);
    native::DropShadowFilter_alpha_set(self, alpha);
    native::DropShadowFilter_blurX_set(self, blurX);
    native::DropShadowFilter_blurY_set(self, blurY);
    native::DropShadowFilter_quality_set(self, quality);
    native::DropShadowFilter_strength_set(self, strength);
    // The three flags share one type, so swapping two of them here or in the clone list would
    // compile without complaint and exchange their effects.
    native::DropShadowFilter_inner_set(self, inner);
    native::DropShadowFilter_knockout_set(self, knockout);
    native::DropShadowFilter_hideObject_set(self, hideObject);
}
void DropShadowFilter_classInit(tapestry::DropShadowFilterClass*, MethodEnv*) { }
// Eleven atoms, one for each parameter before the MethodEnv. A property added to the constructor
// must be added here at the same position, or copies lose it and later values shift by one.
BitmapFilterObject* DropShadowFilter_clone(DropShadowFilterObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    // The colour travels as a number, not through integerAtom, because the constructor takes it as
    // uint32_t. A value such as 0xFFFFFFFF is 4294967295, beyond the int32_t range, yet a double
    // holds it exactly.
    return constructLike(self, ClassNumber::DropShadowFilter,
        { numberAtom(core, native::DropShadowFilter_distance_get(self)),
            numberAtom(core, native::DropShadowFilter_angle_get(self)),
            numberAtom(core, native::DropShadowFilter_color_get(self)),
            numberAtom(core, native::DropShadowFilter_alpha_get(self)),
            numberAtom(core, native::DropShadowFilter_blurX_get(self)),
            numberAtom(core, native::DropShadowFilter_blurY_get(self)),
            numberAtom(core, native::DropShadowFilter_strength_get(self)),
            integerAtom(native::DropShadowFilter_quality_get(self)), boolAtom(native::DropShadowFilter_inner_get(self)),
            boolAtom(native::DropShadowFilter_knockout_get(self)),
            boolAtom(native::DropShadowFilter_hideObject_get(self)) });
}

// Unlike the drop shadow, the list opens with the colour: there is no distance, angle or
// hideObject. Argument lists therefore can't be shared between the two, even though the remaining
// names match.
void GlowFilter_constructor(GlowFilterObject* self, uint32_t color, double alpha, double blurX, double blurY,
    double strength, int32_t quality, bool inner, bool knockout, MethodEnv*)
{
    native::GlowFilter_color_set(self, color);
    native::GlowFilter_alpha_set(self, alpha);
    native::GlowFilter_blurX_set(self, blurX);
    native::GlowFilter_blurY_set(self, blurY);
    native::GlowFilter_quality_set(self, quality);
    native::GlowFilter_strength_set(self, strength);
    native::GlowFilter_inner_set(self, inner);
    native::GlowFilter_knockout_set(self, knockout);
}
void GlowFilter_classInit(tapestry::GlowFilterClass*, MethodEnv*) { }
BitmapFilterObject* GlowFilter_clone(GlowFilterObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    return constructLike(self, ClassNumber::GlowFilter,
        { numberAtom(core, native::GlowFilter_color_get(self)), numberAtom(core, native::GlowFilter_alpha_get(self)),
            numberAtom(core, native::GlowFilter_blurX_get(self)), numberAtom(core, native::GlowFilter_blurY_get(self)),
            numberAtom(core, native::GlowFilter_strength_get(self)), integerAtom(native::GlowFilter_quality_get(self)),
            boolAtom(native::GlowFilter_inner_get(self)), boolAtom(native::GlowFilter_knockout_get(self)) });
}

// Two colour and alpha pairs sit side by side, highlight first and shadow second. Their types
// repeat, so only position keeps them apart, both for callers and in the clone list.
void BevelFilter_constructor(BevelFilterObject* self, double distance, double angle, uint32_t highlightColor,
    double highlightAlpha, uint32_t shadowColor, double shadowAlpha, double blurX, double blurY, double strength,
    int32_t quality, String* type, bool knockout, MethodEnv*)
{
    native::BevelFilter_distance_set(self, distance);
    native::BevelFilter_angle_set(self, angle);
    native::BevelFilter_highlightColor_set(self, highlightColor);
    native::BevelFilter_highlightAlpha_set(self, highlightAlpha);
    native::BevelFilter_shadowColor_set(self, shadowColor);
    native::BevelFilter_shadowAlpha_set(self, shadowAlpha);
    native::BevelFilter_blurX_set(self, blurX);
    native::BevelFilter_blurY_set(self, blurY);
    native::BevelFilter_quality_set(self, quality);
    native::BevelFilter_strength_set(self, strength);
    // The string is handed over without a null test, unlike the arrays and objects that other
    // constructors here skip when null. Handling of a null type is therefore left to the setter.
    native::BevelFilter_type_set(self, type);
    native::BevelFilter_knockout_set(self, knockout);
}
void BevelFilter_classInit(tapestry::BevelFilterClass*, MethodEnv*) { }
// Twelve atoms in signature order. The type string sits between quality and knockout and goes
// through stringAtom, so it needs no core.
BitmapFilterObject* BevelFilter_clone(BevelFilterObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    return constructLike(self, ClassNumber::BevelFilter,
        { numberAtom(core, native::BevelFilter_distance_get(self)),
            numberAtom(core, native::BevelFilter_angle_get(self)),
            numberAtom(core, native::BevelFilter_highlightColor_get(self)),
            numberAtom(core, native::BevelFilter_highlightAlpha_get(self)),
            numberAtom(core, native::BevelFilter_shadowColor_get(self)),
            numberAtom(core, native::BevelFilter_shadowAlpha_get(self)),
            numberAtom(core, native::BevelFilter_blurX_get(self)),
            numberAtom(core, native::BevelFilter_blurY_get(self)),
            numberAtom(core, native::BevelFilter_strength_get(self)),
            integerAtom(native::BevelFilter_quality_get(self)), stringAtom(native::BevelFilter_type_get(self)),
            boolAtom(native::BevelFilter_knockout_get(self)) });
}

// The matrix setter runs only when a matrix is given.
void ColorMatrixFilter_constructor(ColorMatrixFilterObject* self, ArrayObject* matrix, MethodEnv*)
{
    // With a null matrix the setter isn't called, and the filter keeps whatever matrix state it
    // had before this constructor ran.
    if (matrix)
        native::ColorMatrixFilter_matrix_set(self, matrix);
}
void ColorMatrixFilter_classInit(tapestry::ColorMatrixFilterClass*, MethodEnv*) { }
// The getter's result is dereferenced at once, so this relies on it returning an array even when
// the constructor was given none. The array already has an atom form, which is why no core is
// fetched.
BitmapFilterObject* ColorMatrixFilter_clone(ColorMatrixFilterObject* self, MethodEnv*)
{
    return constructLike(
        self, ClassNumber::ColorMatrixFilter, { native::ColorMatrixFilter_matrix_get(self)->toAtom() });
}

// The gradient filters share one constructor and one clone over the natives of each class; the
// colours, alphas and ratios are set only when given.
#define TAPESTRY_GRADIENT_SCRIPTS(Name)                                                                                \
    void Name##_constructor(Name##Object* self, double distance, double angle, ArrayObject* colors,                    \
        ArrayObject* alphas, ArrayObject* ratios, double blurX, double blurY, double strength, int32_t quality,        \
        String* type, bool knockout, MethodEnv*)                                                                       \
    {                                                                                                                  \
        native::Name##_distance_set(self, distance);                                                                   \
        native::Name##_angle_set(self, angle);                                                                         \
        if (colors)                                                                                                    \
            native::Name##_colors_set(self, colors);                                                                   \
        if (alphas)                                                                                                    \
            native::Name##_alphas_set(self, alphas);                                                                   \
        if (ratios)                                                                                                    \
            native::Name##_ratios_set(self, ratios);                                                                   \
        native::Name##_blurX_set(self, blurX);                                                                         \
        native::Name##_blurY_set(self, blurY);                                                                         \
        native::Name##_quality_set(self, quality);                                                                     \
        native::Name##_strength_set(self, strength);                                                                   \
        native::Name##_type_set(self, type);                                                                           \
        native::Name##_knockout_set(self, knockout);                                                                   \
    }                                                                                                                  \
    void Name##_classInit(tapestry::Name##Class*, MethodEnv*) { }                                                      \
    BitmapFilterObject* Name##_clone(Name##Object* self, MethodEnv*)                                                   \
    {                                                                                                                  \
        MvmCore* core = self->core();                                                                                  \
        return constructLike(self, ClassNumber::Name,                                                                  \
            { numberAtom(core, native::Name##_distance_get(self)), numberAtom(core, native::Name##_angle_get(self)),   \
                native::Name##_colors_get(self)->toAtom(), native::Name##_alphas_get(self)->toAtom(),                  \
                native::Name##_ratios_get(self)->toAtom(), numberAtom(core, native::Name##_blurX_get(self)),           \
                numberAtom(core, native::Name##_blurY_get(self)), numberAtom(core, native::Name##_strength_get(self)), \
                integerAtom(native::Name##_quality_get(self)), stringAtom(native::Name##_type_get(self)),              \
                boolAtom(native::Name##_knockout_get(self)) });                                                        \
    }

// Each use expands to a constructor, a classInit and a clone. The name is pasted into the object
// type, the class type, the class number and the native prefix, so all of these must exist under
// matching names. Both filters must also keep the same parameter order, since one body serves
// them. Clone calls toAtom directly on the colours, alphas and ratios, so their getters must
// return arrays; a copy therefore passes the constructor's three null tests.
TAPESTRY_GRADIENT_SCRIPTS(GradientBevelFilter)
TAPESTRY_GRADIENT_SCRIPTS(GradientGlowFilter)

#undef TAPESTRY_GRADIENT_SCRIPTS

// The kernel's size is set before the matrix, which is set only when given.
void ConvolutionFilter_constructor(ConvolutionFilterObject* self, double matrixX, double matrixY, ArrayObject* matrix,
    double divisor, double bias, bool preserveAlpha, bool clamp, uint32_t color, double alpha, MethodEnv*)
{
    // Both dimensions are handed over first so that the matrix setter runs with the new size in
    // place. For a 3 by 3 kernel, the two 3s have reached the native side before the nine entries
    // arrive.
    native::ConvolutionFilter_matrixX_set(self, matrixX);
    native::ConvolutionFilter_matrixY_set(self, matrixY);
    // Skipping a null matrix still leaves matrixX and matrixY applied, so the size can change
    // while the matrix setter is never called.
    if (matrix)
        native::ConvolutionFilter_matrix_set(self, matrix);
    // The divisor is passed on exactly as received. No value is derived from the matrix here, and
    // zero gets no special treatment at this level.
    native::ConvolutionFilter_divisor_set(self, divisor);
    native::ConvolutionFilter_bias_set(self, bias);
    native::ConvolutionFilter_preserveAlpha_set(self, preserveAlpha);
    native::ConvolutionFilter_clamp_set(self, clamp);
    native::ConvolutionFilter_color_set(self, color);
    native::ConvolutionFilter_alpha_set(self, alpha);
}
void ConvolutionFilter_classInit(tapestry::ConvolutionFilterClass*, MethodEnv*) { }
// The matrix is the third atom, after both dimensions, so a copy is built in the same
// size-then-entries order as the original. Its getter must return an array, because toAtom is
// called on the result directly. preserveAlpha and clamp are adjacent booleans that only their
// order tells apart.
BitmapFilterObject* ConvolutionFilter_clone(ConvolutionFilterObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    return constructLike(self, ClassNumber::ConvolutionFilter,
        { numberAtom(core, native::ConvolutionFilter_matrixX_get(self)),
            numberAtom(core, native::ConvolutionFilter_matrixY_get(self)),
            native::ConvolutionFilter_matrix_get(self)->toAtom(),
            numberAtom(core, native::ConvolutionFilter_divisor_get(self)),
            numberAtom(core, native::ConvolutionFilter_bias_get(self)),
            boolAtom(native::ConvolutionFilter_preserveAlpha_get(self)),
            boolAtom(native::ConvolutionFilter_clamp_get(self)),
            numberAtom(core, native::ConvolutionFilter_color_get(self)),
            numberAtom(core, native::ConvolutionFilter_alpha_get(self)) });
}

// The map and its point are set only when given.
void DisplacementMapFilter_constructor(DisplacementMapFilterObject* self, tapestry::BitmapDataObject* mapBitmap,
    tapestry::PointObject* mapPoint, uint32_t componentX, uint32_t componentY, double scaleX, double scaleY,
    String* mode, uint32_t color, double alpha, MethodEnv*)
{
    // The map and the point are tested separately, so either may be given without the other. A
    // null one just leaves its setter uncalled.
    if (mapBitmap)
        native::DisplacementMapFilter_mapBitmap_set(self, mapBitmap);
    if (mapPoint)
        native::DisplacementMapFilter_mapPoint_set(self, mapPoint);
    native::DisplacementMapFilter_componentX_set(self, componentX);
    native::DisplacementMapFilter_componentY_set(self, componentY);
    native::DisplacementMapFilter_scaleX_set(self, scaleX);
    native::DisplacementMapFilter_scaleY_set(self, scaleY);
    // The mode string is passed on without a null test, so the setter has to cope with whatever
    // the caller supplied.
    native::DisplacementMapFilter_mode_set(self, mode);
    native::DisplacementMapFilter_color_set(self, color);
    native::DisplacementMapFilter_alpha_set(self, alpha);
}
void DisplacementMapFilter_classInit(tapestry::DisplacementMapFilterClass*, MethodEnv*) { }
// The map and point go through objectOrNull instead of a direct toAtom because either may never
// have been set. An unset map reaches the new filter's constructor as null, fails its test there
// and stays unset in the copy.
BitmapFilterObject* DisplacementMapFilter_clone(DisplacementMapFilterObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    return constructLike(self, ClassNumber::DisplacementMapFilter,
        { objectOrNull(native::DisplacementMapFilter_mapBitmap_get(self)),
            objectOrNull(native::DisplacementMapFilter_mapPoint_get(self)),
            numberAtom(core, native::DisplacementMapFilter_componentX_get(self)),
            numberAtom(core, native::DisplacementMapFilter_componentY_get(self)),
            numberAtom(core, native::DisplacementMapFilter_scaleX_get(self)),
            numberAtom(core, native::DisplacementMapFilter_scaleY_get(self)),
            stringAtom(native::DisplacementMapFilter_mode_get(self)),
            numberAtom(core, native::DisplacementMapFilter_color_get(self)),
            numberAtom(core, native::DisplacementMapFilter_alpha_get(self)) });
}

// ---- ShaderFilter: the shader when given, and four extensions over the native _extendBy ----

using tapestry::ShaderFilterObject;

void ShaderFilter_constructor(ShaderFilterObject* self, tapestry::ShaderObject* shader, MethodEnv*)
{
    // A null shader leaves the native state untouched, so a filter can be created first and given
    // its shader later.
    if (shader)
        native::ShaderFilter_shader_set(self, shader);
}
void ShaderFilter_classInit(tapestry::ShaderFilterClass*, MethodEnv*) { }

namespace {

// An edge of the extension rectangle, read through the Rectangle's getter.
int32_t extensionEdge(ShaderFilterObject* self, uint32_t getter)
{
    // The edge is fetched by dispatching the getter on the rectangle object, and the resulting
    // atom is then converted to int32_t. A fractional edge such as 2.5 therefore can't be reported
    // as it stands.
    return atomToInt32(callOwn(native::ShaderFilter__extendBy_get(self), getter));
}

// The extension rectangle with one edge moved through the Rectangle's setter (the others stay),
// written back.
void setExtensionEdge(ShaderFilterObject* self, uint32_t setter, int32_t value)
{
    // Fetched once and kept, so that the edge change and the write-back below act on the same
    // rectangle object.
    tapestry::RectangleObject* extension = native::ShaderFilter__extendBy_get(self);
    // The integer is sent as a number atom to the setter chosen by the caller. With left at 0 and
    // right at 10, setting left to -5 gives a rectangle running from -5 to 10.
    callOwn(extension, setter, { numberAtom(self->core(), value) });
    // The write-back makes the change stick even if the getter handed out a separate rectangle,
    // and it lets the native setter see the new extent. Without it, the edit might stay in the
    // local object alone.
    native::ShaderFilter__extendBy_set(self, extension);
}

} // namespace

// The four properties keep no state of their own. Each reads an edge of the same rectangle, so a
// change made directly to _extendBy shows up here too.
int32_t ShaderFilter_leftExtension_get(ShaderFilterObject* self, MethodEnv*)
{
    return extensionEdge(self, Dispatch::Rectangle_left_get);
}
// The value is stored as the edge coordinate itself, with no change of sign: 5 puts the left edge
// at 5, and -5 puts it at -5.
void ShaderFilter_leftExtension_set(ShaderFilterObject* self, int32_t v, MethodEnv*)
{
    setExtensionEdge(self, Dispatch::Rectangle_left_set, v);
}
int32_t ShaderFilter_topExtension_get(ShaderFilterObject* self, MethodEnv*)
{
    return extensionEdge(self, Dispatch::Rectangle_top_get);
}
// The getter and setter identifiers must name the same edge, otherwise a value written through the
// property would read back from a different side.
void ShaderFilter_topExtension_set(ShaderFilterObject* self, int32_t v, MethodEnv*)
{
    setExtensionEdge(self, Dispatch::Rectangle_top_set, v);
}
int32_t ShaderFilter_rightExtension_get(ShaderFilterObject* self, MethodEnv*)
{
    return extensionEdge(self, Dispatch::Rectangle_right_get);
}
// As on the left, this is a coordinate rather than a width: 5 places the right edge at 5 wherever
// the left edge lies.
void ShaderFilter_rightExtension_set(ShaderFilterObject* self, int32_t v, MethodEnv*)
{
    setExtensionEdge(self, Dispatch::Rectangle_right_set, v);
}
int32_t ShaderFilter_bottomExtension_get(ShaderFilterObject* self, MethodEnv*)
{
    return extensionEdge(self, Dispatch::Rectangle_bottom_get);
}
// Each assignment does its own read, change and write-back, so setting all four extensions calls
// the native _extendBy setter four times, with the intermediate rectangles visible to it.
void ShaderFilter_bottomExtension_set(ShaderFilterObject* self, int32_t v, MethodEnv*)
{
    setExtensionEdge(self, Dispatch::Rectangle_bottom_set, v);
}

} // namespace mvmplus::api::compiled
