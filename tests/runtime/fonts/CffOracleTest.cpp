// CFF outlines against FreeType's unhinted outlines on the fonts Debian installs: every glyph of the
// name-keyed FreeFont Sans and Serif, and a sample of the CID-keyed Noto Sans CJK SC (FDSelect, a
// collection face), point for point to 1/64 pixel. FreeType is linked into this test only.

#include "runtime/fonts/cff/CffBranch.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::fonts {
namespace {

struct Point {
    int64_t x;
    int64_t y;
    bool onCurve = true;
};
using Contour = std::vector<Point>;

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool near(const Point& a, const Point& b, int64_t tolerance)
{
    return std::llabs(a.x - b.x) <= tolerance && std::llabs(a.y - b.y) <= tolerance;
}

// Closing on-curve points within 1/64 pixel of the contour's first are dropped: the engines differ in
// whether a contour ending that close to its start gets an explicit closing line.
void dropClosingPoints(Contour& c)
{
    while (c.size() > 1 && c.back().onCurve && near(c.front(), c.back(), 1))
        c.pop_back();
}

// Our outline records as contours of 26.6 points.
std::vector<Contour> ourContours(const GlyphOutline& outline)
{
    std::vector<Contour> contours;
    const int32_t* w = outline.buffer;
    const int32_t* end = w + outline.wordCount;
    auto point = [](const int32_t* p, bool onCurve) {
        return Point { (p[0] + 512) >> 10, (p[1] + 512) >> 10, onCurve };
    };
    while (w < end) {
        const int32_t type = *w++;
        const int32_t points = type == 1 || type == 2 ? 1 : type == 3 ? 2 : 3;
        if (type == 1)
            contours.emplace_back();
        for (int32_t i = 0; i < points; ++i, w += 2)
            contours.back().push_back(point(w, i == points - 1));
    }
    for (Contour& c : contours)
        dropClosingPoints(c);
    return contours;
}

std::vector<Contour> freeTypeContours(const FT_Outline& outline)
{
    std::vector<Contour> contours;
    int32_t first = 0;
    for (int32_t c = 0; c < outline.n_contours; ++c) {
        Contour contour;
        for (int32_t i = first; i <= outline.contours[c]; ++i)
            contour.push_back(
                Point { outline.points[i].x, outline.points[i].y, FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON });
        dropClosingPoints(contour);
        first = outline.contours[c] + 1;
        contours.push_back(contour);
    }
    return contours;
}

struct Comparison {
    int32_t glyphs = 0;
    std::vector<std::string> differences;
};

// Compares the glyphs (every step-th) of one face at the given ppem.
Comparison compareFace(const std::string& path, const std::string& family, int32_t ppem, uint32_t step)
{
    Comparison result;
    const std::vector<uint8_t> image = readFile(path);
    if (image.empty())
        return result;
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face ft = nullptr;
    int32_t faceIndex = 0;
    for (;; ++faceIndex) {
        if (FT_New_Memory_Face(library, image.data(), static_cast<FT_Long>(image.size()), faceIndex, &ft)) {
            ft = nullptr;
            break;
        }
        if (family == ft->family_name)
            break;
        FT_Done_Face(ft);
        ft = nullptr;
    }
    if (!ft) {
        FT_Done_FreeType(library);
        return result;
    }
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(ppem));
    int32_t error = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
    FontFace* face = source ? FontFace::open(heapFontAllocator(), error, source, faceIndex) : nullptr;
    GlyphRenderer* renderer = face
        ? GlyphRenderer::createWithBranch(heapFontAllocator(), error, face, heapFontAllocator(), GlyphRenderer::kGray,
            0, openCffBranch(heapFontAllocator(), error, face))
        : nullptr;
    EXPECT_NE(renderer, nullptr) << path << " error " << std::hex << error;
    GlyphOutline outline;
    const GlyphTransform transform { ppem << 16, 0, 0, ppem << 16, 0, 0 };
    for (uint32_t glyph = 0; renderer && glyph < static_cast<uint32_t>(ft->num_glyphs); glyph += step) {
        if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            continue;
        error = 0;
        renderer->getOutline(error, glyph, transform, outline);
        ++result.glyphs;
        std::vector<Contour> ours = ourContours(outline);
        std::vector<Contour> theirs = freeTypeContours(ft->glyph->outline);
        std::string difference;
        if (error) {
            difference = "error " + std::to_string(error);
        } else if (ours.size() != theirs.size()) {
            difference = std::to_string(ours.size()) + " contours, FreeType " + std::to_string(theirs.size());
        } else {
            for (size_t c = 0; c < ours.size() && difference.empty(); ++c) {
                // A closing point just beyond the rounding tolerance on one side only.
                Contour& longer = ours[c].size() > theirs[c].size() ? ours[c] : theirs[c];
                if (ours[c].size() + theirs[c].size() == 2 * longer.size() - 1 && longer.back().onCurve
                    && near(longer.front(), longer.back(), 2))
                    longer.pop_back();
                if (ours[c].size() != theirs[c].size()) {
                    difference = "contour " + std::to_string(c) + ": " + std::to_string(ours[c].size())
                        + " points, FreeType " + std::to_string(theirs[c].size());
                    break;
                }
                for (size_t i = 0; i < ours[c].size(); ++i)
                    if (!near(ours[c][i], theirs[c][i], 1)) {
                        char text[160];
                        std::snprintf(text, sizeof text, "contour %zu point %zu: (%lld, %lld), FreeType (%lld, %lld)",
                            c, i, static_cast<long long>(ours[c][i].x), static_cast<long long>(ours[c][i].y),
                            static_cast<long long>(theirs[c][i].x), static_cast<long long>(theirs[c][i].y));
                        difference = text;
                        break;
                    }
            }
        }
        if (!difference.empty())
            result.differences.push_back(family + " glyph " + std::to_string(glyph) + ": " + difference);
    }
    heapFontAllocator().release(outline.buffer);
    if (renderer)
        renderer->destroy();
    FontFace::close(face);
    if (source)
        source->release();
    FT_Done_Face(ft);
    FT_Done_FreeType(library);
    return result;
}

TEST(CffOracleTest, UnhintedOutlinesEqualFreeType)
{
    struct Case {
        const char* path;
        const char* family;
        uint32_t step;
    };
    const Case cases[] = {
        { "/usr/share/fonts/opentype/freefont/FreeSans.otf", "FreeSans", 1 },
        { "/usr/share/fonts/opentype/freefont/FreeSerif.otf", "FreeSerif", 1 },
        { "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC", 211 },
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(c.path))
            continue;
        for (int32_t ppem : { 17, 64 }) {
            Comparison result = compareFace(c.path, c.family, ppem, c.step);
            EXPECT_GT(result.glyphs, 100) << c.family;
            for (size_t i = 0; i < result.differences.size() && i < 20; ++i)
                ADD_FAILURE() << result.differences[i];
            EXPECT_TRUE(result.differences.empty())
                << c.family << " at " << ppem << " ppem: " << result.differences.size() << " of " << result.glyphs
                << " glyphs differ";
        }
    }
}

} // namespace
} // namespace tapestry::fonts
