/*
 * Links nodes into and out of a parent's chain of children and keeps what is derived from that
 * chain in step. insertChild and removeObject run removal handlers before they change the chain,
 * so both read the child's parent again afterwards. The chain is the authority; the child array is
 * an optional shortcut, marked stale when a change breaks the match. rebindDisplayList carries the
 * parent's surface down the moved subtree, and the listener counts follow it from list to list.
 * Old drawn areas are invalidated while the nodes still hold their old surface.
 */
#include "runtime/movie/ContainerOperations.h"

#include "generated/player/PlayerErrorIds.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayNodeLinks.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/PointerSList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectChildArray.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

namespace {

// The toplevel of the script code running now, or null outside script code.
PlayerToplevel* currentPlayerToplevel() { return dynamic_cast<PlayerToplevel*>(mvmplus::MvmCore::currentToplevel()); }

// Raises the player's error through the running script's toplevel. Outside script code there is
// nobody to catch it and nothing is raised: the caller gives up the operation.
void throwErrorOfClass(uint32_t builtinClassNumber, int32_t id)
{
    if (PlayerToplevel* toplevel = currentPlayerToplevel())
        toplevel->throwPlayerError(builtinClassNumber, id, {});
}

// Bit 31 of the running code's player compatibility word (clear outside script code).
bool removalClearsFocus()
{
    PlayerToplevel* toplevel = currentPlayerToplevel();
    return toplevel && (toplevel->playerCore()->currentPlayerCompatibilityFlags().word & 0x80000000u);
}

// Adds to a and b instead of setting them, so the caller starts both at zero. A node without a
// script object adds nothing itself, but its children are still visited.
void addListenerCounts(const SObject* node, int32_t& a, int32_t& b)
{
    if (NodeScriptObject* object = node->nodeScriptObject()) {
        a += object->listenerCountA();
        b += object->listenerCountB();
    }
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        addListenerCounts(child, a, b);
}

// sign is 1 when the subtree joins the list and -1 when it leaves. With a count A of 2 on the node
// and 1 on a child, the sum is 3 and the list's count changes by 3 or -3.
void adjustListenerCounts(DisplayList* list, const SObject* node, int32_t sign)
{
    if (!list)
        return;
    int32_t a = 0;
    int32_t b = 0;
    addListenerCounts(node, a, b);
    list->listenerCountA += sign * a;
    list->listenerCountB += sign * b;
}

// Children first, depth first, then the node itself.
void flushPendingRenderRegistrations(const SObject* node)
{
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        flushPendingRenderRegistrations(child);
    if (NodeScriptObject* object = node->nodeScriptObject())
        object->flushPendingRenderRegistrations();
}

// Unlinks child from parent's chain; false when it is not there.
bool unlinkChild(SObject* parent, SObject* child)
{
    SObject* previous = nullptr;
    for (SObject* p = parent->firstChild(); p; previous = p, p = p->nextSibling()) {
        if (p != child)
            continue;
        // previous trails p by one node, so null means the child was first. The child's own parent
        // and sibling links stay as they were; the caller has to set them.
        if (previous)
            previous->setNextSibling(child->nextSibling());
        else
            parent->setFirstChild(child->nextSibling());
        return true;
    }
    return false;
}

// The child array is stale from now on; a counted array loses one child.
void childLeft(SObject* parent)
{
    int32_t count = parent->childCount();
    parent->setFlags(SObject::kChildArrayStale);
    if (count > 0)
        parent->setChildCount(count - 1);
}

void dispatchRemoved(NodeScriptObject* object) { object->dispatchEvent("removed", true); }

} // namespace

// Unlinks the child from its old parent, if any, then places it at index among the children that
// remain. Moving A to index 2 in A, B, C leaves B, C first and so gives B, C, A.
void SObject::insertChild(SObject* child, SObject* parent, int32_t index, bool dispatchEvents)
{
    if (!child || !parent)
        return;
    CorePlayer* player = child->player();
    // A child without a parent is counted in no list yet, so its listeners are added to the new
    // list and subtracted from none.
    bool moveLists = true;
    if (SObject* old = child->parent()) {
        DisplayList* oldList = old->getDisplayList();
        moveLists = oldList != parent->getDisplayList();
        // A reorder within one parent raises neither removal nor added events; dispatchEvents
        // takes this value once the child is unlinked.
        bool events = dispatchEvents && parent != old;
        NodeScriptObject* object = child->nodeScriptObject();
        if (events && object) {
            dispatchRemoved(object);
            // Nothing is unlinked yet at this point, so giving up here leaves the chain whole.
            if (player && player->abortRequested())
                return;
            if (object->isOnStage())
                object->broadcastToSubtree("removedFromStage");
        }
        // Tested after the handlers have run, since they can change which node lies above which.
        if (isAncestorOf(child, parent)) {
            throwErrorOfClass(mvmplus::kClassArgumentError, kErrorAddChildToDescendant);
            return;
        }
        // A handler may have moved the child meanwhile: it leaves the parent it has now.
        old = child->parent();
        if (!old || !unlinkChild(old, child)) {
            if (player)
                player->requestAbort();
            return;
        }
        childLeft(old);
        // Must come before rebindDisplayList below, which replaces the surface that the old area
        // was drawn into.
        SObject::invalidateSubtree(child);
        oldList = old->getDisplayList();
        moveLists = oldList != parent->getDisplayList();
        if (moveLists)
            adjustListenerCounts(oldList, child, -1);
        dispatchEvents = events;
    } else if (isAncestorOf(child, parent)) {
        // A detached subtree cannot take its own root either: the chain would become a loop.
        throwErrorOfClass(mvmplus::kClassArgumentError, kErrorAddChildToDescendant);
        return;
    }

    // The link the child goes in at: walked from the first child unless the array gives it.
    SObject* previous = nullptr;
    // The array helps only when it still matches the chain and reaches index - 1. Index 0 has no
    // previous node to look up, and a move within the same parent takes the walk because childLeft
    // has just marked the array stale.
    bool arrayUsable
        = !(parent->flags() & kChildArrayStale) && index != 0 && parent->m_childArray && parent->childCount() >= index;
    if (arrayUsable) {
        previous = parent->childAt(index - 1);
    } else {
        SObject* p = parent->firstChild();
        // With A, B, C and index 2, previous ends at B and the child goes in before C. An index
        // past the end stops at the last node and appends; index 0 leaves previous null, which
        // means first.
        for (int32_t step = 0; step < index && p; ++step) {
            previous = p;
            p = p->nextSibling();
        }
    }

    NodeScriptObject* object = child->nodeScriptObject();
    // Asked before the child is linked, because the question is whether it comes from outside any
    // display list.
    bool rebuildSurface = !child->getDisplayList() && object && !object->cachedMatrixRecordMarked();

    // The child takes over the rest of the chain before the previous node is pointed at it; the
    // other way round the following siblings would be lost.
    child->setNextSibling(previous ? previous->nextSibling() : parent->firstChild());
    child->setParent(parent);
    child->clearFlags(kDetached);
    child->setDepth(kScriptDepth);
    if (previous)
        previous->setNextSibling(child);
    else
        parent->setFirstChild(child);
    rebindDisplayList(child);

    DisplayList* list = child->getDisplayList();
    // rebuildSurface is true only with a script object, so object needs no test of its own here.
    if (rebuildSurface && list && object->hasCachedMatrixRecord()) {
        object->markCachedMatrixRecord();
        displayListRegisterCachedObject(list, child->getScriptObject());
    }
    if (moveLists)
        adjustListenerCounts(parent->getDisplayList(), child, 1);
    if (list)
        flushPendingRenderRegistrations(child);

    child->invalidate(kNeedsRedraw);
    child->setFlags(kScriptControlled | kScriptPlaced);

    // Only a child appended at the end of a current, counted array can be added to it directly.
    // Any other position would shift entries, so the array is marked stale, and a count of 0 stays
    // 0.
    if (child->nextSibling() || !parent->m_childArray || parent->childCount() == 0
        || (parent->flags() & kChildArrayStale)) {
        parent->setFlags(kChildArrayStale);
        if (parent->childCount() > 0)
            parent->setChildCount(parent->childCount() + 1);
    } else {
        parent->m_childArray->children.add(child);
        parent->setChildCount(parent->childCount() + 1);
    }

    parent->propagateDirty();
    parent->setFlags(kChildNeedsRedraw);

    if (object) {
        if (object->isShape())
            child->setMovie(parent->movie());
        if (dispatchEvents) {
            // Raised last, when links, surfaces and counts are settled. The stage test follows the
            // "added" handlers, so a child they take off the stage gets no "addedToStage".
            object->dispatchEvent("added", true);
            if (object->isOnStage()) {
                object->setStageLink();
                object->broadcastToSubtree("addedToStage");
            }
        }
    }
}

// Works from parent to child, because each node copies the surface its parent has by then. A root
// without a parent keeps the surface its caller gave it.
void SObject::rebindDisplayList(SObject* node)
{
    if (SObject* parent = node->parent()) {
        DisplaySurface* surface = parent->surface();
        if (surface != node->surface()) {
            // The node holds a reference of its own to the shared surface, taken before the
            // pointer is stored.
            if (surface)
                surface->addRef();
            node->setSurface(surface);
        }
    }
    DisplayList* list = node->getDisplayList();
    if (DisplaySurface* own = node->filterSurface())
        own->setDisplayList(list);
    if (list && (node->kind() == SCharacter::kEditText || node->kind() == SCharacter::kTextLine))
        list->setHasTextFields();
    if (NodeTextField* field = node->richEdit())
        field->refreshLayout();
    if (NodeScriptObject* object = node->nodeScriptObject()) {
        if (object->isLoader())
            object->rebindLoaderContent(list);
    }
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        rebindDisplayList(child);
}

void SObject::invalidateDrawnArea(SObject* node)
{
    if (!(node->flags() & SObject::kDrawn))
        return;
    DisplaySurface* surface = node->surface();
    if (!surface)
        return;
    // A cache surface's own bounds are its bitmap's, at its own origin: what it showed lies where
    // its output was placed in the target.
    DisplaySurface* own = node->filterSurface();
    if (own && tapestry::surfaceNextModeActive(own))
        InvalidateRect(*surface, own->visibleBounds, 1);
    else
        InvalidateRect(*surface, node->boundsCache(), 1);
}

void SObject::invalidateSubtree(SObject* node)
{
    invalidateDrawnArea(node);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        invalidateSubtree(child);
}

// One node that has to stay vetoes the whole subtree. A node without a script object is judged by
// its flag and its children alone.
bool SObject::canDestroyNow(const SObject* node)
{
    if (node->flags() & kStayMark)
        return false;
    if (NodeScriptObject* object = node->nodeScriptObject()) {
        uint8_t state = object->ownershipState();
        if (state != 1 && state != 2)
            return false;
    }
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (!canDestroyNow(child))
            return false;
    }
    return true;
}

void removeObject(CorePlayer* player, SObject* child, bool dispatchEvents)
{
    if (!child || !child->parent())
        return;
    if (child->flags() & SObject::kRemoving) {
        throwErrorOfClass(mvmplus::kClassError, kErrorEventDispatchRecursion);
        return;
    }
    child->setFlags(SObject::kRemoving);
    // The flag is cleared however the removal ends, a script error raised by a handler included.
    struct ClearRemoving {
        SObject* node;
        ~ClearRemoving() { node->clearFlags(SObject::kRemoving); }
    } clearRemoving { child };

    NodeScriptObject* object = child->nodeScriptObject();
    if (object && dispatchEvents) {
        dispatchRemoved(object);
        if (object->isOnStage())
            object->broadcastToSubtree("removedFromStage");
    }

    // Read after the handlers: a child they detached ends the removal below, and one they moved
    // leaves its new parent.
    SObject* parent = child->parent();
    DisplayList* list = parent ? parent->getDisplayList() : nullptr;
    // Done while the subtree is still linked, so the focused object is cleared in its old place in
    // the tree.
    if (list && list->focusedObject && SObject::isAncestorOf(child, list->focusedObject)) {
        if (NodeScriptObject* focused = list->focusedObject->nodeScriptObject())
            focused->clearFocus();
    }
    if (!parent || !unlinkChild(parent, child))
        return;

    child->invalidate(SObject::kNeedsRedraw);
    child->setDepth(SObject::kScriptDepth);
    child->setFlags(SObject::kScriptControlled);
    childLeft(parent);
    // The area the subtree was drawn over is repainted on the surface it was drawn into, before the
    // child lets go of that surface.
    SObject::invalidateSubtree(child);
    // A child with an active cache surface keeps that surface as its own, with an added reference,
    // instead of having none.
    DisplaySurface* own = child->filterSurface();
    if (own && tapestry::surfaceNextModeActive(own)) {
        own->setDisplayList(nullptr);
        own->addRef();
        child->setSurface(own);
    } else {
        child->setSurface(nullptr);
    }
    // Has to precede rebindDisplayList, which would otherwise copy the old parent's surface over
    // the one just chosen.
    child->setParent(nullptr);
    child->setFlags(SObject::kDetached);
    child->setNextSibling(nullptr);
    SObject::rebindDisplayList(child);

    // list was fetched before the unlinking, so the old list can still be cleaned up here.
    if (list) {
        SObject* rectObject = list->focusRectObject();
        if (rectObject && SObject::isAncestorOf(child, rectObject)) {
            // Repaints the old rectangle first; once it is set to empty there would be no area
            // left to invalidate.
            list->invalidateFocusRect(rectObject);
            list->setFocusRect(nullptr, SRECT::empty());
        }
        for (int32_t index : { 1, 0 }) {
            ButtonTracker& tracker = list->tracker(index);
            if (tracker.button && SObject::isAncestorOf(child, tracker.button))
                tracker.clear();
        }
        // A pointer target taken off the list is looked up again rather than answered from the cache.
        if (list->hitCacheObject() && SObject::isAncestorOf(child, list->hitCacheObject()))
            list->clearHitCache();
        adjustListenerCounts(list, child, -1);
        // Applies to the removed node itself, not to a focused descendant.
        if (child == list->focusedObject && object && removalClearsFocus())
            list->focusedObject = nullptr;
    }
    (void)player;
}

void removeSubtreeFromList(PointerSList& list, SObject* node)
{
    // Loops because the list can hold the same node more than once.
    while (list.contains(node))
        list.remove(node);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        removeSubtreeFromList(list, child);
}

// Compares with this one node only; descendants are not looked for, unlike the ancestor tests in
// removeObject.
void DisplayList::forgetObject(SObject* node)
{
    for (ButtonTracker& tracker : m_trackers) {
        if (tracker.button == node)
            tracker.button = nullptr;
    }
    if (m_hitCacheObject == node)
        clearHitCache();
}

// Repaints the old rectangle and then the target's present bounds, each grown by 1 on every side,
// so 10 to 20 is repainted as 9 to 21. The stored rectangle stays ungrown. Without an object the
// first tracker's button is the target, and with neither the rectangle becomes empty.
void DisplayList::invalidateFocusRect(SObject* object)
{
    if (m_focusRect.isEmpty())
        return;
    SObject* target = object ? object : m_trackers[0].button;
    SRECT old = m_focusRect;
    old.outset(1);
    invalidateRect(old);
    m_focusRect = target ? target->boundsCache() : SRECT::empty();
    if (!m_focusRect.isEmpty()) {
        SRECT grown = m_focusRect;
        grown.outset(1);
        invalidateRect(grown);
    }
}

} // namespace tapestry
