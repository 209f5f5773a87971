/*
 * Builds stream text from numbers: U writes an unsigned field, S shifts a signed value into U's
 * range, and F joins a signed whole part to an unsigned fraction. The command helpers put a letter
 * before such fields, so a test makes a drawing by adding strings up in order. Nothing is
 * range-checked; the caller picks values that fit the width.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

// Command streams written for the vector drawing tests: base-64 fields as the format stores them.
namespace tapestry::test::stream {

// Lowest digit first: 2147 in two digits is 35 then 33, "zx". The value must not be negative, as
// the remainder indexes the alphabet; digits beyond the width are dropped.
inline std::u16string U(int64_t value, int width)
{
    static const char16_t kAlphabet[] = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    std::u16string digits;
    for (int i = 0; i < width; ++i, value /= 64)
        digits.push_back(kAlphabet[value % 64]);
    return digits;
}
inline std::u16string S(int64_t value, int width)
{
    // Width 2 gives 2047, so -2047 to 2048 fit and 0 is written "$v".
    int64_t offset = (int64_t(1) << (6 * width)) / 2 - 1;
    return U(value + offset, width);
}
// F4 of a value, its fraction written to 1/4095.
inline std::u16string F(double value)
{
    double magnitude = std::abs(value);
    int64_t whole = int64_t(std::floor(magnitude));
    int64_t fraction = std::llround((magnitude - double(whole)) * 4095);
    if (value >= 0)
        return S(whole, 2) + U(fraction, 2);
    // A whole part of 0 cannot carry the sign, so -0.5 becomes "00", the lowest whole part, then
    // its fraction 2048.
    if (whole == 0)
        return u"00" + U(fraction, 2);
    return S(-whole, 2) + U(fraction, 2);
}
inline std::u16string line(double x1, double y1, double x2, double y2) { return u"d" + F(x1) + F(y1) + F(x2) + F(y2); }
// "N": thickness, colour, alpha percent, cap and join bits, scale code (version 2 on).
inline std::u16string lineStyle(int thickness, int bits = 0, int alpha = 100, int64_t color = 0x336699)
{
    return u"N" + U(thickness, 2) + U(color, 4) + U(alpha, 2) + U(bits, 1) + U(1, 1);
}
inline std::u16string solidFill(int64_t color, int alpha = 100) { return u"A" + U(color, 4) + U(alpha, 2); }
inline std::u16string gradientFill(int width, int height, int angle, int64_t from = 0xFF0000, int64_t to = 0x0000FF)
{
    return u"B" + U(1, 1) + S(0, 2) + S(0, 2) + S(width, 2) + S(height, 2) + U(angle, 2) + U(2, 1) + U(from, 4)
        + U(100, 2) + U(0, 2) + U(to, 4) + U(100, 2) + U(255, 2);
}
inline std::u16string rect(double x, double y, double w, double h) { return u"c" + F(x) + F(y) + F(w) + F(h); }
inline std::u16string ellipse(double x, double y, double w, double h) { return u"b" + F(x) + F(y) + F(w) + F(h); }

inline std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

} // namespace tapestry::test::stream
