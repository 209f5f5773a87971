/*
 * Paces a garbage collector by turning phase events and clock readings into allocation budgets.
 * The end of a mark increment refreshes the mark rate and grants a new minor budget; the end of a
 * sweep recomputes the load factor and the budget of the whole cycle. init() must run first,
 * because later budgets read the configuration it stores. The byte counts passed to
 * setBytesMarked() and setLiveBytes() must be in place before the end events that use them.
 */
#include "runtime/foundation/memory/CollectionPolicy.h"

#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/platform/PerformanceCounter.h"

#include <algorithm>
#include <cmath>

namespace tbgc {

// Keeps the address of heapConfig, which must outlive the policy. With a first load factor of 2
// the start fraction is 0.5, so 1024 initial pages give 4194304 bytes, split in incremental mode
// into 2097152 minor and 2097152 major.
void CollectionPolicy::init(const GCHeapConfig& heapConfig, uint32_t initialPages, bool incremental, bool greedy)
{
    m_heapConfig = &heapConfig;
    m_incremental = incremental;
    m_greedy = greedy;
    m_ticksPerSecond = tapestry::getPerformanceFrequency();
    loadFactor = heapConfig.loadFactors[0];
    m_startFraction = 1.0 - 1.0 / heapConfig.loadFactors[0];
    m_lowerLimit = double(initialPages) * 4096.0;
    allocationBudget = m_lowerLimit;
    double minor = incremental ? std::max(std::floor(allocationBudget * m_startFraction), 1.0) : allocationBudget;
    minorBudget = static_cast<int32_t>(std::min(minor, 2147483647.0));
    minorBudgetStart = minorBudget;
    majorBudget = allocationBudget - minorBudget;
    if (greedy)
        minorBudget = kGreedyBudget;
}

double CollectionPolicy::markIncrementMillis(bool fixedMarkIncrement) const
{
    if (fixedMarkIncrement)
        return 1.0;
    double start = minorBudgetStart > 0 ? double(minorBudgetStart) : 1.0;
    // An overdrawn budget lengthens the increment: a start of 1000 that has fallen to -1000 gives
    // 5 * 2000 / 1000 = 10 ms. A budget not yet used up gets the 5 ms floor.
    double millis = kTimeSlice * 1000.0 * (start - double(minorBudget)) / start;
    return std::max(millis, kTimeSlice * 1000.0);
}

double CollectionPolicy::budgetUsedFraction() const
{
    if (allocationBudget <= 0)
        return 1.0;
    double used = 1.0 - (majorBudget + double(minorBudget)) / allocationBudget;
    return std::clamp(used, 0.0, 1.0);
}

CollectionTime::CollectionTime(CollectionPolicy& policy)
    : m_policy(policy)
    , m_start(tapestry::getPerformanceCounter())
{
}

CollectionTime::~CollectionTime() { m_policy.addCollectionTicks(tapestry::getPerformanceCounter() - m_start); }

void CollectionPolicy::addDependentBytes(double bytes) { dependentBytes = std::max(dependentBytes + bytes, 0.0); }

double CollectionPolicy::totalMarkSeconds() const { return double(m_totalMarkingTicks) / double(m_ticksPerSecond); }

// Ticks and marked bytes both accumulate over the cycle, so the rate is the cycle's average rather
// than that of the last increment. When no time has been measured the earlier rate stays.
void CollectionPolicy::updateMarkRate(uint64_t now)
{
    uint64_t elapsed = now - m_markingStart;
    m_markingTicks += elapsed;
    m_totalMarkingTicks += elapsed;
    double seconds = double(m_markingTicks) / double(m_ticksPerSecond);
    if (seconds > 0)
        markRate = std::max(m_bytesMarked / seconds, kMinimumMarkRate);
}

void CollectionPolicy::afterMarkIncrement()
{
    // The overdraft is charged to the major budget before the minor one is replaced; otherwise
    // those bytes would drop out of the account.
    if (minorBudget < 0) {
        majorBudget += minorBudget;
        minorBudget = 0;
    }
    double L = loadFactor;
    // With L = 2, F = 0.5 and a rate of 104857600 this comes to about 131072 bytes.
    double budget = kTimeSlice * markRate * (L - 1) * (1 - m_startFraction) / L;
    budget = std::clamp(std::floor(budget), 1.0, 2147483647.0);
    majorBudget -= budget;
    minorBudget = static_cast<int32_t>(budget);
    minorBudgetStart = minorBudget;
    if (m_greedy)
        minorBudget = kGreedyBudget;
}

void CollectionPolicy::afterCollection(bool full)
{
    const GCHeapConfig& config = *m_heapConfig;
    double live = m_liveBytes + dependentBytes;
    heapSize = full ? live : std::max(live, heapSize);
    // Thresholds are in MiB. A heap equal to a threshold falls into the next band, and the last
    // band has no upper limit.
    int band = 0;
    while (band < GCHeapConfig::kLoadBands - 1 && !(heapSize / 1048576.0 < config.loadThresholds[band]))
        ++band;
    double bandFactor = config.loadFactors[band];
    double gcTime = double(m_cycleGCTicks + m_carriedGCTicks);
    m_carriedGCTicks = 0;
    double elapsed = double(tapestry::getPerformanceCounter() - m_cycleStart);
    // With gcWork at 0.25, 30 collection ticks out of 100 exceed the allowed 25, so a factor of
    // 1.5 grows by 0.5 * (0 + 1) to 2. One step adds at most 1.
    if (elapsed > 0 && elapsed * config.gcWork < gcTime) {
        loadFactor += std::min((loadFactor - 1) * (std::floor(gcTime / elapsed) + 1), 1.0);
        if (config.loadCeiling != 0)
            loadFactor = std::min(loadFactor, bandFactor * config.loadCeiling);
    } else {
        // Moves halfway back to the band's factor, for example from 3 to 2.5 when the band says 2.
        loadFactor = (bandFactor + loadFactor) / 2;
    }
    double budget = heapSize * (loadFactor - 1);
    // The lower limit keeps small heaps from collecting too often: 1 MiB live with a factor of 2
    // and a 4 MiB limit gets 3 MiB, not 1.
    majorBudget = std::max(budget, m_lowerLimit - heapSize);
    // The cycle's budget is what may be allocated, so that the used fraction stays in [0, 1].
    allocationBudget = majorBudget;
    double minor = m_incremental ? std::max(std::floor(majorBudget * m_startFraction), 1.0) : majorBudget;
    minor = std::clamp(minor, 1.0, 2147483647.0);
    minorBudget = static_cast<int32_t>(minor);
    minorBudgetStart = minorBudget;
    majorBudget -= minor;
    if (m_greedy)
        minorBudget = kGreedyBudget;
}

void CollectionPolicy::event(GCPhaseEvent phaseEvent)
{
    int number = static_cast<int>(phaseEvent);
    uint64_t now = tapestry::getPerformanceCounter();
    bool start = number == 1 || number == 3 || number == 5 || number == 7 || number == 10;
    if (start) {
        m_phaseStart = now;
        m_currentPhase = number;
    } else {
        static constexpr int kPairOf[12] = { 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4 };
        // After resetPhase() an end event still counts, but with zero ticks.
        uint64_t elapsed = m_currentPhase ? now - m_phaseStart : 0;
        if (number != 11)
            m_cycleGCTicks += elapsed;
        PhaseTotals& totals = m_phases[kPairOf[number]];
        ++totals.count;
        totals.totalTicks += elapsed;
        totals.maxTicks = std::max(totals.maxTicks, elapsed);
        m_currentPhase = 0;
    }
    // The phase's ticks are booked above, so afterCollection() already sees the time of the sweep
    // that is ending.
    switch (phaseEvent) {
    case GCPhaseEvent::StartIncrementalMarkStart:
        m_cycleStart = now;
        m_cycleGCTicks = 0;
        m_markingTicks = 0;
        m_bytesMarked = 0;
        [[fallthrough]];
    case GCPhaseEvent::ReapStart:
        if (m_justCollected) {
            m_justCollected = false;
            m_reapsThisCycle = 0;
        }
        if (phaseEvent == GCPhaseEvent::ReapStart)
            ++m_reapsThisCycle;
        break;
    case GCPhaseEvent::MarkIncrementStart:
    case GCPhaseEvent::FinalRootScanStart:
        m_markingStart = now;
        break;
    case GCPhaseEvent::MarkIncrementEnd:
        updateMarkRate(now);
        afterMarkIncrement();
        break;
    case GCPhaseEvent::FinalRootScanEnd:
        updateMarkRate(now);
        break;
    case GCPhaseEvent::SweepEndFull:
    case GCPhaseEvent::SweepEndOther:
        m_justCollected = true;
        afterCollection(phaseEvent == GCPhaseEvent::SweepEndFull);
        break;
    default:
        break;
    }
}

} // namespace tbgc
