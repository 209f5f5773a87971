/*
 * Software drawing into a caller's 32-bit pixel buffer, with every shape reduced to whole pixels.
 * User coordinates pass through the current transform into device space, where y grows upward, and
 * are flipped into rows counted from the top. Fills, lines and masks then all end in blendPixel,
 * which tests the clip and composites one pixel. Transform, clip and colours live in one state
 * that is saved and restored as a unit. A clip that is not empty lies within the bitmap, and the
 * pixel writes rely on this for their bounds.
 */
#include "platform/host/graphics/DrawingContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace tapestry::host {

DrawingTransform DrawingTransform::concat(const DrawingTransform& o) const
{
    // The argument acts first, so its translation is scaled by this transform: translating by (3,
    // 0) under a scale of 2 gives tx = 3 * 2 = 6.
    return { o.a * a + o.b * c, o.a * b + o.b * d, o.c * a + o.d * c, o.c * b + o.d * d, o.tx * a + o.ty * c + tx,
        o.tx * b + o.ty * d + ty };
}

void DrawingTransform::apply(double x, double y, double& outX, double& outY) const
{
    outX = a * x + c * y + tx;
    outY = b * x + d * y + ty;
}

DrawingContext::DrawingContext(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords)
    : m_pixels(pixels)
    , m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_rowWords(rowWords)
{
    // The clip starts as the whole bitmap; a negative size was raised to 0 and gives an empty
    // clip, so nothing is drawn.
    m_state.clipLeft = 0;
    m_state.clipTop = 0;
    m_state.clipRight = m_width;
    m_state.clipBottom = m_height;
}

void DrawingContext::saveState() { m_saved.push_back(m_state); }

void DrawingContext::restoreState()
{
    if (m_saved.empty())
        return;
    // The clip comes back with the rest of the state, and this is the one way it can grow again,
    // as clipToRect only narrows it.
    m_state = m_saved.back();
    m_saved.pop_back();
}

void DrawingContext::concatTransform(const DrawingTransform& t) { m_state.transform = m_state.transform.concat(t); }

namespace {

// The device-space bounds of a user rectangle as pixel columns [left, right) and rows [top, bottom):
// the pixels whose centres lie inside.
void pixelBounds(const DrawingTransform& t, int32_t height, double x, double y, double w, double h, int32_t& left,
    int32_t& top, int32_t& right, int32_t& bottom)
{
    // All four corners are mapped because a rotation or flip can make any of them the outermost;
    // the result is their upright bounding box.
    double xs[4], ys[4];
    t.apply(x, y, xs[0], ys[0]);
    t.apply(x + w, y, xs[1], ys[1]);
    t.apply(x, y + h, xs[2], ys[2]);
    t.apply(x + w, y + h, xs[3], ys[3]);
    double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // Pixel i has its centre at i + 0.5, so edges 0.5 and 2.5 give ceil(0) = 0 and ceil(2) = 2,
    // which is columns 0 and 1. A centre on the left edge counts and one on the right does not, so
    // adjoining rectangles share no pixel. The clamp keeps large values within int32_t.
    auto column = [](double v) { return static_cast<int32_t>(std::clamp(std::ceil(v - 0.5), -1e9, 1e9)); };
    left = column(x0);
    right = column(x1);
    // Device y up: row r covers device y in [height - 1 - r, height - r), its centre height - r - 0.5.
    top = column(height - y1);
    // The flip swaps the edges: with height 10, device y from 2 to 5 gives top ceil(4.5) = 5 and
    // bottom ceil(7.5) = 8.
    bottom = column(height - y0);
}

} // namespace

void DrawingContext::clipToRect(double x, double y, double width, double height)
{
    int32_t l, t, r, b;
    pixelBounds(m_state.transform, m_height, x, y, width, height, l, t, r, b);
    m_state.clipLeft = std::max(m_state.clipLeft, l);
    m_state.clipTop = std::max(m_state.clipTop, t);
    // Right and bottom never fall below left and top, so rectangles that do not meet leave an
    // empty clip, not an inverted one.
    m_state.clipRight = std::max(m_state.clipLeft, std::min(m_state.clipRight, r));
    m_state.clipBottom = std::max(m_state.clipTop, std::min(m_state.clipBottom, b));
}

void DrawingContext::clipPixels(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const
{
    left = m_state.clipLeft;
    top = m_state.clipTop;
    right = m_state.clipRight;
    bottom = m_state.clipBottom;
}

bool DrawingContext::inClip(int32_t column, int32_t row) const
{
    return column >= m_state.clipLeft && column < m_state.clipRight && row >= m_state.clipTop
        && row < m_state.clipBottom;
}

void DrawingContext::blendPixel(int32_t column, int32_t row, const DrawingColor& color, uint32_t coverage)
{
    if (!m_pixels || !inClip(column, row) || coverage == 0)
        return;
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    // Half alpha rounds to 128; full red at full coverage over opaque black then gives red 128 and
    // alpha 128 + 127 = 255, so 0xFF800000.
    uint32_t alpha = byte(color.alpha) * coverage / 255;
    if (alpha == 0)
        return;
    // Premultiplied source over the premultiplied destination.
    uint32_t sr = byte(color.red) * alpha / 255, sg = byte(color.green) * alpha / 255,
             sb = byte(color.blue) * alpha / 255;
    uint32_t& p = m_pixels[static_cast<ptrdiff_t>(row) * m_rowWords + column];
    uint32_t keep = 255 - alpha;
    // The kept share is at most 255 - alpha and src at most alpha, so a sum stays within 255 and
    // cannot carry into the next channel.
    auto mix = [&](uint32_t src, int shift) { return src + (((p >> shift) & 0xff) * keep + 127) / 255; };
    p = mix(alpha, 24) << 24 | mix(sr, 16) << 16 | mix(sg, 8) << 8 | mix(sb, 0);
}

void DrawingContext::fillRect(double x, double y, double width, double height)
{
    int32_t l, t, r, b;
    pixelBounds(m_state.transform, m_height, x, y, width, height, l, t, r, b);
    // Cutting to the clip before the loops bounds the work by the visible area, however large the
    // rectangle is.
    l = std::max(l, m_state.clipLeft);
    t = std::max(t, m_state.clipTop);
    r = std::min(r, m_state.clipRight);
    b = std::min(b, m_state.clipBottom);
    for (int32_t row = t; row < b; ++row) {
        for (int32_t column = l; column < r; ++column)
            blendPixel(column, row, m_state.fill, 255);
    }
}

void DrawingContext::strokeLine(double x0, double y0, double x1, double y1)
{
    double dx0, dy0, dx1, dy1;
    m_state.transform.apply(x0, y0, dx0, dy0);
    m_state.transform.apply(x1, y1, dx1, dy1);
    // Pixel coordinates of the end points (column, row) with pixel centres at whole numbers.
    double c0 = dx0 - 0.5, r0 = m_height - dy0 - 0.5, c1 = dx1 - 0.5, r1 = m_height - dy1 - 0.5;
    // One step per pixel along the longer axis leaves no gaps. Offsets of 4 columns and 2 rows
    // take 4 steps and draw 5 pixels.
    double steps = std::ceil(std::max(std::fabs(c1 - c0), std::fabs(r1 - r0)));
    if (!std::isfinite(steps))
        return;
    steps = std::min(steps, 1e6);
    // No pixel inside the clip has these values, so the first point is never taken for a repeat.
    int32_t lastColumn = INT32_MIN, lastRow = INT32_MIN;
    for (int32_t i = 0; i <= static_cast<int32_t>(steps); ++i) {
        double f = steps > 0 ? i / steps : 0;
        auto column = static_cast<int32_t>(std::lround(c0 + (c1 - c0) * f));
        auto row = static_cast<int32_t>(std::lround(r0 + (r1 - r0) * f));
        // Drawing a repeated pixel again would blend a translucent stroke twice.
        if (column == lastColumn && row == lastRow)
            continue;
        blendPixel(column, row, m_state.stroke, 255);
        lastColumn = column;
        lastRow = row;
    }
}

void DrawingContext::drawCoverage(
    const uint8_t* mask, int32_t width, int32_t height, int32_t rowBytes, int32_t left, int32_t top)
{
    if (!mask)
        return;
    // The loops run in mask coordinates: with left = -3 and the clip starting at 0, reading begins
    // at mask column 3.
    int32_t rowFrom = std::max(0, m_state.clipTop - top), rowTo = std::min(height, m_state.clipBottom - top);
    int32_t columnFrom = std::max(0, m_state.clipLeft - left), columnTo = std::min(width, m_state.clipRight - left);
    for (int32_t y = rowFrom; y < rowTo; ++y) {
        const uint8_t* line = mask + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int32_t x = columnFrom; x < columnTo; ++x)
            blendPixel(left + x, top + y, m_state.fill, line[x]);
    }
}

} // namespace tapestry::host
