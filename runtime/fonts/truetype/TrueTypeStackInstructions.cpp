// The TrueType instructions of the stack, arithmetic and logic, the storage area, the control value
// table and the queries.
#include "runtime/fonts/truetype/TrueTypeExecution.h"

#include <cstring>
#include <utility>

namespace tapestry::fonts::hinting {

// Runs one instruction per call: a handler takes its operands from the interpreter stack, works on
// the context and the globals behind c.g, and returns where execution continues. The incoming ip
// comes back unchanged on success, while codeEnd or the result of fail ends the program. Before
// popping or pushing, a handler calls need with the number of operands it takes and of results it
// leaves. c.top points one past the last value, so c.top[-1] is the top.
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
        // The index is popped before the copy is pushed, so 0x25 doesn't deepen the stack and asks
        // for no room.
        if (!need(c, 1, 0))
            return c.codeEnd;
        const int32_t k = pop(c);
        const int32_t depth = static_cast<int32_t>(c.top - c.g->stack);
        // k counts from 1 at the top, and depth no longer includes k itself. With 10 20 30 below k
        // = 3, value is 10: 0x25 leaves 10 20 30 10 and 0x26 leaves 20 30 10.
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
    // The right operand is on top: pushing 5, then 3, then running 0x61 gives 2.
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
        // Unsigned arithmetic makes an overflowing sum wrap, where signed overflow would be
        // undefined.
        r = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
        break;
    case 0x61:
        r = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        break;
    case 0x62:
        // A zero divisor ends the program with an error. Otherwise the factor 64 keeps the
        // quotient in 26.6: 64 by 128 (1.0 by 2.0) gives 64 * 64 / 128 = 32, one half.
        if (b == 0)
            return fail(c, kTTDivideByZero);
        if (a >= -0x2000000 && a <= 0x2000000)
            r = (a * 64) / b;
        else
            r = saturate32((static_cast<int64_t>(a) * 64) / b);
        break;
    case 0x63:
        // Adding 32 before the shift rounds halves upward: 1 * 32 gives 64 >> 6 = 1, but -1 * 32
        // gives 0.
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
        // The parity test uses grid rounding whatever round state is set, with no compensation.
        // For a = 90, rounded is 64, so 0x56 gives 1 and 0x57 gives 0.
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
        // Widening keeps the addition from overflowing. The result rounds toward positive
        // infinity: 1 gives 64, and -1 gives 62 & -64 = 0.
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
    // These patches only change what is read; the stored cell keeps its value.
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
        // An index past the table but no greater than 255 is tolerated, and readCvtPlain and
        // readCvtScaled yield 0 for it. With 100 entries, 180 reads as 0 and 300 fails. Writes
        // below have no such allowance.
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
        // Entries are kept at the larger scale, so a pixel value is divided by the ratio that
        // readCvtScaled multiplies back in. At a ratio of one half, 64 is stored as 128 and reads
        // as 64. With both vectors oblique, the division waits until the cached ratio has been
        // computed.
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
    // The index has already passed its check, so the error returned here serves to stop a program
    // whose remaining bytes match exactly; the flag reports the reason.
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
        // Selector bits are answered independently and combined: 3 on a rotated size gives 0x100 |
        // 37 = 0x125.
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
    // On a non-uniform size the answer depends on the projection vector: ppem 20 with an x ratio
    // of one half gives 10 along x.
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
    // The zone's count includes the eight phantom points, so n is the first of them. With 40
    // points the width is ux[33] - ux[32], which hinting moves don't alter since they write x and
    // y.
    const int32_t n = zone.pointCount - 8;
    push(c, n >= 0 ? zone.ux[n + 1] - zone.ux[n] : 0);
    return ip;
}

} // namespace tapestry::fonts::hinting
