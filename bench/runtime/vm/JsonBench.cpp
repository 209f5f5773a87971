// JSON of the started builtin library: parse and stringify of one generated document of about
// 5 MB (nested objects and arrays, integers and fractions, strings with escapes and non-ASCII
// text), in MB/s of JSON text. The document is written to json_bench_document.json in the working
// folder, where jsonNodeBench.js reads it to measure node's JSON on the same text.
#include "bench/runtime/vm/BenchLibrary.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/JsonParser.h"
#include "runtime/vm/builtins/JsonSerializer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>

namespace mvmplus {
namespace {

constexpr size_t kDocumentBytes = 5 * 1024 * 1024;
constexpr const char* kDocumentFile = "json_bench_document.json";
constexpr const char* kStringifiedFile = "json_bench_stringified.json";

// Pseudo-random values without a library generator (the same document every run).
uint32_t nextValue(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// One record: an object of numbers, strings, a nested object and an array of small objects.
void appendRecord(std::string& out, uint32_t& seed, uint32_t id)
{
    static const char* const words[]
        = { "lesson", "quiz", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "slide \\\"intro\\\"", "path\\/to\\/media",
              "line\\nbreak", "tab\\tstop", "\\u00e9t\\u00e9", "\xf0\x9f\x98\x80" };
    char number[64];
    out += "{\"id\":" + std::to_string(id) + ",\"title\":\"";
    for (int i = 0; i < 4; ++i)
        out += std::string(i ? " " : "") + words[nextValue(seed) % 10];
    std::snprintf(number, sizeof(number), "%.6g", double(nextValue(seed) % 100000) / 977.0);
    out += "\",\"score\":" + std::string(number) + ",\"done\":" + (nextValue(seed) & 1 ? "true" : "false");
    out += ",\"meta\":{\"views\":" + std::to_string(nextValue(seed) % 5000) + ",\"tag\":null},\"steps\":[";
    uint32_t steps = 3 + nextValue(seed) % 5;
    for (uint32_t s = 0; s < steps; ++s) {
        std::snprintf(number, sizeof(number), "%.3f", double(nextValue(seed) % 100000) / 100.0);
        out += std::string(s ? "," : "") + "{\"at\":" + number + ",\"kind\":\"" + words[nextValue(seed) % 10]
            + "\",\"n\":[" + std::to_string(nextValue(seed) % 1000) + ",-" + std::to_string(nextValue(seed) % 1000)
            + "]}";
    }
    out += "]}";
}

const std::string& document()
{
    static const std::string text = [] {
        std::string out = "{\"course\":\"generated\",\"records\":[";
        uint32_t seed = 7;
        for (uint32_t id = 0; out.size() < kDocumentBytes; ++id) {
            if (id)
                out += ',';
            appendRecord(out, seed, id);
        }
        out += "]}";
        std::ofstream(kDocumentFile, std::ios::binary) << out;
        return out;
    }();
    return text;
}

bench::BenchLibrary& library()
{
    static bench::BenchLibrary started;
    return started;
}

void parse(benchmark::State& state)
{
    Toplevel* toplevel = library().toplevel();
    const std::string& text = document();
    String* source = library().core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonParser::parse(toplevel, source));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(parse)->Unit(benchmark::kMillisecond);

void stringify(benchmark::State& state)
{
    Toplevel* toplevel = library().toplevel();
    const std::string& text = document();
    MvmCore* core = library().core();
    Atom value = JsonParser::parse(toplevel, core->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
    // The text written, for comparison with other builds and with node's JSON.stringify.
    std::ofstream(kStringifiedFile, std::ios::binary)
        << utf8Text(JsonSerializer(toplevel, nullptr, nullptr, nullptr, nullptr).stringify(value));
    int64_t bytes = 0;
    for (auto _ : state) {
        String* written = JsonSerializer(toplevel, nullptr, nullptr, nullptr, nullptr).stringify(value);
        bytes += written->length();
        benchmark::DoNotOptimize(written);
    }
    // Throughput in bytes of the source text, as the node figure counts it.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["chars_written"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(stringify)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mvmplus
