// A receiver's acknowledgement set: 10^6 sequence numbers arrive mostly in order, every 37th late by
// 5 (a gap that closes), while the acknowledged prefix is trimmed every 64 numbers. The same work on
// the flow library's SequenceSet and on a std::map of closed ranges with the same merging.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/rtmfp/SequenceSet.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <map>

namespace {

constexpr uint64_t kNumbers = 1000000;

void ensureHeap()
{
    if (!tbgc::GCHeap::instance()) {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
    }
}

// Closed ranges keyed by their first number, merged when they touch.
class MapRanges {
public:
    void add(uint64_t n)
    {
        auto next = m_ranges.upper_bound(n);
        if (next != m_ranges.begin()) {
            auto prev = std::prev(next);
            if (prev->second >= n)
                return;
            if (prev->second + 1 == n) {
                prev->second = n;
                if (next != m_ranges.end() && next->first == n + 1) {
                    prev->second = next->second;
                    m_ranges.erase(next);
                }
                return;
            }
        }
        if (next != m_ranges.end() && next->first == n + 1) {
            uint64_t last = next->second;
            m_ranges.erase(next);
            m_ranges.emplace(n, last);
            return;
        }
        m_ranges.emplace(n, n);
    }
    void removeUpTo(uint64_t last)
    {
        while (!m_ranges.empty() && m_ranges.begin()->first <= last) {
            auto first = m_ranges.begin();
            if (first->second > last) {
                uint64_t end = first->second;
                m_ranges.erase(first);
                m_ranges.emplace(last + 1, end);
                return;
            }
            m_ranges.erase(first);
        }
    }
    size_t count() const { return m_ranges.size(); }

private:
    std::map<uint64_t, uint64_t> m_ranges;
};

// The arrival order: n, except that every 37th number comes 5 places later.
template <typename Add, typename Trim> void traffic(Add add, Trim trim)
{
    for (uint64_t n = 0; n < kNumbers; ++n) {
        if (n % 37 != 0)
            add(n);
        if (n >= 5 && (n - 5) % 37 == 0)
            add(n - 5);
        if (n % 64 == 63 && n > 128)
            trim(n - 128);
    }
}

void BM_SequenceSet(benchmark::State& state)
{
    ensureHeap();
    for (auto _ : state) {
        tapestry::SequenceSet set;
        traffic([&](uint64_t n) { set.add(n); }, [&](uint64_t last) { set.removeRange(0, last); });
        benchmark::DoNotOptimize(set.rangeCount());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kNumbers));
}
BENCHMARK(BM_SequenceSet)->Unit(benchmark::kMillisecond);

void BM_StdMapOfRanges(benchmark::State& state)
{
    for (auto _ : state) {
        MapRanges ranges;
        traffic([&](uint64_t n) { ranges.add(n); }, [&](uint64_t last) { ranges.removeUpTo(last); });
        benchmark::DoNotOptimize(ranges.count());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kNumbers));
}
BENCHMARK(BM_StdMapOfRanges)->Unit(benchmark::kMillisecond);

} // namespace
