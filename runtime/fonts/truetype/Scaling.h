#pragma once

#include <cstdint>

namespace tapestry::fonts {

// Font units to 26.6 pixels for one axis of one size, by the cheapest exact strategy. Every strategy
// rounds half away from zero, so that -v scales to exactly the negation of v.
struct TTScaler {
    enum Strategy : int32_t { kShift, kMulDiv, kFixed };
    int32_t scale = 0; // 16.16: 26.6 pixels per font unit
    int32_t denominator = 1;
    int32_t numerator = 0;
    int32_t shift = 0;
    Strategy strategy = kFixed;

    int32_t apply(int32_t v) const
    {
        switch (strategy) {
        case kShift:
            if (v < 0)
                return -static_cast<int32_t>((-static_cast<int64_t>(v) * numerator + denominator / 2) >> shift);
            return static_cast<int32_t>((static_cast<int64_t>(v) * numerator + denominator / 2) >> shift);
        case kMulDiv:
            if (v >= 0)
                return static_cast<int32_t>((static_cast<int64_t>(v) * numerator + denominator / 2) / denominator);
            return -static_cast<int32_t>((denominator / 2 - static_cast<int64_t>(v) * numerator) / denominator);
        default:
            return fixedScale(v);
        }
    }
    // v already in font units times 64 (scaled in place).
    int32_t applyToScaled(int32_t v) const;

private:
    int32_t fixedScale(int32_t v) const;
};

// Chooses the strategy for ppem (16.16) and unitsPerEm << 16.
TTScaler::Strategy initScaler(TTScaler& scaler, int32_t ppem, int32_t unitsPerEm16);

} // namespace tapestry::fonts
