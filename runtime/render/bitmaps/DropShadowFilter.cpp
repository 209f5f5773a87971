#include "runtime/render/bitmaps/DropShadowFilter.h"

#include "runtime/render/bitmaps/FilterArguments.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tapestry {

DropShadowFilter::DropShadowFilter() = default;

DropShadowFilter::DropShadowFilter(const ScriptArgs& args)
{
    if (!readDistanceAndAngle(args, 0) || !readColourArguments(args, 2, colour) || !readBlurArguments(args, 4)
        || !readInnerAndKnockout(args, 8) || !args.has(10))
        return;
    compositeSource = !scriptValueToBoolean(args[10]);
}

bool DropShadowFilter::readDistanceAndAngle(const ScriptArgs& args, int32_t first)
{
    if (!args.has(first))
        return false;
    distance = scriptValueToNumber(args[first]);
    if (!args.has(first + 1))
        return false;
    angle = degreesToRadians(scriptValueToNumber(args[first + 1]));
    return true;
}

bool DropShadowFilter::readColourArguments(const ScriptArgs& args, int32_t first, uint32_t& target)
{
    if (!args.has(first))
        return false;
    target = withColourArgument(target, args[first]);
    if (!args.has(first + 1))
        return false;
    target = withAlphaArgument(target, args[first + 1]);
    return true;
}

bool DropShadowFilter::readInnerAndKnockout(const ScriptArgs& args, int32_t first)
{
    if (!args.has(first))
        return false;
    inner = scriptValueToBoolean(args[first]);
    if (!args.has(first + 1))
        return false;
    knockout = scriptValueToBoolean(args[first + 1]);
    return true;
}

bool DropShadowFilter::readTypeAndKnockout(const ScriptArgs& args, int32_t first)
{
    if (!args.has(first))
        return false;
    std::string type = scriptValueToString(args[first]);
    inner = type == "inner";
    onTop = type != "inner" && type != "outer";
    if (!args.has(first + 1))
        return false;
    knockout = scriptValueToBoolean(args[first + 1]);
    return true;
}

bool DropShadowFilter::readBlurArguments(const ScriptArgs& args, int32_t first)
{
    if (!args.has(first))
        return false;
    blurX = clampedNumber(args[first], 0, 255);
    if (!args.has(first + 1))
        return false;
    blurY = clampedNumber(args[first + 1], 0, 255);
    if (!args.has(first + 2))
        return false;
    strength = static_cast<int32_t>(clampedNumber(args[first + 2], 0, 255) * 256);
    if (!args.has(first + 3))
        return false;
    quality = clampedInt(args[first + 3], 0, 15);
    return true;
}

void DropShadowFilter::outputBounds(
    const SRECT&, const SRECT& sourceRect, SRECT& outRect, int32_t, const FilterScale&) const
{
    outRect = sourceRect;
}

bool DropShadowFilter::apply(
    PixelBuffer*, const SRECT&, PixelBuffer*, const SRECT&, const SRECT&, const FilterScale&, BackgroundThreadManager*)
{
    return false;
}

bool DropShadowFilter::applyBand(const FilterJob&) const { return false; }

void DropShadowFilter::copyShadowFields(DropShadowFilter& other) const
{
    other.colour = colour;
    other.secondColour = secondColour;
    other.blurX = blurX;
    other.blurY = blurY;
    other.quality = quality;
    other.strength = strength;
    other.angle = angle;
    other.distance = distance;
    other.inner = inner;
    other.knockout = knockout;
    other.compositeSource = compositeSource;
    other.bevel = bevel;
    other.onTop = onTop;
}

std::unique_ptr<BitmapFilter> DropShadowFilter::clone() const
{
    auto copy = std::make_unique<DropShadowFilter>();
    copyShadowFields(*copy);
    return copy;
}

bool DropShadowFilter::equals(const BitmapFilter& other) const
{
    if (other.typeId() != typeId())
        return false;
    const auto& o = static_cast<const DropShadowFilter&>(other);
    return colour == o.colour && secondColour == o.secondColour && blurX == o.blurX && blurY == o.blurY
        && quality == o.quality && strength == o.strength && angle == o.angle && distance == o.distance
        && inner == o.inner && knockout == o.knockout && compositeSource == o.compositeSource && bevel == o.bevel
        && onTop == o.onTop;
}

GlowFilter::GlowFilter()
{
    colour = 0xffff0000;
    blurX = blurY = 6.0;
    strength = 512;
    angle = 0;
    distance = 0;
}

GlowFilter::GlowFilter(const ScriptArgs& args)
    : GlowFilter()
{
    if (readColourArguments(args, 0, colour) && readBlurArguments(args, 2))
        readInnerAndKnockout(args, 6);
}

std::unique_ptr<BitmapFilter> GlowFilter::clone() const
{
    auto copy = std::make_unique<GlowFilter>();
    copyShadowFields(*copy);
    return copy;
}

BevelFilter::BevelFilter()
{
    colour = 0xffffffff;
    inner = true;
    bevel = true;
}

BevelFilter::BevelFilter(const ScriptArgs& args)
    : BevelFilter()
{
    if (readDistanceAndAngle(args, 0) && readColourArguments(args, 2, colour)
        && readColourArguments(args, 4, secondColour) && readBlurArguments(args, 6))
        readTypeAndKnockout(args, 10);
}

std::unique_ptr<BitmapFilter> BevelFilter::clone() const
{
    auto copy = std::make_unique<BevelFilter>();
    copyShadowFields(*copy);
    return copy;
}

GradientFilter::GradientFilter(bool bevelForm)
{
    inner = true;
    bevel = bevelForm;
    rebuildRamp();
}

GradientFilter::GradientFilter(bool bevelForm, const ScriptArgs& args)
    : GradientFilter(bevelForm)
{
    // The ramp follows the three arrays, however many of them were given.
    struct RampOnExit {
        GradientFilter& filter;
        ~RampOnExit() { filter.rebuildRamp(); }
    } rampOnExit { *this };
    if (!readDistanceAndAngle(args, 0) || !args.has(2))
        return;
    if (args[2].isObject()) {
        const auto& colours = args[2].elements;
        int32_t count = static_cast<int32_t>(std::min<size_t>(colours.size(), GradientStops::kMaxStops));
        gradient.stopCount = static_cast<uint8_t>(count);
        for (int32_t i = 0; i < count; ++i)
            gradient.colours[i] = static_cast<uint32_t>(scriptValueToInt(colours[static_cast<size_t>(i)])) & 0x00ffffff;
    }
    if (!args.has(3))
        return;
    if (args[3].isObject()) {
        const auto& alphas = args[3].elements;
        for (int32_t i = 0; i < gradient.stopCount; ++i) {
            uint32_t alpha = 255;
            if (static_cast<size_t>(i) < alphas.size()) {
                double a = scriptValueToNumber(alphas[static_cast<size_t>(i)]) * 255 + 0.5;
                alpha = std::isnan(a) ? 0 : static_cast<uint32_t>(std::clamp(a, 0.0, 255.0));
            }
            gradient.colours[i] = (gradient.colours[i] & 0x00ffffff) | alpha << 24;
        }
    }
    if (!args.has(4))
        return;
    if (args[4].isObject()) {
        const auto& ratios = args[4].elements;
        gradient.stopCount = static_cast<uint8_t>(std::min<size_t>(gradient.stopCount, ratios.size()));
        for (int32_t i = 0; i < gradient.stopCount; ++i)
            gradient.ratios[i] = static_cast<uint8_t>(clampedInt(ratios[static_cast<size_t>(i)], 0, 255));
    }
    if (readBlurArguments(args, 5))
        readTypeAndKnockout(args, 9);
}

void GradientFilter::rebuildRamp() { buildGradientRamp(gradient, ramp, 0); }

std::unique_ptr<BitmapFilter> GradientFilter::clone() const
{
    auto copy = std::make_unique<GradientFilter>(bevel);
    copyShadowFields(*copy);
    copy->gradient = gradient;
    std::copy(std::begin(ramp), std::end(ramp), std::begin(copy->ramp));
    return copy;
}

bool GradientFilter::equals(const BitmapFilter& other) const
{
    if (!DropShadowFilter::equals(other))
        return false;
    const auto& o = static_cast<const GradientFilter&>(other);
    if (gradient.stopCount != o.gradient.stopCount)
        return false;
    for (int32_t i = 0; i < gradient.stopCount; ++i) {
        if (gradient.colours[i] != o.gradient.colours[i] || gradient.ratios[i] != o.gradient.ratios[i])
            return false;
    }
    return true;
}

} // namespace tapestry
