// A GCBench-style workload (a long-lived binary tree and a large array, then many short-lived
// trees built top-down and bottom-up) on our collector, with plain and reference-counted nodes,
// beside the Boehm-Demers-Weiser collector in the same run. Reports throughput (nodes per second)
// and the distribution of pause lengths in microseconds: incremental steps, starts of marking
// (with what lazy sweeping is left of the last cycle), final phases (final marking and the sweep)
// and reaps for ours; whole collections for Boehm's.
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/platform/TelemetrySink.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <gc.h>
#include <string>
#include <vector>

namespace {

using namespace tbgc;

// Runs the same tree-building workload on two collectors and gathers their pause times. Both sides
// share the depths, the iteration counts and the node arithmetic, so their throughput figures
// describe equal work. On our side a telemetry sink sorts spans into kinds of pause while the
// workload runs; on the Boehm side an event callback times whole collections. Pauses are pooled
// over all iterations of a benchmark and reduced to percentiles after the timed loop.
constexpr int kStretchTreeDepth = 18;
constexpr int kLongLivedTreeDepth = 16;
constexpr int kArraySize = 500000;
constexpr int kMinTreeDepth = 4;
constexpr int kMaxTreeDepth = 16;

// Node count of a full binary tree whose root alone is depth 0: depth 4 gives 2^5 - 1 = 31, depth
// 18 gives 524,287.
int treeSize(int depth) { return (1 << (depth + 1)) - 1; }
// Balances the work so that each depth allocates about the same number of nodes. Depth 4 gets
// 1,048,574 / 31 = 33,824 trees and depth 16 gets 1,048,574 / 131,071 = 8, rounded down.
int iterationsFor(int depth) { return 2 * treeSize(kStretchTreeDepth) / treeSize(depth); }

// Uses the steady clock, so a change of the wall clock can't distort a pause. Values are whole
// microseconds.
uint64_t nowMicros()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Pause lengths by kind.
struct Pauses {
    std::vector<double> steps;
    std::vector<double> starts;
    std::vector<double> finals;
    std::vector<double> reaps;
};

// Sorts the caller's vector in place, then publishes count, percentiles and maximum as counters
// such as step_p50us.
void reportDistribution(benchmark::State& state, const char* name, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    // Takes the sample at the truncated rank without interpolating: with 10 samples, q = 0.9 gives
    // 0.9 * 9 = 8.1 and so index 8. The empty test comes first because size() - 1 would wrap round
    // for an empty vector.
    auto at = [&](double q) { return micros.empty() ? 0.0 : micros[size_t(q * double(micros.size() - 1))]; };
    std::string prefix(name);
    state.counters[prefix + "_n"] = double(micros.size());
    state.counters[prefix + "_p50us"] = at(0.5);
    state.counters[prefix + "_p90us"] = at(0.9);
    state.counters[prefix + "_p99us"] = at(0.99);
    state.counters[prefix + "_maxus"] = micros.empty() ? 0.0 : micros.back();
}

// Classifies the collector's spans: a top-level collection-work span with a sweep after marking
// is a final phase; one that swept only before marking is a start of marking (the lazy sweeping
// left of the last cycle is finished first); any other is an incremental step; a top-level reap
// is a reap pause.
class PauseSink : public tapestry::TelemetrySink {
public:
    explicit PauseSink(Pauses& pauses)
        : m_pauses(pauses)
    {
        enabled = 1;
    }
    // Must read the same clock as reportSpan, which subtracts a span's start time from
    // nowMicros().
    uint64_t currentTime() override { return nowMicros(); }
    void reportSpan(const char* label, uint64_t startTime, bool, int) override
    {
        std::string name(label);
        double micros = double(nowMicros() - startTime);
        // The flags collect what nested spans did until the enclosing top-level span is reported.
        // Sweep, mark, sweep sets all three; sweep then mark leaves m_sweptAfterMark false.
        if (name == ".gc.Sweep")
            (m_marked ? m_sweptAfterMark : m_sweptBeforeMark) = true;
        if (name == ".gc.Mark")
            m_marked = true;
        // Nested spans stop here with the flags kept for the span around them.
        if (spanDepth != 1)
            return;
        if (name == ".gc.Reap")
            m_pauses.reaps.push_back(micros);
        else if (name == ".gc.CollectionWork" || name == ".gc.Collect")
            (m_sweptAfterMark           ? m_pauses.finals
                    : m_sweptBeforeMark ? m_pauses.starts
                                        : m_pauses.steps)
                .push_back(micros);
        // Cleared after every top-level span, even one whose name records no pause, so nothing
        // carries over into the next.
        m_marked = m_sweptBeforeMark = m_sweptAfterMark = false;
    }

private:
    Pauses& m_pauses;
    bool m_marked = false;
    bool m_sweptBeforeMark = false;
    bool m_sweptAfterMark = false;
};

// ---- our collector ----

struct Node : GCObject {
    GCMember<Node> left;
    GCMember<Node> right;
    int i = 0;
    int j = 0;
};

struct CountedNode : RCObject {
    GCMember<CountedNode> left;
    GCMember<CountedNode> right;
    int i = 0;
    int j = 0;
};

template <class N> N* makeNode(GC* gc, N* left, N* right)
{
    N* node = new (gc) N();
    node->left = left;
    node->right = right;
    return node;
}

// Top-down building: both children are attached before the recursion enters them, so a partly
// built tree hangs together from its root. The root itself is made by the caller.
template <class N> void populate(GC* gc, int depth, N* node)
{
    if (depth <= 0)
        return;
    node->left = new (gc) N();
    node->right = new (gc) N();
    populate(gc, depth - 1, node->left.get());
    populate(gc, depth - 1, node->right.get());
}

// Bottom-up building: both subtrees are complete before their parent exists, so until makeNode
// links them they are referred to only by pointers in the C++ frames.
template <class N> N* makeTree(GC* gc, int depth)
{
    if (depth <= 0)
        return new (gc) N();
    return makeNode<N>(gc, makeTree<N>(gc, depth - 1), makeTree<N>(gc, depth - 1));
}

// A holder for counted trees: references from the stack are not counted, so a counted tree is
// kept by a counted field of a collected holder.
template <class N> struct Holder : GCObject {
    GCMember<N> tree;
};

template <class N> int64_t runOurs(GC* gc)
{
    int64_t nodes = 0;
    auto* holder = new (gc) Holder<N>();
    // The root covers both slots of this array. The second starts as null and is filled once the
    // long-lived holder exists.
    void* rooted[2] = { holder, nullptr };
    GCRoot root(gc, rooted, sizeof(rooted));

    // The largest tree is built and dropped at once, to stretch the heap before the long-lived
    // data is made.
    holder->tree = makeTree<N>(gc, kStretchTreeDepth);
    holder->tree = nullptr;
    nodes += treeSize(kStretchTreeDepth);

    auto* longLived = new (gc) Holder<N>();
    rooted[1] = longLived;
    // The tree is attached to its holder before being populated, so with counted nodes the field
    // already holds a reference while the children are allocated.
    longLived->tree = new (gc) N();
    populate(gc, kLongLivedTreeDepth, longLived->tree.get());
    nodes += treeSize(kLongLivedTreeDepth);
    auto* array = static_cast<double*>(gc->alloc(sizeof(double) * kArraySize, 0));
    // Only the first half is written. Element 0 is a floating-point division by zero and becomes
    // infinity.
    for (int i = 0; i < kArraySize / 2; ++i)
        array[i] = 1.0 / i;

    for (int depth = kMinTreeDepth; depth <= kMaxTreeDepth; depth += 2) {
        int iterations = iterationsFor(depth);
        for (int i = 0; i < iterations; ++i) {
            holder->tree = new (gc) N();
            populate(gc, depth, holder->tree.get());
            // Clearing the field drops the last reference to a counted tree, while a plain tree
            // merely becomes unreachable and waits for the collector.
            holder->tree = nullptr;
        }
        for (int i = 0; i < iterations; ++i) {
            holder->tree = makeTree<N>(gc, depth);
            holder->tree = nullptr;
        }
        // The factor 2 covers the top-down and the bottom-up loop. Holders and the array are not
        // counted as nodes.
        nodes += int64_t(2) * iterations * treeSize(depth);
    }
    // Reading the array and the long-lived tree here keeps both in use until the end of the run.
    benchmark::DoNotOptimize(array[1000]);
    benchmark::DoNotOptimize(longLived->tree->i);
    return nodes;
}

void ensureHeap()
{
    static const bool created = [] {
        GCHeapConfig config;
        GCHeap::init(config);
        return true;
    }();
    (void)created;
}

template <class N> void ourCollector(benchmark::State& state)
{
    ensureHeap();
    Pauses pauses;
    int64_t nodes = 0;
    for (auto _ : state) {
        GCEnterFrame frame;
        // Every iteration gets a collector of its own on the shared heap, while the pauses vectors
        // outside the loop keep collecting across iterations.
        GC* gc = new GC(GCHeap::instance());
        PauseSink sink(pauses);
        gc->setTelemetry(&sink);
        {
            GCEnterScope scope(gc);
            nodes += runOurs<N>(gc);
            scope.destroy();
        }
        // The sink is detached before the collector is deleted, so work done by the deletion is
        // not recorded as a pause.
        gc->setTelemetry(nullptr);
        // Assigned, not added, so the reported value is that of the last iteration.
        state.counters["sweeps"] = gc->sweepCount();
        delete gc;
    }
    state.SetItemsProcessed(nodes);
    reportDistribution(state, "step", pauses.steps);
    reportDistribution(state, "start", pauses.starts);
    reportDistribution(state, "final", pauses.finals);
    reportDistribution(state, "reap", pauses.reaps);
}

// ---- Boehm ----

struct BoehmNode {
    BoehmNode* left;
    BoehmNode* right;
    int i;
    int j;
};

BoehmNode* boehmNode(BoehmNode* left, BoehmNode* right)
{
    // GC_MALLOC returns zeroed memory, so the two integers start at 0 as they do in the other node
    // types.
    auto* node = static_cast<BoehmNode*>(GC_MALLOC(sizeof(BoehmNode)));
    node->left = left;
    node->right = right;
    return node;
}

void boehmPopulate(int depth, BoehmNode* node)
{
    if (depth <= 0)
        return;
    node->left = boehmNode(nullptr, nullptr);
    node->right = boehmNode(nullptr, nullptr);
    boehmPopulate(depth - 1, node->left);
    boehmPopulate(depth - 1, node->right);
}

BoehmNode* boehmTree(int depth)
{
    if (depth <= 0)
        return boehmNode(nullptr, nullptr);
    return boehmNode(boehmTree(depth - 1), boehmTree(depth - 1));
}

// Points at the running benchmark's local vector and is null otherwise, in which case the callback
// records nothing.
std::vector<double>* s_boehmPauses = nullptr;
uint64_t s_boehmStart = 0;

// Times from the start event to the end event of a collection and ignores the other events. The
// single start variable is enough because collections don't overlap.
void boehmEvent(GC_EventType event)
{
    if (event == GC_EVENT_START)
        s_boehmStart = nowMicros();
    else if (event == GC_EVENT_END && s_boehmPauses)
        s_boehmPauses->push_back(double(nowMicros() - s_boehmStart));
}

void boehmCollector(benchmark::State& state)
{
    static const bool initialised = [] {
        GC_INIT();
        GC_set_on_collection_event(boehmEvent);
        return true;
    }();
    (void)initialised;
    std::vector<double> pauses;
    s_boehmPauses = &pauses;
    int64_t nodes = 0;
    for (auto _ : state) {
        // The result is dropped on purpose, which makes the whole stretch tree garbage at once.
        boehmTree(kStretchTreeDepth);
        nodes += treeSize(kStretchTreeDepth);
        BoehmNode* longLived = boehmNode(nullptr, nullptr);
        boehmPopulate(kLongLivedTreeDepth, longLived);
        nodes += treeSize(kLongLivedTreeDepth);
        // Atomic memory is not scanned for pointers and not cleared, so the half of the array that
        // the loop leaves alone holds indeterminate values. The later read of element 1000 falls
        // in the written half.
        auto* array = static_cast<double*>(GC_MALLOC_ATOMIC(sizeof(double) * kArraySize));
        for (int i = 0; i < kArraySize / 2; ++i)
            array[i] = 1.0 / i;
        for (int depth = kMinTreeDepth; depth <= kMaxTreeDepth; depth += 2) {
            int iterations = iterationsFor(depth);
            for (int i = 0; i < iterations; ++i) {
                BoehmNode* tree = boehmNode(nullptr, nullptr);
                boehmPopulate(depth, tree);
            }
            for (int i = 0; i < iterations; ++i)
                benchmark::DoNotOptimize(boehmTree(depth));
            nodes += int64_t(2) * iterations * treeSize(depth);
        }
        benchmark::DoNotOptimize(array[1000]);
        benchmark::DoNotOptimize(longLived->i);
    }
    // Must be reset before the local vector goes out of scope, or a later collection would write
    // through a dangling pointer.
    s_boehmPauses = nullptr;
    state.SetItemsProcessed(nodes);
    reportDistribution(state, "collection", pauses);
}

// The fixed count of three iterations gives all three benchmarks the same number of runs behind
// their pause figures.
BENCHMARK(ourCollector<Node>)->Name("GCBench/ours")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ourCollector<CountedNode>)->Name("GCBench/ours_counted")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(boehmCollector)->Name("GCBench/boehm")->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
