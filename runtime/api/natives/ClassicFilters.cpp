/*
 * Gives older-model scripts the bitmap filters as native classes, driven by tables instead of a
 * routine for every method. filterClassRoutine picks a routine by class number, and that routine
 * calls runFilterClass with its row of kClasses, which says how to convert construction arguments,
 * which property a method index means and how the filter is made. Arguments are converted before
 * the this value is read. The script object owns its filter, and its kind is checked before a read
 * or write casts the filter to a concrete type. Class 1112 stands apart and only clones.
 */
#include "runtime/api/natives/ClassicFilters.h"

#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptArgs.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DisplacementMapFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/FilterArguments.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

namespace classic_filters {

// How a construction reads an argument (and converts it first).
enum class Arg : uint8_t { Number, Int, Boolean, Text, Array, Object };

// The properties of the method tables; method 2k + 1 reads property k of its class, 2k + 2 writes it.
enum class Property : uint8_t {
    Distance,
    Angle,
    Colour,
    Alpha,
    // The second colour and alpha appear only in the bevel's table; colourWord finds them in a
    // separate word.
    SecondColour,
    SecondAlpha,
    Quality,
    Inner,
    Knockout,
    BlurX,
    BlurY,
    Strength,
    // Stored the other way round, as the filter's compositeSource, so both the read and the write
    // negate it.
    HideObject,
    Type,
    // Colours and alphas share one word per stop, the alpha in its top byte, so writing one has to
    // preserve the other.
    Colours,
    Alphas,
    Ratios,
    MatrixX,
    MatrixY,
    KernelMatrix,
    Divisor,
    Bias,
    PreserveAlpha,
    Clamp,
    ColourMatrix,
    MapBitmap,
    MapPoint,
    ComponentX,
    ComponentY,
    ScaleX,
    ScaleY,
    Mode,
};

constexpr double kPi = 3.141592653589793;
// Maps whose count reached this are not handed on (the count would overflow).
constexpr int32_t kMaxMapCount = 0x7fffffff;
// Class 1108 serves both gradient filters. The kind on the script object tells them apart, and
// hasClassKind accepts either for the shared properties.
constexpr uint8_t kGradientGlowKind = 32;
constexpr uint8_t kGradientBevelKind = 33;

using P = Property;
// The position in a table fixes the method numbers: the distance is slot 0 (methods 1 and 2), the
// alpha slot 3 (7 and 8). Inserting or reordering entries would make existing method indices reach
// other properties.
constexpr Property kShadowProperties[] = { P::Distance, P::Angle, P::Colour, P::Alpha, P::Quality, P::Inner,
    P::Knockout, P::BlurX, P::BlurY, P::Strength, P::HideObject };
constexpr Property kBlurProperties[] = { P::BlurX, P::BlurY, P::Quality };
constexpr Property kGlowProperties[]
    = { P::Colour, P::Alpha, P::Quality, P::Inner, P::Knockout, P::BlurX, P::BlurY, P::Strength };
constexpr Property kBevelProperties[] = { P::Distance, P::Angle, P::Colour, P::Alpha, P::SecondColour, P::SecondAlpha,
    P::Quality, P::Strength, P::Knockout, P::BlurX, P::BlurY, P::Type };
constexpr Property kGradientProperties[] = { P::Distance, P::Angle, P::Colours, P::Alphas, P::Ratios, P::BlurX,
    P::BlurY, P::Quality, P::Strength, P::Knockout, P::Type };
constexpr Property kConvolutionProperties[]
    = { P::MatrixX, P::MatrixY, P::KernelMatrix, P::Divisor, P::Bias, P::PreserveAlpha, P::Clamp, P::Colour, P::Alpha };
constexpr Property kColourMatrixProperties[] = { P::ColourMatrix };
// This order doubles as the order of the construction arguments, because makeDisplacementMap walks
// the table alongside them. It must stay in step with kDisplacementArgs.
constexpr Property kDisplacementProperties[]
    = { P::MapBitmap, P::MapPoint, P::ComponentX, P::ComponentY, P::ScaleX, P::ScaleY, P::Mode, P::Colour, P::Alpha };

using A = Arg;
// Constructor positions, which need not match the property table: entry 4 is a fractional number
// here, while slot 4 of kShadowProperties is the quality.
constexpr Arg kShadowArgs[] = { A::Number, A::Number, A::Int, A::Number, A::Number, A::Number, A::Number, A::Int,
    A::Boolean, A::Boolean, A::Boolean };
constexpr Arg kBlurArgs[] = { A::Number, A::Number, A::Int };
constexpr Arg kGlowArgs[] = { A::Int, A::Number, A::Number, A::Number, A::Number, A::Int, A::Boolean, A::Boolean };
constexpr Arg kBevelArgs[] = { A::Number, A::Number, A::Int, A::Number, A::Int, A::Number, A::Number, A::Number,
    A::Number, A::Int, A::Text, A::Boolean };
// The first array, at index 2, holds the colours; convertConstructionArgs relies on that position
// to limit the two arrays after it.
constexpr Arg kGradientArgs[] = { A::Number, A::Number, A::Array, A::Array, A::Array, A::Number, A::Number, A::Number,
    A::Int, A::Text, A::Boolean };
constexpr Arg kConvolutionArgs[]
    = { A::Int, A::Int, A::Array, A::Number, A::Number, A::Boolean, A::Boolean, A::Int, A::Number };
constexpr Arg kColourMatrixArgs[] = { A::Array };
constexpr Arg kDisplacementArgs[]
    = { A::Object, A::Object, A::Int, A::Int, A::Number, A::Number, A::Text, A::Int, A::Number };

using Maker = std::unique_ptr<BitmapFilter> (*)(NativeCallInfo* info, const ScriptArgs& args, bool bevelForm);

// One row per filter class. The argument list serves construction only; the property list serves
// the getters and setters.
struct FilterClass {
    uint32_t number;
    // The kind given to a constructed script object and later demanded of the this value.
    uint8_t kind;
    const Arg* args;
    // Arguments beyond this count are neither converted nor read.
    int32_t argCount;
    const Property* properties;
    int32_t propertyCount;
    // Called with arguments already converted; the flag selects the bevel variant and matters only
    // to makeGradient.
    Maker make;
};

// For filters whose own constructor reads the script arguments in order; the call info and the
// bevel flag are not needed.
template <class Filter> std::unique_ptr<BitmapFilter> makeFrom(NativeCallInfo*, const ScriptArgs& args, bool)
{
    return std::make_unique<Filter>(args);
}
std::unique_ptr<BitmapFilter> makeGradient(NativeCallInfo*, const ScriptArgs& args, bool bevelForm)
{
    return std::make_unique<GradientFilter>(bevelForm, args);
}
// Declared ahead because the table below needs its address, while its body depends on
// writeProperty further down.
std::unique_ptr<BitmapFilter> makeDisplacementMap(NativeCallInfo* info, const ScriptArgs&, bool);

#define TAPESTRY_FILTER_CLASS(number, kind, args, properties, make)                                                    \
    {                                                                                                                  \
        number, kind, args, static_cast<int32_t>(std::size(args)), properties,                                         \
            static_cast<int32_t>(std::size(properties)), make                                                          \
    }
// The row order matters: filterClass<Index> and the routine list in filterClassRoutine address
// rows by position. Kind 33 has no row because it belongs to the bevel variant of class 1108.
const FilterClass kClasses[] = {
    TAPESTRY_FILTER_CLASS(1101, 28, kShadowArgs, kShadowProperties, &makeFrom<DropShadowFilter>),
    TAPESTRY_FILTER_CLASS(1102, 29, kBlurArgs, kBlurProperties, &makeFrom<BlurFilter>),
    TAPESTRY_FILTER_CLASS(1103, 30, kGlowArgs, kGlowProperties, &makeFrom<GlowFilter>),
    TAPESTRY_FILTER_CLASS(1107, 31, kBevelArgs, kBevelProperties, &makeFrom<BevelFilter>),
    TAPESTRY_FILTER_CLASS(1108, kGradientGlowKind, kGradientArgs, kGradientProperties, &makeGradient),
    TAPESTRY_FILTER_CLASS(1109, 34, kConvolutionArgs, kConvolutionProperties, &makeFrom<ConvolutionFilter>),
    TAPESTRY_FILTER_CLASS(1110, 35, kColourMatrixArgs, kColourMatrixProperties, &makeFrom<ColorMatrixFilter>),
    TAPESTRY_FILTER_CLASS(1111, 36, kDisplacementArgs, kDisplacementProperties, &makeDisplacementMap),
};
#undef TAPESTRY_FILTER_CLASS

// ---- conversions ----

std::string textOfValue(ClassicPlayer& player, ScriptAtom value)
{
    // The characters are the caller's to free, so they are copied into a string first.
    char* chars = scriptAtomToCString(player, value);
    std::string text = chars;
    tbgc::sysFree(chars);
    return text;
}

// The array an argument holds (after its snapshot), or null.
ScriptObject* arrayOfValue(ScriptAtom value) { return objectOf(value.unboxed()); }

// Element i of an array snapshot as its value (undefined when missing).
ScriptAtom elementOf(ClassicPlayer& player, ScriptObject* array, int32_t i)
{
    MemberSlot* slot = array->findMember(player.classic().indexName(i));
    return slot ? slot->value : ScriptAtom();
}

// The argument as the raster's constructors read it, converted by this model's rules. Array
// elements become numbers; an undefined one (the padding of a snapshot) reads as missing, 0.
ScriptValue scriptValueOf(ClassicPlayer& player, ScriptAtom value, Arg kind)
{
    switch (kind) {
    case Arg::Number:
        return ScriptValue::fromNumber(scriptAtomToNumber(player, value));
    case Arg::Int:
        return ScriptValue::fromNumber(toInt32(player, value));
    case Arg::Boolean:
        return ScriptValue::fromBoolean(scriptAtomToBoolean(player, value));
    case Arg::Text:
        return ScriptValue::fromString(textOfValue(player, value));
    // Only the displacement map takes objects, and its maker reads them from the call's own
    // arguments. This undefined value just keeps the positions aligned.
    case Arg::Object:
        return ScriptValue();
    case Arg::Array:
        break;
    }
    ScriptValue made;
    ScriptObject* array = arrayOfValue(value);
    // Null and undefined stay distinct for the filter constructors; other values that are not
    // objects count as undefined.
    if (!array) {
        made.kind
            = value.unboxed().bits() == ScriptAtom::kNull ? ScriptValue::Kind::Null : ScriptValue::Kind::Undefined;
        return made;
    }
    made.kind = ScriptValue::Kind::Object;
    int32_t length = array->getLength();
    for (int32_t i = 0; i < length; ++i) {
        ScriptAtom element = elementOf(player, array, i);
        made.elements.push_back(
            ScriptValue::fromNumber(element.isUndefined() ? 0 : scriptAtomToNumber(player, element)));
    }
    return made;
}

// The conversions of the arguments before the this value is looked at: in a construction every
// argument by its kind; in a setter the first argument by its property.
void convertForRead(ClassicPlayer& player, ScriptAtom* slot, Arg kind, int32_t snapshotCount = -1)
{
    switch (kind) {
    // Integers become plain numbers at this stage; the narrowing to 32 bits follows when the value
    // is read.
    case Arg::Number:
    case Arg::Int:
        toNumberInPlace(player, slot);
        break;
    case Arg::Text:
        toStringInPlace(player, slot);
        break;
    case Arg::Array:
        // A value that is not an array stays as it is, and the reading code decides what that
        // means.
        if (arrayOfValue(*slot))
            copyNumberArray(player, slot, snapshotCount);
        break;
    // Nothing to do ahead of time: booleans are read directly, and bitmaps and points are needed
    // as the objects they are.
    case Arg::Boolean:
    case Arg::Object:
        break;
    }
}

// Colour, quality, matrix sizes and components also fall under the default. They only need to be
// numbers here, since writeProperty converts them to integers itself.
Arg argOfProperty(Property property)
{
    switch (property) {
    case P::Inner:
    case P::Knockout:
    case P::HideObject:
    case P::PreserveAlpha:
    case P::Clamp:
        return Arg::Boolean;
    case P::Type:
    case P::Mode:
        return Arg::Text;
    case P::Colours:
    case P::Alphas:
    case P::Ratios:
    case P::KernelMatrix:
    case P::ColourMatrix:
        return Arg::Array;
    case P::MapBitmap:
    case P::MapPoint:
        return Arg::Object;
    default:
        return Arg::Number;
    }
}

// Uses the row's argument kinds from left to right. The order counts for the gradient classes,
// whose colours have to be copied before the alphas and ratios can be limited to the same length.
void convertConstructionArgs(const FilterClass& cls, NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    int32_t count = std::min(info->argc, cls.argCount);
    // The gradient's alphas and ratios take as many elements as its colours snapshot has.
    int32_t colours = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (cls.args[i] != Arg::Array) {
            convertForRead(player, &info->args[i], cls.args[i]);
            continue;
        }
        if (!arrayOfValue(info->args[i]))
            continue;
        // The colour matrix snapshot has 20 elements. For gradients, three colours with five
        // alphas copy only three alphas. -1 sets no limit, which also applies when the colours
        // argument was not an array.
        int32_t snapshot = cls.number == 1110 ? 20 : cls.number == 1108 && i > 2 ? colours : -1;
        int32_t copied = copyNumberArray(player, &info->args[i], snapshot);
        if (cls.number == 1108 && i == 2)
            colours = copied;
    }
}

// ---- the filters' fields ----

DropShadowFilter& shadowOf(BitmapFilter& filter) { return static_cast<DropShadowFilter&>(filter); }

// True for the types that shadowOf may be applied to. The blur has its own fields and has to be
// told apart before the cast.
bool isShadowFamily(const BitmapFilter& filter)
{
    switch (filter.typeId()) {
    case BitmapFilter::kDropShadow:
    case BitmapFilter::kGlow:
    case BitmapFilter::kBevel:
    case BitmapFilter::kGradientGlow:
    case BitmapFilter::kGradientBevel:
        return true;
    default:
        return false;
    }
}

// The colour word of the colour and alpha properties (the bevel's highlight), or the second one.
uint32_t* colourWord(BitmapFilter& filter, bool second)
{
    // The choice between the two words exists only in this family; the filters below have a single
    // colour, so the flag has no effect on them.
    if (isShadowFamily(filter))
        return second ? &shadowOf(filter).secondColour : &shadowOf(filter).colour;
    if (filter.typeId() == BitmapFilter::kConvolution)
        return &static_cast<ConvolutionFilter&>(filter).colour;
    // Whatever is left is taken for a displacement map. That holds because the colour properties
    // are listed only in the tables of the shadow family, the convolution and this filter.
    return &static_cast<DisplacementMapFilter&>(filter).colour;
}

// The blur filter keeps its own pair of fields; the other filters whose tables list a blur share
// the shadow's.
double* blurField(BitmapFilter& filter, bool y)
{
    if (filter.typeId() == BitmapFilter::kBlur)
        return y ? &static_cast<BlurFilter&>(filter).blurY : &static_cast<BlurFilter&>(filter).blurX;
    return y ? &shadowOf(filter).blurY : &shadowOf(filter).blurX;
}

int32_t* qualityField(BitmapFilter& filter)
{
    if (filter.typeId() == BitmapFilter::kBlur)
        return &static_cast<BlurFilter&>(filter).quality;
    return &shadowOf(filter).quality;
}

// ---- reading ----

void resultNumbers(NativeCallInfo* info, const std::vector<double>& values)
{
    ScriptAtom array;
    makeNumberArray(&array, *info->player, values.data(), static_cast<int32_t>(values.size()));
    info->result.assign(array);
}

void resultFloats(NativeCallInfo* info, const float* values, int32_t count)
{
    ScriptAtom array;
    makeNumberArray(&array, *info->player, values, count);
    info->result.assign(array);
}

// Unpacks the stops into one array of numbers. A colour is the low 24 bits and an alpha the top
// byte as a fraction, so a stored 128 reads back as about 0.502. Only stopCount entries are valid.
void readGradient(NativeCallInfo* info, const GradientFilter& filter, Property property)
{
    const GradientStops& stops = filter.gradient;
    std::vector<double> values;
    for (int32_t i = 0; i < stops.stopCount; ++i) {
        if (property == P::Colours)
            values.push_back(stops.colours[i] & 0xffffff);
        else if (property == P::Alphas)
            values.push_back((stops.colours[i] >> 24) / 255.0);
        else
            values.push_back(stops.ratios[i]);
    }
    resultNumbers(info, values);
}

void readMapBitmap(NativeCallInfo* info, const DisplacementMapFilter& filter)
{
    BitmapDataSurface* map = filter.map();
    // Without a map, or with a count that cannot grow any further, the property reads as whatever
    // the result already held.
    if (!map || map->refCount() >= kMaxMapCount)
        return;
    // The new object holds a count of its own.
    map->retain(nullptr);
    ScriptAtom made;
    wrapBitmapData(&made, info, map);
    // No object was made to take over the count added above, so it is given back here; otherwise
    // the surface would keep a count without an owner.
    if (made.isUndefined()) {
        map->release(nullptr);
        return;
    }
    map->setAttached(true);
    info->result.assign(made);
}

void readProperty(NativeCallInfo* info, BitmapFilter& filter, Property property)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom& out = info->result;
    switch (property) {
    case P::Distance:
        out.assignNumber(player, shadowOf(filter).distance);
        break;
    case P::Angle:
        // The filter stores radians while scripts see degrees: a stored pi / 4 reads as 45. The
        // setter converts the other way.
        out.assignNumber(player, shadowOf(filter).angle * 180 / kPi);
        break;
    case P::Colour:
    case P::SecondColour:
        // The mask hides the alpha byte, which scripts read through the alpha property: a word of
        // 0x80112233 gives 0x112233.
        out.assignNumber(player, *colourWord(filter, property == P::SecondColour) & 0xffffff);
        break;
    case P::Alpha:
    case P::SecondAlpha:
        out.assignNumber(player, (*colourWord(filter, property == P::SecondAlpha) >> 24) / 255.0);
        break;
    case P::Quality:
        out.assignNumber(player, *qualityField(filter));
        break;
    case P::Inner:
        out.assignBoolean(shadowOf(filter).inner);
        break;
    case P::Knockout:
        out.assignBoolean(shadowOf(filter).knockout);
        break;
    case P::HideObject:
        out.assignBoolean(!shadowOf(filter).compositeSource);
        break;
    case P::BlurX:
    case P::BlurY:
        out.assignNumber(player, *blurField(filter, property == P::BlurY));
        break;
    case P::Strength:
        // The factor is 1 / 256, as the strength is kept with eight fraction bits: a stored 512
        // reads as 2.
        out.assignNumber(player, shadowOf(filter).strength * 0.00390625);
        break;
    case P::Type:
        out.assign(stringAtom(player, shadowOf(filter).typeName()));
        break;
    case P::Colours:
    case P::Alphas:
    case P::Ratios:
        readGradient(info, static_cast<GradientFilter&>(filter), property);
        break;
    case P::MatrixX:
        out.assignNumber(player, static_cast<ConvolutionFilter&>(filter).matrixX);
        break;
    case P::MatrixY:
        out.assignNumber(player, static_cast<ConvolutionFilter&>(filter).matrixY);
        break;
    case P::KernelMatrix: {
        // The length of the result follows the stored kernel and is not computed from matrixX and
        // matrixY.
        const std::vector<float>& matrix = static_cast<ConvolutionFilter&>(filter).matrix;
        resultFloats(info, matrix.data(), static_cast<int32_t>(matrix.size()));
        break;
    }
    case P::Divisor:
        out.assignNumber(player, static_cast<ConvolutionFilter&>(filter).divisor);
        break;
    case P::Bias:
        out.assignNumber(player, static_cast<ConvolutionFilter&>(filter).bias);
        break;
    case P::PreserveAlpha:
        out.assignBoolean(static_cast<ConvolutionFilter&>(filter).preserveAlpha);
        break;
    case P::Clamp:
        out.assignBoolean(static_cast<ConvolutionFilter&>(filter).clamp);
        break;
    case P::ColourMatrix:
        resultFloats(info, static_cast<ColorMatrixFilter&>(filter).m, 20);
        break;
    case P::MapBitmap:
        readMapBitmap(info, static_cast<DisplacementMapFilter&>(filter));
        break;
    case P::MapPoint: {
        const SPOINT& at = static_cast<DisplacementMapFilter&>(filter).mapPoint;
        makePointObject(info, at.x, at.y);
        break;
    }
    case P::ComponentX:
        out.assignNumber(player, static_cast<DisplacementMapFilter&>(filter).componentX);
        break;
    case P::ComponentY:
        out.assignNumber(player, static_cast<DisplacementMapFilter&>(filter).componentY);
        break;
    case P::ScaleX:
        out.assignNumber(player, static_cast<DisplacementMapFilter&>(filter).scaleX);
        break;
    case P::ScaleY:
        out.assignNumber(player, static_cast<DisplacementMapFilter&>(filter).scaleY);
        break;
    case P::Mode:
        out.assign(stringAtom(player, displacementModeName(static_cast<DisplacementMapFilter&>(filter).mode)));
        break;
    }
}

// ---- writing ----

void writeGradient(ClassicPlayer& player, GradientFilter& filter, Property property, ScriptAtom value)
{
    // Anything but an array leaves the gradient unchanged.
    ScriptObject* array = arrayOfValue(value);
    if (!array)
        return;
    GradientStops& stops = filter.gradient;
    int32_t length = array->getLength();
    // Only the colours can raise the number of stops, up to kMaxStops. The alpha byte of a stop is
    // kept, so a stop that becomes active this way shows the alpha its word held before.
    if (property == P::Colours) {
        int32_t count = std::min(length, int32_t { GradientStops::kMaxStops });
        stops.stopCount = static_cast<uint8_t>(count);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t rgb = static_cast<uint32_t>(toInt32(player, elementOf(player, array, i)));
            stops.colours[i] = (stops.colours[i] & 0xff000000) | (rgb & 0xffffff);
        }
    } else if (property == P::Alphas) {
        // The alphas do not change the number of stops. Stops beyond the end of the array become
        // opaque: with three stops and the array [0.5], the second and third get 255.
        for (int32_t i = 0; i < stops.stopCount; ++i) {
            uint32_t alpha
                = i < length ? gradientAlphaByte(scriptAtomToNumber(player, elementOf(player, array, i))) : 255;
            stops.colours[i] = (stops.colours[i] & 0xffffff) | alpha << 24;
        }
    } else {
        // The ratios can lower the number of stops but not raise it: with four stops, two ratios
        // leave two, and six ratios still leave four. Values are clamped to a byte, so 300 is
        // stored as 255.
        stops.stopCount = static_cast<uint8_t>(std::min<int32_t>(length, stops.stopCount));
        for (int32_t i = 0; i < stops.stopCount; ++i)
            stops.ratios[i] = static_cast<uint8_t>(std::clamp(toInt32(player, elementOf(player, array, i)), 0, 255));
    }
    // The ramp is derived from the stops, so it is rebuilt after any of the three arrays has
    // changed.
    filter.rebuildRamp();
}

// The busy flag turns away a second kernel write that arrives while this one is filling the
// buffer. The kernel is first sized to the array and zeroed, so elements can be read straight into
// it; a value that is not an array leaves it empty before the size is applied again.
void writeKernel(ClassicPlayer& player, ConvolutionFilter& filter, ScriptAtom value)
{
    if (filter.busy)
        return;
    filter.busy = true;
    filter.matrix.clear();
    if (ScriptObject* array = arrayOfValue(value)) {
        filter.matrix.assign(static_cast<size_t>(std::max(array->getLength(), 0)), 0.0f);
        readNumberArray(player, value, filter.matrix.data(), static_cast<int32_t>(filter.matrix.size()));
    }
    // The array need not have matrixX * matrixY elements (four numbers may arrive for a 3 x 3
    // kernel), so the current dimensions are applied again to the new contents.
    filter.setMatrixSize(filter.matrixX, filter.matrixY);
    filter.busy = false;
}

// Reads up to 20 numbers directly into the filter's matrix, with the same busy guard as the
// kernel, then calls prepare so that the filter takes up the new values.
void writeColourMatrix(ClassicPlayer& player, ColorMatrixFilter& filter, ScriptAtom value)
{
    if (filter.busy)
        return;
    filter.busy = true;
    readNumberArray(player, value, filter.m, 20);
    filter.prepare();
    filter.busy = false;
}

void writeMapBitmap(NativeCallInfo* info, DisplacementMapFilter& filter, ScriptAtom value)
{
    // A value without a usable bitmap keeps the current map; assigning something else does not
    // clear it. A surface whose count has reached the limit is passed over as well.
    BitmapDataSurface* map = bitmapSurfaceOfAtom(info, value, true);
    if (map && map->refCount() < kMaxMapCount)
        filter.setMap(map);
}

// Serves the setters and the displacement map's construction. The value should have been through
// convertForRead already. The casts are not checked here: the caller guarantees that the property
// belongs to the filter's class.
void writeProperty(NativeCallInfo* info, BitmapFilter& filter, Property property, ScriptAtom value)
{
    ClassicPlayer& player = *info->player;
    switch (property) {
    case P::Distance:
        shadowOf(filter).distance = scriptAtomToNumber(player, value);
        break;
    case P::Angle:
        shadowOf(filter).angle = degreesToRadians(scriptAtomToNumber(player, value));
        break;
    case P::Colour:
    case P::SecondColour: {
        uint32_t& word = *colourWord(filter, property == P::SecondColour);
        // Replaces the low 24 bits and keeps the alpha: writing 0xFF445566 over 0x80112233 gives
        // 0x80445566.
        word = (word & 0xff000000) | (static_cast<uint32_t>(toInt32(player, value)) & 0xffffff);
        break;
    }
    case P::Alpha:
    case P::SecondAlpha: {
        uint32_t& word = *colourWord(filter, property == P::SecondAlpha);
        word = withAlphaFraction(word, scriptAtomToNumber(player, value));
        break;
    }
    // Limited to 0 to 15: -1 becomes 0 and 20 becomes 15.
    case P::Quality:
        *qualityField(filter) = std::clamp(toInt32(player, value), 0, 15);
        break;
    case P::Inner:
        shadowOf(filter).inner = scriptAtomToBoolean(player, value);
        break;
    case P::Knockout:
        shadowOf(filter).knockout = scriptAtomToBoolean(player, value);
        break;
    case P::HideObject:
        // The script says whether to hide the object, the filter whether to draw it, hence the
        // negation.
        shadowOf(filter).compositeSource = !scriptAtomToBoolean(player, value);
        break;
    case P::BlurX:
    case P::BlurY:
        *blurField(filter, property == P::BlurY) = blurFromNumber(scriptAtomToNumber(player, value));
        break;
    case P::Strength:
        shadowOf(filter).strength = strengthFromNumber(scriptAtomToNumber(player, value));
        break;
    case P::Type:
        shadowOf(filter).setType(textOfValue(player, value));
        break;
    case P::Colours:
    case P::Alphas:
    case P::Ratios:
        writeGradient(player, static_cast<GradientFilter&>(filter), property, value);
        break;
    case P::MatrixX:
    case P::MatrixY: {
        auto& convolution = static_cast<ConvolutionFilter&>(filter);
        // Both dimensions go through setMatrixSize, the unchanged one with its current value, so
        // that the kernel is updated together with its size.
        int32_t size = std::clamp(toInt32(player, value), 0, 15);
        convolution.setMatrixSize(
            property == P::MatrixX ? size : convolution.matrixX, property == P::MatrixY ? size : convolution.matrixY);
        break;
    }
    case P::KernelMatrix:
        writeKernel(player, static_cast<ConvolutionFilter&>(filter), value);
        break;
    case P::Divisor:
        static_cast<ConvolutionFilter&>(filter).divisor = static_cast<float>(scriptAtomToNumber(player, value));
        break;
    case P::Bias:
        static_cast<ConvolutionFilter&>(filter).bias = static_cast<float>(scriptAtomToNumber(player, value));
        break;
    case P::PreserveAlpha:
        static_cast<ConvolutionFilter&>(filter).preserveAlpha = scriptAtomToBoolean(player, value);
        break;
    case P::Clamp:
        static_cast<ConvolutionFilter&>(filter).clamp = scriptAtomToBoolean(player, value);
        break;
    case P::ColourMatrix:
        writeColourMatrix(player, static_cast<ColorMatrixFilter&>(filter), value);
        break;
    case P::MapBitmap:
        writeMapBitmap(info, static_cast<DisplacementMapFilter&>(filter), value);
        break;
    case P::MapPoint: {
        int32_t x = 0;
        int32_t y = 0;
        // A value that is no point resets the map point to the origin; the previous point is not
        // kept.
        if (!objectToPoint(player, value, &x, &y))
            x = y = 0;
        static_cast<DisplacementMapFilter&>(filter).mapPoint = { x, y };
        break;
    }
    case P::ComponentX:
    case P::ComponentY: {
        auto& displacement = static_cast<DisplacementMapFilter&>(filter);
        (property == P::ComponentX ? displacement.componentX : displacement.componentY) = toInt32(player, value);
        // Marks the filter's computed deviation as out of date, since another component has been
        // chosen.
        displacement.maxDevComputed = false;
        break;
    }
    case P::ScaleX:
    case P::ScaleY: {
        auto& displacement = static_cast<DisplacementMapFilter&>(filter);
        float scale = displacementScaleFromNumber(scriptAtomToNumber(player, value));
        (property == P::ScaleX ? displacement.scaleX : displacement.scaleY) = scale;
        break;
    }
    case P::Mode:
        static_cast<DisplacementMapFilter&>(filter).mode = displacementModeFromText(textOfValue(player, value).c_str());
        break;
    }
}

// The displacement map reads its arguments by the write rules of its properties, but for the
// colour, which is made opaque.
std::unique_ptr<BitmapFilter> makeDisplacementMap(NativeCallInfo* info, const ScriptArgs&, bool)
{
    auto filter = std::make_unique<DisplacementMapFilter>();
    // Arguments that were not passed leave the defaults of DisplacementMapFilter in place.
    int32_t count = std::min(info->argc, static_cast<int32_t>(std::size(kDisplacementProperties)));
    for (int32_t i = 0; i < count; ++i) {
        writeProperty(info, *filter, kDisplacementProperties[i], info->args[i]);
        // A colour write alone keeps the old alpha byte, so the opaque alpha is added here:
        // 0x112233 becomes 0xFF112233. The alpha argument comes after the colour in the table and
        // can still lower it.
        if (kDisplacementProperties[i] == P::Colour)
            filter->colour |= 0xff000000;
    }
    return filter;
}

// ---- the frame ----

void giveFilter(ScriptObject* object, uint8_t kind, std::unique_ptr<BitmapFilter> filter)
{
    // Hands the filter over to the script object: the native data owns it from here on, and the
    // release callback is what frees it with the object. The data is stored as a NativeFilterData
    // pointer, so the conversion to that base has to happen before it is stored.
    object->setKind(kind);
    object->setNativeData(static_cast<NativeFilterData*>(new ClassicFilterData(std::move(filter))));
    object->setNativeDataRelease(&releaseNativeFilter);
}

void construct(const FilterClass& cls, NativeCallInfo* info, bool bevelForm)
{
    ScriptObject* self = objectOf(info->thisAtom);
    // An object that already has a release callback carries native data. Refusing it keeps a
    // second constructor call from replacing, and so losing, the filter it owns.
    if (!info->isConstruct || !isPlainObject(self) || self->auxData().releaseCallback)
        return;
    ClassicPlayer& player = *info->player;
    std::vector<ScriptValue> values;
    int32_t count = std::min(info->argc, cls.argCount);
    for (int32_t i = 0; i < count; ++i)
        values.push_back(scriptValueOf(player, info->args[i], cls.args[i]));
    // The maker gets both forms of the arguments: the converted values, which most filters read,
    // and the call itself, from which the displacement map takes its objects.
    std::unique_ptr<BitmapFilter> filter = cls.make(info, ScriptArgs(values), bevelForm);
    // The filter follows the rules of the player's content.
    if (filter)
        filter->setContentVersion(player.contentVersion());
    giveFilter(self, bevelForm ? kGradientBevelKind : cls.kind, std::move(filter));
}

// Guards the casts in readProperty and writeProperty: a blur's getter applied to a glow object is
// turned away here, as the two filters have different layouts.
bool hasClassKind(const FilterClass& cls, const ScriptObject* object)
{
    if (cls.kind == kGradientGlowKind)
        return object->kind() == kGradientGlowKind || object->kind() == kGradientBevelKind;
    return object->kind() == cls.kind;
}

// Decodes the method index into a construction or a property access. With method 7 the slot is (7
// - 1) / 2 = 3 and the odd number means read; method 8 gives slot 3 as well and writes. Method 0
// constructs, and for class 1108 method 1000 constructs the bevel variant.
void runFilterClass(const FilterClass& cls, NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    int32_t method = info->methodIndex;
    bool constructs = method == 0 || (cls.number == 1108 && method == 1000);
    int32_t slot = (method - 1) / 2;
    bool hasProperty = !constructs && method >= 1 && slot < cls.propertyCount;
    // Conversions come first because they may run script. The this object and its filter are
    // looked up only afterwards, so what is used below reflects any change that script made.
    if (constructs)
        convertConstructionArgs(cls, info);
    else if (hasProperty && method % 2 == 0 && info->argc >= 1)
        convertForRead(player, &info->args[0], argOfProperty(cls.properties[slot]),
            cls.properties[slot] == P::ColourMatrix ? 20 : -1);
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self)
        return;
    if (constructs) {
        construct(cls, info, method == 1000);
        return;
    }
    BitmapFilter* filter = nativeFilterOf(self);
    // Leaves quietly for an unknown method, an object without a filter or one of another filter
    // class; the result is not touched.
    if (!hasProperty || !filter || !hasClassKind(cls, self))
        return;
    if (method % 2 == 1)
        readProperty(info, *filter, cls.properties[slot]);
    else if (info->argc >= 1)
        writeProperty(info, *filter, cls.properties[slot], info->args[0]);
}

// A native routine receives only the call info, so the table row is bound at compile time, giving
// one plain function per class.
template <size_t Index> void filterClass(NativeCallInfo* info) { runFilterClass(kClasses[Index], info); }

// BitmapFilter (1112): method 1 clone.
void baseFilterClass(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    // Takes any object whose kind lies in the filter range, whichever class it belongs to, and
    // ignores every method but 1.
    if (info->methodIndex != 1 || !self || self->kind() < kFirstFilterKind || self->kind() > kLastFilterKind)
        return;
    ClassicPlayer& player = *info->player;
    ScriptAtom made;
    made.setNewObject(player);
    // The new object becomes the result before the copy is attempted, so a failed clone still
    // answers with an object that has no filter.
    info->result.assign(made);
    ScriptObject* copy = objectOf(made);
    BitmapFilter* filter = nativeFilterOf(self);
    std::unique_ptr<BitmapFilter> copied = filter ? filter->clone() : nullptr;
    if (!copy || !copied)
        return;
    // Sharing the source's prototype gives the copy the same script methods and properties; a bare
    // new object would lack them.
    if (MemberSlot* proto = self->findMember(player.classic().name.proto))
        copy->setProto(proto->value, 0);
    // The kind is taken from the source, so a gradient bevel stays a bevel even though its table
    // row names the glow.
    giveFilter(copy, self->kind(), std::move(copied));
}

} // namespace classic_filters

// The base class has its own routine, and class numbers missing from the table give null.
NativeRoutine filterClassRoutine(uint32_t classNumber)
{
    using namespace classic_filters;
    static constexpr NativeRoutine kRoutines[] = { &filterClass<0>, &filterClass<1>, &filterClass<2>, &filterClass<3>,
        &filterClass<4>, &filterClass<5>, &filterClass<6>, &filterClass<7> };
    // Catches a row added without its routine. It compares only the counts, so the order still has
    // to be kept by hand.
    static_assert(std::size(kRoutines) == std::size(kClasses));
    if (classNumber == 1112)
        return &baseFilterClass;
    for (size_t i = 0; i < std::size(kClasses); ++i) {
        if (kClasses[i].number == classNumber)
            return kRoutines[i];
    }
    return nullptr;
}

} // namespace tapestry
