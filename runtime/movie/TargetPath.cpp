/*
 * Builds the text path of a display node by walking up its parents, then writing the collected
 * names from the top down. A result is cached per separator on the node's timeline unless noCache
 * is set, so a change of name has to be followed by forgetCached on the renamed node, which clears
 * the paths of everything below it too.
 */
#include "runtime/movie/TargetPath.h"

#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptThread.h"

#include <vector>

namespace tapestry {

namespace TargetPath {

namespace {

constexpr int32_t kGlobalLevel = 15999;
constexpr size_t kMaxEntries = 256;
constexpr uint32_t kLeftOutOfPaths = 0x80;

} // namespace

std::string levelName(int32_t level)
{
    if (level == kGlobalLevel)
        return "_global";
    return "_level" + std::to_string(level);
}

std::string of(const SObject* node, char separator, const SObject* contextRoot, bool noCache)
{
    std::string out;
    if (!node)
        return out;
    ScriptThread* timeline = noCache ? nullptr : node->thread();
    if (timeline) {
        if (const std::string* cached = timeline->cachedTargetPath(separator))
            return *cached;
    }
    std::vector<const SObject*> kept;
    for (const SObject* each = node; each && each != contextRoot; each = each->parent()) {
        const SObject* parent = each->parent();
        if (parent && parent->kind() == SCharacter::kMovieRoot && !parent->parent()) {
            // The level's own node: its depth is the level number.
            int32_t level = each->depth();
            if (separator == '.' || level != 0)
                out = levelName(level);
            // The level prefix already stands for all that lies above.
            break;
        }
        bool leftOut = each->kind() == SCharacter::kMovieRoot || (noCache && (each->flags() & kLeftOutOfPaths));
        // Past the cap the walk still goes on, to find the level; the nodes dropped are the
        // top-most ones.
        if (!leftOut && kept.size() < kMaxEntries)
            kept.push_back(each);
    }
    // No level was found, as when the walk stopped at contextRoot. In slash syntax the prefix
    // stays empty, so a and b give "/a/b".
    if (separator == '.' && out.empty())
        out = "_root";
    for (auto each = kept.rbegin(); each != kept.rend(); ++each) {
        out += separator;
        const char* name = (*each)->instanceName();
        out += name ? name : "?";
    }
    // Reached in slash syntax when no node was kept and no level written.
    if (out.empty())
        out = separator == '.' ? "_root" : "/";
    if (timeline)
        timeline->cacheTargetPath(separator, out);
    return out;
}

void forgetCached(SObject* node)
{
    if (!node)
        return;
    if (ScriptThread* timeline = node->thread())
        timeline->clearTargetPathCache();
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        forgetCached(child);
}

} // namespace TargetPath

} // namespace tapestry
