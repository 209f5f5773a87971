#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The numbers of the two colour effects without the VM: the colour transform of a tint and a
// brightness, the 4 x 5 colour matrix of saturation, brightness, contrast and hue, and the resume
// text of each (the payload of one resume chunk, in the base-64 digits of the resume data).
namespace tapestry::animation {

struct TintValues {
    bool text = false, border = false, fill = false;
    double brightness = 0; // -1 to 1
    uint32_t tintColor = 0; // 0xRRGGBB
    double tintFraction = 0; // 0 to 1
};

// Multipliers and offsets of red, green and blue (alpha is left alone): the tint, then the brightness
// acting on the colour before it.
struct ColorParts {
    double multiplier[3] = { 1, 1, 1 };
    double offset[3] = { 0, 0, 0 };
};
ColorParts tintParts(const TintValues& values);

// Brightness and tint strength are written as whole percent and read back divided by 100; a
// colour is read back as the 24 bits it was written with.
std::u16string tintResumeData(const TintValues& values);
// The values of a payload; a payload shorter than its flags announce reads the missing digits as 0.
// The tint colour is kept from `current` when the payload has no tint.
TintValues readTintResumeData(std::u16string_view payload, const TintValues& current);

struct MatrixValues {
    bool text = false, border = false, fill = false;
    double saturation = 0, brightness = 0, contrast = 0, hue = 0;
};

// The 20 numbers of the colour-matrix filter, the red row first.
std::array<double, 20> colorMatrixOf(const MatrixValues& values);

// Flags below 32 take one digit; larger flags are one escape digit (-1) followed by two digits.
// Each value set is its integer part in two digits, held to what two digits carry.
std::u16string matrixResumeData(const MatrixValues& values);
MatrixValues readMatrixResumeData(std::u16string_view payload);

} // namespace tapestry::animation
