#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

struct GCHeapConfig;

// Phase events reported to the policy.
enum class GCPhaseEvent : int {
    StartIncrementalMarkStart = 1,
    StartIncrementalMarkEnd = 2,
    MarkIncrementStart = 3,
    MarkIncrementEnd = 4,
    FinalRootScanStart = 5,
    FinalRootScanEnd = 6,
    SweepStart = 7,
    SweepEndFull = 8,
    SweepEndOther = 9,
    ReapStart = 10,
    ReapEnd = 11,
};

// When a collector works: every allocated byte is taken from the minor budget; when it turns
// negative the collector does a piece of work. After each mark increment and each collection new
// budgets follow from the measured mark rate R, the live heap H and the load factor L, which
// grows when collecting took too much of the elapsed time.
class CollectionPolicy {
public:
    static constexpr double kTimeSlice = 0.005; // S, seconds per mark increment
    static constexpr double kInitialMarkRate = 104857600.0;
    static constexpr double kMinimumMarkRate = 10485760.0;
    static constexpr int32_t kGreedyBudget = -1073741823;

    void init(const GCHeapConfig& heapConfig, uint32_t initialPages, bool incremental, bool greedy);

    // Budgets. The allocators decrement the minor budget directly.
    int32_t minorBudget = 0;
    int32_t minorBudgetStart = 0;
    double majorBudget = 0;
    double allocationBudget = 0; // T of this cycle
    double loadFactor = 0; // L
    double heapSize = 0; // H after the last collection
    double markRate = kInitialMarkRate; // R, bytes per second
    double dependentBytes = 0;
    bool fullCollectionRequested = false;

    void event(GCPhaseEvent event);
    // The live bytes the sweep found; read by the sweep's end events.
    void setLiveBytes(double bytes) { m_liveBytes = bytes; }
    // Bytes marked so far in this cycle (the mark rate is computed from them).
    void setBytesMarked(double bytes) { m_bytesMarked = bytes; }
    // Milliseconds the next mark increment may take.
    double markIncrementMillis(bool fixedMarkIncrement) const;
    // 1 - (major + minor remaining) / T, clamped into [0, 1].
    double budgetUsedFraction() const;
    void addDependentBytes(double bytes);
    // Resets the current phase (after an out-of-memory abort).
    void resetPhase() { m_currentPhase = 0; }
    // Collection work done outside the phases (the sweep's leftovers on allocation slow paths):
    // counts toward the time the load factor weighs, in the cycle under way or else the next.
    void addCollectionTicks(uint64_t ticks) { m_carriedGCTicks += ticks; }

    double startFraction() const { return m_startFraction; }
    uint64_t ticksPerSecond() const { return m_ticksPerSecond; }
    double totalMarkSeconds() const;
    // Per-event-pair totals over the collector's life: count, total and maximum ticks.
    struct PhaseTotals {
        uint64_t count = 0;
        uint64_t totalTicks = 0;
        uint64_t maxTicks = 0;
    };
    // Pair index: 0 start of marking, 1 mark increment, 2 final root scan, 3 sweep, 4 reap.
    const PhaseTotals& phaseTotals(int pair) const { return m_phases[pair]; }

private:
    void updateMarkRate(uint64_t now);
    void afterMarkIncrement();
    void afterCollection(bool full);

    const GCHeapConfig* m_heapConfig = nullptr;
    bool m_incremental = true;
    bool m_greedy = false;
    double m_startFraction = 0; // F
    double m_lowerLimit = 0; // initialPages × 4096
    uint64_t m_ticksPerSecond = 1;
    uint64_t m_phaseStart = 0;
    int m_currentPhase = 0;
    uint64_t m_cycleStart = 0;
    uint64_t m_cycleGCTicks = 0;
    uint64_t m_carriedGCTicks = 0;
    uint64_t m_markingStart = 0;
    uint64_t m_markingTicks = 0;
    uint64_t m_totalMarkingTicks = 0;
    double m_bytesMarked = 0;
    double m_liveBytes = 0;
    bool m_justCollected = false;
    uint64_t m_reapsThisCycle = 0;
    PhaseTotals m_phases[5];
};

// Adds the time of its lifetime to the policy's collection time.
class CollectionTime {
public:
    explicit CollectionTime(CollectionPolicy& policy);
    ~CollectionTime();
    CollectionTime(const CollectionTime&) = delete;
    CollectionTime& operator=(const CollectionTime&) = delete;

private:
    CollectionPolicy& m_policy;
    uint64_t m_start;
};

} // namespace tbgc
