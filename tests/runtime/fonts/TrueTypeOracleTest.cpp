// TrueType glyphs against FreeType on the hinted fonts Debian installs: the unhinted outline of every
// glyph at three sizes, point for point. FreeType is linked into this test (and the benchmarks) only.

#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::fonts {
namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An outline as records: the op, then its points (16.16).
using Records = std::vector<int32_t>;

// FreeType's outline in the engine's record form: each contour starts at its first point when that is
// on the curve, else at its last when that is, else at their midpoint; implied midpoints are explicit.
Records freeTypeRecords(const FT_Outline& outline)
{
    Records out;
    int32_t start = 0;
    auto point = [&](int32_t i) {
        return std::pair<int32_t, int32_t> { static_cast<int32_t>(outline.points[i].x) * 1024,
            static_cast<int32_t>(outline.points[i].y) * 1024 };
    };
    auto on = [&](int32_t i) { return (outline.tags[i] & 1) != 0; };
    auto mid = [](std::pair<int32_t, int32_t> a, std::pair<int32_t, int32_t> b) {
        return std::pair<int32_t, int32_t> { (a.first + b.first) / 2, (a.second + b.second) / 2 };
    };
    for (int32_t c = 0; c < outline.n_contours; ++c) {
        const int32_t end = outline.contours[c];
        const int32_t first = start;
        start = end + 1;
        if (end <= first)
            continue;
        std::pair<int32_t, int32_t> origin;
        int32_t from = first;
        int32_t last = end;
        if (on(first)) {
            origin = point(first);
            from = first + 1;
        } else if (on(end)) {
            origin = point(end);
            last = end - 1;
        } else {
            origin = mid(point(end), point(first));
        }
        auto add = [&](int32_t op, std::initializer_list<std::pair<int32_t, int32_t>> points) {
            out.push_back(op);
            for (auto p : points) {
                out.push_back(p.first);
                out.push_back(p.second);
            }
        };
        add(1, { origin });
        auto current = origin;
        bool pending = false;
        std::pair<int32_t, int32_t> control;
        for (int32_t i = from; i <= last; ++i) {
            if (on(i)) {
                if (pending)
                    add(3, { control, point(i) });
                else
                    add(2, { point(i) });
                current = point(i);
                pending = false;
            } else {
                if (pending) {
                    current = mid(control, point(i));
                    add(3, { control, current });
                }
                control = point(i);
                pending = true;
            }
        }
        if (pending)
            add(3, { control, origin });
        else if (current != origin)
            add(2, { origin });
    }
    return out;
}

struct OracleFont {
    std::string path;
    std::vector<uint8_t> image;
    FT_Library library = nullptr;
    FT_Face ft = nullptr;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;

    explicit OracleFont(const std::string& file)
        : path(file)
        , image(readFile(file))
    {
        if (image.empty())
            return;
        FT_Init_FreeType(&library);
        FT_New_Memory_Face(library, image.data(), static_cast<FT_Long>(image.size()), 0, &ft);
        int32_t error = 0;
        source = createMemoryFontSource(
            heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
        face = source ? FontFace::open(heapFontAllocator(), error, source, 0) : nullptr;
    }
    ~OracleFont()
    {
        FontFace::close(face);
        if (source)
            source->release();
        if (ft)
            FT_Done_Face(ft);
        if (library)
            FT_Done_FreeType(library);
    }
};

// The records of the engine's outline.
Records engineRecords(const GlyphOutline& outline)
{
    return Records(outline.buffer, outline.buffer + outline.wordCount);
}

TEST(TrueTypeOracle, UnhintedOutlinesEqualFreeTypesForEveryGlyph)
{
    const char* files[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    };
    for (const char* file : files) {
        OracleFont font(file);
        if (!font.face || !font.ft) {
            ADD_FAILURE() << file << " is missing (scripts/setup installs it)";
            continue;
        }
        int32_t error = 0;
        GlyphRenderer* renderer
            = createGlyphRenderer(heapFontAllocator(), error, font.face, heapFontAllocator(), GlyphRenderer::kGray, 0);
        ASSERT_NE(nullptr, renderer) << file << " error " << std::hex << error;
        GlyphOutline outline;
        for (int32_t ppem : { 12, 16, 37 }) {
            FT_Set_Pixel_Sizes(font.ft, 0, static_cast<FT_UInt>(ppem));
            const GlyphTransform transform { ppem << 16, 0, 0, ppem << 16, 0, 0 };
            int32_t differing = 0;
            for (int32_t glyph = 0; glyph < font.ft->num_glyphs; ++glyph) {
                ASSERT_EQ(
                    0, FT_Load_Glyph(font.ft, static_cast<FT_UInt>(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP));
                const Records want = freeTypeRecords(font.ft->glyph->outline);
                error = 0;
                renderer->getOutline(error, static_cast<uint32_t>(glyph), transform, outline);
                ASSERT_EQ(0, error) << file << " glyph " << glyph;
                const Records got = engineRecords(outline);
                if (got != want && ++differing <= 5)
                    ADD_FAILURE() << file << " at " << ppem << " ppem: glyph " << glyph << " differs (" << got.size()
                                  << " words, FreeType " << want.size() << ")";
            }
            EXPECT_EQ(0, differing) << file << " at " << ppem << " ppem";
        }
        heapFontAllocator().release(outline.buffer);
        renderer->destroy();
    }
}

// Hinted outlines in monochrome render mode against FreeType's v35 interpreter with the mono target.
// Where the engine's rules differ from v35 a glyph may differ by more than 1/64 pixel: DELTA pairs
// are scanned in ascending ppem order and the scan stops at the first larger one (v35 applies every
// matching pair), and a projection on an oblique vector rounds each of its two products (v35 rounds
// their sum). The test prints the first differing glyphs of each font and size; it requires every
// glyph to load, the same contours and curves for all but a few, and a share of glyphs within 1/64
// pixel that only hinting as the fonts intend reaches.
TEST(TrueTypeOracle, HintedMonochromeOutlinesFollowFreeTypesInterpreter)
{
    const char* files[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    };
    for (const char* file : files) {
        OracleFont font(file);
        if (!font.face || !font.ft) {
            ADD_FAILURE() << file << " is missing (scripts/setup installs it)";
            continue;
        }
        FT_UInt version = 35;
        FT_Property_Set(font.library, "truetype", "interpreter-version", &version);
        FT_Done_Face(font.ft);
        FT_New_Memory_Face(font.library, font.image.data(), static_cast<FT_Long>(font.image.size()), 0, &font.ft);
        int32_t error = 0;
        GlyphRenderer* renderer = createGlyphRenderer(
            heapFontAllocator(), error, font.face, heapFontAllocator(), GlyphRenderer::kMono, GlyphRenderer::kHinting);
        ASSERT_NE(nullptr, renderer) << file;
        GlyphOutline outline;
        for (int32_t ppem : { 12, 16, 37 }) {
            FT_Set_Pixel_Sizes(font.ft, 0, static_cast<FT_UInt>(ppem));
            const GlyphTransform transform { ppem << 16, 0, 0, ppem << 16, 0, 0 };
            int32_t differing = 0;
            int32_t structure = 0;
            const int32_t glyphs = static_cast<int32_t>(font.ft->num_glyphs);
            for (int32_t glyph = 0; glyph < glyphs; ++glyph) {
                ASSERT_EQ(
                    0, FT_Load_Glyph(font.ft, static_cast<FT_UInt>(glyph), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP));
                const Records want = freeTypeRecords(font.ft->glyph->outline);
                error = 0;
                renderer->getOutline(error, static_cast<uint32_t>(glyph), transform, outline);
                ASSERT_EQ(0, error) << file << " glyph " << glyph;
                const Records got = engineRecords(outline);
                int64_t worst = 0;
                if (got.size() != want.size()) {
                    ++structure;
                    worst = -1;
                }
                for (size_t i = 0; worst >= 0 && i < got.size(); ++i)
                    worst = std::max<int64_t>(worst, std::abs(static_cast<int64_t>(got[i]) - want[i]));
                if (worst < 0 || worst > 1024) {
                    if (++differing <= 10)
                        std::printf("%s at %d ppem: glyph %d differs by %s\n", file, ppem, glyph,
                            worst < 0 ? "its structure" : (std::to_string(worst / 1024) + "/64 pixel").c_str());
                }
            }
            std::printf(
                "%s at %d ppem: %d of %d glyphs differ by more than 1/64 pixel\n", file, ppem, differing, glyphs);
            EXPECT_LE(structure * 200, glyphs) << file << " at " << ppem << " ppem";
            EXPECT_LE(differing * 5, glyphs * 4) << file << " at " << ppem << " ppem";
        }
        heapFontAllocator().release(outline.buffer);
        renderer->destroy();
    }
}

} // namespace
} // namespace tapestry::fonts
