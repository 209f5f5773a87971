#pragma once

// What the TrueType interpreter's files share: the state of a program run with its stack and error
// steps, the vectors, projections, moves and rounding that the instructions use, and the handlers of
// the instruction families (TrueTypeFlowInstructions.cpp, TrueTypeStateInstructions.cpp,
// TrueTypeStackInstructions.cpp, TrueTypePointInstructions.cpp) that the dispatch table of
// TrueTypeInterpreter.cpp names.
#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/truetype/TrueTypeInterpreter.h"

#include <cstdint>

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

namespace hinting {

using Handler = const uint8_t* (*)(TTExecContext&, const uint8_t*, uint8_t);

enum Patch : uint32_t {
    kShpixNone = 1,
    kShpixYOnly = 2,
    kRs22 = 4,
    kRs24 = 8,
    kIfFalse = 16,
    kMirpNoCutIn = 32,
};

// The stack and error steps are static, local to each file that includes them (unused in some): the
// compiler weighs their inlining as it did when the interpreter was one file.
[[maybe_unused]] static const uint8_t* fail(TTExecContext& c, int32_t code)
{
    if (!c.error)
        c.error = code;
    return c.codeEnd;
}

[[maybe_unused]] static bool need(TTExecContext& c, int32_t pops, int32_t pushes)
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

[[maybe_unused]] static int32_t pop(TTExecContext& c) { return *--c.top; }
[[maybe_unused]] static void push(TTExecContext& c, int32_t v) { *c.top++ = v; }

[[maybe_unused]] static int32_t mul14(int32_t a, int32_t b) { return mul2Dot14(a, b); }

// ---- Vectors, projections, moves and rounding (TrueTypeStateInstructions.cpp) ----

bool pointValid(TTExecContext& c, const TTZone& zone, int32_t point);
// The distance along the freedom vector for a distance measured along the projection vector.
void freedomShift(const TTExecContext& c, int32_t distance, int32_t& dx, int32_t& dy);
// Chooses the move and projection functions for the current vectors.
void chooseFunctions(TTExecContext& c);
int32_t ppemAlongProjection(TTExecContext& c);
int32_t readCvtPlain(TTExecContext& c, uint32_t index);
int32_t readCvtScaled(TTExecContext& c, uint32_t index);
int32_t singleWidth(TTExecContext& c);
// Whether the current instruction works on the 1/16-pixel grid of the subpixel mode.
bool fractionalGrid(const TTExecContext& c);
int32_t roundToGrid(const TTExecContext& c, int32_t d, int32_t comp);
int32_t roundToHalfGrid(const TTExecContext& c, int32_t d, int32_t comp);
int32_t roundToDoubleGrid(const TTExecContext& c, int32_t d, int32_t comp);
int32_t roundUpToGrid(const TTExecContext& c, int32_t d, int32_t comp);
int32_t roundDownToGrid(const TTExecContext& c, int32_t d, int32_t comp);
int32_t roundOff(const TTExecContext&, int32_t d, int32_t comp);
int32_t roundSuper(const TTExecContext& c, int32_t d, int32_t comp);
int32_t roundSuper45(const TTExecContext& c, int32_t d, int32_t comp);
int32_t roundState(TTExecContext& c, int32_t d, int32_t comp);

// ---- The handlers, by family ----

// Pushes, branches, jumps, definitions and calls; the interpreter's loop and its program patches.
const uint8_t* opUnsupported(TTExecContext& c, const uint8_t*, uint8_t);
const uint8_t* skipInstruction(const uint8_t* ip, const uint8_t* end);
const uint8_t* opPush(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opIf(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opElse(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opEif(TTExecContext&, const uint8_t* ip, uint8_t);
const uint8_t* opJmpr(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opJumpIf(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opFdef(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opIdef(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opCall(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opDefined(TTExecContext& c, const uint8_t* ip, uint8_t op);
void interpret(TTExecContext& c, const uint8_t* code, const uint8_t* end);
uint32_t matchPatches(const TTExecContext& c, const uint8_t* code, uint32_t length);

// The graphics state: vectors, reference points and zones, rounding, the other state values.
const uint8_t* opSvtca(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opSpvtl(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opSdpvtl(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opSpvfs(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opSfvtpv(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opGetVector(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opSetReference(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opRoundState(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opSuperRound(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opStateValue(TTExecContext& c, const uint8_t* ip, uint8_t op);

// The stack, arithmetic and logic, storage, the control value table and queries.
const uint8_t* opStack(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opBinary(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opUnary(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opStorage(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opCvt(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opQuery(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opAdvanceWidth(TTExecContext& c, const uint8_t* ip, uint8_t);

// Points: moves, shifts, interpolation, alignment, flips, measures and deltas.
const uint8_t* opMdap(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opMiap(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opMdrp(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opMirp(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opMsirp(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opShp(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opShc(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opShz(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opShpix(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opIp(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opAlignrp(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opAlignpts(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opIsect(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opUtp(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opFlip(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opGc(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opScfs(TTExecContext& c, const uint8_t* ip, uint8_t);
const uint8_t* opMd(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opIup(TTExecContext& c, const uint8_t* ip, uint8_t op);
const uint8_t* opDelta(TTExecContext& c, const uint8_t* ip, uint8_t op);

} // namespace hinting

} // namespace tapestry::fonts
