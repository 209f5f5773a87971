/*
 * Finds static-text children again by depth or instance name at every call and applies selection,
 * reading and hit testing to them. Building walks from the container up to the root to record a
 * path, then records a length and a lookup key for each text child. Later range calls resolve the
 * path first, split the range into per-run parts, and look up the node of each part. A missing
 * container ends such a call early, while a missing node drops only its own run. Searching works
 * on the stored string alone.
 */
#include "runtime/display/TextSnapshot.h"

#include "runtime/movie/StaticText.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwctype>

namespace tapestry {

namespace {

bool isContainerKind(int32_t kind)
{
    return kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy || kind == SCharacter::kMovieRoot;
}

// A node flagged as destroyed may still be linked among its parent's children, so both child
// lookups test this before they compare anything.
bool alive(const SObject* node) { return node && !(node->flags() & SObject::kDestroyed); }

SObject* childAtDepth(SObject* parent, int32_t depth)
{
    for (SObject* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (alive(child) && child->depth() == depth)
            return child;
    }
    return nullptr;
}

SObject* childNamed(SObject* parent, const std::string& name)
{
    // The first live match wins. When two siblings share a name, the later one cannot be reached
    // by name, and runs recorded under that name lead to the same node.
    for (SObject* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (alive(child) && child->instanceName() && name == child->instanceName())
            return child;
    }
    return nullptr;
}

// The node's static text of characters [first, last] (all with last INT32_MAX), with "\n" at line
// ends when asked; false when it cannot be read.
bool nodeText(SObject* node, int32_t first, int32_t last, bool lineEnds, std::u16string& out)
{
    // The buffer filled in here belongs to this function and is released once copied. A null
    // buffer after a successful call counts as empty text, not as a failure.
    char16_t* units = nullptr;
    if (!node->getStaticText(first, last, lineEnds ? u"\n" : nullptr, &units, nullptr))
        return false;
    out.assign(units ? units : u"");
    tbgc::sysFree(units);
    return true;
}

// Works on single UTF-16 units, so the two halves of a surrogate pair are folded separately. The
// result follows the current C locale.
char16_t fold(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }

} // namespace

TextSnapshot::TextSnapshot(SObject* root, bool byName)
    : m_root(root)
    , m_byName(byName)
{
}

TextSnapshot::~TextSnapshot() = default;

std::unique_ptr<TextSnapshot> TextSnapshot::create(SObject* container, bool byName, SObject* root)
{
    if (!container || !root)
        return nullptr;
    std::unique_ptr<TextSnapshot> snapshot(new TextSnapshot(root, byName));
    if (!snapshot->build(container))
        return nullptr;
    return snapshot;
}

bool TextSnapshot::build(SObject* container)
{
    const int32_t kind = container->kind();
    // The movie root is accepted without a thread, while the other two container kinds need one.
    if (!isContainerKind(kind) || (kind != SCharacter::kMovieRoot && !container->thread()))
        return false;
    // The path, container side first while it is collected.
    int32_t levels = 0;
    // Running out of parents before meeting the root means the container does not lie below it.
    // When the container is the root itself the path stays empty, and resolveContainer then
    // answers the root directly.
    for (SObject* node = container; node != m_root; node = node->parent()) {
        if (!node)
            return false;
        if (++levels > kMaxPathLength)
            return false;
        // Just one of the two path vectors is filled, chosen by m_byName, and resolveContainer
        // must pick by the same flag.
        if (m_byName)
            m_pathNames.emplace_back(node->instanceName() ? node->instanceName() : "");
        else
            m_pathDepths.push_back(node->depth());
    }
    std::reverse(m_pathDepths.begin(), m_pathDepths.end());
    std::reverse(m_pathNames.begin(), m_pathNames.end());

    for (SObject* child = container->firstChild(); child; child = child->nextSibling()) {
        if (!alive(child) || child->kind() != SCharacter::kStaticText)
            continue;
        std::u16string text;
        // Asked for without line ends, so a run's count covers the characters alone and no
        // separators. One unreadable child makes the whole build fail.
        if (!nodeText(child, 0, INT32_MAX, false, text))
            return false;
        Run run;
        run.count = static_cast<int32_t>(text.size());
        run.depth = child->depth();
        run.tabIndex = child->tabIndex();
        if (m_byName && child->instanceName())
            run.name = child->instanceName();
        m_charCount += run.count;
        m_text += text;
        m_runs.push_back(std::move(run));
    }
    // Ordered by tab index; equal indices keep their child order.
    std::stable_sort(m_runs.begin(), m_runs.end(), [](const Run& a, const Run& b) { return a.tabIndex < b.tabIndex; });
    // A new snapshot starts with the selection cleared on each node it can look up. Going through
    // runNode means that in by-name mode an unnamed child is passed over here too.
    for (int32_t i = 0; i < runCount(); ++i) {
        if (SObject* node = runNode(container, i))
            node->clearTextSelection();
    }
    return true;
}

void TextSnapshot::destroy(bool playerShuttingDown)
{
    // At shutdown the node tree is not touched at all, not even to resolve the path.
    if (playerShuttingDown)
        return;
    SObject* container = resolveContainer();
    if (!container)
        return;
    for (int32_t i = 0; i < runCount(); ++i) {
        if (SObject* node = runNode(container, i))
            node->clearTextSelection();
    }
}

SObject* TextSnapshot::resolveContainer() const
{
    // m_root is a plain pointer that is read here, so the root node's memory must outlast the use
    // of the snapshot. A root merely flagged as destroyed is handled and gives null.
    SObject* node = m_root;
    if (!alive(node))
        return nullptr;
    const size_t levels = m_byName ? m_pathNames.size() : m_pathDepths.size();
    // Each step goes one level down, and a missing level ends the loop with null. Depths {3, 1}
    // mean the root's child at depth 3, then that node's child at depth 1. The path names a place
    // and not an object, so another container put at the same place is found instead.
    for (size_t i = 0; i < levels && node; ++i)
        node = m_byName ? childNamed(node, m_pathNames[i]) : childAtDepth(node, m_pathDepths[i]);
    return node && isContainerKind(node->kind()) ? node : nullptr;
}

SObject* TextSnapshot::runNode(SObject* container, int32_t run) const
{
    if (!container || run < 0 || run >= runCount())
        return nullptr;
    const Run& r = m_runs[static_cast<size_t>(run)];
    // In by-name mode a run recorded without a name has no node, so callers must expect null even
    // while the container exists.
    if (m_byName)
        return r.name.empty() ? nullptr : childNamed(container, r.name);
    SObject* node = childAtDepth(container, r.depth);
    return node && node->kind() == SCharacter::kStaticText ? node : nullptr;
}

// Translates a range over all runs into local ranges by moving start and end back by each run's
// length. With runs of 5 and 4 characters, [3, 6] gives run 0 [3, 4]. The range then becomes [-2,
// 1], which gives run 1 [0, 1] and stops the walk.
bool TextSnapshot::coveredParts(int32_t start, int32_t end, SObject*& container, std::vector<Part>& parts) const
{
    container = resolveContainer();
    // Without characters there is nothing to clamp to.
    if (!container || m_charCount <= 0)
        return false;
    // Both ends are inclusive, and a reversed range shrinks to its start. With 9 characters, [20,
    // 2] first becomes [20, 20] and then [8, 8], the last character.
    end = std::max(end, start);
    start = std::clamp(start, 0, m_charCount - 1);
    end = std::clamp(end, 0, m_charCount - 1);
    for (int32_t i = 0; i < runCount(); ++i) {
        const int32_t count = m_runs[static_cast<size_t>(i)].count;
        if (count > start)
            parts.push_back({ i, std::max(start, 0), std::min(end, count - 1) });
        // The range ends inside this run, so later runs are not covered.
        if (end < count)
            break;
        start -= count;
        end -= count;
    }
    return true;
}

bool TextSnapshot::setSelected(int32_t start, int32_t end, bool select)
{
    SObject* container = nullptr;
    std::vector<Part> parts;
    if (!coveredParts(start, end, container, parts))
        return false;
    bool result = false;
    for (const Part& part : parts) {
        SObject* node = runNode(container, part.run);
        // Reset for each part, so earlier successes do not count: when the last part's node cannot
        // be found the answer is false.
        result = false;
        if (!node)
            continue;
        const int32_t count = m_runs[static_cast<size_t>(part.run)].count;
        node->setTextSelected(count, part.first, part.last, select ? 1 : 0);
        result = node->textSelection() != nullptr;
    }
    return result;
}

bool TextSnapshot::getSelected(int32_t start, int32_t end) const
{
    SObject* container = nullptr;
    std::vector<Part> parts;
    if (!coveredParts(start, end, container, parts))
        return false;
    for (const Part& part : parts) {
        SObject* node = runNode(container, part.run);
        if (node && node->isTextSelected(part.first, part.last))
            return true;
    }
    return false;
}

std::u16string TextSnapshot::getText(int32_t start, int32_t end, bool includeLineEndings) const
{
    SObject* container = nullptr;
    std::vector<Part> parts;
    if (!coveredParts(start, end, container, parts))
        return {};
    // coveredParts took the range by value, so the clamping is repeated here. It also made sure
    // that m_charCount is above 0, which keeps the upper bound from going negative.
    if (!includeLineEndings) {
        end = std::clamp(std::max(end, start), 0, m_charCount - 1);
        start = std::clamp(start, 0, m_charCount - 1);
        return m_text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1));
    }
    std::u16string out;
    SObject* previous = nullptr;
    for (const Part& part : parts) {
        SObject* node = runNode(container, part.run);
        std::u16string piece;
        if (!node || !nodeText(node, part.first, part.last, true, piece))
            continue;
        // The separator is added only between nodes that gave text, so a skipped run leaves no
        // blank line. Comparing the nodes avoids a break when two runs of the same name lead to
        // one node.
        if (previous && node != previous)
            out += u'\n';
        out += piece;
        previous = node;
    }
    return out;
}

std::u16string TextSnapshot::getSelectedText(bool includeLineEndings) const
{
    SObject* container = resolveContainer();
    std::u16string out;
    if (!container || m_charCount <= 0)
        return out;
    SObject* previous = nullptr;
    int32_t offset = 0;
    for (int32_t i = 0; i < runCount(); ++i) {
        const int32_t count = m_runs[static_cast<size_t>(i)].count;
        SObject* node = runNode(container, i);
        // Each character is queried separately because the selection may have gaps. A run without
        // a node skips the loop.
        for (int32_t c = 0; node && c < count; ++c) {
            if (!node->isTextSelected(c, c))
                continue;
            if (!includeLineEndings) {
                if (offset + c < static_cast<int32_t>(m_text.size()))
                    out += m_text[static_cast<size_t>(offset + c)];
                continue;
            }
            std::u16string piece;
            if (!nodeText(node, c, c, true, piece))
                continue;
            if (previous && node != previous)
                out += u'\n';
            out += piece;
            previous = node;
        }
        // Added even when the run's node was not found, so that the offsets of later runs do not
        // shift.
        offset += count;
    }
    return out;
}

int32_t TextSnapshot::hitTestTextNearPos(double x, double y, double maxDistance) const
{
    SObject* container = resolveContainer();
    if (!container || m_charCount <= 0 || !std::isfinite(x) || !std::isfinite(y) || std::isnan(maxDistance))
        return -1;
    // There are 20 twips to a pixel. Rounding goes down for negative values too: 1.57 gives 31 and
    // -0.01 gives -1. The clamp comes before the cast because converting a double outside the
    // int32_t range is undefined.
    auto toTwips = [](double v) {
        return static_cast<int32_t>(std::clamp(std::floor(v * 20), double { INT32_MIN }, double { INT32_MAX }));
    };
    const int32_t px = toTwips(x);
    const int32_t py = toTwips(y);
    // An infinite distance takes the 0x7FFF branch and never reaches toTwips. A distance under one
    // twip, such as 0.04 pixels, becomes 0 and leaves exact hits only.
    const int32_t limit = std::fabs(maxDistance) >= 0x7FFF ? 0x7FFF : toTwips(maxDistance);
    int32_t best = INT32_MAX;
    int32_t nearest = -1;
    int32_t offset = 0;
    for (int32_t i = 0; i < runCount(); ++i) {
        if (SObject* node = runNode(container, i)) {
            // offset is the index of the run's first character, and a hit is returned unchanged,
            // so the node's answer must already include it. best and nearest are shared by all
            // runs, so the nearest candidate carries over from node to node.
            const int32_t hit
                = node->hitTestStaticText(offset, px, py, limit ? &best : nullptr, limit ? &nearest : nullptr);
            if (hit >= 0)
                return hit;
        }
        offset += m_runs[static_cast<size_t>(i)].count;
    }
    // best is compared with the squared limit: 5 pixels are 100 twips and accept values up to
    // 10000. The product is taken in 64 bits because the limit can pass 655,000, whose square
    // overflows 32 bits.
    if (limit && nearest >= 0 && int64_t { limit } * limit >= best)
        return nearest;
    return -1;
}

int32_t TextSnapshot::findText(int32_t start, const std::u16string& pattern, bool caseSensitive) const
{
    // The container is never resolved here, so searching still works after it is gone.
    const auto length = static_cast<int32_t>(m_text.size());
    if (start < 0 || start >= length || pattern.empty() || m_text.empty())
        return -1;
    const auto n = static_cast<int32_t>(pattern.size());
    // With 9 characters and a pattern of 3, the last index tried is 6. A pattern longer than the
    // text never enters the loop.
    for (int32_t i = start; i + n <= length; ++i) {
        bool match = true;
        for (int32_t k = 0; k < n && match; ++k) {
            char16_t a = m_text[static_cast<size_t>(i + k)];
            char16_t b = pattern[static_cast<size_t>(k)];
            match = caseSensitive ? a == b : fold(a) == fold(b);
        }
        if (match)
            return i;
    }
    return -1;
}

bool TextSnapshot::getTextRunInfo(int32_t start, int32_t end, std::vector<StaticGlyphRunInfo>& out) const
{
    SObject* container = nullptr;
    std::vector<Part> parts;
    // An empty answer is a success here: out is left as it was. Runs whose node is missing are
    // skipped in the same way, and only a node that refuses gives false.
    if (!coveredParts(start, end, container, parts))
        return true;
    for (const Part& part : parts) {
        SObject* node = runNode(container, part.run);
        if (node && !node->getTextRunInfo(part.first, part.last, out))
            return false;
    }
    return true;
}

void TextSnapshot::setSelectColor(uint32_t color)
{
    SObject* container = resolveContainer();
    if (!container)
        return;
    for (int32_t i = 0; i < runCount(); ++i) {
        if (SObject* node = runNode(container, i))
            node->setTextSelectColor(m_runs[static_cast<size_t>(i)].count, color);
    }
}

} // namespace tapestry
