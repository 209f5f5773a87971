// The TrueType instructions on points: moves to distances and to the control values, shifts,
// interpolation, alignment, intersections, flips, measures, the untouched points' interpolation
// and deltas.
#include "runtime/fonts/truetype/TrueTypeExecution.h"

#include <utility>

namespace tapestry::fonts::hinting {

namespace {

// Compares addresses, not contents, so it holds for zones reached through the context's own zone
// pointers; a copy of the twilight zone would count as a glyph zone. The distance helpers and the
// instructions that place twilight points all branch on it.
bool isTwilight(const TTExecContext& c, const TTZone* zone) { return zone == &c.zones[0]; }

// IUP, SHC and SHZ work on any zone in a glyph program, on the twilight zone only in the
// pre-program, and not at all in the font program.
bool zoneWorkAllowed(const TTExecContext& c, bool twilight)
{
    return c.g->programKind == 2 || (c.g->programKind == 0 && twilight);
}

// The unhinted distance between two points, measured as MDRP measures it.
int32_t originalDistance(TTExecContext& c, const TTZone& za, int32_t a, const TTZone& zb, int32_t b)
{
    const InterpreterGlobals& g = *c.g;
    // One twilight point is enough to switch both operands to the scaled originals, because a
    // difference makes sense only when both coordinates are in the same units.
    if (isTwilight(c, &za) || isTwilight(c, &zb) || g.useScaledOriginals)
        return c.dualProject(c, za.ux[a] - zb.ux[b], za.uy[a] - zb.uy[b]);
    const int32_t dx = za.fx[a] - zb.fx[b];
    const int32_t dy = za.fy[a] - zb.fy[b];
    // With one scale for both axes the projection can come first and the scaling once at the end,
    // which rounds the distance a single time. With different scales each axis has to be scaled
    // before the projection mixes them.
    if (g.uniformScale)
        return g.largerScaler.apply(c.dualProject(c, dx, dy));
    return c.dualProject(c, g.xScaler.apply(dx), g.yScaler.apply(dy));
}

// The unhinted distance IP interpolates with: as originalDistance, but font-unit distances under
// uniform scaling stay unscaled (only their ratio counts; scaling each first would round it).
int32_t interpolationDistance(TTExecContext& c, const TTZone& za, int32_t a, const TTZone& zb, int32_t b)
{
    const InterpreterGlobals& g = *c.g;
    // Apart from the last case, these are the conditions under which originalDistance has no
    // font-unit distance to offer. With unequal axis scales the unscaled projection would not be
    // proportional to the scaled one, so the ratio IP needs would be wrong.
    if (isTwilight(c, &za) || isTwilight(c, &zb) || g.useScaledOriginals || !g.uniformScale)
        return originalDistance(c, za, a, zb, b);
    return c.dualProject(c, za.fx[a] - zb.fx[b], za.fy[a] - zb.fy[b]);
}

// a x b / d rounded half away from zero (64-bit, saturated); d must not be 0.
int32_t mulDivAway(int32_t a, int32_t b, int32_t d)
{
    // Works on magnitudes and puts the sign back last, so that halves go away from zero on both
    // sides: 5 x 3 / 2 gives (15 + 1) / 2 = 8, and -5 x 3 / 2 gives -8. Widening d before negating
    // it keeps the smallest 32-bit value valid.
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (d < 0);
    const int64_t magnitude = product < 0 ? -product : product;
    const int64_t divisor = d < 0 ? -static_cast<int64_t>(d) : d;
    const int64_t quotient = (magnitude + divisor / 2) / divisor;
    return saturate32(negative ? -quotient : quotient);
}

// Signed distance from b to a in the current, partly hinted outline, along the projection vector.
// The order of the arguments sets the sign, so the moving instructions pass the point to be moved
// first and the reference second, then move by wanted minus current.
int32_t currentProjection(TTExecContext& c, const TTZone& za, int32_t a, const TTZone& zb, int32_t b)
{
    return c.project(c, za.x[a] - zb.x[b], za.y[a] - zb.y[b]);
}

// Raises the grid-anchoring flag when the projection has a component on an axis without oversampling.
void anchorFlag(TTExecContext& c)
{
    // With xFactor 4 and yFactor 1, a projection purely along x leaves the flag alone, while one
    // with a y component raises it. The flag is added to the result and not taken back here.
    if ((c.pv[0] && c.xFactor == 1) || (c.pv[1] && c.yFactor == 1))
        c.resultFlags |= kTTGridAnchored;
}

// Raises the flag when a glyph program positions points against one of the first two phantom
// points, which follow the outline's last point: with a last contour ending at 19, rp0 must be 20
// or 21. It reads rp0, so callers run it before they give rp0 a new value.
void anchorFlagAtPhantom(TTExecContext& c)
{
    if (c.g->programKind != 2 || isTwilight(c, c.zp0))
        return;
    const TTZone& zone = c.zones[1];
    // The count is checked first because it indexes the contour ends on the next step; an empty
    // glyph would read before the array.
    if (zone.contourCount <= 0 || zone.contourCount > c.g->maxp->maxContours)
        return;
    const int32_t last = zone.ends[zone.contourCount - 1];
    if (c.rp0 == last + 1 || c.rp0 == last + 2)
        anchorFlag(c);
}

// On the fractional grid the stored minimum shrinks by 16, so the default 64 becomes 4. The cut-in
// tests reach the same scale the other way round, by multiplying the difference by 16.
int32_t minimumDistance(const TTExecContext& c)
{
    const int32_t m = c.g->state.minimumDistance;
    return fractionalGrid(c) ? m / 16 : m;
}

// Compensation added away from zero without rounding; 0 if that flips the sign.
int32_t compensate(int32_t distance, int32_t compensation)
{
    // A distance of 10 with compensation -12 would become -2 and yields 0; a distance of -10 with
    // the same compensation would become 2 and also yields 0. The sum is taken in 64 bits so that
    // saturation, not wraparound, handles the extremes.
    if (distance >= 0) {
        const int64_t r = static_cast<int64_t>(distance) + compensation;
        return r < 0 ? 0 : saturate32(r);
    }
    const int64_t r = static_cast<int64_t>(distance) - compensation;
    return r > 0 ? 0 : saturate32(r);
}

// Keeps a distance from falling below the minimum, on the side given by the unhinted distance and
// not by the rounded one. With a minimum of 64, an original of 20 rounded to 0 becomes 64, and an
// original of -20 rounded to 0 becomes -64. An original of 0 counts as positive.
int32_t applyMinimum(const TTExecContext& c, int32_t original, int32_t distance)
{
    const int32_t minimum = minimumDistance(c);
    if (original >= 0) {
        if (distance < minimum)
            distance = minimum;
    } else if (distance > -minimum) {
        distance = -minimum;
    }
    return distance;
}

// The loop's point count, checked against the stack; -1 when the instruction must stop.
int32_t loopCount(TTExecContext& c, int32_t extra)
{
    // The context stores the repeat count less one, so a stored 4 means five points and resetting
    // to 0 means one. The reset comes before the stack check, so the count never carries over to
    // the next instruction. Callers have to tell 0, nothing to do, from -1, stop the program.
    const int32_t count = c.loop + 1;
    c.loop = 0;
    if (count <= 0)
        return 0;
    if (!need(c, count + extra, 0))
        return -1;
    return count;
}

// The displacement of the reference point of SHP, SHC and SHZ, along the freedom vector.
bool referenceShift(TTExecContext& c, uint8_t op, TTZone*& zone, int32_t& point, int32_t& dx, int32_t& dy)
{
    // The opcode's low bit picks the reference: rp1 in zp0 when set, rp2 in zp1 when clear. Zone
    // and point are handed back so that SHC and SHZ can leave the reference itself out of the
    // shift.
    if (op & 1) {
        zone = c.zp0;
        point = c.rp1;
    } else {
        zone = c.zp1;
        point = c.rp2;
    }
    if (!pointValid(c, *zone, point))
        return false;
    // The displacement is how far hinting has carried the point from its scaled original, measured
    // along the projection vector; freedomShift then turns that length into x and y parts.
    const int32_t d = c.project(c, zone->x[point] - zone->ux[point], zone->y[point] - zone->uy[point]);
    freedomShift(c, d, dx, dy);
    return true;
}

// Moves a point by a ready-made displacement, axis by axis. An axis on which the freedom vector
// has no component is neither moved nor marked. Touch bit 1 stands for x and bit 2 for y, the same
// bits IUP tests, so passing false for touch leaves the point open to a later IUP.
void shiftPoint(TTExecContext& c, TTZone& zone, int32_t p, int32_t dx, int32_t dy, bool touch)
{
    if (c.fv[0]) {
        zone.x[p] = saturate32(static_cast<int64_t>(zone.x[p]) + dx);
        if (touch)
            zone.touch[p] |= 1;
    }
    if (c.fv[1]) {
        zone.y[p] = saturate32(static_cast<int64_t>(zone.y[p]) + dy);
        if (touch)
            zone.touch[p] |= 2;
    }
}

// IUP along one axis.
struct IupAxis {
    // The only array written; touched entries hold the hinted positions, and the untouched ones
    // are replaced.
    int32_t* current;
    // Scaled positions before hinting, in the units of current, so that the difference of the two
    // is a point's shift.
    const int32_t* unhinted;
    // Coordinates used for ordering and for ratios alone, which is why they may be font units
    // while the other two arrays are scaled.
    const int32_t* reference;
};

// Gives untouched points a position from two touched ones. Points outside the pair take the shift
// of the nearer end, and points between are spread in proportion. With reference 0 and 1000 hinted
// to 0 and 704, a point at reference 500 gets (500 + 500 x 704) / 1000 = 352.
void interpolateRange(const IupAxis& a, int32_t from, int32_t to, int32_t lowRef, int32_t highRef)
{
    // lowRef and highRef are touched points; from..to the untouched points between them.
    int32_t lo = lowRef;
    int32_t hi = highRef;
    // Contour order says nothing about which point lies lower on the axis, so the two ends are
    // sorted by coordinate. After this refSpan cannot be negative.
    if (a.reference[lo] > a.reference[hi])
        std::swap(lo, hi);
    const int32_t refLo = a.reference[lo];
    const int32_t refHi = a.reference[hi];
    const int32_t unLo = a.unhinted[lo];
    const int32_t unHi = a.unhinted[hi];
    const int32_t shiftLo = a.current[lo] - unLo;
    const int32_t shiftHi = a.current[hi] - unHi;
    const int32_t refSpan = refHi - refLo;
    const int32_t span = a.current[hi] - a.current[lo];
    for (int32_t p = from; p <= to; ++p) {
        const int32_t un = a.unhinted[p];
        // Both ends share a reference coordinate, so there is no ratio to form and a division
        // would be by zero; the points just follow the first end's shift.
        if (refSpan == 0) {
            a.current[p] = un + shiftLo;
            continue;
        }
        if (un <= unLo) {
            a.current[p] = un + shiftLo;
        } else if (un >= unHi) {
            a.current[p] = un + shiftHi;
        } else {
            const int32_t offset = a.reference[p] - refLo;
            int32_t value;
            // With both factors no larger than 0x7FFF in size the product is at most 1073676289,
            // which leaves room for the added half span in 32 bits. Larger values go through a
            // fixed-point ratio instead.
            if (refSpan > 0x7FFF || span > 0x7FFF || span < -0x7FFF || offset > 0x7FFF)
                value = fixedMul(offset, fixedDiv(span, refSpan));
            else
                value = (refSpan / 2 + offset * span) / refSpan;
            a.current[p] = a.current[lo] + value;
        }
    }
}

} // namespace

// Makes a point the new reference, rounding its position first if the opcode's low bit is set.
// Without rounding the distance stays 0, but the move is still made because MDAP has to touch the
// point.
const uint8_t* opMdap(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp0, p))
        return c.codeEnd;
    int32_t distance = 0;
    if (op & 1) {
        const int32_t position = c.project(c, c.zp0->x[p], c.zp0->y[p]);
        distance = roundState(c, position, 0) - position;
    }
    c.move(c, *c.zp0, p, distance);
    c.rp0 = c.rp1 = p;
    anchorFlag(c);
    return ip;
}

const uint8_t* opMiap(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    // The control value's index lies on top of the stack, with the point number under it.
    const int32_t index = pop(c);
    const int32_t p = pop(c);
    if (index < 0 || index >= c.g->cvtCount)
        return fail(c, kTTCvtRange);
    if (!pointValid(c, *c.zp0, p))
        return c.codeEnd;
    int32_t distance = c.readCvt(c, static_cast<uint32_t>(index));
    TTZone& zone = *c.zp0;
    // A twilight point has no outline of its own, so the control value, laid out along the
    // projection vector, becomes both its original and its current position. With the vector on
    // the x axis, a value of 128 puts the point at (128, 0).
    if (isTwilight(c, c.zp0)) {
        zone.ux[p] = zone.x[p] = mul14(distance, c.pv[0]);
        zone.uy[p] = zone.y[p] = mul14(distance, c.pv[1]);
    }
    // Measured after the twilight placement, so for such a point the final move covers just what
    // rounding and the cut-in change.
    const int32_t position = c.project(c, zone.x[p], zone.y[p]);
    if (op & 1) {
        const int64_t scale = fractionalGrid(c) ? 16 : 1;
        int64_t delta = static_cast<int64_t>(distance) - position;
        if (delta < 0)
            delta = -delta;
        // A control value too far from where the outline puts the point is dropped in favour of
        // the point's own position. With the default cut-in of 68, a value of 200 against a
        // position of 120 differs by 80, so 120 is rounded. On the fractional grid the difference
        // counts 16 times.
        if (delta * scale > c.g->state.controlValueCutIn)
            distance = position;
        distance = roundState(c, distance, 0);
    }
    c.move(c, zone, p, distance - position);
    c.rp0 = c.rp1 = p;
    anchorFlag(c);
    return ip;
}

// Places a point at its unhinted distance from rp0, adjusted as the opcode's bits ask: the low two
// choose the compensation, 4 rounds, 8 applies the minimum distance and 16 makes the point the new
// rp0.
const uint8_t* opMdrp(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp1, p) || !pointValid(c, *c.zp0, c.rp0))
        return c.codeEnd;
    const TTGraphicsState& s = c.g->state;
    int32_t original = originalDistance(c, *c.zp1, p, *c.zp0, c.rp0);
    // A cut-in of 0 turns the single width off. With a cut-in of 10 and a width of 100, a distance
    // of 95 snaps to 100, while 90 stays, since the comparison is strict.
    if (s.singleWidthCutIn != 0) {
        const int32_t width = singleWidth(c);
        const int32_t difference = original >= width ? original - width : width - original;
        if (difference < s.singleWidthCutIn)
            original = original >= 0 ? width : -width;
    }
    const int32_t compensation = c.g->compensation[op & 3];
    int32_t distance = (op & 4) ? roundState(c, original, compensation) : compensate(original, compensation);
    if (op & 8)
        distance = applyMinimum(c, original, distance);
    // Has to precede the update of rp0 below, as it tests the reference this distance was measured
    // from.
    anchorFlagAtPhantom(c);
    const int32_t current = currentProjection(c, *c.zp1, p, *c.zp0, c.rp0);
    c.move(c, *c.zp1, p, distance - current);
    // rp1 takes the old reference, so it is set before bit 16 may replace rp0 with the moved
    // point.
    c.rp1 = c.rp0;
    c.rp2 = p;
    if (op & 16)
        c.rp0 = p;
    return ip;
}

// Like MDRP, but the wanted distance comes from a control value, which gives way to the outline's
// own distance when the two differ too much. The steps depend on their order: single width,
// twilight placement, sign flip, cut-in, rounding, minimum, then the move. The opcode's bits mean
// the same as in MDRP.
const uint8_t* opMirp(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    const int32_t index = pop(c);
    const int32_t p = pop(c);
    if (index < 0 || index >= c.g->cvtCount)
        return fail(c, kTTCvtRange);
    if (!pointValid(c, *c.zp1, p) || !pointValid(c, *c.zp0, c.rp0))
        return c.codeEnd;
    const TTGraphicsState& s = c.g->state;
    // Kept as a local because the rest of the method needs the old reference after the context's
    // reference points begin to change.
    const int32_t rp0 = c.rp0;
    c.rp1 = rp0;
    c.rp2 = p;
    TTZone& zone = *c.zp1;
    TTZone& reference = *c.zp0;
    const bool fine = fractionalGrid(c);
    const int64_t cutScale = fine ? 16 : 1;
    const bool cutInWithoutRounding = fine && !(c.patches & kMirpNoCutIn);
    const int32_t compensation = c.g->compensation[op & 3];
    int32_t cvt;
    int32_t original;
    // Value 1 works on x alone and 2 on y, subtracting coordinates directly instead of calling the
    // projection. The single-width substitution and the twilight placement belong to the general
    // branch, so a change to either does not reach this one.
    if (c.axisFastPath) {
        const bool x = c.axisFastPath == 1;
        cvt = static_cast<uint32_t>(index) < c.g->cvtCount ? c.g->cvt[index] : 0;
        original = x ? zone.ux[p] - reference.ux[rp0] : zone.uy[p] - reference.uy[rp0];
    } else {
        cvt = c.readCvt(c, static_cast<uint32_t>(index));
        if (s.singleWidthCutIn != 0) {
            const int32_t width = singleWidth(c);
            const int32_t difference = cvt >= width ? cvt - width : width - cvt;
            if (difference < s.singleWidthCutIn)
                cvt = cvt >= 0 ? width : -width;
        }
        // The point is created at the control distance from the reference's original position, not
        // its hinted one. This comes before the original distance is read, which would otherwise
        // be taken from the point's old coordinates.
        if (isTwilight(c, c.zp1)) {
            zone.ux[p] = zone.x[p] = reference.ux[rp0] + mul14(cvt, c.pv[0]);
            zone.uy[p] = zone.y[p] = reference.uy[rp0] + mul14(cvt, c.pv[1]);
        }
        original = c.dualProject(c, zone.ux[p] - reference.ux[rp0], zone.uy[p] - reference.uy[rp0]);
    }
    // Gives the control value the direction of the outline: 100 against an original of -90 becomes
    // -100. Done after the cut-in test, the difference would be 190 instead of 10 and the control
    // value would be thrown away.
    if (s.autoFlip && ((cvt < 0) != (original < 0)))
        cvt = -cvt;
    int32_t distance;
    if (op & 4) {
        int64_t delta = static_cast<int64_t>(cvt) - original;
        if (delta < 0)
            delta = -delta;
        if (delta * cutScale > s.controlValueCutIn)
            cvt = original;
        // The fast path calls grid rounding directly, which matches the general path only while
        // the round state is round-to-grid.
        distance = c.axisFastPath ? roundToGrid(c, cvt, compensation) : roundState(c, cvt, compensation);
    } else {
        // Without the rounding bit the cut-in is normally not applied; it is here on the
        // fractional grid, unless the font's patch flag turns it off.
        if (cutInWithoutRounding) {
            int64_t delta = static_cast<int64_t>(cvt) - original;
            if (delta < 0)
                delta = -delta;
            if (delta * cutScale > s.controlValueCutIn)
                cvt = original;
        }
        distance = compensate(cvt, compensation);
    }
    // The direction comes from the outline's distance, so the minimum still points the right way
    // when the control value was rounded to 0.
    if (op & 8)
        distance = applyMinimum(c, original, distance);
    anchorFlagAtPhantom(c);
    // A known font's program moves nothing with this instruction at small sizes.
    const bool skip = c.g->ppem <= 10 && op == 0xE4 && c.codeEnd - c.codeStart == 231 && ip - 1 - c.codeStart == 177
        && !c.axisFastPath;
    // Skipping affects the move alone: rp1 and rp2 are already set, and rp0 still follows bit 16,
    // so later instructions see the usual reference points.
    if (!skip) {
        // Reference plus distance is the same place as a move by distance minus current. Since
        // move is not called here, the touch bit has to be set by hand or IUP would overwrite the
        // point.
        if (c.axisFastPath == 1) {
            zone.x[p] = saturate32(static_cast<int64_t>(reference.x[rp0]) + distance);
            zone.touch[p] |= 1;
        } else if (c.axisFastPath == 2) {
            zone.y[p] = saturate32(static_cast<int64_t>(reference.y[rp0]) + distance);
            zone.touch[p] |= 2;
        } else {
            const int32_t current = currentProjection(c, zone, p, reference, rp0);
            c.move(c, zone, p, distance - current);
        }
    }
    if (op & 16)
        c.rp0 = p;
    return ip;
}

// Sets a point at an exact distance from rp0, taken from the stack, with no rounding, cut-in or
// minimum.
const uint8_t* opMsirp(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    const int32_t distance = pop(c);
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp1, p) || !pointValid(c, *c.zp0, c.rp0))
        return c.codeEnd;
    TTZone& zone = *c.zp1;
    if (isTwilight(c, c.zp1)) {
        zone.ux[p] = zone.x[p] = c.zp0->ux[c.rp0] + mul14(distance, c.pv[0]);
        zone.uy[p] = zone.y[p] = c.zp0->uy[c.rp0] + mul14(distance, c.pv[1]);
    }
    // The twilight placement above starts from the reference's original position, while this
    // measures from its current one. Along x, with the reference at 100 originally and 110 now, a
    // distance of 50 puts the point at 150; current is then 40, and a move of 10 brings it to 160.
    const int32_t current = currentProjection(c, zone, p, *c.zp0, c.rp0);
    c.move(c, zone, p, distance - current);
    c.rp1 = c.rp0;
    c.rp2 = p;
    if (op & 1)
        c.rp0 = p;
    return ip;
}

const uint8_t* opShp(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    const int32_t count = loopCount(c, 0);
    if (count < 0)
        return c.codeEnd;
    if (count == 0)
        return ip;
    TTZone* zone = nullptr;
    int32_t point = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    // Worked out once before the loop, so every listed point gets the same shift even if the
    // reference point is itself in the list and moves on the way. Points shifted before an invalid
    // number stay shifted.
    if (!referenceShift(c, op, zone, point, dx, dy))
        return c.codeEnd;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = pop(c);
        if (!pointValid(c, *c.zp2, p))
            return c.codeEnd;
        shiftPoint(c, *c.zp2, p, dx, dy, true);
    }
    return ip;
}

const uint8_t* opShc(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t contour = pop(c);
    if (!zoneWorkAllowed(c, isTwilight(c, c.zp2)))
        return fail(c, kTTNeedsGlyphZone);
    TTZone* zone = nullptr;
    int32_t point = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    if (!referenceShift(c, op, zone, point, dx, dy))
        return c.codeEnd;
    TTZone& target = *c.zp2;
    if (contour < 0 || contour >= target.contourCount)
        return fail(c, kTTContourRange);
    // The reference already carries the displacement and would otherwise get it twice. The zone is
    // compared as well as the number, because the same number in the other zone is a different
    // point.
    for (int32_t p = target.starts[contour]; p <= target.ends[contour] && p < target.pointCount; ++p)
        if (!(zone == &target && p == point))
            shiftPoint(c, target, p, dx, dy, true);
    return ip;
}

const uint8_t* opShz(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t number = pop(c);
    if (number < 0 || number > 1)
        return fail(c, kTTZoneNumber);
    // The zone comes from the stack and not from zp2, so the permission is tested on that number.
    if (!zoneWorkAllowed(c, number == 0))
        return fail(c, kTTNeedsGlyphZone);
    TTZone* zone = nullptr;
    int32_t point = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    if (!referenceShift(c, op, zone, point, dx, dy))
        return c.codeEnd;
    TTZone& target = c.zones[number];
    // Besides there being nothing to shift, this keeps the reads of the first start and the last
    // end inside their arrays.
    if (target.contourCount <= 0)
        return ip;
    // In the glyph zone the shift stops at the last contour's end, so the phantom points stay
    // where they are; in the twilight zone it runs to the last point.
    const int32_t last = number == 0 ? target.pointCount - 1 : target.ends[target.contourCount - 1];
    // The points are moved without being touched, so a later IUP on an axis recomputes them from
    // their originals wherever the contour has a touched point.
    for (int32_t p = target.starts[0]; p <= last && p < target.pointCount; ++p)
        if (!(zone == &target && p == point))
            shiftPoint(c, target, p, dx, dy, false);
    return ip;
}

const uint8_t* opShpix(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    const int32_t count = c.loop + 1;
    c.loop = 0;
    // loopCount is not used because the amount lies above the points and has to be popped even
    // when the count is 0 or less.
    if (!need(c, (count > 0 ? count : 0) + 1, 0))
        return c.codeEnd;
    const int32_t amount = pop(c);
    // The amount follows the freedom vector directly, with no projection, and each part is then
    // scaled by its axis's ratio.
    int32_t dx = fixedMul(mul14(amount, c.fv[0]), c.g->xRatio);
    int32_t dy = fixedMul(mul14(amount, c.fv[1]), c.g->yRatio);
    // These patches cancel or limit the shift, but the points are still popped, checked and
    // touched. In the y-only case a shift beyond one pixel is dropped and not clamped: 64 is kept,
    // 65 becomes 0.
    if (c.patches & kShpixNone) {
        dx = dy = 0;
    } else if (c.patches & kShpixYOnly) {
        dx = 0;
        if (dy < -64 || dy > 64)
            dy = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = pop(c);
        if (!pointValid(c, *c.zp2, p))
            return c.codeEnd;
        if (c.fv[0]) {
            c.zp2->x[p] = saturate32(static_cast<int64_t>(c.zp2->x[p]) + dx);
            c.zp2->touch[p] |= 1;
        }
        if (c.fv[1]) {
            c.zp2->y[p] = saturate32(static_cast<int64_t>(c.zp2->y[p]) + dy);
            c.zp2->touch[p] |= 2;
        }
    }
    return ip;
}

const uint8_t* opIp(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    const int32_t count = loopCount(c, 0);
    if (count < 0)
        return c.codeEnd;
    if (count == 0)
        return ip;
    if (!pointValid(c, *c.zp0, c.rp1) || !pointValid(c, *c.zp1, c.rp2))
        return c.codeEnd;
    // Both ranges are fixed before the loop, so moving a listed point cannot change the ratio for
    // those after it. With an original range of 1000 and a current one of 640, a point originally
    // 250 from rp1 is wanted at 250 x 640 / 1000 = 160.
    const int32_t originalRange = interpolationDistance(c, *c.zp1, c.rp2, *c.zp0, c.rp1);
    const int32_t currentRange = currentProjection(c, *c.zp1, c.rp2, *c.zp0, c.rp1);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = pop(c);
        if (!pointValid(c, *c.zp2, p))
            return c.codeEnd;
        const int32_t current = currentProjection(c, *c.zp2, p, *c.zp0, c.rp1);
        int32_t wanted;
        // When the reference points coincide in the original there is no ratio to apply. The point
        // then keeps its unhinted distance from rp1, which must be the scaled one, since no ratio
        // would convert font units here.
        if (originalRange != 0)
            wanted = mulDivAway(interpolationDistance(c, *c.zp2, p, *c.zp0, c.rp1), currentRange, originalRange);
        else
            wanted = originalDistance(c, *c.zp2, p, *c.zp0, c.rp1);
        c.move(c, *c.zp2, p, wanted - current);
    }
    return ip;
}

// Moves each listed point by the negative of its distance from rp0, which brings that distance
// along the projection vector to 0.
const uint8_t* opAlignrp(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    const int32_t count = loopCount(c, 0);
    if (count < 0)
        return c.codeEnd;
    if (count == 0)
        return ip;
    if (!pointValid(c, *c.zp0, c.rp0))
        return c.codeEnd;
    anchorFlagAtPhantom(c);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = pop(c);
        if (!pointValid(c, *c.zp1, p))
            return c.codeEnd;
        const int32_t distance = currentProjection(c, *c.zp1, p, *c.zp0, c.rp0);
        c.move(c, *c.zp1, p, -distance);
    }
    return ip;
}

const uint8_t* opAlignpts(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    const int32_t p2 = pop(c);
    const int32_t p1 = pop(c);
    if (!pointValid(c, *c.zp1, p2) || !pointValid(c, *c.zp0, p1))
        return c.codeEnd;
    const int32_t d = currentProjection(c, *c.zp1, p2, *c.zp0, p1);
    // The halves are split so that they always add up to d: for 5 the points move by 2 and -3, for
    // -5 by -3 and 2. Halving both separately would leave odd distances one unit apart.
    c.move(c, *c.zp0, p1, d >> 1);
    c.move(c, *c.zp1, p2, (d >> 1) - d);
    return ip;
}

// Puts a point where line a, from zp1, meets line b, from zp0. For a from (0, 0) to (640, 0) and b
// from (320, -320) to (320, 320), the discriminant is -6400 and val is -3200, so the point lies
// halfway along a at (320, 0).
const uint8_t* opIsect(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (!need(c, 5, 0))
        return c.codeEnd;
    const int32_t b1 = pop(c);
    const int32_t b0 = pop(c);
    const int32_t a1 = pop(c);
    const int32_t a0 = pop(c);
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp0, b0) || !pointValid(c, *c.zp0, b1) || !pointValid(c, *c.zp1, a0)
        || !pointValid(c, *c.zp1, a1) || !pointValid(c, *c.zp2, p))
        return c.codeEnd;
    const TTZone& za = *c.zp1;
    const TTZone& zb = *c.zp0;
    const int64_t dbx = static_cast<int64_t>(zb.x[b1]) - zb.x[b0];
    const int64_t dby = static_cast<int64_t>(zb.y[b1]) - zb.y[b0];
    const int64_t dax = static_cast<int64_t>(za.x[a1]) - za.x[a0];
    const int64_t day = static_cast<int64_t>(za.y[a1]) - za.y[a0];
    const int64_t dx = static_cast<int64_t>(zb.x[b0]) - za.x[a0];
    const int64_t dy = static_cast<int64_t>(zb.y[b0]) - za.y[a0];
    // The cross products in 26.6 (divided by 64 and rounded) keep every product within 64 bits;
    // val / discriminant is where along line a the intersection lies.
    auto cross = [](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
        return static_cast<int64_t>(mulDivAway(saturate32(ax), saturate32(-by), 64))
            + mulDivAway(saturate32(ay), saturate32(bx), 64);
    };
    const int32_t discriminant = saturate32(cross(dax, day, dbx, dby));
    TTZone& target = *c.zp2;
    if (discriminant != 0) {
        const int32_t val = saturate32(cross(dx, dy, dbx, dby));
        target.x[p] = saturate32(za.x[a0] + static_cast<int64_t>(mulDivAway(val, saturate32(dax), discriminant)));
        target.y[p] = saturate32(za.y[a0] + static_cast<int64_t>(mulDivAway(val, saturate32(day), discriminant)));
        // Exact where a line is horizontal or vertical: the point takes that line's coordinate and
        // the other from where the other line reaches it.
        auto along = [](int32_t from, int64_t d, int64_t to, int64_t dTo) {
            return saturate32(from + static_cast<int64_t>(mulDivAway(saturate32(d), saturate32(to), saturate32(dTo))));
        };
        if (dby == 0 && day != 0) {
            target.y[p] = zb.y[b0];
            // For a horizontal b at y = 100 and a from (0, 0) to (300, 200), x is 300 x 100 / 200
            // = 150.
            target.x[p] = along(za.x[a0], dax, static_cast<int64_t>(zb.y[b0]) - za.y[a0], day);
        } else if (day == 0 && dby != 0) {
            target.y[p] = za.y[a0];
            target.x[p] = along(zb.x[b0], dbx, static_cast<int64_t>(za.y[a0]) - zb.y[b0], dby);
        }
        if (dbx == 0 && dax != 0) {
            target.x[p] = zb.x[b0];
            target.y[p] = along(za.y[a0], day, static_cast<int64_t>(zb.x[b0]) - za.x[a0], dax);
        } else if (dax == 0 && dbx != 0) {
            target.x[p] = za.x[a0];
            target.y[p] = along(zb.y[b0], dby, static_cast<int64_t>(za.x[a0]) - zb.x[b0], dbx);
        }
    } else {
        // Parallel lines, or ones whose discriminant rounds to 0, have no usable crossing, so the
        // point goes to the mean of the four end points.
        target.x[p] = saturate32((static_cast<int64_t>(za.x[a0]) + za.x[a1] + zb.x[b0] + zb.x[b1]) / 4);
        target.y[p] = saturate32((static_cast<int64_t>(za.y[a0]) + za.y[a1] + zb.y[b0] + zb.y[b1]) / 4);
    }
    // Both axes are marked whatever the freedom vector is, because both coordinates were set
    // outright.
    target.touch[p] |= 3;
    return ip;
}

const uint8_t* opUtp(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp0, p))
        return c.codeEnd;
    // Clears the marks without moving the point, on the axes the freedom vector has a part in. A
    // later IUP on such an axis then treats the point as untouched and recomputes it.
    if (c.fv[0])
        c.zp0->touch[p] &= ~1;
    if (c.fv[1])
        c.zp0->touch[p] &= ~2;
    return ip;
}

const uint8_t* opFlip(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (op == 0x80) {
        const int32_t count = loopCount(c, 0);
        if (count < 0)
            return c.codeEnd;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t p = pop(c);
            if (!pointValid(c, *c.zp0, p))
                return c.codeEnd;
            // A toggle, so a point listed twice ends as it began.
            c.zp0->onCurve[p] ^= 1;
        }
        return ip;
    }
    if (!need(c, 2, 0))
        return c.codeEnd;
    // The upper end of the range is popped first; the range includes both ends.
    const int32_t high = pop(c);
    const int32_t low = pop(c);
    if (!pointValid(c, *c.zp0, high) || !pointValid(c, *c.zp0, low))
        return c.codeEnd;
    for (int32_t p = low; p <= high; ++p)
        c.zp0->onCurve[p] |= 1;
    return ip;
}

const uint8_t* opGc(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 1))
        return c.codeEnd;
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp2, p))
        return c.codeEnd;
    const TTZone& zone = *c.zp2;
    // Opcode 0x46 reads the current position through the projection vector; otherwise the unhinted
    // position is read through the dual one, which is the vector meant for original outlines.
    push(c, op == 0x46 ? c.project(c, zone.x[p], zone.y[p]) : c.dualProject(c, zone.ux[p], zone.uy[p]));
    return ip;
}

const uint8_t* opScfs(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    const int32_t value = pop(c);
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp2, p))
        return c.codeEnd;
    TTZone& zone = *c.zp2;
    const int32_t position = c.project(c, zone.x[p], zone.y[p]);
    c.move(c, zone, p, value - position);
    // A twilight point's original follows its new position, so this copy has to come after the
    // move. Later distances measured from the originals then start from where the point was put.
    if (isTwilight(c, c.zp2)) {
        zone.ux[p] = zone.x[p];
        zone.uy[p] = zone.y[p];
    }
    return ip;
}

const uint8_t* opMd(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 1))
        return c.codeEnd;
    const int32_t p2 = pop(c);
    const int32_t p1 = pop(c);
    if (!pointValid(c, *c.zp1, p2) || !pointValid(c, *c.zp0, p1))
        return c.codeEnd;
    // Odd opcode 0x49 measures the current outline and even 0x4A the original one. The result is
    // p1 minus p2, where p2 was on top of the stack.
    if (op & 1)
        push(c, currentProjection(c, *c.zp0, p1, *c.zp1, p2));
    else
        push(c, originalDistance(c, *c.zp0, p1, *c.zp1, p2));
    return ip;
}

const uint8_t* opIup(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!zoneWorkAllowed(c, isTwilight(c, c.zp2)))
        return fail(c, kTTNeedsGlyphZone);
    TTZone& zone = *c.zp2;
    const bool x = (op & 1) != 0;
    const uint8_t mask = x ? 1 : 2;
    const bool scaled = c.g->useScaledOriginals;
    // Font units serve as the reference where allowed, since they carry no scaling error; one axis
    // at a time, a ratio needs no scale.
    IupAxis axis { x ? zone.x : zone.y, x ? zone.ux : zone.uy,
        scaled ? (x ? zone.ux : zone.uy) : (x ? zone.fx : zone.fy) };
    for (int32_t contour = 0; contour < zone.contourCount; ++contour) {
        const int32_t start = zone.starts[contour];
        const int32_t end = zone.ends[contour];
        // A contour that does not fit the zone is passed over, which keeps the touch and
        // coordinate reads below inside their arrays.
        if (end >= zone.pointCount || start > end)
            continue;
        int32_t first = start;
        while (first <= end && !(zone.touch[first] & mask))
            ++first;
        // With no touched point on this axis there is nothing to follow, and the contour stays as
        // it is.
        if (first > end)
            continue;
        int32_t previous = first;
        for (int32_t p = first + 1; p <= end; ++p) {
            if (zone.touch[p] & mask) {
                if (p > previous + 1)
                    interpolateRange(axis, previous + 1, p - 1, previous, p);
                previous = p;
            }
        }
        // Wrap around: points after the last touched one and before the first.
        if (previous == first) {
            // A single touched point carries the whole contour along rigidly. Positions are
            // rebuilt from the originals, so earlier moves that left a point untouched are lost.
            const int32_t shift = axis.current[first] - axis.unhinted[first];
            for (int32_t p = start; p <= end; ++p)
                if (p != first)
                    axis.current[p] = axis.unhinted[p] + shift;
            continue;
        }
        // The last and first touched points bound one stretch that the contour's numbering cuts in
        // two. For points 0 to 9 with 3 and 7 touched, 4 to 6 were done above, and 8 to 9 and 0 to
        // 2 both use 7 and 3 as their ends.
        if (previous < end)
            interpolateRange(axis, previous + 1, end, previous, first);
        if (first > start)
            interpolateRange(axis, start, first - 1, previous, first);
    }
    return ip;
}

const uint8_t* opDelta(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t n = pop(c);
    if (n < 0 || !need(c, 2 * n, 0))
        return c.codeEnd;
    const bool isPoint = op == 0x5D || op == 0x71 || op == 0x72;
    const int32_t which = op == 0x5D || op == 0x73 ? 0 : (op == 0x71 || op == 0x74 ? 1 : 2);
    const TTGraphicsState& s = c.g->state;
    // Under unequal scaling the size that counts is the one along the projection vector, so the
    // same program can pick different pairs for x and y.
    const int32_t ppem = c.uniform ? c.g->ppem : fixedMul(c.g->ppem, ppemAlongProjection(c));
    // Each of the three opcodes covers 16 sizes. With the default base of 9 they start at 9, 25
    // and 41, so at 30 ppem the second one looks for level 5.
    const int32_t base = s.deltaBase + 16 * which;
    int32_t* pairs = c.top - 2 * n; // bottom first: pairs[2i] argument... stack order: last pair on top
    // The whole list is popped at once, so every return below, early or not, leaves the stack as a
    // finished instruction should.
    c.top = pairs;
    const int32_t relative = ppem - base;
    if (relative < 0 || relative > 15 || n == 0)
        return ip;
    // Pairs from the top of the stack: pair k (k = 0 the first popped) sits at pairs[2(n-1-k)].
    auto nibble = [&](int32_t k) { return (pairs[2 * (n - 1 - k)] >> 4) & 15; };
    int32_t k = 0;
    int32_t f = n;
    const bool everyPair = (c.comparisonRules & kTTEveryDeltaPair) != 0;
    // A coarse halving search that skips pairs for smaller sizes. It relies on levels rising from
    // the top of the stack and jumps only onto a pair still below the wanted level, so in a sorted
    // list no match is passed. Unsorted pairs could be, hence the test of everyPair. The loop
    // below does the rest one by one.
    if (n >= 4 && !everyPair) {
        for (;;) {
            const int32_t step = f / 2;
            if (k + step < n && nibble(k + step) < relative)
                k += step;
            if (f <= 7)
                break;
            f /= 2;
        }
    }
    // deltaShift is 16 bits wide, and a shift by 64 or more would be undefined for the 64-bit
    // value below.
    const int32_t shift = s.deltaShift > 31 ? 31 : s.deltaShift;
    for (; k < n; ++k) {
        const int32_t argument = pairs[2 * (n - 1 - k)];
        const int32_t target = pairs[2 * (n - 1 - k) + 1];
        const int32_t level = (argument >> 4) & 15;
        if (level > relative && !everyPair)
            break;
        if (level != relative)
            continue;
        // The low four bits give a step without a zero: 0 to 7 mean -8 to -1, and 8 to 15 mean 1
        // to 8. An argument of 0x49 has level 4 and nibble 9, so step 2; with the default shift of
        // 3 that is 2 x 64 / 8 = 16, a quarter of a pixel.
        const int32_t sNibble = argument & 15;
        const int32_t step
            = static_cast<int32_t>((static_cast<int64_t>(sNibble - 7 - (sNibble < 8 ? 1 : 0)) * 64) >> shift);
        if (isPoint) {
            if (!pointValid(c, *c.zp0, target))
                return c.codeEnd;
            // In subpixel mode moves of less than a whole pixel are dropped, and on the fractional
            // grid a glyph program's larger ones are too.
            if (c.hintMode == 7 && step > -64 && step < 64)
                continue;
            if (c.hintMode == 7 && c.g->programKind == 2 && fractionalGrid(c))
                continue;
            c.move(c, *c.zp0, target, step);
        } else {
            if (target < 0 || target >= c.g->cvtCount)
                return fail(c, kTTCvtRange);
            // The table is held at the larger axis's scale, so a step meant along the projection
            // vector is divided by the ratio that reduced ppem above. Matching pairs for the same
            // entry add up.
            c.g->cvt[target] += c.uniform ? step : fixedDiv(step, ppemAlongProjection(c));
        }
    }
    return ip;
}

} // namespace tapestry::fonts::hinting
