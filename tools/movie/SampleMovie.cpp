/*
 * Builds a small SWF movie in memory and returns its bytes, zlib-compressed. The define functions
 * append character definitions to one shared TagList, and the placement tags that follow refer to
 * them by character id, so each definition has to be written before its first use. The first frame
 * puts a character on each depth; later frames address the same depths and change just the matrix.
 * Shapes, glyph outlines and text are computed here from grid tables and constants in twips, and
 * the block font serves both the title and outside callers. A non-empty script stub adds the
 * bytecode, the class bindings and a sprite with its own timeline.
 */
#include "tools/movie/SampleMovie.h"

#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <array>
#include <cmath>
#include <string_view>

namespace tapestry::moviefile {

namespace {

// Character ids start at 1 because id 0 stands for the main timeline in the SymbolClass table. The
// pixels and the rectangle filled with them are separate characters, and it is the rectangle that
// gets placed.
enum : uint16_t { kCircle = 1, kGradient, kBitmap, kBitmapShape, kFont, kTitle, kWalkerPose1, kWalkerPose2, kWalker };
// A depth holds one object, and higher depths are drawn over lower ones. The per-frame moves find
// their object by depth alone, so these values must stay distinct.
enum : uint16_t { kCircleDepth = 1, kGradientDepth, kBitmapDepth, kTitleDepth, kWalkerDepth };

// SWF coordinates are in twips, 20 to a pixel.
constexpr int32_t kTwips = 20;
constexpr int32_t kCircleRadius = 30 * kTwips;
constexpr int32_t kGradientWidth = 100 * kTwips;
constexpr int32_t kGradientHeight = 60 * kTwips;
constexpr int32_t kBitmapSide = 16;
constexpr int32_t kBitmapScale = 4;
constexpr int32_t kTitleHeight = 24 * kTwips;

// A circle of eight quadratic curves around (0, 0), each control point on the tangents' crossing.
void defineCircle(TagList& tags)
{
    TagBody body;
    body.u16(kCircle).rect(SRECT { -kCircleRadius, kCircleRadius, -kCircleRadius, kCircleRadius });
    ShapeRecords records(body, 3);
    records.styles({ FillStyle::solid(0xFFD03020) }, {});
    const double step = M_PI / 4;
    // The tangents at two neighbouring anchors cross at radius / cos(22.5 degrees): 600 twips
    // gives about 649.4. Control points on the circle itself would flatten the outline.
    const double controlRadius = kCircleRadius / std::cos(step / 2);
    auto at = [](double radius, double angle) {
        return std::pair<int32_t, int32_t> { static_cast<int32_t>(std::lround(radius * std::cos(angle))),
            static_cast<int32_t>(std::lround(radius * std::sin(angle))) };
    };
    std::pair<int32_t, int32_t> pen = at(kCircleRadius, 0);
    records.styleChange({ .moveTo = pen, .fill0 = 1u });
    for (int i = 0; i < 8; ++i) {
        auto control = at(controlRadius, step * i + step / 2);
        // The last anchor is the start point exactly, so the outline closes.
        auto anchor = i == 7 ? at(kCircleRadius, 0) : at(kCircleRadius, step * (i + 1));
        // Both pairs are relative: the control point to the pen, the anchor to the control point.
        // The pen keeps the rounded absolute position, so rounding errors don't add up round the
        // circle.
        records.curvedEdge(control.first - pen.first, control.second - pen.second, anchor.first - control.first,
            anchor.second - control.second);
        pen = anchor;
    }
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

// A linear gradient from blue on the left to yellow on the right, through white in the middle.
void defineGradient(TagList& tags)
{
    // The gradient square (-16384 to 16384) scaled onto the rectangle and centred in it.
    MATRIX m;
    // The scale is 16.16 fixed point and the gradient square is 32768 units wide. For the width,
    // 2000 * 65536 / 32768 = 4000, and 32768 units at 4000 / 65536 come to 2000 twips again.
    m.setScaleFixed(kGradientWidth * 65536 / 32768, kGradientHeight * 65536 / 32768);
    m.tx = kGradientWidth / 2;
    m.ty = kGradientHeight / 2;
    defineRectangle(tags, kGradient, kGradientWidth, kGradientHeight,
        FillStyle::gradient(0x10, m, { { 0, 0xFF2050D0 }, { 128, 0xFFFFFFFF }, { 255, 0xFFF0C020 } }));
}

// Four coloured quarters, a white diagonal and a half-transparent dark border.
void defineBitmap(TagList& tags)
{
    std::array<uint32_t, kBitmapSide * kBitmapSide> pixels {};
    for (int32_t y = 0; y < kBitmapSide; ++y) {
        for (int32_t x = 0; x < kBitmapSide; ++x) {
            static constexpr uint32_t quarters[4] = { 0xFF20A040, 0xFF2060E0, 0xFFE08020, 0xFF9030C0 };
            // The two comparisons count as 0 or 1, so they form an index from 0 to 3: x = 10, y =
            // 3 gives 1, the upper right quarter.
            uint32_t pixel = quarters[(y >= kBitmapSide / 2) * 2 + (x >= kBitmapSide / 2)];
            if (x == y)
                pixel = 0xFFFFFFFF;
            // Tested after the diagonal, so the corners (0, 0) and (15, 15) take the border
            // colour.
            if (x == 0 || y == 0 || x == kBitmapSide - 1 || y == kBitmapSide - 1)
                pixel = 0x80202020;
            pixels[static_cast<size_t>(y * kBitmapSide + x)] = pixel;
        }
    }
    tags.tag(kDefineBitsLossless2, defineBitsLosslessBody(kBitmap, kBitmapSide, kBitmapSide, pixels, true),
        HeaderForm::Long);
    // A clipped, unsmoothed bitmap fill: one bitmap pixel is kBitmapScale stage pixels.
    MATRIX m;
    // One bitmap pixel becomes 4 * 20 = 80 twips, which makes the whole side 1280 twips, or 64
    // stage pixels.
    m.setScaleFixed(kBitmapScale * kTwips * 65536, kBitmapScale * kTwips * 65536);
    const int32_t side = kBitmapSide * kBitmapScale * kTwips;
    defineRectangle(tags, kBitmapShape, side, side, FillStyle::bitmap(0x43, kBitmap, m));
}

// Block letters on a 5 x 7 grid, one string a row, top row first.
struct Letter {
    uint16_t code;
    // Each row needs at least five characters, as glyphShape reads that many without checking the
    // length. '#' is a filled cell and any other character an empty one.
    std::array<std::string_view, 7> rows;
};
// An entry's position is its glyph index: blockFont emits glyphs in this order and defineTitle
// stores positions from this table, so both must go on using the same one.
constexpr Letter kLetters[] = {
    { 'A', { ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
    { 'E', { "#####", "#....", "#....", "####.", "#....", "#....", "#####" } },
    { 'P', { "####.", "#...#", "#...#", "####.", "#....", "#....", "#...." } },
    { 'R', { "####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#" } },
    { 'S', { ".####", "#....", "#....", ".###.", "....#", "....#", "####." } },
    { 'T', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.." } },
    { 'Y', { "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.." } },
    { ' ', { ".....", ".....", ".....", ".....", ".....", ".....", "....." } },
    { 0x2022, { ".....", ".....", ".###.", ".###.", ".###.", ".....", "....." } },
};
// Grid cells of the 1024-unit em square; the letters sit on the baseline (y 0, up is negative).
constexpr int32_t kCell = 128;
constexpr int32_t kAdvance = 6 * kCell;

// A glyph: one rectangle for each run of filled cells in a row (runs of neighbouring rows share only
// horizontal sides, which add no coverage of their own).
std::vector<uint8_t> glyphShape(const Letter& letter, int32_t cell)
{
    TagBody body;
    ShapeRecords records(body, 1);
    // A glyph has no style list from which to derive index widths, so they are set here: one bit
    // for fill 1 and none for lines.
    records.setIndexWidths(1, 0);
    records.edgeBits();
    for (int32_t row = 0; row < 7; ++row) {
        const std::string_view cells = letter.rows[static_cast<size_t>(row)];
        // The header has no increment because the body advances x, by one over an empty cell or to
        // the end of a run. "#..#." yields two runs, cells 0 and 3.
        for (int32_t x = 0; x < 5;) {
            if (cells[static_cast<size_t>(x)] != '#') {
                ++x;
                continue;
            }
            int32_t end = x;
            while (end < 5 && cells[static_cast<size_t>(end)] == '#')
                ++end;
            // Row 0 starts seven cells above the baseline and row 6 ends on it. With cell 128, the
            // top row of 'P' is a rectangle from (0, -896), 512 wide and 128 high.
            const int32_t top = (row - 7) * cell;
            records.styleChange({ .moveTo = std::make_pair(x * cell, top), .fill0 = 1u });
            records.straightEdge((end - x) * cell, 0);
            records.straightEdge(0, cell);
            records.straightEdge(-(end - x) * cell, 0);
            records.straightEdge(0, -cell);
            x = end;
        }
    }
    records.end();
    return body.take();
}

// Declared early because defineTitle and blockLetterFont call it before its definition.
FontDefinition blockFont(uint16_t id, int32_t cell);

void defineTitle(TagList& tags)
{
    FontDefinition font = blockFont(kFont, kCell);
    font.descent = 0;
    tags.tag(kDefineFont2, defineFont2Body(font), HeaderForm::Long);

    TextRecord record;
    record.fontId = kFont;
    record.height = kTitleHeight;
    record.color = 0xFF203060;
    record.x = 0;
    record.y = 0;
    // 768 * 480 / 1024 = 360 twips, or 18 pixels a letter; the eight letters take 144 pixels.
    const int32_t advance = kAdvance * kTitleHeight / 1024;
    constexpr std::string_view kTitleText = "TAPESTRY";
    for (char c : kTitleText) {
        uint32_t index = 0;
        // The search has no end test, so every character of the title must have an entry in
        // kLetters.
        while (kLetters[index].code != c)
            ++index;
        record.glyphs.emplace_back(index, advance);
    }
    const int32_t width = advance * static_cast<int32_t>(kTitleText.size());
    MATRIX identity;
    identity.setFixedIdentity();
    tags.tag(kDefineText, defineTextBody(kTitle, SRECT { 0, width, -kTitleHeight, 0 }, identity, { record }, false),
        HeaderForm::Long);
}

// The walker: a two-frame sprite, an upright green bar in its first frame and a lying orange one in
// its second.
void defineWalker(TagList& tags)
{
    defineRectangle(tags, kWalkerPose1, 24 * kTwips, 40 * kTwips, FillStyle::solid(0xFF30A050));
    defineRectangle(tags, kWalkerPose2, 40 * kTwips, 24 * kTwips, FillStyle::solid(0xFFE07020));
    TagList timeline;
    timeline.tag(kPlaceObject2, placeObject2Body({ .depth = 1, .characterId = kWalkerPose1 }));
    timeline.showFrame();
    // Move together with a character id replaces what stands at depth 1; without the id, the first
    // pose would stay.
    timeline.tag(kPlaceObject2, placeObject2Body({ .depth = 1, .move = true, .characterId = kWalkerPose2 }));
    timeline.showFrame();
    timeline.end();
    tags.tag(kDefineSprite, defineSpriteBody(kWalker, timeline), HeaderForm::Long);
}

// Where each object stands in a frame (stage pixels).
MATRIX circleAt(int32_t frame) { return translation((60 + 30 * frame) * kTwips, 150 * kTwips); }
// This position and the bitmap's are those of the top left corner, while the circle's is its
// centre.
MATRIX gradientAt(int32_t frame) { return translation(190 * kTwips, (70 + 20 * frame) * kTwips); }
MATRIX bitmapAt(int32_t frame) { return translation((220 - 25 * frame) * kTwips, (160 - 10 * frame) * kTwips); }
// The y of 45 is the baseline; the letters rise 21 pixels above it.
MATRIX titleAt(int32_t frame) { return translation((20 + 15 * frame) * kTwips, 45 * kTwips); }

} // namespace

FontDefinition blockLetterFont(uint16_t id, int32_t cell) { return blockFont(id, cell); }

namespace {

// Fills parallel arrays, in which entry i of the shapes, codes, advances and bounds describes the
// same letter. The metrics are narrowed to 16 bits, so 7 * cell must not exceed 32767; cell 2560
// gives 17920.
FontDefinition blockFont(uint16_t id, int32_t cell)
{
    FontDefinition font;
    font.id = id;
    font.flags = 0x80;
    font.name = "Sample Blocks";
    font.ascent = static_cast<int16_t>(7 * cell);
    font.descent = static_cast<int16_t>(cell);
    for (const Letter& letter : kLetters) {
        font.glyphShapes.push_back(glyphShape(letter, cell));
        font.codes.push_back(static_cast<uint16_t>(letter.code));
        font.advances.push_back(static_cast<int16_t>(6 * cell));
        // Every glyph gets the full 5 x 7 box as its bounds, even the space and the bullet.
        font.bounds.push_back(SRECT { 0, 5 * cell, -7 * cell, 0 });
    }
    return font;
}

} // namespace

std::vector<uint8_t> sampleMovie(std::span<const uint8_t> scriptStub)
{
    MovieFile file(sample::kVersion, SRECT { 0, sample::kWidth * kTwips, 0, sample::kHeight * kTwips }, 12);
    TagList& tags = file.tags();
    const bool scripted = !scriptStub.empty();
    // FileAttributes has to come before the other tags.
    if (scripted)
        tags.tag(kFileAttributes, fileAttributesBody(0x08));
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(sample::kBackground));
    defineCircle(tags);
    defineGradient(tags);
    defineBitmap(tags);
    defineTitle(tags);
    if (scripted) {
        defineWalker(tags);
        tags.tag(kDoAbc, doAbcBody(0, "sample", scriptStub), HeaderForm::Long);
        // The table refers to classes in the script and to the walker's id, so it follows both. Id
        // 0 binds the document class to the main timeline.
        tags.tag(kSymbolClass, symbolClassBody({ { 0, "sample.SampleMain" }, { kWalker, "sample.Walker" } }));
        // No later frame touches this depth, so the walker stays put while its own timeline runs.
        // At x 280, its 40-pixel-wide second pose ends exactly at the stage edge.
        tags.tag(kPlaceObject2,
            placeObject2Body(
                { .depth = kWalkerDepth, .characterId = kWalker, .matrix = translation(280 * kTwips, 10 * kTwips) }));
    }

    tags.tag(kPlaceObject2, placeObject2Body({ .depth = kCircleDepth, .characterId = kCircle, .matrix = circleAt(0) }));
    tags.tag(kPlaceObject2,
        placeObject2Body({ .depth = kGradientDepth, .characterId = kGradient, .matrix = gradientAt(0) }));
    tags.tag(
        kPlaceObject2, placeObject2Body({ .depth = kBitmapDepth, .characterId = kBitmapShape, .matrix = bitmapAt(0) }));
    tags.tag(kPlaceObject2, placeObject2Body({ .depth = kTitleDepth, .characterId = kTitle, .matrix = titleAt(0) }));
    tags.showFrame();
    // Frame 0 is already shown, so this adds the remaining three. The moves name no character,
    // which keeps the placed object and changes its matrix alone.
    for (int32_t frame = 1; frame < sample::kFrames; ++frame) {
        tags.tag(kPlaceObject2, placeObject2Body({ .depth = kCircleDepth, .move = true, .matrix = circleAt(frame) }));
        tags.tag(
            kPlaceObject2, placeObject2Body({ .depth = kGradientDepth, .move = true, .matrix = gradientAt(frame) }));
        tags.tag(kPlaceObject2, placeObject2Body({ .depth = kBitmapDepth, .move = true, .matrix = bitmapAt(frame) }));
        tags.tag(kPlaceObject2, placeObject2Body({ .depth = kTitleDepth, .move = true, .matrix = titleAt(frame) }));
        tags.showFrame();
    }
    tags.end();
    return file.serialize(Compression::Zlib);
}

} // namespace tapestry::moviefile
