// The older model's target paths: 100,000 paths of depth 1 to 6 (dot syntax, "c12.c40.c7")
// resolved from the root of a 1,000-clip tree through the player's display-tree hooks, beside a
// plain walk of the same names through std::unordered_map children tables.
#include "bench/runtime/classic/ClassicBenchPlayer.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tapestry {
namespace {

// Times the resolving of dotted names over one random tree in two ways. The constructor of Tree
// makes the clips, enters each child in two tables and records for every path the clip it must
// reach. One case calls resolveTargetPath with a TreePlayer, whose overrides expose the tree; the
// other splits the text itself and looks the parts up in the string tables. Both count their
// matches and report an error when a single one is missing.
constexpr int32_t kClips = 1000;
constexpr int32_t kPaths = 100000;
constexpr int32_t kMaxDepth = 6;

// Gives 24-bit values. They are reduced modulo lists of at most 1,000 clips, so the bias towards
// low indices is negligible.
uint32_t nextRandom(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// One clip: its parent, depth, name and children by name (both as texts and as interned names).
struct Clip {
    Clip* parent = nullptr;
    int32_t depth = 0;
    std::string name;
    std::unordered_map<std::string, Clip*> children;
    // Keyed by address, so a lookup compares identities and not characters. A name is found only
    // through the pointer that intern returned when the tree was built.
    std::unordered_map<const StringRep16*, Clip*> childrenByName;
};

class TreePlayer final : public ClassicPlayer {
public:
    explicit TreePlayer(tbgc::GC* gc)
        : m_gc(gc)
    {
    }
    tbgc::GC* collector() override { return m_gc; }
    bool canScriptAccess(const ScriptObject*) override { return true; }
    void* clipParent(void* node) override { return static_cast<Clip*>(node)->parent; }
    void* clipRoot(void*) override { return root; }
    // The tree has a single level, so any number but 0 gives null.
    void* levelRoot(int32_t level) override { return level == 0 ? root : nullptr; }
    // A name with no entry gives null. The last argument has no influence here.
    void* clipChild(void* node, StringRep16* name, bool) override
    {
        auto& children = static_cast<Clip*>(node)->childrenByName;
        auto found = children.find(name);
        return found == children.end() ? nullptr : found->second;
    }
    Clip* root = nullptr;

private:
    tbgc::GC* m_gc;
};

struct Tree : bench::ClassicBenchCollector {
    Tree()
    {
        // Made first, because the loop below interns names through it.
        player = new TreePlayer(gc);
        // Each clip hangs below a random earlier clip of depth below 6.
        clips.resize(kClips);
        uint32_t seed = 11;
        // From here on addresses of elements of clips are stored in parents, tables and targets.
        // The vector has its full size already and must not grow again, or they would all dangle.
        player->root = &clips[0];
        std::vector<Clip*> open { &clips[0] };
        for (int32_t i = 1; i < kClips; ++i) {
            Clip* parent = open[nextRandom(seed) % open.size()];
            Clip& clip = clips[static_cast<size_t>(i)];
            clip.parent = parent;
            clip.depth = parent->depth + 1;
            // The index makes each name unique, so siblings never collide in the tables.
            clip.name = "c" + std::to_string(i);
            parent->children[clip.name] = &clip;
            parent->childrenByName[player->classic().intern(clip.name.c_str())] = &clip;
            // A clip of depth 5 may still become a parent, one of depth 6 may not, which bounds
            // the tree at depth 6.
            if (clip.depth < kMaxDepth)
                open.push_back(&clip);
        }
        // Paths to random clips of every depth from 1 to 6.
        std::vector<std::vector<Clip*>> byDepth(kMaxDepth + 1);
        // Slot 0 receives the root alone and is never drawn from, since no path names the root.
        for (Clip& clip : clips)
            byDepth[static_cast<size_t>(clip.depth)].push_back(&clip);
        for (int32_t i = 0; i < kPaths; ++i) {
            // Depths take turns: path 0 has depth 1, path 5 has depth 6 and path 6 has depth 1
            // again. Each of these lists needs at least one clip, as its size is the divisor in
            // the next line.
            auto& candidates = byDepth[static_cast<size_t>(1 + i % kMaxDepth)];
            Clip* target = candidates[nextRandom(seed) % candidates.size()];
            std::string path = target->name;
            // Names are put in front while climbing, and the root, which has no parent, is left
            // out: c7 becomes c40.c7 and then c12.c40.c7.
            for (Clip* up = target->parent; up && up->parent; up = up->parent)
                path = up->name + "." + path;
            paths.push_back(path);
            // Kept parallel to paths: entry i is the clip that path i must reach.
            targets.push_back(target);
        }
    }
    TreePlayer* player;
    std::vector<Clip> clips;
    std::vector<std::string> paths;
    std::vector<Clip*> targets;
};

Tree& tree()
{
    // Never deleted, so the clips and the collector stay valid until the process ends.
    static Tree* made = new Tree();
    return *made;
}

void resolveThroughTheModel(benchmark::State& state)
{
    Tree& t = tree();
    int64_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPaths; ++i)
            found += resolveTargetPath(*t.player, t.player->root, t.paths[static_cast<size_t>(i)].c_str())
                == t.targets[static_cast<size_t>(i)];
    }
    // Each match added 1, so three iterations must give 300000.
    if (found != kPaths * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a path resolved to the wrong clip");
}
BENCHMARK(resolveThroughTheModel)->Unit(benchmark::kMillisecond);

void walkUnorderedMaps(benchmark::State& state)
{
    Tree& t = tree();
    int64_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPaths; ++i) {
            const std::string& path = t.paths[static_cast<size_t>(i)];
            Clip* clip = t.player->root;
            size_t start = 0;
            // For c12.c40.c7 the parts start at 0, 4 and 8. The last one finds no dot, so dot
            // becomes the length 10 and start becomes 11, which ends the loop. A missing name ends
            // it earlier with a null clip.
            while (clip && start <= path.size()) {
                size_t dot = path.find('.', start);
                if (dot == std::string::npos)
                    dot = path.size();
                // The temporary string for each part is included in the time of this walk.
                auto next = clip->children.find(path.substr(start, dot - start));
                clip = next == clip->children.end() ? nullptr : next->second;
                start = dot + 1;
            }
            found += clip == t.targets[static_cast<size_t>(i)];
        }
    }
    if (found != kPaths * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a walk ended at the wrong clip");
}
BENCHMARK(walkUnorderedMaps)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
