// The kernels that select pixels by colour: flood fill, colour bounds and threshold. They compare
// the pixel words as stored (premultiplied in transparent buffers).
#include "runtime/render/bitmaps/BitmapDataAccess.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/SurfacePixels.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace tapestry {

namespace {

// A run waiting to be searched from: xl to xr, both ends included, is the parent run on row y, and
// the row to scan is y + dy, with dy either 1 or -1.
struct FillSegment {
    int32_t y;
    int32_t xl;
    int32_t xr;
    int32_t dy;
};

// Span filler that uses its own stack instead of recursion. run pops a segment, scan fills the
// runs of the neighbouring row that touch it and pushes new segments in both directions. A filled
// pixel is no longer fillable, which brings the walk to an end.
class FloodFiller {
public:
    FloodFiller(uint32_t* origin, int32_t stride, int32_t height, const SRECT& bounds, uint32_t color, uint32_t old,
        SRECT& changed)
        : m_origin(origin)
        , m_stride(stride)
        , m_height(height)
        , m_bounds(bounds)
        , m_color(color)
        , m_old(old)
        , m_changed(changed)
    {
        m_stack.reserve(BitmapDataSurface::kFloodFillSegments);
    }

    // Tests the half-open bounds before reading the word, so scan may probe one step outside the
    // area. A pixel already given m_color fails and is not visited twice.
    bool fillable(int32_t x, int32_t y) const
    {
        if (x < m_bounds.xmin || x >= m_bounds.xmax || y < m_bounds.ymin || y >= m_bounds.ymax)
            return false;
        uint32_t word = *at(x, y);
        return word == m_old && word != m_color;
    }
    void fill(int32_t x, int32_t y)
    {
        *at(x, y) = m_color;
        m_filled = true;
        m_changed.includePoint({ x, y });
    }
    void push(int32_t y, int32_t xl, int32_t xr, int32_t dy, bool checkRow = true)
    {
        if (checkRow && (int64_t { y } + dy < 0 || int64_t { y } + dy >= m_height))
            return;
        // Reaching the limit ends the whole fill: run stops after the current scan, the waiting
        // segments are dropped and the pixels written so far keep the new colour.
        if (static_cast<int32_t>(m_stack.size()) >= BitmapDataSurface::kFloodFillSegments - 1) {
            m_refused = true;
            return;
        }
        m_stack.push_back({ y, xl, xr, dy });
    }

    void run()
    {
        while (!m_stack.empty() && !m_refused) {
            FillSegment segment = m_stack.back();
            m_stack.pop_back();
            scan(segment);
        }
    }
    bool filled() const { return m_filled; }

private:
    uint32_t* at(int32_t x, int32_t y) const { return m_origin + x + static_cast<intptr_t>(y) * m_stride; }

    // Fills the runs of row yy that touch the parent run. A seed at x 5 on row 3 inside a fillable
    // run 2 to 8 pushes 2 to 5 upwards, 2 to 8 downwards and 6 to 8 upwards, so both neighbouring
    // rows are searched over the full run.
    void scan(const FillSegment& segment)
    {
        int32_t x1 = segment.xl;
        int32_t x2 = segment.xr;
        int32_t dy = segment.dy;
        int32_t yy = segment.y + dy;
        int32_t px = x1;
        if (x1 >= -1) {
            while (fillable(px, yy)) {
                fill(px, yy);
                --px;
            }
        }
        int32_t left = 0;
        // px has moved only if the pixel at x1 itself was fillable; otherwise the search goes on
        // to its right.
        bool inRun = px != x1;
        if (inRun) {
            left = px + 1;
            // The part left of x1 may open onto the parent's side, so it is searched backwards. x1
            // is included because the row above the seed has not been filled.
            push(yy, left, x1, -dy);
            px = x1 + 1;
        }
        for (;;) {
            if (inRun) {
                while (fillable(px, yy)) {
                    fill(px, yy);
                    ++px;
                }
                push(yy, left, px - 1, dy);
                // The run reaches past x2, so its overhang can connect to pixels on the parent's
                // side that the parent run did not touch.
                if (px > x2 + 1)
                    push(yy, x2 + 1, px - 1, -dy);
            }
            // px stands on a pixel known not to be fillable, so the search for the next run starts
            // behind it and ends at x2.
            ++px;
            while (px <= x2 && !fillable(px, yy))
                ++px;
            if (px > x2)
                return;
            left = px;
            inRun = true;
        }
    }

    uint32_t* m_origin;
    int32_t m_stride;
    int32_t m_height;
    SRECT m_bounds;
    uint32_t m_color;
    uint32_t m_old;
    // Refers to the caller's rect, which must outlive the filler.
    SRECT& m_changed;
    std::vector<FillSegment> m_stack;
    bool m_refused = false;
    bool m_filled = false;
};

// One row of threshold under one comparison: selected words become color, the others the source
// word (with kCopySource) or stay. Made per comparison, so none is chosen per pixel and the row can
// be vectorised; source and destination may overlap, each word read before its own is written.
template <class Compare, bool kCopySource>
uint32_t thresholdRow(
    const uint32_t* in, uint32_t* out, int32_t width, uint32_t mask, uint32_t reference, uint32_t color)
{
    Compare compare;
    uint32_t count = 0;
    for (int32_t column = 0; column < width; ++column) {
        uint32_t word = in[column];
        bool hit = compare(word & mask, reference);
        count += hit;
        if (kCopySource)
            out[column] = hit ? color : word;
        else if (hit)
            out[column] = color;
    }
    return count;
}

using ThresholdRow = uint32_t (*)(const uint32_t*, uint32_t*, int32_t, uint32_t, uint32_t, uint32_t);

template <class Compare> ThresholdRow thresholdRowFor(bool copySource)
{
    return copySource ? thresholdRow<Compare, true> : thresholdRow<Compare, false>;
}

// The row of operation codes 0 "<", 1 ">", 2 "==", 3 "!=", 4 "<=", 5 ">="; null for any other.
ThresholdRow thresholdRowOf(int32_t operation, bool copySource)
{
    switch (operation) {
    case 0:
        return thresholdRowFor<std::less<uint32_t>>(copySource);
    case 1:
        return thresholdRowFor<std::greater<uint32_t>>(copySource);
    case 2:
        return thresholdRowFor<std::equal_to<uint32_t>>(copySource);
    case 3:
        return thresholdRowFor<std::not_equal_to<uint32_t>>(copySource);
    case 4:
        return thresholdRowFor<std::less_equal<uint32_t>>(copySource);
    case 5:
        return thresholdRowFor<std::greater_equal<uint32_t>>(copySource);
    default:
        return nullptr;
    }
}

} // namespace

bool BitmapDataSurface::floodFill(
    PixelBuffer* buffer, const SRECT& bounds, int32_t x, int32_t y, uint32_t color, SRECT& changedRect)
{
    if (x < bounds.xmin || x >= bounds.xmax || y < bounds.ymin || y >= bounds.ymax)
        return false;
    KernelLock lock(buffer);
    // Addressing the whole buffer makes rows and columns buffer coordinates, as the seed and the
    // area are. The other kernels address only their area and count from its corner.
    if (!lock.locked() || !lock.address({ 0, buffer->width(), 0, buffer->height() }))
        return false;
    // Opaque words carry 255 in the top byte, so color 0x00112233 becomes 0xff112233; without this
    // the test against old would miss an equal colour.
    if (!lock.transparent())
        color |= 0xff000000u;
    // The fill reaches only pixels of the buffer, whatever bounds the caller gives.
    SRECT area;
    intersectRect(bounds, { 0, buffer->width(), 0, buffer->height() }, area);
    if (area.isEmpty() || x < area.xmin || x >= area.xmax || y < area.ymin || y >= area.ymax)
        return false;
    uint32_t old = lock.row(y)[x];
    if (old == color)
        return false;
    SRECT filled = SRECT::empty();
    FloodFiller filler(lock.row(0), lock.stride(), buffer->height(), area, color, old, filled);
    // Enters from the row above the seed with direction 1, so the first scan works on row y, which
    // is already known to be inside the buffer.
    filler.push(y - 1, x, x, 1, false);
    filler.run();
    if (!filled.isEmpty()) {
        // Pixels were included as closed points; the changed area runs one past the last ones.
        ++filled.xmax;
        ++filled.ymax;
        SRECT::unionOf(changedRect, changedRect, filled);
    }
    return filler.filled();
}

// False means that there was nothing to search or the buffer could not be locked; a search without
// a match returns true and an all-zero rect.
bool BitmapDataSurface::getColorBounds(
    PixelBuffer* buffer, const SRECT& rect, uint32_t mask, uint32_t color, bool findColor, SRECT& outRect)
{
    KernelLock lock(buffer);
    SRECT area;
    if (lock.locked())
        intersectRect(rect, { 0, buffer->width(), 0, buffer->height() }, area);
    if (!lock.locked() || area.isEmpty() || area.xmin == area.xmax || area.ymin == area.ymax || !lock.address(area))
        return false;
    // With the top byte forced on both sides it compares equal for opaque pixels, so the caller's
    // alpha bits have no say.
    if (!lock.transparent()) {
        mask |= 0xff000000u;
        color |= 0xff000000u;
    }
    // color itself is not masked. With mask 0x00ff0000 and color 0x00123456 no pixel compares
    // equal, so findColor true finds nothing and findColor false matches every pixel.
    auto matches = [&](uint32_t pixel) { return ((pixel & mask) == color) == findColor; };
    int32_t width = area.xmax - area.xmin;
    int32_t height = area.ymax - area.ymin;
    // The first match in reading order gives the top row, the last the bottom row; every scan reads
    // whole rows, in memory order.
    int32_t top = -1, c1 = 0;
    for (int32_t row = 0; row < height && top < 0; ++row) {
        const uint32_t* pixels = lock.row(row);
        for (int32_t column = 0; column < width; ++column) {
            if (matches(pixels[column])) {
                top = row;
                c1 = column;
                break;
            }
        }
    }
    if (top < 0) {
        outRect = { 0, 0, 0, 0 };
        return true;
    }
    int32_t bottom = top, c2 = c1;
    bool found = false;
    for (int32_t row = height - 1; row >= top && !found; --row) {
        const uint32_t* pixels = lock.row(row);
        for (int32_t column = width - 1; column >= 0; --column) {
            if (matches(pixels[column])) {
                bottom = row;
                c2 = column;
                found = true;
                break;
            }
        }
    }
    // The leftmost and rightmost matches of the rows between them, outside the columns already known.
    int32_t left = std::min(c1, c2);
    int32_t right = std::max(c1, c2);
    // So far the top row is known by its first match and the bottom row by its last. With matches
    // at 3 and 9 on top and at 5 on the bottom, the range starts as 3 to 5 and this pass widens it
    // to 9.
    for (int32_t row = top; row <= bottom; ++row) {
        const uint32_t* pixels = lock.row(row);
        for (int32_t column = 0; column < left; ++column) {
            if (matches(pixels[column])) {
                left = column;
                break;
            }
        }
        for (int32_t column = width - 1; column > right; --column) {
            if (matches(pixels[column])) {
                right = column;
                break;
            }
        }
    }
    // Relative to rect's origin (the area differs from rect only where rect leaves the buffer).
    int32_t dx = area.xmin - rect.xmin;
    int32_t dy = area.ymin - rect.ymin;
    // Right and bottom are one past the last match. If rect starts at x -2, dx is 2 and a match in
    // buffer column 0 is reported at 2.
    outRect = { left + dx, right + 1 + dx, top + dy, bottom + 1 + dy };
    return true;
}

// Returns how many pixels passed the comparison, or 0 with nothing written for a null buffer, an
// empty overlap, a failed lock or an unknown operation.
uint32_t BitmapDataSurface::threshold(PixelBuffer* source, PixelBuffer* destination, const SRECT& sourceRect,
    const SPOINT& destPoint, uint32_t thresholdValue, uint32_t color, uint32_t mask, int32_t operation, bool copySource)
{
    if (!source || !destination)
        return 0;
    SRECT from, to;
    if (!clipCopyRects(source->width(), source->height(), destination->width(), destination->height(), sourceRect,
            destPoint, from, to))
        return 0;
    KernelLock sourceLock(source);
    KernelLock destinationLock(destination);
    if (!sourceLock.locked() || !destinationLock.locked() || !sourceLock.address(from) || !destinationLock.address(to))
        return 0;
    ThresholdRow row = thresholdRowOf(operation, copySource);
    if (!row)
        return 0;
    // Both sides keep only the masked bits and are compared unsigned. With mask 0x00ff0000,
    // threshold 0xff800000 and operation 1, pixel 0xff904020 gives 0x00900000 against 0x00800000
    // and is selected.
    uint32_t reference = thresholdValue & mask;
    uint32_t count = 0;
    int32_t width = to.xmax - to.xmin;
    int32_t height = to.ymax - to.ymin;
    for (int32_t y = 0; y < height; ++y)
        count += row(sourceLock.row(y), destinationLock.row(y), width, mask, reference, color);
    return count;
}

} // namespace tapestry
