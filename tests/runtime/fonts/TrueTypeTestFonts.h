/*
 * Builds small TrueType fonts in memory, from points to an opened face. A test writes glyph
 * records with the two record helpers, puts them in a recipe with the limits and programs it
 * wants, and the builder serialises the tables into one sfnt image. The opener at the end runs the
 * builder, wraps the image in a memory source and opens face 0 on it. Recipe values go into the
 * tables without validation, so a test can also describe an inconsistent font.
 */
#pragma once

// Small TrueType fonts made for the tests: glyf records written point by point, with maxp limits,
// units per em, the loca format and the programs chosen by the test.

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/sfnt/SfntWriter.h"
#include "tests/runtime/fonts/TestFonts.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::fonts::testing {

// The on flag becomes bit 0 of the point's flag byte; false makes it a quadratic control point.
struct TrueTypePoint {
    int32_t x;
    int32_t y;
    bool on = true;
};

// A simple glyph record: contours of points (deltas written as words), then instructions.
inline std::vector<uint8_t> simpleGlyph(
    const std::vector<std::vector<TrueTypePoint>>& contours, const std::vector<uint8_t>& instructions = {})
{
    // The bounds start inverted so that the first point replaces all four; a glyph without points
    // keeps the inverted box.
    int32_t xMin = 0x7FFF, yMin = 0x7FFF, xMax = -0x8000, yMax = -0x8000;
    for (const auto& contour : contours)
        for (const auto& p : contour) {
            xMin = std::min(xMin, p.x);
            yMin = std::min(yMin, p.y);
            xMax = std::max(xMax, p.x);
            yMax = std::max(yMax, p.y);
        }
    FontBytes b;
    b.s16(static_cast<int32_t>(contours.size())).s16(xMin).s16(yMin).s16(xMax).s16(yMax);
    // End points are inclusive indices over the whole glyph, hence the start at -1: contours of 4
    // and 3 points write 3 and 6.
    int32_t last = -1;
    for (const auto& contour : contours) {
        last += static_cast<int32_t>(contour.size());
        b.u16(static_cast<uint32_t>(last));
    }
    b.u16(static_cast<uint32_t>(instructions.size())).bytes(instructions);
    // Only bit 0 is ever set, so no flag repeats and no coordinate is short or omitted. The loops
    // below must therefore write one word per point, first all x, then all y.
    for (const auto& contour : contours)
        for (const auto& p : contour)
            b.u8(p.on ? 1 : 0);
    // Deltas run on across contours, so previous is reset only between the axes: x values 100,
    // 300, 250 are written as 100, 200, -50.
    int32_t previous = 0;
    for (const auto& contour : contours)
        for (const auto& p : contour) {
            b.s16(p.x - previous);
            previous = p.x;
        }
    previous = 0;
    for (const auto& contour : contours)
        for (const auto& p : contour) {
            b.s16(p.y - previous);
            previous = p.y;
        }
    return b.data();
}

// A composite entry with word offsets (flags gain ARG_1_AND_2_ARE_WORDS and ARGS_ARE_XY_VALUES).
inline void componentEntry(FontBytes& b, uint32_t glyph, int32_t dx, int32_t dy, uint32_t flags)
{
    // Writes only the entry: the caller supplies the glyph header before it and, in flags, the bit
    // announcing a further component.
    b.u16(flags | 3).u16(glyph).s16(dx).s16(dy);
}

struct TrueTypeRecipe {
    uint32_t unitsPerEm = 2048;
    bool longLoca = false;
    int32_t weightClass = 400;
    std::vector<std::vector<uint8_t>> glyphs; // glyf records (empty for an empty glyph)
    // The thirteen version 1.0 fields in table order; the builder writes as many as the vector
    // holds.
    std::vector<uint16_t> maxp = { 64, 16, 64, 16, 1, 4, 16, 32, 16, 256, 256, 4, 2 }; // after numGlyphs
    std::vector<uint8_t> fpgm;
    std::vector<uint8_t> prep;
    std::vector<int16_t> cvt;
    // Replaces the loca table when not empty.
    std::vector<uint8_t> loca;
    int32_t advance = 1000;
    bool oldMaxp = false; // a version 0.5 maxp (6 bytes)
};

inline std::vector<uint8_t> buildTrueTypeFont(const TrueTypeRecipe& r)
{
    const uint32_t glyphCount = static_cast<uint32_t>(r.glyphs.size());
    SfntWriter writer(SfntWriter::kTrueTypeVersion);
    FontBytes head;
    head.u16(1).u16(0).u32(0x10000).u32(0).u32(0x5F0F3CF5).u16(0).u16(r.unitsPerEm);
    head.u32(0).u32(0).u32(0).u32(0);
    head.s16(0).s16(-400).s16(2000).s16(1800).u16(0).u16(8).s16(2).s16(r.longLoca ? 1 : 0).s16(0);
    writer.addTable("head", head.data());
    FontBytes hhea;
    hhea.u16(1).u16(0).s16(1600).s16(-400).s16(0).u16(2000);
    for (int i = 0; i < 11; ++i)
        hhea.s16(0);
    // Every glyph has a full metric, so hmtx needs an advance and bearing pair for each one.
    hhea.u16(glyphCount);
    writer.addTable("hhea", hhea.data());
    // The bearing is read back from bytes 2 and 3 of the record, big-endian: FF 9C gives -100.
    // Records under 4 bytes, such as empty glyphs, get 0.
    FontBytes hmtx;
    // Left side bearings equal the records' xMin, so that the origin stays at x = 0.
    for (const auto& glyph : r.glyphs)
        hmtx.u16(static_cast<uint32_t>(r.advance))
            .s16(glyph.size() >= 4 ? static_cast<int16_t>((glyph[2] << 8) | glyph[3]) : 0);
    writer.addTable("hmtx", hmtx.data());
    FontBytes os2;
    os2.u16(2).s16(500).u16(static_cast<uint32_t>(r.weightClass)).u16(5).s16(0);
    for (int i = 0; i < 10; ++i)
        os2.s16(100);
    os2.s16(0);
    for (int i = 0; i < 10; ++i)
        os2.u8(0);
    os2.u32(0).u32(0).u32(0).u32(0).tag("TEST").u16(0x40).u16(32).u16(127);
    os2.s16(1600).s16(-400).s16(0).u16(1600).u16(400).u32(0).u32(0);
    os2.s16(520).s16(700).u16(0).u16(32).u16(0);
    writer.addTable("OS/2", os2.data());
    FontBytes maxp;
    maxp.u32(r.oldMaxp ? 0x5000 : 0x10000).u16(glyphCount);
    // The old version ends after the glyph count, so the recipe's maxp values are ignored.
    for (uint16_t value : r.oldMaxp ? std::vector<uint16_t> {} : r.maxp)
        maxp.u16(value);
    writer.addTable("maxp", maxp.data());
    FontBytes glyf;
    FontBytes loca;
    // Each offset is taken before its glyph is appended, so an empty glyph shares its offset with
    // the next entry. Short entries hold half the offset, which is why records are padded to even
    // length: 35 bytes become 36 and the next entry is 18.
    for (const auto& glyph : r.glyphs) {
        if (r.longLoca)
            loca.u32(static_cast<uint32_t>(glyf.size()));
        else
            loca.u16(static_cast<uint32_t>(glyf.size() / 2));
        glyf.bytes(glyph);
        if (glyf.size() % 2)
            glyf.u8(0);
    }
    // One entry beyond the last glyph marks where its data ends, as glyph length is the difference
    // of neighbouring entries.
    if (r.longLoca)
        loca.u32(static_cast<uint32_t>(glyf.size()));
    else
        loca.u16(static_cast<uint32_t>(glyf.size() / 2));
    // The range has one character code per glyph, starting at 0x41: three glyphs give 0x41 to
    // 0x43.
    writer.addTable("cmap", cmapTable({ { 3, 1, cmapFormat0(0x41, 0x41 + glyphCount - 1) } }));
    writer.addTable("glyf", glyf.data());
    writer.addTable("loca", r.loca.empty() ? loca.data() : r.loca);
    if (!r.fpgm.empty())
        writer.addTable("fpgm", r.fpgm);
    if (!r.prep.empty())
        writer.addTable("prep", r.prep);
    if (!r.cvt.empty()) {
        FontBytes cvt;
        for (int16_t value : r.cvt)
            cvt.s16(value);
        // Table tags have four characters, so the trailing space belongs to the name.
        writer.addTable("cvt ", cvt.data());
    }
    return writer.image();
}

// The font held in a memory source and opened as a face.
struct OpenedTrueTypeFont {
    explicit OpenedTrueTypeFont(const TrueTypeRecipe& recipe)
        : image(buildTrueTypeFont(recipe))
    {
        source = createMemoryFontSource(
            heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
        // Without a source the face stays null, so a test has to check face before using it.
        if (source)
            face = FontFace::open(heapFontAllocator(), error, source, 0);
    }
    ~OpenedTrueTypeFont()
    {
        // The face was opened on the source, so it is closed before the source is released; image,
        // a member, is freed after both.
        FontFace::close(face);
        if (source)
            source->release();
    }
    // A copy would hold the same two pointers and release them a second time.
    OpenedTrueTypeFont(const OpenedTrueTypeFont&) = delete;
    OpenedTrueTypeFont& operator=(const OpenedTrueTypeFont&) = delete;

    std::vector<uint8_t> image;
    int32_t error = 0;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;
};

} // namespace tapestry::fonts::testing
