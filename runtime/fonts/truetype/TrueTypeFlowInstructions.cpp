// The TrueType instructions of control: pushes, branches and jumps, function and instruction
// definitions and their calls.
#include "runtime/fonts/truetype/TrueTypeExecution.h"

#include <cstddef>
#include <cstring>

namespace tapestry::fonts::hinting {

namespace {

// Steps whole instructions, so an operand byte that happens to equal 0x58, 0x1B or 0x59 is not
// taken for an if, else or end. opIf passes stopAtElse true to land after its own else, and opElse
// passes false to reach the end marker.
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
        // A null here means the operands ran past the end; the loop stops and the missing end
        // marker is reported.
        ip = skipInstruction(ip, c.codeEnd);
    }
    return fail(c, kTTNoEif);
}

// The offset counts from the jump opcode itself, and ip is already one past it: an opcode at 10
// with offset 3 lands on 13.
const uint8_t* jump(TTExecContext& c, const uint8_t* ip, int32_t offset)
{
    // Testing after the decrement lets a budget of N take N - 1 jumps. Jumps are not given back,
    // so this bounds loops over the whole run, nested calls included.
    if (--c.jumpsLeft <= 0)
        return fail(c, kTTJumpBudget);
    const uint8_t* at = ip - 1;
    // Added in 64 bits, since the offset is a program value that can lie near the 32-bit limits. A
    // target before the start is an error, while one at or past the end just finishes the code.
    const int64_t target = (at - c.codeStart) + static_cast<int64_t>(offset);
    if (target < 0)
        return fail(c, kTTJumpBeforeStart);
    if (target >= c.codeEnd - c.codeStart)
        return c.codeEnd;
    return c.codeStart + target;
}

// Definitions and calls.
const uint8_t* programBase(TTExecContext& c, uint8_t kind) { return kind == 1 ? c.g->fontProgram : c.g->preProgram; }

// Records where the body lies and returns the instruction after 0x2D, so the body is passed over
// and not run while being defined. The offset is relative to the program's base, which
// callDefinition looks up again by kind; the length leaves out the 0x2D.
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

// Runs a definition's body count times as a call one level deeper.
void callDefinition(TTExecContext& c, const TTFuncDef& def, int32_t count)
{
    // Kinds 0 and 1 name the pre-program and the font program; runFontProgram marks undefined
    // functions with 2.
    if (def.kind > 1) {
        fail(c, kTTUndefined);
        return;
    }
    // Counts depth and not calls: the level is given back at the end, so calls made one after
    // another cost nothing. A budget of N allows N - 1 nested levels.
    if (--c.callsLeft <= 0) {
        fail(c, kTTCallDepth);
        return;
    }
    // interpret overwrites the code bounds with the body's. Without restoring them, the caller's
    // jumps and end test would use the callee's range.
    const uint8_t* savedStart = c.codeStart;
    const uint8_t* savedEnd = c.codeEnd;
    const uint32_t savedPatches = c.patches;
    const uint8_t* body = programBase(c, def.kind) + def.offset;
    // Matched once for all repetitions, and replacing the caller's patches, which do not apply
    // inside the body.
    c.patches = matchPatches(c, body, def.length);
    for (int32_t i = 0; i < count && !c.error; ++i)
        interpret(c, body, body + def.length);
    c.patches = savedPatches;
    c.codeStart = savedStart;
    c.codeEnd = savedEnd;
    ++c.callsLeft;
}

} // namespace

const uint8_t* opUnsupported(TTExecContext& c, const uint8_t*, uint8_t) { return fail(c, kTTUnsupported); }

// Skips the inline operands of the instruction at ip; returns the next instruction or null past the end.
const uint8_t* skipInstruction(const uint8_t* ip, const uint8_t* end)
{
    // Reads the opcode unchecked, so the caller must ensure ip < end.
    const uint8_t op = *ip++;
    size_t extra = 0;
    if (op == 0x40) {
        if (ip >= end)
            return nullptr;
        // The count byte itself is skipped too: a count of 5 gives 6 extra bytes here and 11 for
        // the word form below. The short forms hold the count in the opcode, so 0xB2 has 3 bytes
        // and 0xB9 has 4.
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
    // Compares sizes before forming the pointer. An instruction that ends exactly at the end gives
    // end, not null.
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
    // Checks room for the full count at once, because push itself checks nothing.
    if (!need(c, 0, count))
        return c.codeEnd;
    for (int32_t i = 0; i < count; ++i) {
        // Cut-off data ends the code without an error; values pushed so far stay on the stack.
        if (c.codeEnd - ip < (words ? 2 : 1))
            return c.codeEnd;
        // Words are sign-extended and bytes are not: FF FE pushes -2, while the byte FF pushes
        // 255.
        push(c, words ? static_cast<int16_t>((ip[0] << 8) | ip[1]) : ip[0]);
        ip += words ? 2 : 1;
    }
    return ip;
}

const uint8_t* opIf(TTExecContext& c, const uint8_t* ip, uint8_t)
{
    if (!need(c, 1, 0))
        return c.codeEnd;
    // The value is popped before a patch can override it, so the stack depth is the same either
    // way.
    bool condition = pop(c) != 0;
    if (c.patches & kIfFalse)
        condition = false;
    static constexpr uint8_t k9[17]
        = { 0xBD, 0x00, 0x0C, 0xFF, 0xFB, 0x00, 0x08, 0xFF, 0xD6, 0x00, 0x02, 0xFF, 0xD6, 0x38, 0x38, 0x38, 0x59 };
    // Compares the code just after the if, and checks first that 17 bytes remain so that memcmp
    // stays inside it.
    if (condition && c.hintMode == 7 && c.g->programKind == 2 && c.codeEnd - ip >= 17 && std::memcmp(ip, k9, 17) == 0)
        condition = false;
    return condition ? ip : skipBranch(c, ip, true);
}

const uint8_t* opElse(TTExecContext& c, const uint8_t* ip, uint8_t) { return skipBranch(c, ip, false); }

// Nothing to undo, since no record of open ifs is kept; skipBranch finds the matching end by
// counting.
const uint8_t* opEif(TTExecContext&, const uint8_t* ip, uint8_t) { return ip; }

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
    // The condition is on top with the offset below it. Both are popped even when the jump is not
    // taken, and a jump not taken uses no budget.
    const int32_t value = pop(c);
    const int32_t offset = pop(c);
    const bool take = op == 0x78 ? value != 0 : value == 0;
    return take ? jump(c, ip, offset) : ip;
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
    // Defining a number again overwrites its earlier entry.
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
    // Reuses the slot of an opcode defined before, so each opcode has at most one entry and
    // opDefined can stop at the first match.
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

const uint8_t* opCall(TTExecContext& c, const uint8_t* ip, uint8_t op)
{
    const int32_t pops = op == 0x2A ? 2 : 1;
    if (!need(c, pops, 0))
        return c.codeEnd;
    // The function number is on top; for 0x2A the repeat count lies below it. A count of zero or
    // less runs nothing, but the number must still name a defined function.
    const int32_t number = pop(c);
    const int32_t count = op == 0x2A ? pop(c) : 1;
    if (number < 0 || number >= c.g->maxp->maxFunctionDefs)
        return fail(c, kTTFunctionRange);
    const TTFuncDef& def = c.g->functions[number];
    if (def.kind > 1)
        return fail(c, kTTUndefined);
    if (count > 0)
        callDefinition(c, def, count);
    // callDefinition has restored the bounds by now, so codeEnd is the caller's end and stops its
    // loop as well.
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

} // namespace tapestry::fonts::hinting
