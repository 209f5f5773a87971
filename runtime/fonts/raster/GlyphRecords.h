#pragma once

#include <cstdint>

namespace tapestry::fonts {

// Six 16.16 values: an em-space point (x, y) (one em = 1.0) maps to (a x + c y + tx, b x + d y + ty)
// in device pixels.
struct GlyphTransform {
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
    int32_t tx;
    int32_t ty;
    bool operator==(const GlyphTransform&) const = default;
};

// A glyph's outline, filled by GlyphRenderer::getOutline and owned by the caller. The buffer holds
// records of a type word (1 move, 2 line, 3 quadratic, 4 cubic) followed by their points, each two
// 16.16 words; it is grown through the renderer's output allocator.
struct GlyphOutline {
    int32_t xMin = 0; // bounds of the line, quadratic and cubic points (controls included, moves not)
    int32_t yMin = 0;
    int32_t xMax = 0;
    int32_t yMax = 0;
    int32_t penX = 0; // tx + the advance mapped through the transform
    int32_t penY = 0;
    uint32_t moveCount = 0;
    uint32_t lineCount = 0;
    uint32_t quadCount = 0;
    uint32_t cubicCount = 0;
    int32_t wordCount = 0;
    int32_t capacity = 0; // bytes
    int32_t* buffer = nullptr;
};

// A glyph's coverage, filled by GlyphRenderer::getBitmap and owned by the caller: rows top first,
// gray and LCD bytes 0 to 255 (LCD three per pixel), mono one bit per pixel, most significant first.
struct GlyphBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0; // device pixel of the first column
    int32_t top = 0; // device pixel of the first row (rows go toward growing y)
    int32_t penX = 0;
    int32_t penY = 0;
    int32_t rowBytes = 0;
    uint32_t capacity = 0; // bytes
    uint8_t* buffer = nullptr;
};

} // namespace tapestry::fonts
