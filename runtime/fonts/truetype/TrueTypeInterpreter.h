#pragma once

#include "runtime/fonts/truetype/GlyphData.h"
#include "runtime/fonts/truetype/Scaling.h"
#include "runtime/fonts/truetype/Zone.h"

#include <cstdint>

namespace tapestry::fonts {

// Error codes of the hinting interpreter.
enum TrueTypeInterpreterError : int32_t {
    kTTUnsupported = 0x1101,
    kTTDivideByZero = 0x1103,
    kTTNoEndf = 0x1104,
    kTTNoEif = 0x1105,
    kTTCallDepth = 0x1106,
    kTTJumpBudget = 0x1107,
    kTTFdefInGlyph = 0x1108,
    kTTIdefInGlyph = 0x1109,
    kTTJumpBeforeStart = 0x110B,
    kTTNotInFontProgram = 0x110C,
    kTTGlyphOnly = 0x110D,
    kTTStackUnderflow = 0x1110,
    kTTStackOverflow = 0x1111,
    kTTPointRange = 0x1112,
    kTTIndexRange = 0x1113,
    kTTFunctionRange = 0x1114,
    kTTUndefined = 0x1115,
    kTTZoneNumber = 0x1116,
    kTTIdefOpcode = 0x1117,
    kTTTooManyIdefs = 0x1118,
    kTTStorageRange = 0x1119,
    kTTContourRange = 0x111A,
    kTTCvtRange = 0x111B,
    kTTNeedsGlyphZone = 0x111C,
    kTTInstructionBudget = 0x111D,
};

// Result flags of program runs.
enum TrueTypeResultFlags : int32_t {
    kTTGridFitInhibited = 0x400,
    kTTGridAnchored = 0x800,
    kTTFontProgramFailed = 0x1000,
    kTTGlyphProgramFailed = 0x2000,
};

struct TTExecContext;
using TTRoundFunction = int32_t (*)(const TTExecContext& context, int32_t distance, int32_t compensation);

struct TTGraphicsState {
    int32_t controlValueCutIn = 68;
    int32_t singleWidthCutIn = 0;
    int32_t singleWidthValue = 0;
    uint16_t scanControl = 0;
    int16_t scanType = 0;
    int32_t instructionControl = 0;
    int32_t minimumDistance = 64;
    TTRoundFunction round = nullptr;
    int32_t superRoundMask = 0;
    uint16_t superRoundPeriod45 = 0;
    uint16_t superRoundPeriod = 0;
    int16_t superRoundPhase = 0;
    int16_t superRoundThreshold = 0;
    uint16_t deltaBase = 9;
    uint16_t deltaShift = 3;
    int16_t angleWeight = 128;
    int16_t singleWidthFontUnits = 0;
    uint8_t autoFlip = 1;
};

struct TTFuncDef {
    int32_t offset = 0;
    uint16_t length = 0;
    uint8_t kind = 2; // 0 pre-program, 1 font program, 2 undefined
    uint8_t opcode = 0;
};

// One size's interpreter state. The arrays are planned from maxp by the scaler; no run allocates.
struct InterpreterGlobals {
    int32_t* stack = nullptr;
    int32_t stackSize = 1;
    int32_t* storage = nullptr;
    int32_t* cvt = nullptr;
    uint16_t cvtCount = 0;
    uint16_t ppem = 0;
    uint16_t pointSize = 0;
    int32_t compensation[4] = {};
    TTGraphicsState defaultState;
    TTGraphicsState state;
    TTFuncDef* functions = nullptr;
    TTFuncDef* instructionDefs = nullptr;
    int32_t instructionDefCount = 0;
    const uint8_t* preProgram = nullptr;
    uint32_t preProgramLength = 0;
    const uint8_t* fontProgram = nullptr;
    uint32_t fontProgramLength = 0;
    // Scaling (the larger axis's scaler scales the CVT and the single width).
    TTScaler xScaler;
    TTScaler yScaler;
    TTScaler largerScaler;
    int32_t xRatio = 0x10000;
    int32_t yRatio = 0x10000;
    int32_t xPpem = 0; // 16.16
    int32_t yPpem = 0;
    bool rotated = false;
    bool stretched = false;
    bool uniformScale = true;
    bool instctrlAllowed = false;
    uint8_t programKind = 0; // 0 pre-program, 1 font program, 2 glyph program
    bool useScaledOriginals = false;
    bool grayscale = false;
    bool composite = false;
    const MaxProfile* maxp = nullptr;
    int32_t jumpBudget = 10000;
    int32_t callBudget = 100;
    int32_t instructionBudget = 10000000;
};

// What the renderer hands to every program run.
struct TTHintOptions {
    int32_t hintMode = 0; // 0 or 7 (subpixel)
    uint16_t xFactor = 1;
    uint16_t yFactor = 1;
    int32_t resultFlags = 0;
};

// Rules of another interpreter where this engine's differ, for measuring outlines against it (tests
// only; process-wide, read when a program run or a glyph starts): every DELTA pair whose ppem matches
// is applied (not only those before the first larger ppem); a projection on an oblique vector rounds
// the sum of its two products once (not each product); a dense outline is not loaded again at double
// resolution.
enum TTComparisonRules : uint32_t {
    kTTEveryDeltaPair = 1,
    kTTRoundProjectionSum = 2,
    kTTNoDensityRetry = 4,
};
uint32_t trueTypeComparisonRules();
void setTrueTypeComparisonRules(uint32_t rules);

void initInterpreterGlobals(InterpreterGlobals& globals, const MaxProfile& maxp);
// Graphics state defaults; k (16.16) gives the engine compensation (93194 - k) >> 10.
void defaultGraphicsState(InterpreterGlobals& globals, int32_t k);
int32_t runFontProgram(TTZone& twilight, TTZone& glyph, InterpreterGlobals& globals, TTHintOptions& options);
int32_t runPreProgram(TTZone& twilight, TTZone& glyph, InterpreterGlobals& globals, TTHintOptions& options);
int32_t runGlyphProgram(TTZone& twilight, TTZone& glyph, const uint8_t* code, uint32_t length,
    InterpreterGlobals& globals, TTHintOptions& options);
// Runs code of the given kind as it is (for tests of crafted programs and for the runners above).
int32_t runProgram(TTZone& twilight, TTZone& glyph, const uint8_t* code, uint32_t length, InterpreterGlobals& globals,
    TTHintOptions& options);

} // namespace tapestry::fonts
