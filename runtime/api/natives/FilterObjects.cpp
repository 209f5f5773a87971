// The filter natives: every property reads or writes the filter's record with its clamp, and the
// script filter objects made from records when scripts read a display object's filters.

#include "runtime/api/natives/FilterObjects.h"

#include "generated/api/ApiLibrary/BevelFilter.h"
#include "generated/api/ApiLibrary/BlurFilter.h"
#include "generated/api/ApiLibrary/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/DropShadowFilter.h"
#include "generated/api/ApiLibrary/GlowFilter.h"
#include "generated/api/ApiLibrary/Ids/BevelFilter.h"
#include "generated/api/ApiLibrary/Ids/BlurFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/GlowFilter.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/FilterArguments.h"
#include "runtime/render/raster/PixelRoutines.h"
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

namespace tapestry {

using mvmplus::Atom;

BitmapFilterObject* BitmapFilterObject::fromAtom(Atom atom)
{
    return dynamic_cast<BitmapFilterObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

namespace {

void copyShadowParameters(const DropShadowFilter& from, DropShadowFilter& to)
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

template <class Object> Object* constructFilter(mvmplus::BaseObject* anyObject, uint32_t number)
{
    mvmplus::ClassClosure* cls = PlayerToplevel::of(anyObject)->apiClass(number);
    Atom argv[1] = { cls->toAtom() };
    return static_cast<Object*>(mvmplus::atomObject(cls->construct(0, argv)));
}

} // namespace

Atom filterObjectFromRecord(mvmplus::BaseObject* anyObject, const BitmapFilter& record)
{
    namespace Ids = mvmplus::api::ClassNumber;
    switch (record.typeId()) {
    case BitmapFilter::kBlur: {
        auto* made = constructFilter<BlurFilterObject>(anyObject, Ids::BlurFilter);
        const auto& blur = static_cast<const BlurFilter&>(record);
        made->parameters().blurX = blur.blurX;
        made->parameters().blurY = blur.blurY;
        made->parameters().quality = blur.quality;
        return made->toAtom();
    }
    case BitmapFilter::kDropShadow:
    case BitmapFilter::kGlow:
    case BitmapFilter::kBevel: {
        BitmapFilterObject* made = record.typeId() == BitmapFilter::kDropShadow ? static_cast<BitmapFilterObject*>(
                                       constructFilter<DropShadowFilterObject>(anyObject, Ids::DropShadowFilter))
            : record.typeId() == BitmapFilter::kGlow
            ? static_cast<BitmapFilterObject*>(constructFilter<GlowFilterObject>(anyObject, Ids::GlowFilter))
            : static_cast<BitmapFilterObject*>(constructFilter<BevelFilterObject>(anyObject, Ids::BevelFilter));
        copyShadowParameters(
            static_cast<const DropShadowFilter&>(record), *static_cast<DropShadowFilter*>(made->record()));
        return made->toAtom();
    }
    case BitmapFilter::kColorMatrix: {
        auto* made = constructFilter<ColorMatrixFilterObject>(anyObject, Ids::ColorMatrixFilter);
        std::copy_n(static_cast<const ColorMatrixFilter&>(record).m, 20, made->parameters().m);
        made->parameters().prepare();
        return made->toAtom();
    }
    default:
        return mvmplus::nullObjectAtom;
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::BevelFilterObject;
using tapestry::BlurFilterObject;
using tapestry::ColorMatrixFilterObject;
using tapestry::DropShadowFilter;
using tapestry::DropShadowFilterObject;
using tapestry::GlowFilterObject;

namespace {

// ---- the rules every filter with the property shares ----

double blurValue(double value) { return value < 0 ? 0 : value > 255 ? 255 : value; }
int32_t qualityValue(int32_t value) { return std::clamp(value, 0, 15); }
double angleDegrees(const DropShadowFilter& r) { return r.angle * 180 / 3.141592653589793; }
uint32_t rgbOf(uint32_t argb) { return argb & 0xffffff; }
uint32_t withRgb(uint32_t argb, uint32_t rgb) { return (argb & 0xff000000) | (rgb & 0xffffff); }
double alphaOf(uint32_t argb) { return (argb >> 24) / 255.0; }

uint32_t withAlpha(uint32_t argb, double alpha) { return tapestry::withAlphaFraction(argb, alpha); }

double strengthOf(const DropShadowFilter& r) { return r.strength / 256.0; }

int32_t strengthValue(double value)
{
    double scaled = std::trunc(value * 256);
    if (!(scaled > 0))
        return 0;
    return scaled > 65280 ? 65280 : static_cast<int32_t>(scaled);
}

String* typeName(MvmCore* core, const DropShadowFilter& r)
{
    return core->internConstantString(r.onTop ? "full" : r.inner ? "inner" : "outer");
}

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
        r.inner = false;
        r.onTop = true;
    }
}

} // namespace

// ---- BlurFilter ----

double BlurFilter_blurX_get(BlurFilterObject* self) { return self->parameters().blurX; }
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
#define TAPESTRY_COLOUR_PROPERTIES(Class)                                                                              \
    uint32_t Class##_color_get(Class##Object* self) { return rgbOf(self->parameters().colour); }                       \
    void Class##_color_set(Class##Object* self, uint32_t value)                                                        \
    {                                                                                                                  \
        self->parameters().colour = withRgb(self->parameters().colour, value);                                         \
    }                                                                                                                  \
    double Class##_alpha_get(Class##Object* self) { return alphaOf(self->parameters().colour); }                       \
    void Class##_alpha_set(Class##Object* self, double value)                                                          \
    {                                                                                                                  \
        self->parameters().colour = withAlpha(self->parameters().colour, value);                                       \
    }                                                                                                                  \
    bool Class##_inner_get(Class##Object* self) { return self->parameters().inner; }                                   \
    void Class##_inner_set(Class##Object* self, bool value) { self->parameters().inner = value; }

TAPESTRY_SHADOW_PROPERTIES(DropShadowFilter)
TAPESTRY_BLUR_PROPERTIES(DropShadowFilter)
TAPESTRY_COLOUR_PROPERTIES(DropShadowFilter)
bool DropShadowFilter_hideObject_get(DropShadowFilterObject* self) { return !self->parameters().compositeSource; }
void DropShadowFilter_hideObject_set(DropShadowFilterObject* self, bool value)
{
    self->parameters().compositeSource = !value;
}

TAPESTRY_BLUR_PROPERTIES(GlowFilter)
TAPESTRY_COLOUR_PROPERTIES(GlowFilter)

TAPESTRY_SHADOW_PROPERTIES(BevelFilter)
TAPESTRY_BLUR_PROPERTIES(BevelFilter)
// The highlight is the record's first colour, the shadow its second.
uint32_t BevelFilter_highlightColor_get(BevelFilterObject* self) { return rgbOf(self->parameters().colour); }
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
void BevelFilter_shadowColor_set(BevelFilterObject* self, uint32_t value)
{
    self->parameters().secondColour = withRgb(self->parameters().secondColour, value);
}
double BevelFilter_shadowAlpha_get(BevelFilterObject* self) { return alphaOf(self->parameters().secondColour); }
void BevelFilter_shadowAlpha_set(BevelFilterObject* self, double value)
{
    self->parameters().secondColour = withAlpha(self->parameters().secondColour, value);
}
String* BevelFilter_type_get(BevelFilterObject* self) { return typeName(self->core(), self->parameters()); }
void BevelFilter_type_set(BevelFilterObject* self, String* value) { setType(self, self->parameters(), value); }

#undef TAPESTRY_SHADOW_PROPERTIES
#undef TAPESTRY_BLUR_PROPERTIES
#undef TAPESTRY_COLOUR_PROPERTIES

// ---- ColorMatrixFilter ----

ArrayObject* ColorMatrixFilter_matrix_get(ColorMatrixFilterObject* self)
{
    ArrayObject* values = ArrayClass::of(self->toplevel())->newArrayWithCapacity(20);
    for (uint32_t i = 0; i < 20; ++i)
        values->setUintProperty(i, numberAtom(self->core(), self->parameters().m[i]));
    return values;
}

// Element i as a Number (0 when missing); a set that runs while one is already running returns at
// once.
void ColorMatrixFilter_matrix_set(ColorMatrixFilterObject* self, ArrayObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("matrix");
    if (self->settingMatrix)
        return;
    self->settingMatrix = true;
    float coefficients[20] = {};
    uint32_t length = value->getLength();
    try {
        for (uint32_t i = 0; i < 20 && i < length; ++i)
            coefficients[i] = static_cast<float>(atomToNumber(value->getUintProperty(i)));
    } catch (...) {
        self->settingMatrix = false;
        throw;
    }
    self->settingMatrix = false;
    std::copy_n(coefficients, 20, self->parameters().m);
    self->parameters().prepare();
}

} // namespace mvmplus::api::native
