#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/raster/GradientRamp.h"

#include <cstdint>
#include <string_view>

namespace tapestry {

struct ScriptArgs;

// The drop shadow and the filters that share its record: glow, bevel and the gradient forms.
// Colours are ARGB words, not premultiplied; strength has 8 fractional bits (256 = 1.0).
// The alpha plane of the source (inverted for inner drop shadows and glows) is blurred, sampled
// at the offset (at both offsets for the bevels) and turned into a colour or a ramp entry.
class DropShadowFilter : public BitmapFilter {
public:
    // The defaults of a drop shadow.
    DropShadowFilter();
    // The script constructor: distance, angle (degrees), colour, alpha, blurX, blurY, strength,
    // quality, inner, knockout, hideObject; arguments optional from the end.
    explicit DropShadowFilter(const ScriptArgs& args);

    int32_t apiClassCode() const override { return 28; }
    int32_t typeId() const override { return kDropShadow; }
    const char* className() const override { return "lumen.filters.DropShadowFilter"; }
    void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const override;
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override;
    bool applyBand(const FilterJob& job) const override;
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    // The shadow's offset in 1/256 pixel (ox, oy, with 65536 for no offset), its whole and fractional
    // parts, and the blur's margins, at a scale.
    struct Geometry {
        int32_t ox = 65536;
        int32_t oy = 65536;
        int32_t ix = 0;
        int32_t iy = 0;
        int32_t fx = 0;
        int32_t fy = 0;
        int32_t mx = 0;
        int32_t my = 0;
        double bx = 1.0;
        double by = 1.0;
    };
    // nanAsZero: a NaN angle or distance counts as 0 (the bands' rule; the bounds leave them be,
    // which gives no offset either).
    Geometry geometry(const FilterScale& scale, bool nanAsZero) const;

    // The type of the bevel forms: "inner" sets inner, "outer" neither, any other text full (onTop);
    // typeName reads "full", "inner" or "outer" back.
    void setType(std::string_view type);
    const char* typeName() const;

    uint32_t colour = 0xff000000;
    uint32_t secondColour = 0xff000000;
    double blurX = 4.0;
    double blurY = 4.0;
    // Box-blur passes: 0..15 from scripts, 0..31 from movie records.
    int32_t quality = 1;
    // 0..65280.
    int32_t strength = 256;
    // Radians.
    double angle = 0.785398163;
    double distance = 4.0;
    bool inner = false;
    bool knockout = false;
    bool compositeSource = true;
    bool bevel = false;
    bool onTop = false;

protected:
    // Bevel, gradient glow and gradient bevel: never inverted, with their on-top rules.
    bool usesGroupRules() const;
    // Copies every drop-shadow field into other.
    void copyShadowFields(DropShadowFilter& other) const;
    // The argument groups the script constructors share, read from args[first] on; false when an
    // argument is missing (the constructor then stops).
    // distance, angle in degrees.
    bool readDistanceAndAngle(const ScriptArgs& args, int32_t first);
    // A colour argument and its alpha argument into target.
    bool readColourArguments(const ScriptArgs& args, int32_t first, uint32_t& target);
    // blurX, blurY, strength, quality.
    bool readBlurArguments(const ScriptArgs& args, int32_t first);
    bool readInnerAndKnockout(const ScriptArgs& args, int32_t first);
    // The type of the bevel forms ("inner", "outer", anything else full), then knockout.
    bool readTypeAndKnockout(const ScriptArgs& args, int32_t first);
};

class GlowFilter final : public DropShadowFilter {
public:
    GlowFilter();
    // colour, alpha, blurX, blurY, strength, quality, inner, knockout.
    explicit GlowFilter(const ScriptArgs& args);
    int32_t apiClassCode() const override { return 30; }
    int32_t typeId() const override { return kGlow; }
    const char* className() const override { return "lumen.filters.GlowFilter"; }
    std::unique_ptr<BitmapFilter> clone() const override;
};

class BevelFilter final : public DropShadowFilter {
public:
    BevelFilter();
    // distance, angle, highlight colour, highlight alpha, shadow colour, shadow alpha, blurX, blurY,
    // strength, quality, type, knockout.
    explicit BevelFilter(const ScriptArgs& args);
    int32_t apiClassCode() const override { return 31; }
    int32_t typeId() const override { return kBevel; }
    const char* className() const override { return "lumen.filters.BevelFilter"; }
    std::unique_ptr<BitmapFilter> clone() const override;
};

// The gradient glow (bevel false) and the gradient bevel (bevel true): a gradient of up to 16 stops
// and the ramp built from it.
class GradientFilter final : public DropShadowFilter {
public:
    explicit GradientFilter(bool bevelForm);
    // distance, angle, colours (array), alphas (array), ratios (array), blurX, blurY, strength,
    // quality, type, knockout.
    GradientFilter(bool bevelForm, const ScriptArgs& args);
    int32_t apiClassCode() const override { return bevel ? 33 : 32; }
    int32_t typeId() const override { return bevel ? kGradientBevel : kGradientGlow; }
    const char* className() const override
    {
        return bevel ? "lumen.filters.GradientBevelFilter" : "lumen.filters.GradientGlowFilter";
    }
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;
    // Builds the ramp from the gradient (after colours, alphas or ratios change).
    void rebuildRamp();

    GradientStops gradient {};
    uint32_t ramp[kGradientRampSize] {};
};

} // namespace tapestry
