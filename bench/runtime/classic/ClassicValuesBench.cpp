// The older model's number text and AMF0 codec. numberToString over a million generated doubles
// beside std::to_chars (shortest round-trip digits) and glibc's snprintf("%.15g"); AMF0 encode and
// decode of one generated message (an array of records: numbers, strings, booleans, a nested
// object; ASCII text, as the npm peer miscounts multi-byte short strings), in MB/s of the message. The message is
// written to classic_amf0_message.bin in the working folder, where amf0NodeBench.js decodes and encodes it with an AMF0
// library from the npm registry:
//     cd build/bench && ./classic_values_bench && node ../../bench/runtime/classic/amf0NodeBench.js
#include "bench/runtime/classic/ClassicBenchPlayer.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/rtmp/Amf0Codec.h"

#include <benchmark/benchmark.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Times number formatting and the AMF0 codec under Google Benchmark. The three number cases walk
// one table of doubles, so their rates compare directly. The two codec cases share one collector,
// one player and one rooted array: messageValue builds the array and encodeOnce turns it into the
// bytes from which both cases take their message size. The table, the model and the array are made
// on first use and kept, and their generators start from constant seeds, so every run works on the
// same input.
constexpr size_t kDoubles = 1000000;
constexpr int kRecords = 2000;
constexpr const char* kMessageFile = "classic_amf0_message.bin";

// A linear congruential step that relies on unsigned wraparound modulo 2^32. The low eight bits,
// the least random ones in such a generator, are dropped, so results lie in 0 to 16777215. The
// caller holds the seed, so the same start gives the same sequence.
uint32_t nextValue(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Doubles over many magnitudes: fractions, large integers, tiny and huge values.
const std::vector<double>& doubles()
{
    // Filled once by the lambda. The benchmarks fetch the table before their timed loops, so
    // building it is not measured.
    static std::vector<double> values = [] {
        std::vector<double> out;
        out.reserve(kDoubles);
        uint32_t seed = 7;
        for (size_t i = 0; i < kDoubles; ++i) {
            // The first term lies in [0, 1) in steps of 2^-24. The second adds less than 0.000017
            // and fills the lower decimal digits, so that the values need long digit strings.
            double mantissa = double(nextValue(seed)) / double(1 << 24) + double(nextValue(seed)) / 1e12;
            // The remainder 0 to 79 becomes an exponent from -40 to 39. Odd indices are made
            // negative in the next step.
            int exponent = int(nextValue(seed) % 80) - 40;
            out.push_back((i & 1 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
        }
        return out;
    }();
    return values;
}

void numberToStringModel(benchmark::State& state)
{
    const std::vector<double>& values = doubles();
    for (auto _ : state) {
        for (double value : values) {
            // The caller owns the returned text and gives it back with sysFree. That release is
            // part of the timed work, whereas the other two number cases reuse one stack buffer.
            char* text = numberToString(value);
            benchmark::DoNotOptimize(text);
            tbgc::sysFree(text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(numberToStringModel)->Unit(benchmark::kMillisecond);

void numberToCharsShortest(benchmark::State& state)
{
    const std::vector<double>& values = doubles();
    char text[64];
    for (auto _ : state) {
        for (double value : values) {
            // No terminating zero is written; result.ptr marks the end of the digits. The shortest
            // form of a double takes far fewer than 64 characters, so the error code is not
            // examined.
            auto result = std::to_chars(text, text + sizeof(text), value);
            benchmark::DoNotOptimize(result.ptr);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(numberToCharsShortest)->Unit(benchmark::kMillisecond);

void numberToPrintf15g(benchmark::State& state)
{
    const std::vector<double>& values = doubles();
    char text[64];
    for (auto _ : state) {
        for (double value : values) {
            // Fifteen significant digits do not always read back to the same double, so this case
            // does a different job from the shortest round-trip search beside it.
            int length = std::snprintf(text, sizeof(text), "%.15g", value);
            benchmark::DoNotOptimize(length);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(numberToPrintf15g)->Unit(benchmark::kMillisecond);

// The base is constructed first, so the collector exists and is entered before the player and the
// root are made from it. The slots of kept are already null when the root registers them.
struct Model : bench::ClassicBenchCollector {
    Model()
    {
        player = new bench::ClassicBenchPlayer(gc);
        root = new tbgc::GCRoot(gc, kept, sizeof(kept));
    }
    bench::ClassicBenchPlayer* player;
    tbgc::GCRoot* root;
    // The memory the root covers. Slot 0 holds the message array and the others stay null.
    void* kept[4] = {};
};

Model& model()
{
    // Never deleted, so the collector, its scope and the root last until the process ends.
    static Model* instance = new Model();
    return *instance;
}

// The message: a strict array of records, each a plain object of five members.
ScriptAtom messageValue()
{
    Model& m = model();
    // The array is built once; later calls wrap the same object again.
    if (m.kept[0])
        return objectAtom(static_cast<ScriptObject*>(m.kept[0]));
    ClassicPlayer& player = *m.player;
    ScriptObject* list = ScriptObject::newScriptArray(player, 0);
    // A plain pointer slot counts no references, so the one it stands for is added by hand. The
    // list is rooted before the loop, whose allocations may start a collection.
    list->incrementRef();
    m.kept[0] = list;
    uint32_t seed = 11;
    for (int i = 0; i < kRecords; ++i) {
        ScriptObject* record = ScriptObject::newScriptObject(player, 0);
        ScriptAtom number;
        number.setNumber(player, double(nextValue(seed)) / 1000.0);
        SetMemberByName(record, "price", number, 0);
        // The integer sits above three zero low bits: record 5 is stored as the bits 40.
        SetMemberByName(record, "id", ScriptAtom::fromBits(uintptr_t(i) << 3), 0);
        std::string name = "item " + std::to_string(nextValue(seed)) + " cafe";
        SetMemberByName(record, "name", stringAtom(player, name.c_str()), 0);
        SetMemberByName(record, "ok", ScriptAtom::fromBits(i & 1 ? ScriptAtom::kTrue : ScriptAtom::kFalse), 0);
        ScriptObject* inner = ScriptObject::newScriptObject(player, 0);
        // The coordinates wrap separately: record 1000 gets x 360 and y 40.
        SetMemberByName(inner, "x", ScriptAtom::fromBits(uintptr_t(i % 640) << 3), 0);
        SetMemberByName(inner, "y", ScriptAtom::fromBits(uintptr_t(i % 480) << 3), 0);
        SetMemberByName(record, "at", objectAtom(inner), 0);
        // From here the record and its nested object are reachable through the rooted list; before
        // this only locals refer to them.
        list->appendElement(objectAtom(record), 0);
    }
    return objectAtom(list);
}

std::vector<uint8_t> encodeOnce()
{
    Model& m = model();
    ScriptAtom value = messageValue();
    mvmplus::Amf0Codec codec(m.gc, *m.player, true);
    codec.writeValue(&value, true);
    // The bytes are copied out because the codec is a local and ends with this function.
    return std::vector<uint8_t>(codec.buffer().data(), codec.buffer().data() + codec.buffer().length());
}

void amf0Encode(benchmark::State& state)
{
    Model& m = model();
    ScriptAtom value = messageValue();
    std::vector<uint8_t> message = encodeOnce();
    // Written ahead of the timed loop, so file work is not measured.
    std::ofstream(kMessageFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(message.data()), static_cast<std::streamsize>(message.size()));
    for (auto _ : state) {
        // A new codec for each iteration, so no output of the previous pass is left in the buffer.
        // Its construction counts towards the time.
        mvmplus::Amf0Codec codec(m.gc, *m.player, true);
        codec.writeValue(&value, true);
        benchmark::DoNotOptimize(codec.buffer().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
    state.counters["message_bytes"] = double(message.size());
}
BENCHMARK(amf0Encode)->Unit(benchmark::kMillisecond);

void amf0Decode(benchmark::State& state)
{
    Model& m = model();
    std::vector<uint8_t> message = encodeOnce();
    int runs = 0;
    for (auto _ : state) {
        mvmplus::Amf0Codec codec(m.gc, *m.player, true, message.data(), static_cast<uint32_t>(message.size()));
        ScriptAtom value;
        codec.writeValue(&value, true);
        benchmark::DoNotOptimize(value);
        // After every eighth iteration the collector runs with the clock stopped: 20 iterations
        // collect after the 8th and the 16th. Garbage is kept from piling up while this collection
        // stays out of the result.
        if (++runs % 8 == 0) {
            state.PauseTiming();
            m.gc->collect(false, true);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}
BENCHMARK(amf0Decode)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
