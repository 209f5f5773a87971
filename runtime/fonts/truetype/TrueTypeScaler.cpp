/*
 * Scales one TrueType glyph at a time and, when hinting is on, runs the font's programs to fit it
 * to the pixel grid. Calls go in order: newSfnt, newTransformation, optionally
 * setDoubleResolution, newGlyph, processGlyph; bits in m_state record the progress, and a call
 * made too early returns kWrongOrder. One memory block holds what belongs to the font, a second
 * holds the interpreter stack and the glyph zone that successive glyphs overwrite. processGlyph
 * runs or restores the pre-program, then loadElement recurses through composites, placing each
 * component's points behind those of the previous one in the shared zone. Some results come back
 * as a retry code instead of an outline, and the caller then repeats the work unhinted or at
 * double resolution.
 */
#include "runtime/fonts/truetype/TrueTypeScaler.h"

#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/sfnt/FontAllocator.h"

#include <algorithm>
#include <cstring>

namespace tapestry::fonts {

namespace {

constexpr int32_t kPhantomCount = 8;
// Bytes for the stack and the glyph zone together. A point takes 26 bytes (six int32 and two
// flags), so a font claiming more than about 19,690 points is refused.
constexpr size_t kGlyphAreaLimit = 512000;
// The font's own area (storage, definitions, CVT and its copy, its two programs, the twilight
// zone): a font's tables claim their lengths, and a claim past this is refused rather than
// allocated (a real font needs a few hundred kilobytes).
constexpr size_t kFontAreaLimit = size_t(64) << 20;
// The engine compensation handed to the graphics state defaults: sqrt(2) in 16.16 makes it zero.
constexpr int32_t kCompensationK = 92682;

// Carves typed arrays out of one block: a first pass measures, a second assigns.
class AreaPlan {
public:
    // With a null base, take() returns null but still counts, which is the measuring pass. Both
    // passes must make the same take() calls in the same order, or the second would overrun the
    // block.
    explicit AreaPlan(uint8_t* base)
        : m_base(base)
    {
    }
    template <typename T> T* take(size_t count)
    {
        // Each array starts at a multiple of 4 from the base, so int32 arrays may follow byte
        // arrays: after 5 bytes the next one starts at 8.
        m_size = (m_size + 3) & ~size_t(3);
        T* result = m_base ? reinterpret_cast<T*>(m_base + m_size) : nullptr;
        m_size += count * sizeof(T);
        return result;
    }
    size_t size() const { return (m_size + 3) & ~size_t(3); }

private:
    uint8_t* m_base;
    size_t m_size = 0;
};

// Sets the array pointers only; the point and contour counts of the zone are left to the caller. x
// and y hold the working pixel coordinates, ux and uy the scaled unhinted ones, fx and fy those in
// font units.
void planZone(AreaPlan& plan, TTZone& zone, int32_t points, int32_t contours)
{
    zone.x = plan.take<int32_t>(points);
    zone.y = plan.take<int32_t>(points);
    zone.ux = plan.take<int32_t>(points);
    zone.uy = plan.take<int32_t>(points);
    zone.fx = plan.take<int32_t>(points);
    zone.fy = plan.take<int32_t>(points);
    zone.onCurve = plan.take<uint8_t>(points);
    zone.touch = plan.take<uint8_t>(points);
    zone.starts = plan.take<uint16_t>(contours);
    zone.ends = plan.take<uint16_t>(contours);
}

// Rounds 26.6 to the nearest whole pixel, halves upward: 32 gives 64, -32 gives 0 and -33 gives
// -64. The sum is taken in 64 bits so that adding 32 cannot overflow.
int32_t pixRound(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 32) & ~int64_t(63)); }

void translateZone(TTZone& zone, int32_t count, int32_t dx, int32_t dy, bool unhintedToo)
{
    for (int32_t i = 0; i < count; ++i) {
        zone.x[i] += dx;
        zone.y[i] += dy;
        if (unhintedToo) {
            zone.ux[i] += dx;
            zone.uy[i] += dy;
        }
    }
}

// In the subpixel mode: fits the hinted coordinates q of the oversampled axis back to the spread and
// position of the unhinted ones p (n points, 26.6): a scale z (in 1/64) between 64 x 64 / zmax and
// zmax, zmax allowing the glyph one pixel more than its hinted extent (at most 72 / 64), and a
// shift of at most a pixel.
void refitHinted(int32_t* q, const int32_t* p, int32_t n)
{
    // Without points there is no q[0] to read, and n is a divisor below.
    if (n <= 0)
        return;
    int64_t sumP = 0;
    int64_t sumQ = 0;
    int64_t sumPQ = 0;
    int64_t sumPP = 0;
    int32_t low = q[0];
    int32_t high = q[0];
    for (int32_t i = 0; i < n; ++i) {
        sumP += p[i];
        sumQ += q[i];
        sumPQ += static_cast<int64_t>(p[i]) * q[i];
        sumPP += static_cast<int64_t>(p[i]) * p[i];
        low = std::min(low, q[i]);
        high = std::max(high, q[i]);
    }
    const int64_t c = (sumPQ - sumP * sumQ / n) >> 6;
    // The least-squares ratio of the spread of p to their joint spread, in 1/64 because c was
    // shifted down by 6. With c zero, as for a flat outline, the scale stays at 64, which is 1.0.
    const int64_t v = c != 0 ? (sumPP - sumP * sumP / n) / c : 64;
    const int64_t t = static_cast<int64_t>(high) - low;
    const int64_t u = (t >> 6) != 0 ? (t + 64) / (t >> 6) : 64;
    const int64_t zmax = std::min<int64_t>(u, 72);
    // Example: p = {0, 640} and q = {0, 704} give v = 58 and zmax = 69; the floor 4096 / 69 = 59
    // wins. The shift is (640 - 649) / 2 = -4, so q becomes {-4, 645}. A negative v is also lifted
    // to the floor, so the outline is never mirrored.
    const int64_t z = zmax < v ? zmax : std::max<int64_t>(v, 4096 / zmax);
    const int64_t shift = std::clamp<int64_t>((sumP - z * sumQ / 64) / n, -64, 64);
    for (int32_t i = 0; i < n; ++i)
        q[i] = saturate32(shift + ((z * q[i]) >> 6));
}

// How dense the outline is for its size: the travel along the oversampled axis (y in the
// monochrome mode) over every segment, closing ones included, per pixel per em, over 4; at most 255.
int32_t outlineDensity(const TTZone& zone, bool alongX, int32_t ppem)
{
    const int32_t* v = alongX ? zone.x : zone.y;
    int64_t sum = 0;
    for (int32_t c = 0; c < zone.contourCount; ++c) {
        const int32_t start = zone.starts[c];
        const int32_t end = zone.ends[c];
        for (int32_t i = start; i <= end; ++i) {
            // The last point of a contour is paired with its first, which adds the closing
            // segment. The subtraction is done in 64 bits because two int32 coordinates can lie
            // further apart than an int32 holds.
            const int64_t d = static_cast<int64_t>(v[i == end ? start : i + 1]) - v[i];
            sum += d < 0 ? -d : d;
        }
    }
    const int64_t p = std::max(ppem, 1);
    // Adding 2 before dividing by 4 rounds to nearest: a travel of 1280 at 16 ppem is 80 per
    // pixel, giving 20. The cap lets the value fit in the low byte of resultFlags.
    return static_cast<int32_t>(std::min<int64_t>(255, (sum / p + 2) / 4));
}

} // namespace

// Per glyph or component: its metrics in font units and its phantom points after processing.
struct TrueTypeScaler::Element {
    int32_t advance = 0;
    int32_t lsb = 0;
    int32_t advanceHeight = 0;
    int32_t tsb = 0;
    GlyphHeader header;
    // Counts real points only; the phantom points sit directly behind them in the zone.
    int32_t pointCount = 0;
    int32_t contourCount = 0;
    // Kept in pixels (26.6), unlike the metrics above. They are copied out of the zone because the
    // next component is written over the slots where they stood.
    int32_t phantomX[kPhantomCount] = {};
    int32_t phantomY[kPhantomCount] = {};
};

// Lays out and fills the memory for a font. The scaler keeps pointers to both the allocator and
// the font, so they must outlive its use. Any failure leaves m_state at 0, and the other steps
// then refuse to run.
int32_t TrueTypeScaler::newSfnt(FontAllocator& memory, TrueTypeFont& font)
{
    // Must come before m_memory is replaced, since the old blocks go back to the allocator they
    // came from.
    release();
    m_memory = &memory;
    m_font = &font;
    const MaxProfile& maxp = font.maxp;
    // 0xFFF7 points plus the 8 phantom points make 0xFFFF, so point indices still fit the 16-bit
    // contour arrays.
    if (maxp.maxPoints > 0xFFF7 || maxp.maxCompositePoints > 0xFFF7 || maxp.maxContours >= 0x8000
        || maxp.maxCompositeContours >= 0x8000)
        return kTTBadHeader;
    m_pointCapacity
        = (maxp.maxPoints > maxp.maxCompositePoints ? maxp.maxPoints : maxp.maxCompositePoints) + kPhantomCount;
    m_contourCapacity
        = (maxp.maxContours > maxp.maxCompositeContours ? maxp.maxContours : maxp.maxCompositeContours) + 1;
    const uint32_t cvtLength = font.tableLengths[kTTCvt] < (1u << 27) ? font.tableLengths[kTTCvt] : 0;
    const int32_t cvtCount = static_cast<int32_t>(cvtLength / 2);
    const int32_t stackSize = maxp.maxStackElements ? maxp.maxStackElements : 1;
    const int32_t twilightPoints = maxp.maxTwilightPoints;

    initInterpreterGlobals(m_globals, maxp);
    // Runs twice, first to measure and then to assign, so it must depend on nothing that changes
    // in between.
    auto planFont = [&](AreaPlan& plan) {
        m_globals.storage = plan.take<int32_t>(maxp.maxStorage ? maxp.maxStorage : 1);
        m_globals.functions = plan.take<TTFuncDef>(maxp.maxFunctionDefs);
        m_globals.instructionDefs = plan.take<TTFuncDef>(maxp.maxInstructionDefs);
        m_globals.cvt = plan.take<int32_t>(cvtCount);
        m_fontCvt = plan.take<int32_t>(cvtCount);
        m_globals.fontProgram = plan.take<uint8_t>(font.tableLengths[kTTFpgm]);
        m_globals.preProgram = plan.take<uint8_t>(font.tableLengths[kTTPrep]);
        // The twilight zone gets one contour even when it has no points, because ends[0] is
        // written below in either case.
        planZone(plan, m_twilight, twilightPoints, 1);
    };
    auto planGlyph = [&](AreaPlan& plan) {
        m_globals.stack = plan.take<int32_t>(stackSize);
        planZone(plan, m_zone, m_pointCapacity, m_contourCapacity);
    };
    AreaPlan fontSize(nullptr);
    planFont(fontSize);
    AreaPlan glyphSize(nullptr);
    planGlyph(glyphSize);
    // Both limits are checked on the measured sizes, before any memory is requested.
    if (glyphSize.size() > kGlyphAreaLimit || fontSize.size() > kFontAreaLimit)
        return kTTBadHeader;
    m_fontArea = memory.allocate(fontSize.size() ? fontSize.size() : 4);
    m_glyphArea = memory.allocate(glyphSize.size());
    // One of the two allocations may have succeeded; release() gives it back.
    if (!m_fontArea || !m_glyphArea) {
        release();
        return kOutOfMemory;
    }
    std::memset(m_fontArea, 0, fontSize.size());
    std::memset(m_glyphArea, 0, glyphSize.size());
    AreaPlan fontPlan(static_cast<uint8_t*>(m_fontArea));
    planFont(fontPlan);
    AreaPlan glyphPlan(static_cast<uint8_t*>(m_glyphArea));
    planGlyph(glyphPlan);
    m_globals.stackSize = stackSize;
    // The interpreter's count is 16 bits wide, so entries past 65535 are out of its reach.
    m_globals.cvtCount = static_cast<uint16_t>(cvtCount > 0xFFFF ? 0xFFFF : cvtCount);
    m_globals.maxp = &font.maxp;

    // The font's CVT and programs are copied once; a table that cannot be read leaves its buffer empty.
    if (loadCvt(font, m_fontCvt) != 0)
        std::memset(m_fontCvt, 0, static_cast<size_t>(cvtCount) * 4);
    m_globals.fontProgramLength
        = copyProgram(font, kTTFpgm, const_cast<uint8_t*>(m_globals.fontProgram)) ? font.tableLengths[kTTFpgm] : 0;
    m_globals.preProgramLength
        = copyProgram(font, kTTPrep, const_cast<uint8_t*>(m_globals.preProgram)) ? font.tableLengths[kTTPrep] : 0;
    m_twilight.pointCount = twilightPoints;
    m_twilight.contourCount = 1;
    // Without points the end is 0, as -1 would wrap to 0xFFFF.
    m_twilight.ends[0] = static_cast<uint16_t>(twilightPoints ? twilightPoints - 1 : 0);
    // Set only here. Once the font program or a pre-program fails, hinting stays off at all sizes
    // until newSfnt is called again.
    m_hintingAllowed = true;
    m_fontProgramPending = true;
    m_state = kInitialised | kFontKnown;
    return 0;
}

// Can be called repeatedly, as the pointers are nulled afterwards. The zones and m_globals keep
// their old addresses, and the cleared state is what stops the later steps from using them.
void TrueTypeScaler::release()
{
    if (m_memory) {
        m_memory->release(m_fontArea);
        m_memory->release(m_glyphArea);
        m_memory->release(m_snapshots[0]);
        m_memory->release(m_snapshots[1]);
    }
    m_fontArea = m_glyphArea = m_snapshots[0] = m_snapshots[1] = nullptr;
    m_state = 0;
}

// Sizes are pixels per em in 16.16. Selecting a size drops the current glyph and returns to single
// resolution, so newGlyph must follow.
int32_t TrueTypeScaler::newTransformation(int32_t xPpem, int32_t yPpem, bool rotated, const TTHintOptions& options)
{
    if (!(m_state & kFontKnown))
        return kWrongOrder;
    m_options = options;
    // Rounds to whole pixels per em: 12.5 (0xC8000) becomes 13 (0xD0000).
    if (m_font->integerPpem) {
        xPpem = (xPpem + 0x8000) & ~0xFFFF;
        yPpem = (yPpem + 0x8000) & ~0xFFFF;
    }
    // The undoubled sizes are kept so that setDoubleResolution multiplies from them each time and
    // repeated calls do not accumulate.
    m_xPpem = xPpem;
    m_yPpem = yPpem;
    m_rotated = rotated;
    m_resolution = 0;
    applySize(xPpem, yPpem);
    // Both snapshots are stale at a new size, but their buffers stay: their length depends only on
    // the font's counts.
    m_preProgramPending[0] = m_preProgramPending[1] = true;
    InterpreterGlobals& g = m_globals;
    // The font program runs once per font, at the first transformation, after applySize has filled
    // in the size-dependent globals.
    if (m_fontProgramPending) {
        m_fontProgramPending = false;
        int32_t* stash = g.cvt;
        // The font program sees the CVT in font units.
        for (uint32_t i = 0; i < g.cvtCount; ++i)
            g.cvt[i] = m_fontCvt[i];
        // A copy of the descriptor with no points: the program gets the arrays, while the counts
        // in m_zone stay untouched.
        TTZone glyphZone = m_zone;
        glyphZone.pointCount = 0;
        glyphZone.contourCount = 0;
        // A failing font program does not fail the transformation; glyphs are then processed
        // unhinted.
        if (runFontProgram(m_twilight, glyphZone, g, m_options) != 0)
            m_hintingAllowed = false;
        g.cvt = stash;
    }
    m_state = (m_state & (kInitialised | kFontKnown)) | kTransformationSet;
    return 0;
}

void TrueTypeScaler::applySize(int32_t xPpem, int32_t yPpem)
{
    InterpreterGlobals& g = m_globals;
    const int32_t units = m_font->unitsPerEm << 16;
    initScaler(g.xScaler, xPpem, units);
    initScaler(g.yScaler, yPpem, units);
    g.xPpem = xPpem;
    g.yPpem = yPpem;
    const bool yLarger = xPpem < yPpem;
    const int32_t larger = yLarger ? yPpem : xPpem;
    // CVT values are scaled once, for the larger axis, and the ratios express the other axis
    // relative to it. At 12 by 16 ppem the y scaler is used, xRatio is 0.75 (0xC000) and yRatio is
    // 1.
    g.largerScaler = yLarger ? g.yScaler : g.xScaler;
    g.xRatio = yLarger ? fixedDiv(xPpem, yPpem) : 0x10000;
    g.yRatio = yLarger ? 0x10000 : fixedDiv(yPpem, xPpem ? xPpem : 1);
    g.uniformScale = xPpem == yPpem;
    // The larger size rounded to whole pixels and held to 16 bits: 12.5 gives 13.
    g.ppem = static_cast<uint16_t>(((larger + 0x8000) >> 16) > 0xFFFF ? 0xFFFF : ((larger + 0x8000) >> 16));
    g.pointSize = 72;
    g.rotated = m_rotated;
    g.stretched = !g.uniformScale;
    g.grayscale = m_options.hintMode == 7;
    m_scanType = 2;
}

// Each resolution has its own pre-program snapshot, so switching back and forth does not rerun the
// pre-program. The glyph selection is dropped, and newGlyph must be called again.
int32_t TrueTypeScaler::setDoubleResolution(bool on)
{
    if (!(m_state & kTransformationSet))
        return kWrongOrder;
    m_resolution = on ? 1 : 0;
    const int32_t multiplier = on ? 2 : 1;
    applySize(
        saturate32(static_cast<int64_t>(m_xPpem) * multiplier), saturate32(static_cast<int64_t>(m_yPpem) * multiplier));
    m_state = (m_state & (kInitialised | kFontKnown)) | kTransformationSet;
    return 0;
}

int32_t TrueTypeScaler::newGlyph(uint32_t glyph)
{
    if (!(m_state & kTransformationSet))
        return kWrongOrder;
    if (glyph >= m_font->maxp.numGlyphs)
        return kBadGlyph;
    m_glyph = glyph;
    m_state = (m_state & (kInitialised | kFontKnown | kTransformationSet)) | kGlyphSelected;
    return 0;
}

// Puts the CVT, storage, graphics states and twilight points into the condition the pre-program
// leaves them in. The first call for a size and resolution runs the program and saves the result;
// later calls copy it back, so changes made by one glyph's program do not reach the next glyph.
int32_t TrueTypeScaler::runPreProgramSnapshot()
{
    InterpreterGlobals& g = m_globals;
    // 24 bytes are the six int32 coordinates of a twilight point. With 16 such points, 100 CVT
    // entries and 64 storage cells the snapshot takes 384 + 656 bytes plus the two graphics
    // states.
    const size_t twilightBytes = static_cast<size_t>(m_twilight.pointCount) * 24;
    const size_t storageCount = g.maxp->maxStorage ? g.maxp->maxStorage : 1;
    const size_t size = twilightBytes + (g.cvtCount + storageCount) * 4 + 2 * sizeof(TTGraphicsState);
    void*& snapshot = m_snapshots[m_resolution];
    if (m_preProgramPending[m_resolution]) {
        defaultGraphicsState(g, kCompensationK);
        // Scaled afresh from the font-unit copy, since the working CVT may hold unscaled values,
        // those of another size or values changed by programs.
        for (uint32_t i = 0; i < g.cvtCount; ++i)
            g.cvt[i] = g.largerScaler.apply(m_fontCvt[i]);
        for (int32_t i = 0; i < m_twilight.pointCount; ++i) {
            m_twilight.x[i] = m_twilight.y[i] = m_twilight.ux[i] = m_twilight.uy[i] = 0;
            m_twilight.fx[i] = m_twilight.fy[i] = 0;
            m_twilight.touch[i] = m_twilight.onCurve[i] = 0;
        }
        TTZone glyphZone = m_zone;
        glyphZone.pointCount = 0;
        glyphZone.contourCount = 0;
        // On an error the pending flag stays set and nothing is saved; processGlyph then turns
        // hinting off.
        if (int32_t error = runPreProgram(m_twilight, glyphZone, g, m_options))
            return error;
        if (!snapshot) {
            snapshot = m_memory->allocate(size);
            if (!snapshot)
                return kOutOfMemory;
        }
        // The order written here (CVT, storage, default state, current state, twilight arrays)
        // must match the order read back below, as the snapshot carries no markers.
        uint8_t* out = static_cast<uint8_t*>(snapshot);
        std::memcpy(out, g.cvt, g.cvtCount * 4u);
        out += g.cvtCount * 4u;
        std::memcpy(out, g.storage, storageCount * 4);
        out += storageCount * 4;
        std::memcpy(out, &g.defaultState, sizeof(TTGraphicsState));
        out += sizeof(TTGraphicsState);
        std::memcpy(out, &g.state, sizeof(TTGraphicsState));
        out += sizeof(TTGraphicsState);
        for (int32_t* array :
            { m_twilight.x, m_twilight.y, m_twilight.ux, m_twilight.uy, m_twilight.fx, m_twilight.fy }) {
            std::memcpy(out, array, static_cast<size_t>(m_twilight.pointCount) * 4);
            out += static_cast<size_t>(m_twilight.pointCount) * 4;
        }
        m_preProgramPending[m_resolution] = false;
        return 0;
    }
    if (!snapshot)
        return kNoSnapshot;
    const uint8_t* in = static_cast<const uint8_t*>(snapshot);
    std::memcpy(g.cvt, in, g.cvtCount * 4u);
    in += g.cvtCount * 4u;
    std::memcpy(g.storage, in, storageCount * 4);
    in += storageCount * 4;
    std::memcpy(&g.defaultState, in, sizeof(TTGraphicsState));
    in += sizeof(TTGraphicsState);
    std::memcpy(&g.state, in, sizeof(TTGraphicsState));
    in += sizeof(TTGraphicsState);
    for (int32_t* array : { m_twilight.x, m_twilight.y, m_twilight.ux, m_twilight.uy, m_twilight.fx, m_twilight.fy }) {
        std::memcpy(array, in, static_cast<size_t>(m_twilight.pointCount) * 4);
        in += static_cast<size_t>(m_twilight.pointCount) * 4;
    }
    // The touch flags are not part of the snapshot, so they are cleared instead.
    for (int32_t i = 0; i < m_twilight.pointCount; ++i)
        m_twilight.touch[i] = 0;
    return 0;
}

// On success m_outline describes the glyph, with its phantom points stored behind the last real
// one. On an error or a retry code m_outline is not updated.
int32_t TrueTypeScaler::processGlyph(bool hinted, bool densityCheck)
{
    if (!(m_state & kGlyphSelected))
        return kWrongOrder;
    // Below 2 ppem glyphs are left unhinted.
    m_hinting = hinted && m_hintingAllowed && m_globals.ppem >= 2;
    // Only the inhibited flag survives from one glyph to the next; the others are gathered anew.
    m_options.resultFlags &= kTTGridFitInhibited;
    m_scanType = 2;
    if (m_hinting) {
        if (int32_t error = runPreProgramSnapshot()) {
            // This call fails, but since hinting is now disallowed a repeated call skips the
            // pre-program and loads the glyph unhinted.
            m_hintingAllowed = false;
            m_options.resultFlags |= kTTGridFitInhibited;
            return error;
        }
        // Bit 0 is how a pre-program switches glyph programs off, for instance at certain sizes.
        // It affects only this call, while m_hintingAllowed stays set.
        if (m_globals.defaultState.instructionControl & 1)
            m_hinting = false;
    }
    Element root;
    m_ranProgram = false;
    int32_t error = loadElement(m_glyph, 0, 0, 0, root);
    if (error)
        return error;
    // In the subpixel mode a program that never anchored the glyph to the pixel grid leaves an
    // outline not worth keeping: the caller renders the glyph unhinted.
    if (m_hinting && m_ranProgram && m_options.hintMode == 7 && !(m_options.resultFlags & kTTGridAnchored))
        return kRetryUnhinted;
    // A hinted outline too dense for a small size is loaded again at double resolution.
    if (m_hinting && densityCheck && m_globals.ppem <= 32 && !(trueTypeComparisonRules() & kTTNoDensityRetry)) {
        const int32_t n = root.pointCount;
        const bool alongX = m_options.xFactor > 1;
        if (m_options.hintMode == 7)
            refitHinted(alongX ? m_zone.x : m_zone.y, alongX ? m_zone.ux : m_zone.uy, n);
        // The loading code sets counts only on its local views of the zone, so the contour count
        // is supplied here.
        TTZone view = m_zone;
        view.contourCount = root.contourCount;
        const int32_t density = outlineDensity(view, alongX, m_globals.ppem);
        m_options.resultFlags = (m_options.resultFlags & ~0xFF) | density;
        // The density is weighed against the square of the size, with 6 as the smallest size: a
        // density of 20 gives 20 at 16 ppem but 5 at 32 ppem.
        const int32_t size = std::max<int32_t>(6, m_globals.ppem);
        if (kDensityLimit < density * 256 / (size * size))
            return kRetryDoubleResolution;
    }
    // Copies the descriptor, not the coordinates. The arrays are shared with m_zone, so the shift
    // below moves this outline too.
    m_outline = m_zone;
    m_outline.pointCount = root.pointCount;
    m_outline.contourCount = root.contourCount;
    // The horizontal origin goes to x = 0.
    const int32_t n = root.pointCount;
    // After a composite the slots behind the last point may hold other data, so the root's final
    // phantom points are written there.
    for (int32_t i = 0; i < kPhantomCount; ++i) {
        m_zone.x[n + i] = root.phantomX[i];
        m_zone.y[n + i] = root.phantomY[i];
    }
    const int32_t dx = -root.phantomX[0];
    // Only x moves; the unhinted ux keeps its former origin.
    if (dx)
        translateZone(m_zone, n + kPhantomCount, dx, 0, false);
    m_advance = root.advance;
    m_state |= kGlyphProcessed;
    return 0;
}

// Writes eight phantom points in font units behind n real ones: 0 and 1 mark the horizontal origin
// and advance, 2 and 3 the vertical ones, 4 to 7 the ends of the left and top side bearings. With
// xMin 50, lsb 30 and advance 600, the origin is 20 and the advance point 620.
void TrueTypeScaler::buildPhantoms(TTZone& zone, int32_t n, const Element& e)
{
    const int32_t origin = e.header.xMin - e.lsb;
    const int32_t top = e.header.yMax + e.tsb;
    const int32_t xs[kPhantomCount] = { origin, origin + e.advance, 0, 0, origin, e.header.xMin, 0, 0 };
    const int32_t ys[kPhantomCount] = { 0, 0, top, top - e.advanceHeight, 0, 0, top, e.header.yMax };
    for (int32_t i = 0; i < kPhantomCount; ++i) {
        zone.fx[n + i] = xs[i];
        zone.fy[n + i] = ys[i];
        zone.onCurve[n + i] = 0;
    }
}

int32_t TrueTypeScaler::hintZone(TTZone& zone, int32_t n, const uint8_t* code, uint32_t length, bool composite)
{
    // The origin goes to a whole pixel, unhinted points with it; the phantom points are rounded.
    const int32_t shift = pixRound(zone.ux[n]) - zone.ux[n];
    // Example: an origin at 20 rounds to 0, so all unhinted points, phantom ones included, move by
    // -20.
    if (shift) {
        for (int32_t i = 0; i < n + kPhantomCount; ++i)
            zone.ux[i] += shift;
    }
    for (int32_t i = 0; i < n + kPhantomCount; ++i) {
        zone.x[i] = zone.ux[i];
        zone.y[i] = zone.uy[i];
        zone.touch[i] = 0;
    }
    // Each pair is rounded only along its own direction: x for the horizontal origin and advance,
    // y for the vertical ones.
    zone.x[n] = pixRound(zone.x[n]);
    zone.x[n + 1] = pixRound(zone.x[n + 1]);
    zone.y[n + 2] = pixRound(zone.y[n + 2]);
    zone.y[n + 3] = pixRound(zone.y[n + 3]);
    // Without a program the glyph still has its aligned origin and rounded advance, but
    // m_ranProgram is not set.
    if (length == 0)
        return 0;
    // The phantom points count as points while the program runs, so that it can move them and
    // thereby change the advance. The count is restored afterwards, on an error too.
    zone.pointCount = n + kPhantomCount;
    m_ranProgram = true;
    m_globals.composite = composite;
    // For a composite fx and fy hold pixel coordinates instead of font units, and this flag tells
    // the interpreter so.
    m_globals.useScaledOriginals = composite;
    int32_t error = runGlyphProgram(m_twilight, zone, code, length, m_globals, m_options);
    zone.pointCount = n;
    if (error == 0 && (m_globals.state.scanControl & 0x3FFF)) {
        const uint32_t control = m_globals.state.scanControl;
        const uint32_t threshold = control & 0xFF;
        // The low byte is a size limit: 0x110 is active up to 16 ppem, 0x1FF at every size. Bits
        // 0x200 and 0x400 activate it for rotated or stretched text. If none applies, the scan
        // type set earlier remains.
        const bool active = ((control & 0x100) && (threshold == 0xFF || m_globals.ppem <= threshold))
            || ((control & 0x200) && m_globals.rotated) || ((control & 0x400) && m_globals.stretched);
        if (active)
            m_scanType = m_globals.state.scanType;
    }
    return error;
}

// Loads one glyph, simple or composite, with its points starting at pointBase and its contours at
// contourBase in the shared zone. loadComposite calls back into it for each component.
int32_t TrueTypeScaler::loadElement(
    uint32_t glyph, int32_t depth, int32_t pointBase, int32_t contourBase, Element& element)
{
    TrueTypeFont& font = *m_font;
    GlyphCursor cursor;
    bool composite = false;
    bool simple = false;
    int32_t contourCount = 0;
    if (int32_t error = openGlyph(font, glyph, cursor, composite, simple, contourCount, element.header))
        return error;
    // From here on errors are carried along instead of returned at once, so that closeGlyph runs
    // for each glyph that was opened.
    int32_t error = horizontalMetrics(font, glyph, element.advance, element.lsb);
    if (!error)
        error = verticalMetrics(font, glyph, element.header.yMax, element.advanceHeight, element.tsb);
    if (!error) {
        // A glyph that is neither composite nor simple goes to loadSimple with 0 contours and
        // yields just its phantom points.
        if (composite)
            error = loadComposite(element, cursor, depth, pointBase, contourBase);
        else
            error = loadSimple(element, cursor, simple ? contourCount : 0, pointBase, contourBase);
    }
    closeGlyph(font, cursor);
    return error;
}

int32_t TrueTypeScaler::loadSimple(
    Element& element, GlyphCursor& cursor, int32_t contourCount, int32_t pointBase, int32_t contourBase)
{
    // A view starting at this glyph's first slot, so the indices below, and those its program
    // uses, begin at 0.
    TTZone zone = m_zone.after(pointBase, contourBase);
    SimpleGlyphOut out;
    out.onCurve = zone.onCurve;
    out.x = zone.fx;
    out.y = zone.fy;
    out.contourStarts = zone.starts;
    out.contourEnds = zone.ends;
    if (contourCount > 0) {
        if (int32_t error = decodeSimpleGlyph(cursor, m_font->maxp, contourCount, out, pointBase, contourBase))
            return error;
    } else {
        contourCount = 0;
    }
    const int32_t n = out.pointCount;
    buildPhantoms(zone, n, element);
    const InterpreterGlobals& g = m_globals;
    for (int32_t i = 0; i < n + kPhantomCount; ++i) {
        // Phantom points are scaled along with the real ones. x and y start out equal to the
        // unhinted values, which is the final result when hinting is off.
        zone.ux[i] = zone.x[i] = g.xScaler.apply(zone.fx[i]);
        zone.uy[i] = zone.y[i] = g.yScaler.apply(zone.fy[i]);
    }
    if (m_hinting) {
        zone.contourCount = contourCount;
        if (int32_t error = hintZone(zone, n, out.instructions, out.instructionLength, false))
            return error;
    }
    // Done after hinting, because the program needs contour indices relative to the glyph while
    // the outline needs them relative to the whole zone. With pointBase 40, a contour from 0 to 11
    // becomes 40 to 51.
    for (int32_t c = 0; c < contourCount; ++c) {
        zone.starts[c] = static_cast<uint16_t>(zone.starts[c] + pointBase);
        zone.ends[c] = static_cast<uint16_t>(zone.ends[c] + pointBase);
    }
    element.pointCount = n;
    element.contourCount = contourCount;
    for (int32_t i = 0; i < kPhantomCount; ++i) {
        element.phantomX[i] = zone.x[n + i];
        element.phantomY[i] = zone.y[n + i];
    }
    return 0;
}

int32_t TrueTypeScaler::loadComposite(
    Element& element, GlyphCursor& cursor, int32_t depth, int32_t pointBase, int32_t contourBase)
{
    const MaxProfile& maxp = m_font->maxp;
    // The root has depth 0, so a limit of 1 allows components but no composites among them. The
    // limit also ends the recursion when a glyph refers back to itself.
    const int32_t depthLimit = maxp.maxComponentDepth > 1 ? maxp.maxComponentDepth : 1;
    if (depth >= depthLimit)
        return kTTDepthLimit;
    const int32_t componentLimit = maxp.maxComponentElements > 3 ? maxp.maxComponentElements : 3;
    const InterpreterGlobals& g = m_globals;
    // The composite's own phantom points, scaled; a component with use-my-metrics replaces them.
    {
        // Uses the zone as scratch space, which is free at this moment: the first component is
        // written over it.
        TTZone scratch = m_zone.after(pointBase, contourBase);
        buildPhantoms(scratch, 0, element);
        for (int32_t i = 0; i < kPhantomCount; ++i) {
            element.phantomX[i] = g.xScaler.apply(scratch.fx[i]);
            element.phantomY[i] = g.yScaler.apply(scratch.fy[i]);
        }
    }
    int32_t points = 0;
    int32_t contours = 0;
    bool instructions = false;
    ComponentRecord component;
    int32_t count = 0;
    do {
        if (int32_t error = readComponent(cursor, component))
            return error;
        if (++count > componentLimit)
            return kTTDepthLimit;
        instructions = instructions || component.hasInstructions;
        Element child;
        // The component is fully loaded, and hinted by its own program, before it is transformed
        // and placed here. It lands directly behind the points gathered so far.
        if (int32_t error = loadElement(component.glyph, depth + 1, pointBase + points, contourBase + contours, child))
            return error;
        TTZone zone = m_zone.after(pointBase, contourBase);
        const int32_t first = points;
        const int32_t n = child.pointCount;
        if (component.hasScale) {
            for (int32_t i = first; i < first + n; ++i) {
                // Both old coordinates are saved first, since each new one depends on both. The
                // unhinted points get the same matrix, to stay in step with the hinted ones.
                const int32_t x = zone.x[i];
                const int32_t y = zone.y[i];
                zone.x[i] = fixedMul(x, component.xx) + fixedMul(y, component.yx);
                zone.y[i] = fixedMul(x, component.xy) + fixedMul(y, component.yy);
                const int32_t ux = zone.ux[i];
                const int32_t uy = zone.uy[i];
                zone.ux[i] = fixedMul(ux, component.xx) + fixedMul(uy, component.yx);
                zone.uy[i] = fixedMul(ux, component.xy) + fixedMul(uy, component.yy);
            }
        }
        int32_t dx = 0;
        int32_t dy = 0;
        // Places the component by making one of its points coincide with a point already loaded,
        // measured after scaling. A point number out of range falls back to point 0, and if either
        // side has no points there is no shift.
        if (component.anchorPoints) {
            const uint32_t parentPoint
                = component.parentPoint < static_cast<uint32_t>(first) ? component.parentPoint : 0;
            const uint32_t childPoint = component.childPoint < static_cast<uint32_t>(n) ? component.childPoint : 0;
            if (n > 0 && first > 0) {
                dx = zone.x[parentPoint] - zone.x[first + childPoint];
                dy = zone.y[parentPoint] - zone.y[first + childPoint];
            }
        } else {
            int32_t ox = component.dx;
            int32_t oy = component.dy;
            // The offset is scaled by the larger magnitude in each matrix row: with xx 0.5 and xy
            // 0, an offset of 100 units becomes 50.
            if (component.hasScale && component.scaledOffset) {
                const int32_t sx = static_cast<int32_t>(maxAbs(component.xx, component.xy));
                const int32_t sy = static_cast<int32_t>(maxAbs(component.yx, component.yy));
                if (sx != 0x10000 || sy != 0x10000) {
                    ox = fixedMul(ox, sx);
                    oy = fixedMul(oy, sy);
                }
            }
            dx = g.xScaler.apply(ox);
            dy = g.yScaler.apply(oy);
            // A whole-pixel shift keeps the component's hinted edges on the grid; unhinted
            // components keep the exact offset.
            if (component.roundToGrid && m_hinting) {
                dx = pixRound(dx);
                dy = pixRound(dy);
            }
        }
        if (dx || dy) {
            for (int32_t i = first; i < first + n; ++i) {
                zone.x[i] += dx;
                zone.y[i] += dy;
                zone.ux[i] += dx;
                zone.uy[i] += dy;
            }
        }
        // The phantom points are taken as the component's own loading left them, without its
        // matrix or shift. If several components carry the flag, the last one wins.
        if (component.useMyMetrics) {
            element.advance = child.advance;
            element.lsb = child.lsb;
            element.advanceHeight = child.advanceHeight;
            element.tsb = child.tsb;
            for (int32_t i = 0; i < kPhantomCount; ++i) {
                element.phantomX[i] = child.phantomX[i];
                element.phantomY[i] = child.phantomY[i];
            }
        }
        points += n;
        contours += child.contourCount;
    } while (component.more);

    element.pointCount = points;
    element.contourCount = contours;
    if (m_hinting) {
        const uint8_t* code = nullptr;
        uint32_t length = 0;
        // The instructions follow the last component record, which is where the cursor stands
        // after the loop. If they cannot be read the composite is not rejected: hintZone merely
        // aligns and rounds.
        if (instructions && readCompositeInstructions(cursor, code, length) != 0)
            length = 0;
        TTZone zone = m_zone.after(pointBase, contourBase);
        zone.contourCount = contours;
        // hintZone takes its starting positions from ux and uy, so the phantom points go there,
        // already scaled.
        for (int32_t i = 0; i < kPhantomCount; ++i) {
            zone.ux[points + i] = element.phantomX[i];
            zone.uy[points + i] = element.phantomY[i];
        }
        // The composite's program works on its hinted components: their points are its originals.
        for (int32_t i = 0; i < points; ++i) {
            zone.ux[i] = zone.x[i];
            zone.uy[i] = zone.y[i];
            zone.fx[i] = zone.x[i];
            zone.fy[i] = zone.y[i];
            zone.onCurve[i] &= 1;
        }
        for (int32_t c = 0; c < contours; ++c) {
            // loadSimple left these indices relative to the whole zone; the composite's program
            // needs them relative to its own first point.
            zone.starts[c] = static_cast<uint16_t>(zone.starts[c] - pointBase);
            zone.ends[c] = static_cast<uint16_t>(zone.ends[c] - pointBase);
        }
        int32_t error = hintZone(zone, points, code, length, true);
        // Restored before the error check, so the indices are relative to the zone again whether
        // or not the program succeeded.
        for (int32_t c = 0; c < contours; ++c) {
            zone.starts[c] = static_cast<uint16_t>(zone.starts[c] + pointBase);
            zone.ends[c] = static_cast<uint16_t>(zone.ends[c] + pointBase);
        }
        if (error)
            return error;
        // The program may have moved the phantom points; a parent with use-my-metrics, or
        // processGlyph for the root, reads them from the element.
        for (int32_t i = 0; i < kPhantomCount; ++i) {
            element.phantomX[i] = zone.x[points + i];
            element.phantomY[i] = zone.y[points + i];
        }
    }
    return 0;
}

} // namespace tapestry::fonts
