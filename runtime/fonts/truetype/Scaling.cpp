/*
 * Picks how font units are scaled to 26.6 pixels at one size and applies it. initScaler has to run
 * first: it reduces the fraction ppem * 64 / unitsPerEm and chooses a strategy from its two terms.
 * The scaling methods then follow that choice.
 */
#include "runtime/fonts/truetype/Scaling.h"

#include "runtime/fonts/raster/FontFixedPoint.h"

namespace tapestry::fonts {

int32_t TTScaler::fixedScale(int32_t v) const { return v < 0 ? -fixedMul(-v, scale) : fixedMul(v, scale); }

int32_t TTScaler::applyToScaled(int32_t v) const
{
    switch (strategy) {
    case kShift:
        if (numerator <= 510)
            return static_cast<int32_t>((static_cast<int64_t>(v) * numerator + denominator / 2) >> (shift + 6));
        return fixedMul(v, scale >> 6);
    case kMulDiv: {
        TTScaler reduced = *this;
        // Drops the factor 64 that initScaler put into the numerator, as v already carries it.
        reduced.numerator = numerator >> 6;
        return reduced.apply(v);
    }
    default:
        return fixedMul(v, scale >> 6);
    }
}

TTScaler::Strategy initScaler(TTScaler& scaler, int32_t ppem, int32_t unitsPerEm16)
{
    uint32_t p = static_cast<uint32_t>(ppem);
    uint32_t u = static_cast<uint32_t>(unitsPerEm16);
    const int32_t k = countTrailingZeros(p | u);
    // At 12 ppem and 1000 units, k is 18 and the shift by 17 leaves 6 and 500. The numerator
    // becomes 384, and 1000 units scale to 1000 * 384 / 500 = 768, which is 12 pixels.
    if (k >= 2) {
        p >>= k - 1;
        u >>= k - 1;
    }
    int32_t numerator;
    int32_t denominator;
    if (p < 0x2000000) {
        numerator = static_cast<int32_t>(p << 6);
        denominator = static_cast<int32_t>(u);
    } else {
        numerator = static_cast<int32_t>(p);
        denominator = static_cast<int32_t>(u >> 6);
    }
    scaler = TTScaler {};
    scaler.scale = fixedDiv(numerator, denominator);
    if (numerator >= 0x8000) {
        scaler.strategy = TTScaler::kFixed;
    } else {
        scaler.numerator = numerator;
        scaler.denominator = denominator;
        const int32_t shift = log2Exact(static_cast<uint32_t>(denominator));
        if (shift >= 0) {
            scaler.shift = shift;
            scaler.strategy = TTScaler::kShift;
        } else {
            scaler.strategy = TTScaler::kMulDiv;
        }
    }
    return scaler.strategy;
}

} // namespace tapestry::fonts
