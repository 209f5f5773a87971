#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tapestry::moviefile {

// The sample movie: the root movie of the sample bundle and the input of the end-to-end test. A
// 320 x 240 pixel stage at 12 frames a second and four frames: a red circle (a solid fill over
// curved edges), a rectangle of a linear gradient, a 16 x 16 bitmap (DefineBitsLossless2) shown four
// times its size, and the static text "TAPESTRY" in an embedded font; every frame moves all four.
namespace sample {
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFrames = 4;
constexpr uint8_t kVersion = 10;
// The stage colour (SetBackgroundColor).
constexpr uint32_t kBackground = 0xF4F0E6;
} // namespace sample

// With the reference stub of the sample script library, the movie is driven by script too: it
// carries the stub (DoABC) and a SymbolClass table that binds its document class,
// "sample.SampleMain" (a Sprite that adds a walker by script and moves it on every frame), and
// "sample.Walker" to its two-frame walker sprite, of which the timeline also places one that plays
// on its own in the top right corner. Without a stub, the movie has no script.
std::vector<uint8_t> sampleMovie(std::span<const uint8_t> scriptStub = {});

struct FontDefinition;
// The sample movie's font of block letters (A E P R S T Y, space and bullet U+2022 on a 5 x 7 grid of
// cells, advance 6 cells,
// ascent 7 cells, descent 1): cell 128 fills the em square of DefineFont2, cell 2560 that of
// DefineFont3.
FontDefinition blockLetterFont(uint16_t id, int32_t cell);

} // namespace tapestry::moviefile
