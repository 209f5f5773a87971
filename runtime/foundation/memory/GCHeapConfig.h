#pragma once

#include <cstdint>

namespace tbgc {

// Settings of the page heap, copied into it by GCHeap::init. Sizes are in pages.
struct GCHeapConfig {
    static constexpr int kLoadBands = 7;

    // Defaults, then the environment variables "TBGC_HEAP_LIMIT" and "TBGC_HEAP_SOFT_LIMIT".
    GCHeapConfig();

    uint32_t initialPages = 512; // reserved at start; decommit never goes below it
    uint32_t hardLimitPages = UINT32_MAX; // all ones: no hard limit
    uint32_t softLimitPages = 0; // 0: no soft limit
    int32_t exitCodeOnOOM = 0; // non-zero: running out of memory ends the process with it
    bool reserveAddressSpace = true; // reserve, commit and decommit; otherwise page-aligned malloc
    bool releaseWholeRegions = true;
    bool commitAssembledOnce = true;
    uint32_t guardCookie = 0; // set by the host from random bytes before GCHeap::init
    bool verbose = false;
    bool decommitAllowed = true;
    bool memStats = false;
    bool memStatsExtra = false;
    bool eagerSweep = false;
    double loadFactors[kLoadBands] = { 2.5, 2.0, 1.75, 1.5, 1.25, 1.2, 1.125 };
    double loadThresholds[kLoadBands]; // MB; the last is the largest double
    double loadCeiling = 1.15;
    double gcWork = 0.25;
};

} // namespace tbgc
