// CFF glyphs beside FreeType without hinting: the outlines and the grey bitmaps of a paragraph of
// FreeFont Sans (name-keyed) and of Noto Sans CJK SC (CID-keyed, a collection face) at 16 pixels.
#include "runtime/fonts/cff/CffBranch.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tapestry::fonts;

// Times glyph outlines and grey bitmaps from CFF fonts for two paragraphs, with this engine and
// with FreeType. A CffFace loads a font file, finds the wanted face through FreeType and opens the
// same index in the engine, so both sides draw the same glyph numbers. runParagraph holds the
// common loop: argument 0 picks the Latin face and 1 the Chinese one, and each case supplies just
// the call for one glyph. A face that could not be set up makes the case end with an error.
constexpr int32_t kPixels = 16;

const char* kLatin = "The quick brown fox jumps over the lazy dog while seven wizards quietly hex a jovial "
                     "bunch of mixed vegetables. Pack my box with five dozen liquor jugs, said the judge.";
const char* kChinese = "天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出"
                       "昆冈剑号巨阙珠称夜光果珍李柰菜重芥姜海咸河淡鳞潜羽翔龙师火帝鸟官人皇始制文字乃服衣裳";

// Decodes UTF-8 text up to its terminating zero into code points, one entry for each character,
// repeats included.
std::vector<uint32_t> codePoints(const char* text)
{
    std::vector<uint32_t> out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        uint32_t c = *p++;
        // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For E5
        // A4 A9 two bytes follow and 5 is kept; adding six bits twice gives 0x164 and then 0x5929.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        // Also stops at the terminating zero, so a cut-off sequence does not read past the text.
        for (; extra > 0 && *p; --extra)
            c = (c << 6) | (*p++ & 0x3F);
        out.push_back(c);
    }
    return out;
}

struct CffFace {
    CffFace(const char* path, const char* family, const char* text)
    {
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
        FT_Init_FreeType(&library);
        // A collection holds several faces, so indices are tried from 0 until the family name
        // matches or FreeType refuses the index. Faces that do not match are closed at once. An
        // empty image, as from a missing file, skips the search.
        for (int32_t index = 0; !image.empty(); ++index) {
            if (FT_New_Memory_Face(library, image.data(), static_cast<FT_Long>(image.size()), index, &ft)) {
                // Null marks that no face was found, so ready() is false and the destructor has no
                // face to close.
                ft = nullptr;
                break;
            }
            if (std::string(family) == ft->family_name) {
                faceIndex = index;
                break;
            }
            FT_Done_Face(ft);
            ft = nullptr;
        }
        if (!ft)
            return;
        // FreeType keeps the size in the face, so it is set once here; the engine gets the same 16
        // pixels through kTransform in each call.
        FT_Set_Pixel_Sizes(ft, 0, kPixels);
        for (uint32_t code : codePoints(text))
            glyphs.push_back(FT_Get_Char_Index(ft, code));
        int32_t error = 0;
        // Each step runs only if the one before gave an object. Failure is recognised by a null
        // pointer, not by the error value.
        source = createMemoryFontSource(
            heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
        face = source ? FontFace::open(heapFontAllocator(), error, source, faceIndex) : nullptr;
        renderer = face ? GlyphRenderer::createWithBranch(heapFontAllocator(), error, face, heapFontAllocator(),
                       GlyphRenderer::kGray, 0, openCffBranch(heapFontAllocator(), error, face))
                        : nullptr;
    }
    // Takes things down in reverse order: the renderer was made from the face and the face from
    // the source, so each goes before what it was built on. Likewise the FreeType face goes before
    // its library.
    ~CffFace()
    {
        heapFontAllocator().release(outline.buffer);
        heapFontAllocator().release(bitmap.buffer);
        if (renderer)
            renderer->destroy();
        FontFace::close(face);
        if (source)
            source->release();
        if (ft)
            FT_Done_Face(ft);
        FT_Done_FreeType(library);
    }
    bool ready() const { return ft && renderer; }

    // FreeType reads the font from these bytes without copying them, so they must outlive ft. As a
    // member the vector is destroyed only after the destructor body has closed the face.
    std::vector<uint8_t> image;
    FT_Library library = nullptr;
    FT_Face ft = nullptr;
    int32_t faceIndex = 0;
    std::vector<uint32_t> glyphs;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;
    GlyphRenderer* renderer = nullptr;
    // The outline and the bitmap are passed again for each glyph, and their buffers are released
    // once, in the destructor.
    GlyphOutline outline;
    GlyphBitmap bitmap;
};

CffFace& faceFor(int64_t which)
{
    // The first call loads both fonts, whichever is asked for. runParagraph calls this ahead of
    // its timed loop.
    static CffFace sans("/usr/share/fonts/opentype/freefont/FreeSans.otf", "FreeSans", kLatin);
    static CffFace cjk("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC", kChinese);
    return which == 0 ? sans : cjk;
}

// Scales by 16 in fixed point with 16 fraction bits, so the entry is 1048576. The negative
// vertical scale turns the font's upward y into rows that run downwards.
const GlyphTransform kTransform { kPixels << 16, 0, 0, -(kPixels << 16), 0, 0 };

// Runs draw (face, glyph) over the paragraph's glyphs in each iteration.
template <typename Draw> void runParagraph(benchmark::State& state, Draw draw)
{
    CffFace& f = faceFor(state.range(0));
    if (!f.ready()) {
        state.SkipWithError("font not installed");
        return;
    }
    for (auto _ : state)
        for (uint32_t glyph : f.glyphs)
            draw(f, glyph);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.glyphs.size()));
}

void BM_CffOutlinesOurs(benchmark::State& state)
{
    runParagraph(state, [](CffFace& f, uint32_t glyph) {
        int32_t error = 0;
        f.renderer->getOutline(error, glyph, kTransform, f.outline);
        benchmark::DoNotOptimize(f.outline.wordCount);
    });
}
BENCHMARK(BM_CffOutlinesOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CffOutlinesFreeType(benchmark::State& state)
{
    runParagraph(state, [](CffFace& f, uint32_t glyph) {
        // Each load replaces the contents of the face's glyph slot. Embedded bitmaps are refused,
        // so the outline is really read.
        FT_Load_Glyph(f.ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        benchmark::DoNotOptimize(f.ft->glyph->outline.n_points);
    });
}
BENCHMARK(BM_CffOutlinesFreeType)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CffBitmapsOurs(benchmark::State& state)
{
    runParagraph(state, [](CffFace& f, uint32_t glyph) {
        int32_t error = 0;
        f.renderer->getBitmap(error, glyph, kTransform, f.bitmap);
        benchmark::DoNotOptimize(f.bitmap.width);
    });
}
BENCHMARK(BM_CffBitmapsOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CffBitmapsFreeType(benchmark::State& state)
{
    runParagraph(state, [](CffFace& f, uint32_t glyph) {
        // FT_LOAD_RENDER adds the rasterizing to the load, in the default mode with 256 grey
        // levels.
        FT_Load_Glyph(f.ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER);
        benchmark::DoNotOptimize(f.ft->glyph->bitmap.width);
    });
}
BENCHMARK(BM_CffBitmapsFreeType)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
