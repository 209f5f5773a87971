#include "runtime/fonts/truetype/TrueTypeInterpreter.h"

#include "runtime/fonts/raster/FontFixedPoint.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace tapestry::fonts {

// The state of one program run, built afresh on the stack by runProgram.
struct TTExecContext {
    using MoveFunction = void (*)(TTExecContext&, TTZone&, int32_t point, int32_t distance);
    using ProjectFunction = int32_t (*)(const TTExecContext&, int32_t dx, int32_t dy);
    using CvtRead = int32_t (*)(TTExecContext&, uint32_t index);

    TTZone* zp0 = nullptr;
    TTZone* zp1 = nullptr;
    TTZone* zp2 = nullptr;
    int32_t pv[2] = { 0x4000, 0 };
    int32_t fv[2] = { 0x4000, 0 };
    int32_t dpv[2] = { 0x4000, 0 };
    bool dualIsProjection = true;
    int32_t* top = nullptr;
    TTZone zones[2];
    InterpreterGlobals* g = nullptr;
    int32_t rp0 = 0;
    int32_t rp1 = 0;
    int32_t rp2 = 0;
    int32_t loop = 0;
    int32_t projDotFree = 0x4000;
    MoveFunction move = nullptr;
    ProjectFunction project = nullptr;
    ProjectFunction dualProject = nullptr;
    CvtRead readCvt = nullptr;
    int32_t ppemAlongProjection = 0;
    int32_t axisFastPath = 1;
    int32_t error = 0;
    const uint8_t* codeStart = nullptr;
    const uint8_t* codeEnd = nullptr;
    int32_t jumpsLeft = 0;
    int32_t instructionsLeft = 0;
    int32_t callsLeft = 0;
    int32_t hintMode = 0;
    int32_t resultFlags = 0;
    int32_t xFactor = 1;
    int32_t yFactor = 1;
    bool uniform = true;
    // Known-program matches of the code being run (see the patch table).
    uint32_t patches = 0;
    uint32_t comparisonRules = 0;
};

namespace {

std::atomic<uint32_t> activeComparisonRules { 0 };

using Handler = const uint8_t* (*)(TTExecContext&, const uint8_t*, uint8_t);

enum Patch : uint32_t {
    kShpixNone = 1,
    kShpixYOnly = 2,
    kRs22 = 4,
    kRs24 = 8,
    kIfFalse = 16,
    kMirpNoCutIn = 32,
};

const uint8_t* fail(TTExecContext& c, int32_t code)
{
    if (!c.error)
        c.error = code;
    return c.codeEnd;
}

bool need(TTExecContext& c, int32_t pops, int32_t pushes)
{
    const int32_t depth = static_cast<int32_t>(c.top - c.g->stack);
    if (depth < pops) {
        fail(c, kTTStackUnderflow);
        return false;
    }
    if (depth - pops + pushes > c.g->stackSize) {
        fail(c, kTTStackOverflow);
        return false;
    }
    return true;
}

int32_t pop(TTExecContext& c) { return *--c.top; }
void push(TTExecContext& c, int32_t v) { *c.top++ = v; }

int32_t mul14(int32_t a, int32_t b) { return mul2Dot14(a, b); }

// ---- Vectors, projection, moves ----

int32_t projectX(const TTExecContext&, int32_t dx, int32_t) { return dx; }
int32_t projectY(const TTExecContext&, int32_t, int32_t dy) { return dy; }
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
    if (sum < 0)
        sum -= 1;
    return saturate32((sum + 0x2000) >> 14);
}
int32_t projectSum(const TTExecContext& c, int32_t dx, int32_t dy) { return dotSum(dx, dy, c.pv[0], c.pv[1]); }
int32_t dualProjectSum(const TTExecContext& c, int32_t dx, int32_t dy) { return dotSum(dx, dy, c.dpv[0], c.dpv[1]); }

bool pointValid(TTExecContext& c, const TTZone& zone, int32_t point)
{
    if (point < 0 || point >= zone.pointCount) {
        fail(c, kTTPointRange);
        return false;
    }
    return true;
}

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

// The distance along the freedom vector for a distance measured along the projection vector.
void freedomShift(const TTExecContext& c, int32_t distance, int32_t& dx, int32_t& dy)
{
    if (c.projDotFree == 0x4000) {
        dx = mul14(distance, c.fv[0]);
        dy = mul14(distance, c.fv[1]);
        return;
    }
    dx = c.fv[0] == c.projDotFree ? distance : mulDiv(distance, c.fv[0], c.projDotFree);
    dy = c.fv[1] == c.projDotFree ? distance : mulDiv(distance, c.fv[1], c.projDotFree);
}

void moveGeneral(TTExecContext& c, TTZone& zone, int32_t point, int32_t distance)
{
    int32_t dx = 0;
    int32_t dy = 0;
    freedomShift(c, distance, dx, dy);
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
    if (dot > -0x400 && dot < 0x400)
        c.projDotFree = dot < 0 ? -0x4000 : 0x4000;
    else
        c.projDotFree = dot;
}

// Chooses the move and projection functions for the current vectors.
void chooseFunctions(TTExecContext& c)
{
    if (c.pv[0] == 0x4000 && c.pv[1] == 0)
        c.project = projectX;
    else if (c.pv[0] == 0 && c.pv[1] == 0x4000)
        c.project = projectY;
    else
        c.project = (c.comparisonRules & kTTRoundProjectionSum) ? projectSum : projectGeneral;
    if (c.dualIsProjection)
        c.dualProject = c.project;
    else
        c.dualProject = (c.comparisonRules & kTTRoundProjectionSum) ? dualProjectSum : dualProjectGeneral;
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
        const int64_t s = static_cast<int64_t>(fixedMul(4 * x2, fixedMul(g.xRatio, g.xRatio)))
            + fixedMul(4 * y2, fixedMul(g.yRatio, g.yRatio));
        if (s < 65537) {
            const int64_t root = wideSqrt(static_cast<uint64_t>(s) << 14);
            c.ppemAlongProjection = static_cast<int32_t>((root + 8192) >> 14);
        } else {
            c.ppemAlongProjection = 0x10000;
        }
        if (!c.ppemAlongProjection)
            c.ppemAlongProjection = 1;
    }
    return c.ppemAlongProjection;
}

int32_t readCvtPlain(TTExecContext& c, uint32_t index) { return index < c.g->cvtCount ? c.g->cvt[index] : 0; }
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
    return (c.pv[0] && c.xFactor != 1) || (c.pv[1] && c.yFactor != 1);
}

// ---- Rounding ----

// Rounds the magnitude of d plus the compensation: ((|d| + compensation + add) & mask) + after, with
// the sign of d; a result of the other sign becomes flip (with the sign of d).
int32_t applyRound(int32_t d, int32_t compensation, int32_t add, int32_t mask, int32_t after, int32_t flip)
{
    int64_t value;
    if (d >= 0) {
        value = ((static_cast<int64_t>(d) + compensation + add) & mask) + after;
        if (d != 0 && value < 0)
            value = flip;
    } else {
        value = -(((static_cast<int64_t>(compensation) - d + add) & mask) + after);
        if (value > 0)
            value = -flip;
    }
    return saturate32(value);
}

int32_t roundToGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    return fractionalGrid(c) ? applyRound(d, comp, 2, -4, 0, 0) : applyRound(d, comp, 32, -64, 0, 0);
}
int32_t roundToHalfGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    return fractionalGrid(c) ? applyRound(d, comp, 0, -4, 2, 2) : applyRound(d, comp, 0, -64, 32, 32);
}
int32_t roundToDoubleGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    return fractionalGrid(c) ? applyRound(d, comp, 1, -2, 0, 0) : applyRound(d, comp, 16, -32, 0, 0);
}
int32_t roundUpToGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    return fractionalGrid(c) ? applyRound(d, comp, 3, -4, 0, 0) : applyRound(d, comp, 63, -64, 0, 0);
}
int32_t roundDownToGrid(const TTExecContext& c, int32_t d, int32_t comp)
{
    return fractionalGrid(c) ? applyRound(d, comp, 0, -4, 0, 0) : applyRound(d, comp, 0, -64, 0, 0);
}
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
    const int32_t period = s.superRoundPeriod45 ? s.superRoundPeriod45 : 1;
    auto once = [&](int64_t x) {
        const int16_t y = static_cast<int16_t>(x * scale + s.superRoundThreshold - s.superRoundPhase);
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

// ---- Handlers ----

const uint8_t* opUnsupported(TTExecContext& c, const uint8_t*, uint8_t) { return fail(c, kTTUnsupported); }

// Skips the inline operands of the instruction at ip; returns the next instruction or null past the end.
const uint8_t* skipInstruction(const uint8_t* ip, const uint8_t* end)
{
    const uint8_t op = *ip++;
    size_t extra = 0;
    if (op == 0x40) {
        if (ip >= end)
            return nullptr;
        extra = size_t(*ip) + 1;
    } else if (op == 0x41) {
        if (ip >= end)
            return nullptr;
        extra = 2 * size_t(*ip) + 1;
    } else if (op >= 0xB0 && op <= 0xB7) {
        extra = size_t(op - 0xB0) + 1;
    } else if (op >= 0xB8 && op <= 0xBF) {
        extra = 2 * (size_t(op - 0xB8) + 1);
    }
    if (static_cast<size_t>(end - ip) < extra)
        return nullptr;
    return ip + extra;
}

const uint8_t* opPush(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    int32_t count;
    bool words;
    if (op == 0x40 || op == 0x41) {
        if (ip >= c.codeEnd)
            return c.codeEnd;
        count = *ip++;
        words = op == 0x41;
    } else {
        words = op >= 0xB8;
        count = (op & 7) + 1;
    }
    if (!need(c, 0, count))
        return c.codeEnd;
    for (int32_t i = 0; i < count; ++i) {
        if (c.codeEnd - ip < (words ? 2 : 1))
            return c.codeEnd;
        push(c, words ? static_cast<int16_t>((ip[0] << 8) | ip[1]) : ip[0]);
        ip += words ? 2 : 1;
    }
    return ip;
}

// Vectors.
const uint8_t* opSvtca(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    const bool x = (op & 1) != 0;
    int32_t vector[2] = { x ? 0x4000 : 0, x ? 0 : 0x4000 };
    if (op <= 1) {
        c.pv[0] = c.fv[0] = c.dpv[0] = vector[0];
        c.pv[1] = c.fv[1] = c.dpv[1] = vector[1];
        c.dualIsProjection = true;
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
        s.superRoundPeriod45 = static_cast<uint16_t>(kPeriods45[(n >> 6) & 3]);
        period = kIntegerPeriods[(n >> 6) & 3];
        s.superRoundPeriod = static_cast<uint16_t>(period);
        s.round = roundSuper45;
    }
    const int32_t phases[4] = { 0, (period + 2) >> 2, (period + 1) >> 1, (3 * period + 2) >> 2 };
    s.superRoundPhase = static_cast<int16_t>(phases[(n >> 4) & 3]);
    const int32_t t = n & 15;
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
        if (c.g->instctrlAllowed) {
            if (selector == 1)
                s.instructionControl &= ~1;
            else if (selector == 2)
                s.instructionControl &= ~2;
            s.instructionControl |= value;
        }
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

// Flow control.
const uint8_t* skipBranch(TTExecContext& c, const uint8_t* ip, bool stopAtElse)
{
    int32_t nesting = 0;
    while (ip && ip < c.codeEnd) {
        const uint8_t op = *ip;
        if (op == 0x58) {
            ++nesting;
        } else if (op == 0x1B && nesting == 0 && stopAtElse) {
            return ip + 1;
        } else if (op == 0x59) {
            if (nesting == 0)
                return ip + 1;
            --nesting;
        }
        ip = skipInstruction(ip, c.codeEnd);
    }
    return fail(c, kTTNoEif);
}

const uint8_t* opIf(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    bool condition = pop(c) != 0;
    if (c.patches & kIfFalse)
        condition = false;
    static constexpr uint8_t k9[17]
        = { 0xBD, 0x00, 0x0C, 0xFF, 0xFB, 0x00, 0x08, 0xFF, 0xD6, 0x00, 0x02, 0xFF, 0xD6, 0x38, 0x38, 0x38, 0x59 };
    if (condition && c.hintMode == 7 && c.g->programKind == 2 && c.codeEnd - ip >= 17 && std::memcmp(ip, k9, 17) == 0)
        condition = false;
    return condition ? ip : skipBranch(c, ip, true);
}

const uint8_t* opElse(TTExecContext& c, const uint8_t* ip, uint8_t) { return skipBranch(c, ip, false); }
const uint8_t* opEif(TTExecContext&, const uint8_t* ip, uint8_t) { return ip; }

const uint8_t* jump(TTExecContext& c, const uint8_t* ip, int32_t offset)
{
    if (--c.jumpsLeft <= 0)
        return fail(c, kTTJumpBudget);
    const uint8_t* at = ip - 1;
    const int64_t target = (at - c.codeStart) + static_cast<int64_t>(offset);
    if (target < 0)
        return fail(c, kTTJumpBeforeStart);
    if (target >= c.codeEnd - c.codeStart)
        return c.codeEnd;
    return c.codeStart + target;
}

const uint8_t* opJmpr(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    return jump(c, ip, pop(c));
}

const uint8_t* opJumpIf(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 0))
        return c.codeEnd;
    const int32_t value = pop(c);
    const int32_t offset = pop(c);
    const bool take = op == 0x78 ? value != 0 : value == 0;
    return take ? jump(c, ip, offset) : ip;
}

// Definitions and calls.
const uint8_t* programBase(TTExecContext& c, uint8_t kind) { return kind == 1 ? c.g->fontProgram : c.g->preProgram; }

const uint8_t* scanDefinition(TTExecContext& c, const uint8_t* ip, TTFuncDef& def)
{
    const uint8_t* base = programBase(c, c.g->programKind);
    def.kind = c.g->programKind;
    def.offset = static_cast<int32_t>(ip - base);
    const uint8_t* body = ip;
    while (ip && ip < c.codeEnd) {
        if (*ip == 0x2D) {
            def.length = static_cast<uint16_t>(ip - body);
            return ip + 1;
        }
        ip = skipInstruction(ip, c.codeEnd);
    }
    def.length = static_cast<uint16_t>(c.codeEnd - body);
    return fail(c, kTTNoEndf);
}

const uint8_t* opFdef(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (c.g->programKind == 2)
        return fail(c, kTTFdefInGlyph);
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t number = pop(c);
    if (number < 0 || number >= c.g->maxp->maxFunctionDefs)
        return fail(c, kTTFunctionRange);
    return scanDefinition(c, ip, c.g->functions[number]);
}

const uint8_t* opIdef(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (c.g->programKind == 2)
        return fail(c, kTTIdefInGlyph);
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t opcode = pop(c);
    if (opcode < 0 || opcode > 255)
        return fail(c, kTTIdefOpcode);
    InterpreterGlobals& g = *c.g;
    int32_t slot = 0;
    while (slot < g.instructionDefCount && g.instructionDefs[slot].opcode != opcode)
        ++slot;
    if (slot == g.instructionDefCount) {
        if (g.instructionDefCount >= g.maxp->maxInstructionDefs)
            return fail(c, kTTTooManyIdefs);
        ++g.instructionDefCount;
    }
    g.instructionDefs[slot].opcode = static_cast<uint8_t>(opcode);
    return scanDefinition(c, ip, g.instructionDefs[slot]);
}

void interpret(TTExecContext& c, const uint8_t* code, const uint8_t* end);
uint32_t matchPatches(const TTExecContext& c, const uint8_t* code, uint32_t length);

// Runs a definition's body count times as a call one level deeper.
void callDefinition(TTExecContext& c, const TTFuncDef& def, int32_t count)
{
    if (def.kind > 1) {
        fail(c, kTTUndefined);
        return;
    }
    if (--c.callsLeft <= 0) {
        fail(c, kTTCallDepth);
        return;
    }
    const uint8_t* savedStart = c.codeStart;
    const uint8_t* savedEnd = c.codeEnd;
    const uint32_t savedPatches = c.patches;
    const uint8_t* body = programBase(c, def.kind) + def.offset;
    c.patches = matchPatches(c, body, def.length);
    for (int32_t i = 0; i < count && !c.error; ++i)
        interpret(c, body, body + def.length);
    c.patches = savedPatches;
    c.codeStart = savedStart;
    c.codeEnd = savedEnd;
    ++c.callsLeft;
}

const uint8_t* opCall(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    const int32_t pops = op == 0x2A ? 2 : 1;
    if (!need(c, pops, 0))
        return c.codeEnd;
    const int32_t number = pop(c);
    const int32_t count = op == 0x2A ? pop(c) : 1;
    if (number < 0 || number >= c.g->maxp->maxFunctionDefs)
        return fail(c, kTTFunctionRange);
    const TTFuncDef& def = c.g->functions[number];
    if (def.kind > 1)
        return fail(c, kTTUndefined);
    if (count > 0)
        callDefinition(c, def, count);
    return c.error ? c.codeEnd : ip;
}

const uint8_t* opDefined(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    const InterpreterGlobals& g = *c.g;
    for (int32_t i = 0; i < g.instructionDefCount; ++i) {
        if (g.instructionDefs[i].opcode == op) {
            callDefinition(c, g.instructionDefs[i], 1);
            return c.error ? c.codeEnd : ip;
        }
    }
    return fail(c, kTTUnsupported);
}

// Stack.
const uint8_t* opStack(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    switch (op) {
    case 0x20: // DUP
        if (!need(c, 1, 2))
            return c.codeEnd;
        push(c, c.top[-1]);
        break;
    case 0x21:
        if (!need(c, 1, 0))
            return c.codeEnd;
        pop(c);
        break;
    case 0x22:
        c.top = c.g->stack;
        break;
    case 0x23:
        if (!need(c, 2, 2))
            return c.codeEnd;
        std::swap(c.top[-1], c.top[-2]);
        break;
    case 0x24: {
        if (!need(c, 0, 1))
            return c.codeEnd;
        const int32_t depth = static_cast<int32_t>(c.top - c.g->stack);
        push(c, depth);
        break;
    }
    case 0x25:
    case 0x26: {
        if (!need(c, 1, 0))
            return c.codeEnd;
        const int32_t k = pop(c);
        const int32_t depth = static_cast<int32_t>(c.top - c.g->stack);
        if (k <= 0 || k > depth)
            return fail(c, kTTIndexRange);
        const int32_t value = c.top[-k];
        if (op == 0x26) {
            for (int32_t i = -k; i < -1; ++i)
                c.top[i] = c.top[i + 1];
            c.top[-1] = value;
        } else {
            push(c, value);
        }
        break;
    }
    default: { // ROLL
        if (!need(c, 3, 3))
            return c.codeEnd;
        const int32_t a = c.top[-3];
        c.top[-3] = c.top[-2];
        c.top[-2] = c.top[-1];
        c.top[-1] = a;
        break;
    }
    }
    return ip;
}

// Arithmetic and logic.
const uint8_t* opBinary(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 2, 1))
        return c.codeEnd;
    const int32_t b = pop(c);
    const int32_t a = pop(c);
    int32_t r = 0;
    switch (op) {
    case 0x50:
        r = a < b;
        break;
    case 0x51:
        r = a <= b;
        break;
    case 0x52:
        r = a > b;
        break;
    case 0x53:
        r = a >= b;
        break;
    case 0x54:
        r = a == b;
        break;
    case 0x55:
        r = a != b;
        break;
    case 0x5A:
        r = a && b;
        break;
    case 0x5B:
        r = a || b;
        break;
    case 0x60:
        r = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
        break;
    case 0x61:
        r = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        break;
    case 0x62:
        if (b == 0)
            return fail(c, kTTDivideByZero);
        if (a >= -0x2000000 && a <= 0x2000000)
            r = (a * 64) / b;
        else
            r = saturate32((static_cast<int64_t>(a) * 64) / b);
        break;
    case 0x63:
        r = saturate32((static_cast<int64_t>(a) * b + 32) >> 6);
        break;
    case 0x8B:
        r = a > b ? a : b;
        break;
    default: // 0x8C
        r = a < b ? a : b;
        break;
    }
    push(c, r);
    return ip;
}

const uint8_t* opUnary(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 1))
        return c.codeEnd;
    const int32_t a = pop(c);
    int32_t r = 0;
    switch (op) {
    case 0x56:
    case 0x57: {
        const int32_t rounded = roundToGrid(c, a, 0);
        r = ((rounded & 64) != 0) == (op == 0x56);
        break;
    }
    case 0x5C:
        r = !a;
        break;
    case 0x64:
        r = a < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a;
        break;
    case 0x65:
        r = static_cast<int32_t>(0u - static_cast<uint32_t>(a));
        break;
    case 0x66:
        r = a & -64;
        break;
    case 0x67:
        r = static_cast<int32_t>((static_cast<int64_t>(a) + 63) & -64);
        break;
    default: // ROUND[ab]
        r = roundState(c, a, c.g->compensation[op & 3]);
        break;
    }
    push(c, r);
    return ip;
}

// Storage, CVT and queries.
const uint8_t* opStorage(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    InterpreterGlobals& g = *c.g;
    if (op == 0x42) {
        if (!need(c, 2, 0))
            return c.codeEnd;
        const int32_t value = pop(c);
        const int32_t index = pop(c);
        if (index < 0 || index >= g.maxp->maxStorage)
            return fail(c, kTTStorageRange);
        g.storage[index] = value;
        return ip;
    }
    if (!need(c, 1, 1))
        return c.codeEnd;
    const int32_t index = pop(c);
    if (index < 0 || index >= g.maxp->maxStorage)
        return fail(c, kTTStorageRange);
    int32_t value = g.storage[index];
    if ((index == 22 && (c.patches & kRs22)) || (index == 24 && (c.patches & kRs24)))
        value = 0;
    push(c, value);
    return ip;
}

const uint8_t* opCvt(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    InterpreterGlobals& g = *c.g;
    if (op == 0x45) { // RCVT
        if (!need(c, 1, 1))
            return c.codeEnd;
        const int32_t index = pop(c);
        if (index < 0 || (index >= g.cvtCount && index > 255))
            return fail(c, kTTCvtRange);
        push(c, c.readCvt(c, static_cast<uint32_t>(index)));
        return ip;
    }
    if (!need(c, 2, 0))
        return c.codeEnd;
    int32_t value = pop(c);
    const int32_t index = pop(c);
    if (index < 0 || index >= g.cvtCount)
        return fail(c, kTTCvtRange);
    if (op == 0x44) { // WCVTP
        if (!c.uniform && value != 0) {
            const bool oblique = c.pv[0] && c.pv[1] && c.fv[0] && c.fv[1];
            if (!(oblique && !c.ppemAlongProjection))
                value = fixedDiv(value, ppemAlongProjection(c));
        }
        g.cvt[index] = value;
        return ip;
    }
    // WCVTF: font units.
    static constexpr uint8_t k10[21] = { 0xB0, 0x00, 0x45, 0xB0, 0x0A, 0x8B, 0x1B, 0xB0, 0x00, 0x59, 0xB1, 0x21, 0x01,
        0x88, 0x52, 0x58, 0xB0, 0x08, 0x63, 0x59, 0x42 };
    if (c.hintMode == 7 && g.programKind == 0 && index == 0 && c.codeEnd - ip == 21 && std::memcmp(ip, k10, 21) == 0) {
        c.resultFlags |= kTTGridFitInhibited;
        return fail(c, kTTCvtRange);
    }
    g.cvt[index] = g.programKind == 1 ? value : g.largerScaler.apply(value);
    return ip;
}

const uint8_t* opQuery(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    InterpreterGlobals& g = *c.g;
    if (op == 0x88) { // GETINFO
        if (!need(c, 1, 1))
            return c.codeEnd;
        const int32_t selector = pop(c);
        int32_t result = 0;
        if (selector & 1)
            result |= 37;
        if ((selector & 2) && g.rotated)
            result |= 0x100;
        if ((selector & 4) && g.stretched)
            result |= 0x200;
        if ((selector & 32) && g.grayscale)
            result |= 0x1000;
        push(c, result);
        return ip;
    }
    if (!need(c, 0, 1))
        return c.codeEnd;
    if (op == 0x4B)
        push(c, c.uniform ? g.ppem : fixedMul(g.ppem, ppemAlongProjection(c)));
    else
        push(c, g.pointSize);
    return ip;
}

const uint8_t* opAdvanceWidth(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (c.g->programKind != 2)
        return fail(c, kTTGlyphOnly);
    if (!need(c, 0, 1))
        return c.codeEnd;
    const TTZone& zone = c.zones[1];
    const int32_t n = zone.pointCount - 8;
    push(c, n >= 0 ? zone.ux[n + 1] - zone.ux[n] : 0);
    return ip;
}

// ---- Point instructions ----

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
    if (isTwilight(c, &za) || isTwilight(c, &zb) || g.useScaledOriginals)
        return c.dualProject(c, za.ux[a] - zb.ux[b], za.uy[a] - zb.uy[b]);
    const int32_t dx = za.fx[a] - zb.fx[b];
    const int32_t dy = za.fy[a] - zb.fy[b];
    if (g.uniformScale)
        return g.largerScaler.apply(c.dualProject(c, dx, dy));
    return c.dualProject(c, g.xScaler.apply(dx), g.yScaler.apply(dy));
}

// The unhinted distance IP interpolates with: as originalDistance, but font-unit distances under
// uniform scaling stay unscaled (only their ratio counts; scaling each first would round it).
int32_t interpolationDistance(TTExecContext& c, const TTZone& za, int32_t a, const TTZone& zb, int32_t b)
{
    const InterpreterGlobals& g = *c.g;
    if (isTwilight(c, &za) || isTwilight(c, &zb) || g.useScaledOriginals || !g.uniformScale)
        return originalDistance(c, za, a, zb, b);
    return c.dualProject(c, za.fx[a] - zb.fx[b], za.fy[a] - zb.fy[b]);
}

// a x b / d rounded half away from zero (64-bit, saturated); d must not be 0.
int32_t mulDivAway(int32_t a, int32_t b, int32_t d)
{
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (d < 0);
    const int64_t magnitude = product < 0 ? -product : product;
    const int64_t divisor = d < 0 ? -static_cast<int64_t>(d) : d;
    const int64_t quotient = (magnitude + divisor / 2) / divisor;
    return saturate32(negative ? -quotient : quotient);
}

int32_t currentProjection(TTExecContext& c, const TTZone& za, int32_t a, const TTZone& zb, int32_t b)
{
    return c.project(c, za.x[a] - zb.x[b], za.y[a] - zb.y[b]);
}

// Raises the grid-anchoring flag when the projection has a component on an axis without oversampling.
void anchorFlag(TTExecContext& c)
{
    if ((c.pv[0] && c.xFactor == 1) || (c.pv[1] && c.yFactor == 1))
        c.resultFlags |= kTTGridAnchored;
}

void anchorFlagAtPhantom(TTExecContext& c)
{
    if (c.g->programKind != 2 || isTwilight(c, c.zp0))
        return;
    const TTZone& zone = c.zones[1];
    if (zone.contourCount <= 0 || zone.contourCount > c.g->maxp->maxContours)
        return;
    const int32_t last = zone.ends[zone.contourCount - 1];
    if (c.rp0 == last + 1 || c.rp0 == last + 2)
        anchorFlag(c);
}

int32_t minimumDistance(const TTExecContext& c)
{
    const int32_t m = c.g->state.minimumDistance;
    return fractionalGrid(c) ? m / 16 : m;
}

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
    const int32_t index = pop(c);
    const int32_t p = pop(c);
    if (index < 0 || index >= c.g->cvtCount)
        return fail(c, kTTCvtRange);
    if (!pointValid(c, *c.zp0, p))
        return c.codeEnd;
    int32_t distance = c.readCvt(c, static_cast<uint32_t>(index));
    TTZone& zone = *c.zp0;
    if (isTwilight(c, c.zp0)) {
        zone.ux[p] = zone.x[p] = mul14(distance, c.pv[0]);
        zone.uy[p] = zone.y[p] = mul14(distance, c.pv[1]);
    }
    const int32_t position = c.project(c, zone.x[p], zone.y[p]);
    if (op & 1) {
        const int64_t scale = fractionalGrid(c) ? 16 : 1;
        int64_t delta = static_cast<int64_t>(distance) - position;
        if (delta < 0)
            delta = -delta;
        if (delta * scale > c.g->state.controlValueCutIn)
            distance = position;
        distance = roundState(c, distance, 0);
    }
    c.move(c, zone, p, distance - position);
    c.rp0 = c.rp1 = p;
    anchorFlag(c);
    return ip;
}

// Compensation added away from zero without rounding; 0 if that flips the sign.
int32_t compensate(int32_t distance, int32_t compensation)
{
    if (distance >= 0) {
        const int64_t r = static_cast<int64_t>(distance) + compensation;
        return r < 0 ? 0 : saturate32(r);
    }
    const int64_t r = static_cast<int64_t>(distance) - compensation;
    return r > 0 ? 0 : saturate32(r);
}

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

const uint8_t* opMdrp(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    const int32_t p = pop(c);
    if (!pointValid(c, *c.zp1, p) || !pointValid(c, *c.zp0, c.rp0))
        return c.codeEnd;
    const TTGraphicsState& s = c.g->state;
    int32_t original = originalDistance(c, *c.zp1, p, *c.zp0, c.rp0);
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
    anchorFlagAtPhantom(c);
    const int32_t current = currentProjection(c, *c.zp1, p, *c.zp0, c.rp0);
    c.move(c, *c.zp1, p, distance - current);
    c.rp1 = c.rp0;
    c.rp2 = p;
    if (op & 16)
        c.rp0 = p;
    return ip;
}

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
        if (isTwilight(c, c.zp1)) {
            zone.ux[p] = zone.x[p] = reference.ux[rp0] + mul14(cvt, c.pv[0]);
            zone.uy[p] = zone.y[p] = reference.uy[rp0] + mul14(cvt, c.pv[1]);
        }
        original = c.dualProject(c, zone.ux[p] - reference.ux[rp0], zone.uy[p] - reference.uy[rp0]);
    }
    if (s.autoFlip && ((cvt < 0) != (original < 0)))
        cvt = -cvt;
    int32_t distance;
    if (op & 4) {
        int64_t delta = static_cast<int64_t>(cvt) - original;
        if (delta < 0)
            delta = -delta;
        if (delta * cutScale > s.controlValueCutIn)
            cvt = original;
        distance = c.axisFastPath ? roundToGrid(c, cvt, compensation) : roundState(c, cvt, compensation);
    } else {
        if (cutInWithoutRounding) {
            int64_t delta = static_cast<int64_t>(cvt) - original;
            if (delta < 0)
                delta = -delta;
            if (delta * cutScale > s.controlValueCutIn)
                cvt = original;
        }
        distance = compensate(cvt, compensation);
    }
    if (op & 8)
        distance = applyMinimum(c, original, distance);
    anchorFlagAtPhantom(c);
    // A known font's program moves nothing with this instruction at small sizes.
    const bool skip = c.g->ppem <= 10 && op == 0xE4 && c.codeEnd - c.codeStart == 231 && ip - 1 - c.codeStart == 177
        && !c.axisFastPath;
    if (!skip) {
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
    const int32_t current = currentProjection(c, zone, p, *c.zp0, c.rp0);
    c.move(c, zone, p, distance - current);
    c.rp1 = c.rp0;
    c.rp2 = p;
    if (op & 1)
        c.rp0 = p;
    return ip;
}

// The loop's point count, checked against the stack; -1 when the instruction must stop.
int32_t loopCount(TTExecContext& c, int32_t extra)
{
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
    if (op & 1) {
        zone = c.zp0;
        point = c.rp1;
    } else {
        zone = c.zp1;
        point = c.rp2;
    }
    if (!pointValid(c, *zone, point))
        return false;
    const int32_t d = c.project(c, zone->x[point] - zone->ux[point], zone->y[point] - zone->uy[point]);
    freedomShift(c, d, dx, dy);
    return true;
}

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
    if (!zoneWorkAllowed(c, number == 0))
        return fail(c, kTTNeedsGlyphZone);
    TTZone* zone = nullptr;
    int32_t point = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    if (!referenceShift(c, op, zone, point, dx, dy))
        return c.codeEnd;
    TTZone& target = c.zones[number];
    if (target.contourCount <= 0)
        return ip;
    const int32_t last = number == 0 ? target.pointCount - 1 : target.ends[target.contourCount - 1];
    for (int32_t p = target.starts[0]; p <= last && p < target.pointCount; ++p)
        if (!(zone == &target && p == point))
            shiftPoint(c, target, p, dx, dy, false);
    return ip;
}

const uint8_t* opShpix(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    const int32_t count = c.loop + 1;
    c.loop = 0;
    if (!need(c, (count > 0 ? count : 0) + 1, 0))
        return c.codeEnd;
    const int32_t amount = pop(c);
    int32_t dx = fixedMul(mul14(amount, c.fv[0]), c.g->xRatio);
    int32_t dy = fixedMul(mul14(amount, c.fv[1]), c.g->yRatio);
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
    const int32_t originalRange = interpolationDistance(c, *c.zp1, c.rp2, *c.zp0, c.rp1);
    const int32_t currentRange = currentProjection(c, *c.zp1, c.rp2, *c.zp0, c.rp1);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = pop(c);
        if (!pointValid(c, *c.zp2, p))
            return c.codeEnd;
        const int32_t current = currentProjection(c, *c.zp2, p, *c.zp0, c.rp1);
        int32_t wanted;
        if (originalRange != 0)
            wanted = mulDivAway(interpolationDistance(c, *c.zp2, p, *c.zp0, c.rp1), currentRange, originalRange);
        else
            wanted = originalDistance(c, *c.zp2, p, *c.zp0, c.rp1);
        c.move(c, *c.zp2, p, wanted - current);
    }
    return ip;
}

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
    c.move(c, *c.zp0, p1, d >> 1);
    c.move(c, *c.zp1, p2, (d >> 1) - d);
    return ip;
}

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
        target.x[p] = saturate32((static_cast<int64_t>(za.x[a0]) + za.x[a1] + zb.x[b0] + zb.x[b1]) / 4);
        target.y[p] = saturate32((static_cast<int64_t>(za.y[a0]) + za.y[a1] + zb.y[b0] + zb.y[b1]) / 4);
    }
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
            c.zp0->onCurve[p] ^= 1;
        }
        return ip;
    }
    if (!need(c, 2, 0))
        return c.codeEnd;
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
    if (op & 1)
        push(c, currentProjection(c, *c.zp0, p1, *c.zp1, p2));
    else
        push(c, originalDistance(c, *c.zp0, p1, *c.zp1, p2));
    return ip;
}

// IUP along one axis.
struct IupAxis {
    int32_t* current;
    const int32_t* unhinted;
    const int32_t* reference;
};

void interpolateRange(const IupAxis& a, int32_t from, int32_t to, int32_t lowRef, int32_t highRef)
{
    // lowRef and highRef are touched points; from..to the untouched points between them.
    int32_t lo = lowRef;
    int32_t hi = highRef;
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
            if (refSpan > 0x7FFF || span > 0x7FFF || span < -0x7FFF || offset > 0x7FFF)
                value = fixedMul(offset, fixedDiv(span, refSpan));
            else
                value = (refSpan / 2 + offset * span) / refSpan;
            a.current[p] = a.current[lo] + value;
        }
    }
}

const uint8_t* opIup(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    if (!zoneWorkAllowed(c, isTwilight(c, c.zp2)))
        return fail(c, kTTNeedsGlyphZone);
    TTZone& zone = *c.zp2;
    const bool x = (op & 1) != 0;
    const uint8_t mask = x ? 1 : 2;
    const bool scaled = c.g->useScaledOriginals;
    IupAxis axis { x ? zone.x : zone.y, x ? zone.ux : zone.uy,
        scaled ? (x ? zone.ux : zone.uy) : (x ? zone.fx : zone.fy) };
    for (int32_t contour = 0; contour < zone.contourCount; ++contour) {
        const int32_t start = zone.starts[contour];
        const int32_t end = zone.ends[contour];
        if (end >= zone.pointCount || start > end)
            continue;
        int32_t first = start;
        while (first <= end && !(zone.touch[first] & mask))
            ++first;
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
            const int32_t shift = axis.current[first] - axis.unhinted[first];
            for (int32_t p = start; p <= end; ++p)
                if (p != first)
                    axis.current[p] = axis.unhinted[p] + shift;
            continue;
        }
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
    const int32_t ppem = c.uniform ? c.g->ppem : fixedMul(c.g->ppem, ppemAlongProjection(c));
    const int32_t base = s.deltaBase + 16 * which;
    int32_t* pairs = c.top - 2 * n; // bottom first: pairs[2i] argument... stack order: last pair on top
    c.top = pairs;
    const int32_t relative = ppem - base;
    if (relative < 0 || relative > 15 || n == 0)
        return ip;
    // Pairs from the top of the stack: pair k (k = 0 the first popped) sits at pairs[2(n-1-k)].
    auto nibble = [&](int32_t k) { return (pairs[2 * (n - 1 - k)] >> 4) & 15; };
    int32_t k = 0;
    int32_t f = n;
    const bool everyPair = (c.comparisonRules & kTTEveryDeltaPair) != 0;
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
    const int32_t shift = s.deltaShift > 31 ? 31 : s.deltaShift;
    for (; k < n; ++k) {
        const int32_t argument = pairs[2 * (n - 1 - k)];
        const int32_t target = pairs[2 * (n - 1 - k) + 1];
        const int32_t level = (argument >> 4) & 15;
        if (level > relative && !everyPair)
            break;
        if (level != relative)
            continue;
        const int32_t sNibble = argument & 15;
        const int32_t step
            = static_cast<int32_t>((static_cast<int64_t>(sNibble - 7 - (sNibble < 8 ? 1 : 0)) * 64) >> shift);
        if (isPoint) {
            if (!pointValid(c, *c.zp0, target))
                return c.codeEnd;
            if (c.hintMode == 7 && step > -64 && step < 64)
                continue;
            if (c.hintMode == 7 && c.g->programKind == 2 && fractionalGrid(c))
                continue;
            c.move(c, *c.zp0, target, step);
        } else {
            if (target < 0 || target >= c.g->cvtCount)
                return fail(c, kTTCvtRange);
            c.g->cvt[target] += c.uniform ? step : fixedDiv(step, ppemAlongProjection(c));
        }
    }
    return ip;
}

// ---- Dispatch ----

struct HandlerTable {
    Handler handlers[256];
    constexpr HandlerTable()
        : handlers {}
    {
        for (auto& h : handlers)
            h = opUnsupported;
        auto set = [&](int from, int to, Handler h) {
            for (int i = from; i <= to; ++i)
                handlers[i] = h;
        };
        set(0x00, 0x05, opSvtca);
        set(0x06, 0x09, opSpvtl);
        set(0x0A, 0x0B, opSpvfs);
        handlers[0x0C] = handlers[0x0D] = opGetVector;
        handlers[0x0E] = opSfvtpv;
        handlers[0x86] = handlers[0x87] = opSdpvtl;
        handlers[0x0F] = opIsect;
        set(0x10, 0x17, opSetReference);
        handlers[0x18] = handlers[0x19] = handlers[0x3D] = handlers[0x7A] = handlers[0x7C] = handlers[0x7D]
            = opRoundState;
        handlers[0x76] = handlers[0x77] = opSuperRound;
        handlers[0x1A] = handlers[0x1D] = handlers[0x1E] = handlers[0x1F] = handlers[0x4D] = handlers[0x4E]
            = handlers[0x5E] = handlers[0x5F] = handlers[0x85] = handlers[0x8D] = handlers[0x8E] = opStateValue;
        handlers[0x1B] = opElse;
        handlers[0x1C] = opJmpr;
        handlers[0x58] = opIf;
        handlers[0x59] = opEif;
        handlers[0x78] = handlers[0x79] = opJumpIf;
        set(0x20, 0x26, opStack);
        handlers[0x8A] = opStack;
        handlers[0x27] = opAlignpts;
        handlers[0x28] = opAdvanceWidth;
        handlers[0x29] = opUtp;
        handlers[0x2A] = handlers[0x2B] = opCall;
        handlers[0x2C] = opFdef;
        handlers[0x89] = opIdef;
        set(0x2E, 0x2F, opMdap);
        set(0x30, 0x31, opIup);
        set(0x32, 0x33, opShp);
        set(0x34, 0x35, opShc);
        set(0x36, 0x37, opShz);
        handlers[0x38] = opShpix;
        handlers[0x39] = opIp;
        set(0x3A, 0x3B, opMsirp);
        handlers[0x3C] = opAlignrp;
        set(0x3E, 0x3F, opMiap);
        handlers[0x40] = handlers[0x41] = opPush;
        set(0xB0, 0xBF, opPush);
        handlers[0x42] = handlers[0x43] = opStorage;
        handlers[0x44] = handlers[0x45] = handlers[0x70] = opCvt;
        set(0x46, 0x47, opGc);
        handlers[0x48] = opScfs;
        set(0x49, 0x4A, opMd);
        handlers[0x4B] = handlers[0x4C] = handlers[0x88] = opQuery;
        set(0x50, 0x55, opBinary);
        handlers[0x5A] = handlers[0x5B] = opBinary;
        set(0x60, 0x63, opBinary);
        handlers[0x8B] = handlers[0x8C] = opBinary;
        handlers[0x56] = handlers[0x57] = handlers[0x5C] = opUnary;
        set(0x64, 0x6B, opUnary);
        handlers[0x5D] = opDelta;
        set(0x71, 0x75, opDelta);
        handlers[0x80] = handlers[0x81] = opFlip;
        set(0xC0, 0xDF, opMdrp);
        set(0xE0, 0xFF, opMirp);
        handlers[0x83] = handlers[0x84] = opDefined;
        set(0x8F, 0xAF, opDefined);
    }
};

constexpr HandlerTable kHandlers;

bool topLevelFontProgramOpcode(uint8_t op)
{
    return op == 0x2C || op == 0x89 || op == 0x40 || op == 0x41 || (op >= 0xB0 && op <= 0xBF);
}

void interpret(TTExecContext& c, const uint8_t* code, const uint8_t* end)
{
    c.codeStart = code;
    c.codeEnd = end;
    const bool fontTopLevel = c.g->programKind == 1 && c.callsLeft == c.g->callBudget;
    const uint8_t* ip = code;
    while (ip < c.codeEnd && !c.error) {
        const uint8_t op = *ip;
        if (--c.instructionsLeft <= 0) {
            fail(c, kTTInstructionBudget);
            break;
        }
        if (fontTopLevel && !topLevelFontProgramOpcode(op)) {
            fail(c, kTTNotInFontProgram);
            break;
        }
        ip = kHandlers.handlers[op](c, ip + 1, op);
    }
}

// Which known programs the code is.
uint32_t matchPatches(const TTExecContext& c, const uint8_t* code, uint32_t length)
{
    if (c.hintMode != 7 || c.g->programKind != 2)
        return 0;
    auto whole = [&](const uint8_t* bytes, uint32_t n) { return length == n && std::memcmp(code, bytes, n) == 0; };
    auto starts = [&](const uint8_t* bytes, uint32_t n) { return length > n && std::memcmp(code, bytes, n) == 0; };
    static constexpr uint8_t k1[] = { 0x4B, 0x54, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59 };
    static constexpr uint8_t k2[] = { 0x4B, 0x53, 0x23, 0x4B, 0x51, 0x5A, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59 };
    static constexpr uint8_t k3[] = { 0x23, 0x4B, 0x54, 0x58, 0x20, 0x20, 0x60, 0xB0, 0x01, 0x60, 0x25, 0x8A, 0x38,
        0x1B, 0x23, 0x21, 0x59, 0xB8, 0xFF, 0xFF, 0x60 };
    static constexpr uint8_t k4[] = { 0x20, 0x2F, 0xB0, 0x07, 0x2B, 0x5C, 0x58, 0x20, 0x20, 0x47, 0x23, 0x46, 0x61,
        0x6A, 0x20, 0x58, 0x20, 0x64, 0x62, 0x38, 0x1B, 0x21, 0x21, 0x59, 0x1B, 0x21, 0x59 };
    static constexpr uint8_t k5[] = { 0x01, 0x18, 0xB0, 0x18, 0x43, 0x58 };
    static constexpr uint8_t k6[] = { 0x01, 0xB0, 0x18, 0x43, 0x58 };
    static constexpr uint8_t k7[] = { 0xB0, 0x16, 0x43, 0x58 };
    static constexpr uint8_t k8[] = { 0x01, 0x20, 0xB0, 0x03, 0x25, 0x23, 0x4A, 0xB0, 0x40, 0x60, 0xB0, 0x20, 0x63,
        0x20, 0xB0, 0x00, 0x52, 0x58 };
    static constexpr uint8_t k11[] = { 0x20, 0x20, 0xB0, 0x01, 0x60, 0x46, 0xB0, 0x40, 0x23, 0x42, 0x2F, 0xB0, 0x01,
        0x60, 0x20, 0xB0, 0x64, 0xE0, 0x00, 0xB0, 0x03, 0xE0, 0x01 };
    uint32_t patches = 0;
    if (whole(k1, sizeof k1) || whole(k3, sizeof k3) || whole(k4, sizeof k4))
        patches |= kShpixNone;
    if (whole(k2, sizeof k2))
        patches |= kShpixYOnly;
    if (starts(k7, sizeof k7))
        patches |= kRs22;
    if (starts(k5, sizeof k5) || starts(k6, sizeof k6))
        patches |= kRs24;
    if (starts(k8, sizeof k8))
        patches |= kIfFalse;
    if (whole(k11, sizeof k11))
        patches |= kMirpNoCutIn;
    return patches;
}

} // namespace

void initInterpreterGlobals(InterpreterGlobals& globals, const MaxProfile& maxp)
{
    globals = InterpreterGlobals {};
    globals.maxp = &maxp;
    globals.defaultState.round = roundToGrid;
    globals.state.round = roundToGrid;
}

void defaultGraphicsState(InterpreterGlobals& globals, int32_t k)
{
    globals.defaultState = TTGraphicsState {};
    globals.defaultState.round = roundToGrid;
    const int32_t c = (93194 - k) >> 10;
    globals.compensation[0] = 0;
    globals.compensation[1] = c;
    globals.compensation[2] = -c;
    globals.compensation[3] = 0;
}

void setTrueTypeComparisonRules(uint32_t rules) { activeComparisonRules.store(rules, std::memory_order_relaxed); }
uint32_t trueTypeComparisonRules() { return activeComparisonRules.load(std::memory_order_relaxed); }

int32_t runProgram(TTZone& twilight, TTZone& glyph, const uint8_t* code, uint32_t length, InterpreterGlobals& globals,
    TTHintOptions& options)
{
    if (length == 0 || !code)
        return 0;
    if (globals.programKind != 1 && globals.ppem < 2)
        return 0;
    TTExecContext c;
    c.zones[0] = twilight;
    c.zones[1] = glyph;
    c.zp0 = c.zp1 = c.zp2 = &c.zones[1];
    c.g = &globals;
    c.top = globals.stack;
    c.jumpsLeft = globals.jumpBudget;
    c.callsLeft = globals.callBudget;
    c.instructionsLeft = globals.instructionBudget;
    c.hintMode = options.hintMode;
    c.comparisonRules = activeComparisonRules.load(std::memory_order_relaxed);
    c.xFactor = options.xFactor;
    c.yFactor = options.yFactor;
    c.axisFastPath = globals.compensation[1] == 0 ? 1 : 0;
    c.uniform = globals.programKind == 1 || globals.uniformScale;
    c.readCvt = c.uniform ? readCvtPlain : readCvtScaled;
    if (!c.uniform)
        c.axisFastPath = 0;
    if (globals.state.singleWidthFontUnits != 0 && globals.programKind != 1) {
        globals.state.singleWidthValue = globals.largerScaler.apply(globals.state.singleWidthFontUnits);
        c.axisFastPath = 0;
    }
    if (!globals.state.round)
        globals.state.round = roundToGrid;
    chooseFunctions(c);
    c.patches = matchPatches(c, code, length);
    interpret(c, code, code + length);
    if (c.error)
        c.resultFlags |= globals.programKind == 2 ? kTTGlyphProgramFailed : kTTFontProgramFailed;
    options.resultFlags |= c.resultFlags;
    // Points moved in the context's zone copies live in the shared arrays; only the counts are copies.
    return c.error;
}

int32_t runFontProgram(TTZone& twilight, TTZone& glyph, InterpreterGlobals& globals, TTHintOptions& options)
{
    globals.instructionDefCount = 0;
    globals.instctrlAllowed = true;
    globals.programKind = 1;
    for (int32_t& value : globals.compensation)
        value = 0;
    for (uint32_t i = 0; i < globals.maxp->maxFunctionDefs; ++i)
        globals.functions[i].kind = 2;
    if (!globals.state.round)
        globals.state.round = roundToGrid;
    return runProgram(twilight, glyph, globals.fontProgram, globals.fontProgramLength, globals, options);
}

int32_t runPreProgram(TTZone& twilight, TTZone& glyph, InterpreterGlobals& globals, TTHintOptions& options)
{
    globals.instctrlAllowed = true;
    globals.state = globals.defaultState;
    globals.programKind = 0;
    const uint32_t storage = globals.maxp->maxStorage ? globals.maxp->maxStorage : 1;
    for (uint32_t i = 0; i < storage; ++i)
        globals.storage[i] = 0;
    const int32_t error = runProgram(twilight, glyph, globals.preProgram, globals.preProgramLength, globals, options);
    if (!(globals.state.instructionControl & 2))
        globals.defaultState = globals.state;
    return error;
}

int32_t runGlyphProgram(TTZone& twilight, TTZone& glyph, const uint8_t* code, uint32_t length,
    InterpreterGlobals& globals, TTHintOptions& options)
{
    globals.instctrlAllowed = false;
    globals.programKind = 2;
    globals.state = globals.defaultState;
    if (globals.defaultState.instructionControl & 1)
        return 0;
    if (options.hintMode == 7 && globals.maxp->maxStorage > 8)
        globals.storage[8] = 0;
    return runProgram(twilight, glyph, code, length, globals, options);
}

} // namespace tapestry::fonts
