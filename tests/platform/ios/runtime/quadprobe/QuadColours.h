#pragma once

// The texture and constant colour of the Stage3D movie, shared by its script and its test, and how
// often the movie presents.

#include <cstdint>

namespace tapestry::testing::quad {

// The texture's 4 x 4 texels, as 0xRRGGBB: red grows to the right, green downwards, blue falls to
// the right.
constexpr uint32_t texel(int32_t x, int32_t y)
{
    const uint32_t red = 20 + 70 * static_cast<uint32_t>(x);
    const uint32_t green = 10 + 80 * static_cast<uint32_t>(y);
    const uint32_t blue = 250 - 60 * static_cast<uint32_t>(x);
    return (red << 16) | (green << 8) | blue;
}

// The fragment program multiplies each texel by this constant (red, green, blue, alpha).
constexpr double kTint[4] = { 0.5, 0.75, 1.0, 1.0 };

// The back buffer's edge; each texel covers a quarter of it each way.
constexpr int32_t kSize = 64;

// The video movie's back buffer, the size of its movie file's pictures.
constexpr int32_t kVideoWidth = 64;
constexpr int32_t kVideoHeight = 48;

// The stage's red square (stage pixels): over the layer's bottom-right corner and past it.
constexpr int32_t kSquareLeft = 48;
constexpr int32_t kSquareSize = 32;

// Whether the quad movie draws and presents again on every frame after its first present (a test
// that sets it to false resets it to true).
inline bool presentsEveryFrame = true;

} // namespace tapestry::testing::quad
