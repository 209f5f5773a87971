// The font engine beside FreeType in the same run: character-map lookups, scan-converting a
// paragraph of Latin glyphs whose unhinted outlines FreeType loads and both rasterizers render, and
// TrueType glyphs of the paragraph (outlines and grey bitmaps, unhinted and hinted; FreeType hints
// with its v35 interpreter).
#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/raster/ScanConverter.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tapestry::fonts;

// Compares three stages of text drawing with FreeType on one font: character lookups, scan
// conversion alone, and whole glyphs from font data to outline or bitmap. A single Fonts object,
// made on first use, holds both engines' faces over the same image. The pixel size is state of its
// shared FreeType face, so the cases that load glyphs through FreeType set it first. For scan
// conversion loadParagraph takes the outlines from FreeType and rewrites them as path elements,
// which gives both rasterizers the same shapes.
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const char* kParagraph = "The quick brown fox jumps over the lazy dog while seven wizards quietly hex "
                         "a jovial bunch of mixed vegetables. Pack my box with five dozen liquor jugs, "
                         "said the judge, and then the grumpy wizards made a toxic brew for the evil queen "
                         "and jack. Sphinx of black quartz, judge my vow: how vexingly quick daft zebras "
                         "jump! Amazingly few discotheques provide jukeboxes, yet the five boxing wizards "
                         "jump quickly over fences built of crooked planks and old iron. Waltz, bad nymph, "
                         "for quick jigs vex, the job requires extra pluck and zeal from every young worker, "
                         "who must fix the crazy blue jackets by twelve.";

struct Fonts {
    Fonts()
    {
        std::ifstream in(kFontPath, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
        FT_Init_FreeType(&library);
        FT_UInt version = 35;
        // Set on the library's TrueType driver before the face is opened. Version 35 carries out
        // hinting in both directions, whereas version 40 ignores most horizontal moves.
        FT_Property_Set(library, "truetype", "interpreter-version", &version);
        if (image.empty() || FT_New_Memory_Face(library, image.data(), static_cast<FT_Long>(image.size()), 0, &ft))
            ft = nullptr;
        int32_t error = 0;
        // Opened over the same bytes as the FreeType face. A null source or face makes ready()
        // false, and the error value is not consulted.
        source = createMemoryFontSource(
            heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
        face = source ? FontFace::open(heapFontAllocator(), error, source, 0) : nullptr;
        // Codes to look up: the mapped ones with a gap after each, spread over the font's range.
        if (ft) {
            FT_UInt index = 0;
            // FreeType reports the end of the map with glyph index 0, also when the map is empty,
            // so the index and not the code ends the loop.
            for (FT_ULong code = FT_Get_First_Char(ft, &index); index; code = FT_Get_Next_Char(ft, code, &index)) {
                codes.push_back(static_cast<uint32_t>(code));
                // The second code may be mapped as well: 65 also adds 72, another letter. Past the
                // end of a mapped run it is a miss, so the table mixes hits and misses.
                codes.push_back(static_cast<uint32_t>(code + 7));
            }
        }
    }
    // The face goes before the source it was opened from, and the FreeType face before its
    // library. The image is a member and outlives this body, which the FreeType face needs because
    // it reads those bytes in place.
    ~Fonts()
    {
        FontFace::close(face);
        if (source)
            source->release();
        if (ft)
            FT_Done_Face(ft);
        FT_Done_FreeType(library);
    }
    bool ready() const { return ft && face; }

    std::vector<uint8_t> image;
    FT_Library library = nullptr;
    FT_Face ft = nullptr;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;
    // Two entries for each mapped character, in the order of the character map.
    std::vector<uint32_t> codes;
};

Fonts& fonts()
{
    // A static object and not a leaked one, so its destructor runs at normal program exit.
    static Fonts shared;
    return shared;
}

constexpr int kLookups = 1000000;

void BM_CharMapLookupOurs(benchmark::State& state)
{
    Fonts& f = fonts();
    if (!f.ready())
        return state.SkipWithError("DejaVuSans is not installed");
    int32_t error = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        // Walks the table in order and starts again at its end. The remainder costs the same in
        // both lookup cases, and it needs a table that is not empty. The sum only keeps the
        // results in use; if it overflows, it wraps.
        for (int i = 0; i < kLookups; ++i)
            sum += f.face->glyphIndex(error, f.codes[static_cast<size_t>(i) % f.codes.size()]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_CharMapLookupOurs)->Unit(benchmark::kMillisecond);

void BM_CharMapLookupFreeType(benchmark::State& state)
{
    Fonts& f = fonts();
    if (!f.ready())
        return state.SkipWithError("DejaVuSans is not installed");
    for (auto _ : state) {
        uint32_t sum = 0;
        // An unmapped code gives glyph 0 and adds nothing to the sum. The sums of the two engines
        // are not compared.
        for (int i = 0; i < kLookups; ++i)
            sum += FT_Get_Char_Index(f.ft, f.codes[static_cast<size_t>(i) % f.codes.size()]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_CharMapLookupFreeType)->Unit(benchmark::kMillisecond);

// One glyph's unhinted outline at a pixel size: FreeType's copy and ours as path elements (device
// pixels, y down, placed at a fraction of a pixel).
struct LoadedGlyph {
    // Owns points allocated by FreeType but has no destructor, so copying or moving the struct
    // copies just the pointers. freeParagraph must release each outline exactly once.
    FT_Outline outline {};
    std::vector<PathElement> path;
    // Width and rows are the size of the box in whole pixels.
    int32_t width = 0;
    int32_t rows = 0;
    // Bounds in 1/64 pixel, already rounded outwards to whole pixels.
    FT_BBox box {};
};

// Receives the callbacks of FT_Outline_Decompose through their user pointer. FreeType passes just
// the new points of a segment, while a path element also stores its start, so the last point is
// remembered here.
struct PathCollector {
    std::vector<PathElement>* path;
    FontPoint current;
    // The left and top edges of the glyph's box in 1/64 pixel; map measures from this corner.
    FT_Pos dx;
    FT_Pos dy;

    // Turns 1/64 pixel units into 1/65536, hence the factor 1024, and flips y to run down from the
    // top edge. With dx 64 and dy 704 the point (85, 640) becomes (21504, 65536), which is 0.328
    // pixels across and one pixel down.
    FontPoint map(const FT_Vector* v) const
    {
        return FontPoint { static_cast<int32_t>((v->x - dx) * 1024), static_cast<int32_t>((dy - v->y) * 1024) };
    }
    void add(int32_t op, FontPoint p1, FontPoint p2 = {}, FontPoint p3 = {})
    {
        PathElement e;
        e.op = op;
        e.pt0 = current;
        e.pt1 = p1;
        e.pt2 = p2;
        e.pt3 = p3;
        path->push_back(e);
        // The next segment starts where this one ends: at p2 for a quadratic curve, p3 for a cubic
        // one and p1 for a move or a line.
        current = op == PathElement::kQuadratic ? p2 : op == PathElement::kCubic ? p3 : p1;
    }
};

// Prepares the input of both scan converter cases ahead of their timed loops. The caller must hand
// the result to freeParagraph.
std::vector<LoadedGlyph> loadParagraph(Fonts& f, int pixels)
{
    std::vector<LoadedGlyph> glyphs;
    FT_Set_Pixel_Sizes(f.ft, 0, static_cast<FT_UInt>(pixels));
    for (const char* c = kParagraph; *c; ++c) {
        // Spaces have nothing to draw. Characters that fail to load are passed over too, so the
        // list can be shorter than the text.
        if (*c == ' ')
            continue;
        if (FT_Load_Char(f.ft, static_cast<FT_ULong>(*c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            continue;
        LoadedGlyph glyph;
        // A copy is needed because the next load overwrites the outline in the glyph slot.
        FT_Outline_New(f.library, f.ft->glyph->outline.n_points, f.ft->glyph->outline.n_contours, &glyph.outline);
        FT_Outline_Copy(&f.ft->glyph->outline, &glyph.outline);
        // A third of a pixel to the right, as text lands.
        FT_Outline_Translate(&glyph.outline, 21, 0);
        // The control box encloses all points, including those off the curve, so it may be larger
        // than the shape but never cuts it.
        FT_Outline_Get_CBox(&glyph.outline, &glyph.box);
        // Clearing the low six bits rounds down, also below zero: 85 becomes 64 and -10 becomes
        // -64. The upper edges get 63 added first, so 500 becomes 512. With xMin 64 the width is
        // then (512 - 64) >> 6, which is 7 pixels.
        glyph.box.xMin &= ~63;
        glyph.box.yMin &= ~63;
        glyph.box.xMax = (glyph.box.xMax + 63) & ~63;
        glyph.box.yMax = (glyph.box.yMax + 63) & ~63;
        glyph.width = static_cast<int32_t>((glyph.box.xMax - glyph.box.xMin) >> 6);
        glyph.rows = static_cast<int32_t>((glyph.box.yMax - glyph.box.yMin) >> 6);
        // With the box's upper left corner as origin, all mapped coordinates are zero or greater.
        PathCollector collector { &glyph.path, {}, glyph.box.xMin, glyph.box.yMax };
        // Zeroed, so shift and delta leave the coordinates as they are. The lambdas capture
        // nothing, since FreeType takes plain function pointers, and they return 0 because any
        // other value would stop the decomposition.
        FT_Outline_Funcs funcs {};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* c = static_cast<PathCollector*>(user);
            c->add(PathElement::kMove, c->map(to));
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            auto* c = static_cast<PathCollector*>(user);
            // FreeType also reports the segment that closes a contour, so the path needs no
            // closing element of its own.
            c->add(PathElement::kLine, c->map(to));
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            auto* c = static_cast<PathCollector*>(user);
            c->add(PathElement::kQuadratic, c->map(control), c->map(to));
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            auto* c = static_cast<PathCollector*>(user);
            c->add(PathElement::kCubic, c->map(c1), c->map(c2), c->map(to));
            return 0;
        };
        FT_Outline_Decompose(&glyph.outline, &funcs, &collector);
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

// The outlines go back to the library that allocated them. Both callers do this after timing, and
// their early returns come before anything is loaded.
void freeParagraph(Fonts& f, std::vector<LoadedGlyph>& glyphs)
{
    for (LoadedGlyph& glyph : glyphs)
        FT_Outline_Done(f.library, &glyph.outline);
}

void BM_ParagraphScanConverterOurs(benchmark::State& state)
{
    Fonts& f = fonts();
    if (!f.ready())
        return state.SkipWithError("DejaVuSans is not installed");
    std::vector<LoadedGlyph> glyphs = loadParagraph(f, static_cast<int>(state.range(0)));
    int32_t error = 0;
    ScanConverter converter;
    converter.init(heapFontAllocator(), error);
    // Scratch space for one glyph at a time, shared by all of them. The FreeType case uses the
    // same size and fills width times rows bytes of it, so a larger size argument must still keep
    // each box within 262144 bytes.
    std::vector<uint8_t> pixels(512 * 512);
    for (auto _ : state) {
        for (const LoadedGlyph& glyph : glyphs) {
            // One converter serves the whole paragraph. Each glyph goes through the same order:
            // begin, its elements, finish, the bounds, and then the coverage.
            converter.begin();
            for (const PathElement& e : glyph.path)
                converter.emit(e);
            converter.finish();
            converter.bitmapBounds(1, 0);
            converter.renderCoverage(pixels.data(), pixels.size());
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // Pairs with init and runs once, after the last iteration.
    converter.finalize();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
    state.counters["glyphs"] = static_cast<double>(glyphs.size());
    freeParagraph(f, glyphs);
}
BENCHMARK(BM_ParagraphScanConverterOurs)->Arg(12)->Arg(24)->Arg(72)->Unit(benchmark::kMicrosecond);

void BM_ParagraphScanConverterFreeType(benchmark::State& state)
{
    Fonts& f = fonts();
    if (!f.ready())
        return state.SkipWithError("DejaVuSans is not installed");
    std::vector<LoadedGlyph> glyphs = loadParagraph(f, static_cast<int>(state.range(0)));
    std::vector<uint8_t> pixels(512 * 512);
    for (auto _ : state) {
        for (LoadedGlyph& glyph : glyphs) {
            // FreeType draws into the bitmap without erasing it, so the previous glyph must be
            // wiped first. Only the part this glyph uses is cleared, and the clearing is timed.
            std::fill_n(pixels.begin(), static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows), 0);
            FT_Bitmap target {};
            target.rows = static_cast<unsigned>(glyph.rows);
            target.width = static_cast<unsigned>(glyph.width);
            // One byte for each pixel and no padding. A positive pitch puts the top row first in
            // memory.
            target.pitch = glyph.width;
            target.buffer = pixels.data();
            target.num_grays = 256;
            target.pixel_mode = FT_PIXEL_MODE_GRAY;
            // FreeType places the bitmap's lower left corner at the origin, so the box is moved
            // there for drawing and moved back afterwards. Without the way back every iteration
            // would shift the outline again, out of the bitmap. Integer units make the round trip
            // exact.
            FT_Outline_Translate(&glyph.outline, -glyph.box.xMin, -glyph.box.yMin);
            FT_Outline_Get_Bitmap(f.library, &glyph.outline, &target);
            FT_Outline_Translate(&glyph.outline, glyph.box.xMin, glyph.box.yMin);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
    state.counters["glyphs"] = static_cast<double>(glyphs.size());
    freeParagraph(f, glyphs);
}
BENCHMARK(BM_ParagraphScanConverterFreeType)->Arg(12)->Arg(24)->Arg(72)->Unit(benchmark::kMicrosecond);

// TrueType glyphs of the paragraph: range(0) the pixel size, range(1) the kind (0 unhinted outline,
// 1 hinted outline, 2 unhinted grey bitmap, 3 hinted grey bitmap).
std::vector<uint32_t> paragraphGlyphs(Fonts& f)
{
    std::vector<uint32_t> glyphs;
    // Spaces stay in this list, unlike in loadParagraph, and count as items. The cast through
    // unsigned char keeps a byte above 127 from turning into a huge code.
    for (const char* p = kParagraph; *p; ++p)
        glyphs.push_back(FT_Get_Char_Index(f.ft, static_cast<FT_ULong>(static_cast<unsigned char>(*p))));
    return glyphs;
}

// The second argument indexes the table directly, so it must be 0 to 3.
void trueTypeLabel(benchmark::State& state)
{
    static const char* kKinds[] = { "outline", "hinted outline", "grey bitmap", "hinted grey bitmap" };
    state.SetLabel(kKinds[state.range(1)]);
}

void BM_TrueTypeGlyphsOurs(benchmark::State& state)
{
    Fonts& f = fonts();
    if (!f.ready())
        return state.SkipWithError("DejaVuSans is not installed");
    const int32_t ppem = static_cast<int32_t>(state.range(0));
    const int64_t kind = state.range(1);
    int32_t error = 0;
    // Bit 0 of the kind selects hinting, and kinds from 2 up ask for bitmaps, so 3 is a hinted
    // bitmap. Hinting is chosen when the renderer is made, so each run creates its own, before the
    // clock starts.
    GlyphRenderer* renderer = createGlyphRenderer(heapFontAllocator(), error, f.face, heapFontAllocator(),
        GlyphRenderer::kGray, (kind & 1) ? GlyphRenderer::kHinting : 0);
    if (!renderer)
        return state.SkipWithError("no TrueType renderer");
    const std::vector<uint32_t> glyphs = paragraphGlyphs(f);
    // The pixel size in fixed point with 16 fraction bits: 12 becomes 786432. The vertical scale
    // is negative because rows run downwards.
    const GlyphTransform transform { ppem << 16, 0, 0, -(ppem << 16), 0, 0 };
    // Both are reused for all glyphs, and their buffers are released once after the loop. A run
    // fills only the one its kind asks for.
    GlyphOutline outline;
    GlyphBitmap bitmap;
    for (auto _ : state) {
        for (uint32_t glyph : glyphs) {
            if (kind < 2)
                renderer->getOutline(error, glyph, transform, outline);
            else
                renderer->getBitmap(error, glyph, transform, bitmap);
        }
        benchmark::DoNotOptimize(outline.wordCount + bitmap.width);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
    trueTypeLabel(state);
    heapFontAllocator().release(outline.buffer);
    heapFontAllocator().release(bitmap.buffer);
    renderer->destroy();
}

void BM_TrueTypeGlyphsFreeType(benchmark::State& state)
{
    Fonts& f = fonts();
    if (!f.ready())
        return state.SkipWithError("DejaVuSans is not installed");
    const int64_t kind = state.range(1);
    // Needed even for the same font, because an earlier case may have left another size in the
    // shared face.
    FT_Set_Pixel_Sizes(f.ft, 0, static_cast<FT_UInt>(state.range(0)));
    const std::vector<uint32_t> glyphs = paragraphGlyphs(f);
    // The normal target means the font's own hinting with grey output. Embedded bitmaps are
    // refused for all kinds, so the work starts from outlines.
    const FT_Int32 flags = ((kind & 1) ? FT_LOAD_TARGET_NORMAL : FT_LOAD_NO_HINTING) | FT_LOAD_NO_BITMAP;
    for (auto _ : state) {
        for (uint32_t glyph : glyphs) {
            FT_Load_Glyph(f.ft, glyph, flags);
            // Loading stops at the outline, so kinds 2 and 3 rasterize in a step of their own,
            // which replaces the outline in the slot by a bitmap.
            if (kind >= 2)
                FT_Render_Glyph(f.ft->glyph, FT_RENDER_MODE_NORMAL);
        }
        benchmark::DoNotOptimize(f.ft->glyph->outline.n_points);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
    trueTypeLabel(state);
}

// Registers twelve runs, the sizes 12, 24 and 72 for each of the four kinds. Size comes first and
// kind second, as the cases read them with range(0) and range(1).
void trueTypeArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t kind = 0; kind < 4; ++kind)
        for (int64_t ppem : { 12, 24, 72 })
            benchmark->Args({ ppem, kind });
}
// Both engines take the same argument list, so each run has a counterpart with the same numbers in
// its name.
BENCHMARK(BM_TrueTypeGlyphsOurs)->Apply(trueTypeArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrueTypeGlyphsFreeType)->Apply(trueTypeArguments)->Unit(benchmark::kMicrosecond);

} // namespace
