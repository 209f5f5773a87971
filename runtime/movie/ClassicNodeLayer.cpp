/*
 * Answers the older script model's questions about display objects by reading the SObject tree
 * directly. Callers pass opaque pointers that are cast to SObject unchecked, so each must really
 * point to a node, and the node methods other than treeRoot and timelinePath also need it
 * non-null. The walks go upward through parent links and tell two special places by position
 * alone: the stage root has no parent, and a level root sits right under it. No state is kept
 * between calls; writes go straight to the node, its timeline, its movie or the player.
 */
#include "runtime/movie/ClassicNodeLayer.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// Whether the node is a stage root: the top of a display tree.
bool isStageRoot(const SObject* node) { return node && !node->parent(); }

// Whether the node is a level's root node: right under a stage root.
bool isLevelRoot(const SObject* node) { return node && isStageRoot(node->parent()); }

// The root node of the movie whose code runs now (null: none).
const SObject* runningCodeRoot(const SObject* node)
{
    CorePlayer* player = node->player();
    // Reads the player's current context, so the answer depends on which code is running at the
    // call and must not be kept for later.
    SecurityContext* current = player ? player->securityContexts().current() : nullptr;
    ScriptPlayer* movie = current ? current->getScriptPlayer() : nullptr;
    return movie ? movie->rootObject() : nullptr;
}

// Whether a clip's lock-root setting counts: it is set, and the clip's movie or its parent's has
// content version 7 or later.
bool locksRoot(const SObject* node)
{
    const int32_t kind = node->kind();
    if (!(node->flags() & DisplayListOperations::kFlag80)
        || (kind != SCharacter::kSprite && kind != SCharacter::kMovieCopy && kind != SCharacter::kMovieRoot))
        return false;
    // Either movie is enough: a version 6 clip under a version 7 parent still locks its root.
    const SObject* parent = node->parent();
    return (node->movie() && node->movie()->getVersion() >= 7)
        || (parent && parent->movie() && parent->movie()->getVersion() >= 7);
}

// The movie's version of a node, else its parent's movie's.
int32_t nodeOrParentVersion(const SObject* node)
{
    // The node's own movie decides whenever it has one; the parent's version is not consulted even
    // if it is higher. With neither movie the result is 0, which fails every minimum-version test.
    if (node->movie())
        return node->movie()->getVersion();
    const SObject* parent = node->parent();
    return parent && parent->movie() ? parent->movie()->getVersion() : 0;
}

// Display properties no script may write: "_target", "_droptarget" and "_url".
bool isReadOnlyProperty(int32_t index)
{
    return index == ClipProperties::kTarget || index == ClipProperties::kDropTarget || index == ClipProperties::kUrl;
}

} // namespace

ClassicNodeLayer& ClassicNodeLayer::shared()
{
    static ClassicNodeLayer layer;
    return layer;
}

SecurityContext* ClassicNodeLayer::clipSecurityContext(const void* displayObject)
{
    const auto* node = static_cast<const SObject*>(displayObject);
    return ClipProperties::securityContextOf(node->player(), node);
}

int32_t ClassicNodeLayer::clipContentVersion(void* displayObject)
{
    auto* node = static_cast<SObject*>(displayObject);
    if (node->movie())
        return node->getVersion();
    return node->player() ? node->player()->getContentVersion() : 0;
}

// A node without a character has no kind to report, so -1 stands apart from the real kinds.
int32_t ClassicNodeLayer::clipCharacterType(void* displayObject)
{
    auto* node = static_cast<SObject*>(displayObject);
    return node->character() ? node->kind() : -1;
}

void ClassicNodeLayer::storeClipEventMask(void* displayObject, uint32_t mask)
{
    if (ScriptThread* timeline = static_cast<SObject*>(displayObject)->thread())
        timeline->setCachedEventMask(mask);
}

bool ClassicNodeLayer::setMovieSorting(void* displayObject, bool sorting)
{
    ScriptPlayer* movie = static_cast<SObject*>(displayObject)->movie();
    if (!movie)
        return false;
    // Read before the write, so the caller gets the earlier setting and can put it back.
    bool was = movie->isSorting();
    movie->setSorting(sorting);
    return was;
}

const char* ClassicNodeLayer::clipLinkageName(void* displayObject)
{
    const SCharacter* character = static_cast<SObject*>(displayObject)->character();
    return character ? character->exportName : nullptr;
}

bool ClassicNodeLayer::clipHasInstanceName(void* displayObject)
{
    const char* name = static_cast<SObject*>(displayObject)->instanceName();
    return name && *name;
}

void* ClassicNodeLayer::levelRoot(CorePlayer& player, int32_t level)
{
    DisplayList* list = player.mainDisplayList();
    SObject* stageRoot = list ? list->getRoot() : nullptr;
    for (SObject* child = stageRoot ? stageRoot->firstChild() : nullptr; child; child = child->nextSibling()) {
        // Depth is the level number, so level 2 is the child at depth 2. The whole sibling list is
        // searched and no depth order is assumed.
        if (child->depth() == level && !child->isStageVideoNode())
            return child;
    }
    return nullptr;
}

void* ClassicNodeLayer::clipParent(void* displayObject)
{
    auto* node = static_cast<SObject*>(displayObject);
    // Parent walks by scripts end at the level root, so the stage root is never handed out.
    return isLevelRoot(node) || isStageRoot(node) ? nullptr : node->parent();
}

void* ClassicNodeLayer::clipRoot(void* displayObject)
{
    auto* node = static_cast<SObject*>(displayObject);
    if (isStageRoot(node))
        return nullptr;
    const SObject* codeRoot = runningCodeRoot(node);
    // Bounded like the path builder's walk.
    for (int32_t steps = 0; steps < 1 << 20; ++steps) {
        // The node itself is tested before its parents, so a clip that locks its root is its own
        // root. Stopping at the running code's root lets a movie placed inside other content find
        // its own top and not the level of the content around it. A null code root matches nothing
        // here.
        if (isLevelRoot(node) || node == codeRoot || locksRoot(node))
            return node;
        SObject* parent = node->parent();
        if (!parent)
            return nullptr;
        node = parent;
    }
    return node;
}

void* ClassicNodeLayer::clipChild(void* displayObject, const std::function<bool(const char*)>& nameMatches)
{
    auto* node = static_cast<SObject*>(displayObject);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        // Only these four kinds can be found by name; other children are passed over even when
        // their name matches. The first match in sibling order wins when names repeat.
        const int32_t kind = child->character() ? child->kind() : -1;
        if (kind != SCharacter::kButton && kind != SCharacter::kSprite && kind != SCharacter::kEditText
            && kind != SCharacter::kMovieCopy)
            continue;
        const char* name = child->instanceName();
        if (name && nameMatches(name))
            return child;
    }
    return nullptr;
}

bool ClassicNodeLayer::clipLocksRoot(void* displayObject) { return locksRoot(static_cast<SObject*>(displayObject)); }

bool ClassicNodeLayer::clipHasTimeline(void* displayObject)
{
    return static_cast<SObject*>(displayObject)->timeline() != nullptr;
}

std::string ClassicNodeLayer::clipTargetPath(const void* displayObject, char separator)
{
    return TargetPath::of(static_cast<const SObject*>(displayObject), separator, nullptr, false);
}

const ScriptPlayer* ClassicNodeLayer::clipMovie(const void* displayObject)
{
    return static_cast<const SObject*>(displayObject)->movie();
}

void* ClassicNodeLayer::contextRoot(SecurityContext* context)
{
    ScriptPlayer* movie = context ? context->getScriptPlayer() : nullptr;
    return movie ? movie->rootObject() : nullptr;
}

void* ClassicNodeLayer::treeRoot(void* displayObject)
{
    auto* node = static_cast<SObject*>(displayObject);
    // Unlike clipRoot, this ignores locks and levels and climbs to the node without a parent. Null
    // gives null.
    for (int32_t steps = 0; node && node->parent() && steps < 1 << 20; ++steps)
        node = node->parent();
    return node;
}

bool ClassicNodeLayer::clipLocksRootForLoads(void* displayObject)
{
    const auto* node = static_cast<const SObject*>(displayObject);
    // Stricter than locksRoot, and without its test of kind: a node whose own movie is version 7
    // under a version 8 parent locks its root there but not here.
    return (node->flags() & DisplayListOperations::kFlag80) && nodeOrParentVersion(node) >= 8;
}

// Fills in the level and the names leading down from it. When no level root is met the result is
// false and the output is left untouched.
bool ClassicNodeLayer::timelinePath(void* displayObject, TimelinePath* out)
{
    std::vector<std::string> names;
    for (const SObject* each = static_cast<const SObject*>(displayObject); each; each = each->parent()) {
        if (isLevelRoot(each)) {
            out->level = each->depth();
            // Names were gathered from the clip upward, so they are reversed. For clip "b" inside
            // "a" on level 2, the list "b", "a" becomes level 2 with "a", "b". A level root itself
            // gives no names.
            out->names.assign(names.rbegin(), names.rend());
            return true;
        }
        // The root of a movie nested in a clip adds no step to the path. Past 256 names the walk
        // still goes on to find the level, but stores no more.
        if (each->kind() != SCharacter::kMovieRoot && names.size() < 256) {
            const char* name = each->instanceName();
            // An unnamed node adds an empty string, so it still holds its place in the path.
            names.emplace_back(name ? name : "");
        }
    }
    return false;
}

void ClassicNodeLayer::setDisplayProperty(ClassicPlayer& classic, void* displayObject, int32_t index, ScriptAtom value)
{
    auto* node = static_cast<SObject*>(displayObject);
    // Runs before any conversion, so a rejected index never converts the value.
    if (index < 0 || index > ClipProperties::kQuality || isReadOnlyProperty(index))
        return;
    if (index == ClipProperties::kName) {
        if (value.isUndefined())
            return;
        char* text = scriptAtomToCString(classic, value);
        const char* was = node->instanceName();
        // Setting the same name again changes nothing and keeps the cached paths.
        if (text && (!was || std::strcmp(was, text) != 0)) {
            node->setInstanceName(text);
            // Paths through the clip are made again from its new name.
            TargetPath::forgetCached(node);
        }
        // The converted text belongs to this method and is released whether or not the name
        // changed.
        tbgc::sysFreeIfSet(text);
        return;
    }
    if (index == ClipProperties::kQuality) {
        char* text = scriptAtomToCString(classic, value);
        if (text && node->player())
            node->player()->setQualityByName(text);
        tbgc::sysFreeIfSet(text);
        return;
    }
    const double number = scriptAtomToNumber(classic, value);
    // A value that does not convert to a number leaves the property as it was.
    if (std::isnan(number))
        return;
    ClipProperties::setDisplayProperty(node->player(), node, index, number);
}

} // namespace tapestry
