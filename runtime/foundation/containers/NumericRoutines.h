#pragma once

#include <cstdint>

namespace tapestry {

// Fixed-point trigonometry in degrees (used to build and take apart rotation matrices without
// floating point), IEEE double bit tests, rounding, the integer noise hash, a fast generator and
// the blur spread factor.

// Sine and cosine of an angle in degrees with inBits fraction bits (at most 20); the result has
// outBits fraction bits.
int32_t fixedSin(int32_t angle, int32_t inBits, int32_t outBits);
int32_t fixedCos(int32_t angle, int32_t inBits, int32_t outBits);
// The angle of the vector (x, y) in degrees, in (-180, 180], with outBits fraction bits; x and y
// have inBits fraction bits. (0, 0) gives 90.
int32_t fixedAtan2(int32_t y, int32_t x, int32_t inBits, int32_t outBits);

// The NaN with bits 0x7fffffffffffffff.
double makeNaN();
double makePositiveInfinity();
// Of a double given as its low and high 32-bit words: -1 for negative infinity, 1 for positive, else 0.
int32_t infinitySign(uint32_t lowWord, uint32_t highWord);
bool isNaNBits(uint32_t lowWord, uint32_t highWord);
// a == b, except that infinities of different sign or of which only one is infinite differ, and NaN
// equals nothing.
bool doublesEqual(double a, double b);
// NaN when b is 0, else fmod(a, b).
double fmodOrNaN(double a, double b);
double truncateTowardZero(double x);
// x truncated toward zero into 32 bits, saturating at the limits; NaN gives 0 (no undefined
// conversion for values outside the range).
int32_t truncateToInt32Saturating(double x);
double roundHalfUp(double x);
// A 32-bit integer hash with a noise-like spread.
int32_t integerNoise(int32_t x);
// The smallest power of two that is at least n and at least 2 (n up to 2^30).
uint32_t nextPowerOfTwo(uint32_t n);
// The factor a blur's reach grows by with its quality (the number of box passes), used by the CPU
// and the GPU filters alike: a table for 0 to 10 (0.0, 1.0, 2.1, ... 4.6), and quality / 2
// (truncated) for every other value, negative ones included.
float blurSpreadForQuality(int32_t quality);

} // namespace tapestry
