/*
 * Turns a glyph path into rows of 8-bit coverage, with helpers that filter or pack such rows.
 * Between begin and finish, the path callbacks flatten curves and store non-horizontal lines as
 * edges pointing down in y, while the box collects the end points. finish fixes the pixel bounds,
 * bitmapBounds may widen them for LCD, and renderCoverage then fills a buffer of pixelArea bytes.
 * For each pixel row it splits the active edges into bands, sums signed areas into per-column
 * cells and integrates these from left to right. An error word that is set stops edges from being
 * added and makes the area 0.
 */
#include "runtime/fonts/raster/ScanConverter.h"

#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/sfnt/FontError.h"

#include <algorithm>
#include <cstring>

namespace tapestry::fonts {

namespace {

// Coordinates must stay inside +-32767 pixels.
constexpr int64_t kCoordinateLimit = int64_t(32767) << 16;
// Bottom x values closer than this (in 16.16 units) do not count as crossing.
constexpr int64_t kCrossingTolerance = 4;

// x of the edge at y, rounded.
int64_t edgeXAt(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t y)
{
    if (y <= y0)
        return x0;
    if (y >= y1)
        return x1;
    // Rounds to nearest, with halves going away from zero. From (0, 0) to (3, 2) at y = 1 the
    // product is 3, and (3 + 1) / 2 gives 2; with x1 = -3 the result is -2.
    int64_t dx = static_cast<int64_t>(x1) - x0;
    int64_t dy = static_cast<int64_t>(y1) - y0;
    int64_t along = static_cast<int64_t>(y) - y0;
    // Both factors are below 2^32 in magnitude; 64 bits hold the product when one is below 2^31.
    if (dx < (int64_t(1) << 31) && dx > -(int64_t(1) << 31)) {
        int64_t product = dx * along;
        return x0 + (product >= 0 ? product + dy / 2 : product - dy / 2) / dy;
    }
    __int128 product = static_cast<__int128>(dx) * along;
    __int128 offset = (product >= 0 ? product + dy / 2 : product - dy / 2) / dy;
    return x0 + static_cast<int64_t>(offset);
}

// The byte of a coverage from 0 to 65536.
uint8_t coverageByte(int64_t c)
{
    if (c <= 0)
        return 0;
    if (c > 65536)
        c = 65536;
    // Maps 65536 to 255 rather than 256, which would wrap to 0: (65536 - 256 + 128) / 256 is 255.
    // Half coverage, 32768, gives 128.
    return static_cast<uint8_t>((c - c / 256 + 128) / 256);
}

// Grows geometrically, so that a large glyph does not reallocate once per ten elements.
template <typename T> bool reserve(TypedDynArray<T>& array, uint32_t wanted)
{
    const uint32_t current = array.capacity();
    if (wanted <= current)
        return true;
    uint32_t grown = std::max<uint32_t>(wanted, std::max<uint32_t>(64, current * 2));
    return array.setCapacity(grown);
}

} // namespace

void ScanConverter::init(FontAllocator& memory, int32_t& errorWord)
{
    m_memory = &memory;
    m_errorWord = &errorWord;
    m_edges.init(memory, errorWord);
    m_active.init(memory, errorWord);
    m_splits.init(memory, errorWord);
    m_pieces.init(memory, errorWord);
    m_cells.init(memory, errorWord);
}

void ScanConverter::finalize()
{
    m_edges.finalize();
    m_active.finalize();
    m_splits.finalize();
    m_pieces.finalize();
    m_cells.finalize();
}

void ScanConverter::begin()
{
    m_current = FontPoint();
    m_start = FontPoint();
    m_open = false;
    m_edges.clear();
    box.reset();
    m_drawn = Bounds();
    m_render = Bounds();
}

bool ScanConverter::checkRange(FontPoint p)
{
    // The limit itself is refused. This keeps row * 65536 and the bottom of the last row within 32
    // bits in renderCoverage.
    if (p.x >= kCoordinateLimit || p.x <= -kCoordinateLimit || p.y >= kCoordinateLimit || p.y <= -kCoordinateLimit) {
        setFontError(*m_errorWord, 1, kModuleScanConverter, kErrorNumericRange);
        return false;
    }
    return true;
}

void ScanConverter::moveTo(const PathElement& element)
{
    // The previous contour is closed before the new start replaces m_start, as closing needs the
    // old one.
    closeContour();
    if (!checkRange(element.pt1))
        return;
    m_current = element.pt1;
    m_start = element.pt1;
}

void ScanConverter::addLine(FontPoint to)
{
    if (*m_errorWord || !checkRange(to))
        return;
    // The box takes the point before horizontal lines are dropped, so they still widen the bounds
    // although they add no area. A contour's start needs no add in moveTo: a contour with lines
    // either ends there or gets a closing line to it.
    box.add(to);
    m_open = true;
    FontPoint from = m_current;
    m_current = to;
    if (from.y == to.y)
        return;
    // Edges are stored with y0 < y1, and the direction keeps which way the path ran, for the
    // winding count.
    Edge edge = from.y < to.y ? Edge { from.x, from.y, to.x, to.y, 1 } : Edge { to.x, to.y, from.x, from.y, -1 };
    if (!reserve(m_edges, m_edges.count() + 1))
        return;
    m_edges.push(edge);
}

void ScanConverter::closeContour()
{
    if (m_open && !(m_current == m_start))
        addLine(m_start);
    m_open = false;
}

void ScanConverter::quadTo(const PathElement& element)
{
    // The curve starts at the tracked current point, not at the element's pt0, so its lines join
    // the edges already stored.
    if (!flattenCubic(*this, elevateQuad(m_current, element.pt1, element.pt2), 0))
        setFontError(*m_errorWord, 2, kModuleScanConverter, kErrorEngineLimit);
}

void ScanConverter::cubeTo(const PathElement& element)
{
    PathElement cubic = element;
    cubic.pt0 = m_current;
    if (!flattenCubic(*this, cubic, 0))
        setFontError(*m_errorWord, 3, kModuleScanConverter, kErrorEngineLimit);
}

void ScanConverter::finish()
{
    closeContour();
    m_drawn = Bounds();
    if (!box.isEmpty())
        m_drawn = Bounds { fixedFloor(box.xMin), fixedFloor(box.yMin), fixedCeil(box.xMax), fixedCeil(box.yMax) };
    m_render = m_drawn;
}

ScanConverter::Bounds ScanConverter::bitmapBounds(int32_t renderMode, int32_t renderFlags)
{
    // Starting from m_drawn again keeps repeated calls from adding the margin twice.
    m_render = m_drawn;
    if (renderMode == 2 && m_render.left < m_render.right) {
        // The margin is the reach of the filter in subpixels: one column each way for the light
        // one, two for the default. Rounding to multiples of 3 keeps whole pixels: with the
        // default margin, columns 4 to 10 become 2 to 12 and then 0 to 12.
        int32_t margin = (renderFlags & 8) ? 1 : 2;
        m_render.left = floorToMultipleOf3(m_render.left - margin);
        m_render.right = ceilToMultipleOf3(m_render.right + margin);
    }
    return m_render;
}

int64_t ScanConverter::pixelArea() const
{
    if (*m_errorWord)
        return 0;
    // The product is taken in 64 bits because both sides can exceed 65000 pixels, which overflows
    // 32 bits.
    return static_cast<int64_t>(m_render.right - m_render.left) * (m_render.bottom - m_render.top);
}

int64_t ScanConverter::xAt(Edge& e, int32_t y)
{
    // Remembers one height per edge. The bottom of a band is the top of the next, so that x is
    // computed once and both bands meet at the same point.
    if (y != e.lastY) {
        e.lastY = y;
        e.lastX = edgeXAt(e.x0, e.y0, e.x1, e.y1, y);
    }
    return e.lastX;
}

void ScanConverter::addCellPiece(int32_t column, int64_t x1, int64_t x2, int64_t dy)
{
    const int32_t width = m_render.right - m_render.left;
    // A piece outside the bounds is booked in the nearest border column, where the width clamp
    // below limits it to between nothing and a full pixel.
    int32_t index = std::clamp(column - m_render.left, 0, width - 1);
    int64_t right = static_cast<int64_t>(m_render.left + index + 1) << 16;
    m_firstCell = std::min(m_firstCell, index);
    m_lastCell = std::max(m_lastCell, index);
    int64_t* cell = m_cells.data() + 2 * index;
    // The first cell value holds twice the area between the piece and the column's right side, the
    // second the height that carries on to all columns further right. A vertical edge at x = 0.5
    // over a full row adds 65536 * 65536 to the first, which renderCoverage shifts by 17 to 32768,
    // half coverage.
    cell[0] += m_sign * dy * std::clamp<int64_t>(2 * right - x1 - x2, 0, 2 << 16);
    cell[1] += m_sign * dy;
}

// Adds the area right of a piece inside one pixel row, column by column.
void ScanConverter::accumulate(int64_t xa, int32_t ya, int64_t xb, int32_t yb)
{
    const int64_t dy = static_cast<int64_t>(yb) - ya;
    if (dy <= 0)
        return;
    int64_t x = xa;
    int64_t y = ya;
    if (xa <= xb) {
        int32_t column = static_cast<int32_t>(xa >> 16);
        for (;;) {
            int64_t boundary = static_cast<int64_t>(column + 1) << 16;
            if (xb <= boundary) {
                addCellPiece(column, x, xb, yb - y);
                return;
            }
            // The height at each column boundary is computed from the piece's start, not from the
            // previous step, so rounding does not build up. The last part takes yb - y, which
            // makes the heights add up to exactly dy.
            int64_t yAt = ya + dy * (boundary - xa) / (xb - xa);
            addCellPiece(column, x, boundary, yAt - y);
            x = boundary;
            y = yAt;
            ++column;
        }
    }
    // Going left, a piece that starts exactly on a boundary belongs to the column before it: xa =
    // 2.0 gives column 1, not 2.
    int32_t column = static_cast<int32_t>((xa - 1) >> 16);
    for (;;) {
        int64_t boundary = static_cast<int64_t>(column) << 16;
        if (xb >= boundary) {
            addCellPiece(column, x, xb, yb - y);
            return;
        }
        int64_t yAt = ya + dy * (xa - boundary) / (xa - xb);
        addCellPiece(column, x, boundary, yAt - y);
        x = boundary;
        y = yAt;
        --column;
    }
}

// One band of a row between two split heights: the pieces are ordered by x, cut where two of them
// cross, and only those where the winding leaves 0 (adding) or returns to 0 (subtracting) count.
void ScanConverter::renderBand(int32_t yTop, int32_t yBottom)
{
    // Each pass handles the band down to the first crossing and then starts again below it with a
    // fresh order. The caller splits at every edge end inside the row, so an edge either spans the
    // whole band or misses it.
    while (yTop < yBottom) {
        // The pieces array holds one per edge (reserved before the rows), so it is written directly.
        Piece* pieces = m_pieces.data();
        uint32_t count = 0;
        for (uint32_t i = 0; i < m_active.count(); ++i) {
            Edge& e = m_edges[m_active[i]];
            if (e.y0 >= yBottom || e.y1 <= yTop)
                continue;
            int64_t xTop = xAt(e, yTop);
            pieces[count++] = Piece { xTop, xAt(e, yBottom), e.direction, m_active[i] };
        }
        // Insertion sort by the top x. For equal tops the bottom x decides, so edges leaving a
        // common point are not taken as crossing.
        for (uint32_t i = 1; i < count; ++i) {
            Piece piece = pieces[i];
            uint32_t j = i;
            while (j > 0
                && (pieces[j - 1].xTop > piece.xTop
                    || (pieces[j - 1].xTop == piece.xTop && pieces[j - 1].xBottom > piece.xBottom))) {
                pieces[j] = pieces[j - 1];
                --j;
            }
            pieces[j] = piece;
        }
        // The earliest crossing of neighbours ends the band there.
        int32_t yEnd = yBottom;
        for (uint32_t i = 1; i < count; ++i) {
            int64_t topGap = pieces[i].xTop - pieces[i - 1].xTop;
            int64_t bottomGap = pieces[i].xBottom - pieces[i - 1].xBottom;
            if (bottomGap >= -kCrossingTolerance)
                continue;
            int64_t height = static_cast<int64_t>(yBottom) - yTop;
            // Two gaps that change sign meet at topGap / (topGap - bottomGap) of the height: gaps
            // of 100 and -300 cross a quarter of the way down. The minimum of 1 makes every pass
            // advance, so the loop ends.
            int64_t at = yTop + std::max<int64_t>(1, height * topGap / (topGap - bottomGap));
            yEnd = static_cast<int32_t>(std::min<int64_t>(yEnd, at));
        }
        if (yEnd < yBottom) {
            for (uint32_t i = 0; i < count; ++i) {
                // Bottom x values were taken at yBottom and must be moved up to the shortened end
                // before areas are added.
                pieces[i].xBottom = xAt(m_edges[pieces[i].edge], yEnd);
            }
        }
        int32_t winding = 0;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t before = winding;
            winding += pieces[i].direction;
            // Nonzero winding: two overlapping shapes of the same direction give 1, 2, 1, 0, and
            // only the first and last edges count, so the overlap is not covered twice.
            if ((before == 0) == (winding == 0))
                continue;
            m_sign = before == 0 ? 1 : -1;
            accumulate(pieces[i].xTop, yTop, pieces[i].xBottom, yEnd);
        }
        yTop = yEnd;
    }
}

void ScanConverter::renderCoverage(uint8_t* buffer, uint64_t capacity)
{
    const int64_t area = pixelArea();
    if (*m_errorWord || area <= 0)
        return;
    if (!buffer || capacity < static_cast<uint64_t>(area)) {
        setFontError(*m_errorWord, 4, kModuleScanConverter, kErrorEngineLimit);
        return;
    }
    const int32_t width = m_render.right - m_render.left;
    if (!reserve(m_cells, 2 * static_cast<uint32_t>(width) + 2)
        || !m_cells.setCount(2 * static_cast<uint32_t>(width) + 2))
        return;
    std::memset(m_cells.data(), 0, sizeof(int64_t) * m_cells.count());
    Edge* edges = m_edges.data();
    const uint32_t edgeCount = m_edges.count();
    // Ordering by top lets the row loop admit edges with one index that only moves forward.
    std::sort(edges, edges + edgeCount, [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    // Every row's arrays fit in these capacities: they are written directly below.
    if (!reserve(m_active, edgeCount) || !reserve(m_splits, 2 * edgeCount + 2) || !reserve(m_pieces, edgeCount))
        return;
    uint32_t* active = m_active.data();
    uint32_t activeCount = 0;
    int32_t* splits = m_splits.data();
    uint32_t next = 0;
    for (int32_t row = m_render.top; row < m_render.bottom; ++row) {
        uint8_t* out = buffer + static_cast<int64_t>(row - m_render.top) * width;
        const int32_t yTop = row * 65536;
        const int32_t yBottom = yTop + 65536;
        while (next < edgeCount && edges[next].y0 < yBottom)
            active[activeCount++] = next++;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < activeCount; ++i)
            if (edges[active[i]].y1 > yTop)
                active[kept++] = active[i];
        activeCount = kept;
        // renderBand reads the active list through m_active, so its count must match what was
        // written through the raw pointer.
        m_active.setCount(kept);
        if (kept == 0) {
            // Rows without edges are written too, so the buffer need not be cleared beforehand.
            std::memset(out, 0, static_cast<size_t>(width));
            continue;
        }
        uint32_t splitCount = 0;
        splits[splitCount++] = yTop;
        splits[splitCount++] = yBottom;
        for (uint32_t i = 0; i < kept; ++i) {
            const Edge& e = edges[active[i]];
            if (e.y0 > yTop && e.y0 < yBottom)
                splits[splitCount++] = e.y0;
            if (e.y1 > yTop && e.y1 < yBottom)
                splits[splitCount++] = e.y1;
        }
        std::sort(splits, splits + splitCount);
        // Edges that share an end point give the same height twice; dropping duplicates avoids
        // empty bands.
        splitCount = static_cast<uint32_t>(std::unique(splits, splits + splitCount) - splits);
        // An empty range, first above last, marks that no cell was touched. The row is then
        // cleared whole and the steps after the loop are skipped.
        m_firstCell = width;
        m_lastCell = -1;
        for (uint32_t i = 1; i < splitCount; ++i)
            renderBand(splits[i - 1], splits[i]);
        // Left of the touched columns nothing is covered; right of them the carried cover stays.
        int64_t* cells = m_cells.data();
        const int32_t first = std::min(m_firstCell, width);
        const int32_t last = m_lastCell;
        std::memset(out, 0, static_cast<size_t>(first));
        int64_t carried = 0;
        for (int32_t column = first; column <= last; ++column) {
            // A carried height covers the full pixel width, so twice its area is the height times
            // 2^17. The column's own height joins the carry only afterwards, as it counts in full
            // from the next column on.
            int64_t twiceArea = carried * (int64_t(1) << 17) + cells[2 * column];
            out[column] = coverageByte(twiceArea >> 17);
            carried += cells[2 * column + 1];
        }
        if (last >= first) {
            std::memset(out + last + 1, coverageByte(carried), static_cast<size_t>(width - 1 - last));
            // Only the touched cells are reset, which restores the all-zero state that the next
            // row relies on.
            std::memset(cells + 2 * first, 0, sizeof(int64_t) * 2 * static_cast<size_t>(last - first + 1));
        }
    }
}

void lcdFilterDefault(uint8_t* rows, int32_t rowBytes, int32_t height)
{
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + static_cast<int64_t>(y) * rowBytes;
        // The unfiltered values of columns j - 2 and j - 1.
        int32_t before2 = 0;
        int32_t before1 = 0;
        for (int32_t j = 0; j < rowBytes; ++j) {
            int32_t here = row[j];
            int32_t after1 = j + 1 < rowBytes ? row[j + 1] : 0;
            int32_t after2 = j + 2 < rowBytes ? row[j + 2] : 0;
            // The weights 1, 11, 12, 11, 1 add up to 36, so a solid 255 stays 255, and 18 rounds
            // to nearest. A lone 255 spreads to 7, 78, 85, 78, 7. Columns beyond the row count as
            // 0.
            row[j] = static_cast<uint8_t>((before2 + 11 * before1 + 12 * here + 11 * after1 + after2 + 18) / 36);
            before2 = before1;
            before1 = here;
        }
    }
}

void lcdFilterLight(uint8_t* rows, int32_t rowBytes, int32_t height)
{
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + static_cast<int64_t>(y) * rowBytes;
        int32_t before = 0;
        for (int32_t j = 0; j < rowBytes; ++j) {
            int32_t here = row[j];
            int32_t after = j + 1 < rowBytes ? row[j + 1] : 0;
            // Filtering is done in place, so the unfiltered left neighbour is kept in before. A
            // lone 255 becomes 85 in three columns.
            row[j] = static_cast<uint8_t>((2 * before + 2 * here + 2 * after + 3) / 6);
            before = here;
        }
    }
}

// Packs in place: the write position never passes the pixels still to be read, because a packed
// row is no longer than its source row. The leftmost pixel takes the highest bit, a value equal to
// the threshold is set, and unused bits of the last byte stay 0. A width of 10 gives 2 bytes per
// row, which is the value returned.
int32_t packMonochrome(uint8_t* rows, int32_t width, int32_t height, int32_t threshold)
{
    const int32_t packed = (width + 7) / 8;
    uint8_t* out = rows;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + static_cast<int64_t>(y) * width;
        for (int32_t byte = 0; byte < packed; ++byte) {
            uint32_t bits = 0;
            for (int32_t bit = 0; bit < 8; ++bit) {
                int32_t x = byte * 8 + bit;
                if (x < width && row[x] >= threshold)
                    bits |= 0x80u >> bit;
            }
            *out++ = static_cast<uint8_t>(bits);
        }
    }
    return packed;
}

} // namespace tapestry::fonts
