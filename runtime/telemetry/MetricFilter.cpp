#include "runtime/telemetry/MetricFilter.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace tapestry {

namespace {

// The length a name or pattern is compared with: a trailing "." does not count, nor a trailing
// "*" (with the "." before it); "*" alone has length 0.
size_t normalisedLength(const char* text)
{
    size_t length = std::strlen(text);
    if (!length)
        return 0;
    if (text[length - 1] == '.')
        return length - 1;
    if (text[length - 1] == '*') {
        if (length == 1)
            return 0;
        return length >= 2 && text[length - 2] == '.' ? length - 2 : length - 1;
    }
    return length;
}

enum Match { kThisNode = 0, kBelow = 1, kNoMatch = 2 };

Match match(const MetricFilterNode& node, const char* name)
{
    if (!node.segment.empty() && node.segment[0] == '*')
        return name[0] != '*' ? kBelow : kThisNode;
    size_t segmentLength = node.segment.size();
    size_t nameLength = normalisedLength(name);
    if (nameLength < segmentLength || std::memcmp(name, node.segment.data(), segmentLength) != 0)
        return kNoMatch;
    if (segmentLength == nameLength)
        return kThisNode;
    return name[segmentLength] == '.' ? kBelow : kNoMatch;
}

// The name below a node it matched as kBelow: past the segment and its dot ("*" takes nothing).
const char* below(const MetricFilterNode& node, const char* name)
{
    if (!node.segment.empty() && node.segment[0] == '*')
        return name;
    return name + node.segment.size() + 1;
}

std::optional<bool> decideAt(const MetricFilterNode* node, const char* name)
{
    for (; node; node = node->next.get()) {
        Match r = match(*node, name);
        if (r == kBelow) {
            if (node->child) {
                if (std::optional<bool> answer = decideAt(node->child.get(), below(*node, name)))
                    return answer;
            }
            return node->enabled;
        }
        if (r == kThisNode)
            return node->enabled;
    }
    return std::nullopt;
}

struct SetResult {
    bool changed = false;
    bool found = false;
    bool collapsed = false;
};

// Removes the children of a node when they all carry its flag and have no children of their own.
bool collapse(MetricFilterNode& node)
{
    if (!node.child)
        return false;
    for (const MetricFilterNode* c = node.child.get(); c; c = c->next.get()) {
        if (c->enabled != node.enabled || c->child)
            return false;
    }
    node.child.reset();
    return true;
}

SetResult setAt(MetricFilterNode* node, const char* pattern, bool flag)
{
    SetResult result;
    for (; node; node = node->next.get()) {
        Match r = match(*node, pattern);
        if (r == kNoMatch)
            continue;
        result.found = true;
        if (r == kBelow) {
            const char* rest = below(*node, pattern);
            SetResult inner;
            if (node->child)
                inner = setAt(node->child.get(), rest, flag);
            result.changed = inner.changed;
            if (!inner.found) {
                auto chain = std::make_unique<MetricFilterNode>();
                chain->init(rest, flag, node->enabled);
                chain->next = std::move(node->child);
                node->child = std::move(chain);
                result.changed = true;
            }
            if (inner.collapsed)
                result.collapsed = collapse(*node);
            return result;
        }
        // A setting on a node overrides everything below it.
        bool removed = node->child != nullptr;
        node->child.reset();
        bool differed = node->enabled != flag;
        node->enabled = flag;
        result.changed = removed || differed;
        result.collapsed = result.changed;
        return result;
    }
    return result;
}

size_t treeSize(const MetricFilterNode* node)
{
    size_t size = 0;
    for (; node; node = node->next.get())
        size += node->segment.size() + sizeof(MetricFilterNode) + treeSize(node->child.get());
    return size;
}

} // namespace

void MetricFilterNode::init(const char* pattern, bool leafFlag, bool innerFlag)
{
    next.reset();
    child.reset();
    enabled = leafFlag;
    const char* dot = std::strchr(pattern, '.');
    if (dot && dot[1] != 0 && dot[1] != '*') {
        segment.assign(pattern, static_cast<size_t>(dot - pattern));
        enabled = innerFlag;
        child = std::make_unique<MetricFilterNode>();
        child->init(dot + 1, leafFlag, innerFlag);
        return;
    }
    segment = dot ? std::string(pattern, static_cast<size_t>(dot - pattern)) : std::string(pattern);
}

size_t MetricFilter::NoCaseHash::operator()(const char* text) const
{
    size_t h = 0;
    for (; *text; ++text)
        h = h * 31 + static_cast<size_t>(std::tolower(static_cast<unsigned char>(*text)));
    return h;
}

bool MetricFilter::NoCaseEqual::operator()(const char* a, const char* b) const
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

MetricFilter::MetricFilter()
{
    m_root.segment = "*";
    m_root.enabled = true;
    m_cache.reserve(15);
}

MetricFilter::~MetricFilter() = default;

bool MetricFilter::setEnabled(const char* pattern, bool enabled)
{
    if (!pattern)
        return false;
    bool changed = setAt(&m_root, pattern, enabled).changed;
    if (changed)
        ++m_generation;
    return changed;
}

bool MetricFilter::decide(const char* name) const
{
    if (!name)
        return m_root.enabled;
    return decideAt(&m_root, name).value_or(m_root.enabled);
}

bool MetricFilter::isEnabled(const char* name)
{
    if (!name)
        return m_root.enabled;
    auto found = m_cache.find(name);
    if (found != m_cache.end() && found->second.generation == m_generation)
        return found->second.enabled;
    bool decision = decide(name);
    if (found != m_cache.end())
        m_cache.erase(found);
    m_cache.emplace(name, Decision { decision, m_generation });
    return decision;
}

size_t MetricFilter::memoryUsed()
{
    if (m_sizeGeneration != m_generation) {
        m_treeSize = treeSize(&m_root);
        m_sizeGeneration = m_generation;
    }
    return m_treeSize + m_cache.size() * (sizeof(void*) * 2 + sizeof(Decision)) + sizeof(MetricFilter);
}

} // namespace tapestry
