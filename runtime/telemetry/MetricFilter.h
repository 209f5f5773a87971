#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace tapestry {

// One segment of a dotted metric name in the filter's tree; "*" matches any name.
struct MetricFilterNode {
    std::string segment;
    bool enabled = true;
    std::unique_ptr<MetricFilterNode> next; // the next sibling
    std::unique_ptr<MetricFilterNode> child; // the first child

    // The chain a pattern makes: ".rend", ".rend." and ".rend.*" all give "" above "rend". The last
    // node takes leafFlag, the ones above it innerFlag.
    void init(const char* pattern, bool leafFlag, bool innerFlag);
};

// The peer's switches over dotted metric names, kept as a tree of name segments: the deepest node
// that matches a name decides. Decisions are cached per name pointer (so only names that live as
// long as the filter may use the cache) and a generation count, which advances with every change
// of the tree, tells stale entries. A fresh filter enables everything at generation 0.
class MetricFilter {
public:
    MetricFilter();
    ~MetricFilter();

    // Applies a pattern; true (and a new generation) when the tree changed.
    bool setEnabled(const char* pattern, bool enabled);
    // The cached decision for a name that stays valid while the filter lives.
    bool isEnabled(const char* name);
    // The decision from the tree, uncached.
    bool decide(const char* name) const;
    size_t memoryUsed();

    int32_t generation() const { return m_generation; }
    const MetricFilterNode& root() const { return m_root; }

private:
    struct Decision {
        bool enabled;
        int32_t generation;
    };
    // Keys are the callers' pointers, compared by content without regard to letter case.
    struct NoCaseHash {
        size_t operator()(const char* text) const;
    };
    struct NoCaseEqual {
        bool operator()(const char* a, const char* b) const;
    };

    MetricFilterNode m_root;
    std::unordered_map<const char*, Decision, NoCaseHash, NoCaseEqual> m_cache;
    int32_t m_generation = 0;
    size_t m_treeSize = 0;
    int32_t m_sizeGeneration = -1;
};

} // namespace tapestry
