#pragma once

#include <cstdint>
#include <vector>

namespace tapestry::host {

// An affine transform of the drawing context: (x, y) goes to (a x + c y + tx, b x + d y + ty).
struct DrawingTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    bool operator==(const DrawingTransform&) const = default;
    // This transform after other has been applied first (other's points are mapped by this one).
    DrawingTransform concat(const DrawingTransform& other) const;
    void apply(double x, double y, double& outX, double& outY) const;
};

// A colour with components from 0 to 1, not premultiplied.
struct DrawingColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// A small drawing context over 32-bit pixels (0xAARRGGBB words, premultiplied, rows top first): the
// stand-in of the phone's bitmap graphics context that device text is drawn through. Its device
// space has y growing upward from the bottom row, as the phone's does: device (x, y) is the pixel
// column x, row height - 1 - y. It keeps a stack of states (transform, clip, colours), clips to
// device-space rectangles, fills rectangles, strokes one-pixel lines and composites coverage masks
// in the fill colour (source over). Main thread only.
class DrawingContext {
public:
    // rowWords: the words from one row to the next (negative when the rows lie backwards in memory,
    // pixels then pointing at the first row's place).
    DrawingContext(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

    void saveState();
    // Ignored when nothing was saved.
    void restoreState();
    int32_t savedStates() const { return static_cast<int32_t>(m_saved.size()); }

    const DrawingTransform& transform() const { return m_state.transform; }
    void concatTransform(const DrawingTransform& t);
    void translate(double x, double y) { concatTransform({ 1, 0, 0, 1, x, y }); }

    // Intersects the clip with the rectangle (user space, mapped through the transform; the pixels
    // whose centres lie inside the mapped bounds are kept).
    void clipToRect(double x, double y, double width, double height);
    // The clip in pixel rows and columns: [left, right) x [top, bottom).
    void clipPixels(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;

    void setFillColor(const DrawingColor& color) { m_state.fill = color; }
    void setStrokeColor(const DrawingColor& color) { m_state.stroke = color; }
    const DrawingColor& fillColor() const { return m_state.fill; }

    // Fills the rectangle (user space) in the fill colour: the pixels whose centres it covers.
    void fillRect(double x, double y, double width, double height);
    // Strokes a line one pixel wide in the stroke colour from one user-space point to the other: the
    // pixels whose centres are nearest to the segment's points, each once.
    void strokeLine(double x0, double y0, double x1, double y1);
    // Composites a coverage mask (0-255, rows top first) whose first pixel is the pixel at column
    // left and row top, in the fill colour.
    void drawCoverage(const uint8_t* mask, int32_t width, int32_t height, int32_t rowBytes, int32_t left, int32_t top);
    // Finishes pending drawing (all drawing is immediate here: nothing to do).
    void flush() { }

private:
    struct State {
        DrawingTransform transform;
        int32_t clipLeft, clipTop, clipRight, clipBottom;
        DrawingColor fill;
        DrawingColor stroke;
    };
    void blendPixel(int32_t column, int32_t row, const DrawingColor& color, uint32_t coverage);
    bool inClip(int32_t column, int32_t row) const;

    uint32_t* m_pixels;
    int32_t m_width;
    int32_t m_height;
    int32_t m_rowWords;
    State m_state;
    std::vector<State> m_saved;
};

} // namespace tapestry::host
