/*
 * Paints the glyphs of a text fill over a span of pixels, from 8-bit coverage images or from
 * 32-bit sub-pixel ones. The entry points take the GlyphStore from the fill, forEachGlyph finds
 * the glyphs crossing the raster's current row, and a per-glyph painter blends each one in list
 * order. The store keeps the row list and a resume position between calls, so spans of one row are
 * cheapest when painted left to right. The gamma and contrast tables are built on first use and
 * shared by all calls.
 */
#include "runtime/render/raster/GlyphPainters.h"

#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/GlyphStore.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kMaxSpanX = 32766;
// Pixels held by the stack buffer of grayGlyphCompositeSpan.
constexpr int32_t kGlyphChunk = 256;

// The ends map exactly, 0 to 0 and 255 to 255. With exponent 1.8 entry 128 is 74, and the table
// for 1 / 1.8 takes 74 back to 128.
std::array<uint8_t, 256> powerTable(double exponent)
{
    std::array<uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(i / 255.0, exponent)));
    return table;
}

// The coverage curves pass through (0, 0), three measured points at 64, 128 and 192, and
// (255, 255); between them a monotone cubic (Fritsch-Carlson tangents) keeps each row
// non-decreasing.
std::array<uint8_t, 7 * 256> makeContrastTable()
{
    // One row per contrast class: the curve heights at coverage 64, 128 and 192. Heights must rise
    // strictly within a row and stay between 0 and 255, since the slopes between them are divisors
    // below.
    static constexpr int kPoints[7][3] = {
        { 38, 82, 138 },
        { 42, 90, 149 },
        { 59, 120, 183 },
        { 73, 136, 197 },
        { 82, 145, 202 },
        { 92, 154, 207 },
        { 103, 162, 212 },
    };
    std::array<uint8_t, 7 * 256> table {};
    for (int row = 0; row < 7; ++row) {
        const double xs[5] = { 0, 64, 128, 192, 255 };
        const double ys[5] = { 0, double(kPoints[row][0]), double(kPoints[row][1]), double(kPoints[row][2]), 255 };
        double slopes[4];
        for (int k = 0; k < 4; ++k)
            slopes[k] = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
        double tangents[5];
        tangents[0] = slopes[0];
        tangents[4] = slopes[3];
        for (int k = 1; k < 4; ++k)
            tangents[k] = slopes[k - 1] * slopes[k] <= 0 ? 0 : (slopes[k - 1] + slopes[k]) / 2;
        // A pair of tangents may be at most 3 slopes long, measured as a vector; a longer pair is
        // scaled back to that length, which keeps the cubic from overshooting. The changed end
        // tangent is then the start tangent of the next segment.
        for (int k = 0; k < 4; ++k) {
            double a = tangents[k] / slopes[k];
            double b = tangents[k + 1] / slopes[k];
            double s = a * a + b * b;
            if (s > 9) {
                double t = 3 / std::sqrt(s);
                tangents[k] = t * a * slopes[k];
                tangents[k + 1] = t * b * slopes[k];
            }
        }
        int previous = 0;
        for (int v = 0; v < 256; ++v) {
            int k = std::min(3, v / 64);
            double h = xs[k + 1] - xs[k];
            double t = (v - xs[k]) / h;
            double t2 = t * t;
            double t3 = t2 * t;
            double y = (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * tangents[k]
                + (-2 * t3 + 3 * t2) * ys[k + 1] + (t3 - t2) * h * tangents[k + 1];
            // The lower bound is the entry before, so rounding cannot make the row step down.
            int value = std::clamp(static_cast<int>(std::lround(y)), previous, 255);
            table[row * 256 + v] = static_cast<uint8_t>(value);
            previous = value;
        }
    }
    return table;
}

// Only the low 16 bits count, as an unsigned value: -1 reads as 65535, so such an entry is not
// skipped by the search and is clipped by its image width instead.
int32_t rightOf(const GlyphEntry& e) { return static_cast<int32_t>(static_cast<uint32_t>(e.placement.right) & 0xffff); }

// Calls paint(entry, image row, x0, x1) for every glyph of the row list that crosses the raster's
// current row and [x0, x1), resuming the search where the previous span of the row left it.
template <typename Paint> void forEachGlyph(GlyphStore& store, RColor* fill, int32_t x0, int32_t x1, Paint&& paint)
{
    if (x0 > kMaxSpanX || !fill->raster)
        return;
    int32_t row = fill->raster->rowIndex;
    // The active list belongs to one row and has to be prepared again when the raster moves to
    // another.
    if (row != store.activeRow())
        store.prepareRow(row);
    if (store.activeLength() == 0)
        return;
    const GlyphStore::Pair* list = store.active();
    // The saved index is usable only at or to the right of the x it was saved for, as the entries
    // before it were skipped for ending at or before that x. A span further left starts the search
    // again from the front.
    int32_t i = store.resumeIndex == 0 || x0 < store.lastX ? 0 : store.resumeIndex;
    bool remember = x0 != store.lastX || store.resumeIndex == 0;
    // An entry with a null pointer ends the list.
    while (list[i].entry && rightOf(*list[i].entry) <= x0)
        ++i;
    if (remember) {
        store.lastX = x0;
        store.resumeIndex = i;
    }
    for (; list[i].entry; ++i) {
        const GlyphEntry& e = *list[i].entry;
        // Stopping here relies on the list being ordered by left edge.
        if (e.placement.left >= x1)
            break;
        const GlyphImageView& view = e.view;
        if (row < e.placement.top || row >= e.placement.top + view.height || !view.firstRow)
            continue;
        // Image rows are stored bottom row first. For top 10 and height 5, row 14 reads image row
        // 0 and row 10 reads image row 4. The signed offset also allows a negative rowBytes.
        const uint8_t* imageRow
            = view.firstRow + static_cast<std::ptrdiff_t>(e.placement.top + view.height - 1 - row) * view.rowBytes;
        paint(e, imageRow, x0, x1);
    }
}

// A pixel widened to signed lanes, so that blending can go below 0 or above 255 in between;
// pixel() clamps on the way back.
struct Lanes {
    int32_t v[4]; // blue, green, red, alpha
    static Lanes of(const RGBI& p)
    {
        return { { int32_t(p.blue()), int32_t(p.green()), int32_t(p.red()), int32_t(p.alpha()) } };
    }
    static Lanes ofColour(uint32_t c)
    {
        return { { int32_t(c & 0xff), int32_t((c >> 8) & 0xff), int32_t((c >> 16) & 0xff), int32_t(c >> 24) } };
    }
    RGBI pixel() const
    {
        auto lane = [](int32_t x) { return static_cast<uint32_t>(std::clamp(x, 0, 255)); };
        return RGBI::fromLanes(lane(v[0]), lane(v[1]), lane(v[2]), lane(v[3]));
    }
};

// Premultiplied source-over, weighted by the coverage v. Black (c 0, a 255) over d = 200 at v =
// 128 gives 200 + ((-199 * 128) >> 8) = 100.
inline int32_t coverLane(int32_t d, int32_t c, int32_t a, int32_t v) { return d + (((c - ((a * d) >> 8)) * v) >> 8); }

// The colour over the destination first when it is translucent, then blended in gamma space.
inline int32_t gammaLane(int32_t d, int32_t c, int32_t a, int32_t v)
{
    const auto& gamma = glyphGammaTable();
    int32_t t = a == 255 ? c : (c + (((256 - a) * d) >> 8)) & 0xff;
    // Interpolates between the gamma values of the destination and the target, then maps back.
    // White over black at coverage 128 gives 127 in gamma space and 173 as the result, where
    // coverLane would give 127. d indexes a table, so it must be 0..255.
    return glyphGammaInverseTable()[gamma[d] + ((v * (gamma[t] - gamma[d])) >> 8)];
}

void paintGrayGlyph(const GlyphEntry& e, const uint8_t* imageRow, int32_t x0, int32_t x1, RGBI* span)
{
    int32_t left = e.placement.left;
    int32_t from = std::max(x0, left);
    int32_t to = std::min(x1, left + static_cast<int32_t>(e.view.width));
    Lanes c = Lanes::ofColour(e.placement.colour);
    int32_t a = c.v[3];
    // The table has seven rows, so higher classes share the last one.
    const uint8_t* contrast = glyphContrastTable().data() + std::min<int32_t>(e.placement.contrastClass, 6) * 256;
    for (int32_t x = from; x < to; ++x) {
        int32_t v = imageRow[x - left];
        if (!v)
            continue;
        RGBI& out = span[x - x0];
        Lanes d = Lanes::of(out);
        // Gamma blending is used only over an opaque destination, whose alpha it leaves alone.
        // Elsewhere the coverage of a gamma glyph goes through the contrast curve and all four
        // lanes, alpha included, are blended linearly.
        if (e.placement.gamma && d.v[3] >= 255) {
            for (int lane = 0; lane < 3; ++lane)
                d.v[lane] = gammaLane(d.v[lane], c.v[lane], a, v);
        } else {
            if (e.placement.gamma)
                v = contrast[v];
            for (int lane = 0; lane < 4; ++lane)
                d.v[lane] = coverLane(d.v[lane], c.v[lane], a, v);
        }
        out = d.pixel();
    }
}

inline uint32_t wordAt(const uint8_t* imageRow, int32_t column)
{
    // Copied bytewise because an image row need not be aligned for 32-bit reads.
    uint32_t w;
    std::memcpy(&w, imageRow + static_cast<size_t>(column) * 4, 4);
    return w;
}

// Blends one pixel of a sub-pixel glyph; cover holds the blue, green and red coverage.
void blendLcdPixel(RGBI& out, const Lanes& c, const int32_t cover[3], bool gamma)
{
    // Only the three colour lanes are blended; the destination alpha passes through unchanged.
    Lanes d = Lanes::of(out);
    for (int lane = 0; lane < 3; ++lane) {
        // A lane without coverage keeps its value (a gamma round trip could move it).
        if (!cover[lane])
            continue;
        d.v[lane] = gamma ? gammaLane(d.v[lane], c.v[lane], c.v[3], cover[lane])
                          : coverLane(d.v[lane], c.v[lane], c.v[3], cover[lane]);
    }
    out = d.pixel();
}

void paintLcdGlyph(const GlyphEntry& e, const uint8_t* imageRow, int32_t x0, int32_t x1, RGBI* span)
{
    // Each image word is either a pixel, with top byte 0 and three coverage bytes below, or the
    // start of an uncovered run. Orders 1 and 2 move the coverage on by one or two bytes, so a
    // pixel also takes bytes from the word before it and the last pixel can spill into the one
    // after the glyph.
    int32_t left = e.placement.left;
    int32_t end = left + static_cast<int32_t>(e.view.width);
    int32_t from = std::max(x0, left);
    int32_t to = std::min(x1, end);
    Lanes c = Lanes::ofColour(e.placement.colour);
    bool gamma = e.placement.gamma != 0;
    // The order applies to gamma glyphs only; values above 2 count as 0.
    int32_t order = gamma ? e.placement.subpixelOrder : 0;
    if (order > 2)
        order = 0;
    // The previous pixel's coverage bytes, carried into this pixel by orders 1 and 2.
    uint32_t carry = 0;
    // A span that starts inside the glyph looks one word back, so that a glyph cut by a span
    // boundary still gets its carried coverage. A run word there carries nothing.
    if (order && from > left) {
        uint32_t w = wordAt(imageRow, from - left - 1);
        carry = w >> 24 ? 0 : w;
    }
    auto coverOf = [order](uint32_t w, uint32_t previous, int32_t cover[3]) {
        int32_t b0 = w & 0xff, b1 = (w >> 8) & 0xff, b2 = (w >> 16) & 0xff;
        int32_t p0 = previous & 0xff, p1 = (previous >> 8) & 0xff;
        if (order == 0) {
            cover[0] = b0, cover[1] = b1, cover[2] = b2;
        } else if (order == 1) {
            cover[0] = b1, cover[1] = b2, cover[2] = p0;
        } else {
            cover[0] = b2, cover[1] = p0, cover[2] = p1;
        }
    };
    int32_t x = from;
    while (x < to) {
        uint32_t w = wordAt(imageRow, x - left);
        int32_t cover[3];
        if (uint32_t n = w >> 24) {
            // An uncovered run: the pixel after a covered one still takes the carried coverage.
            if (carry) {
                coverOf(0, carry, cover);
                blendLcdPixel(span[x - x0], c, cover, gamma);
            }
            carry = 0;
            // A top byte of n covers n + 1 pixels: 3 moves on by four. x may pass the end of the
            // span, which just ends the loop.
            x += static_cast<int32_t>(n) + 1;
            continue;
        }
        coverOf(w, carry, cover);
        blendLcdPixel(span[x - x0], c, cover, gamma);
        carry = order ? w : 0;
        ++x;
    }
    // Paints the spill pixel right after the glyph. The test end < x1 keeps the write inside this
    // span, and end >= x0 admits a span that starts exactly at end, with the carry found by the
    // look-back above.
    if (order && carry && to == end && end < x1 && end >= x0) {
        int32_t cover[3];
        coverOf(0, carry, cover);
        blendLcdPixel(span[end - x0], c, cover, gamma);
    }
}

// The fill holds the store as an untyped pointer, so this must be called only for glyph fills. The
// callers treat null as nothing to paint.
GlyphStore* storeOf(RColor* fill) { return static_cast<GlyphStore*>(fill->typeData); }

} // namespace

const std::array<uint8_t, 256>& glyphGammaTable()
{
    static const std::array<uint8_t, 256> table = powerTable(1.8);
    return table;
}

const std::array<uint8_t, 256>& glyphGammaInverseTable()
{
    static const std::array<uint8_t, 256> table = powerTable(1.0 / 1.8);
    return table;
}

const std::array<uint8_t, 7 * 256>& glyphContrastTable()
{
    static const std::array<uint8_t, 7 * 256> table = makeContrastTable();
    return table;
}

int32_t classifyTextColor(uint32_t colour)
{
    // The weights 3, 6 and 1 add up to 10, so y runs from 0 to 2550 and the limits are multiples
    // of 255. Grey 0x808080 gives 1280, just past 1275, and is class 4. Alpha is ignored.
    int32_t y = 3 * int32_t((colour >> 16) & 0xff) + 6 * int32_t((colour >> 8) & 0xff) + int32_t(colour & 0xff);
    if (y < 255)
        return 1;
    if (y <= 764)
        return 2;
    if (y < 1275)
        return 3;
    if (y < 1530)
        return 4;
    if (y < 1785)
        return 5;
    if (y < 2040)
        return 6;
    return 7;
}

void paintGrayGlyphSpan(GlyphStore& store, RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    forEachGlyph(store, fill, x0, x1,
        [span](const GlyphEntry& e, const uint8_t* row, int32_t a, int32_t b) { paintGrayGlyph(e, row, a, b, span); });
}

void paintLcdGlyphSpan(GlyphStore& store, RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    forEachGlyph(store, fill, x0, x1,
        [span](const GlyphEntry& e, const uint8_t* row, int32_t a, int32_t b) { paintLcdGlyph(e, row, a, b, span); });
}

void grayGlyphCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    GlyphStore* store = storeOf(fill);
    if (!store)
        return;
    // Modes 0 and 1 blend straight onto the destination and do not use the layer transforms. Other
    // modes need the text as separate colours first, which are then transformed and blended.
    if (fill->blendMode < 2) {
        paintGrayGlyphSpan(*store, fill, x0, x1, span);
        return;
    }
    RGBI colours[kGlyphChunk];
    for (int32_t start = x0; start < x1; start += kGlyphChunk) {
        int32_t end = std::min(start + kGlyphChunk, x1);
        int32_t n = end - start;
        // The painters blend onto what the buffer holds, so each chunk must start transparent.
        // Starting from alpha 0 also means that gamma glyphs take the contrast curve here.
        std::memset(colours, 0, sizeof(RGBI) * static_cast<size_t>(n));
        paintGrayGlyphSpan(*store, fill, start, end, colours);
        // Reset for each chunk, so that every chunk passes through the whole series of transform
        // tables, each applied to the result of the one before.
        int32_t iterator = 0;
        while (ColorLookupTable* table = LayerRecord::transformTable(fill->layers, fill->raster, &iterator))
            applyColorLookup(*table, colours, n);
        blendSpan(colours, span + (start - x0), n, fill->blendMode, false, static_cast<ShaderInstance*>(fill->shader));
    }
}

void grayGlyphBuildPixel(RColor* fill, int32_t x)
{
    // Cleared first, so the pixel holds the glyph colour alone, or stays transparent without a
    // store or coverage.
    fill->current = RGBI {};
    if (GlyphStore* store = storeOf(fill))
        paintGrayGlyphSpan(*store, fill, x, x + 1, &fill->current);
}

void lcdGlyphCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    // Sub-pixel glyphs are blended directly onto the destination whatever the fill's blend mode,
    // without transform tables.
    if (GlyphStore* store = storeOf(fill))
        paintLcdGlyphSpan(*store, fill, x0, x1, span);
}

void lcdGlyphBuildPixel(RColor* fill, int32_t x)
{
    // Unlike the grey version this does not clear fill->current: the glyphs are blended over the
    // colour already there.
    if (GlyphStore* store = storeOf(fill))
        paintLcdGlyphSpan(*store, fill, x, x + 1, &fill->current);
}

} // namespace tapestry
