// Collator comparison of 10,000 generated pairs and number formatting of 10,000 values through the
// globalization layer the natives call (its cores, with the one UTF-16 copy the natives make of each
// script string), beside the same ICU calls made directly: ucol_strcoll on a collator of the same locale and
// strength, unum_formatDouble on a decimal formatter of the same locale.

#include "runtime/api/natives/globalization/Collation.h"
#include "runtime/api/natives/globalization/NumberFormatting.h"

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/unum.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tapestry::globalization;

// Measures what a globalization layer costs on top of ICU for comparing strings and formatting
// numbers. Inputs are generated before timing from a fixed seed, so the benchmarks of a group work
// on identical data. Each one creates its collator or formatter once, then handles the full set in
// every iteration and folds the results into a sum that the compiler must keep. Reading the three
// collation results together separates the cost of copying the strings from that of the layer
// itself.
constexpr int kCount = 10000;

// Words of 3 to 12 letters, a few accented, in pairs that often share a prefix.
std::vector<std::pair<std::u16string, std::u16string>> generatedPairs()
{
    static const char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyzABCDEF\u00E9\u00E8\u00FC\u00E7";
    std::mt19937 random(146);
    std::uniform_int_distribution<int> length(3, 12);
    // Bounds are inclusive and std::size counts the terminating null. There are 36 letters, so
    // size 37 less 2 gives 35, the last real letter.
    std::uniform_int_distribution<int> letter(0, static_cast<int>(std::size(kLetters)) - 2);
    auto word = [&] {
        std::u16string text;
        for (int i = length(random); i > 0; --i)
            text.push_back(kLetters[letter(random)]);
        return text;
    };
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (int i = 0; i < kCount; ++i) {
        std::u16string first = word();
        // For every third pair the second string starts with the first half of the first: a
        // 7-letter word lends its first 3 letters. The comparison then has to look past a common
        // prefix.
        std::u16string second = i % 3 == 0 ? first.substr(0, first.size() / 2) + word() : word();
        pairs.emplace_back(std::move(first), std::move(second));
    }
    return pairs;
}

// Every fourth value is cut to a whole number, for example -1234.56 to -1234, so numbers with and
// without a fraction are both formatted. The range of plus or minus ten million fits easily in the
// 64-bit integer used for this.
std::vector<double> generatedValues()
{
    std::mt19937 random(146);
    std::uniform_real_distribution<double> value(-1e7, 1e7);
    std::vector<double> values;
    for (int i = 0; i < kCount; ++i)
        values.push_back(i % 4 == 0 ? static_cast<double>(static_cast<int64_t>(value(random))) : value(random));
    return values;
}

// Sets LC_ALL before parsing the locale name, replacing any value from the environment. The
// setting stays in force for the rest of the process.
LocaleIdRecordPtr english()
{
    setenv("LC_ALL", "en_US.UTF-8", 1);
    GlobalizationStatus status = 0;
    return parseLocaleId("en-US", &status);
}

void BM_CollatorCompare(benchmark::State& state)
{
    auto pairs = generatedPairs();
    GlobalizationStatus status = 0;
    auto core = createCollator(english().get(), &status);
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& [a, b] : pairs) {
            std::u16string first = a; // the natives' copy of each script string
            std::u16string second = b;
            // Adding up the comparison results gives the compiler a value it can't discard, so no
            // call is optimised away.
            sum += compareStrings(core.get(), first, second, &status);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CollatorCompare)->Unit(benchmark::kMillisecond);

// The same comparisons without the copies: what the collator's core adds to ICU's call.
void BM_CollatorCoreOnly(benchmark::State& state)
{
    // The same seed yields the same pairs as in the benchmark above, so the difference between the
    // two times is the cost of the two string copies.
    auto pairs = generatedPairs();
    GlobalizationStatus status = 0;
    auto core = createCollator(english().get(), &status);
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& [a, b] : pairs)
            sum += compareStrings(core.get(), a, b, &status);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CollatorCoreOnly)->Unit(benchmark::kMillisecond);

void BM_IcuStrcoll(benchmark::State& state)
{
    auto pairs = generatedPairs();
    UErrorCode error = U_ZERO_ERROR;
    UCollator* collator = ucol_open("en_US", &error);
    // Set explicitly to match the strength of the layer's collator, since a different strength
    // would change how much work a comparison does.
    ucol_setStrength(collator, UCOL_TERTIARY);
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& [a, b] : pairs)
            sum += ucol_strcoll(
                collator, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
        benchmark::DoNotOptimize(sum);
    }
    ucol_close(collator);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_IcuStrcoll)->Unit(benchmark::kMillisecond);

void BM_FormatNumber(benchmark::State& state)
{
    auto values = generatedValues();
    GlobalizationStatus status = 0;
    auto core = createNumberFormatter(english().get(), kNumberKind, &status);
    for (auto _ : state) {
        size_t total = 0;
        for (double value : values)
            total += formatDouble(core.get(), value, false, &status).size();
        // Only the length of each formatted text is used, which is enough to keep the formatting
        // from being removed.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FormatNumber)->Unit(benchmark::kMillisecond);

void BM_IcuFormatDouble(benchmark::State& state)
{
    auto values = generatedValues();
    UErrorCode error = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &error);
    // One stack buffer is overwritten for each value, so the direct calls create no result string.
    // The longest outputs, such as -9,999,999.999 with the default three fraction digits, come
    // nowhere near 1024 units.
    UChar buffer[1024];
    for (auto _ : state) {
        size_t total = 0;
        for (double value : values) {
            // ICU functions return without doing anything when the status passed in already holds
            // a failure. Resetting it keeps one failed value from silencing all those after it.
            error = U_ZERO_ERROR;
            total += static_cast<size_t>(unum_formatDouble(format, value, buffer, 1024, nullptr, &error));
        }
        benchmark::DoNotOptimize(total);
    }
    unum_close(format);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_IcuFormatDouble)->Unit(benchmark::kMillisecond);

} // namespace
