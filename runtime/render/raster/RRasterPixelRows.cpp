// The pixel rows of a paint: the runs of a supersampled row (or the intervals of a stack-numbered
// paint) resolved into pixels, the partly covered pixels' sums, and stacks composed over the target.
#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/ColorSpace.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RRasterScanlineParts.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/SolidStackColours.h"
#include "runtime/render/raster/SpanPainters.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

namespace {

// A sum of span pixels held as two 16-bit lanes per word, each lane shifted right.
RGBI shiftLanes(RGBI a, int shift)
{
    uint32_t mask = 0xffffu >> shift;
    mask |= mask << 16;
    return { (a.blueGreen >> shift) & mask, (a.redAlpha >> shift) & mask };
}

constexpr int32_t kChunk = 256;

// A sum of 2^k linear samples (premultiplied) back to sRGB.
RGBI linearSumToPixel(RGBI sum, int k)
{
    uint16_t lanes[4] = { static_cast<uint16_t>(sum.red()), static_cast<uint16_t>(sum.green()),
        static_cast<uint16_t>(sum.blue()), static_cast<uint16_t>(sum.alpha()) };
    linearToSrgbPremultiplied(lanes, k);
    return RGBI::fromLanes(lanes[2], lanes[1], lanes[0], lanes[3]);
}

// Bits that are all 0 exactly for a solid colour composed over what lies below it as composeOver
// composes it: a solid kind (0), a blend mode below 2, no layers and the solid span painter. Gathered
// over the fills of a stack and tested once, without a branch a fill.
uintptr_t notPlainSolidBits(const RColor* fill)
{
    static_assert(RColor::kSolid == 0);
    return fill->type | static_cast<uintptr_t>(fill->blendMode >> 1) | reinterpret_cast<uintptr_t>(fill->layers)
        | (reinterpret_cast<uintptr_t>(fill->compositeSpan) ^ reinterpret_cast<uintptr_t>(&compositeSolidSpan));
}
bool isPlainSolid(const RColor* fill) { return !notPlainSolidBits(fill); }

// Whether the first count fills are all plain solid colours; out of line, one loop for every count.
__attribute__((noinline)) bool allPlainSolid(RColor* const* fills, int32_t count)
{
    uintptr_t notPlain = 0;
    for (int32_t i = 0; i < count; ++i)
        notPlain |= notPlainSolidBits(fills[i]);
    return !notPlain;
}

// The colour a deep stack gives over whatever lies below its top fills when those are plain solid
// colours that settle: over the top kSettledFills, and where faint ones leave the rest showing over
// half as many again, then twice as many, as far as the stack goes and its fills are plain.
bool settledTopColour(RColor* const* stack, int32_t count, RGBI& settled)
{
    if (!allPlainSolid(stack, kSettledFills))
        return false;
    if (settledColour(stack, settled))
        return true;
    if (count <= kMoreSettledFills || !allPlainSolid(stack + kSettledFills, kMoreSettledFills - kSettledFills))
        return false;
    if (settledColour<kMoreSettledFills>(stack, settled))
        return true;
    return count > kDeepSettledFills && allPlainSolid(stack + kMoreSettledFills, kDeepSettledFills - kMoreSettledFills)
        && settledColour<kDeepSettledFills>(stack, settled);
}

} // namespace

void RRaster::addPending(int32_t x, RGBI sum)
{
    if (x != m_pendingX) {
        flushPendingPixel();
        m_pendingX = x;
    }
    m_pending = addLanes(m_pending, sum);
}

inline void RRaster::writePixelSum(int32_t x, RGBI sum, uint32_t format)
{
    if (!rowPtr || x < targetBounds.xmin || x >= targetBounds.xmax)
        return;
    if (sum.alpha()) {
        int32_t k = 2 * log2Factor(factor);
        RGBI pixel = m_linear ? linearSumToPixel(sum, k) : shiftLanes(sum, k);
        if (pixel.alpha() != 255 && composite && readSpan && writeSpan) {
            RGBI below;
            readSpan(this, x, x + 1, &below);
            pixel = composeOver(pixel, below);
            writeSpan(this, x, x + 1, &pixel, 0);
        } else if (format == 0) {
            reinterpret_cast<uint16_t*>(rowPtr)[x + rowOffset]
                = static_cast<uint16_t>((pixel.red() >> 3) << 10 | (pixel.green() >> 3) << 5 | (pixel.blue() >> 3));
        } else if (format <= 2) {
            reinterpret_cast<uint32_t*>(rowPtr)[x + rowOffset]
                = pixel.alpha() << 24 | pixel.red() << 16 | pixel.green() << 8 | pixel.blue();
        } else if (writeSpan) {
            writeSpan(this, x, x + 1, &pixel, 0);
        }
    } else if (!composite) {
        if (format == 0)
            reinterpret_cast<uint16_t*>(rowPtr)[x + rowOffset] = 0;
        else if (format <= 2)
            reinterpret_cast<uint32_t*>(rowPtr)[x + rowOffset] = 0;
    }
}

void RRaster::flushPendingPixel()
{
    const RGBI sum = m_pending;
    m_pending = { 0, 0 };
    writePixelSum(m_pendingX, sum, pixelFormat.get());
}

void RRaster::composeSpanOverTarget(int32_t x0, int32_t x1, RGBI* span)
{
    if (!writeSpan)
        return;
    if (composite && readSpan) {
        RGBI below[kChunk];
        for (int32_t start = x0; start < x1; start += kChunk) {
            int32_t end = std::min(start + kChunk, x1);
            readSpan(this, start, end, below);
            composeOverSpan(span + (start - x0), below, end - start);
            writeSpan(this, start, end, below, 0);
        }
        return;
    }
    writeSpan(this, x0, x1, span, 0);
}

inline void RRaster::composeColourOverTarget(int32_t x0, int32_t x1, RGBI colour)
{
    if (writeSpan == packSpan32) {
        // An opaque colour over any pixel is itself, as is any colour written without composing;
        // a translucent one goes over the 32-bit row in one pass.
        if (!composite || !readSpan || colour.alpha() == 255) {
            fillSpan32(this, x0, x1, colour);
            return;
        }
        if (readSpan == unpackSpan32) {
            // The composite reads the colour from memory; a copy of its own leaves the argument in
            // registers for the fill above (built there in halves, a store of each half and a load
            // of the whole would wait for the stores).
            const RGBI colours[1] = { colour };
            compositeColoursOverRow32(this, x0, x1, colours, 1);
            return;
        }
    }
    RGBI span[kChunk];
    for (int32_t start = x0; start < x1; start += kChunk) {
        int32_t end = std::min(start + kChunk, x1);
        std::fill_n(span, end - start, colour);
        composeSpanOverTarget(start, end, span);
    }
}

// The writes of a resolved pixel row's cut pixels (set up once the row is set): over a 32-bit
// target read and written by the word painters, a cut pixel's word is composed here as
// writePixelSum would compose it through them. The row, its bounds and the sums' shift are held in
// the writer, apart from the fields the words' stores could alias as far as the compiler knows.
struct RRaster::RowWriter {
    explicit RowWriter(RRaster& owner)
        : raster(owner)
        , format(owner.pixelFormat.get())
        , sumShift(2 * log2Factor(owner.factor))
    {
        const bool words32 = !owner.m_linear && owner.rowPtr && (format == 1 || format == 2)
            && owner.writeSpan == packSpan32 && (!owner.composite || owner.readSpan == unpackSpan32);
        alphaOr = owner.readsTarget && format == 1 ? 255 : 0;
        rowWords = words32 ? reinterpret_cast<uint32_t*>(owner.rowPtr) + owner.rowOffset : nullptr;
        wordsFrom = owner.targetBounds.xmin;
        wordsCount = words32 ? static_cast<uint32_t>(std::max(owner.targetBounds.xmax - wordsFrom, 0)) : 0;
        composing = owner.composite;
#if defined(__SSE2__)
        laneShift = _mm_cvtsi32_si128(sumShift);
#endif
    }

    // A cut pixel's sum: its column lies in the words' columns when its distance from the first is
    // below their count (none without the words).
    [[gnu::always_inline]] void cutPixel(int32_t x, const RGBI& sum)
    {
        if (static_cast<uint32_t>(x) - static_cast<uint32_t>(wordsFrom) < wordsCount)
            writeWord(x, sum);
        else
            raster.writePixelSum(x, sum, format);
    }

    [[gnu::always_inline]] void writeWord(int32_t x, const RGBI& sum)
    {
        auto wordOf
            = [](RGBI pixel) { return pixel.alpha() << 24 | pixel.red() << 16 | pixel.green() << 8 | pixel.blue(); };
        uint32_t* word = rowWords + x;
        if (!sum.alpha()) {
            if (!composing)
                *word = 0;
            return;
        }
#if defined(__SSE2__)
        // Each 16-bit lane shifted on its own is the shift and mask below; a pixel's lanes are at most
        // 255, so packing them to bytes blue, green, red, alpha puts its word together.
        uint64_t bits;
        std::memcpy(&bits, &sum, sizeof(bits));
        const __m128i lanes = _mm_srl_epi16(_mm_cvtsi64_si128(static_cast<int64_t>(bits)), laneShift);
        uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
        if (packed < 0xff000000u && composing) {
            bits = static_cast<uint64_t>(_mm_cvtsi128_si64(lanes));
            const RGBI pixel = { static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32) };
            const uint32_t v = *word;
            packed = wordOf(
                composeOver(pixel, RGBI::fromLanes(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) | alphaOr)));
        }
        *word = packed;
#else
        const uint32_t sumMask = (0xffffu >> sumShift) * 0x10001u;
        RGBI pixel = { (sum.blueGreen >> sumShift) & sumMask, (sum.redAlpha >> sumShift) & sumMask };
        if (pixel.alpha() != 255 && composing) {
            const uint32_t v = *word;
            pixel
                = composeOver(pixel, RGBI::fromLanes(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) | alphaOr));
        }
        *word = wordOf(pixel);
#endif
    }

    RRaster& raster;
    const uint32_t format;
    const int32_t sumShift;
    uint32_t alphaOr = 0;
    uint32_t* rowWords = nullptr;
    int32_t wordsFrom = 0;
    uint32_t wordsCount = 0;
    bool composing = false;
#if defined(__SSE2__)
    __m128i laneShift;
#endif
};

void RRaster::writeColourSpan(int32_t x0, int32_t x1, RGBI colour)
{
    if (!writeSpan)
        return;
    RGBI span[kChunk];
    for (int32_t start = x0; start < x1; start += kChunk) {
        const int32_t end = std::min(start + kChunk, x1);
        std::fill_n(span, end - start, colour);
        writeSpan(this, start, end, span, composite);
    }
}

void RRaster::resolveRow()
{
    const int32_t s = log2Factor(factor);
    const int32_t mask = factor - 1;
    const int32_t y = currentRow >> s;
    // Factors 8 and 16 may average in linear light.
    m_linear = linearLight && factor >= 8;
    auto average = [&](RGBI sum) { return m_linear ? linearSumToPixel(sum, s) : shiftLanes(sum, s); };
    setRow(y);
    m_pendingX = kNoPendingPixel;
    m_pending = { 0, 0 };
    RowWriter out(*this);
    RGBI chunk[kChunk];
    for (RRun* run = firstRun; run; run = run->next) {
        // A cut pixel is a run of its own and every other run starts and ends on pixel boundaries, so
        // its sum is the whole pixel's: it is written without waiting for a neighbour's share.
        if (run->cut) {
            if (run->touched)
                out.cutPixel(run->xmin >> s, run->partial);
            continue;
        }
        if (run->subRows <= 0)
            continue;
        int32_t p0 = run->xmin >> s;
        int32_t f0 = run->xmin & mask;
        int32_t p1 = run->xmax >> s;
        int32_t f1 = run->xmax & mask;
        if (p0 == p1) {
            addPending(p1, scaleLanes(colourAt(run, p1, y), static_cast<uint32_t>(f1 - f0)));
            continue;
        }
        if (f0) {
            addPending(p0, scaleLanes(colourAt(run, p0, y), static_cast<uint32_t>(factor - f0)));
            ++p0;
        }
        if (p0 < p1) {
            if (run->subRowsDiffer || run->subRows < factor) {
                const bool over = run->subRows < factor || run->multiFill;
                if (!run->nonSolid && over) {
                    // Stacks of solid fills give every pixel of the run one colour.
                    composeColourOverTarget(p0, p1, average(colourAt(run, p0, y)));
                } else if (!run->nonSolid) {
                    writeColourSpan(p0, p1, average(colourAt(run, p0, y)));
                } else {
                    for (int32_t start = p0; start < p1; start += kChunk) {
                        int32_t end = std::min(start + kChunk, p1);
                        for (int32_t x = start; x < end; ++x)
                            chunk[x - start] = average(colourAt(run, x, y));
                        if (over)
                            composeSpanOverTarget(start, end, chunk);
                        else if (writeSpan)
                            writeSpan(this, start, end, chunk, composite);
                    }
                }
            } else if (run->multiFill) {
                composeStack(p0, p1, run->stack(0), run->depth(0));
            } else {
                RColor* fill = run->stack(0)[0];
                if (!(fill->flags & RColor::kHeldByTarget))
                    fill->drawRun(fill, p0, p1, 1);
            }
        }
        if (f1)
            addPending(p1, scaleLanes(colourAt(run, p1, y), static_cast<uint32_t>(f1)));
    }
    flushPendingPixel();
    m_linear = false;
}

// The pixel row of a stack-numbered paint: the sub-rows' intervals are taken together from left to
// right, in segments over which every sub-row keeps one stack. The pixels a segment covers whole are
// a run's pixels: where every sub-row holds the same stack (no later one crowded, as a run's later
// sub-rows share the first one's record only then) the stack is composed over the target, else the
// average of the sub-rows' colours. A pixel that a boundary falls within is a cut pixel, which sums
// the colours of its segments by the columns they cover: every boundary is a crossing that closed an
// interval, which cuts the pixel it lies within as the runs are cut.
void RRaster::resolveStackRow()
{
    // Most paints are supersampled four times: their four sub-rows are taken with a count fixed.
    const bool few = m_fillSlots->stackWords == FillSlots::kFewStackWords;
    if (m_fillSlots->subRowCount == 4)
        few ? resolveStackSubRows<4, FillSlots::kFewStackWords>() : resolveStackSubRows<4, FillSlots::kStackWords>();
    else
        few ? resolveStackSubRows<0, FillSlots::kFewStackWords>() : resolveStackSubRows<0, FillSlots::kStackWords>();
}

template <int32_t Fixed, int32_t W> void RRaster::resolveStackSubRows()
{
    FillSlots& slots = *m_fillSlots;
    const int32_t s = log2Factor(factor);
    const int32_t mask = factor - 1;
    setRow(currentRow >> s);
    RowWriter out(*this);
    const int32_t subRows = Fixed ? Fixed : slots.subRowCount;
    slots.subRowCount = 0;
    using Interval = FillSlots::StackInterval<W>;
    constexpr int32_t kWords = W;
    const Interval* at[RRun::kMaxSubRows];
    for (int32_t k = 0; k < subRows; ++k)
        at[k] = slots.intervalsOf<W>().data() + (k ? slots.subRowEnds[k - 1] : 0);
    int32_t pending = kNoPendingPixel;
    RGBI pendingSum { 0, 0 };
    auto addToPixel = [&](int32_t pixel, RGBI sum) {
        if (pixel != pending) {
            if (pending != kNoPendingPixel)
                out.cutPixel(pending, pendingSum);
            pending = pixel;
            pendingSum = { 0, 0 };
        }
        pendingSum = addLanes(pendingSum, sum);
    };
    const int32_t room = m_belowStacksFrom;
    // The stack the first sub-row holds over a segment (its fills and their bits).
    RColor* fills[RRun::kStackSize];
    uint64_t content[kWords];
    // Every interval kept has a width, and every sub-row's last one reaches the clip's right: a
    // segment ends where the first of the sub-rows' intervals ends, and each sub-row whose interval
    // ends there steps to its next.
    for (int32_t pos = clip.xmin; pos < clip.xmax;) {
        int32_t end = at[0]->end;
        for (int32_t k = 1; k < subRows; ++k)
            end = std::min(end, at[k]->end);
        RGBI sum { 0, 0 };
        int32_t covered = 0;
        const Interval* segment[RRun::kMaxSubRows];
        for (int32_t k = 0; k < subRows; ++k) {
            const Interval* const interval = at[k];
            segment[k] = interval;
            const uint32_t shows = interval->count ? ~0u : 0;
            sum = addLanes(sum, { interval->colour.blueGreen & shows, interval->colour.redAlpha & shows });
            covered -= static_cast<int32_t>(shows);
            at[k] = interval + (interval->end == end);
        }
        const int32_t from = pos;
        pos = end;
        if (!covered)
            continue;
        int32_t p0 = from >> s;
        const int32_t p1 = end >> s;
        if (p0 == p1) {
            addToPixel(p0, scaleLanes(sum, static_cast<uint32_t>(end - from)));
            continue;
        }
        if (from & mask) {
            addToPixel(p0, scaleLanes(sum, static_cast<uint32_t>(factor - (from & mask))));
            ++p0;
        }
        if (p0 < p1) {
            // Every later sub-row holds the first one's fills (the bits of the first one's stack, its
            // set but when it is crowded), none of them crowded.
            const Interval* const first = segment[0];
            bool same = covered == factor;
            for (int32_t k = 1; same && k < subRows; ++k)
                same = segment[k]->count <= room;
            int32_t depth = 0;
            if (same) {
                const bool crowded = first->count > room;
                if (crowded)
                    depth = slots.takeStack(first->set, first->count, room, fills, content);
                const uint64_t* const bits = crowded ? content : first->set;
                for (int32_t k = 1; same && k < subRows; ++k) {
                    const Interval* const interval = segment[k];
                    uint64_t differ = 0;
                    for (int32_t w = 0; w < kWords; ++w)
                        differ |= interval->set[w] ^ bits[w];
                    same = !differ;
                }
                if (same && !crowded)
                    depth = slots.takeStack(first->set, first->count, room, fills, nullptr);
            }
            if (same && first->opaqueAlone) {
                fills[0]->drawRun(fills[0], p0, p1, 1);
            } else if (same) {
                composeStack(p0, p1, fills, depth);
            } else {
                // Over the target unless every sub-row holds one opaque fill alone.
                bool over = covered < factor;
                for (int32_t k = 0; k < subRows; ++k)
                    over |= segment[k]->count && !segment[k]->opaqueAlone;
                if (over)
                    composeColourOverTarget(p0, p1, shiftLanes(sum, s));
                else
                    writeColourSpan(p0, p1, shiftLanes(sum, s));
            }
        }
        if (end & mask)
            addToPixel(p1, scaleLanes(sum, static_cast<uint32_t>(end & mask)));
    }
    if (pending != kNoPendingPixel)
        out.cutPixel(pending, pendingSum);
}

void RRaster::composeStack(int32_t x0, int32_t x1, RColor* const* stack, int32_t count)
{
    if (count <= 0 || !writeSpan)
        return;
    RColor* bottom = stack[count - 1];
    const bool readsBottom = isTransparent(bottom) || bottom->type == RColor::kGlyphSubpixel;
    const bool words = writeSpan == packSpan32;
    const bool deep = words && count >= SolidStackColours::kMinDepth && (readSpan || !readsBottom);
    RGBI settled;
    if (deep && settledTopColour(stack, count, settled)) {
        // A deep stack whose top fills are plain solid colours that settle gives that colour over
        // whatever lies below them (any pixel the fills below compose, the target's included): only
        // those top fills need to be plain.
        fillSpan32(this, x0, x1, settled);
        return;
    }
    const bool overRow = (count == 1 || readsBottom) && count <= RRun::kStackSize && readSpan == unpackSpan32;
    if (overRow && words && count < SolidStackColours::kMinDepth) {
        // A shallow stack (the usual one over shapes drawn apart): its colours are taken bottom first
        // as its fills are checked.
        RGBI colours[SolidStackColours::kMinDepth];
        uintptr_t notPlain = 0;
        for (int32_t i = 0; i < count; ++i) {
            const RColor* fill = stack[count - 1 - i];
            notPlain |= notPlainSolidBits(fill);
            colours[i] = fill->current;
        }
        if (!notPlain) {
            compositeColoursOverRow32(this, x0, x1, colours, count);
            return;
        }
    } else if (overRow && words && allPlainSolid(stack, count)) {
        // Translucent solid colours over the 32-bit target, the bottom one first: one pass over the row.
        RGBI colours[RRun::kStackSize];
        for (int32_t i = 0; i < count; ++i)
            colours[i] = stack[count - 1 - i]->current;
        compositeColoursOverRow32(this, x0, x1, colours, count);
        return;
    }
    // A bitmap alone over the 32-bit row it reads composes straight over the row's words.
    if (count == 1 && overRow && words && bottom->compositeSpan == bitmapCompositeSpan
        && bitmapCompositeOverRow32(this, bottom, x0, x1))
        return;
    // The span starts as one colour when the bottom is a solid colour (with the solid fills directly
    // above it folded in), when it is cleared, or when the background read is a constant; solid
    // colours composed over the same pixel give the same pixel, so the fills above it that are plain
    // solid colours are composed once, on one pixel.
    int32_t applyFrom = count - 1;
    bool uniform = true;
    RGBI colour {};
    if (readsBottom) {
        if (bottom->type == RColor::kClear)
            colour = { 0, 0 };
        else if (readSpan == readTransparent || readSpan == readOpaqueWhite)
            readSpan(this, x0, x0 + 1, &colour);
        else
            uniform = false;
    } else if (bottom->type == RColor::kSolid) {
        colour = bottom->current;
        applyFrom = count - 2;
        while (applyFrom >= 0 && stack[applyFrom]->type == RColor::kSolid && !stack[applyFrom]->layers) {
            colour = composeOver(stack[applyFrom]->current, colour);
            --applyFrom;
        }
    }
    if (uniform) {
        // Fills that are all plain solid colours up to the top (the usual stack over a target it
        // reads) are composed at once, the others one at a time up to the first that is not.
        if (allPlainSolid(stack, applyFrom + 1)) {
            colour = composedOver(stack, applyFrom + 1, colour);
            applyFrom = -1;
        }
        for (; applyFrom >= 0; --applyFrom) {
            if (!isPlainSolid(stack[applyFrom]))
                break;
            // compositeColorOver on one pixel, without the call.
            const RGBI above = stack[applyFrom]->current;
            colour = above.alpha() == 255 ? above : composeOver(above, colour);
        }
        if (applyFrom < 0 && writeSpan == packSpan32) {
            fillSpan32(this, x0, x1, colour);
            return;
        }
    }
    RGBI span[kChunk];
    for (int32_t start = x0; start < x1; start += kChunk) {
        int32_t end = std::min(start + kChunk, x1);
        int32_t n = end - start;
        if (uniform)
            std::fill_n(span, n, colour);
        else if (readSpan)
            readSpan(this, start, end, span);
        for (int32_t i = applyFrom; i >= 0;) {
            int32_t rest = stack[i]->layers ? composeLayersOverSpan(stack, i + 1, start, end, span, -1) : i + 1;
            if (rest <= i) {
                i = rest - 1;
                continue;
            }
            stack[i]->compositeSpan(stack[i], start, end, span);
            --i;
        }
        writeSpan(this, start, end, span, 0);
    }
}

} // namespace tapestry
