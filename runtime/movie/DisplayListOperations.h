#pragma once

#include <cstdint>

namespace tapestry {

class CorePlayer;
class DisplayList;
class SObject;
class ScriptThread;
struct PlaceRecord;

// The timeline's operations on the display tree by depth: children are kept in ascending depth
// order; timeline depths run from 1 to 0x3fff, older-model script depths from 0x4000, and an object
// whose unload handlers still run waits at depth ~d. Main thread only.
class DisplayListOperations {
public:
    // Node flags these operations set or test.
    static constexpr uint32_t kScriptControlled = 0x4;
    static constexpr uint32_t kInitialised = 0x20;
    static constexpr uint32_t kBeingRemoved = 0x40;
    static constexpr uint32_t kFlag80 = 0x80;
    static constexpr uint32_t kPlacedByScript = 0x400;
    static constexpr uint32_t kVisibleProperty = 0x1000;
    static constexpr uint32_t kSwapped = 0x40000;
    static constexpr uint32_t kAutoNamed = 0x80000;
    static constexpr uint32_t kStays = 0x40000000;
    // The depth of nodes added by new-VM script code.
    static constexpr int32_t kScriptDepth = -61440;

    // Places a new node for the record's character under parent (or detached without one): in front
    // of an object already at the depth in movies up to version 5, refused (null) from version 6 and
    // on out-of-order children. A record without a character aborts the player.
    static SObject* placeObject(CorePlayer* player, SObject* parent, const PlaceRecord& record);
    // Changes the object at record.depth under the timeline's root: character (of a compatible kind),
    // matrix, colour transform, ratio. Null when the depth is empty or script-controlled.
    static SObject* moveObject(CorePlayer* player, ScriptThread& timeline, const PlaceRecord& record);
    // Removes the child at the depth (or, with movie given, the child whose timeline is movie): the
    // node when it left the tree, null otherwise (empty depth, already being removed, or waiting for
    // its unload at a negative depth).
    static SObject* removeObjectAtDepth(CorePlayer* player, SObject* parent, int32_t depth, ScriptThread* movie);
    // Removes node, the child after previous (the first child when previous is null): true when it
    // left the tree now, false when it stays (at its unload depth, or detached but alive).
    static bool unlinkObject(CorePlayer* player, SObject* parent, SObject* previous, DisplayList* displayList);
    // depth = ~depth and the node moves to its place in depth order among parent's children.
    static void moveToUnloadDepth(SObject* parent, SObject* node);
    // Exchanges the nodes at two depths, or moves the one that exists; parentB (parentA when nothing
    // is done).
    static SObject* swapDepths(SObject* parentA, int32_t depthA, SObject* parentB, int32_t depthB);
    // A rebuild's surviving node `to` takes the placement modes of the node placed anew in its stead
    // (`from`): cache as bitmap, the opaque background and its colour, the filters of its surface.
    // Without surfaces on either nothing changes. True when a mode changed: the node is invalidated and
    // its surface's content is drawn again.
    static bool takeSurfaceModes(CorePlayer* player, SObject* to, const SObject* from);
    // The construction step after a placement.
    static void initPlacedObject(CorePlayer* player, SObject* node);
    // The parent under rebuild in the node's display list, or null when no rebuild is running.
    static SObject* currentRebuildParent(const SObject* node);
    // Links node into parent's children in front of before (at the end when before is null).
    static void linkBefore(SObject* parent, SObject* node, SObject* before);
    // The same when the child before `before` (previous, null for the first place) is known.
    static void linkBetween(SObject* parent, SObject* node, SObject* previous, SObject* before);
    // The child before node in parent's chain, or null when node is the first child.
    static SObject* previousSibling(SObject* parent, SObject* node);
};

} // namespace tapestry
