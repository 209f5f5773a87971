// The colour effects' numbers: the tint and brightness transform, the colour matrix as the product
// of the hue, saturation, contrast and brightness matrices, and both resume texts.

#include "courseplayer/animation/ColorEffects.h"

#include "courseplayer/triggers/ResumeText.h"

#include <algorithm>
#include <cmath>

namespace tapestry::animation {

namespace {

using Matrix = std::array<std::array<double, 5>, 5>;

// The fifth row, 0 0 0 0 1, is what lets the offsets in the fifth column go through a matrix
// product correctly.
Matrix identity()
{
    Matrix m {};
    for (int i = 0; i < 5; ++i)
        m[i][i] = 1;
    return m;
}

// The product a * b applies b to a colour first and then a.
Matrix times(const Matrix& a, const Matrix& b)
{
    Matrix out {};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                out[i][j] += a[i][k] * b[k][j];
    return out;
}

// Indexed by the whole part of a positive contrast. The 101 entries cover 0 to 100, so the index
// has to be capped at 100.
constexpr double kContrastTable[101]
    = { 0, 0.01, 0.02, 0.04, 0.05, 0.06, 0.07, 0.08, 0.1, 0.11, 0.12, 0.14, 0.15, 0.16, 0.17, 0.18, 0.2, 0.21, 0.22,
          0.24, 0.25, 0.27, 0.28, 0.3, 0.32, 0.34, 0.36, 0.38, 0.4, 0.42, 0.44, 0.46, 0.48, 0.5, 0.53, 0.56, 0.59, 0.62,
          0.65, 0.68, 0.71, 0.74, 0.77, 0.8, 0.83, 0.86, 0.89, 0.92, 0.95, 0.98, 1, 1.06, 1.12, 1.18, 1.24, 1.3, 1.36,
          1.42, 1.48, 1.54, 1.6, 1.66, 1.72, 1.78, 1.84, 1.9, 1.96, 2, 2.12, 2.25, 2.37, 2.5, 2.62, 2.75, 2.87, 3, 3.2,
          3.4, 3.6, 3.8, 4, 4.3, 4.7, 4.9, 5, 5.5, 6, 6.5, 6.8, 7, 7.3, 7.5, 7.8, 8, 8.4, 8.7, 9, 9.4, 9.6, 9.8, 10 };

// The integer part of a value, held to what `digits` signed base-64 digits carry (the writer takes a
// third digit for -2048).
int32_t heldTo(double value, int digits)
{
    // Two base-64 digits have 4096 values, of which the signed range reaches up to 2047; one digit
    // reaches up to 31.
    double limit = digits == 2 ? 2047 : 31;
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(value), -limit, limit));
}

// `count` characters from `at` (fewer at the end of the text), consumed.
std::u16string_view take(std::u16string_view text, size_t& at, size_t count)
{
    // The position moves on by the full count even past the end, so a text that is too short gives
    // empty parts from there on.
    std::u16string_view part = at < text.size() ? text.substr(at, count) : std::u16string_view();
    at += count;
    return part;
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
int32_t roundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

} // namespace

ColorParts tintParts(const TintValues& values)
{
    ColorParts parts;
    double p = values.tintFraction;
    const int shifts[3] = { 16, 8, 0 };
    for (int i = 0; i < 3; ++i) {
        // With a fraction of 0.25 and the colour 0xFF8000, each multiplier is 0.75 and the offsets
        // are 64 (from 63.75), 32 and 0.
        parts.multiplier[i] = 1 - p;
        double byte = (values.tintColor >> shifts[i]) & 0xFF;
        double scaled = byte * p;
        parts.offset[i] = std::isfinite(scaled) ? std::floor(scaled + 0.5) : scaled;
    }
    double b = values.brightness;
    if (b != 0) {
        // This effect after the brightness transform: m = m1 * m2, o = m1 * o2 + o1.
        double m2 = 1 - std::fabs(b), o2 = b > 0 ? 255 * b : 0;
        for (int i = 0; i < 3; ++i) {
            // The offset has to be computed before the multiplier is scaled, as it needs the
            // tint's own multiplier. With brightness 0.5, multiplier 0.75 and offset 64 it becomes
            // 0.75 * 127.5 + 64 = 159.625, and the multiplier then becomes 0.375.
            parts.offset[i] = parts.multiplier[i] * o2 + parts.offset[i];
            parts.multiplier[i] *= m2;
        }
    }
    return parts;
}

std::u16string tintResumeData(const TintValues& values)
{
    // All five flags together make 31, which still fits in one signed digit. The digits that
    // follow stand in the order brightness, tint fraction, colour, and the reader takes them in
    // that order.
    int32_t flags = (values.text ? 1 : 0) | (values.border ? 2 : 0) | (values.fill ? 4 : 0);
    std::u16string data;
    if (values.brightness != 0) {
        flags |= 8;
        data += triggers::signedDigits(heldTo(roundHalfUp(values.brightness * 100), 2), 2);
    }
    if (values.tintFraction != 0) {
        flags |= 16;
        double percent = std::isfinite(values.tintFraction) ? roundHalfUp(values.tintFraction * 100) : 0;
        // The reader takes these two digits as a signed number, so the percentage is held to 2047,
        // the largest that stays positive.
        data += triggers::unsignedDigits(static_cast<int32_t>(std::clamp(percent, 0.0, 2047.0)), 2);
        data += triggers::unsignedDigits(static_cast<int32_t>(values.tintColor & 0xFFFFFF), 4);
    }
    return triggers::signedDigits(flags, 1) + data;
}

TintValues readTintResumeData(std::u16string_view payload, const TintValues& current)
{
    // Starts from the current values, so the colour survives a text without a tint. Brightness and
    // tint fraction do not: without their flag they become 0.
    TintValues out = current;
    size_t at = 0;
    int32_t flags = triggers::signedValue(take(payload, at, 1));
    out.text = flags & 1;
    out.border = flags & 2;
    out.fill = flags & 4;
    out.brightness = (flags & 8) ? std::max(-2047, triggers::signedValue(take(payload, at, 2))) / 100.0 : 0;
    if (flags & 16) {
        out.tintFraction = triggers::signedValue(take(payload, at, 2)) / 100.0;
        std::u16string_view colour = at < payload.size() ? payload.substr(at) : std::u16string_view();
        // Takes up to four digits, fewer if the text ends early. The mask keeps the low 24 bits,
        // so the result is a plain colour even if the signed reading is negative.
        out.tintColor
            = static_cast<uint32_t>(triggers::signedValue(colour.substr(0, std::min<size_t>(colour.size(), 4))))
            & 0xFFFFFF;
    } else
        out.tintFraction = 0;
    out.brightness = std::clamp(out.brightness, -1.0, 1.0);
    return out;
}

std::array<double, 20> colorMatrixOf(const MatrixValues& values)
{
    Matrix bright = identity();
    if (values.brightness != 0)
        for (int i = 0; i < 3; ++i)
            bright[i][4] = values.brightness;

    double v = values.contrast;
    double c = 127;
    // The fraction is dropped and anything above 100 counts as 100. At 100 the table gives 10, so
    // c = 127 + 1270 = 1397 and the scale is 11; at -50 c is 63.5 and the scale 0.5.
    if (v > 0)
        c = 127 + kContrastTable[static_cast<size_t>(std::min(100.0, std::trunc(v)))] * 127;
    else if (v < 0)
        c = 127 + (v / 100) * 127;
    Matrix contrast = identity();
    for (int i = 0; i < 3; ++i) {
        contrast[i][i] = c / 127;
        // This offset keeps the channel value 63.5 where it is, whatever the contrast. For c =
        // 63.5 it is 31.75, and 63.5 * 0.5 + 31.75 is 63.5 again.
        contrast[i][4] = (127 - c) / 2;
    }

    double s = values.saturation;
    // Positive saturation counts three times: 50 gives 2.5, -50 gives 0.5, and -100 gives 0, where
    // every channel becomes the same weighted grey.
    double a = s == 0 ? 1 : (s > 0 ? 3 * s : s) / 100 + 1;
    // The weights add up to 1, so each row of the matrix does too and greys keep their value.
    const double weight[3] = { 0.3086, 0.6094, 0.082 };
    Matrix saturation = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            saturation[i][j] = (1 - a) * weight[j] + (i == j ? a : 0);

    Matrix hue = identity();
    if (values.hue != 0) {
        double t = 3.14159265358979323846 * values.hue / 180;
        const double lum[3] = { 0.213, 0.715, 0.072 };
        const double k[3][3] = { { -0.213, -0.715, 0.928 }, { 0.143, 0.140, -0.283 }, { -0.787, 0.715, 0.072 } };
        // For an angle of 0 this would be the identity. The luminance weights add up to 1 and each
        // row of k to 0, so turning the hue leaves greys as they are.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                hue[i][j] = lum[j] + std::cos(t) * ((i == j ? 1 : 0) - lum[j]) + std::sin(t) * k[i][j];
    }

    // Read from right to left: brightness is applied first, then contrast, saturation and hue.
    // With brightness 40 and contrast -50 a channel of 100 becomes 140 * 0.5 + 31.75 = 101.75.
    // Another order gives other colours.
    Matrix final = times(times(times(hue, saturation), contrast), bright);
    std::array<double, 20> out {};
    // The constant fifth row is left out. The rest is laid out row by row, so the green offset is
    // at 1 * 5 + 4 = 9.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            out[static_cast<size_t>(i * 5 + j)] = final[i][j];
    return out;
}

std::u16string matrixResumeData(const MatrixValues& values)
{
    int32_t flags = (values.text ? 1 : 0) | (values.border ? 2 : 0) | (values.fill ? 4 : 0);
    std::u16string data;
    // The order of this list fixes both the flag bits (8, 16, 32, 64) and the order of the digits.
    // readMatrixResumeData has to list its fields in the same order.
    const double set[4] = { values.saturation, values.brightness, values.contrast, values.hue };
    for (int i = 0; i < 4; ++i)
        if (set[i] != 0) {
            flags |= 8 << i;
            data += triggers::signedDigits(heldTo(set[i], 2), 2);
        }
    // One signed digit holds flags up to 31, so contrast or hue needs the longer form. Text with
    // hue gives 65, written as -1 and then two digits. Flags are not negative, so -1 cannot be
    // mistaken for a short form.
    std::u16string head = flags < 32 ? triggers::signedDigits(flags, 1)
                                     : triggers::signedDigits(-1, 1) + triggers::signedDigits(flags, 2);
    return head + data;
}

MatrixValues readMatrixResumeData(std::u16string_view payload)
{
    MatrixValues out;
    size_t at = 0;
    int32_t flags = triggers::signedValue(take(payload, at, 1));
    if (flags == -1)
        flags = triggers::signedValue(take(payload, at, 2));
    out.text = flags & 1;
    out.border = flags & 2;
    out.fill = flags & 4;
    double* values[4] = { &out.saturation, &out.brightness, &out.contrast, &out.hue };
    // A value without its flag has no digits in the text and becomes 0, so the position moves on
    // only for values that were written.
    for (int i = 0; i < 4; ++i)
        *values[i] = (flags & (8 << i)) ? std::max(-2047, triggers::signedValue(take(payload, at, 2))) : 0;
    return out;
}

} // namespace tapestry::animation
