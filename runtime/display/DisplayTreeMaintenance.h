#pragma once

#include "runtime/foundation/containers/DataList.h"

namespace tapestry {

class DisplayList;
class DisplaySurface;
class SObject;

// Keeps the render state of the display tree consistent when nodes leave it or change display list:
// a child that goes has the screen area it covered last frame repainted on its surface before it is
// destroyed, and nodes whose cache surface moves to another display list have their render objects
// freed so that they are rebuilt for the new list. Main thread only.
class DisplayTreeMaintenance {
public:
    // The nodes a removal must leave alive (its length is guarded: a corrupted list stops the process).
    using KeepList = mvmplus::UnmanagedPointerList<SObject>;

    // Empties node's child list: a child in keep is only detached; every other child has its own
    // children removed the same way, its drawn area repainted, and is destroyed. recycle asks for
    // destruction as well: nodes are not pooled for reuse.
    static void removeAllChildren(SObject* node, KeepList* keep, bool recycle);
    // Removes the children that are no longer needed after a movie unloads, depth first. Every child
    // has its drawn area repainted and leaves the display list's registries. A sprite or loaded movie
    // root whose movie was already unloaded stays; one whose movie unloads now (it is marked
    // unloaded) stays when something was kept below it or before it. An edit-text node stays when
    // something was kept below it; any other node goes. Nodes that go are unlinked and destroyed.
    // True when something was kept.
    static bool purgeChildren(SObject* node);
    // The node's subtree moves to the display list: every cache surface of the subtree follows, and a
    // node whose cache surface changed list has its render objects freed.
    static void setDisplayListRecursive(SObject* node, DisplayList* displayList);
    // The node's cache surface, made on first use for the display list the node draws into (the
    // node holds the counted reference).
    static DisplaySurface* getSurface(SObject* node);
};

} // namespace tapestry
