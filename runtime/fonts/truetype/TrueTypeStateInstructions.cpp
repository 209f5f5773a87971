// The TrueType interpreter's graphics state: the vectors, projections and moves, the rounding
// functions, and the instructions that set the vectors, the reference points and zones, the rounding
// states and the other state values.
#include "runtime/fonts/truetype/TrueTypeExecution.h"

namespace tapestry::fonts::hinting {

namespace {

// Keeps the measuring, moving and rounding functions in step with the graphics state. The vectors
// are 2.14 values in the context; an instruction that changes one must call chooseFunctions
// afterwards, which picks project, dualProject and move, recomputes projDotFree and drops the
// cached ratio. Rounding functions share one signature, so opRoundState and opSuperRound store a
// pointer that roundState later calls. axisFastPath survives only while both vectors lie on one
// axis and the rounding and single width settings are left alone; once 0, these handlers leave it
// 0.
int32_t projectX(const TTExecContext&, int32_t dx, int32_t) { return dx; }

int32_t projectY(const TTExecContext&, int32_t, int32_t dy) { return dy; }

// Each product is reduced by mul14 on its own before the sum, unlike dotSum, so the two can differ
// in the last unit.
int32_t projectGeneral(const TTExecContext& c, int32_t dx, int32_t dy)
{
    return saturate32(static_cast<int64_t>(mul14(dx, c.pv[0])) + mul14(dy, c.pv[1]));
}

int32_t dualProjectGeneral(const TTExecContext& c, int32_t dx, int32_t dy)
{
    return saturate32(static_cast<int64_t>(mul14(dx, c.dpv[0])) + mul14(dy, c.dpv[1]));
}

// The comparison rule kTTRoundProjectionSum: the sum of the two products, rounded once.
int32_t dotSum(int32_t dx, int32_t dy, int32_t vx, int32_t vy)
{
    int64_t sum = static_cast<int64_t>(dx) * vx + static_cast<int64_t>(dy) * vy;
    // Biasing negative sums makes halves round away from zero on both sides: 8192 gives 1, and
    // -8192 gives (-8193 + 8192) >> 14 = -1.
    if (sum < 0)
        sum -= 1;
    return saturate32((sum + 0x2000) >> 14);
}

int32_t projectSum(const TTExecContext& c, int32_t dx, int32_t dy) { return dotSum(dx, dy, c.pv[0], c.pv[1]); }

int32_t dualProjectSum(const TTExecContext& c, int32_t dx, int32_t dy) { return dotSum(dx, dy, c.dpv[0], c.dpv[1]); }

// Applies the distance undivided, which is right only when projDotFree is 0x4000; chooseFunctions
// checks that first. Touch bit 1 stands for x and bit 2 for y.
void moveX(TTExecContext&, TTZone& zone, int32_t point, int32_t distance)
{
    zone.x[point] = saturate32(static_cast<int64_t>(zone.x[point]) + distance);
    zone.touch[point] |= 1;
}

void moveY(TTExecContext&, TTZone& zone, int32_t point, int32_t distance)
{
    zone.y[point] = saturate32(static_cast<int64_t>(zone.y[point]) + distance);
    zone.touch[point] |= 2;
}

void moveGeneral(TTExecContext& c, TTZone& zone, int32_t point, int32_t distance)
{
    int32_t dx = 0;
    int32_t dy = 0;
    freedomShift(c, distance, dx, dy);
    // An axis counts as touched whenever the freedom vector has a part along it, even if the shift
    // there rounds to 0.
    if (c.fv[0]) {
        zone.x[point] = saturate32(static_cast<int64_t>(zone.x[point]) + dx);
        zone.touch[point] |= 1;
    }
    if (c.fv[1]) {
        zone.y[point] = saturate32(static_cast<int64_t>(zone.y[point]) + dy);
        zone.touch[point] |= 2;
    }
}

void computeProjDotFree(TTExecContext& c)
{
    const int32_t dot = mul14(c.pv[0], c.fv[0]) + mul14(c.pv[1], c.fv[1]);
    // freedomShift divides by this dot product, so nearly perpendicular vectors would throw points
    // far away. Magnitudes below 0x400 (1/16) are replaced by 1.0 with the same sign; a dot
    // product of 0 becomes 0x4000, so projecting on x while moving in y shifts y by the full
    // distance.
    if (dot > -0x400 && dot < 0x400)
        c.projDotFree = dot < 0 ? -0x4000 : 0x4000;
    else
        c.projDotFree = dot;
}

// Rounds the magnitude of d plus the compensation: ((|d| + compensation + add) & mask) + after, with
// the sign of d; a result of the other sign becomes flip (with the sign of d).
int32_t applyRound(int32_t d, int32_t compensation, int32_t add, int32_t mask, int32_t after, int32_t flip)
{
    int64_t value;
    if (d >= 0) {
        // Working on the magnitude makes rounding symmetric. With add 32 and mask -64, 90 gives
        // 122 & -64 = 64, and -90 gives -64.
        value = ((static_cast<int64_t>(d) + compensation + add) & mask) + after;
        // A negative compensation may not carry a distance across zero: d = 10 with compensation
        // -50 gives -8 & -64 = -64, which becomes flip. A distance of exactly 0 is exempt.
        if (d != 0 && value < 0)
            value = flip;
    } else {
        value = -(((static_cast<int64_t>(compensation) - d + add) & mask) + after);
        if (value > 0)
            value = -flip;
    }
    return saturate32(value);
}

} // namespace

// Records the failure itself, so a caller only has to stop. The count of the glyph zone takes in
// the phantom points, which are therefore valid here.
bool pointValid(TTExecContext& c, const TTZone& zone, int32_t point)
{
    if (point < 0 || point >= zone.pointCount) {
        fail(c, kTTPointRange);
        return false;
    }
    return true;
}

// The distance along the freedom vector for a distance measured along the projection vector.
void freedomShift(const TTExecContext& c, int32_t distance, int32_t& dx, int32_t& dy)
{
    if (c.projDotFree == 0x4000) {
        dx = mul14(distance, c.fv[0]);
        dy = mul14(distance, c.fv[1]);
        return;
    }
    // Scales the step so that its projection equals distance. Projecting on x with freedom at 45
    // degrees, fv is (0x2D41, 0x2D41) and the dot product 0x2D41: a distance of 64 moves the point
    // by (64, 64), which measures 64 along x.
    dx = c.fv[0] == c.projDotFree ? distance : mulDiv(distance, c.fv[0], c.projDotFree);
    dy = c.fv[1] == c.projDotFree ? distance : mulDiv(distance, c.fv[1], c.projDotFree);
}

// Chooses the move and projection functions for the current vectors.
void chooseFunctions(TTExecContext& c)
{
    // Only the positive axes have shortcuts; a vector of (-0x4000, 0) takes the general path,
    // which supplies the sign.
    if (c.pv[0] == 0x4000 && c.pv[1] == 0)
        c.project = projectX;
    else if (c.pv[0] == 0 && c.pv[1] == 0x4000)
        c.project = projectY;
    else
        c.project = (c.comparisonRules & kTTRoundProjectionSum) ? projectSum : projectGeneral;
    // While this flag is set, dpv isn't consulted, so instructions that set just pv may leave an
    // old value in it.
    if (c.dualIsProjection)
        c.dualProject = c.project;
    else
        c.dualProject = (c.comparisonRules & kTTRoundProjectionSum) ? dualProjectSum : dualProjectGeneral;
    // Must come before the test below, which reads the new projDotFree.
    computeProjDotFree(c);
    c.move = moveGeneral;
    if (c.projDotFree == 0x4000) {
        if (c.fv[0] == 0x4000 && c.fv[1] == 0)
            c.move = moveX;
        else if (c.fv[0] == 0 && c.fv[1] == 0x4000)
            c.move = moveY;
    }
    c.ppemAlongProjection = 0;
}

// Gives the resolution along the projection vector as a 16.16 fraction of the larger scale. The
// axes return their ratio directly; an oblique result is computed once and kept until
// chooseFunctions clears it.
int32_t ppemAlongProjection(TTExecContext& c)
{
    const InterpreterGlobals& g = *c.g;
    if (c.pv[1] == 0)
        return g.xRatio;
    if (c.pv[0] == 0)
        return g.yRatio;
    if (!c.ppemAlongProjection) {
        const int32_t x2 = mul14(c.pv[0], c.pv[0]);
        const int32_t y2 = mul14(c.pv[1], c.pv[1]);
        // The factor 4 turns a 2.14 square into 16.16. At 45 degrees with ratios 1.0 and 0.5, s is
        // 0.5 * 1 + 0.5 * 0.25 = 0.625, and the ratio is its root, about 0.79.
        const int64_t s = static_cast<int64_t>(fixedMul(4 * x2, fixedMul(g.xRatio, g.xRatio)))
            + fixedMul(4 * y2, fixedMul(g.yRatio, g.yRatio));
        // Rounding in the squares can lift s slightly above 1.0, so larger sums are held at
        // 0x10000.
        if (s < 65537) {
            const int64_t root = wideSqrt(static_cast<uint64_t>(s) << 14);
            c.ppemAlongProjection = static_cast<int32_t>((root + 8192) >> 14);
        } else {
            c.ppemAlongProjection = 0x10000;
        }
        // 0 marks the cache as empty, and opCvt divides by this ratio, so a computed result is at
        // least 1.
        if (!c.ppemAlongProjection)
            c.ppemAlongProjection = 1;
    }
    return c.ppemAlongProjection;
}

int32_t readCvtPlain(TTExecContext& c, uint32_t index) { return index < c.g->cvtCount ? c.g->cvt[index] : 0; }

// Applies the ratio at reading time because one stored entry serves every projection direction. An
// index past the table gives 0.
int32_t readCvtScaled(TTExecContext& c, uint32_t index)
{
    return index < c.g->cvtCount ? fixedMul(c.g->cvt[index], ppemAlongProjection(c)) : 0;
}

int32_t singleWidth(TTExecContext& c)
{
    return c.uniform ? c.g->state.singleWidthValue : fixedMul(c.g->state.singleWidthValue, ppemAlongProjection(c));
}

// Whether the current instruction works on the 1/16-pixel grid of the subpixel mode.
bool fractionalGrid(const TTExecContext& c)
{
    if (c.hintMode != 7 || c.g->programKind != 2)
        return false;
    if (c.pv[0] && c.pv[1])
        return true;
    // On an axis the fine grid applies only if that axis has a factor other than 1; an oblique
    // projection has already been accepted above.
    return (c.pv[0] && c.xFactor != 1) || (c.pv[1] && c.yFactor != 1);
}

int32_t roundToGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    // A sixteenth of a pixel is 4 units in 26.6. For d = 90 the fine grid gives 92 & -4 = 92, the
    // pixel grid 122 & -64 = 64.
    return fractionalGrid(c) ? applyRound(d, comp, 2, -4, 0, 0) : applyRound(d, comp, 32, -64, 0, 0);
}

int32_t roundToHalfGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    // Rounds down to a whole step and then adds half of one: 90 gives 64 + 32 = 96, or 88 + 2 = 90
    // on the fine grid. The smallest magnitude for a nonzero distance is thus half a step.
    return fractionalGrid(c) ? applyRound(d, comp, 0, -4, 2, 2) : applyRound(d, comp, 0, -64, 32, 32);
}

int32_t roundToDoubleGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    return fractionalGrid(c) ? applyRound(d, comp, 1, -2, 0, 0) : applyRound(d, comp, 16, -32, 0, 0);
}

int32_t roundUpToGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    // Up means away from zero, since the magnitude is rounded: 65 gives 128 and -65 gives -128.
    return fractionalGrid(c) ? applyRound(d, comp, 3, -4, 0, 0) : applyRound(d, comp, 63, -64, 0, 0);
}

int32_t roundDownToGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    // Goes toward zero, so -90 gives -64, whereas the floor instruction 0x66 gives -128.
    return fractionalGrid(c) ? applyRound(d, comp, 0, -4, 0, 0) : applyRound(d, comp, 0, -64, 0, 0);
}

// Leaves the distance off any grid and adds only the compensation, which can't push it past zero.
int32_t roundOff(const TTExecContext&, int32_t d, int32_t comp)
{
    int64_t value;
    if (d >= 0) {
        value = static_cast<int64_t>(d) + comp;
        if (d != 0 && value < 0)
            value = 0;
    } else {
        value = static_cast<int64_t>(d) - comp;
        if (value > 0)
            value = 0;
    }
    return saturate32(value);
}

int32_t roundSuper(const TTExecContext& c, int32_t d, int32_t comp)
{
    const TTGraphicsState& s = c.g->state;
    const bool fine = fractionalGrid(c);
    // On the fine grid the distance is enlarged 16 times, rounded with the unchanged period, phase
    // and threshold, and divided again. With period 64, threshold 32 and phase 0, 90 becomes 1440,
    // then 1472, then 92.
    const int64_t scale = fine ? 16 : 1;
    const int64_t phase = s.superRoundPhase;
    int64_t value;
    if (d >= 0) {
        value = ((static_cast<int64_t>(d) + comp) * scale + s.superRoundThreshold - phase) & s.superRoundMask;
        value += phase;
        if (d != 0 && value < 0)
            value = phase;
    } else {
        value = -(
            (((static_cast<int64_t>(comp) - d) * scale + s.superRoundThreshold - phase) & s.superRoundMask) + phase);
        if (value > 0)
            value = -phase;
    }
    return saturate32(value / scale);
}

int32_t roundSuper45(const TTExecContext& c, int32_t d, int32_t comp)
{
    const TTGraphicsState& s = c.g->state;
    const bool fine = fractionalGrid(c);
    const int64_t scale = fine ? 16 : 1;
    // Keeps the division below defined when no period has been set.
    const int32_t period = s.superRoundPeriod45 ? s.superRoundPeriod45 : 1;
    auto once = [&](int64_t x) {
        const int16_t y = static_cast<int16_t>(x * scale + s.superRoundThreshold - s.superRoundPhase);
        // Expresses y in 64ths of a period, so clearing six bits leaves whole periods. With period
        // 11591 and no phase or threshold, 90 gives 127, then 64, then (64 * 11591 + 0x2000) >> 14
        // = 45.
        int16_t q = static_cast<int16_t>((static_cast<int32_t>(y) * 16384) / period);
        q = static_cast<int16_t>(q & ~63);
        return s.superRoundPhase + ((static_cast<int64_t>(q) * period + 0x2000) >> 14);
    };
    int64_t value;
    if (d >= 0) {
        value = once(static_cast<int64_t>(d) + comp);
        if (d != 0 && value < 0)
            value = s.superRoundPhase;
    } else {
        value = -once(static_cast<int64_t>(comp) - d);
        if (value > 0)
            value = -s.superRoundPhase;
    }
    return saturate32(value / scale);
}

int32_t roundState(TTExecContext& c, int32_t d, int32_t comp) { return c.g->state.round(c, d, comp); }

// ---- The graphics state's instructions ----

namespace {

// Builds the unit vector from p2 in zp2 to p1 in zp1, p2 being on top of the stack. On false the
// failure is already recorded and out isn't written.
bool lineVector(TTExecContext& c, uint8_t op, bool unhinted, int32_t out[2])
{
    const int32_t p2 = pop(c);
    const int32_t p1 = pop(c);
    if (!pointValid(c, *c.zp1, p1) || !pointValid(c, *c.zp2, p2))
        return false;
    int32_t dx;
    int32_t dy;
    if (unhinted) {
        dx = c.zp1->ux[p1] - c.zp2->ux[p2];
        dy = c.zp1->uy[p1] - c.zp2->uy[p2];
    } else {
        dx = c.zp1->x[p1] - c.zp2->x[p2];
        dy = c.zp1->y[p1] - c.zp2->y[p2];
    }
    // Odd opcodes want the perpendicular, a quarter turn counterclockwise: (3, 4) becomes (-4, 3).
    if (op & 1) {
        const int32_t t = dx;
        dx = -dy;
        dy = t;
    }
    const Vector2Dot14 unit = normalizeVector2Dot14(dx, dy);
    out[0] = unit.x;
    out[1] = unit.y;
    return true;
}

} // namespace

// Vectors.
const uint8_t* opSvtca(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    const bool x = (op & 1) != 0;
    int32_t vector[2] = { x ? 0x4000 : 0, x ? 0 : 0x4000 };
    if (op <= 1) {
        c.pv[0] = c.fv[0] = c.dpv[0] = vector[0];
        c.pv[1] = c.fv[1] = c.dpv[1] = vector[1];
        c.dualIsProjection = true;
        // The fast path only switches axis here, 1 for x and 2 for y; one that has been turned off
        // stays off.
        if (c.axisFastPath)
            c.axisFastPath = x ? 1 : 2;
    } else if (op <= 3) {
        c.pv[0] = c.dpv[0] = vector[0];
        c.pv[1] = c.dpv[1] = vector[1];
        c.dualIsProjection = true;
        c.axisFastPath = 0;
    } else {
        c.fv[0] = vector[0];
        c.fv[1] = vector[1];
        c.axisFastPath = 0;
    }
    chooseFunctions(c);
    return ip;
}

const uint8_t* opSpvtl(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    int32_t v[2];
    if (!lineVector(c, op, false, v))
        return c.codeEnd;
    if (op <= 7) {
        c.pv[0] = v[0];
        c.pv[1] = v[1];
        c.dualIsProjection = true;
    } else {
        c.fv[0] = v[0];
        c.fv[1] = v[1];
    }
    c.axisFastPath = 0;
    chooseFunctions(c);
    return ip;
}

const uint8_t* opSdpvtl(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    int32_t* saved = c.top;
    int32_t v[2];
    if (!lineVector(c, op, false, v))
        return c.codeEnd;
    // lineVector popped both points, so the top is put back to read them again, this time for the
    // unhinted outline. No vector is stored until both calls succeed, so a bad point leaves the
    // old ones in place.
    c.top = saved;
    int32_t d[2] = { 0x4000, 0 };
    if (!lineVector(c, op, true, d))
        return c.codeEnd;
    c.pv[0] = v[0];
    c.pv[1] = v[1];
    c.dpv[0] = d[0];
    c.dpv[1] = d[1];
    c.dualIsProjection = false;
    c.axisFastPath = 0;
    chooseFunctions(c);
    return ip;
}

const uint8_t* opSpvfs(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    // y lies on top, matching the order in which opGetVector pushes. The low 16 bits are taken as
    // signed 2.14, so 0xC000 means -1.0; the vector isn't normalized.
    const int32_t y = static_cast<int16_t>(pop(c));
    const int32_t x = static_cast<int16_t>(pop(c));
    if (op == 0x0A) {
        c.pv[0] = c.dpv[0] = x;
        c.pv[1] = c.dpv[1] = y;
        c.dualIsProjection = true;
    } else {
        c.fv[0] = x;
        c.fv[1] = y;
    }
    c.axisFastPath = 0;
    chooseFunctions(c);
    return ip;
}

const uint8_t* opSfvtpv(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    c.fv[0] = c.pv[0];
    c.fv[1] = c.pv[1];
    c.axisFastPath = 0;
    chooseFunctions(c);
    return ip;
}

const uint8_t* opGetVector(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 0, 2))
        return c.codeEnd;
    const int32_t* v = op == 0x0C ? c.pv : c.fv;
    push(c, v[0]);
    push(c, v[1]);
    return ip;
}

// Reference points, zones and loop.
const uint8_t* opSetReference(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    // Reference points are stored as popped, so code that uses one has to check it against the
    // zone then in force.
    const int32_t value = pop(c);
    switch (op) {
    case 0x10:
        c.rp0 = value;
        break;
    case 0x11:
        c.rp1 = value;
        break;
    case 0x12:
        c.rp2 = value;
        break;
    case 0x17:
        // Holds the count less one: a count of 1 stores 0.
        c.loop = value - 1;
        break;
    default: {
        if (value < 0 || value > 1)
            return fail(c, kTTZoneNumber);
        TTZone* zone = &c.zones[value];
        if (op == 0x13)
            c.zp0 = zone;
        else if (op == 0x14)
            c.zp1 = zone;
        else if (op == 0x15)
            c.zp2 = zone;
        else
            c.zp0 = c.zp1 = c.zp2 = zone;
    }
    }
    return ip;
}

// Round states.
const uint8_t* opRoundState(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    TTGraphicsState& s = c.g->state;
    switch (op) {
    case 0x18:
        s.round = roundToGrid;
        // Returns before the fast path is cleared, since rounding to the grid is the one state
        // here that is compatible with it.
        return ip;
    case 0x19:
        s.round = roundToHalfGrid;
        break;
    case 0x3D:
        s.round = roundToDoubleGrid;
        break;
    case 0x7A:
        s.round = roundOff;
        break;
    case 0x7C:
        s.round = roundUpToGrid;
        break;
    default:
        s.round = roundDownToGrid;
        break;
    }
    c.axisFastPath = 0;
    return ip;
}

const uint8_t* opSuperRound(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    // The byte packs the period in bits 6 and 7, the phase in bits 4 and 5 and the threshold in
    // the low four. For 0x48 that gives period 64, phase 0 and threshold (64 * 4 + 4) >> 3 = 32,
    // the same as rounding to the pixel grid.
    const int32_t n = pop(c) & 0xFF;
    TTGraphicsState& s = c.g->state;
    int32_t period;
    if (op == 0x76) {
        static constexpr int32_t kPeriods[4] = { 32, 64, 128, 999 };
        period = kPeriods[(n >> 6) & 3];
        s.superRoundPeriod = static_cast<uint16_t>(period);
        s.superRoundMask = -period;
        s.round = roundSuper;
    } else {
        static constexpr int32_t kPeriods45[4] = { 5795, 11591, 23182, 999 };
        static constexpr int32_t kIntegerPeriods[4] = { 23, 45, 91, 4 };
        // The 2.14 period drives the rounding itself; the whole-unit one, 45 for 11591, serves the
        // phase and threshold below.
        s.superRoundPeriod45 = static_cast<uint16_t>(kPeriods45[(n >> 6) & 3]);
        period = kIntegerPeriods[(n >> 6) & 3];
        s.superRoundPeriod = static_cast<uint16_t>(period);
        s.round = roundSuper45;
    }
    // Quarters of the period, rounded: 0, 16, 32 and 48 for a period of 64.
    const int32_t phases[4] = { 0, (period + 2) >> 2, (period + 1) >> 1, (3 * period + 2) >> 2 };
    s.superRoundPhase = static_cast<int16_t>(phases[(n >> 4) & 3]);
    const int32_t t = n & 15;
    // Zero selects the largest threshold below a full period, so any remainder rounds up. Other
    // values step by eighths from -3/8, and 4 means none.
    s.superRoundThreshold = static_cast<int16_t>(t == 0 ? period - 1 : (period * (t - 4) + 4) >> 3);
    c.axisFastPath = 0;
    return ip;
}

// Graphics state values.
const uint8_t* opStateValue(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    TTGraphicsState& s = c.g->state;
    if (op == 0x4D || op == 0x4E) {
        s.autoFlip = op == 0x4D;
        return ip;
    }
    if (op == 0x8E) {
        if (!need(c, 2, 0))
            return c.codeEnd;
        const int32_t selector = pop(c);
        const int32_t value = pop(c);
        // Both operands are consumed even when the change isn't permitted. Selector 1 clears its
        // bit before the value is merged, so value 0 turns it off and 1 turns it on.
        if (c.g->instctrlAllowed) {
            if (selector == 1)
                s.instructionControl &= ~1;
            else if (selector == 2)
                s.instructionControl &= ~2;
            s.instructionControl |= value;
        }
        // Tested outside the permission check, so a bit set earlier is reported as well.
        if (s.instructionControl & 1)
            c.resultFlags |= kTTGridFitInhibited;
        return ip;
    }
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t value = pop(c);
    switch (op) {
    case 0x1A:
        s.minimumDistance = value;
        break;
    case 0x1D:
        s.controlValueCutIn = value;
        break;
    case 0x1E:
        s.singleWidthCutIn = value;
        c.axisFastPath = 0;
        break;
    case 0x1F:
        s.singleWidthFontUnits = static_cast<int16_t>(value);
        // Scaled at the larger scale like the control values; singleWidth applies the ratio along
        // the projection when it is read.
        s.singleWidthValue = c.g->largerScaler.apply(static_cast<int16_t>(value));
        c.axisFastPath = 0;
        break;
    case 0x5E:
        s.deltaBase = static_cast<uint16_t>(value);
        break;
    case 0x5F:
        s.deltaShift = static_cast<uint16_t>(value);
        break;
    case 0x85:
        s.scanControl = static_cast<uint16_t>(value);
        break;
    default: // 0x8D
        s.scanType = static_cast<int16_t>(value);
        break;
    }
    return ip;
}

} // namespace tapestry::fonts::hinting
