#pragma once

#include "runtime/fonts/raster/DynArray.h"
#include "runtime/fonts/raster/OutlineSink.h"

#include <cstdint>

namespace tapestry::fonts {

// The sink that turns a glyph's device-space path into coverage: for every pixel, the exact area the
// outline covers under the nonzero winding rule, as bytes 0 to 255 (gray, or LCD subpixels before
// filtering), or bits (mono, packed afterwards). Curves are flattened to lines first; contours left
// open are closed. The arrays are kept between glyphs, so a glyph that fits allocates nothing.
class ScanConverter final : public OutlineSink {
public:
    // Pixel bounds: columns left to right, rows top to bottom (exclusive ends).
    struct Bounds {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };

    void init(FontAllocator& memory, int32_t& errorWord);
    void finalize();
    void begin();
    // Closes the last contour and takes the pixel bounds of what was drawn.
    void finish();
    // The bounds to render: in render mode 2 (LCD) they grow by 2 subpixels on each side (1 with
    // render flag bit 3) and are rounded out to multiples of 3.
    Bounds bitmapBounds(int32_t renderMode, int32_t renderFlags);
    // (right - left) * (bottom - top) of the last bitmapBounds, 0 when the error word is set.
    int64_t pixelArea() const;
    // Writes the rows of the last bitmapBounds, (right - left) bytes each; the buffer must hold pixelArea().
    void renderCoverage(uint8_t* buffer, uint64_t capacity);

    void moveTo(const PathElement& element) override;
    void lineTo(const PathElement& element) override { addLine(element.pt1); }
    void quadTo(const PathElement& element) override;
    void cubeTo(const PathElement& element) override;

private:
    struct Edge {
        int32_t x0;
        int32_t y0; // y0 < y1
        int32_t x1;
        int32_t y1;
        int32_t direction; // +1 drawn downward (y growing), -1 upward
        // The last x asked of the edge and its height: a band's bottom is the next band's top.
        int32_t lastY = INT32_MIN;
        int64_t lastX = 0;
    };
    // The edge's x at y, rounded (remembered for the next band).
    static int64_t xAt(Edge& e, int32_t y);
    struct Piece {
        int64_t xTop;
        int64_t xBottom;
        int32_t direction;
        uint32_t edge;
    };

    bool checkRange(FontPoint p);
    void addLine(FontPoint to);
    void closeContour();
    void renderBand(int32_t yTop, int32_t yBottom);
    void accumulate(int64_t xa, int32_t ya, int64_t xb, int32_t yb);
    void addCellPiece(int32_t column, int64_t x1, int64_t x2, int64_t dy);

    FontAllocator* m_memory = nullptr;
    int32_t* m_errorWord = nullptr;
    TypedDynArray<Edge> m_edges;
    TypedDynArray<uint32_t> m_active;
    TypedDynArray<int32_t> m_splits;
    TypedDynArray<Piece> m_pieces;
    TypedDynArray<int64_t> m_cells; // per column: twice the area (2^-33 px^2), then the cover (2^-16 px)
    FontPoint m_current;
    FontPoint m_start;
    bool m_open = false;
    Bounds m_drawn;
    Bounds m_render;
    int32_t m_sign = 1;
    // The columns the current row's pieces touched (first > last when none).
    int32_t m_firstCell = 0;
    int32_t m_lastCell = -1;
};

// LCD filters over rows of subpixel coverage, in place. The default filter weighs five subpixels
// (1, 11, 12, 11, 1) / 36; the light one three, (2, 2, 2) / 6.
void lcdFilterDefault(uint8_t* rows, int32_t rowBytes, int32_t height);
void lcdFilterLight(uint8_t* rows, int32_t rowBytes, int32_t height);
// Packs rows of width coverage bytes into ceil(width / 8) bytes each (a bit set at or above the
// threshold, first pixel in the most significant bit), back to back in place; returns the new row bytes.
int32_t packMonochrome(uint8_t* rows, int32_t width, int32_t height, int32_t threshold);

} // namespace tapestry::fonts
