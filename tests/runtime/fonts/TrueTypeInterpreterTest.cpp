// The hinting interpreter on crafted programs: budgets, call depth, the font program's rules, CVT and
// storage bounds, division, jumps, loops and rounding.

#include "runtime/fonts/truetype/TrueTypeInterpreter.h"
#include "runtime/fonts/truetype/TrueTypeScaler.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry::fonts {
namespace {

// One size's interpreter state over arrays of the test's own, with a small glyph zone (a square,
// point 0 at (0, 0) and point 2 at (640, 640) in 26.6) and a twilight zone of four points.
struct Machine {
    Machine()
    {
        maxp.maxStorage = 16;
        maxp.maxFunctionDefs = 8;
        maxp.maxInstructionDefs = 4;
        maxp.maxStackElements = 512;
        maxp.maxContours = 4;
        maxp.maxPoints = 16;
        initInterpreterGlobals(g, maxp);
        g.stack = stack.data();
        g.stackSize = static_cast<int32_t>(stack.size());
        g.storage = storage.data();
        g.cvt = cvt.data();
        g.cvtCount = 10;
        g.functions = functions.data();
        g.instructionDefs = instructionDefs.data();
        g.ppem = 12;
        g.xRatio = g.yRatio = 0x10000;
        initScaler(g.xScaler, 12 << 16, 2048 << 16);
        g.yScaler = g.largerScaler = g.xScaler;
        defaultGraphicsState(g, 92682);
        for (int32_t i = 0; i < 10; ++i)
            cvt[i] = 64 * (i + 1);
        glyph = zone(points, 4 + 8, 1);
        twilight = zone(twilightPoints, 4, 1);
        const int32_t square[4][2] = { { 0, 0 }, { 0, 640 }, { 640, 640 }, { 640, 0 } };
        for (int32_t i = 0; i < 4; ++i) {
            glyph.x[i] = glyph.ux[i] = glyph.fx[i] = square[i][0];
            glyph.y[i] = glyph.uy[i] = glyph.fy[i] = square[i][1];
        }
        glyph.ends[0] = 3;
    }

    struct Arrays {
        std::vector<int32_t> values = std::vector<int32_t>(6 * 16);
        std::vector<uint8_t> bytes = std::vector<uint8_t>(2 * 16);
        std::vector<uint16_t> contours = std::vector<uint16_t>(4);
    };
    TTZone zone(Arrays& a, int32_t count, int32_t contours)
    {
        TTZone z;
        int32_t* v = a.values.data();
        z.x = v;
        z.y = v + 16;
        z.ux = v + 32;
        z.uy = v + 48;
        z.fx = v + 64;
        z.fy = v + 80;
        z.onCurve = a.bytes.data();
        z.touch = a.bytes.data() + 16;
        z.starts = a.contours.data();
        z.ends = a.contours.data() + 2;
        z.pointCount = count;
        z.contourCount = contours;
        z.ends[0] = static_cast<uint16_t>(count - 1);
        return z;
    }

    // Runs code as the font program, the pre-program or a glyph program.
    int32_t font(std::vector<uint8_t> code)
    {
        fontProgram = std::move(code);
        g.fontProgram = fontProgram.data();
        g.fontProgramLength = static_cast<uint32_t>(fontProgram.size());
        return runFontProgram(twilight, glyph, g, options);
    }
    int32_t pre(std::vector<uint8_t> code)
    {
        preProgram = std::move(code);
        g.preProgram = preProgram.data();
        g.preProgramLength = static_cast<uint32_t>(preProgram.size());
        return runPreProgram(twilight, glyph, g, options);
    }
    int32_t glyphProgram(const std::vector<uint8_t>& code)
    {
        return runGlyphProgram(twilight, glyph, code.data(), static_cast<uint32_t>(code.size()), g, options);
    }

    MaxProfile maxp;
    InterpreterGlobals g;
    TTHintOptions options;
    std::vector<int32_t> stack = std::vector<int32_t>(512);
    std::vector<int32_t> storage = std::vector<int32_t>(16);
    std::vector<int32_t> cvt = std::vector<int32_t>(10);
    std::vector<TTFuncDef> functions = std::vector<TTFuncDef>(8);
    std::vector<TTFuncDef> instructionDefs = std::vector<TTFuncDef>(4);
    std::vector<uint8_t> fontProgram;
    std::vector<uint8_t> preProgram;
    Arrays points;
    Arrays twilightPoints;
    TTZone glyph;
    TTZone twilight;
};

// Opcodes used below.
constexpr uint8_t PUSHB1 = 0xB0, PUSHB2 = 0xB1, PUSHW1 = 0xB8, NPUSHB = 0x40, FDEF = 0x2C, ENDF = 0x2D, CALL = 0x2B,
                  LOOPCALL = 0x2A, JMPR = 0x1C, RS = 0x43, WS = 0x42, ADD = 0x60, SUB = 0x61, DIV = 0x62, DUP = 0x20,
                  POP = 0x21, IF = 0x58, EIF = 0x59, RCVT = 0x45, SLOOP = 0x17, SHP1 = 0x33, DEPTH = 0x24, SRP1 = 0x11,
                  SVTCA_X = 0x01, MDAP_R = 0x2F;

TEST(TrueTypeInterpreter, BudgetsHoldPerRun)
{
    // The 10,000th taken jump fails: storage 0 counts the loop's rounds.
    {
        Machine m;
        ASSERT_EQ(0, m.font({}));
        const std::vector<uint8_t> loop = { PUSHB1, 0, PUSHB1, 0, RS, PUSHB1, 1, ADD, WS, PUSHW1, 0xFF, 0xF4, JMPR };
        EXPECT_EQ(kTTJumpBudget, m.pre(loop));
        EXPECT_EQ(10000, m.storage[0]);
        EXPECT_TRUE(m.options.resultFlags & kTTFontProgramFailed);
    }
    // Function 0 calls itself n times: 99 nested calls work, 100 fail.
    const std::vector<uint8_t> recursive = { PUSHB1, 0, FDEF, DUP, IF, PUSHB1, 1, SUB, PUSHB1, 0, CALL, EIF, ENDF };
    for (int32_t n : { 98, 99 }) {
        Machine m;
        ASSERT_EQ(0, m.font(recursive));
        EXPECT_EQ(n == 98 ? 0 : kTTCallDepth, m.pre({ PUSHB1, static_cast<uint8_t>(n), PUSHB1, 0, CALL })) << n;
    }
    // 30,000 rounds of a 400-instruction function pass the instruction budget, which counts them.
    {
        Machine m;
        std::vector<uint8_t> body = { PUSHB1, 0, FDEF };
        for (int i = 0; i < 200; ++i) {
            body.push_back(DUP);
            body.push_back(POP);
        }
        body.push_back(ENDF);
        ASSERT_EQ(0, m.font(body));
        EXPECT_EQ(kTTInstructionBudget, m.pre({ PUSHB1, 7, PUSHW1, 0x75, 0x30, PUSHB1, 0, LOOPCALL }));
        // Each run starts with fresh budgets.
        EXPECT_EQ(0, m.pre({ PUSHB1, 7, PUSHW1, 0x03, 0xE8, PUSHB1, 0, LOOPCALL }));
    }
}

TEST(TrueTypeInterpreter, ProgramKindsAndBounds)
{
    Machine m;
    // A bare RS at the top of the font program; pushes and definitions are fine.
    EXPECT_EQ(kTTNotInFontProgram, m.font({ PUSHB1, 0, RS }));
    EXPECT_EQ(0, m.font({ PUSHB1, 1, FDEF, PUSHB1, 0, RS, ENDF, NPUSHB, 2, 5, 6 }));
    // FDEF in a glyph program.
    EXPECT_EQ(kTTFdefInGlyph, m.glyphProgram({ PUSHB1, 1, FDEF, ENDF }));

    struct Case {
        std::vector<uint8_t> code;
        int32_t error;
        int32_t stored; // storage 1 afterwards, or -1 when not checked
    };
    const Case cases[] = {
        { { PUSHB1, 1, PUSHB1, 200, RCVT, WS }, 0, 0 }, // beyond the 10 entries but at most 255: 0
        { { PUSHB1, 1, PUSHB1, 3, RCVT, WS }, 0, 256 },
        { { PUSHB1, 1, PUSHW1, 0x01, 0x2C, RCVT, WS }, kTTCvtRange, -1 }, // 300
        { { PUSHB2, 1, 0, DIV }, kTTDivideByZero, -1 }, { { PUSHB2, 1, 64, DIV }, 0, -1 },
        { { PUSHB1, 16, RS }, kTTStorageRange, -1 },
        { { PUSHB1, 1, IF, PUSHB1, 0 }, 0, -1 }, // true branch runs to the end
        { { PUSHB1, 0, IF, PUSHB1, 0 }, kTTNoEif, -1 },
        { { PUSHW1, 0x00, 0x40, JMPR }, 0, -1 }, // a jump past the end ends the code
    };
    for (const Case& c : cases) {
        m.storage[1] = -1;
        EXPECT_EQ(c.error, m.pre(c.code));
        if (c.stored >= 0) {
            EXPECT_EQ(c.stored, m.storage[1]);
        }
    }
    // DIV of 0x3000000 by 64 takes the wide path.
    EXPECT_EQ(0, m.pre({ PUSHB1, 1, PUSHW1, 0x03, 0x00, PUSHB1, 0x10, 0x63 /* MUL: 0x300 x 0x10 / 64 */, WS }));

    // A jump before the start of a function body fails; one inside it does not.
    ASSERT_EQ(0,
        m.font({ PUSHB1, 0, FDEF, PUSHW1, 0xFF, 0xFB, JMPR, ENDF, PUSHB1, 1, FDEF, PUSHB1, 4, JMPR, POP, POP, ENDF }));
    EXPECT_EQ(kTTJumpBeforeStart, m.pre({ PUSHB1, 0, CALL }));
    EXPECT_EQ(0, m.pre({ PUSHB1, 1, CALL }));
}

// IUP, SHC and SHZ work on the twilight zone only in the pre-program and on either zone in a glyph
// program. IUP in the pre-program interpolates the twilight points: point 0, touched in x and moved
// 64 units, takes the others along.
TEST(TrueTypeInterpreter, ZoneInstructionsPerProgramKind)
{
    constexpr uint8_t SZP2 = 0x15, IUP_X = 0x31, SHC_RP2 = 0x34, SHZ_RP2 = 0x36;
    struct Case {
        const char* name;
        std::vector<uint8_t> onTwilight;
        std::vector<uint8_t> onGlyph;
    };
    const Case cases[] = {
        { "IUP", { PUSHB1, 0, SZP2, IUP_X }, { IUP_X } },
        { "SHC", { PUSHB1, 0, SZP2, PUSHB1, 0, SHC_RP2 }, { PUSHB1, 0, SHC_RP2 } },
        { "SHZ", { PUSHB1, 0, SHZ_RP2 }, { PUSHB1, 1, SHZ_RP2 } },
    };
    for (const Case& c : cases) {
        Machine m;
        ASSERT_EQ(0, m.font({}));
        EXPECT_EQ(0, m.pre(c.onTwilight)) << c.name;
        EXPECT_EQ(kTTNeedsGlyphZone, m.pre(c.onGlyph)) << c.name;
        EXPECT_EQ(0, m.glyphProgram(c.onTwilight)) << c.name;
        EXPECT_EQ(0, m.glyphProgram(c.onGlyph)) << c.name;
    }

    Machine m;
    ASSERT_EQ(0, m.font({}));
    m.twilight.x[0] = 64;
    m.twilight.touch[0] = 1;
    ASSERT_EQ(0, m.pre({ PUSHB1, 0, SZP2, IUP_X }));
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_EQ(64, m.twilight.x[i]) << i;
}

TEST(TrueTypeInterpreter, LoopsAndMoves)
{
    // SLOOP -3 then SHP moves nothing and leaves the stack as it was: DEPTH finds the point number
    // and the storage index.
    Machine m;
    ASSERT_EQ(0, m.font({}));
    ASSERT_EQ(0, m.pre({}));
    m.glyph.x[2] = 700; // point 2 moved, point 1 is the reference (rp1) of SHP[1]
    EXPECT_EQ(0, m.glyphProgram({ PUSHB1, 2, PUSHB1, 2, SRP1, PUSHW1, 0xFF, 0xFD, SLOOP, SHP1, PUSHB1, 1, DEPTH, WS }));
    EXPECT_EQ(2, m.storage[1]);
    EXPECT_EQ(700, m.glyph.x[2]);
    EXPECT_EQ(0, m.glyph.touch[2]);

    // MDAP with rounding along x moves a point to the grid and touches it.
    m.glyph.x[1] = 100;
    EXPECT_EQ(0, m.glyphProgram({ SVTCA_X, PUSHB1, 1, MDAP_R }));
    EXPECT_EQ(128, m.glyph.x[1]);
    EXPECT_EQ(1, m.glyph.touch[1] & 1);
    EXPECT_TRUE(m.options.resultFlags & kTTGridAnchored);

    // A point beyond the zone stops the program.
    EXPECT_EQ(kTTPointRange, m.glyphProgram({ PUSHB1, 40, MDAP_R }));
}

TEST(TrueTypeInterpreter, TwilightPointsArePlacedAlongTheProjectionVector)
{
    // Projection along x, freedom along y. MIAP puts twilight point 1 at CVT 2 (192) along the
    // projection vector, (192, 0); MIRP puts twilight point 2 at point 1 plus CVT 0 (64), (256, 0);
    // MSIRP point 3 at point 2 plus 32, (288, 0). None of them then needs to move.
    Machine m;
    ASSERT_EQ(0, m.font({}));
    ASSERT_EQ(0, m.pre({}));
    constexpr uint8_t SZPS = 0x16, SPVTCA_X = 0x03, SFVTCA_Y = 0x04, MIAP = 0x3E, SRP0 = 0x10, MIRP = 0xE0,
                      MSIRP_RP0 = 0x3B;
    EXPECT_EQ(0,
        m.glyphProgram({ PUSHB1, 0, SZPS, SPVTCA_X, SFVTCA_Y, PUSHB2, 1, 2, MIAP, PUSHB1, 1, SRP0, PUSHB2, 2, 0, MIRP,
            PUSHB1, 2, SRP0, PUSHB2, 3, 32, MSIRP_RP0 }));
    const int32_t want[4][2] = { { 0, 0 }, { 192, 0 }, { 256, 0 }, { 288, 0 } };
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(want[i][0], m.twilight.x[i]) << i;
        EXPECT_EQ(want[i][1], m.twilight.y[i]) << i;
        EXPECT_EQ(want[i][0], m.twilight.ux[i]) << i;
        EXPECT_EQ(want[i][1], m.twilight.uy[i]) << i;
    }
}

TEST(TrueTypeInterpreter, IntersectionOfTwoLines)
{
    // ISECT puts point 5 where the square's diagonals 0-2 and 1-3 cross and touches it both ways.
    Machine m;
    ASSERT_EQ(0, m.font({}));
    ASSERT_EQ(0, m.pre({}));
    constexpr uint8_t ISECT = 0x0F;
    const std::vector<uint8_t> program { NPUSHB, 5, 5, 0, 2, 1, 3, ISECT };
    EXPECT_EQ(0, m.glyphProgram(program));
    EXPECT_EQ(320, m.glyph.x[5]);
    EXPECT_EQ(320, m.glyph.y[5]);
    EXPECT_EQ(3, m.glyph.touch[5]);

    // A short horizontal line (3/64 pixel at y = 37) meets the line from point 0 to (640, 99) exactly
    // on its own y, at x = 640 x 37 / 99 = 239.2; from the rounded cross products alone the point
    // would land near (256, 40).
    m.glyph.x[4] = 0;
    m.glyph.y[4] = 37;
    m.glyph.x[6] = 3;
    m.glyph.y[6] = 37;
    m.glyph.x[2] = 640;
    m.glyph.y[2] = 99;
    EXPECT_EQ(0, m.glyphProgram({ NPUSHB, 5, 5, 0, 2, 4, 6, ISECT }));
    EXPECT_EQ(239, m.glyph.x[5]);
    EXPECT_EQ(37, m.glyph.y[5]);

    // Coordinates at the ends of the 32-bit range give some point (no overflow) and no error.
    m.glyph.x[2] = m.glyph.y[2] = 0x7FFFFFF0;
    m.glyph.x[1] = -0x7FFFFFF0;
    EXPECT_EQ(0, m.glyphProgram(program));
}

TEST(TrueTypeInterpreter, InterpolationUsesTheFontUnitRatio)
{
    // At 12 ppem on a 2048-unit em a font unit is 0.375/64 pixel. Point 1 lies 1 unit right of point 0
    // and point 2 1000 units right; point 2 has moved to 640. IP places point 1 at 1 x 640 / 1000,
    // rounded to 1; measuring the scaled distances first would round point 1's to 0 and leave it there.
    Machine m;
    ASSERT_EQ(0, m.font({}));
    ASSERT_EQ(0, m.pre({}));
    for (int32_t i = 0; i < 3; ++i)
        m.glyph.y[i] = m.glyph.uy[i] = m.glyph.fy[i] = 0;
    m.glyph.fx[0] = m.glyph.ux[0] = m.glyph.x[0] = 0;
    m.glyph.fx[1] = 1;
    m.glyph.ux[1] = m.glyph.x[1] = 0;
    m.glyph.fx[2] = 1000;
    m.glyph.ux[2] = 375;
    m.glyph.x[2] = 640;
    constexpr uint8_t SRP2 = 0x12, IP = 0x39;
    EXPECT_EQ(0, m.glyphProgram({ SVTCA_X, PUSHB1, 0, SRP1, PUSHB1, 2, SRP2, PUSHB1, 1, IP }));
    EXPECT_EQ(1, m.glyph.x[1]);

    // Going left the quotient rounds away from zero as well: -1 x 640 / 1000 gives -1.
    m.glyph.fx[1] = -1;
    m.glyph.x[1] = 0;
    EXPECT_EQ(0, m.glyphProgram({ SVTCA_X, PUSHB1, 0, SRP1, PUSHB1, 2, SRP2, PUSHB1, 1, IP }));
    EXPECT_EQ(-1, m.glyph.x[1]);
}

TEST(TrueTypeInterpreter, RoundStates)
{
    struct Case {
        std::vector<uint8_t> state; // the instructions that set the round state
        int32_t value;
        int32_t want;
    };
    const std::vector<uint8_t> RTG = { 0x18 }, RTHG = { 0x19 }, RTDG = { 0x3D }, RUTG = { 0x7C }, RDTG = { 0x7D },
                               ROFF = { 0x7A }, SROUND_48 = { PUSHB1, 0x48, 0x76 },
                               S45ROUND_C0 = { PUSHB1, 0xC0, 0x77 };
    const Case cases[] = {
        { RTG, 96, 128 }, { RTG, -96, -128 }, { RTG, 20, 0 }, { RTHG, 0, 32 }, { RTHG, 10, 32 }, { RTHG, -10, -32 },
        { RTDG, 20, 32 }, { RUTG, 1, 64 }, { RDTG, 127, 64 }, { ROFF, 37, 37 },
        { SROUND_48, 96, 128 }, // period 64, phase 0, threshold 32: as round to grid
        { SROUND_48, 20, 0 }, { S45ROUND_C0, 0, 0 }, // the reserved period: 999 / 256 with integer period 4
    };
    for (const Case& c : cases) {
        Machine m;
        std::vector<uint8_t> code = c.state;
        const std::vector<uint8_t> rest = { PUSHB1, 1, PUSHW1, static_cast<uint8_t>((c.value >> 8) & 0xFF),
            static_cast<uint8_t>(c.value & 0xFF), 0x68 /* ROUND[0] */, WS };
        code.insert(code.end(), rest.begin(), rest.end());
        ASSERT_EQ(0, m.pre(code));
        EXPECT_EQ(c.want, m.storage[1]) << "round of " << c.value << " after " << int(c.state.back());
    }
}

// A function whose body is a known program (MPPEM EQ IF SHPIX ELSE POP POP EIF) shifts nothing in the
// subpixel mode and shifts normally in hint mode 0; a body one byte longer is not the known program.
TEST(TrueTypeInterpreter, KnownProgramPatches)
{
    const std::vector<uint8_t> known = { 0x4B, 0x54, 0x58, 0x38, 0x1B, 0x21, 0x21, 0x59 };
    struct Case {
        int32_t hintMode;
        bool extended;
        int32_t wantX;
    };
    for (Case c : { Case { 7, false, 0 }, Case { 0, false, 64 }, Case { 7, true, 64 } }) {
        Machine m;
        m.options.hintMode = c.hintMode;
        m.options.xFactor = c.hintMode == 7 ? 8 : 1;
        std::vector<uint8_t> body = known;
        if (c.extended)
            body.insert(body.begin(), 0x18); // RTG first: the body no longer equals the known bytes
        std::vector<uint8_t> program = { PUSHB1, 0, FDEF };
        program.insert(program.end(), body.begin(), body.end());
        program.push_back(ENDF);
        ASSERT_EQ(0, m.font(program));
        ASSERT_EQ(0, m.pre({}));
        // Point 0 by 64 along x when ppem is 12.
        EXPECT_EQ(0, m.glyphProgram({ PUSHB1, 0, PUSHB1, 64, PUSHB1, 12, PUSHB1, 0, CALL })) << c.hintMode;
        EXPECT_EQ(c.wantX, m.glyph.x[0]) << c.hintMode << (c.extended ? " extended" : "");
    }
}

} // namespace
} // namespace tapestry::fonts
