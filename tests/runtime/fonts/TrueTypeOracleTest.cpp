// TrueType glyphs against FreeType on the hinted fonts Debian installs: the unhinted outline of every
// glyph at three sizes, point for point. FreeType is linked into this test (and the benchmarks) only.

#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/truetype/TrueTypeInterpreter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The largest coordinate difference in 1/64 pixel, or -1 when the outlines differ in structure.
int64_t worstDifference(const Records& got, const Records& want)
{
    if (got.size() != want.size())
        return -1;
    int64_t worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max<int64_t>(worst, std::abs(static_cast<int64_t>(got[i]) - want[i]));
    return (worst + 1023) / 1024;
}

// Glyphs whose programs meet a rule of the engine that v35 does not share, by font file and glyph.
struct KnownDifference {
    const char* font;
    int32_t glyph;
    const char* reason;
};
constexpr KnownDifference kKnownDifferences[] = {
    // The program pops more than it pushed: the engine stops with 0x1110 and renders the glyph
    // unhinted; v35 supplies zeros and goes on.
    { "DejaVuSans.ttf", 350, "stack-underflow" },
    { "DejaVuSans.ttf", 530, "stack-underflow" },
    // The program branches on MPS: the engine answers the 72-point size of its requests, v35 the ppem.
    { "DejaVuSans.ttf", 4973, "mps-point-size" },
    { "DejaVuSans.ttf", 4974, "mps-point-size" },
    // The program interpolates against phantom points 5 and 6, which the engine has (eight phantom
    // points) and v35 has not (four: it skips the instruction).
    { "LiberationMono-Regular.ttf", 2215, "extra-phantom-points" },
};

#ifndef TAPESTRY_TRUETYPE_FIXTURES
#define TAPESTRY_TRUETYPE_FIXTURES "tests/fixtures/truetype"
#endif

// Hinted outlines in monochrome render mode against FreeType's v35 interpreter with the mono target.
// Every glyph either lies within 1/64 pixel of v35's outline or differs for a known reason: it
// matches once the engine takes v35's rule for DELTA pairs (v35 applies every pair whose ppem
// matches; the engine stops at the first larger ppem, and Liberation's pre-program lists its CVT
// deltas out of order), for projections on oblique vectors (v35 rounds the sum of the two products,
// the engine each product), for outlines too dense for their size (hinted at twice the size here, v35
// has no such retry), or a combination; or it is one of kKnownDifferences. The complete list, glyph by
// glyph, is tests/fixtures/truetype/v35-differences.txt; TAPESTRY_UPDATE_GOLDEN=1 rewrites it.
TEST(TrueTypeOracle, HintedMonochromeOutlinesDifferFromFreeTypesInterpreterOnlyForKnownReasons)
{
    const char* files[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    };
    // The comparison rules tried, each with a renderer of its own (the pre-program runs under them).
    // Fewer rules are tried first; the reason names the rules of the first set that matches.
    const uint32_t rules[] = { 0, 1, 2, 4, 3, 5, 6, 7 };
    auto reasonOf = [](uint32_t r) {
        std::string reason;
        for (auto [bit, name] : { std::pair<uint32_t, const char*> { kTTNoDensityRetry, "double-resolution" },
                 { kTTEveryDeltaPair, "delta-order" }, { kTTRoundProjectionSum, "projection-sum" } })
            if (r & bit)
                reason += (reason.empty() ? "" : "+") + std::string(name);
        return reason;
    };
    std::string list;
    for (const char* file : files) {
        OracleFont font(file);
        if (!font.face || !font.ft) {
            ADD_FAILURE() << file << " is missing (scripts/setup installs it)";
            continue;
        }
        const std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
        FT_UInt version = 35;
        FT_Property_Set(font.library, "truetype", "interpreter-version", &version);
        FT_Done_Face(font.ft);
        FT_New_Memory_Face(font.library, font.image.data(), static_cast<FT_Long>(font.image.size()), 0, &font.ft);
        GlyphRenderer* renderers[8] = {};
        for (auto*& renderer : renderers) {
            int32_t error = 0;
            renderer = createGlyphRenderer(heapFontAllocator(), error, font.face, heapFontAllocator(),
                GlyphRenderer::kMono, GlyphRenderer::kHinting);
            ASSERT_NE(nullptr, renderer) << file;
        }
        GlyphOutline outline;
        auto load = [&](int32_t r, int32_t glyph, const GlyphTransform& transform) {
            setTrueTypeComparisonRules(rules[r]);
            int32_t error = 0;
            renderers[r]->getOutline(error, static_cast<uint32_t>(glyph), transform, outline);
            setTrueTypeComparisonRules(0);
            EXPECT_EQ(0, error) << file << " glyph " << glyph;
            return engineRecords(outline);
        };
        for (int32_t ppem : { 12, 16, 37 }) {
            FT_Set_Pixel_Sizes(font.ft, 0, static_cast<FT_UInt>(ppem));
            const GlyphTransform transform { ppem << 16, 0, 0, ppem << 16, 0, 0 };
            int32_t differing = 0;
            int32_t unexplained = 0;
            const int32_t glyphs = static_cast<int32_t>(font.ft->num_glyphs);
            for (int32_t glyph = 0; glyph < glyphs; ++glyph) {
                ASSERT_EQ(
                    0, FT_Load_Glyph(font.ft, static_cast<FT_UInt>(glyph), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP));
                const Records want = freeTypeRecords(font.ft->glyph->outline);
                const int64_t worst = worstDifference(load(0, glyph, transform), want);
                if (worst >= 0 && worst <= 1)
                    continue;
                ++differing;
                std::string reason;
                for (int32_t r = 1; r < 8 && reason.empty(); ++r) {
                    const int64_t w = worstDifference(load(r, glyph, transform), want);
                    if (w >= 0 && w <= 1)
                        reason = reasonOf(rules[r]);
                }
                for (const KnownDifference& known : kKnownDifferences)
                    if (reason.empty() && name == known.font && glyph == known.glyph)
                        reason = known.reason;
                if (reason.empty()) {
                    reason = "unexplained";
                    if (++unexplained <= 10)
                        ADD_FAILURE() << file << " at " << ppem << " ppem: glyph " << glyph << " differs by "
                                      << (worst < 0 ? std::string("its structure") : std::to_string(worst) + "/64")
                                      << " for no known reason";
                }
                list += name + " " + std::to_string(ppem) + " " + std::to_string(glyph) + " "
                    + (worst < 0 ? std::string("structure") : std::to_string(worst)) + " " + reason + "\n";
            }
            std::printf(
                "%s at %d ppem: %d of %d glyphs differ by more than 1/64 pixel\n", file, ppem, differing, glyphs);
            EXPECT_EQ(0, unexplained) << file << " at " << ppem << " ppem";
        }
        heapFontAllocator().release(outline.buffer);
        for (GlyphRenderer* renderer : renderers)
            renderer->destroy();
    }
    // The list against the committed one.
    const std::string path = std::string(TAPESTRY_TRUETYPE_FIXTURES) + "/v35-differences.txt";
    const std::string header = "# Hinted monochrome outlines that differ from FreeType's v35 interpreter by more than\n"
                               "# 1/64 pixel (TrueTypeOracleTest): font, ppem, glyph, largest difference in 1/64\n"
                               "# pixel (or structure), reason.\n";
    std::ifstream in(path);
    const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (committed != header + list) {
        if (std::getenv("TAPESTRY_UPDATE_GOLDEN")) {
            std::ofstream(path) << header << list;
        } else {
            ADD_FAILURE() << path << " differs from the glyphs found (TAPESTRY_UPDATE_GOLDEN=1 rewrites it)";
        }
    }
}

} // namespace
} // namespace tapestry::fonts
