// The older model's Array sort: 100,000 random numbers with NUMERIC and 100,000 random strings of
// 4 to 12 letters with CASEINSENSITIVE, sorted by the class routine, beside std::sort of the same
// values with the same ordering (doubles; UTF-16 texts compared after upper-casing A-Z). Building
// the unsorted array again before each run is not timed.
#include "bench/runtime/classic/ClassicBenchPlayer.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kCount = 100000;
constexpr int32_t kNumeric = 16;
constexpr int32_t kCaseInsensitive = 1;

// A linear congruential step whose unsigned product wraps at 2^32. The low bits of such a
// generator repeat after short periods, so they are dropped, leaving values from 0 to 16,777,215.
uint32_t nextRandom(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

struct Values : bench::ClassicBenchCollector {
    Values()
    {
        player = new bench::ClassicBenchPlayer(gc);
        // The atoms are rooted before any is made: the collector may run while they are made.
        numberAtoms.resize(kCount);
        // Both vectors get their full size here and must not grow afterwards: the roots keep the
        // address of their storage, which a reallocation would free.
        stringAtoms.resize(kCount);
        numberRoot = std::make_unique<tbgc::GCRoot>(gc, numberAtoms.data(), numberAtoms.size() * sizeof(ScriptAtom));
        stringRoot = std::make_unique<tbgc::GCRoot>(gc, stringAtoms.data(), stringAtoms.size() * sizeof(ScriptAtom));
        // A fixed seed gives every run the same numbers and strings.
        uint32_t seed = 7;
        for (size_t i = 0; i < kCount; ++i) {
            // Gives values from -50,000 to 92,857, with fractions where the division by 7 leaves
            // one: 10 becomes about -49,998.57.
            double number = (nextRandom(seed) % 1000000) / 7.0 - 50000;
            numbers.push_back(number);
            numberAtoms[i].setNumber(*player, number);
            std::u16string text;
            // The remainder is 0 to 8, hence 4 to 12 letters.
            int32_t length = 4 + static_cast<int32_t>(nextRandom(seed) % 9);
            for (int32_t k = 0; k < length; ++k) {
                // 0 to 25 give a to z and 26 to 51 give A to Z; 27 becomes B.
                uint32_t letter = nextRandom(seed) % 52;
                text.push_back(static_cast<char16_t>(letter < 26 ? u'a' + letter : u'A' + letter - 26));
            }
            texts.push_back(text);
            // Atom i holds the same text as texts[i], as numberAtoms does for numbers, so the
            // model and std::sort start from the same order.
            stringAtoms[i].setStringRep(StringRep16::create(gc, text.data(), static_cast<int32_t>(text.size()), false));
        }
    }
    bench::ClassicBenchPlayer* player;
    std::vector<double> numbers;
    std::vector<std::u16string> texts;
    std::vector<ScriptAtom> numberAtoms;
    std::vector<ScriptAtom> stringAtoms;
    std::unique_ptr<tbgc::GCRoot> numberRoot;
    std::unique_ptr<tbgc::GCRoot> stringRoot;
};

Values& values()
{
    static Values* made = new Values();
    return *made;
}

void sortThroughTheModel(benchmark::State& state, const std::vector<ScriptAtom>& atoms, int32_t options)
{
    Values& v = values();
    // Keeps the array of the current iteration alive. It is released before the next array is made
    // and once more after the loop.
    ScriptAtom held;
    bool ordered = true;
    for (auto _ : state) {
        state.PauseTiming();
        held.release();
        held.setObjectRetained(ScriptObject::newScriptArray(*v.player, kCount), *v.player);
        ScriptObject* array = objectOf(held);
        for (ScriptAtom atom : atoms)
            array->appendElement(atom, 0);
        // The call info only points to this atom, so it has to live until the routine returns.
        ScriptAtom optionAtom;
        optionAtom.setInt(options, *v.player);
        NativeCallInfo info;
        info.player = v.player;
        info.argc = 1;
        info.args = &optionAtom;
        info.thisAtom = held;
        info.methodIndex = 10;
        // From here to the next pause only the routine runs; filling the array and reading its
        // ends stay untimed.
        state.ResumeTiming();
        arrayClassRoutine(&info);
        state.PauseTiming();
        ScriptAtom first;
        ScriptAtom last;
        array->getElement(0, &first);
        array->getElement(kCount - 1, &last);
        // Compares the two ends of the sorted array, which differ for this input. One pair of
        // equal ends clears the flag for good, and the error is reported after the loop.
        ordered = ordered && !(first == last);
        // The timer must be running again when the iteration ends, as the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
    held.release();
    if (!ordered)
        state.SkipWithError("the sort lost elements");
}

void modelSortNumbers(benchmark::State& state) { sortThroughTheModel(state, values().numberAtoms, kNumeric); }
BENCHMARK(modelSortNumbers)->Unit(benchmark::kMillisecond);

void modelSortStrings(benchmark::State& state) { sortThroughTheModel(state, values().stringAtoms, kCaseInsensitive); }
BENCHMARK(modelSortStrings)->Unit(benchmark::kMillisecond);

void stdSortNumbers(benchmark::State& state)
{
    Values& v = values();
    for (auto _ : state) {
        state.PauseTiming();
        // std::sort works in place, so without a new copy every iteration after the first would
        // get sorted input.
        std::vector<double> copy = v.numbers;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(stdSortNumbers)->Unit(benchmark::kMillisecond);

void stdSortStrings(benchmark::State& state)
{
    Values& v = values();
    // Only a to z change, as in 0x61 to 0x41; other units compare as they are.
    auto upper = [](char16_t unit) { return unit >= u'a' && unit <= u'z' ? char16_t(unit - 0x20) : unit; };
    // "Abc" comes before "abd", decided at the third letter. Texts that differ only in case count
    // as equivalent, and std::sort may leave those in either order.
    auto less = [&](const std::u16string& a, const std::u16string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [&](char16_t x, char16_t y) { return upper(x) < upper(y); });
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::u16string> copy = v.texts;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end(), less);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(stdSortStrings)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
