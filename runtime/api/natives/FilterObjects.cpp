// The filter natives: every property reads or writes the filter's record with its clamp, and the
// script filter objects made from records when scripts read a display object's filters.

#include "runtime/api/natives/FilterObjects.h"

#include "generated/api/ApiLibrary/BevelFilter.h"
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
#include "generated/api/ApiLibrary/Ids/ShaderFilter.h"
#include "generated/api/ApiLibrary/ShaderFilter.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/TransformConversions.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/FilterArguments.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace tapestry {

using mvmplus::Atom;

// Gives null for an atom without an object and for an object that is no filter. newFilterObject
// relies on this to test what a constructor returned.
BitmapFilterObject* BitmapFilterObject::fromAtom(Atom atom)
{
    return dynamic_cast<BitmapFilterObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

// The record starts with the shared interpreter context and no shader set by this constructor, so
// prepare must allow for a missing one.
ShaderFilterObject::ShaderFilterObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BitmapFilterObject(vtable, delegate)
    , m_record(InterpreterShaderContext::shared())
{
}

// The script shader is held by the record inside this object, so it is marked by hand. Doing so
// only at cursor 0 marks it once when a trace is made in several steps; the base class gets the
// cursor unchanged for its own steps.
bool ShaderFilterObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_record.scriptObject());
    return BitmapFilterObject::gcTrace(gc, cursor);
}

void ShaderFilterObject::setShader(ShaderObject* shader)
{
    if (!shader)
        toplevel()->throwNullArgument("shader");
    // A shader object can exist without byte code. It is refused here, before the record changes,
    // so a failed set leaves the earlier shader in place.
    if (!shader->m_data)
        static_cast<PlayerToplevel*>(toplevel())
            ->throwPlayerError(mvmplus::kClassArgumentError, kErrorShaderNoByteCode, {});
    // The record lies inside this object: the store's barrier and this object's trace cover it.
    m_record.setScriptShader(shader);
}

// Compiles the script shader's current byte code into a kernel and puts it in the record. Since
// compiling happens here and not in setShader, a filter must pass through this method before its
// kernel is used, and again for later changes of the data or precision to take effect.
BitmapFilterObject* ShaderFilterObject::prepare()
{
    auto* playerToplevel = static_cast<PlayerToplevel*>(toplevel());
    ShaderObject* shader = this->shader();
    // Tested again although setShader checks it too: a shader may never have been set, or its data
    // may have gone since then.
    if (!shader || !shader->m_data)
        playerToplevel->throwPlayerError(mvmplus::kClassArgumentError, kErrorShaderNoByteCode, {});
    std::shared_ptr<const ShaderKernel> kernel = compileShaderKernel(shader->m_data.get(), 1, shader->m_precision);
    // Byte code that does not compile gives a null kernel and raises ArgumentError, before the
    // record is touched.
    if (!kernel)
        toplevel()->throwArgumentError(mvmplus::kErrorInvalidParameter);
    // A new Shader is made on each call, so whoever still shares the earlier one keeps its kernel
    // unchanged.
    auto compiled = std::make_shared<Shader>();
    compiled->kernel = std::move(kernel);
    m_record.setShader(std::move(compiled), this);
    return this;
}

// Values are copied as stored and not converted again, because the source record already holds
// them in its own units and ranges.
void copyRecord(const BlurFilter& from, BlurFilter& to)
{
    to.blurX = from.blurX;
    to.blurY = from.blurY;
    to.quality = from.quality;
}

// This also serves gradient records for the part they share with a shadow. Their stops are not
// copied here; GradientFilterObject::copyParameters adds them. A new shadow parameter must be
// added to this list or it is lost when scripts read filters back.
void copyRecord(const DropShadowFilter& from, DropShadowFilter& to)
{
    to.colour = from.colour;
    to.secondColour = from.secondColour;
    to.blurX = from.blurX;
    to.blurY = from.blurY;
    to.quality = from.quality;
    to.strength = from.strength;
    to.angle = from.angle;
    to.distance = from.distance;
    to.inner = from.inner;
    to.knockout = from.knockout;
    to.compositeSource = from.compositeSource;
    to.bevel = from.bevel;
    to.onTop = from.onTop;
}

void copyRecord(const ColorMatrixFilter& from, ColorMatrixFilter& to)
{
    std::copy_n(from.m, 20, to.m);
    // What prepare derives from the coefficients must follow them, so it runs after the copy, as
    // it does in the matrix setter.
    to.prepare();
}

// The kernel has a variable length, so the copy is left to the record's own assign.
void copyRecord(const ConvolutionFilter& from, ConvolutionFilter& to) { to.assign(from); }

void copyRecord(const DisplacementMapFilter& from, DisplacementMapFilter& to) { to.assign(from); }

// The type ids are compared before the static cast, which would otherwise read a foreign record as
// a gradient. On a mismatch nothing is changed, and newFilterObject turns the false into null.
bool GradientFilterObject::copyParameters(const BitmapFilter& from)
{
    if (from.typeId() != m_record.typeId())
        return false;
    const auto& gradient = static_cast<const GradientFilter&>(from);
    // Overload resolution picks the shadow version, which copies the fields before the stops.
    copyRecord(gradient, m_record);
    m_record.gradient = gradient.gradient;
    // The ramp is computed from the stops, so it must be rebuilt once they are in place.
    m_record.rebuildRamp();
    return true;
}

// Copies the four margins and then the script shader. The compiled kernel is not carried over;
// prepare makes one for the new object.
bool ShaderFilterObject::copyParameters(const BitmapFilter& from)
{
    if (from.typeId() != m_record.typeId())
        return false;
    const auto& shader = static_cast<const ShaderFilter&>(from);
    m_record.left = shader.left;
    m_record.right = shader.right;
    m_record.top = shader.top;
    m_record.bottom = shader.bottom;
    // A record without a script shader leaves this filter's own as it is. Going through setShader
    // applies its checks, so a shader without byte code raises an error here, after the margins
    // have been stored.
    if (auto* script = static_cast<ShaderObject*>(shader.scriptObject()))
        setShader(script);
    return true;
}

// Called back by a record that knows its script class name: finds the class, constructs an
// instance without arguments and overwrites its parameters from the record.
tbgc::RCObject* FilterScriptMaker::newFilterObject(const char* className, const BitmapFilter& filter)
{
    namespace Ids = mvmplus::api::ClassNumber;
    // A class missing from this table makes its records read as null in scripts, so a new filter
    // type needs an entry here and a matching copyParameters.
    static constexpr std::pair<std::string_view, uint32_t> kClasses[] = {
        { "lumen.filters.BlurFilter", Ids::BlurFilter },
        { "lumen.filters.DropShadowFilter", Ids::DropShadowFilter },
        { "lumen.filters.GlowFilter", Ids::GlowFilter },
        { "lumen.filters.BevelFilter", Ids::BevelFilter },
        { "lumen.filters.GradientGlowFilter", Ids::GradientGlowFilter },
        { "lumen.filters.GradientBevelFilter", Ids::GradientBevelFilter },
        { "lumen.filters.ConvolutionFilter", Ids::ConvolutionFilter },
        { "lumen.filters.ColorMatrixFilter", Ids::ColorMatrixFilter },
        { "lumen.filters.DisplacementMapFilter", Ids::DisplacementMapFilter },
        { "lumen.filters.ShaderFilter", Ids::ShaderFilter },
    };
    if (!className)
        return nullptr;
    for (const auto& [name, number] : kClasses) {
        if (name != className)
            continue;
        // The class comes from the maker's toplevel, so the new object belongs to the script world
        // that asked for it.
        mvmplus::ClassClosure* cls = m_toplevel->apiClass(number);
        // Slot 0 carries the receiver and is not counted, which is why construct gets a count of 0
        // with a one-element array.
        Atom argv[1] = { cls->toAtom() };
        BitmapFilterObject* made = BitmapFilterObject::fromAtom(cls->construct(0, argv));
        // Null is given both when the constructor returned no filter and when the record's type
        // does not match, so a half-filled object never leaves this method.
        return made && made->copyParameters(filter) ? made : nullptr;
    }
    return nullptr;
}

// The record chooses its class: createScriptObject hands a class name to the maker, which builds
// the object. The caller needs no knowledge of the record's type.
Atom filterObjectFromRecord(mvmplus::BaseObject* anyObject, const BitmapFilter& record)
{
    FilterScriptMaker maker(PlayerToplevel::of(anyObject));
    // The cast from the collector's base type holds because FilterScriptMaker returns only filter
    // objects or null.
    auto* made = static_cast<mvmplus::BaseObject*>(record.createScriptObject(maker));
    return made ? made->toAtom() : mvmplus::nullObjectAtom;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::BevelFilterObject;
using tapestry::BlurFilterObject;
using tapestry::ColorMatrixFilterObject;
using tapestry::ConvolutionFilterObject;
using tapestry::DisplacementMapFilterObject;
using tapestry::DropShadowFilter;
using tapestry::DropShadowFilterObject;
using tapestry::GlowFilterObject;
using tapestry::GradientBevelFilterObject;
using tapestry::GradientFilter;
using tapestry::GradientGlowFilterObject;

namespace {

// ---- the rules every filter with the property shares ----

double blurValue(double value) { return tapestry::blurFromNumber(value); }
// For example 20 is stored as 15 and -3 as 0.
int32_t qualityValue(int32_t value) { return std::clamp(value, 0, 15); }
// The record keeps radians while scripts see degrees: a stored pi/4 reads as 45. The setters
// convert the other way with degreesToRadians.
double angleDegrees(const DropShadowFilter& r) { return r.angle * 180 / 3.141592653589793; }
// Colours are stored as one ARGB word, and scripts see the low 24 bits without the alpha byte.
uint32_t rgbOf(uint32_t argb) { return argb & 0xffffff; }
// The alpha byte survives and the high byte of the new value is ignored: 0x80112233 with
// 0xFFAABBCC gives 0x80AABBCC. Colour and alpha can therefore be set in either order.
uint32_t withRgb(uint32_t argb, uint32_t rgb) { return (argb & 0xff000000) | (rgb & 0xffffff); }
// Alpha has only 256 steps, so a fraction may not read back exactly. The byte 0x80 reads as 128 /
// 255, about 0.502.
double alphaOf(uint32_t argb) { return (argb >> 24) / 255.0; }

uint32_t withAlpha(uint32_t argb, double alpha) { return tapestry::withAlphaFraction(argb, alpha); }

// Strength is stored in units of 1/256, so 384 reads as 1.5.
double strengthOf(const DropShadowFilter& r) { return r.strength / 256.0; }

int32_t strengthValue(double value) { return tapestry::strengthFromNumber(value); }

String* typeName(MvmCore* core, const DropShadowFilter& r) { return core->internConstantString(r.typeName()); }

// Three types are kept in two flags, of which at most one is set here. Null is refused before
// either flag changes.
void setType(tapestry::BitmapFilterObject* self, DropShadowFilter& r, String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("type");
    if (value->equalsLatin1("inner")) {
        r.inner = true;
        r.onTop = false;
    } else if (value->equalsLatin1("outer")) {
        r.inner = false;
        r.onTop = false;
    } else {
        // Any text other than "inner" and "outer" lands here and selects the type drawn on top; an
        // unknown name raises no error.
        r.inner = false;
        r.onTop = true;
    }
}

ArrayObject* newArray(tapestry::BitmapFilterObject* self, uint32_t capacity)
{
    return ArrayClass::of(self->toplevel())->newArrayWithCapacity(capacity);
}

// A set that runs while one is already running on the object returns at once (an element's
// conversion may run script that sets the property again); the flag is cleared however it ends.
class ReentryGuard {
public:
    // m_entered records whether the flag was clear before this guard, so it must be initialised
    // before the body sets the flag.
    explicit ReentryGuard(bool& flag)
        : m_flag(flag)
        , m_entered(!flag)
    {
        m_flag = true;
    }
    // Only the guard that found the flag clear resets it. If a nested one did so too, the outer
    // set would lose its protection halfway through. A script error passing through the setter
    // also ends here.
    ~ReentryGuard()
    {
        if (m_entered)
            m_flag = false;
    }
    // A copy would clear the flag in its own destructor while the first guard was still active.
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;
    bool entered() const { return m_entered; }

private:
    bool& m_flag;
    bool m_entered;
};

// `count` elements of the Array as Numbers in single precision, 0 for the missing ones.
std::vector<float> floatElements(ArrayObject* values, uint32_t count)
{
    // Starting with zeros gives the missing elements their value, and the size stays count
    // whatever the Array's length: 3 elements for a count of 20 leave 17 zeros.
    std::vector<float> out(count, 0.0f);
    // The length is read once, before conversions that may run script. Both bounds of the loop are
    // then fixed, so a script that grows the Array cannot push the writes past the end of out.
    uint32_t length = values->getLength();
    for (uint32_t i = 0; i < count && i < length; ++i)
        out[i] = static_cast<float>(atomToNumber(values->getUintProperty(i)));
    return out;
}

// Builds a new Array on each call, so changes a script makes to it do not reach the filter until
// the Array is set again. Values widen from single precision: a stored 0.1 reads as about
// 0.100000001.
ArrayObject* floatArray(tapestry::BitmapFilterObject* self, const float* values, uint32_t count)
{
    ArrayObject* out = newArray(self, count);
    for (uint32_t i = 0; i < count; ++i)
        out->setUintProperty(i, numberAtom(self->core(), values[i]));
    return out;
}

// ---- the gradient filters' colours, alphas and ratios ----

ArrayObject* gradientColours(tapestry::GradientFilterObject* self)
{
    // The Array has one element per stop in use, and the alpha bytes stored in the same words are
    // masked off.
    const auto& stops = self->parameters().gradient;
    ArrayObject* out = newArray(self, stops.stopCount);
    for (uint32_t i = 0; i < stops.stopCount; ++i)
        out->setUintProperty(i, uintAtom(self->core(), rgbOf(stops.colours[i])));
    return out;
}

ArrayObject* gradientAlphas(tapestry::GradientFilterObject* self)
{
    // Reads the high byte of the same words that gradientColours reads, as fractions from 0 to 1.
    const auto& stops = self->parameters().gradient;
    ArrayObject* out = newArray(self, stops.stopCount);
    for (uint32_t i = 0; i < stops.stopCount; ++i)
        out->setUintProperty(i, numberAtom(self->core(), alphaOf(stops.colours[i])));
    return out;
}

ArrayObject* gradientRatios(tapestry::GradientFilterObject* self)
{
    // Ratios are given in their stored range of 0 to 255, not as fractions.
    const auto& stops = self->parameters().gradient;
    ArrayObject* out = newArray(self, stops.stopCount);
    for (uint32_t i = 0; i < stops.stopCount; ++i)
        out->setUintProperty(i, numberAtom(self->core(), stops.ratios[i]));
    return out;
}

// Up to 16 entries, each element's low 24 bits as the colour with the entry's alpha byte kept.
void setGradientColours(tapestry::GradientFilterObject* self, ArrayObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("colors Array");
    auto& stops = self->parameters().gradient;
    // Entries beyond the limit are ignored without an error, which also keeps the local array
    // within bounds.
    uint32_t count = std::min<uint32_t>(value->getLength(), tapestry::GradientStops::kMaxStops);
    // Conversions go into a local array first, as they may run script or throw. The record then
    // changes in one go, after the last conversion.
    uint32_t colours[tapestry::GradientStops::kMaxStops];
    for (uint32_t i = 0; i < count; ++i)
        colours[i] = static_cast<uint32_t>(atomToInt32(value->getUintProperty(i)));
    // This setter is the one that can raise the number of stops. Setting alphas keeps the number
    // and setting ratios can only lower it, so colours go first when a gradient grows.
    stops.stopCount = static_cast<uint8_t>(count);
    // Only the low 24 bits are replaced. A stop that has just come into use takes the alpha and
    // ratio already stored in its slot until those are set.
    for (uint32_t i = 0; i < count; ++i)
        stops.colours[i] = withRgb(stops.colours[i], colours[i]);
    // The ramp is derived from the stops and would be out of date without this; the alpha and
    // ratio setters end the same way.
    self->parameters().rebuildRamp();
}

// An alpha byte per entry: the integer part of element x 255 held to 0..255, 255 past the Array.
void setGradientAlphas(tapestry::GradientFilterObject* self, ArrayObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("alphas Array");
    auto& stops = self->parameters().gradient;
    uint32_t length = value->getLength();
    uint32_t alphas[tapestry::GradientStops::kMaxStops];
    for (uint32_t i = 0; i < stops.stopCount; ++i) {
        // The product is truncated, not rounded: 0.5 gives 127.5 and then 127. An element past the
        // Array's end counts as opaque.
        double scaled = i < length ? std::trunc(atomToNumber(value->getUintProperty(i)) * 255) : 255;
        // NaN is handled apart because clamp would let it through, and converting it to an integer
        // is undefined. Clamping comes before the cast for the same reason: 2 gives 510 and is
        // held to 255.
        alphas[i] = std::isnan(scaled) ? 0 : static_cast<uint32_t>(std::clamp(scaled, 0.0, 255.0));
    }
    // The shift binds tighter than the bitwise or, so the alpha is moved to the high byte before
    // it joins the kept colour bits.
    for (uint32_t i = 0; i < stops.stopCount; ++i)
        stops.colours[i] = (stops.colours[i] & 0xffffff) | alphas[i] << 24;
    self->parameters().rebuildRamp();
}

// The count becomes at most the Array's length; each ratio is the element as an int held to 0..255.
void setGradientRatios(tapestry::GradientFilterObject* self, ArrayObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("ratios");
    auto& stops = self->parameters().gradient;
    // With 4 stops and 3 ratios the gradient shrinks to 3 stops; with 4 stops and 6 ratios the
    // last two are ignored.
    uint32_t count = std::min<uint32_t>(stops.stopCount, value->getLength());
    uint8_t ratios[tapestry::GradientStops::kMaxStops];
    // An element of 300 is stored as 255 and -5 as 0, so the cast to a byte cannot wrap.
    for (uint32_t i = 0; i < count; ++i)
        ratios[i] = static_cast<uint8_t>(std::clamp(atomToInt32(value->getUintProperty(i)), 0, 255));
    // Count and ratios are stored after the last conversion, so an error in one element leaves the
    // gradient unchanged.
    stops.stopCount = static_cast<uint8_t>(count);
    std::copy_n(ratios, count, stops.ratios);
    self->parameters().rebuildRamp();
}

} // namespace

// ---- BlurFilter ----

double BlurFilter_blurX_get(BlurFilterObject* self) { return self->parameters().blurX; }
// The getter returns the converted value held in the record, which may differ from what the script
// wrote.
void BlurFilter_blurX_set(BlurFilterObject* self, double value) { self->parameters().blurX = blurValue(value); }
double BlurFilter_blurY_get(BlurFilterObject* self) { return self->parameters().blurY; }
void BlurFilter_blurY_set(BlurFilterObject* self, double value) { self->parameters().blurY = blurValue(value); }
int32_t BlurFilter_quality_get(BlurFilterObject* self) { return self->parameters().quality; }
void BlurFilter_quality_set(BlurFilterObject* self, int32_t value) { self->parameters().quality = qualityValue(value); }

// ---- the drop-shadow record's filters: one body per property, shared by the classes that have it ----

#define TAPESTRY_SHADOW_PROPERTIES(Class)                                                                              \
    double Class##_distance_get(Class##Object* self) { return self->parameters().distance; }                           \
    void Class##_distance_set(Class##Object* self, double value) { self->parameters().distance = value; }              \
    double Class##_angle_get(Class##Object* self) { return angleDegrees(self->parameters()); }                         \
    void Class##_angle_set(Class##Object* self, double value)                                                          \
    {                                                                                                                  \
        self->parameters().angle = tapestry::degreesToRadians(value);                                                  \
    }
// Strength and blur go through the shared conversions, so a rule changed there changes for each
// class that expands this macro. The record must have blurX, blurY, quality, strength and
// knockout.
#define TAPESTRY_BLUR_PROPERTIES(Class)                                                                                \
    double Class##_blurX_get(Class##Object* self) { return self->parameters().blurX; }                                 \
    void Class##_blurX_set(Class##Object* self, double value) { self->parameters().blurX = blurValue(value); }         \
    double Class##_blurY_get(Class##Object* self) { return self->parameters().blurY; }                                 \
    void Class##_blurY_set(Class##Object* self, double value) { self->parameters().blurY = blurValue(value); }         \
    int32_t Class##_quality_get(Class##Object* self) { return self->parameters().quality; }                            \
    void Class##_quality_set(Class##Object* self, int32_t value) { self->parameters().quality = qualityValue(value); } \
    double Class##_strength_get(Class##Object* self) { return strengthOf(self->parameters()); }                        \
    void Class##_strength_set(Class##Object* self, double value)                                                       \
    {                                                                                                                  \
        self->parameters().strength = strengthValue(value);                                                            \
    }                                                                                                                  \
    bool Class##_knockout_get(Class##Object* self) { return self->parameters().knockout; }                             \
    void Class##_knockout_set(Class##Object* self, bool value) { self->parameters().knockout = value; }
// Kept apart from the inner property because the convolution and displacement filters have a
// colour and an alpha but no inner flag. It therefore stays defined longer than the other property
// macros. Both setters work on one ARGB word and leave the other's bits alone.
#define TAPESTRY_COLOUR_AND_ALPHA(Class)                                                                               \
    uint32_t Class##_color_get(Class##Object* self) { return rgbOf(self->parameters().colour); }                       \
    void Class##_color_set(Class##Object* self, uint32_t value)                                                        \
    {                                                                                                                  \
        self->parameters().colour = withRgb(self->parameters().colour, value);                                         \
    }                                                                                                                  \
    double Class##_alpha_get(Class##Object* self) { return alphaOf(self->parameters().colour); }                       \
    void Class##_alpha_set(Class##Object* self, double value)                                                          \
    {                                                                                                                  \
        self->parameters().colour = withAlpha(self->parameters().colour, value);                                       \
    }
// Expands the colour and alpha pair and adds inner, which writes the same flag that setType uses
// for the filters that have a type.
#define TAPESTRY_COLOUR_PROPERTIES(Class)                                                                              \
    TAPESTRY_COLOUR_AND_ALPHA(Class)                                                                                   \
    bool Class##_inner_get(Class##Object* self) { return self->parameters().inner; }                                   \
    void Class##_inner_set(Class##Object* self, bool value) { self->parameters().inner = value; }

// Each macro line defines the getters and setters of one group under the class's name, so the set
// of lines decides which properties the class has.
TAPESTRY_SHADOW_PROPERTIES(DropShadowFilter)
TAPESTRY_BLUR_PROPERTIES(DropShadowFilter)
TAPESTRY_COLOUR_PROPERTIES(DropShadowFilter)
bool DropShadowFilter_hideObject_get(DropShadowFilterObject* self) { return !self->parameters().compositeSource; }
// The record stores the opposite sense: hiding the object means not compositing the source, so
// both accessors negate.
void DropShadowFilter_hideObject_set(DropShadowFilterObject* self, bool value)
{
    self->parameters().compositeSource = !value;
}

// The glow filter uses the shared blur and colour groups but not the shadow group, so it gets no
// distance or angle accessors.
TAPESTRY_BLUR_PROPERTIES(GlowFilter)
TAPESTRY_COLOUR_PROPERTIES(GlowFilter)

TAPESTRY_SHADOW_PROPERTIES(BevelFilter)
TAPESTRY_BLUR_PROPERTIES(BevelFilter)
// The highlight is the record's first colour, the shadow its second.
uint32_t BevelFilter_highlightColor_get(BevelFilterObject* self) { return rgbOf(self->parameters().colour); }
// Replaces the colour bits of the first word, so a highlight alpha set earlier stays.
void BevelFilter_highlightColor_set(BevelFilterObject* self, uint32_t value)
{
    self->parameters().colour = withRgb(self->parameters().colour, value);
}
double BevelFilter_highlightAlpha_get(BevelFilterObject* self) { return alphaOf(self->parameters().colour); }
void BevelFilter_highlightAlpha_set(BevelFilterObject* self, double value)
{
    self->parameters().colour = withAlpha(self->parameters().colour, value);
}
uint32_t BevelFilter_shadowColor_get(BevelFilterObject* self) { return rgbOf(self->parameters().secondColour); }
// Works as for the highlight, but on the second word, so the two colours and their alphas are
// independent.
void BevelFilter_shadowColor_set(BevelFilterObject* self, uint32_t value)
{
    self->parameters().secondColour = withRgb(self->parameters().secondColour, value);
}
double BevelFilter_shadowAlpha_get(BevelFilterObject* self) { return alphaOf(self->parameters().secondColour); }
void BevelFilter_shadowAlpha_set(BevelFilterObject* self, double value)
{
    self->parameters().secondColour = withAlpha(self->parameters().secondColour, value);
}
// The name is derived from the record's flags on each read, so after an unknown text was set the
// read gives the record's name for that state, not the text.
String* BevelFilter_type_get(BevelFilterObject* self) { return typeName(self->core(), self->parameters()); }
void BevelFilter_type_set(BevelFilterObject* self, String* value) { setType(self, self->parameters(), value); }

// Combines the shadow and blur groups with the stops and the type. The Array properties go to
// plain functions that take the common base class, so that code exists once for both gradient
// filters.
#define TAPESTRY_GRADIENT_PROPERTIES(Class)                                                                            \
    TAPESTRY_SHADOW_PROPERTIES(Class)                                                                                  \
    TAPESTRY_BLUR_PROPERTIES(Class)                                                                                    \
    ArrayObject* Class##_colors_get(Class##Object* self) { return gradientColours(self); }                             \
    void Class##_colors_set(Class##Object* self, ArrayObject* value) { setGradientColours(self, value); }              \
    ArrayObject* Class##_alphas_get(Class##Object* self) { return gradientAlphas(self); }                              \
    void Class##_alphas_set(Class##Object* self, ArrayObject* value) { setGradientAlphas(self, value); }               \
    ArrayObject* Class##_ratios_get(Class##Object* self) { return gradientRatios(self); }                              \
    void Class##_ratios_set(Class##Object* self, ArrayObject* value) { setGradientRatios(self, value); }               \
    String* Class##_type_get(Class##Object* self) { return typeName(self->core(), self->parameters()); }               \
    void Class##_type_set(Class##Object* self, String* value) { setType(self, self->parameters(), value); }

// Both classes take the same properties and differ in their object types. The macros used here are
// undefined right after, except the colour and alpha one, which later filters still need.
TAPESTRY_GRADIENT_PROPERTIES(GradientBevelFilter)
TAPESTRY_GRADIENT_PROPERTIES(GradientGlowFilter)

#undef TAPESTRY_GRADIENT_PROPERTIES
#undef TAPESTRY_SHADOW_PROPERTIES
#undef TAPESTRY_BLUR_PROPERTIES
#undef TAPESTRY_COLOUR_PROPERTIES

// ---- ColorMatrixFilter ----

ArrayObject* ColorMatrixFilter_matrix_get(ColorMatrixFilterObject* self)
{
    return floatArray(self, self->parameters().m, 20);
}

// Element i as a Number (0 when missing); a set that runs while one is already running returns at
// once.
void ColorMatrixFilter_matrix_set(ColorMatrixFilterObject* self, ArrayObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("matrix");
    // The null check stands before the guard, so a null raises its error even from inside a
    // running set.
    ReentryGuard guard(self->settingMatrix);
    if (!guard.entered())
        return;
    // The elements are converted into a temporary first. If one throws, the old matrix stays whole
    // and the guard clears its flag on the way out. If one sets the property again, that inner set
    // is ignored and the outer values win.
    std::vector<float> coefficients = floatElements(value, 20);
    std::copy_n(coefficients.data(), 20, self->parameters().m);
    // Must follow the copy, because it works from the coefficients just stored.
    self->parameters().prepare();
}

// ---- ConvolutionFilter ----

namespace {

// Drops the fraction and holds a kernel side to 0..15: 3.9 gives 3, -2 gives 0 and 1e10 gives 15.
// NaN becomes 0. Clamping is done on the double, since casting a value outside the int range is
// undefined.
int32_t kernelSize(double value)
{
    double whole = std::trunc(value);
    return std::isnan(whole) ? 0 : static_cast<int32_t>(std::clamp(whole, 0.0, 15.0));
}

} // namespace

ArrayObject* ConvolutionFilter_matrix_get(ConvolutionFilterObject* self)
{
    const auto& r = self->parameters();
    uint32_t count = static_cast<uint32_t>(r.matrixX * r.matrixY);
    // The smaller of the product and the stored length is used, so the read stays inside the
    // vector even if the two differ.
    return floatArray(self, r.matrix.data(), std::min<uint32_t>(count, static_cast<uint32_t>(r.matrix.size())));
}

// matrixX x matrixY elements as Numbers (0 when missing), whatever the Array's length; guarded as
// the colour matrix's setter.
void ConvolutionFilter_matrix_set(ConvolutionFilterObject* self, ArrayObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("matrix");
    // The same flag also makes the matrixX and matrixY setters do nothing, so script run by an
    // element's conversion cannot resize the kernel through them during the set.
    ReentryGuard guard(self->settingMatrix);
    if (!guard.entered())
        return;
    auto& r = self->parameters();
    // A 3 by 3 kernel takes 9 values: an Array of 5 is filled up with four zeros, and one of 12
    // loses its last three.
    std::vector<float> values = floatElements(value, static_cast<uint32_t>(r.matrixX * r.matrixY));
    // The size is set before the copy, because std::copy does not grow the vector and needs room
    // for the whole product.
    r.setMatrixSize(r.matrixX, r.matrixY);
    std::copy(values.begin(), values.end(), r.matrix.begin());
}

double ConvolutionFilter_matrixX_get(ConvolutionFilterObject* self) { return self->parameters().matrixX; }
void ConvolutionFilter_matrixX_set(ConvolutionFilterObject* self, double value)
{
    // Ignored while a matrix set is running, which has already fixed the number of elements it
    // will store.
    if (!self->settingMatrix)
        self->parameters().setMatrixSize(kernelSize(value), self->parameters().matrixY);
}
double ConvolutionFilter_matrixY_get(ConvolutionFilterObject* self) { return self->parameters().matrixY; }
void ConvolutionFilter_matrixY_set(ConvolutionFilterObject* self, double value)
{
    // Has the same condition as matrixX; the other side is passed on unchanged.
    if (!self->settingMatrix)
        self->parameters().setMatrixSize(self->parameters().matrixX, kernelSize(value));
}
double ConvolutionFilter_divisor_get(ConvolutionFilterObject* self) { return self->parameters().divisor; }
void ConvolutionFilter_divisor_set(ConvolutionFilterObject* self, double value)
{
    // Stored in single precision, so 0.1 reads back as about 0.100000001; bias behaves the same.
    self->parameters().divisor = static_cast<float>(value);
}
double ConvolutionFilter_bias_get(ConvolutionFilterObject* self) { return self->parameters().bias; }
void ConvolutionFilter_bias_set(ConvolutionFilterObject* self, double value)
{
    self->parameters().bias = static_cast<float>(value);
}
bool ConvolutionFilter_preserveAlpha_get(ConvolutionFilterObject* self) { return self->parameters().preserveAlpha; }
void ConvolutionFilter_preserveAlpha_set(ConvolutionFilterObject* self, bool value)
{
    self->parameters().preserveAlpha = value;
}
bool ConvolutionFilter_clamp_get(ConvolutionFilterObject* self) { return self->parameters().clamp; }
void ConvolutionFilter_clamp_set(ConvolutionFilterObject* self, bool value) { self->parameters().clamp = value; }
// The colour and alpha accessors are the same as for the shadow filters, applied to this record's
// own colour word.
TAPESTRY_COLOUR_AND_ALPHA(ConvolutionFilter)

// ---- DisplacementMapFilter ----

namespace {

// The table serves both directions, text to mode and mode to text. The entry with a null name
// marks its end and must stay last.
constexpr tapestry::EnumName kDisplacementModes[] = { { "wrap", tapestry::DisplacementMapFilter::kWrap },
    { "clamp", tapestry::DisplacementMapFilter::kClamp }, { "ignore", tapestry::DisplacementMapFilter::kIgnore },
    { "color", tapestry::DisplacementMapFilter::kColour }, { nullptr, 0 } };

float displacementScale(double value) { return tapestry::displacementScaleFromNumber(value); }

// The static cast does no check: it relies on filters being made only in a player's toplevel.
tapestry::PlayerToplevel* playerToplevel(tapestry::BitmapFilterObject* self)
{
    return static_cast<tapestry::PlayerToplevel*>(self->toplevel());
}

} // namespace

// A new BitmapData over the map's surface on every read; null without a map.
tapestry::BitmapDataObject* DisplacementMapFilter_mapBitmap_get(DisplacementMapFilterObject* self)
{
    tapestry::BitmapDataSurface* map = self->parameters().map();
    // Two reads give two different objects over the same surface, so a script cannot recognise its
    // BitmapData by identity.
    return map ? tapestry::BitmapDataObject::wrapSurface(playerToplevel(self), map) : nullptr;
}

void DisplacementMapFilter_mapBitmap_set(DisplacementMapFilterObject* self, tapestry::BitmapDataObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("mapBitmap");
    // A BitmapData object may have no surface. It is refused with ArgumentError before the record
    // changes, so the earlier map stays.
    if (!value->surface())
        playerToplevel(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    // Called for its effect alone, as the result is dropped, and it must stay ahead of the read of
    // hostKeeper below.
    value->host();
    // The record receives the surface together with its keeper, not the script object that was
    // passed in.
    self->parameters().setMap(value->surface(), value->hostKeeper());
}

tapestry::PointObject* DisplacementMapFilter_mapPoint_get(DisplacementMapFilterObject* self)
{
    // Gives a new Point on each read, so changing its x or y does not move the map; the Point must
    // be set again.
    const tapestry::SPOINT& at = self->parameters().mapPoint;
    return static_cast<tapestry::PointObject*>(atomObject(playerToplevel(self)->newPoint(at.x, at.y)));
}

void DisplacementMapFilter_mapPoint_set(DisplacementMapFilterObject* self, tapestry::PointObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("mapPoint");
    // Truncates toward zero and saturates: 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    // NaN is replaced by 0 first, since clamp does not catch it and the cast would be undefined.
    auto whole = [](double v) {
        return std::isnan(v)
            ? 0
            : static_cast<int32_t>(std::clamp(std::trunc(v), double { INT32_MIN }, double { INT32_MAX }));
    };
    // Only the numbers are taken, so later changes to the script's Point have no effect on the
    // filter.
    self->parameters().mapPoint = { whole(value->m_slots.x), whole(value->m_slots.y) };
}

uint32_t DisplacementMapFilter_componentX_get(DisplacementMapFilterObject* self)
{
    return static_cast<uint32_t>(self->parameters().componentX);
}
void DisplacementMapFilter_componentX_set(DisplacementMapFilterObject* self, uint32_t value)
{
    // The value is stored without a range check. The casts here and in the getter cancel out, so
    // even 0xFFFFFFFF reads back as written.
    self->parameters().componentX = static_cast<int32_t>(value);
    // Marks a result computed from the old component as out of date, so that it is worked out
    // again for the new one.
    self->parameters().maxDevComputed = false;
}
uint32_t DisplacementMapFilter_componentY_get(DisplacementMapFilterObject* self)
{
    return static_cast<uint32_t>(self->parameters().componentY);
}
void DisplacementMapFilter_componentY_set(DisplacementMapFilterObject* self, uint32_t value)
{
    self->parameters().componentY = static_cast<int32_t>(value);
    // The same mark covers both components, so a change of either one clears it.
    self->parameters().maxDevComputed = false;
}
double DisplacementMapFilter_scaleX_get(DisplacementMapFilterObject* self) { return self->parameters().scaleX; }
void DisplacementMapFilter_scaleX_set(DisplacementMapFilterObject* self, double value)
{
    // The scale passes through a conversion to single precision, so a read gives the stored float
    // and not the exact number that was set.
    self->parameters().scaleX = displacementScale(value);
}
double DisplacementMapFilter_scaleY_get(DisplacementMapFilterObject* self) { return self->parameters().scaleY; }
void DisplacementMapFilter_scaleY_set(DisplacementMapFilterObject* self, double value)
{
    self->parameters().scaleY = displacementScale(value);
}

// A stored mode outside 1..3 reads "wrap".
String* DisplacementMapFilter_mode_get(DisplacementMapFilterObject* self)
{
    int32_t mode = self->parameters().mode;
    // The range test needs clamp, ignore and color to be consecutive values. It only affects the
    // name returned: a stored 7 reads as "wrap" but stays 7 in the record.
    return playerToplevel(self)->enumName(kDisplacementModes, "mode",
        mode >= tapestry::DisplacementMapFilter::kClamp && mode <= tapestry::DisplacementMapFilter::kColour
            ? mode
            : tapestry::DisplacementMapFilter::kWrap);
}
void DisplacementMapFilter_mode_set(DisplacementMapFilterObject* self, String* value)
{
    // Parsing uses the table that the getter reads from, so a mode that is set by name reads back
    // under the same name.
    self->parameters().mode = playerToplevel(self)->parseEnumArgument(kDisplacementModes, "mode", value);
}
TAPESTRY_COLOUR_AND_ALPHA(DisplacementMapFilter)

#undef TAPESTRY_COLOUR_AND_ALPHA

// ---- ShaderFilter ----

using tapestry::ShaderFilterObject;

// Returns the shader object that the script set, not the compiled kernel that prepare stores
// beside it.
tapestry::ShaderObject* ShaderFilter_shader_get(ShaderFilterObject* self) { return self->shader(); }

void ShaderFilter_shader_set(ShaderFilterObject* self, tapestry::ShaderObject* shader) { self->setShader(shader); }

tapestry::RectangleObject* ShaderFilter__extendBy_get(ShaderFilterObject* self)
{
    const auto& r = self->parameters();
    // The record keeps four edges while a Rectangle has an origin and a size, so the sizes are
    // differences. Edges of left 2, right 10, top 3 and bottom 8 read as x 2, y 3, width 8 and
    // height 5.
    return static_cast<tapestry::RectangleObject*>(
        atomObject(playerToplevel(self)->newRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top)));
}

// The rectangle's edges in whole pixels; a negative one raises RangeError 2006 and changes nothing.
// Null stores zeros.
void ShaderFilter__extendBy_set(ShaderFilterObject* self, tapestry::RectangleObject* extendBy)
{
    // These zeros are what a null rectangle stores: they pass the test below and clear the earlier
    // extension.
    tapestry::SRECT edges { 0, 0, 0, 0 };
    if (extendBy) {
        const auto& r = extendBy->m_slots;
        edges = tapestry::TransformConversions::rectangleToIntRect(r.x, r.y, r.width, r.height);
    }
    // The edges are tested after the conversion to whole pixels and before the first store, so the
    // record never holds a mix of old and new edges.
    if (edges.xmin < 0 || edges.xmax < 0 || edges.ymin < 0 || edges.ymax < 0)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    auto& record = self->parameters();
    record.left = edges.xmin;
    record.right = edges.xmax;
    record.top = edges.ymin;
    record.bottom = edges.ymax;
}

} // namespace mvmplus::api::native
