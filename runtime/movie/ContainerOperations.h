#pragma once

namespace tapestry {

class CorePlayer;
class PointerSList;
class SObject;

// Removes child from its parent for a new-VM script (or the loader and sprite natives): "removed" and
// "removedFromStage" first when dispatchEvents is set, then the focus, the chain, the surfaces and
// the display list's trackers, focus rectangle and listener counts. A removal started again from the
// child's own event handlers raises Error 2094.
void removeObject(CorePlayer* player, SObject* child, bool dispatchEvents);

// Removes every entry of the node and of its descendants from the list.
void removeSubtreeFromList(PointerSList& list, SObject* node);

} // namespace tapestry
