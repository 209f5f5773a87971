#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tapestry::moviefile {

// A movie whose objects are drawn through cached surfaces, on a 160 x 120 pixel white stage: a
// sprite placed with cache as bitmap (a red square with a dark mark inside it), a translucent blue
// square cached over an opaque yellow background, a green square with a drop shadow, an orange
// square blurred, and a viewport: a sprite bound to the class "sample.Viewport" of the sample
// script library, whose scroll rectangle script keeps at the sprite's own place, over five purple
// stripes and a teal dot. Each frame moves them one step: the cached sprite by two whole pixels and
// its mark by three inside it, the blurred square by five pixels, the shadowed one down by one
// pixel, the viewport's window by four pixels over its still stripes while its dot (cut by the
// window's right edge at first) goes down by five. The movie starts at step firstStep and shows the steps up to
// 3 (its sprites' timelines too), so a movie started at a later step shows in its first frame
// (painted whole) what the one started at 0 shows after its moves. The movie carries the sample
// library's reference stub (scriptStub) and binds the viewport's class by a SymbolClass table.
namespace surfaces {
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr int32_t kLastStep = 3;
} // namespace surfaces

std::vector<uint8_t> surfacesMovie(int32_t firstStep, std::span<const uint8_t> scriptStub);

} // namespace tapestry::moviefile
