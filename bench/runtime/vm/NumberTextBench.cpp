// Number text conversion beside the C++ and C libraries: printing in shortest form, to a count of
// fraction digits (toFixed) and to a count of significant digits (toPrecision), and parsing decimal
// text, on random bit patterns (17-digit texts, all exponents) and on short decimals.
#include "runtime/vm/base/NumberText.h"

#include <benchmark/benchmark.h>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace mvmplus {
namespace {

constexpr size_t kSampleCount = 4096;

std::vector<double> randomBitPatterns()
{
    std::mt19937_64 random(1);
    std::vector<double> values;
    while (values.size() < kSampleCount) {
        double value = std::bit_cast<double>(static_cast<uint64_t>(random()));
        if (std::isfinite(value))
            values.push_back(value);
    }
    return values;
}

// Values such as prices and measurements: up to six digits with two decimals.
std::vector<double> shortDecimals()
{
    std::mt19937_64 random(2);
    std::vector<double> values;
    while (values.size() < kSampleCount)
        values.push_back(static_cast<double>(random() % 100000000) / 100);
    return values;
}

std::vector<std::string> textsOf(const std::vector<double>& values)
{
    std::vector<std::string> texts;
    for (double value : values) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        texts.emplace_back(buffer, result.ptr);
    }
    return texts;
}

const std::vector<double>& samples(int64_t set)
{
    static const std::vector<double> bitPatterns = randomBitPatterns();
    static const std::vector<double> decimals = shortDecimals();
    return set ? decimals : bitPatterns;
}

const std::vector<std::string>& sampleTexts(int64_t set)
{
    static const std::vector<std::string> bitPatternTexts = textsOf(samples(0));
    static const std::vector<std::string> decimalTexts = textsOf(samples(1));
    return set ? decimalTexts : bitPatternTexts;
}

void setLabel(benchmark::State& state) { state.SetLabel(state.range(0) ? "short decimals" : "random bits"); }

void doubleToStringShortest(benchmark::State& state)
{
    const std::vector<double>& values = samples(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        NumberText text = doubleToString(values[i++ % values.size()], NumberFormatMode::Shortest, 15);
        benchmark::DoNotOptimize(text.length());
    }
    setLabel(state);
}
BENCHMARK(doubleToStringShortest)->Arg(0)->Arg(1);

void stdToCharsShortest(benchmark::State& state)
{
    const std::vector<double>& values = samples(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), values[i++ % values.size()]);
        benchmark::DoNotOptimize(result.ptr);
    }
    setLabel(state);
}
BENCHMARK(stdToCharsShortest)->Arg(0)->Arg(1);

// toFixed and toPrecision beside std::to_chars in fixed and scientific form with the same digits:
// arguments {sample set, digits}.
void setDigitsLabel(benchmark::State& state)
{
    state.SetLabel(std::string(state.range(0) ? "short decimals" : "random bits") + ", "
        + std::to_string(state.range(1)) + " digits");
}

// Arguments {sample set, digits}.
void doubleToStringToDigits(benchmark::State& state, NumberFormatMode mode)
{
    const std::vector<double>& values = samples(state.range(0));
    auto digits = static_cast<int32_t>(state.range(1));
    size_t i = 0;
    for (auto _ : state) {
        NumberText text = doubleToString(values[i++ % values.size()], mode, digits);
        benchmark::DoNotOptimize(text.length());
    }
    setDigitsLabel(state);
}

// The same digits as toFixed (fraction digits, fixed form) and toPrecision (one fewer after the
// first digit, scientific form).
void stdToCharsToDigits(benchmark::State& state, std::chars_format format, int fractionOffset)
{
    const std::vector<double>& values = samples(state.range(0));
    int digits = static_cast<int>(state.range(1)) + fractionOffset;
    size_t i = 0;
    for (auto _ : state) {
        // Room for the integer digits of the largest double.
        char buffer[400];
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), values[i++ % values.size()], format, digits);
        benchmark::DoNotOptimize(result.ptr);
    }
    setDigitsLabel(state);
}

BENCHMARK_CAPTURE(doubleToStringToDigits, fixed, NumberFormatMode::Fixed)
    ->Args({ 0, 2 })
    ->Args({ 1, 2 })
    ->Args({ 1, 6 });
BENCHMARK_CAPTURE(stdToCharsToDigits, fixed, std::chars_format::fixed, 0)
    ->Args({ 0, 2 })
    ->Args({ 1, 2 })
    ->Args({ 1, 6 });
BENCHMARK_CAPTURE(doubleToStringToDigits, precision, NumberFormatMode::Precision)
    ->Args({ 0, 6 })
    ->Args({ 0, 15 })
    ->Args({ 1, 6 });
BENCHMARK_CAPTURE(stdToCharsToDigits, precision, std::chars_format::scientific, -1)
    ->Args({ 0, 6 })
    ->Args({ 0, 15 })
    ->Args({ 1, 6 });

void parseDecimalText(benchmark::State& state)
{
    const std::vector<std::string>& texts = sampleTexts(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        double value;
        bool ok = parseDecimal(
            reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), value, true);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
    }
    setLabel(state);
}
BENCHMARK(parseDecimalText)->Arg(0)->Arg(1);

void cStrtod(benchmark::State& state)
{
    const std::vector<std::string>& texts = sampleTexts(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        double value = std::strtod(texts[i++ % texts.size()].c_str(), nullptr);
        benchmark::DoNotOptimize(value);
    }
    setLabel(state);
}
BENCHMARK(cStrtod)->Arg(0)->Arg(1);

} // namespace
} // namespace mvmplus
