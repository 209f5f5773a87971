// Glyph images per second through the distance-field renderer (normalise, place, render a grey
// image) beside FreeType's unhinted grey rendering of the same glyphs of an installed font, at 12,
// 24 and 72 pixels.
#include "tests/runtime/text/distancefield/FreeTypeGlyphs.h"

#include "runtime/text/distancefield/CrispContext.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tapestry;

const std::string kText = "The quick brown fox jumps over the lazy dog. Sphinx of black quartz, judge my vow! "
                          "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123456789 (&@%?)";

// The outlines are taken from the font once and kept with the font that made them, so both
// benchmarks work through the same characters in the same order. A letter that occurs several
// times in the text has an entry for each occurrence and is rendered that often in a pass.
struct Outlines {
    Outlines()
    {
        // Without the font the list stays empty, and the benchmarks take an empty list as the sign
        // to skip.
        if (!font.ready())
            return;
        for (char c : kText) {
            OwnedCrispOutline owned = font.outline(uint8_t(c));
            // Characters that draw nothing are left out here, so neither side is timed or credited
            // with items for them.
            if (!owned.commands.empty())
                outlines.push_back(std::move(owned));
        }
        // The commands moved with their vectors; point the records at them again.
        for (OwnedCrispOutline& owned : outlines)
            owned.outline.commands = owned.commands.data();
    }

    FreeTypeFont font;
    std::vector<OwnedCrispOutline> outlines;
};

Outlines& outlines()
{
    // Made at the first call and shared afterwards, which keeps the reading of outlines out of the
    // timed loops.
    static Outlines made;
    return made;
}

void BM_DistanceFieldGlyphs(benchmark::State& state)
{
    Outlines& all = outlines();
    if (all.outlines.empty())
        return state.SkipWithError("DejaVuSans is not installed");
    CrispContext* context = CrispContext::create(nullptr);
    CrispTextParams text;
    text.size = float(state.range(0));
    text.outsideCutoff = -0.5f;
    text.insideCutoff = 0.5f;
    for (auto _ : state) {
        for (const OwnedCrispOutline& owned : all.outlines) {
            // The record is built inside the loop, so the cost of normalising the outline is part
            // of each glyph's time.
            CrispGlyph* glyph = context->buildGlyph(&owned.outline);
            CrispRenderParams render;
            CrispPlacement placement;
            CrispScales scales;
            // Placing must come first: it fills in the width and height that size the image, and
            // the parameters that renderGlyph draws with. No metrics are asked for here.
            context->placeGlyph(glyph, text, render, placement, scales, nullptr, 1);
            CrispImage* image = context->createImage(false, placement.width, placement.height, kCrispMetricWordCount);
            context->renderGlyph(glyph, render, image);
            benchmark::DoNotOptimize(image->pixels[0]);
            // Image and record are released for each glyph, so memory doesn't grow with the
            // iteration count and the time includes allocation and release.
            context->freeImage(image);
            context->freeRecord(glyph);
        }
    }
    CrispContext::destroy(context);
    state.SetItemsProcessed(state.iterations() * int64_t(all.outlines.size()));
}
BENCHMARK(BM_DistanceFieldGlyphs)->Arg(12)->Arg(24)->Arg(72)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeGreyGlyphs(benchmark::State& state)
{
    Outlines& all = outlines();
    if (all.outlines.empty())
        return state.SkipWithError("DejaVuSans is not installed");
    for (auto _ : state) {
        for (const OwnedCrispOutline& owned : all.outlines) {
            // Takes the character code kept in the outline record. The bitmap is read from the
            // face's own glyph slot, so there is nothing to free in this loop.
            all.font.renderGrey(owned.outline.charCode, uint32_t(state.range(0)));
            benchmark::DoNotOptimize(all.font.face()->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(all.outlines.size()));
}
BENCHMARK(BM_FreeTypeGreyGlyphs)->Arg(12)->Arg(24)->Arg(72)->Unit(benchmark::kMicrosecond);

} // namespace
