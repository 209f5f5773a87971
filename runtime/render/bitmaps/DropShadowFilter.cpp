/*
 * Renders offset, blurred and tinted silhouettes of a bitmap and combines them with it, so that
 * shadow, glow, bevel and gradient variants share one pixel routine steered by flags such as
 * inner, onTop, bevel and knockout. The script constructors fill the settings argument by argument
 * and stop at the first absent one. From distance, angle and blur, geometry derives fixed-point
 * offsets and blur margins; outputBounds sizes the result with them and applyBand samples with
 * them. apply clips the rectangles and passes them to applyInBands, while applyBand turns source
 * alpha into a byte plane, blurs it and colours it pixel by pixel. The derived classes mainly
 * change defaults and argument order, and GradientFilter adds a colour ramp that has to be rebuilt
 * whenever its stops change.
 */
#include "runtime/render/bitmaps/DropShadowFilter.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/render/bitmaps/BoxBlur.h"
#include "runtime/render/bitmaps/FilterArguments.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfaceMode.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace tapestry {

DropShadowFilter::DropShadowFilter() = default;

DropShadowFilter::DropShadowFilter(const ScriptArgs& args)
{
    // Each reader returns false once an argument is missing, and the short-circuit then skips the
    // later ones, so settings beyond the end of the list keep their defaults.
    if (!readDistanceAndAngle(args, 0) || !readColourArguments(args, 2, colour) || !readBlurArguments(args, 4)
        || !readInnerAndKnockout(args, 8) || !args.has(10))
        return;
    // The script flag is stored inverted: a true argument turns off drawing the source with its
    // shadow.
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

// The target is a reference so that BevelFilter can run the same reader for colour and then for
// secondColour. A lone colour argument is still stored, although the result is false.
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
    setType(scriptValueToString(args[first]));
    if (!args.has(first + 1))
        return false;
    knockout = scriptValueToBoolean(args[first + 1]);
    return true;
}

// Any string other than "inner" or "outer" selects the full form, so an unknown type reads back
// from typeName as "full". inner and onTop are never both true after this call.
void DropShadowFilter::setType(std::string_view type)
{
    inner = type == "inner";
    onTop = type != "inner" && type != "outer";
}

const char* DropShadowFilter::typeName() const { return onTop ? "full" : inner ? "inner" : "outer"; }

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
    // Strength is kept in 1/256 steps: an argument of 1.5 is stored as 384, and the limit of 255
    // becomes 65280. colourOf divides by 256 again.
    strength = static_cast<int32_t>(clampedNumber(args[first + 2], 0, 255) * 256);
    if (!args.has(first + 3))
        return false;
    quality = clampedInt(args[first + 3], 0, 15);
    return true;
}

namespace {

// Rounds to nearest even, NaN and values beyond the offsets a buffer can use kept in range.
int32_t roundedInRange(double value)
{
    // std::clamp hands a NaN straight through, so this test has to come before the rounding. The
    // limit of 1e9 also keeps the result inside int32_t.
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::lrint(std::clamp(value, -1.0e9, 1.0e9)));
}

} // namespace

// Converts the settings to scaled pixel units. With nanAsZero a NaN angle or distance means no
// offset, as applyBand asks; without it, as in outputBounds, the NaN reaches roundedInRange, which
// gives 0, and ix and iy come out as -256.
DropShadowFilter::Geometry DropShadowFilter::geometry(const FilterScale& scale, bool nanAsZero) const
{
    Geometry g;
    double a = angle;
    double d = distance;
    if (nanAsZero) {
        a = std::isnan(a) ? 0.0 : a;
        d = std::isnan(d) ? 0.0 : d;
    }
    // The quarter turn is undone by the swapped sine and cosine below: ox follows scale.x *
    // distance * cos(angle) and oy follows scale.y * distance * sin(angle), with positive y
    // pointing down.
    a += 1.57079632;
    double x = scale.y * d * std::cos(a);
    double y = scale.x * d * std::sin(a);
    double r = std::sqrt(x * x + y * y);
    double t = std::atan2(y, x);
    // Offsets are in 1/256 pixel with a bias of 256 pixels, which makes the truncating division
    // round down for offsets as low as -256 pixels. An offset of -0.5 gives 65408, hence ix = 255
    // - 256 = -1 and fx = 128, meaning -1 + 128/256.
    g.ox = roundedInRange(r * std::sin(t) * 256 + 65536);
    g.oy = roundedInRange(65536 - r * std::cos(t) * 256);
    g.ix = g.ox / 256 - 256;
    g.iy = g.oy / 256 - 256;
    g.fx = g.ox % 256;
    g.fy = g.oy % 256;
    // A blur of 1 means no blur, so only the part above 1 is scaled: blurX 4 at scale 2 gives 7,
    // while blurX 1 stays 1 at any finite scale.
    g.bx = (blurX - 1) * scale.x + 1;
    g.by = (blurY - 1) * scale.y + 1;
    double q = blurSpreadForQuality(std::max(quality, 0));
    // Half the total spread of the blur, rounded, is how far it reaches on each side. Blurs below
    // 1 count as 1 here.
    g.mx = roundedInRange((std::max(g.bx, 1.0) * q + 1) * 0.5);
    g.my = roundedInRange((std::max(g.by, 1.0) * q + 1) * 0.5);
    return g;
}

void DropShadowFilter::outputBounds(
    const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor, const FilterScale& scale) const
{
    // Sums are done in 64 bits and saturated at the end, since offset, margin and factor together
    // can exceed int32_t.
    Geometry g = geometry(scale, false);
    int64_t ix = int64_t { g.ix } * factor;
    int64_t iy = int64_t { g.iy } * factor;
    int64_t mx = int64_t { g.mx } * factor;
    int64_t my = int64_t { g.my } * factor;
    int64_t left = sourceRect.xmin;
    int64_t right = sourceRect.xmax;
    int64_t top = sourceRect.ymin;
    int64_t bottom = sourceRect.ymax;
    if (bevel) {
        // A bevel samples on both sides of each pixel, so it grows symmetrically by margin plus
        // offset, whatever the offset's sign.
        left -= mx + std::abs(ix);
        right += mx + std::abs(ix);
        top -= my + std::abs(iy);
        bottom += my + std::abs(iy);
    } else {
        // Clamping against 0 keeps the source itself inside the result. With ix = 2 and mx = 3 the
        // left edge moves by -1 and the right by 5; with ix = 10 the left stays put and the right
        // moves by 13.
        left += std::min<int64_t>(ix - mx, 0);
        right += std::max<int64_t>(ix + mx, 0);
        top += std::min<int64_t>(iy - my, 0);
        bottom += std::max<int64_t>(iy + my, 0);
    }
    // SRECT is filled in the order xmin, xmax, ymin, ymax, so both horizontal edges come first.
    outRect = { saturate32(left), saturate32(right), saturate32(top), saturate32(bottom) };
    if (inner) {
        outRect = { std::max(outRect.xmin, bounds.xmin), std::min(outRect.xmax, bounds.xmax),
            std::max(outRect.ymin, bounds.ymin), std::min(outRect.ymax, bounds.ymax) };
    }
}

bool DropShadowFilter::usesGroupRules() const
{
    // These kinds differ from plain shadow and glow in two ways in applyBand: their alpha is not
    // inverted for the inner form, and their full form is laid over the destination.
    int32_t kind = typeId();
    return kind == kBevel || kind == kGradientGlow || kind == kGradientBevel;
}

bool DropShadowFilter::apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination,
    const SRECT& destRect, const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool)
{
    if (!isFilterFormat(source) || !destination || destination->pixelFormat() != PixelBuffer::kARGB32)
        return false;
    // Drawing the object over its own shadow in place would let bands read shadow pixels: read a copy.
    std::unique_ptr<PixelBuffer> copy;
    // The same four flags decide in applyBand whether the source is drawn last, so the two
    // conditions have to stay in step. The copy is owned here and lives until apply returns.
    if (!knockout && !inner && compositeSource && !onTop && source == destination) {
        copy = copyOfSource(*source, nullptr);
        if (!copy)
            return false;
        source = copy.get();
    }
    int64_t left = 0;
    int64_t top = 0;
    // The margins do not depend on the rectangle's size, so a probe rectangle at the origin yields
    // them: a reach.xmin of -1 means a left margin of 1. The inner form is clipped to bounds and
    // takes no margins.
    if (!inner) {
        SRECT reach;
        outputBounds(bounds, SRECT { 0, 100, 0, 100 }, reach, 1, scale);
        left = -int64_t { reach.xmin };
        top = -int64_t { reach.ymin };
    }
    SRECT o;
    outputBounds(bounds, sourceRect, o, 1, scale);
    // D: destRect moved back by the margins and clipped to the destination; Q: the source-space
    // output rectangle of D's size, clipped by the same amounts.
    int64_t dx0 = destRect.xmin + left;
    int64_t dy0 = destRect.ymin + top;
    int64_t dx1 = destRect.xmax + left;
    int64_t dy1 = destRect.ymax + top;
    int64_t cx0 = std::max<int64_t>(dx0, 0);
    int64_t cy0 = std::max<int64_t>(dy0, 0);
    int64_t cx1 = std::min<int64_t>(dx1, destination->width());
    int64_t cy1 = std::min<int64_t>(dy1, destination->height());
    // An output entirely outside the destination counts as success with nothing drawn.
    if (cx0 >= cx1 || cy0 >= cy1)
        return true;
    // Whatever was clipped off the destination's left or top is skipped in source space too. If
    // dx0 is -5, cx0 is 0 and qx starts 5 pixels into the output rectangle, which keeps the two
    // aligned.
    int64_t qx = int64_t { o.xmin } + (cx0 - dx0);
    int64_t qy = int64_t { o.ymin } + (cy0 - dy0);
    // Checked in 64 bits before the casts below, which would otherwise wrap for extreme
    // rectangles.
    if (qx < INT32_MIN || qy < INT32_MIN || qx + (cx1 - cx0) > INT32_MAX || qy + (cy1 - cy0) > INT32_MAX)
        return false;
    SRECT d { static_cast<int32_t>(cx0), static_cast<int32_t>(cx1), static_cast<int32_t>(cy0),
        static_cast<int32_t>(cy1) };
    SRECT q { static_cast<int32_t>(qx), static_cast<int32_t>(qx + (cx1 - cx0)), static_cast<int32_t>(qy),
        static_cast<int32_t>(qy + (cy1 - cy0)) };
    SRECT whole { 0, source->width(), 0, source->height() };
    if (contentVersion() >= kCurrentRules)
        return applyInBands(*source, whole, q, *destination, d, bounds, scale, pool);
    // Older content places the object's pixels from the output's origin before the clipping.
    SRECT placement { o.xmin, saturate32(int64_t { o.xmin } + (cx1 - cx0)), o.ymin,
        saturate32(int64_t { o.ymin } + (cy1 - cy0)) };
    // The placement goes in both as a pointer and by value: applyBand uses the job's extra only as
    // a flag and reads the rectangle from extraRect.
    return applyInBands(*source, whole, q, *destination, d, bounds, scale, pool, false, &placement, placement);
}

namespace {

// Premultiplied colour over a pixel: each channel c + d (256 - colour alpha) / 256.
uint32_t over(uint32_t colour, uint32_t pixel)
{
    // Using 256 rather than 255 leaves the pixel unchanged under a fully transparent colour, as
    // keep is 256. At alpha 128 a colour channel of 100 over a pixel channel of 200 gives 100 +
    // 100 = 200.
    uint32_t keep = 256 - (colour >> 24);
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        // The cap stops a channel that is larger than its alpha from carrying into the next
        // channel.
        uint32_t c = (colour >> k & 0xff) + ((pixel >> k & 0xff) * keep >> 8);
        out |= std::min(c, 255u) << k;
    }
    return out;
}

// The source's alpha (inverted for an inner shadow without the group rules) into the plane of pw x ph
// bytes at (px0, py0), where the plane and the source overlap.
void copyAlphaIntoPlane(uint8_t* plane, int64_t px0, int64_t py0, int64_t pw, int64_t ph, const PixelBuffer& source,
    const FilterPixels& src, bool invert)
{
    // Plane bytes outside the source are left alone, so the caller has to fill the plane
    // beforehand. Clipping to the source also makes the narrowing casts below lossless.
    int64_t x0 = std::max<int64_t>(px0, 0);
    int64_t x1 = std::min<int64_t>(px0 + pw, source.width());
    int64_t y0 = std::max<int64_t>(py0, 0);
    int64_t y1 = std::min<int64_t>(py0 + ph, source.height());
    bool opaque = source.pixelFormat() == PixelBuffer::kXRGB32;
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* row = plane + (y - py0) * pw;
        for (int64_t x = x0; x < x1; ++x) {
            uint32_t alpha = opaque ? 255 : src.get(static_cast<int32_t>(x), static_cast<int32_t>(y)) >> 24;
            row[x - px0] = static_cast<uint8_t>(invert ? 255 - alpha : alpha);
        }
    }
}

} // namespace

bool DropShadowFilter::applyBand(const FilterJob& job) const
{
    // Renders one rectangle in five steps: size the plane, fill it with alpha, blur it, colour
    // each output pixel, then draw the source on top for the outer form. a and d are walked in
    // parallel from their top-left corners.
    if (!job.source || !job.destination || !job.scale)
        return false;
    PixelBuffer& source = *job.source;
    PixelBuffer& destination = *job.destination;
    const SRECT& a = job.sourceRect;
    const SRECT& d = job.destinationRect;
    // Where the object's pixels of the output are read: the band's source rows, or the rows of the
    // placement an older content's filter carries.
    const SRECT& p = job.extra ? job.extraRect : a;
    if (hasNoPixels(a) || hasNoPixels(d))
        return true;
    Geometry g = geometry(*job.scale, true);
    // Bilinear weights out of 256 for the fractional offset. wD takes the remainder so that the
    // sum is exactly 256 despite truncation: fx = fy = 212 gives 7, 36 and 36, leaving 177.
    const int64_t wC = (256 - g.fx) * (256 - g.fy) / 256;
    const int64_t wA = (256 - g.fx) * g.fy / 256;
    const int64_t wB = g.fx * (256 - g.fy) / 256;
    const int64_t wD = 256 - wA - wB - wC;
    const bool group = usesGroupRules();
    const bool ramped = typeId() == kGradientGlow || typeId() == kGradientBevel;

    // The plane's area: the band's source rectangle moved against the offset, or grown by it on
    // both sides, plus the blur's reach.
    int64_t ax0 = a.xmin, ax1 = a.xmax, ay0 = a.ymin, ay1 = a.ymax;
    // An output pixel at x reads the plane near x - ix, hence the shift against the offset. A
    // bevel also reads near x + ix and needs both sides.
    if (bevel) {
        ax0 -= std::abs(int64_t { g.ix });
        ax1 += std::abs(int64_t { g.ix });
        ay0 -= std::abs(int64_t { g.iy });
        ay1 += std::abs(int64_t { g.iy });
    } else {
        ax0 -= g.ix;
        ax1 -= g.ix;
        ay0 -= g.iy;
        ay1 -= g.iy;
    }
    // One pixel beyond the blur's reach leaves room for the neighbours used in bilinear sampling.
    int64_t padX = int64_t { g.mx } + 1;
    int64_t padY = int64_t { g.my } + 1;
    // Makes the plane taller when the vertical blur is large compared with the area. With padY 5,
    // areaHeight 10 and by 30, the limit is 5 + 5 = 10, so padY grows by 20 to 25 and ph becomes
    // 61.
    int64_t areaHeight = ay1 - ay0;
    if (g.by > double(padY + (areaHeight + 1) / 2))
        padY += static_cast<int64_t>(std::lrint(std::min(g.by - double(padY + (areaHeight + 1) / 2), 1.0e9)));
    int64_t pw = ax1 - ax0 + 2 * padX + 1;
    int64_t ph = areaHeight + 2 * padY + 1;
    // The plane's origin in source coordinates. The additional column and row on the left and top
    // serve the -1 neighbours that sample reads on its minus side.
    int64_t px0 = ax0 - padX - 1;
    int64_t py0 = ay0 - padY - 1;
    // The comparisons with INT32_MAX come first so that the casts receive values that fit.
    if (pw > INT32_MAX || ph > INT32_MAX || !surfaceSizeAllowed(13, static_cast<int32_t>(pw), static_cast<int32_t>(ph)))
        return false;

    // Inner and full forms tint the object itself, so its pixels must be in the destination before
    // the loop reads them back through dst.
    if ((inner || onTop) && !knockout && compositeSource)
        copyPixels(source, destination, a, SPOINT { d.xmin, d.ymin }, nullptr, nullptr, true, nullptr, nullptr);

    size_t planeSize = static_cast<size_t>(pw) * static_cast<size_t>(ph);
    std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[planeSize]);
    if (!plane)
        return false;
    FilterPixels src;
    FilterPixels dst;
    if (!src.attach(source) || !dst.attach(destination))
        return false;
    // An inner shadow is cast by what surrounds the object, hence the inverted alpha. The fill has
    // to match: area beyond the source is transparent, which is 0 normally and 255 when inverted.
    const bool invert = inner && !group;
    std::memset(plane.get(), invert ? 0xff : 0, planeSize);
    copyAlphaIntoPlane(plane.get(), px0, py0, pw, ph, source, src, invert);
    if (g.bx > 1.00001 || g.by > 1.00001) {
        std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[planeSize]);
        if (!scratch)
            return false;
        int32_t w = static_cast<int32_t>(pw);
        int32_t h = static_cast<int32_t>(ph);
        // The swapped strides and dimensions mean that each pass writes its result transposed. The
        // second pass therefore blurs the columns and puts the plane back in its original layout.
        boxBlurPass8(plane.get(), w, scratch.get(), h, w, h, quality, std::max(g.bx, 1.0));
        boxBlurPass8(scratch.get(), h, plane.get(), w, h, w, quality, std::max(g.by, 1.0));
    }

    // The bilinear sample of the plane around a source position shifted by (sx, sy) whole pixels;
    // mirror picks the block beyond it (the + side). Blocks outside the plane read as 0.
    auto byteAt
        = [&](int64_t x, int64_t y) -> int64_t { return plane[static_cast<size_t>((y - py0) * pw + (x - px0))]; };
    auto sample = [&](int64_t x, int64_t y, bool plus) -> int64_t {
        int64_t x0 = plus ? x + g.ix : x - g.ix - 1;
        int64_t y0 = plus ? y + g.iy : y - g.iy - 1;
        if (x0 < px0 || y0 < py0 || x0 + 1 >= px0 + pw || y0 + 1 >= py0 + ph)
            return 0;
        int64_t topLeft = byteAt(x0, y0), topRight = byteAt(x0 + 1, y0);
        int64_t bottomLeft = byteAt(x0, y0 + 1), bottomRight = byteAt(x0 + 1, y0 + 1);
        // Equal corners would give the same value through the weights, which sum to 256, so flat
        // areas skip the arithmetic.
        if (topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight)
            return topLeft;
        if (plus)
            return (topLeft * wC + topRight * wB + bottomLeft * wA + bottomRight * wD) >> 8;
        // On the minus side the block starts one pixel earlier, so the nearest sample is its
        // bottom right corner and the weights are mirrored.
        return (bottomRight * wC + bottomLeft * wB + topRight * wA + topLeft * wD) >> 8;
    };
    // Alpha is forced to 255 before the multiplication so that it is applied once to every
    // channel, giving a premultiplied colour, instead of being squared in the alpha channel.
    const uint32_t c1 = multiplyPixelByAlpha(colour | 0xff000000, colour >> 24);
    const uint32_t c2 = multiplyPixelByAlpha(secondColour | 0xff000000, secondColour >> 24);
    // The cast relies on the two gradient type ids belonging to GradientFilter objects only.
    const auto* ramp = ramped ? static_cast<const GradientFilter*>(this)->ramp : nullptr;
    auto colourOf = [&](int64_t v) -> uint32_t {
        if (ramp) {
            // For a bevel the signed value is recentred, so no difference lands on ramp entry 128.
            // At strength 256, a value of -255 gives entry 0 and 255 gives entry 255.
            int64_t index = (v * strength) >> 8;
            if (bevel)
                index = (index + 256) / 2;
            return ramp[std::clamp<int64_t>(index, 0, 255)];
        }
        // The sign picks the colour and the magnitude sets its alpha. At strength 512 a value of
        // 100 gives 200, and 200 gives 400, capped at 255.
        int64_t alpha = std::min<int64_t>((v >= 0 ? v : -v) * strength / 256, 255);
        return multiplyPixelByAlpha(v >= 0 ? c1 : c2, static_cast<uint32_t>(alpha));
    };
    // Neighbouring pixels often share a value, so the last colour is reused. No sample can equal
    // INT64_MIN, which forces the first computation.
    int64_t previousValue = INT64_MIN;
    uint32_t cached = 0;
    for (int32_t r = 0; r < d.ymax - d.ymin; ++r) {
        for (int32_t c = 0; c < d.xmax - d.xmin; ++c) {
            int64_t x = int64_t { a.xmin } + c;
            int64_t y = int64_t { a.ymin } + r;
            // A bevel's value is a difference from -255 to 255 and is 0 where both sides match.
            // With a positive offset, the object's top left edge sees more alpha ahead than
            // behind, so it turns positive and takes the first colour.
            int64_t value = bevel ? sample(x, y, true) - sample(x, y, false) : sample(x, y, false);
            if (value != previousValue) {
                cached = colourOf(value);
                previousValue = value;
            }
            int64_t px = int64_t { p.xmin } + c;
            int64_t py = int64_t { p.ymin } + r;
            bool inside = px >= 0 && py >= 0 && px < source.width() && py < source.height();
            uint32_t s = inside ? src.get(static_cast<int32_t>(px), static_cast<int32_t>(py)) : 0;
            // XRGB pixels count as opaque whatever their top byte holds. The result is used only
            // where inside is true.
            uint32_t sourceAlpha = source.pixelFormat() == PixelBuffer::kXRGB32 ? 255 : s >> 24;
            int32_t ox = d.xmin + c;
            int32_t oy = d.ymin + r;
            uint32_t out = cached;
            if (inner) {
                // An inner effect has no object to cover beyond the source, so those pixels are
                // cleared.
                if (!inside) {
                    out = 0;
                } else if (!compositeSource || knockout) {
                    out = multiplyPixelByAlpha(cached, sourceAlpha);
                } else {
                    // The object's pixel was copied here before the loop. Where it is translucent,
                    // the tint is mixed at full coverage and then scaled back by the object's
                    // alpha, so the shadow does not spill past soft edges.
                    uint32_t under = dst.get(ox, oy);
                    uint32_t underAlpha = under >> 24;
                    out = underAlpha < 255 ? multiplyPixelByAlpha(over(cached, unpremultiplyPixel(under)), underAlpha)
                                           : over(cached, under);
                }
            } else if (knockout) {
                // Knockout cuts out the object's shape: source alpha 255 leaves nothing and 0
                // leaves the full colour. The full form under the group rules keeps its colour
                // everywhere.
                if (inside && (!group || !onTop))
                    out = multiplyPixelByAlpha(cached, 255 - sourceAlpha);
            } else if (group && onTop && inside) {
                out = over(cached, dst.get(ox, oy));
            }
            dst.set(ox, oy, out);
        }
    }
    // This has to follow the loop, which overwrites every destination pixel with shadow; the
    // object then goes on top.
    if (!knockout && !inner && compositeSource && !onTop)
        copyPixels(source, destination, a, SPOINT { d.xmin, d.ymin }, nullptr, nullptr, false, nullptr, nullptr);
    return true;
}

void DropShadowFilter::copyShadowFields(DropShadowFilter& other) const
{
    // Each clone calls this on a new object of its own class. A setting added to the filter
    // belongs both here and in equals; the content version is copied but not compared.
    other.setContentVersion(contentVersion());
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
    // Matching type ids come first because they justify the cast below. A NaN in angle or distance
    // makes a filter unequal even to itself.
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
    // Opaque red with strength 2, stored as 512. Zero distance centres the blurred silhouette on
    // the object, and the angle then has no effect.
    colour = 0xffff0000;
    blurX = blurY = 6.0;
    strength = 512;
    angle = 0;
    distance = 0;
}

GlowFilter::GlowFilter(const ScriptArgs& args)
    : GlowFilter()
{
    // There are no distance or angle arguments here, so the colour starts at index 0 and the blur
    // at index 2.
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
    // White tints positive differences and secondColour tints negative ones. The inner form is the
    // default until a type argument replaces it.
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
    // One class serves both gradient filters; bevelForm selects the two-sided sampling. The ramp
    // is built at once so that a filter made without arguments can already be drawn.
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
        // The destructor runs at every return below, so the ramp reflects whichever stops were
        // read before the arguments ran out.
        ~RampOnExit() { filter.rebuildRamp(); }
    } rampOnExit { *this };
    if (!readDistanceAndAngle(args, 0) || !args.has(2))
        return;
    if (args[2].isObject()) {
        const auto& colours = args[2].elements;
        // Colours past kMaxStops are dropped, which keeps the loops over stopCount within the
        // fixed arrays.
        int32_t count = static_cast<int32_t>(std::min<size_t>(colours.size(), GradientStops::kMaxStops));
        gradient.stopCount = static_cast<uint8_t>(count);
        // Alpha is cleared here and filled in from the next array.
        for (int32_t i = 0; i < count; ++i)
            gradient.colours[i] = static_cast<uint32_t>(scriptValueToInt(colours[static_cast<size_t>(i)])) & 0x00ffffff;
    }
    if (!args.has(3))
        return;
    if (args[3].isObject()) {
        const auto& alphas = args[3].elements;
        for (int32_t i = 0; i < gradient.stopCount; ++i) {
            // Stops without a matching alpha entry become opaque.
            uint32_t alpha = 255;
            if (static_cast<size_t>(i) < alphas.size())
                alpha = gradientAlphaByte(scriptValueToNumber(alphas[static_cast<size_t>(i)]));
            gradient.colours[i] = (gradient.colours[i] & 0x00ffffff) | alpha << 24;
        }
    }
    if (!args.has(4))
        return;
    if (args[4].isObject()) {
        const auto& ratios = args[4].elements;
        // A shorter ratio array cuts the gradient: three colours with two ratios leave two stops.
        // Surplus ratios are ignored.
        gradient.stopCount = static_cast<uint8_t>(std::min<size_t>(gradient.stopCount, ratios.size()));
        for (int32_t i = 0; i < gradient.stopCount; ++i)
            gradient.ratios[i] = static_cast<uint8_t>(clampedInt(ratios[static_cast<size_t>(i)], 0, 255));
    }
    if (readBlurArguments(args, 5))
        readTypeAndKnockout(args, 9);
}

// The ramp is derived data, so it has to be rebuilt after any change to gradient; applyBand reads
// only the ramp.
void GradientFilter::rebuildRamp() { buildGradientRamp(gradient, ramp, 0); }

std::unique_ptr<BitmapFilter> GradientFilter::clone() const
{
    // The constructor builds a default ramp, which is then replaced together with the gradient so
    // that the two stay consistent.
    auto copy = std::make_unique<GradientFilter>(bevel);
    copyShadowFields(*copy);
    copy->gradient = gradient;
    std::copy(std::begin(ramp), std::end(ramp), std::begin(copy->ramp));
    return copy;
}

bool GradientFilter::equals(const BitmapFilter& other) const
{
    // The base comparison also checks the type id, so it has to succeed before the cast to
    // GradientFilter.
    if (!DropShadowFilter::equals(other))
        return false;
    const auto& o = static_cast<const GradientFilter&>(other);
    if (gradient.stopCount != o.gradient.stopCount)
        return false;
    // Only stops in use are compared, as entries past stopCount may hold leftovers. The ramp is
    // skipped because it follows from the stops.
    for (int32_t i = 0; i < gradient.stopCount; ++i) {
        if (gradient.colours[i] != o.gradient.colours[i] || gradient.ratios[i] != o.gradient.ratios[i])
            return false;
    }
    return true;
}

} // namespace tapestry
