// Shaping 1 MB of text: Latin, Greek and Cyrillic with DejaVu Sans (/0), Arabic with Noto Naskh
// Arabic (/1), Devanagari with Noto Sans Devanagari (/2). The text layout core (analysis and
// shaping of each paragraph) beside HarfBuzz shaping the same paragraphs.
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tapestry::fonts;

// Times the shaping of one body of text by two engines, with the benchmark argument choosing a
// font and its sample sentences. A benchmark looks up the entry, loads the font file into memory,
// repeats the samples into paragraphs, and then shapes the whole set in every timed iteration.
// Loading the font and building the text stay outside the timed loop. Both benchmarks count two
// bytes per UTF-16 unit of input, so their byte rates can be compared directly.
struct Script {
    const char* fontPath;
    std::vector<std::u16string> samples;
};

// The argument is used directly as an index, so it must be 0 to 2: the DenseRange(0, 2)
// registrations and the three table entries have to change together. The table is built on the
// first call and lives until the process ends, which keeps the returned reference valid.
const Script& script(int64_t which)
{
    // The Latin sample holds sequences that fonts often join (ffi in office, ffl in affluent, fj)
    // or kern (AV, Wa), so substitution and positioning both get work.
    static const Script scripts[] = {
        { "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            {
                u"The quick brown fox jumps over the lazy dog; office affluent fjord, AVATAR Type Wave. ",
                u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5, "
                u"\u03C4\u03B1\u03C7\u03B5\u03AF\u03B1 "
                u"\u03BA\u03B1\u03C6\u03AD \u03C8\u03B7\u03BC\u03AD\u03BD\u03B7 \u03B6\u03CE\u03BD\u03B7. ",
                u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
                u"\u043C\u044F\u0433\u043A\u0438\u0445 "
                u"\u0444\u0440\u0430\u043D\u0446\u0443\u0437\u0441\u043A\u0438\u0445 \u0431\u0443\u043B\u043E\u043A. ",
            } },
        { "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
            {
                u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "
                u"\u0627\u0644\u0644\u0647. ",
                u"\u0643\u062A\u0628 \u0627\u0644\u0637\u0627\u0644\u0628 \u0631\u0633\u0627\u0644\u0629 "
                u"\u0637\u0648\u064A\u0644\u0629 \u0625\u0644\u0649 \u0635\u062F\u064A\u0642\u0647\u060C ",
                u"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650 "
                u"\u0644\u0627 \u0645\u062F\u0631\u0633\u0629 \u0641\u064A \u0627\u0644\u0642\u0631\u064A\u0629. ",
            } },
        { "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
            {
                u"\u0928\u092E\u0938\u094D\u0924\u0947 \u092D\u093E\u0930\u0924 \u0915\u0930\u094D\u092E "
                u"\u0927\u0930\u094D\u092E\u0964 ",
                u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0935\u093F\u0926\u094D\u092F\u093E\u0932\u092F "
                u"\u092E\u0947\u0902 \u092A\u0922\u093C\u093E\u0908 \u0939\u094B\u0924\u0940 \u0939\u0948\u0964 ",
                u"\u0936\u094D\u0930\u0940 \u0915\u093F\u0924\u093E\u092C \u0926\u094B\u0938\u094D\u0924 "
                u"\u0938\u094D\u0935\u0924\u0902\u0924\u094D\u0930\u0924\u093E \u0926\u093F\u0935\u0938\u0964 ",
            } },
    };
    return scripts[which];
}

// Paragraphs of about 400 characters each, to 1 MB of UTF-16 text (512 Ki code units).
std::vector<std::u16string> paragraphs(const Script& script)
{
    const std::vector<std::u16string>& samples = script.samples;
    std::vector<std::u16string> result;
    size_t units = 0;
    // The total is checked only between paragraphs, so the text ends at or just past 524,288
    // units, never in the middle of a paragraph.
    for (size_t n = 0; units < 512 * 1024; ++n) {
        std::u16string paragraph;
        // The next sample is picked from the paragraph number plus the length so far, which mixes
        // the order. With n = 0 the 86-unit Latin sentence comes first, then (0 + 86) % 3 = 2
        // picks the Cyrillic one; at 130 units, 130 % 3 = 1 picks the Greek one. Samples are added
        // whole, so a paragraph has at least 400 units and usually some more.
        while (paragraph.size() < 400)
            paragraph += samples[(n + paragraph.size()) % samples.size()];
        units += paragraph.size();
        result.push_back(paragraph);
    }
    return result;
}

// Owns the file's bytes, the source over them and the face opened from that source. Callers need
// to test only the face, because a null source also leaves it null.
struct Font {
    explicit Font(const char* path)
    {
        // A file that can't be opened raises no exception here; it just leaves the byte vector
        // empty.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        int32_t error = 0;
        source = createMemoryFontSource(
            heapFontAllocator(), error, bytes.data(), static_cast<uint32_t>(bytes.size()), FontSource::kMemory);
        face = source != nullptr ? FontFace::open(heapFontAllocator(), error, source, 0) : nullptr;
    }
    ~Font()
    {
        // The face goes before the source it was opened from. The byte vector is a member, so it
        // is destroyed only after this body has run and outlasts both.
        FontFace::close(face);
        if (source != nullptr)
            source->release();
    }
    std::vector<uint8_t> bytes;
    MemoryFontSource* source = nullptr;
    FontFace* face = nullptr;
};

void BM_ShapeText(benchmark::State& state)
{
    const Script& s = script(state.range(0));
    Font font(s.fontPath);
    if (font.face == nullptr) {
        state.SkipWithError("the font is not installed");
        return;
    }
    std::vector<std::u16string> text = paragraphs(s);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::u16string& p : text) {
            int32_t error = 0;
            // A new string is made and destroyed for every paragraph, so that cost is part of the
            // measured time.
            GlyphString* string = GlyphString::create(heapFontAllocator(), error, 0);
            string->appendText(
                reinterpret_cast<const uint16_t*>(p.data()), 0, static_cast<int32_t>(p.size()), decodeUtf16, 0);
            // appendText is given neither font nor size, so both are set on each glyph before the
            // analysis and shaping calls.
            for (int32_t i = 0; i < string->count; ++i) {
                string->glyphs[i].font = font.face;
                string->glyphs[i].fontSize = 12 * 2048;
            }
            analyseText(*string, 0, string->count);
            shapeText(*string, 0, string->count, nullptr, 0);
            benchmark::DoNotOptimize(string->glyphs[0].advance);
            // The error has to be copied out before the string is destroyed. Destroying it ahead
            // of the test also means the failure return leaves nothing behind.
            int32_t failed = string->error;
            GlyphString::destroy(string);
            if (failed != 0) {
                state.SkipWithError("shaping failed");
                return;
            }
            // This adds up over all iterations, so the total is reported later without multiplying
            // by the iteration count.
            bytes += 2 * p.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ShapeText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzShape(benchmark::State& state)
{
    const Script& s = script(state.range(0));
    Font font(s.fontPath);
    // Read-only mode makes the blob refer to the font's bytes without copying them, so the Font
    // object must outlive the HarfBuzz objects. It does, being a local destroyed after the
    // explicit calls at the end.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.bytes.data()),
        static_cast<unsigned>(font.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hbFont = hb_font_create(face);
    std::vector<std::u16string> text = paragraphs(s);
    hb_buffer_t* buffer = hb_buffer_create();
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::u16string& p : text) {
            // One buffer serves all paragraphs. Clearing drops the text together with its
            // direction, script and language, which is why these are guessed again below for each
            // paragraph.
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(p.data()), static_cast<int>(p.size()), 0,
                static_cast<int>(p.size()));
            // The script comes from the first character that has one, and the direction from that
            // script. A paragraph mixing Latin, Greek and Cyrillic is therefore shaped as a single
            // run.
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(hbFont, buffer, nullptr, 0);
            benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
            bytes += 2 * p.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    hb_buffer_destroy(buffer);
    hb_font_destroy(hbFont);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}
BENCHMARK(BM_HarfBuzzShape)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
