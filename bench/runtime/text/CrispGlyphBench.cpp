// Distance-field glyph images beside FreeType's grey rendering of the same glyphs: a paragraph of
// FreeSans (CFF) at 12, 24 and 72 pixels. Both sides start from outlines already in memory (ours
// normalised once into distance-field records, as the glyph cache keeps them); each glyph is
// placed and rendered into a new image, FreeType's loaded and rendered unhinted. Then a page of
// 5,000 glyphs drawn twice through the glyph image cache: the first pass makes and caches the
// images, the second finds them (the counters report the hit rate).
#include "runtime/text/antialias/CrispCache.h"
#include "runtime/text/distancefield/CrispContext.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

const char* kPath = "/usr/share/fonts/opentype/freefont/FreeSans.otf";
const char* kText = "The quick brown fox jumps over the lazy dog while seven wizards quietly hex a jovial "
                    "bunch of mixed vegetables. Pack my box with five dozen liquor jugs, said the judge.";

// FreeType's outline in a 1024-unit em with y up; cubic segments become two quadratics each.
struct OutlineCollector {
    std::vector<CrispCommand> commands;
    float scale = 1;
    FT_Vector last {};

    float x(FT_Pos v) const { return static_cast<float>(v) * scale; }
    static int move(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineCollector*>(user);
        self->commands.push_back({ kCrispMoveTo, self->x(to->x), self->x(to->y), 0, 0 });
        self->last = *to;
        return 0;
    }
    static int line(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineCollector*>(user);
        self->commands.push_back({ kCrispLineTo, self->x(to->x), self->x(to->y), 0, 0 });
        self->last = *to;
        return 0;
    }
    static int conic(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineCollector*>(user);
        self->commands.push_back(
            { kCrispCurveTo, self->x(to->x), self->x(to->y), self->x(control->x), self->x(control->y) });
        self->last = *to;
        return 0;
    }
    static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineCollector*>(user);
        auto mid = [](double a, double b) { return (a + b) / 2; };
        double p0x = self->last.x, p0y = self->last.y;
        double ax = mid(p0x, c1->x), ay = mid(p0y, c1->y);
        double bx = mid(c1->x, c2->x), by = mid(c1->y, c2->y);
        double cx = mid(c2->x, to->x), cy = mid(c2->y, to->y);
        double abx = mid(ax, bx), aby = mid(ay, by);
        double bcx = mid(bx, cx), bcy = mid(by, cy);
        double mx = mid(abx, bcx), my = mid(aby, bcy);
        auto emit = [self](double qx, double qy, double ex, double ey) {
            self->commands.push_back(
                { kCrispCurveTo, static_cast<float>(ex * self->scale), static_cast<float>(ey * self->scale),
                    static_cast<float>(qx * self->scale), static_cast<float>(qy * self->scale) });
        };
        // Each half's quadratic control: (3 (c1 + c2) - (p0 + p3)) / 4.
        emit((3 * (ax + abx) - (p0x + mx)) / 4, (3 * (ay + aby) - (p0y + my)) / 4, mx, my);
        emit((3 * (bcx + cx) - (mx + to->x)) / 4, (3 * (bcy + cy) - (my + to->y)) / 4, to->x, to->y);
        self->last = *to;
        return 0;
    }
};

struct Fixture {
    Fixture()
    {
        engine = CrispContext::create(nullptr);
        if (FT_Init_FreeType(&library) || FT_New_Face(library, kPath, 0, &face)) {
            face = nullptr;
            return;
        }
        FT_Outline_Funcs funcs { OutlineCollector::move, OutlineCollector::line, OutlineCollector::conic,
            OutlineCollector::cubic, 0, 0 };
        for (const char* p = kText; *p; ++p) {
            FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(*p));
            if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
                continue;
            OutlineCollector collector;
            collector.scale = 1024.0f / static_cast<float>(face->units_per_EM);
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &collector);
            FT_BBox box;
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            CrispOutline outline;
            outline.minX = collector.x(box.xMin);
            outline.minY = collector.x(box.yMin);
            outline.maxX = collector.x(box.xMax);
            outline.maxY = collector.x(box.yMax);
            outline.emSize = 1024;
            outline.charCode = static_cast<uint32_t>(*p);
            outline.commandCount = static_cast<uint32_t>(collector.commands.size());
            outline.commands = collector.commands.data();
            if (outline.commandCount < 2)
                continue;
            glyphs.push_back(engine->buildGlyph(&outline));
            freetypeGlyphs.push_back(index);
            codes.push_back(static_cast<uint32_t>(*p));
        }
    }
    ~Fixture()
    {
        for (CrispGlyph* g : glyphs)
            engine->freeRecord(g);
        CrispContext::destroy(engine);
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    static CrispTextParams params(float pixels, float x)
    {
        CrispTextParams p;
        p.x = x;
        p.y = 0;
        p.size = pixels;
        p.gridFit = kCrispGridFitPixel;
        p.insideCutoff = 0.5f;
        p.outsideCutoff = -0.56f;
        p.filter = 1;
        p.fringeStrength = 0.5f;
        return p;
    }

    // Places and renders one glyph into a new image (null when it has no pixels).
    CrispImage* render(const CrispGlyph* glyph, const CrispTextParams& text)
    {
        CrispRenderParams render;
        CrispPlacement placement;
        CrispScales scales;
        CrispPlacementMetrics metrics;
        engine->placeGlyph(glyph, text, render, placement, scales, &metrics, 1);
        if (!placement.width || !placement.height)
            return nullptr;
        CrispImage* image = engine->createImage(false, placement.width, placement.height, kCrispMetricWordCount);
        if (!image)
            return nullptr;
        engine->renderGlyph(glyph, render, image);
        metrics.storeTo(image->words);
        return image;
    }

    CrispContext* engine = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<CrispGlyph*> glyphs;
    std::vector<FT_UInt> freetypeGlyphs;
    std::vector<uint32_t> codes;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_CrispGlyphImages(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.face) {
        state.SkipWithError("FreeSans.otf not installed");
        return;
    }
    float pixels = static_cast<float>(state.range(0));
    if (const char* folder = std::getenv("TAPESTRY_SCENE_DUMP")) {
        // With TAPESTRY_SCENE_DUMP set to a folder, every glyph's image is written there first, at the
        // benchmark's place and at two more fractional ones (Crisp<size>.raw: each image's size,
        // pixels and metric words in turn), so that a change can be checked to leave every image as
        // it was.
        std::string path = std::string(folder) + "/Crisp" + std::to_string(state.range(0)) + ".raw";
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            for (float x : { 0.3f, 0.0f, 0.77f }) {
                for (const CrispGlyph* glyph : f.glyphs) {
                    CrispImage* image = f.render(glyph, Fixture::params(pixels, x));
                    if (!image)
                        continue;
                    std::fwrite(&image->width, sizeof image->width, 1, file);
                    std::fwrite(&image->height, sizeof image->height, 1, file);
                    std::fwrite(image->pixels, 1, image->pixelBytes(), file);
                    std::fwrite(image->words, sizeof image->words[0], kCrispMetricWordCount, file);
                    f.engine->freeImage(image);
                }
            }
            std::fclose(file);
        }
    }
    for (auto _ : state) {
        for (const CrispGlyph* glyph : f.glyphs) {
            CrispImage* image = f.render(glyph, Fixture::params(pixels, 0.3f));
            benchmark::DoNotOptimize(image);
            f.engine->freeImage(image);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.glyphs.size()));
}
BENCHMARK(BM_CrispGlyphImages)->Arg(12)->Arg(24)->Arg(72)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeGreyGlyphs(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.face) {
        state.SkipWithError("FreeSans.otf not installed");
        return;
    }
    FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(state.range(0)));
    for (auto _ : state) {
        for (FT_UInt glyph : f.freetypeGlyphs) {
            FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER);
            benchmark::DoNotOptimize(f.face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.freetypeGlyphs.size()));
}
BENCHMARK(BM_FreeTypeGreyGlyphs)->Arg(12)->Arg(24)->Arg(72)->Unit(benchmark::kMicrosecond);

// A page of 5,000 glyphs at 16 pixels (the paragraph repeated, 80 glyphs a line), drawn twice
// through the glyph image cache with the glyph cache's key of (glyph, size, sub-pixel phase).
void BM_CrispPageTwice(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.face) {
        state.SkipWithError("FreeSans.otf not installed");
        return;
    }
    constexpr int32_t kPage = 5000;
    uint64_t hits = 0;
    uint64_t lookups = 0;
    for (auto _ : state) {
        CrispCacheSettings settings { 10480000, 0xd00000, CrispCache::kCountedImages, 13, 4 };
        CrispCache* cache = CrispCache::create(f.engine, settings);
        for (int pass = 0; pass < 2; ++pass) {
            float x = 0;
            for (int32_t i = 0; i < kPage; ++i) {
                size_t g = static_cast<size_t>(i) % f.glyphs.size();
                if (i % 80 == 0)
                    x = 0;
                uint32_t key[4]
                    = { f.codes[g], 16, static_cast<uint32_t>(std::lround((x - std::floor(x)) * 8)) & 7, 0 };
                CrispCache::Lookup found = CrispCache::lookup(cache, key, true, static_cast<uint32_t>(pass));
                ++lookups;
                if (found.found) {
                    ++hits;
                } else if (CrispImage* image = f.render(f.glyphs[g], Fixture::params(16, x))) {
                    if (!CrispCache::insert(cache, found.slot, key, image, static_cast<uint32_t>(pass)))
                        f.engine->freeImage(image);
                }
                x += 16.0f * 0.55f;
            }
        }
        CrispCache::destroy(cache);
    }
    state.counters["hit_rate"] = lookups ? static_cast<double>(hits) / static_cast<double>(lookups) : 0;
    state.SetItemsProcessed(state.iterations() * 2 * kPage);
}
BENCHMARK(BM_CrispPageTwice)->Unit(benchmark::kMillisecond);

} // namespace
