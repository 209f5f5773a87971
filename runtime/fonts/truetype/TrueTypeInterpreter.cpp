/*
 * Runs TrueType bytecode for three kinds of program: the font program, the pre-program and glyph
 * programs. Each entry function sets the program kind and prepares the shared InterpreterGlobals,
 * then runProgram builds a fresh TTExecContext and interpret sends each opcode through a 256-entry
 * table to its handler. Calls come back into interpret with the same context, so budgets and the
 * first error cover the whole run. Definitions, storage and the default state live on in the
 * globals, so the font program has to run first, then the pre-program, then the glyph programs.
 */
#include "runtime/fonts/truetype/TrueTypeInterpreter.h"
#include "runtime/fonts/truetype/TrueTypeExecution.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace tapestry::fonts {

namespace {

// Shared by all threads. runProgram copies it once at the start, so a change affects later runs
// and not one in progress. Relaxed order is enough because no other data is published through it.
std::atomic<uint32_t> activeComparisonRules { 0 };

} // namespace

namespace hinting {

namespace {

// ---- Dispatch ----

struct HandlerTable {
    // Indexed directly by the opcode byte, so no range check is needed. One handler can serve
    // several opcodes, since interpret also passes it the opcode.
    Handler handlers[256];

    constexpr HandlerTable()
        : handlers {}
    {
        // Filled first so that no entry is null: an opcode not set below, such as a stray 0x2D,
        // fails with an error. A called body never reaches its own 0x2D, as scanDefinition leaves
        // it out of the length.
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
        // These opcodes have no built-in meaning here; opDefined looks for a definition made by
        // the font's own programs and fails if there is none.
        handlers[0x83] = handlers[0x84] = opDefined;
        set(0x8F, 0xAF, opDefined);
    }
};

constexpr HandlerTable kHandlers;

// Outside function bodies the font program may only define and push the numbers that definitions
// take. Bodies are not tested, because the definition handlers step over them.
bool topLevelFontProgramOpcode(uint8_t op)
{
    return op == 0x2C || op == 0x89 || op == 0x40 || op == 0x41 || (op >= 0xB0 && op <= 0xBF);
}

} // namespace

// Used for a program's top level and, through callDefinition, for each called body. It leaves the
// code bounds set to this code, so a nested caller must restore its own.
void interpret(TTExecContext& c, const uint8_t* code, const uint8_t* end)
{
    c.codeStart = code;
    c.codeEnd = end;
    // callDefinition lowers callsLeft before it enters here, so the full budget means that no call
    // is active.
    const bool fontTopLevel = c.g->programKind == 1 && c.callsLeft == c.g->callBudget;
    const uint8_t* ip = code;
    while (ip < c.codeEnd && !c.error) {
        const uint8_t op = *ip;
        // The count is kept in the context and so spans nested calls. A budget of 3 runs two
        // instructions and fails on the third.
        if (--c.instructionsLeft <= 0) {
            fail(c, kTTInstructionBudget);
            break;
        }
        if (fontTopLevel && !topLevelFontProgramOpcode(op)) {
            fail(c, kTTNotInFontProgram);
            break;
        }
        // Handlers get the address after the opcode and return where to go on; returning codeEnd
        // stops the loop.
        ip = kHandlers.handlers[op](c, ip + 1, op);
    }
}

// Which known programs the code is.
uint32_t matchPatches(const TTExecContext& c, const uint8_t* code, uint32_t length)
{
    // Patches exist only in hint mode 7 while a glyph program runs, which includes the functions
    // it calls.
    if (c.hintMode != 7 || c.g->programKind != 2)
        return 0;
    // The length is tested first, so memcmp never reads past the code. A prefix match needs at
    // least one byte more: the 4-byte k7 matches only code of 5 bytes or longer.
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
    // opIf applies this to every if in the matched code, not just the one in the prefix; functions
    // called from it get their own patches.
    if (starts(k8, sizeof k8))
        patches |= kIfFalse;
    if (whole(k11, sizeof k11))
        patches |= kMirpNoCutIn;
    return patches;
}

} // namespace hinting

using namespace hinting;

void initInterpreterGlobals(InterpreterGlobals& globals, const MaxProfile& maxp)
{
    // Wipes everything, so the stack, programs, budgets and tables must be set after this call.
    // The maxp is kept by pointer and has to outlive the globals.
    globals = InterpreterGlobals {};
    globals.maxp = &maxp;
    globals.defaultState.round = roundToGrid;
    globals.state.round = roundToGrid;
}

void defaultGraphicsState(InterpreterGlobals& globals, int32_t k)
{
    globals.defaultState = TTGraphicsState {};
    globals.defaultState.round = roundToGrid;
    // For k = 0 this is 93194 >> 10 = 91, giving the entries 0, 91, -91, 0; for k = 65536 it is
    // 27. runFontProgram clears the entries, so they must be set after it to have effect.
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
    // An empty program counts as success and leaves the result flags alone.
    if (length == 0 || !code)
        return 0;
    // Below 2 ppem only the font program runs, as its definitions do not depend on the size.
    if (globals.programKind != 1 && globals.ppem < 2)
        return 0;
    TTExecContext c;
    c.zones[0] = twilight;
    c.zones[1] = glyph;
    // These point into the context's own zones, so a copied context would still refer to the first
    // one.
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
    // The fast path stays on only when compensation[1] is 0, the scale is uniform and no single
    // width has to be scaled; the two tests below can only turn it off.
    c.axisFastPath = globals.compensation[1] == 0 ? 1 : 0;
    c.uniform = globals.programKind == 1 || globals.uniformScale;
    c.readCvt = c.uniform ? readCvtPlain : readCvtScaled;
    if (!c.uniform)
        c.axisFastPath = 0;
    if (globals.state.singleWidthFontUnits != 0 && globals.programKind != 1) {
        // Scaled again for each run, because the state keeps the width in font units and the scale
        // may have changed.
        globals.state.singleWidthValue = globals.largerScaler.apply(globals.state.singleWidthFontUnits);
        c.axisFastPath = 0;
    }
    if (!globals.state.round)
        globals.state.round = roundToGrid;
    // The move and projection pointers are null until this call, so it must come before any
    // instruction runs.
    chooseFunctions(c);
    c.patches = matchPatches(c, code, length);
    interpret(c, code, code + length);
    // A failed pre-program is reported with the font program's flag. The flags are added to those
    // already in the options, so a caller reusing the options sees earlier failures too.
    if (c.error)
        c.resultFlags |= globals.programKind == 2 ? kTTGlyphProgramFailed : kTTFontProgramFailed;
    options.resultFlags |= c.resultFlags;
    // Points moved in the context's zone copies live in the shared arrays; only the counts are copies.
    return c.error;
}

int32_t runFontProgram(TTZone& twilight, TTZone& glyph, InterpreterGlobals& globals, TTHintOptions& options)
{
    // Forgets all earlier definitions: the instruction list is emptied here, and the loop below
    // marks each function as undefined so that opCall refuses it until it is defined.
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
    // Clears at least one entry even when the maxp asks for none, so the storage array must always
    // have room for one.
    const uint32_t storage = globals.maxp->maxStorage ? globals.maxp->maxStorage : 1;
    for (uint32_t i = 0; i < storage; ++i)
        globals.storage[i] = 0;
    const int32_t error = runProgram(twilight, glyph, globals.preProgram, globals.preProgramLength, globals, options);
    // Bit 2 of the instruction control makes glyph programs ignore the state left by the
    // pre-program. With a control value of 1 the state is kept; with 2 the former defaults stay.
    if (!(globals.state.instructionControl & 2))
        globals.defaultState = globals.state;
    return error;
}

int32_t runGlyphProgram(TTZone& twilight, TTZone& glyph, const uint8_t* code, uint32_t length,
    InterpreterGlobals& globals, TTHintOptions& options)
{
    globals.instctrlAllowed = false;
    globals.programKind = 2;
    // Each glyph starts from the defaults, so state changes made by one glyph do not reach the
    // next.
    globals.state = globals.defaultState;
    // Bit 1 in the defaults turns glyph programs off; the glyph is left as it is and no error is
    // returned.
    if (globals.defaultState.instructionControl & 1)
        return 0;
    // Entry 8 exists only when maxStorage is at least 9. The other entries are not cleared here,
    // so what the pre-program stored stays readable.
    if (options.hintMode == 7 && globals.maxp->maxStorage > 8)
        globals.storage[8] = 0;
    return runProgram(twilight, glyph, code, length, globals, options);
}

} // namespace tapestry::fonts
