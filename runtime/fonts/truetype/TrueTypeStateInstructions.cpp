// The TrueType instructions of the graphics state: the vectors, the reference points and zones,
// the rounding states and the other state values.
#include "runtime/fonts/truetype/TrueTypeExecution.h"

namespace tapestry::fonts::hinting {

namespace {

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

} // namespace tapestry::fonts::hinting
