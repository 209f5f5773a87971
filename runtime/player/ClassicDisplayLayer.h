#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/VariablePath.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class ScriptPlayer;
class SecurityContext;

// What the older model asks of its display objects, answered by the layer whose nodes they are
// (runtime/movie's ClassicNodeLayer): a display object's security context, the content version of
// its movie, its character's type (-1 without a character), the store of its clip event mask that
// the frame loop reads, the name its character is exported under (null: none) and whether it has an
// instance name. Target paths walk the display tree through it: the root node of a level on the
// player's main display list, a node's parent and its root, its named children, whether it has a
// timeline and its path text. Stateless; the stage gives its player the node layer.
class ClassicDisplayLayer {
public:
    virtual ~ClassicDisplayLayer() = default;
    virtual SecurityContext* clipSecurityContext(const void* displayObject) = 0;
    virtual int32_t clipContentVersion(void* displayObject) = 0;
    virtual int32_t clipCharacterType(void* displayObject) = 0;
    virtual void storeClipEventMask(void* displayObject, uint32_t mask) = 0;
    // Sets or clears the sorting mark of the display object's movie; the mark it had (false
    // without a movie).
    virtual bool setMovieSorting(void* displayObject, bool sorting) = 0;
    virtual const char* clipLinkageName(void* displayObject) = 0;
    virtual bool clipHasInstanceName(void* displayObject) = 0;

    // The root node of the level (the node at that depth under the stage root of the player's main
    // display list), null when there is none.
    virtual void* levelRoot(CorePlayer& player, int32_t level) = 0;
    // The node's parent, null for a level's root node and for a node outside a tree.
    virtual void* clipParent(void* displayObject) = 0;
    // The node "_root" designates from the node: the root node of its level, or the nearer root of
    // the running code's movie or a clip whose lock-root setting counts.
    virtual void* clipRoot(void* displayObject) = 0;
    // Whether the node's lock-root setting counts: it is set, and the node's movie or its parent's
    // has content version 7 or later.
    virtual bool clipLocksRoot(void* displayObject) = 0;
    // The first child (clip, button or text field) whose instance name the test accepts, else null.
    virtual void* clipChild(void* displayObject, const std::function<bool(const char*)>& nameMatches) = 0;
    // Whether the node has a timeline (clips and movie roots; buttons and text fields of content
    // version 6 and later too).
    virtual bool clipHasTimeline(void* displayObject) = 0;
    // The node's target path with the separator ('.' or '/').
    virtual std::string clipTargetPath(const void* displayObject, char separator) = 0;
    // The movie whose timeline the node belongs to, null for none.
    virtual const ScriptPlayer* clipMovie(const void*) { return nullptr; }
    // The root node of the security context's movie, null when it has none.
    virtual void* contextRoot(SecurityContext*) { return nullptr; }
    // The root node of the display tree the node is in (its stage root), null for none.
    virtual void* treeRoot(void*) { return nullptr; }
    // Whether the node's lock-root setting counts for the target of a load: it is set, and its own
    // movie, or else its parent's movie, has content version 8 or later.
    virtual bool clipLocksRootForLoads(void*) { return false; }
    // The node's level and the instance names from the level's root down to it; false when the node
    // is not on a level.
    virtual bool timelinePath(void*, TimelinePath*) { return false; }
    // Stores a display property (index 0-21) of the node from a script value, as the older model's
    // property writes do: the read-only ones are left, "_name" renames, "_quality" takes a quality
    // name and the rest take numbers (NaN changes nothing).
    virtual void setDisplayProperty(ClassicPlayer&, void*, int32_t, ScriptAtom) { }
};

} // namespace tapestry
