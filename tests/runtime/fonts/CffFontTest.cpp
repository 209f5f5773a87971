// CFF font programs, Type 2 charstrings and the CFF glyph branch, on programs written by the tests.

#include "runtime/fonts/cff/CffFont.h"
#include "runtime/fonts/cff/CffBranch.h"
#include "runtime/fonts/cff/GlyphPath.h"
#include "runtime/fonts/cff/HintMap.h"
#include "runtime/fonts/cff/Type2Interpreter.h"
#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/BuiltinFont.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontTable.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "tests/runtime/fonts/CffTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace tapestry::fonts {
namespace {

using testing::Bytes;
using testing::cffInt32;
using testing::CffRecipe;
using testing::cffSmall;

// Type 2 charstring operators. A charstring is written operands first, then the operator that uses
// them.
constexpr uint8_t kEndchar = 14;
constexpr uint8_t kRmoveto = 21;
constexpr uint8_t kHmoveto = 22;
constexpr uint8_t kRlineto = 5;
constexpr uint8_t kCallsubr = 10;

// A parsed program over a memory table.
struct OpenedCff {
    // The bytes are a member, declared ahead of the table and font, so that the memory the table
    // was made from lasts as long as they do. A refused program leaves font null and the reason in
    // error.
    explicit OpenedCff(const CffRecipe& recipe)
        : bytes(testing::buildCff(recipe))
    {
        table = FontTable::createMemory(heapFontAllocator(), error, bytes.data(), static_cast<int32_t>(bytes.size()));
        font = CffFont::open(heapFontAllocator(), error, table);
    }
    ~OpenedCff()
    {
        // The font reads through the table, so it is closed first. After a refusal this call gets
        // a null font.
        CffFont::close(font);
        if (table)
            table->release();
    }
    Bytes bytes;
    int32_t error = 0;
    FontTable* table = nullptr;
    CffFont* font = nullptr;
};

// A charstring number in the three-byte form.
Bytes csInt(int32_t v)
{
    // Going through uint16_t keeps the two's complement bits: -100 becomes FF 9C, written as 28,
    // FF, 9C. The form holds -32768 to 32767, where a one-byte number ends at 107 on either side
    // of zero.
    const auto u = static_cast<uint16_t>(v);
    return { 28, static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u) };
}

// The left side is taken by value, so a chain of sums appends to a temporary and leaves named
// operands unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The base program for most tests here. The moves after (50, 0) are (100, 0), (0, 200) and (-100,
// 0), which is three lines; the fourth side comes from closing the contour.
CffRecipe squareRecipe()
{
    CffRecipe recipe;
    // Glyph 1: a 100 by 200 box at (50, 0), counter-clockwise.
    recipe.charStrings = { { kEndchar },
        Bytes { cffSmall(50), cffSmall(0), kRmoveto } + csInt(100) + Bytes { cffSmall(0), cffSmall(0) } + csInt(200)
            + csInt(-100) + Bytes { cffSmall(0), kRlineto, kEndchar } };
    return recipe;
}

// Each case spoils one thing in a program that otherwise opens, so a refusal can only come from
// that change. The unspoilt program is opened at the end as the control.
TEST(CffFontTest, RefusesProgramsItCannotDraw)
{
    struct Case {
        const char* what;
        CffRecipe recipe;
    };
    std::vector<Case> cases;
    {
        CffRecipe r = squareRecipe();
        r.names = { { 'A' }, { 'B' } };
        cases.push_back({ "two fonts in the Name INDEX", r });
    }
    {
        CffRecipe r = squareRecipe();
        // In a DICT, 12 starts a two-byte operator, so this is the operand 1 followed by the
        // operator 12 20.
        r.topDict = { cffSmall(1), 12, 20 };
        cases.push_back({ "SyntheticBase", r });
    }
    {
        CffRecipe r = squareRecipe();
        r.topDict = { cffSmall(1), 12, 24 };
        cases.push_back({ "a multiple-master operator", r });
    }
    {
        CffRecipe r = squareRecipe();
        // CharstringType is 2 when absent, which is why the unchanged recipe passes without this
        // entry.
        r.topDict = { cffSmall(1), 12, 6 };
        cases.push_back({ "CharstringType 1", r });
    }
    {
        CffRecipe r = squareRecipe();
        r.major = 2;
        cases.push_back({ "major version 2", r });
    }
    {
        CffRecipe r = squareRecipe();
        r.topDict = { 22 };
        cases.push_back({ "a reserved DICT byte", r });
    }
    {
        CffRecipe r = squareRecipe();
        r.privateDict = { 30, 0x1D, 0x2F, 12, 9 }; // 1-2: a minus inside the number
        cases.push_back({ "a malformed real", r });
    }
    for (const Case& c : cases) {
        // EXPECT and not ASSERT, so that one failing case doesn't hide the ones after it; c.what
        // names the case in the output.
        OpenedCff cff(c.recipe);
        EXPECT_EQ(cff.font, nullptr) << c.what;
        EXPECT_EQ(fontErrorModule(cff.error), kModuleCffFont) << c.what;
        EXPECT_EQ(fontErrorClass(cff.error), kErrorMalformed) << c.what;
    }
    OpenedCff good(squareRecipe());
    EXPECT_NE(good.font, nullptr);
    EXPECT_EQ(good.error, 0);
}

// The stored type follows the size of the number: small values become fractions with 30 fractional
// bits, middling ones 16.16, and whole numbers too large for 16.16 stay integers. So 0.001 is
// 0.001 * 2^30 = 1073742 rounded, 1.5 is 1.5 * 65536 = 0x18000, and 40000, above the 16.16 limit
// of 32767, stays 40000. 1E-20 is too small for any of them and gives a fixed zero.
TEST(CffFontTest, RealNumbersBecomeFractionsFixedOrIntegers)
{
    struct Case {
        Bytes nibbles;
        OperandStack::Type type;
        int32_t value;
    };
    const Case cases[] = {
        { { 0x0A, 0x00, 0x1F }, OperandStack::kFraction, 1073742 }, // 0.001
        { { 0x1A, 0x5F }, OperandStack::kFixed, 0x18000 }, // 1.5
        { { 0x40, 0x00, 0x0F }, OperandStack::kInteger, 40000 },
        { { 0xE2, 0xA5, 0xFF }, OperandStack::kFixed, -0x28000 }, // -2.5
        { { 0x1B, 0x2F }, OperandStack::kFixed, 100 << 16 }, // 1E2
        { { 0x5C, 0x3F }, OperandStack::kFraction, 5368709 }, // 5E-3
        { { 0x1C, 0x20, 0xFF }, OperandStack::kFixed, 0 }, // 1E-20
    };
    for (const Case& c : cases) {
        int32_t error = 0;
        FontTable* table = FontTable::createMemory(
            heapFontAllocator(), error, c.nibbles.data(), static_cast<int32_t>(c.nibbles.size()));
        OperandStack stack(error);
        // The bytes hold only the nibbles, without the leading 30 that marks a real in a DICT, so
        // parsing starts at 0.
        uint32_t position = 0;
        CffFont::parseReal(error, table, position, stack);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(stack.count(), 1);
        EXPECT_EQ(stack.typeAt(0), c.type) << c.value;
        // Each value is popped as the type it was stored in, so the comparison sees the stored
        // bits and no conversion between scales.
        const int32_t got = c.type == OperandStack::kInteger ? stack.popInteger()
            : c.type == OperandStack::kFraction              ? stack.popFraction()
                                                             : stack.popFixed();
        EXPECT_EQ(got, c.value);
        table->release();
    }
}

TEST(CffFontTest, PrivateDictKeepsItsLimitsAndDefaults)
{
    CffRecipe recipe = squareRecipe();
    for (int32_t i = 0; i < 16; ++i)
        recipe.privateDict.push_back(cffSmall(i % 2 ? 10 : 5)); // deltas 5 10 5 10 ...
    // The operator follows its operands: the 16 deltas pushed above become the BlueValues array.
    recipe.privateDict.push_back(6); // BlueValues
    // BlueScale -0.5 is ignored.
    for (uint8_t b : Bytes { 30, 0xEA, 0x5F, 12, 9 })
        recipe.privateDict.push_back(b);
    // defaultWidthX -1000 in the three-byte form.
    for (uint8_t b : Bytes { 28, 0xFC, 0x18, 20 })
        recipe.privateDict.push_back(b);
    OpenedCff cff(recipe);
    ASSERT_NE(cff.font, nullptr) << std::hex << cff.error;
    const CffPrivate& p = cff.font->privateDict();
    // Only 14 of the 16 values are kept. They are running sums of the deltas: 5, 15, 20, 30 and so
    // on, so the last one kept, number 13, is 7 * (5 + 10) = 105.
    EXPECT_EQ(p.blueCount, 14);
    EXPECT_EQ(p.blueValues[0], 5 << 16);
    EXPECT_EQ(p.blueValues[13], 105 << 16);
    // The default of 0.039625 in 16.16: 0.039625 * 65536 = 2597 rounded. BlueShift and BlueFuzz
    // below are defaults too, and -1 stands for a StdVW that was not given.
    EXPECT_EQ(p.blueScale, 2597);
    EXPECT_EQ(p.blueShift, 7 << 16);
    EXPECT_EQ(p.blueFuzz, 1 << 16);
    EXPECT_EQ(p.stdVW, -1);
    EXPECT_EQ(p.defaultWidthX, -1000 * 65536);
    // The default font matrix, 0.001 with 30 fractional bits.
    EXPECT_EQ(cff.font->fontMatrix().a, 1073742);
}

TEST(CffFontTest, FdSelectFormat3FindsTheLastGlyphAndNoneBeyond)
{
    CffRecipe recipe = squareRecipe();
    recipe.charStrings.push_back({ kEndchar }); // three glyphs
    // Two ranges: glyphs 0-1 use FD 0, glyph 2 FD 1; the sentinel is the glyph count.
    recipe.fdSelect = { 3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 3 };
    // FD 1 has its own font matrix (0.002).
    Bytes fd1;
    // Each pass writes one real: the nibbles 0 . 0 0 v and the end mark F, so v = 2 gives 0.002
    // and v = 0 gives zero. The six numbers form the matrix for the operator 12 7 pushed after the
    // loop.
    for (int32_t v : { 2, 0, 0, 2, 0, 0 }) {
        fd1.push_back(30);
        fd1.push_back(0x0A);
        fd1.push_back(0x00);
        fd1.push_back(static_cast<uint8_t>(v << 4 | 0xF));
    }
    fd1.push_back(12);
    fd1.push_back(7);
    recipe.fontDicts = { {}, fd1 };
    OpenedCff cff(recipe);
    ASSERT_NE(cff.font, nullptr) << std::hex << cff.error;
    EXPECT_TRUE(cff.font->isCidKeyed());
    EXPECT_EQ(cff.font->fdForGlyph(1), 0);
    EXPECT_EQ(cff.font->fdForGlyph(2), 1);
    // The error word is still clean here, so the error checked at the end comes from the lookup of
    // glyph 3.
    EXPECT_EQ(cff.font->errorWord(), 0);
    // Returns 1 when the current font dict changes and 0 when the glyph's dict is already
    // selected, as the repeated call below shows. The font matrix follows the selection: 0.002 *
    // 2^30 = 2147484 for FD 1, and the default again for FD 0.
    EXPECT_EQ(cff.font->selectFontDict(2), 1);
    EXPECT_EQ(cff.font->currentFd(), 1);
    EXPECT_EQ(cff.font->fontMatrix().a, 2147484);
    EXPECT_EQ(cff.font->selectFontDict(2), 0);
    EXPECT_EQ(cff.font->selectFontDict(0), 1);
    EXPECT_EQ(cff.font->fontMatrix().a, 1073742);
    // Glyph 3 equals the sentinel, which is the first number outside the last range.
    cff.font->fdForGlyph(3);
    EXPECT_EQ(fontErrorModule(cff.font->errorWord()), kModuleCffFont);
    EXPECT_EQ(fontErrorClass(cff.font->errorWord()), kErrorMalformed);
}

// Records the device path.
class RecordingSink final : public OutlineSink {
public:
    void moveTo(const PathElement& e) override { elements.push_back(e); }
    void lineTo(const PathElement& e) override { elements.push_back(e); }
    void quadTo(const PathElement& e) override { elements.push_back(e); }
    void cubeTo(const PathElement& e) override { elements.push_back(e); }
    // All four callbacks append here, so the order of the path is kept and the kind of each step
    // is read from its op.
    std::vector<PathElement> elements;
};

// Runs glyph 1 of a program made of the given charstring (and subroutines) at one pixel per unit.
struct Type2Outcome {
    int32_t error = 0;
    int32_t width = 0;
    std::vector<PathElement> elements;
};

// Glyph 0 is an empty glyph, as glyph 1 is the one run. A program that fails to open is reported
// through the same error field, with no elements and a width of 0, so callers needn't tell the two
// stages apart except by the error's module.
Type2Outcome runCharstring(const Bytes& charstring, std::vector<Bytes> localSubrs = {}, Bytes privateDict = {})
{
    CffRecipe recipe;
    recipe.charStrings = { { kEndchar }, charstring };
    recipe.localSubrs = std::move(localSubrs);
    recipe.privateDict = std::move(privateDict);
    OpenedCff cff(recipe);
    Type2Outcome outcome;
    if (!cff.font) {
        outcome.error = cff.error;
        return outcome;
    }
    RecordingSink sink;
    GlyphPathSetup setup;
    // 65536 is 1.0 in 16.16. At this scale device coordinates equal charstring units: a move to x
    // = 5 is recorded as 5 << 16.
    setup.transform = GlyphRenderer::decomposeTransform(GlyphTransform { 65536, 0, 0, 65536, 0, 0 }, 1);
    GlyphPath path(sink, setup);
    outcome.width = runType2Glyph(heapFontAllocator(), outcome.error, *cff.font, path, 1);
    outcome.elements = sink.elements;
    return outcome;
}

TEST(Type2Test, OperandAndNestingLimits)
{
    // 48 operands fit; the 49th fails in the operand stack.
    Bytes fortyEight(48, cffSmall(1));
    // Operator 8 draws curves of six operands each, so 48 operands are exactly eight curves.
    EXPECT_EQ(runCharstring(fortyEight + Bytes { 8, kEndchar }).error, 0);
    Type2Outcome overflow = runCharstring(Bytes(49, cffSmall(1)) + Bytes { kEndchar });
    EXPECT_EQ(fontErrorModule(overflow.error), kModuleOperandStack);
    EXPECT_EQ(fontErrorClass(overflow.error), kErrorStackOrIndex);

    // Subroutine i calls i + 1; the last draws a line. The glyph calls subroutine 0.
    auto chain = [](int32_t depth) {
        // Subroutine numbers are stored less a bias of 107, so calling subroutine i + 1 takes the
        // operand i + 1 - 107. With a depth of 3, subroutine 0 holds -106 and a call, subroutine 1
        // holds -105 and a call, and subroutine 2 draws. None has a return operator; each ends
        // with its bytes.
        std::vector<Bytes> subrs;
        for (int32_t i = 0; i + 1 < depth; ++i)
            subrs.push_back({ cffSmall(i + 1 - 107), kCallsubr });
        subrs.push_back({ cffSmall(10), cffSmall(0), kRlineto });
        return subrs;
    };
    const Bytes glyph { cffSmall(0), cffSmall(0), kRmoveto, cffSmall(-107), kCallsubr, kEndchar };
    // Ten nested calls are allowed; the eleventh is refused as an engine limit and not as
    // malformed data.
    Type2Outcome ten = runCharstring(glyph, chain(10));
    EXPECT_EQ(ten.error, 0);
    EXPECT_FALSE(ten.elements.empty());
    Type2Outcome eleven = runCharstring(glyph, chain(11));
    EXPECT_EQ(fontErrorModule(eleven.error), kModuleType2);
    EXPECT_EQ(fontErrorClass(eleven.error), kErrorEngineLimit);

    // 96 stems can be hinted; a 97th fails the glyph.
    Bytes stems;
    // Two operands make a stem, so 48 operands give 24 stems and four rounds give 96. The stems
    // are split over four operators because the operand stack holds no more than 48 at a time.
    for (int32_t op = 0; op < 4; ++op)
        stems = stems + Bytes(48, cffSmall(2)) + Bytes { 18 };
    const Bytes box { cffSmall(0), cffSmall(0), kRmoveto, cffSmall(10), cffSmall(10), kRlineto, kEndchar };
    EXPECT_EQ(runCharstring(stems + box).error, 0);
    Type2Outcome tooMany = runCharstring(stems + Bytes { cffSmall(2), cffSmall(2), 18 } + box);
    EXPECT_EQ(fontErrorModule(tooMany.error), kModuleType2);
    EXPECT_EQ(fontErrorClass(tooMany.error), kErrorEngineLimit);

    // A subroutine number must be an integer.
    Type2Outcome fixedNumber
        = runCharstring({ 255, 0xFF, 0x95, 0, 0, kCallsubr, kEndchar }, { { cffSmall(1), cffSmall(1), kRlineto } });
    // After 255 come four bytes of a 16.16 number, and FF 95 00 00 is -107.0. By value that would
    // call subroutine 0, which exists; it is the number's type that is refused.
    EXPECT_EQ(fontErrorModule(fixedNumber.error), kModuleOperandStack);
    EXPECT_EQ(fontErrorClass(fixedNumber.error), kErrorStackOrIndex);
}

TEST(Type2Test, EndcharWidthsAndUnknownEscapes)
{
    // Accented endchar, with and without a width, is refused.
    for (const Bytes& accent : { Bytes { cffSmall(0), cffSmall(0), cffSmall(65), cffSmall(66), kEndchar },
             Bytes { cffSmall(9), cffSmall(0), cffSmall(0), cffSmall(65), cffSmall(66), kEndchar } }) {
        // Four operands before endchar ask for a glyph put together from two others, and a fifth
        // in front of them is the width. Both forms have to be recognised for the refusal.
        Type2Outcome outcome = runCharstring(accent);
        EXPECT_EQ(fontErrorModule(outcome.error), kModuleType2);
        EXPECT_EQ(fontErrorClass(outcome.error), kErrorEngineLimit);
    }

    // hmoveto with two operands: the first plus nominalWidthX (20) is the width.
    const Bytes privateDict { cffSmall(20), 21, cffSmall(7), 20 };
    Type2Outcome width = runCharstring(
        { cffSmall(30), cffSmall(5), kHmoveto, cffSmall(0), cffSmall(10), kRlineto, kEndchar }, {}, privateDict);
    ASSERT_EQ(width.error, 0);
    // 30 + 20 = 50. The second operand, 5, is the move itself, as the first path element shows.
    EXPECT_EQ(width.width, 50 << 16);
    ASSERT_FALSE(width.elements.empty());
    EXPECT_EQ(width.elements[0].op, PathElement::kMove);
    EXPECT_EQ(width.elements[0].pt1, (FontPoint { 5 << 16, 0 }));
    // Without a width operand the default width stays.
    EXPECT_EQ(runCharstring({ kEndchar }, {}, privateDict).width, 7 << 16);

    // "12 9" (abs) is not run: it clears the stack and the glyph goes on. No endchar either: the
    // glyph ends at the end of its charstring with its contour closed.
    Type2Outcome escape = runCharstring({ cffSmall(5), cffSmall(6), 12, 9, cffSmall(10), cffSmall(20), kRmoveto,
        cffSmall(10), cffSmall(0), cffSmall(0), cffSmall(10), kRlineto });
    // The elements are the move to (10, 20), lines to (20, 20) and (20, 30), and the closing line
    // back to the start. Had the 5 and 6 stayed on the stack, the move would have found four
    // operands.
    ASSERT_EQ(escape.error, 0);
    ASSERT_EQ(escape.elements.size(), 4u);
    EXPECT_EQ(escape.elements[0].pt1, (FontPoint { 10 << 16, 20 << 16 }));
    EXPECT_EQ(escape.elements[3].op, PathElement::kLine);
    EXPECT_EQ(escape.elements[3].pt1, escape.elements[0].pt1);
}

// A renderer for the CFF program in a minimal OpenType image.
struct CffRenderer {
    // Builds the chain image, source, face, renderer, each step only if the one before it worked.
    // A failure anywhere leaves renderer null and its code in error, so tests check renderer
    // before use.
    explicit CffRenderer(const CffRecipe& recipe, int32_t flags = 0)
        : image(testing::cffFontImage(testing::buildCff(recipe), static_cast<uint32_t>(recipe.charStrings.size())))
    {
        source = createMemoryFontSource(
            heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
        if (source)
            face = FontFace::open(heapFontAllocator(), error, source, 0);
        if (face)
            renderer = GlyphRenderer::createWithBranch(heapFontAllocator(), error, face, heapFontAllocator(),
                GlyphRenderer::kGray, flags, openCffBranch(heapFontAllocator(), error, face));
    }
    ~CffRenderer()
    {
        // Taken down in the reverse order of creation, since each object uses the one made before
        // it. The outline and bitmap buffers are separate allocations that the caller releases,
        // through the allocator given to the renderer.
        if (renderer)
            renderer->destroy();
        FontFace::close(face);
        if (source)
            source->release();
        heapFontAllocator().release(outline.buffer);
        heapFontAllocator().release(bitmap.buffer);
    }
    Bytes image;
    int32_t error = 0;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;
    GlyphRenderer* renderer = nullptr;
    GlyphOutline outline;
    GlyphBitmap bitmap;
};

TEST(CffBranchTest, OutlinesAndBitmapsOfAProgram)
{
    CffRenderer cff(squareRecipe());
    ASSERT_NE(cff.renderer, nullptr) << std::hex << cff.error;
    EXPECT_EQ(cff.renderer->glyphCount(), 2);
    // 1000 pixels per em (one pixel per unit, exact in 16.16).
    const GlyphTransform transform { 1000 << 16, 0, 0, 1000 << 16, 0, 0 };
    int32_t error = 0;
    cff.renderer->getOutline(error, 1, transform, cff.outline);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(cff.outline.xMin, 50 << 16);
    EXPECT_EQ(cff.outline.xMax, 150 << 16);
    EXPECT_EQ(cff.outline.yMin, 0);
    EXPECT_EQ(cff.outline.yMax, 200 << 16);
    EXPECT_EQ(cff.outline.moveCount, 1u);
    // Three lines from the charstring and one that closes the box.
    EXPECT_EQ(cff.outline.lineCount, 4u);

    cff.renderer->getBitmap(error, 1, transform, cff.bitmap);
    ASSERT_EQ(error, 0);
    // The bitmap is just the box, without the 50 empty columns to its left. The edges fall on
    // whole pixels, so the first pixel is fully covered.
    EXPECT_EQ(cff.bitmap.width, 100);
    EXPECT_EQ(cff.bitmap.height, 200);
    EXPECT_EQ(cff.bitmap.buffer[0], 255);

    // The font has glyphs 0 and 1, so 2 is the first invalid number. The outline still holds glyph
    // 1 from the earlier call, and the failed request must leave it empty.
    cff.renderer->getOutline(error, 2, transform, cff.outline);
    EXPECT_EQ(fontErrorModule(error), kModuleCffRequests);
    EXPECT_EQ(fontErrorClass(error), kErrorInvalidArgument);
    EXPECT_EQ(cff.outline.wordCount, 0);
}

// Sizes, stem widths and results are in 16.16, and the result is the amount for one side of a
// stem. At 40 pixels per em the sum used for 12 would be 525 / 40 - 75 / 4, which is below zero;
// the result stops at 0, so a stem is never thinned.
TEST(CffBranchTest, DarkeningAmounts)
{
    const int32_t one = kFixedOne;
    // ppem 12, stem 75: 525 / 12 - 75 / 4 = 25 units, half of it on each side.
    EXPECT_NEAR(computeDarkening(one, 12 * one, 75 * one, 0, true), 12.5 * one, 2);
    // ppem 40: the stem is wide enough; bolding still adds half its amount.
    EXPECT_EQ(computeDarkening(one, 40 * one, 75 * one, 0, true), 0);
    // Darkening is switched off here, so the 10 units come from the 20 units of bolding alone.
    EXPECT_EQ(computeDarkening(one, 40 * one, 75 * one, 20 * one, false), 10 * one);
    // A tiny font matrix gets none.
    EXPECT_EQ(computeDarkening(600, 12 * one, 75 * one, 0, true), 0);
}

// Which side of an edge is outside depends on the direction of the contour. Moving edges by a
// fixed rule would make one of the two boxes thinner, so the same shape is tested drawn both ways.
TEST(CffBranchTest, DarkenedGlyphsGrowOutwardInEitherWinding)
{
    CffRecipe recipe = squareRecipe();
    // The same box drawn clockwise.
    Bytes clockwise { cffSmall(50), cffSmall(0), kRmoveto, cffSmall(0) };
    clockwise = clockwise + csInt(200) + csInt(100) + Bytes { cffSmall(0), cffSmall(0) } + csInt(-200)
        + Bytes { kRlineto, kEndchar };
    recipe.charStrings.push_back(clockwise);
    CffRenderer plain(recipe);
    CffRenderer darkened(recipe, GlyphRenderer::kStemDarkening);
    ASSERT_NE(darkened.renderer, nullptr);
    int32_t error = 0;
    // At 12 pixels per em without StdVW each vertical side moves out by 12.5 units: the box is 25
    // units (0.3 pixels) wider. At 40 pixels per em nothing moves.
    for (const auto& [pixels, growth] : { std::pair { 12, 0.3 }, std::pair { 40, 0.0 } }) {
        // 25 units at 12 pixels per em are 25 * 12 / 1000 = 0.3 pixels.
        const GlyphTransform transform { pixels << 16, 0, 0, pixels << 16, 0, 0 };
        plain.renderer->getOutline(error, 1, transform, plain.outline);
        const int32_t plainWidth = plain.outline.xMax - plain.outline.xMin;
        // Both glyphs are the same box, so the plain width of glyph 1 serves for both.
        for (uint32_t glyph : { 1u, 2u }) {
            darkened.renderer->getOutline(error, glyph, transform, darkened.outline);
            ASSERT_EQ(error, 0);
            EXPECT_NEAR(darkened.outline.xMax - darkened.outline.xMin - plainWidth, growth * 65536, 700)
                << pixels << " glyph " << glyph;
            // The left side takes half the growth, hence 32768 and not 65536. This catches a box
            // that has the right width but grew on one side only. The tolerance of 700 is about
            // 0.01 pixel.
            EXPECT_NEAR(darkened.outline.xMin, plain.outline.xMin - growth * 32768, 700)
                << pixels << " glyph " << glyph;
        }
    }
}

TEST(CffBranchTest, BuiltinNotdefFontDraws)
{
    int32_t error = 0;
    MemoryFontSource* source = createBuiltinFontSource(heapFontAllocator(), error);
    ASSERT_NE(source, nullptr);
    FontFace* face = FontFace::open(heapFontAllocator(), error, source, 0);
    ASSERT_NE(face, nullptr);
    // The same chain as in CffRenderer, built by hand because the source here is the built-in font
    // and not a recipe.
    GlyphRenderer* renderer = GlyphRenderer::createWithBranch(heapFontAllocator(), error, face, heapFontAllocator(),
        GlyphRenderer::kGray, 0, openCffBranch(heapFontAllocator(), error, face));
    ASSERT_NE(renderer, nullptr) << std::hex << error;
    GlyphOutline outline;
    renderer->getOutline(error, 0, GlyphTransform { 1000 << 16, 0, 0, 1000 << 16, 0, 0 }, outline);
    EXPECT_EQ(error, 0);
    // More than four lines, so the glyph is more than a single box.
    EXPECT_GT(outline.lineCount, 4u);
    EXPECT_EQ(outline.xMin, 0);
    EXPECT_EQ(outline.xMax, 500 << 16);
    heapFontAllocator().release(outline.buffer);
    renderer->destroy();
    FontFace::close(face);
    source->release();
}

TEST(HintMapTest, ZonesClampTheBlueScaleAndCaptureEdges)
{
    CffPrivate values {};
    values.blueScale = 2597;
    values.blueShift = 7 << 16;
    values.blueFuzz = 1 << 16;
    // A baseline zone [-15, 0] and a 30-unit top zone [500, 530].
    const int32_t blues[] = { -15 << 16, 0, 500 << 16, 530 << 16 };
    std::copy(std::begin(blues), std::end(blues), values.blueValues);
    values.blueCount = 4;
    BlueZones zones;
    const int32_t scale = 786; // 12 pixels per em of 1000 units
    // Blue values are taken in pairs, so four of them make two zones. The blue scale is limited by
    // the tallest zone: 2597 / 65536 * 30 is about 1.19 pixels, more than one, so it drops to
    // 65536 / 30 = 2185 rounded. The scale of 786 lies below that, and overshoot is suppressed.
    buildBlueZones(zones, values, ZoneSetup { scale, 0, false, 800, -200, 1000 });
    ASSERT_EQ(zones.count, 2);
    EXPECT_EQ(zones.blueScale, 2185); // 1 / 30
    EXPECT_TRUE(zones.suppressOvershoot);
    EXPECT_TRUE(zones.zones[0].isBottom);
    EXPECT_FALSE(zones.zones[1].isBottom);

    // A bottom edge 2 units above the baseline zone is outside the fuzz; at 0.5 it is captured.
    for (const auto& [y, captured] : { std::pair { 2 << 16, 0 }, std::pair { 0x8000, 1 } }) {
        HintEdge bottom;
        bottom.flags = HintEdge::kPairBottom;
        bottom.cs = y;
        bottom.ds = fixedMul(y, scale);
        // The top edge at 100 is far from the zone at 500, so only the bottom edge can be
        // captured.
        HintEdge top;
        top.flags = HintEdge::kPairTop;
        top.cs = 100 << 16;
        top.ds = fixedMul(top.cs, scale);
        // On a capture the bottom edge is locked and its device position becomes the zone's flat
        // edge. Otherwise it is left unlocked.
        EXPECT_EQ(captureByZones(zones, bottom, top), captured) << y;
        EXPECT_EQ(bottom.isLocked(), captured == 1);
        if (captured) {
            EXPECT_EQ(bottom.ds, zones.zones[0].deviceFlat);
        }
    }
}

TEST(HintMapTest, MapHoldsAtMost192Edges)
{
    HintContext context;
    context.hinted = true;
    HintMap map;
    map.init(&context, nullptr, 1 << 16);
    // Edges go in at 0, 1, 2 and so on up to 192, each mapped to itself at a scale of 1.0. The
    // last one finds the map full and is dropped without harm to the others.
    for (int32_t i = 0; i < 193; ++i) {
        HintEdge edge;
        edge.flags = HintEdge::kGhostBottom | HintEdge::kLocked;
        edge.cs = edge.ds = i << 16;
        edge.scale = 1 << 16;
        // The other edge of the pair is blank, so each call adds a single edge.
        map.insertHint(HintEdge {}, edge);
    }
    EXPECT_EQ(map.count(), 192);
    EXPECT_EQ(map.edge(191).cs, 191 << 16);
    // 300 lies beyond the last edge at 191, so that edge's scale carries on: 191 + (300 - 191) *
    // 1.0 = 300.
    EXPECT_EQ(map.map(300 << 16), 300 << 16);
}

TEST(CffBranchTest, HintingPutsStemEdgesOnWholePixels)
{
    CffRecipe recipe;
    // An hstem 30..235 and a box with those edges: 0.39 to 3.055 pixels at 13 pixels per em. The
    // nearer whole pixel is 0.055 below the top edge: the stem moves down by that much.
    recipe.charStrings = { { kEndchar },
        Bytes { cffSmall(30) } + csInt(205) + Bytes { 1, cffSmall(50), cffSmall(30), kRmoveto } + csInt(100)
            + Bytes { cffSmall(0), cffSmall(0) } + csInt(205) + csInt(-100)
            + Bytes { cffSmall(0), kRlineto, kEndchar } };
    CffRenderer plain(recipe);
    CffRenderer hinted(recipe, GlyphRenderer::kHinting);
    ASSERT_NE(hinted.renderer, nullptr) << std::hex << hinted.error;
    const GlyphTransform transform { 13 << 16, 0, 0, 13 << 16, 0, 0 };
    int32_t error = 0;
    plain.renderer->getOutline(error, 1, transform, plain.outline);
    hinted.renderer->getOutline(error, 1, transform, hinted.outline);
    ASSERT_EQ(error, 0);
    // Makes sure the unhinted top edge is not on a whole pixel already; otherwise the next check
    // would pass without any hinting.
    EXPECT_NE(plain.outline.yMax & 0xFFFF, 0);
    EXPECT_EQ(hinted.outline.yMax, 3 << 16);
    // The whole stem moves, so its height is kept: the bottom goes from 0.39 to about 0.335 pixels
    // while the top goes from 3.055 to 3.
    EXPECT_NEAR(hinted.outline.yMax - hinted.outline.yMin, plain.outline.yMax - plain.outline.yMin, 2);
    // Only y is hinted, so the horizontal extent matches the plain outline exactly.
    EXPECT_EQ(hinted.outline.xMax, plain.outline.xMax);
}

} // namespace
} // namespace tapestry::fonts
