#include "runtime/classic/TargetPaths.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/classic/Variables.h"

#include <cstring>
#include <vector>

namespace tapestry {

namespace {

// Internal depths and levels from here up belong to the display list.
constexpr int32_t kHighestScriptLevel = 2130706428;

bool isWord(ClassicPlayer& player, const std::string& segment, const char* word)
{
    if (segment.size() != std::strlen(word))
        return false;
    if (player.namesAreCaseSensitive())
        return segment == word;
    for (size_t i = 0; i < segment.size(); ++i) {
        char c = segment[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Climbs from a node towards the top of its tree: not past the path root limit, stopping at a node
// whose lock-root setting counts.
void* climbToTop(ClassicPlayer& player, void* node)
{
    void* limit = player.pathRootLimit(node);
    for (int32_t steps = 0; steps < 1 << 20; ++steps) {
        if (player.clipLocksRoot(node))
            break;
        void* parent = player.clipParent(node);
        if (!parent || parent == limit)
            break;
        node = parent;
    }
    return node;
}

bool isClipPeer(ScriptObject* object) { return dynamic_cast<ClipScriptObject*>(object) != nullptr; }

} // namespace

ScriptObject* resolvePath(ClassicPlayer& player, ScriptObject* start, const char* path, uint32_t flags)
{
    if (!start || !path || !*path)
        return nullptr;
    const bool version4 = player.runningCodeVersion() < 5;
    const bool caseSensitive = player.namesAreCaseSensitive();
    void* node = nullptr;
    ScriptObject* object = nullptr;
    if (isClipPeer(start)) {
        node = start->getDisplayObject();
        if (!node)
            node = player.pathRootLimit(nullptr);
        if (!node)
            return nullptr;
    } else {
        object = start;
    }
    const bool absolute = path[0] == '/';
    if (absolute && node)
        node = climbToTop(player, node);
    ScriptObject* global = getGlobalObject(player, false);
    std::vector<std::string> segments
        = pathSegments(absolute ? path + 1 : path, !absolute && !version4, flags & kPathColonIsName);
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        if (node) {
            if (i == 0 && !absolute) {
                int32_t level = parseLevelNumber(segment.c_str(), true, caseSensitive);
                if (level >= 0) {
                    if (level > kHighestScriptLevel && !player.applicationContentRunning())
                        return nullptr;
                    if (player.levelPathsForbidden())
                        return nullptr;
                    node = player.levelRoot(level);
                    if (!node)
                        return nullptr;
                    continue;
                }
            }
            if (!version4 && isWord(player, segment, "_root")) {
                void* root = player.clipRoot(node);
                node = root ? root : climbToTop(player, node);
                continue;
            }
            if (segment == ".." || (!version4 && isWord(player, segment, "_parent"))) {
                if (node == player.clipRoot(node))
                    return nullptr;
                void* parent = player.clipParent(node);
                if (!parent || !player.clipHasTimeline(parent))
                    return nullptr;
                node = parent;
                continue;
            }
            if (player.runningCodeVersion() > 5 && isWord(player, segment, "_global")) {
                object = getGlobalObject(player, true);
                if (!object)
                    return nullptr;
                global = object;
                node = nullptr;
                continue;
            }
            StringRep16* name = player.classic().intern(segment.c_str());
            if (void* child = player.clipChild(node, name, caseSensitive)) {
                node = child;
                continue;
            }
            if (!player.clipHasTimeline(node))
                return nullptr;
            object = clipPeerOf(player, node, true);
            node = nullptr;
            if (!object)
                return nullptr;
        }
        if (flags & kPathNoMembers)
            return nullptr;
        StringRep16* name = player.classic().intern(segment.c_str());
        ScriptAtom value;
        bool found = player.currentMovieVersion() >= 7
            ? GetMemberCaseSensitive(player, object, name, &value, 0, nullptr)
            : GetMember(player, object, name, &value, 0, nullptr);
        if (!found)
            return nullptr;
        ScriptObject* next = requireObjectArgument(player, value);
        if (!next)
            return nullptr;
        if (next != global && isClipPeer(next) && next->getDisplayObject()) {
            node = next->getDisplayObject();
            object = nullptr;
        } else {
            object = next;
        }
    }
    ScriptObject* result = node ? clipPeerOf(player, node, true) : object;
    return result && player.canScriptAccess(result) ? result : nullptr;
}

void* resolveTargetPathWithFlags(ClassicPlayer& player, void* base, const char* path, uint32_t flags)
{
    if (!path || !*path)
        return nullptr;
    if (!base)
        base = player.levelRoot(0);
    if (!base)
        return nullptr;
    ScriptObject* start = clipPeerOf(player, base, true);
    ScriptObject* result = resolvePath(player, start, path, flags);
    void* clip = result && isClipPeer(result) ? result->getDisplayObject() : nullptr;
    return clip && player.clipHasTimeline(clip) ? clip : nullptr;
}

void* resolveTargetPath(ClassicPlayer& player, void* base, const char* path)
{
    return resolveTargetPathWithFlags(player, base, path, player.runningCodeVersion() < 5 ? kPathColonIsName : 0);
}

void* resolveTargetPathChecked(ClassicPlayer& player, void* timeline, const char* path)
{
    void* clip = resolveTargetPath(player, timeline, path);
    ScriptObject* peer = clip ? clipPeerOf(player, clip, true) : nullptr;
    return peer && player.canScriptAccess(peer) ? clip : nullptr;
}

void resolveTargetAtom(ClassicPlayer& player, void* timeline, ScriptAtom* atom)
{
    ScriptAtom plain = atom->unboxed();
    if (plain.tag() == ScriptAtom::kMovieClip)
        return;
    std::string text;
    if (plain.kind() == ScriptAtom::kInteger || plain.kind() == ScriptAtom::kNumber)
        text = "_level" + std::to_string(toInt32(player, plain));
    else if (plain.kind() == ScriptAtom::kString || plain.kind() == ScriptAtom::kKind5)
        text = static_cast<StringRep16*>(plain.getPointer())->utf8();
    void* clip = resolveTargetPathChecked(player, timeline, text.c_str());
    ScriptAtom result = ScriptAtom::fromBits(ScriptAtom::kNull);
    if (clip)
        result.setMovieClip(clip, player);
    atom->assign(result);
}

std::string variablePathTextFrom(ClassicPlayer& player, void* timeline, const char* text)
{
    if (!text)
        text = "";
    std::string name;
    void* target = splitFrameReference(player, text, timeline, &name);
    if (target && findPathSeparator(player, text)) {
        std::string path = player.clipTargetPath(target, '/');
        if (!path.empty() && path[0] == '/')
            path = "_level0" + path;
        return path + ':' + name;
    }
    TimelinePath base;
    if (timeline)
        player.timelinePath(timeline, &base);
    PathRules rules;
    rules.contentVersion = player.currentMovieVersion();
    rules.version4 = player.runningCodeVersion() < 5;
    return variablePathText(base, text, rules);
}

std::string variablePathTextOfAtom(ClassicPlayer& player, void* timeline, ScriptAtom text)
{
    ScriptAtom plain = text.unboxed();
    if (plain.kind() != ScriptAtom::kString && plain.kind() != ScriptAtom::kKind5)
        return variablePathTextFrom(player, timeline, "");
    return variablePathTextFrom(player, timeline, static_cast<StringRep16*>(plain.getPointer())->utf8());
}

std::optional<std::string> normalizeLoadTarget(
    ClassicPlayer& player, const char* target, void* timeline, uint32_t* requestFlags)
{
    std::string text = target ? target : "";
    if (!requestFlags)
        return text;
    const bool caseSensitive = player.namesAreCaseSensitive();
    const bool lockRoot = timeline && player.clipLocksRootForLoads(timeline);
    void* resolved = timeline;
    if (!text.empty())
        resolved = resolveTargetPathChecked(player, timeline, text.c_str());
    if (parseLevelNumber(text.c_str(), false, caseSensitive) >= 0) {
        *requestFlags &= ~0x40u;
        return text;
    }
    if (!target || text != "/" || lockRoot) {
        if (!resolved)
            return std::nullopt;
        std::string path = player.clipTargetPath(resolved, '/');
        if (path.empty())
            return text;
        if (path == "/") {
            *requestFlags &= ~0x40u;
            return std::string("_level0");
        }
        if (parseLevelNumber(path.c_str(), false, caseSensitive) >= 0)
            *requestFlags &= ~0x40u;
        return path;
    }
    *requestFlags &= ~0x40u;
    TimelinePath where;
    if (!resolved || !player.timelinePath(resolved, &where) || where.level <= 0)
        return std::string("_level0");
    return player.clipTargetPath(resolved, '/');
}

} // namespace tapestry
