/*
 * Fits the horizontal stems of a glyph to the pixel grid and turns the result into a map from
 * character-space y to device y. buildBlueZones prepares the alignment zones for one scale.
 * HintMap::build then makes edges from the active stems, lets captureByZones place those that
 * touch a zone, inserts them in order and has adjustHints round the rest. An initial map supplies
 * starting positions for stems that no zone took. A non-initial build writes its device positions
 * back to the shared stem records, so later builds with other masks reuse them. init has to run
 * before build or map.
 */
#include "runtime/fonts/cff/HintMap.h"

#include "runtime/fonts/cff/CffFont.h"
#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/sfnt/FontError.h"

namespace tapestry::fonts {

namespace {

constexpr int32_t kHalf = 0x8000;

// Rounds to the nearest whole pixel, halves upward: 2.5 becomes 3.0 and -2.5 becomes -2.0.
int32_t roundFixed(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) + kHalf) & ~int64_t(0xFFFF)); }
// Distance up from the whole pixel below, for negative values too: -0.25 gives 0.75.
int32_t fraction(int32_t v) { return v & 0xFFFF; }

} // namespace

// ---- HintMask ----

bool HintMask::setCount(int32_t& errorWord, uint32_t n)
{
    // bytes has room for kMaxHintStems bits, so this test keeps byteCount inside the array. On
    // failure the mask keeps its former state.
    if (n > static_cast<uint32_t>(kMaxHintStems)) {
        setFontError(errorWord, 10, kModuleType2, kErrorEngineLimit);
        return false;
    }
    valid = true;
    // Stays set until HintMap::build has used the mask.
    isNew = true;
    bitCount = n;
    byteCount = (n + 7) / 8;
    return true;
}

void HintMask::setAll(int32_t& errorWord, uint32_t n)
{
    if (!setCount(errorWord, n))
        return;
    for (uint32_t i = 0; i < byteCount; ++i)
        bytes[i] = 0xFF;
    // Clears the padding after the last stem: for n = 11 the second byte becomes 0xFF << 5, that
    // is 0xE0. The test also skips n = 0, which has no last byte.
    if (n % 8)
        bytes[byteCount - 1] &= static_cast<uint8_t>(0xFF << (8 - n % 8));
}

// ---- Alignment zones ----

void buildBlueZones(BlueZones& z, const CffPrivate& p, const ZoneSetup& setup)
{
    z = BlueZones {};
    z.scale = setup.scale;
    z.blueScale = p.blueScale;
    z.blueFuzz = p.blueFuzz;
    z.blueShift = p.blueShift;
    // The limits allow 7 and 5 pairs, which together fill the 12 entries of zones.
    const int32_t n = p.blueCount < 14 ? p.blueCount : 14;
    const int32_t o = p.otherCount < 10 ? p.otherCount : 10;
    // makeEdge raises top edges by this same amount and leaves bottom edges alone, so top zones
    // need the offset to keep matching them.
    const int32_t twoDarkenY = saturate32(2 * static_cast<int64_t>(setup.darkenY));
    const int32_t unitsPerEm = static_cast<int32_t>(setup.unitsPerEm ? setup.unitsPerEm : 1000);
    int32_t emBottom = -120;
    int32_t emTop = 880;
    if (static_cast<int64_t>(setup.ascender) - setup.descender == unitsPerEm) {
        emBottom = setup.descender;
        emTop = setup.ascender;
    }
    emBottom = saturate32(static_cast<int64_t>(emBottom) << 16);
    emTop = saturate32(static_cast<int64_t>(emTop) << 16);
    const int32_t* bv = p.blueValues;
    // With language group 1 and no blue values, or two pairs lying wholly outside the em box, no
    // zones are made. Two locked edges at the borders of the em box stand in for them.
    if (p.languageGroup == 1
        && (n == 0 || (n == 4 && bv[0] < emBottom && bv[1] < emBottom && bv[2] > emTop && bv[3] > emTop))) {
        z.emBoxEdges = true;
        z.emBoxBottom.flags = HintEdge::kGhostBottom | HintEdge::kLocked | HintEdge::kSynthetic;
        z.emBoxBottom.cs = emBottom;
        // The rounded border moves outward by half a pixel: a bottom that scales to -2.4 lands on
        // -2.5, and a top at 17.6 lands on 18.5.
        z.emBoxBottom.ds = saturatingSub(roundFixed(fixedMul(emBottom, setup.scale)), kHalf);
        z.emBoxBottom.scale = setup.scale;
        z.emBoxTop.flags = HintEdge::kGhostTop | HintEdge::kLocked | HintEdge::kSynthetic;
        z.emBoxTop.cs = saturatingAdd(emTop, twoDarkenY);
        z.emBoxTop.ds = saturatingAdd(roundFixed(fixedMul(z.emBoxTop.cs, setup.scale)), kHalf);
        z.emBoxTop.scale = setup.scale;
        return;
    }
    for (int32_t i = 0; i + 1 < n; i += 2) {
        // An inverted pair is dropped without using up an entry.
        if (bv[i + 1] < bv[i])
            continue;
        BlueZones::Zone& zone = z.zones[z.count++];
        // Only the first pair is a bottom zone, whose flat edge is its top and whose overshoot
        // goes down. In the others the flat edge is the bottom and overshoot goes up.
        if (i == 0) {
            zone = BlueZones::Zone { bv[i], bv[i + 1], bv[i + 1], 0, true };
        } else {
            zone = BlueZones::Zone { saturatingAdd(bv[i], twoDarkenY), saturatingAdd(bv[i + 1], twoDarkenY),
                saturatingAdd(bv[i], twoDarkenY), 0, false };
        }
    }
    for (int32_t i = 0; i + 1 < o; i += 2)
        z.zones[z.count++] = BlueZones::Zone { p.otherBlues[i], p.otherBlues[i + 1], p.otherBlues[i + 1], 0, true };

    // One pixel in font units. A family value replaces a flat edge only when it is nearer than
    // this, so related fonts align at small sizes and keep their own heights at large ones. At
    // 0.02 pixels per unit the limit is 50 units.
    const int32_t pixel = fixedDiv(kFixedOne, setup.scale);
    for (int32_t k = 0; k < z.count; ++k) {
        BlueZones::Zone& zone = z.zones[k];
        int32_t best = pixel;
        if (zone.isBottom) {
            int32_t flat = zone.flat;
            for (int32_t i = 0; i + 1 < p.familyOtherCount; i += 2) {
                const int32_t diff = saturatingAbs(saturatingSub(zone.flat, p.familyOtherBlues[i + 1]));
                if (diff < best) {
                    best = diff;
                    flat = p.familyOtherBlues[i + 1];
                    if (diff == 0)
                        break;
                }
            }
            if (p.familyCount >= 2) {
                const int32_t diff = saturatingAbs(saturatingSub(zone.flat, p.familyBlues[1]));
                if (diff < best) {
                    best = diff;
                    flat = p.familyBlues[1];
                }
            }
            zone.flat = flat;
        } else if (p.familyCount > 2) {
            int32_t flat = zone.flat;
            for (int32_t i = 2; i + 1 < p.familyCount; i += 2) {
                // zone.flat already contains the darkening offset, so the family value needs it
                // before the two are compared.
                const int32_t bottom = saturatingAdd(p.familyBlues[i], twoDarkenY);
                const int32_t diff = saturatingAbs(saturatingSub(zone.flat, bottom));
                if (diff < best) {
                    best = diff;
                    flat = bottom;
                }
            }
            zone.flat = flat;
        }
    }
    int32_t tallest = 0;
    for (int32_t k = 0; k < z.count; ++k) {
        const int32_t height = saturatingSub(z.zones[k].top, z.zones[k].bottom);
        tallest = height > tallest ? height : tallest;
    }
    // Keeps suppression to scales at which even the tallest zone is under one pixel high. A zone
    // of 25 units limits blueScale to 0.04.
    if (tallest > 0 && fixedDiv(kFixedOne, tallest) < z.blueScale)
        z.blueScale = fixedDiv(kFixedOne, tallest);
    if (setup.scale < z.blueScale) {
        z.suppressOvershoot = true;
        // 39322 is 0.6 in 16.16, so the boost shrinks from 0.6 pixel towards 0 as the scale nears
        // blueScale; at half of blueScale it is 0.3. The cap below half a pixel keeps a flat edge
        // that is already on a whole pixel from being rounded off it.
        const int32_t boost = fixedMul(39322, saturatingSub(kFixedOne, fixedDiv(setup.scale, z.blueScale)));
        z.boost = setup.darkened ? 0 : boost < 0x7FFF ? boost : 0x7FFF;
    }
    for (int32_t k = 0; k < z.count; ++k) {
        BlueZones::Zone& zone = z.zones[k];
        const int32_t scaled = fixedMul(zone.flat, setup.scale);
        // The boost favours rounding outward: a top at 10.3 with a boost of 0.3 becomes 10.6 and
        // lands on 11 instead of 10.
        zone.deviceFlat = roundFixed(zone.isBottom ? saturatingSub(scaled, z.boost) : saturatingAdd(scaled, z.boost));
    }
}

int32_t captureByZones(const BlueZones& z, HintEdge& bottom, HintEdge& top)
{
    const int32_t fuzz = z.blueFuzz;
    const int32_t shift = z.blueShift;
    // The first zone that matches decides, and the stem is not tested against later ones.
    for (int32_t k = 0; k < z.count; ++k) {
        const BlueZones::Zone& zone = z.zones[k];
        HintEdge* captured = nullptr;
        int32_t target = 0;
        if (zone.isBottom && bottom.isBottom() && bottom.cs >= saturatingSub(zone.bottom, fuzz)
            && bottom.cs <= saturatingAdd(zone.top, fuzz)) {
            captured = &bottom;
            if (z.suppressOvershoot) {
                target = zone.deviceFlat;
            } else {
                target = roundFixed(bottom.ds);
                // An overshoot of at least blueShift has to stay visible, so the edge ends a full
                // pixel or more below the flat position. With deviceFlat at 0, an edge that rounds
                // to 0 goes to -1.
                if (saturatingSub(zone.top, bottom.cs) >= shift && target > saturatingSub(zone.deviceFlat, kFixedOne))
                    target = saturatingSub(zone.deviceFlat, kFixedOne);
            }
        } else if (!zone.isBottom && top.isTop() && top.cs >= saturatingSub(zone.bottom, fuzz)
            && top.cs <= saturatingAdd(zone.top, fuzz)) {
            captured = &top;
            if (z.suppressOvershoot) {
                target = zone.deviceFlat;
            } else {
                target = roundFixed(top.ds);
                if (saturatingSub(top.cs, zone.bottom) >= shift && target < saturatingAdd(zone.deviceFlat, kFixedOne))
                    target = saturatingAdd(zone.deviceFlat, kFixedOne);
            }
        }
        if (!captured)
            continue;
        // Both edges move by the same distance, which preserves the stem's device width. The
        // isValid test matters for ghost stems: lock() sets a flag, which would turn the absent
        // edge into a valid one.
        const int32_t move = saturatingSub(target, captured->ds);
        for (HintEdge* edge : { &bottom, &top }) {
            if (edge->isValid()) {
                edge->ds = saturatingAdd(edge->ds, move);
                edge->lock();
            }
        }
        return 1;
    }
    return 0;
}

// ---- HintMap ----

void HintMap::init(const HintContext* context, HintMap* initial, int32_t scale)
{
    // The map does not own either pointer. initial may be null; unlocked stems then start from cs
    // times the scale.
    m_context = context;
    m_initial = initial;
    m_valid = false;
    m_scale = scale;
    m_count = 0;
    m_lastIndex = 0;
}

// Returns one side of a stem, with flags left at 0 when the stem has no such side.
HintEdge HintMap::makeEdge(int32_t stemIndex, int32_t hintOrigin, bool bottom) const
{
    StemRecord& stem = (*m_context->hStems)[static_cast<uint32_t>(stemIndex)];
    const int64_t width = static_cast<int64_t>(stem.max) - stem.min;
    HintEdge edge;
    // These two widths mark ghost stems with a single edge. As max is min plus the width, a stem
    // at 21 with width -21 has its bottom edge at max = 0, while one at 700 with width -20 has its
    // top edge at min = 700.
    if (width == -21 * 65536) {
        if (bottom) {
            edge.cs = stem.max;
            edge.flags = HintEdge::kGhostBottom;
        }
    } else if (width == -20 * 65536) {
        if (!bottom) {
            edge.cs = stem.min;
            edge.flags = HintEdge::kGhostTop;
        }
    } else if (width < 0) {
        // Other negative widths describe a normal pair given top first, so min and max swap roles.
        edge.cs = bottom ? stem.max : stem.min;
        edge.flags = bottom ? HintEdge::kPairBottom : HintEdge::kPairTop;
    } else {
        edge.cs = bottom ? stem.min : stem.max;
        edge.flags = bottom ? HintEdge::kPairBottom : HintEdge::kPairTop;
    }
    if (!bottom)
        edge.cs = saturatingAdd(edge.cs, saturate32(2 * static_cast<int64_t>(m_context->darkenY)));
    edge.cs = saturatingAdd(edge.cs, hintOrigin);
    edge.scale = m_scale;
    edge.stemIndex = stemIndex;
    // An earlier build has placed this stem. Returning it locked at the same position keeps it
    // from shifting when the mask changes within a glyph.
    if (edge.isValid() && stem.used) {
        edge.ds = bottom ? stem.deviceMin : stem.deviceMax;
        edge.lock();
    } else {
        edge.ds = fixedMul(edge.cs, m_scale);
    }
    return edge;
}

int32_t HintMap::map(int32_t y)
{
    if (m_count == 0 || !m_context->hinted)
        return fixedMul(y, m_scale);
    // The search resumes at the segment found by the previous call, which is short when successive
    // points lie close together.
    int32_t k = m_lastIndex < m_count ? m_lastIndex : 0;
    while (k + 1 < m_count && m_edges[k + 1].cs <= y)
        ++k;
    while (k > 0 && m_edges[k].cs > y)
        --k;
    m_lastIndex = k;
    // No edge holds a slope for the part below the first one, so the plain scale is used there.
    if (y < m_edges[0].cs)
        return saturatingAdd(m_edges[0].ds, fixedMul(saturatingSub(y, m_edges[0].cs), m_scale));
    return saturatingAdd(m_edges[k].ds, fixedMul(saturatingSub(y, m_edges[k].cs), m_edges[k].scale));
}

void HintMap::insertHint(HintEdge bottom, HintEdge top)
{
    const bool pair = bottom.isValid() && top.isValid();
    if (!pair && !bottom.isValid() && !top.isValid())
        return;
    // A lone edge may arrive in either parameter; build passes its synthetic edges as top with an
    // empty bottom.
    HintEdge first = pair ? bottom : top.isValid() ? top : bottom;
    HintEdge last = pair ? top : first;
    int32_t i = 0;
    while (i < m_count && m_edges[i].cs <= first.cs)
        ++i;
    if (i < m_count) {
        // With a stem from 100 to 150 in place, one from 80 to 120 is refused here because it
        // would enclose the edge at 100. One from 110 to 130 is refused by the next test, since
        // the edge above it is a pair's top.
        if (pair && m_edges[i].cs < last.cs)
            return;
        if (m_edges[i].flags & HintEdge::kPairTop)
            return;
    }
    // Unlocked edges start where the initial map puts them, so they follow the shifts made by the
    // zones. A pair is mapped by its centre and keeps its width at the plain scale: centre 20.4
    // and width 3 give 18.9 and 21.9.
    if (m_initial && m_initial->m_valid && !first.isLocked()) {
        if (pair) {
            const int32_t mid = static_cast<int32_t>((static_cast<int64_t>(last.cs) + first.cs) / 2);
            const int32_t center = m_initial->map(mid);
            const int32_t half
                = fixedMul(static_cast<int32_t>((static_cast<int64_t>(last.cs) - first.cs) / 2), m_scale);
            first.ds = saturatingSub(center, half);
            last.ds = saturatingAdd(center, half);
        } else {
            first.ds = m_initial->map(first.cs);
            last = first;
        }
    }
    // Checked only now because the step above may have changed ds. Reversed device positions would
    // give a segment a negative slope.
    if (i > 0 && first.ds < m_edges[i - 1].ds)
        return;
    if (i < m_count && m_edges[i].ds < last.ds)
        return;
    const int32_t added = pair ? 2 : 1;
    if (m_count + added > kMaxEdges)
        return;
    for (int32_t k = m_count - 1; k >= i; --k)
        m_edges[k + added] = m_edges[k];
    m_edges[i] = first;
    if (pair)
        m_edges[i + 1] = last;
    m_count += added;
}

void HintMap::adjustHints()
{
    // edge is the upper index of the pair or single edge, and wanted is the distance it still has
    // to rise.
    struct SavedMove {
        int32_t edge;
        int32_t wanted;
    };
    SavedMove saved[kMaxEdges];
    int32_t savedCount = 0;
    for (int32_t i = 0; i < m_count;) {
        const bool pair = (m_edges[i].flags & HintEdge::kPairBottom) && i + 1 < m_count;
        const int32_t j = pair ? i + 1 : i;
        HintEdge& a = m_edges[i];
        HintEdge& b = m_edges[j];
        if (!a.isLocked() && !b.isLocked()) {
            auto upTo = [](int32_t v) { return fraction(v) == 0 ? 0 : kFixedOne - fraction(v); };
            const int32_t upA = upTo(a.ds);
            const int32_t upB = upTo(b.ds);
            // Smallest moves that put one of the two edges on a whole pixel. For edges at 3.3 and
            // 5.1, moveUp is 0.7 and moveDown is -0.1; with room on both sides the stem goes to
            // 3.2 and 5.0, its width unchanged.
            const int32_t moveUp = upA < upB ? upA : upB;
            const int32_t downA = -fraction(a.ds);
            const int32_t downB = -fraction(b.ds);
            const int32_t moveDown = downA > downB ? downA : downB;
            // At least half a pixel must remain to each neighbour. The one below has already had
            // its turn in this pass, the one above has not.
            const bool roomUp = j == m_count - 1
                || static_cast<int64_t>(m_edges[j + 1].ds) >= static_cast<int64_t>(b.ds) + moveUp + kHalf;
            const bool roomDown
                = i == 0 || static_cast<int64_t>(m_edges[i - 1].ds) <= static_cast<int64_t>(a.ds) + moveDown - kHalf;
            int32_t move = 0;
            bool save = false;
            if (roomUp && roomDown) {
                move = -moveDown < moveUp ? moveDown : moveUp;
            } else if (roomUp) {
                move = moveUp;
            } else if (roomDown) {
                move = moveDown;
                save = moveUp < -moveDown;
            } else {
                save = true;
            }
            // A blocked edge gets a second try, unless the next edge is locked and cannot make
            // way. From 3.6 without room above it drops to 3.0, and wanted becomes 0.4 + 0.6 =
            // 1.0, which would take it to 4.0.
            if (save && j + 1 < m_count && !m_edges[j + 1].isLocked() && savedCount < kMaxEdges)
                saved[savedCount++] = SavedMove { j, moveUp - move };
            a.ds = saturatingAdd(a.ds, move);
            if (pair)
                b.ds = saturatingAdd(b.ds, move);
        }
        auto rescale = [this](int32_t k) {
            // Edges with equal cs would lead to a division by zero, so the lower one keeps its
            // scale.
            if (k > 0 && m_edges[k].cs != m_edges[k - 1].cs)
                m_edges[k - 1].scale = fixedDiv(
                    saturatingSub(m_edges[k].ds, m_edges[k - 1].ds), saturatingSub(m_edges[k].cs, m_edges[k - 1].cs));
        };
        rescale(i);
        if (pair)
            rescale(j);
        i = j + 1;
    }
    // Runs from the highest saved edge down, so that raising one can open the gap needed by the
    // one beneath it.
    for (int32_t s = savedCount - 1; s >= 0; --s) {
        const int32_t j = saved[s].edge;
        const int32_t wanted = saved[s].wanted;
        if (static_cast<int64_t>(m_edges[j + 1].ds) >= static_cast<int64_t>(m_edges[j].ds) + wanted + kHalf) {
            m_edges[j].ds = saturatingAdd(m_edges[j].ds, wanted);
            if ((m_edges[j].flags & HintEdge::kPairTop) && j > 0)
                m_edges[j - 1].ds = saturatingAdd(m_edges[j - 1].ds, wanted);
        }
    }
}

void HintMap::build(int32_t& errorWord, HintMask& mask, int32_t hintOrigin, bool isInitial)
{
    TypedDynArray<StemRecord>& hStems = *m_context->hStems;
    const uint32_t hCount = hStems.count();
    const uint32_t total = hCount + (m_context->vStems ? m_context->vStems->count() : 0);
    // The fresh mask is invalid and therefore selects all stems. The initial map must exist before
    // insertHint asks it for positions below.
    if (!isInitial && m_initial && !m_initial->m_valid) {
        HintMask fresh;
        m_initial->build(errorWord, fresh, hintOrigin, true);
    }
    if (!mask.valid)
        mask.setAll(errorWord, total);
    if (!mask.valid)
        return;
    m_count = 0;
    m_lastIndex = 0;
    // A working copy records which stems still wait for insertion, while the caller's mask keeps
    // its bits.
    HintMask active = mask;
    const BlueZones* zones = m_context->zones;
    if (zones && zones->emBoxEdges) {
        insertHint(HintEdge {}, zones->emBoxBottom);
        insertHint(HintEdge {}, zones->emBoxTop);
    }
    const uint32_t bits = hCount < active.bitCount ? hCount : active.bitCount;
    for (uint32_t i = 0; i < bits; ++i) {
        if (!active.isSet(i))
            continue;
        HintEdge bottom = makeEdge(static_cast<int32_t>(i), hintOrigin, true);
        HintEdge top = makeEdge(static_cast<int32_t>(i), hintOrigin, false);
        // Stems with a fixed position go in first, because insertHint resolves a conflict in
        // favour of what is already there. The bit is cleared even after a refusal, so the stem is
        // not tried again.
        if (bottom.isLocked() || top.isLocked() || (zones && captureByZones(*zones, bottom, top))) {
            insertHint(bottom, top);
            active.clear(i);
        }
    }
    if (isInitial) {
        bool allAbove = true;
        bool allBelow = true;
        for (int32_t k = 0; k < m_count; ++k) {
            allAbove = allAbove && m_edges[k].cs > 0;
            allBelow = allBelow && m_edges[k].cs < 0;
        }
        // When no edge lies at zero and none lie on both sides of it, a locked edge from 0 to 0
        // anchors the map at the origin.
        if (m_count == 0 || allAbove || allBelow) {
            HintEdge origin;
            origin.flags = HintEdge::kGhostBottom | HintEdge::kLocked | HintEdge::kSynthetic;
            origin.scale = m_scale;
            insertHint(HintEdge {}, origin);
        }
    } else {
        for (uint32_t i = 0; i < bits; ++i)
            if (active.isSet(i))
                insertHint(makeEdge(static_cast<int32_t>(i), hintOrigin, true),
                    makeEdge(static_cast<int32_t>(i), hintOrigin, false));
    }
    adjustHints();
    if (!isInitial) {
        for (int32_t k = 0; k < m_count; ++k) {
            const HintEdge& edge = m_edges[k];
            // Synthetic edges carry the default stemIndex 0 and would otherwise overwrite the
            // first stem's record.
            if ((edge.flags & HintEdge::kSynthetic) || static_cast<uint32_t>(edge.stemIndex) >= hCount)
                continue;
            StemRecord& stem = hStems[static_cast<uint32_t>(edge.stemIndex)];
            if (edge.isTop())
                stem.deviceMax = edge.ds;
            else
                stem.deviceMin = edge.ds;
            // From here on makeEdge returns this stem locked. Initial builds skip this step, so
            // their positions stay provisional.
            stem.used = 1;
        }
    }
    m_valid = true;
    mask.isNew = false;
}

} // namespace tapestry::fonts
