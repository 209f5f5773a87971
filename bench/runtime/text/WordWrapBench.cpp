// Word wrap of a multiline device-font field ("_sans" 12 px, 380 px wide) holding 20 KB, 160 KB and
// 1 MB of text, in one paragraph (/0) and in paragraphs of 60 characters (/1): each iteration puts
// the text into a new field, which lays it out. The counter time_per_KB is the time per kilobyte, flat
// when wrapping is linear. Beside it, Pango (libpango1.0-dev) lays out the same text at the same
// width in the same face through its FreeType font map.
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/text/richedit/RichEdit.h"

#include <benchmark/benchmark.h>

#ifdef TAPESTRY_BENCH_PANGO
#include <pango/pangoft2.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

constexpr int32_t kFieldPixels = 380;
constexpr int32_t kFontPixels = 12;

// Words of 1 to 9 letters from a fixed sequence, separated by spaces; with paragraphs, every 60th
// character is a line end.
std::string text(int64_t bytes, bool paragraphs)
{
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    uint32_t state = 12345;
    while (static_cast<int64_t>(out.size()) < bytes) {
        state = state * 1664525u + 1013904223u;
        const uint32_t length = 1 + (state >> 24) % 9;
        for (uint32_t i = 0; i < length; ++i)
            out += static_cast<char>('a' + (state >> (i * 3 % 24)) % 26);
        out += ' ';
    }
    out.resize(static_cast<size_t>(bytes));
    if (paragraphs) {
        for (size_t i = 59; i < out.size(); i += 60)
            out[i] = '\n';
    }
    return out;
}

void setCounters(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    // Kilobytes per second, inverted: seconds per kilobyte, printed with its prefix (us, ms).
    state.counters["time_per_KB"] = benchmark::Counter(static_cast<double>(bytes) / 1024.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WrapField(benchmark::State& state)
{
    const int64_t bytes = state.range(0);
    const std::string source = text(bytes, state.range(1) != 0);
    const std::vector<uint16_t> units(source.begin(), source.end());
    DeviceFontCache cache;
    int32_t lines = 0;
    for (auto _ : state) {
        TextDevice device(&cache, false);
        RichEdit field(&device, 10);
        field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
        field.charFormat.font.face = "_sans";
        field.charFormat.size = -kFontPixels * 20;
        field.charFormat.color = 0xff000000;
        field.setBounds({ 0, kFieldPixels * 20 + 80, 0, 400 * 20 });
        field.insertText(units.data(), static_cast<int32_t>(units.size()), false, false);
        lines = field.lineCount();
        benchmark::DoNotOptimize(lines);
    }
    setCounters(state, bytes);
    state.counters["lines"] = lines;
}

#ifdef TAPESTRY_BENCH_PANGO
void BM_WrapPango(benchmark::State& state)
{
    const int64_t bytes = state.range(0);
    const std::string source = text(bytes, state.range(1) != 0);
    PangoFontMap* map = pango_ft2_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(font, kFontPixels * PANGO_SCALE);
    int32_t lines = 0;
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, kFieldPixels * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_text(layout, source.data(), static_cast<int>(source.size()));
        lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(lines);
        g_object_unref(layout);
    }
    setCounters(state, bytes);
    state.counters["lines"] = lines;
    pango_font_description_free(font);
    g_object_unref(context);
    g_object_unref(map);
}
#endif

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t paragraphs : { 0, 1 }) {
        for (int64_t bytes : { 20 * 1024, 160 * 1024, 1024 * 1024 })
            b->Args({ bytes, paragraphs });
    }
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_WrapField)->Apply(sizes);
#ifdef TAPESTRY_BENCH_PANGO
BENCHMARK(BM_WrapPango)->Apply(sizes);
#endif
