/*
 * Carries out the child-list operations that scripts call on a container: adding, removing,
 * reordering, finding and hit testing children. The free functions at the end mostly forward to
 * the member functions, which check their arguments and then act on the SObject node behind the
 * object. That node holds its children both as a linked chain and as an indexed array with a
 * count; the array can go stale, so index lookups refresh it first, while searches walk the chain.
 * Argument checks come before any change to the list. getChildAt, removeChildAt, getChildByName
 * and the point queries also check the running code's sandbox.
 */
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/TextSnapshotObject.h"

#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/MVM1Movie.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/display/HitTesting.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/ContainerOperations.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace tapestry {

namespace {

// A stale child array is rebuilt (the count follows it).
void refresh(SObject* node)
{
    if (node->flags() & SObject::kChildArrayStale)
        node->rebuildChildArray();
}

// Refreshes only when the count is 0 and the array stale: the count is kept right between rebuilds
// otherwise.
void refreshWhenUncounted(SObject* node)
{
    // A nonzero count is taken as it stands even while the array is stale. That is enough for
    // callers that need only the count and then walk the chain; a caller that reads childAt needs
    // refresh instead.
    if (node->childCount() == 0 && (node->flags() & SObject::kChildArrayStale))
        node->rebuildChildArray();
}

// The position of child in parent's chain (every linked child counts), or -1.
int32_t chainIndexOf(const SObject* parent, const SObject* child)
{
    // Walks the sibling links and never touches the child array, so the answer holds even while
    // that array is stale. In a chain A, B, C the result for C is 2. The cost grows with the
    // number of children.
    int32_t index = 0;
    for (const SObject* p = parent->firstChild(); p; p = p->nextSibling(), ++index) {
        if (p == child)
            return index;
    }
    return -1;
}

// Tells whether the object is an instance of the API class with this number. A missing object,
// toplevel, class table or class gives false, so the checks built on it simply do not apply then.
bool isInstanceOfApiClass(const DisplayObject* object, PlayerToplevel* toplevel, uint32_t number)
{
    if (!object || !toplevel || !toplevel->apiClasses())
        return false;
    mvmplus::ClassClosure* cls = toplevel->apiClass(number);
    return cls && cls->isInstance(const_cast<DisplayObject*>(object)->toAtom());
}

} // namespace

// Gives null both for an atom that is not an object and for an object of some other type, so the
// result has to be tested before use.
DisplayObjectContainer* DisplayObjectContainer::fromAtom(mvmplus::Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<DisplayObjectContainer*>(mvmplus::atomObject(atom)) : nullptr;
}

SObject* DisplayObjectContainer::childNodeAt(int32_t index)
{
    // A container without a node is reported like a bad index. The throw must not return, because
    // own is dereferenced right after it.
    SObject* own = node();
    if (!own)
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    // The refresh has to precede the range test, since the rebuild updates the count as well as
    // the array. With 3 children, 0 to 2 pass and 3 raises the error.
    refresh(own);
    if (index < 0 || index >= own->childCount())
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    return own->childAt(index);
}

DisplayObject* DisplayObjectContainer::childAt(int32_t index) { return fromNode(childNodeAt(index)); }

// The checks that addChild and addChildAt make before they look at the index.
void DisplayObjectContainer::checkChildToAdd(DisplayObject* child)
{
    // The null test comes first because the later tests use the child. Each failed test leaves by
    // a throw, so callers may rely on a non-null child that is neither a Stage nor this container.
    if (!child)
        toplevel()->throwNullArgument("child");
    PlayerToplevel* top = playerToplevel();
    if (isInstanceOfApiClass(child, top, mvmplus::api::ClassNumber::Stage))
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorStageAsChild, {});
    if (child == this)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorAddChildToItself, {});
    // Refused only when such a movie already has a parent and the content version is above 9. One
    // without a parent can still be added, and content of version 9 or lower may move it.
    if (isInstanceOfApiClass(child, top, mvmplus::api::ClassNumber::MVM1Movie) && child->node()
        && child->node()->parent() && player() && player()->getContentVersion() > 9)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorOldContentMove, {});
}

// ArgumentError 2150 when the child's node is this container's node or one of its ancestors.
void DisplayObjectContainer::checkNotAncestor(DisplayObject* child)
{
    SObject* childNode = child->node();
    // The walk starts at the parent because checkChildToAdd has already refused the container
    // itself. Inserting an ancestor below its own descendant would close the parent links into a
    // loop.
    for (SObject* p = node() ? node()->parent() : nullptr; p && childNode; p = p->parent()) {
        if (p == childNode)
            playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorAddChildToDescendant, {});
    }
}

// The sandbox check of a child found by index or name: its script object when the running code may
// reach it; null when the child has no script object or no security context.
DisplayObject* DisplayObjectContainer::accessibleChild(SObject* childNode, const char* operation)
{
    DisplayObject* child = fromNode(childNode);
    if (!child || !child->securityContext())
        return nullptr;
    PlayerToplevel* top = playerToplevel();
    // Code in the child's own security context passes without asking canAccess. Otherwise a
    // refusal throws, and the error names the operation and the final URLs of both sides.
    SecurityContext* caller = top->currentSecurityContext();
    if (caller != child->securityContext() && !caller->canAccess(child->securityContext(), false)) {
        top->throwPlayerError(mvmplus::kClassSecurityError, kErrorSandboxAccess,
            { operation, caller->getFinalUrl(), child->securityContext()->getFinalUrl() });
    }
    return child;
}

// Removal as removeChild makes it: the container operation with events.
void DisplayObjectContainer::removeNode(SObject* childNode) { removeObject(player(), childNode, true); }

DisplayObject* DisplayObjectContainer::addChild(DisplayObject* child)
{
    checkChildToAdd(child);
    SObject* own = node();
    // With no node on either side nothing is inserted, yet the child is still returned and no
    // error is raised. The argument checks above have run by then.
    if (!own || !child->node())
        return child;
    // The count serves as the append position, so it must be current: with 3 children the new one
    // goes in at index 3.
    refresh(own);
    checkNotAncestor(child);
    SObject::insertChild(child->node(), own, own->childCount(), true);
    return child;
}

DisplayObject* DisplayObjectContainer::addChildAt(DisplayObject* child, int32_t index)
{
    checkChildToAdd(child);
    SObject* own = node();
    if (!own || !child->node())
        return child;
    // Index 0 is valid even for an empty container, so it needs neither the count nor a refresh.
    if (index != 0) {
        // A count of 0 may only mean that the children are not counted yet, and an index equal to
        // the count is an append at the very end. The upper bound is inclusive here, unlike in
        // childNodeAt: with 3 children, 3 is accepted and 4 is out of range.
        if (own->childCount() == 0 || own->childCount() == index)
            refresh(own);
        if (index < 0 || index > own->childCount())
            toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    }
    checkNotAncestor(child);
    SObject::insertChild(child->node(), own, index, true);
    return child;
}

DisplayObject* DisplayObjectContainer::removeChild(DisplayObject* child)
{
    if (!child)
        toplevel()->throwNullArgument("child");
    SObject* own = node();
    SObject* childNode = child->node();
    // The parent comparison comes first and spares the chain walk for a child of another
    // container. A child that names this container as parent must also be found in its chain. A
    // missing node on either side raises the same error.
    if (!own || !childNode || childNode->parent() != own || chainIndexOf(own, childNode) < 0)
        playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorNotAChildOfCaller, {});
    removeNode(childNode);
    return child;
}

DisplayObject* DisplayObjectContainer::removeChildAt(int32_t index)
{
    SObject* childNode = childNodeAt(index);
    // The sandbox check runs before the removal, so a refused caller changes nothing. A null
    // result also ends here, with the child still in the list.
    DisplayObject* child = accessibleChild(childNode, "removeChildAt");
    if (!child)
        return nullptr;
    removeNode(childNode);
    return child;
}

void DisplayObjectContainer::removeChildren(int32_t beginIndex, int32_t endIndex)
{
    SObject* own = node();
    if (!own)
        return;
    refreshWhenUncounted(own);
    // INT32_MAX skips the upper bound, so a call with 0 and INT32_MAX on an empty container passes
    // and removes nothing, while 0 and 0 on it is a RangeError.
    if (beginIndex < 0 || endIndex < 0 || endIndex < beginIndex
        || (endIndex != INT32_MAX && endIndex >= own->childCount()))
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    // Collected first: the removals' listeners may change the list.
    std::vector<SObject*> doomed;
    int32_t index = 0;
    // Both ends are inclusive: with 5 children, 1 to 3 collects the second, third and fourth and
    // leaves the first and last.
    for (SObject* p = own->firstChild(); p && index <= endIndex; p = p->nextSibling(), ++index) {
        if (index >= beginIndex)
            doomed.push_back(p);
    }
    for (SObject* childNode : doomed) {
        // A listener run by an earlier removal may already have taken this child out or moved it
        // to another container; it is then left where it is.
        if (childNode->parent() == own)
            removeNode(childNode);
    }
}

DisplayObject* DisplayObjectContainer::getChildAt(int32_t index)
{
    return accessibleChild(childNodeAt(index), "getChildAt");
}

// Searches the chain, so no refresh is needed. Children without a script object still take up a
// position. A null child, a missing node and a child of another container all end in a throw, so a
// returned index is never negative.
int32_t DisplayObjectContainer::getChildIndex(DisplayObject* child)
{
    if (!child)
        toplevel()->throwNullArgument("child");
    SObject* own = node();
    int32_t index = own && child->node() ? chainIndexOf(own, child->node()) : -1;
    if (index < 0)
        playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorNotAChildOfCaller, {});
    return index;
}

void DisplayObjectContainer::setChildIndex(DisplayObject* child, int32_t index)
{
    if (!child)
        toplevel()->throwNullArgument("child");
    SObject* own = node();
    if (!own)
        return;
    refreshWhenUncounted(own);
    // The index is tested before membership, so a bad index raises RangeError even when the child
    // does not belong here.
    if (index < 0 || index >= own->childCount())
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    int32_t current = child->node() ? chainIndexOf(own, child->node()) : -1;
    // A child already in place needs no move. The index is at least 0 by now, so the -1 for a
    // foreign child cannot match and falls through to the error below.
    if (current == index)
        return;
    if (current < 0)
        playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorNotAChildOfCaller, {});
    SObject::insertChild(child->node(), own, index, false);
}

int32_t DisplayObjectContainer::numChildren()
{
    SObject* own = node();
    if (!own)
        return 0;
    refreshWhenUncounted(own);
    return own->childCount();
}

bool DisplayObjectContainer::contains(DisplayObject* child)
{
    if (!child)
        toplevel()->throwNullArgument("child");
    // A null child is an error, but a missing node on either side just means false.
    SObject* own = node();
    SObject* childNode = child->node();
    if (!own || !childNode)
        return false;
    return SObject::isAncestorOf(own, childNode);
}

void DisplayObjectContainer::swapChildrenAt(int32_t index1, int32_t index2)
{
    SObject* own = node();
    if (!own)
        return;
    // Both lookups finish before the first move, so a bad second index throws with the order
    // untouched.
    SObject* first = childNodeAt(index1);
    SObject* second = childNodeAt(index2);
    if (!first || !second)
        return;
    // The second move relies on the first having put its child at index2. Swapping 0 and 2 in A,
    // B, C, D gives B, C, A, D after the first call and C, B, A, D after the second.
    SObject::insertChild(first, own, index2, false);
    SObject::insertChild(second, own, index1, false);
}

void DisplayObjectContainer::swapChildren(DisplayObject* child1, DisplayObject* child2)
{
    // Both indices are read before anything moves, as the first insertion shifts positions.
    // getChildIndex throws for a null or foreign child, so past these two lines the container and
    // both children are known to have nodes.
    int32_t index1 = getChildIndex(child1);
    int32_t index2 = getChildIndex(child2);
    SObject* own = node();
    SObject::insertChild(child1->node(), own, index2, false);
    SObject::insertChild(child2->node(), own, index1, false);
}

DisplayObject* DisplayObjectContainer::getChildByName(mvmplus::String* name)
{
    if (!name)
        toplevel()->throwNullArgument("name");
    SObject* own = node();
    if (!own)
        return nullptr;
    for (SObject* p = own->firstChild(); p; p = p->nextSibling()) {
        DisplayObject* child = fromNode(p);
        // The first match in chain order decides. If the running code may not reach it,
        // accessibleChild throws, and later siblings of the same name are not tried.
        if (child && child->nameEquals(name))
            return accessibleChild(p, "getChildByName");
    }
    return nullptr;
}

void DisplayObjectContainer::setMouseChildren(bool enable)
{
    if (hasFlag(kMouseChildren) == enable)
        return;
    setFlag(kMouseChildren, enable);
    // Cached hits were found under the old flag value, so they are dropped once it changes.
    if (DisplayList* list = displayList())
        list->clearHitCache();
}

void DisplayObjectContainer::objectsUnderPoint(PointObject* point, std::vector<DisplayObject*>& reachable, bool& hidden)
{
    if (!point)
        toplevel()->throwNullArgument("point");
    // Only hidden is reset; reachable is appended to, so callers pass an empty vector. Without a
    // node or display list both stay as they are here, which reads as nothing found.
    hidden = false;
    SObject* own = node();
    DisplayList* list = displayList();
    if (!own || !list)
        return;
    // Whole pixels to twips, 20 to the pixel, with the fraction dropped toward zero first: 10.7
    // becomes 200 and -3.9 becomes -60. NaN becomes 0, and the clamp comes before the cast because
    // converting an out-of-range double to int32_t is undefined.
    auto toTwips = [](double pixels) {
        double whole = std::trunc(pixels);
        if (std::isnan(whole))
            return 0;
        return static_cast<int32_t>(std::clamp(whole * 20, double(INT32_MIN), double(INT32_MAX)));
    };
    SPOINT given { toTwips(point->m_slots.x), toTwips(point->m_slots.y) };
    SPOINT stagePoint;
    SPOINT devicePoint;
    // The order matters: the root's matrix takes the given point to stage space, and the stage
    // matrix takes that result to the device space in which the hit test works.
    list->getRoot()->matrix().transformPoint(given, stagePoint);
    list->stageMatrix().transformPoint(stagePoint, devicePoint);
    RenderContext context;
    NodeMatrices::parentRenderContext(own, context, nullptr, false);
    SObject* last = nullptr;
    std::vector<SObject*> hits;
    HitTesting::hitTest(own, last, context, nullptr, devicePoint, devicePoint, nullptr, false, 0, &hits);
    SecurityContext* caller = playerToplevel()->currentSecurityContext();
    for (SObject* hit : hits) {
        DisplayObject* object = fromNode(hit);
        // A hit without a script object is passed over and does not count as hidden.
        if (!object)
            continue;
        SecurityContext* target = object->securityContext();
        // An object with no security context counts as hidden unless the caller has none either.
        if (target == caller || (target && caller->canAccess(target, false)))
            reachable.push_back(object);
        else
            hidden = true;
    }
}

bool DisplayObjectContainer::tabChildren() const { return legacyButtonProperty(kTabChildren, true); }

void DisplayObjectContainer::setTabChildren(bool enable)
{
    // The old value is read before the write so that the event fires only on a real change.
    // Setting true while the property is unset stores it but dispatches nothing, because unset
    // already reads as true.
    bool previous = tabChildren();
    setLegacyButtonProperty(kTabChildren, enable);
    if (previous != enable)
        dispatchSimpleEvent(core()->internStringLatin1("tabChildrenChange"), true, false);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::DisplayObjectContainer;

DisplayObject* DisplayObjectContainer_addChild(DisplayObjectContainer* self, DisplayObject* child)
{
    return self->addChild(child);
}
DisplayObject* DisplayObjectContainer_addChildAt(DisplayObjectContainer* self, DisplayObject* child, int32_t index)
{
    return self->addChildAt(child, index);
}
DisplayObject* DisplayObjectContainer_removeChild(DisplayObjectContainer* self, DisplayObject* child)
{
    return self->removeChild(child);
}
DisplayObject* DisplayObjectContainer_removeChildAt(DisplayObjectContainer* self, int32_t index)
{
    return self->removeChildAt(index);
}
int32_t DisplayObjectContainer_getChildIndex(DisplayObjectContainer* self, DisplayObject* child)
{
    return self->getChildIndex(child);
}
void DisplayObjectContainer_setChildIndex(DisplayObjectContainer* self, DisplayObject* child, int32_t index)
{
    self->setChildIndex(child, index);
}
DisplayObject* DisplayObjectContainer_getChildAt(DisplayObjectContainer* self, int32_t index)
{
    return self->getChildAt(index);
}
DisplayObject* DisplayObjectContainer_getChildByName(DisplayObjectContainer* self, String* name)
{
    return self->getChildByName(name);
}
int32_t DisplayObjectContainer_numChildren_get(DisplayObjectContainer* self) { return self->numChildren(); }
bool DisplayObjectContainer_mouseChildren_get(DisplayObjectContainer* self)
{
    return self->hasFlag(DisplayObject::kMouseChildren);
}
void DisplayObjectContainer_mouseChildren_set(DisplayObjectContainer* self, bool enable)
{
    self->setMouseChildren(enable);
}
ArrayObject* DisplayObjectContainer_getObjectsUnderPoint(DisplayObjectContainer* self, tapestry::PointObject* point)
{
    std::vector<DisplayObject*> found;
    bool hidden = false;
    self->objectsUnderPoint(point, found, hidden);
    // The array takes its size from the reachable objects alone and keeps their hit-test order;
    // objects left out by the sandbox check leave no gap or marker in it.
    ArrayObject* result = ArrayClass::of(self->toplevel())->newArrayWithCapacity(static_cast<uint32_t>(found.size()));
    for (DisplayObject* object : found)
        result->push(object->toAtom());
    return result;
}
bool DisplayObjectContainer_areInaccessibleObjectsUnderPoint(DisplayObjectContainer* self, tapestry::PointObject* point)
{
    // Runs the same query as getObjectsUnderPoint but discards the list, so the caller learns only
    // that something was left out, not what.
    std::vector<DisplayObject*> found;
    bool hidden = false;
    self->objectsUnderPoint(point, found, hidden);
    return hidden;
}
bool DisplayObjectContainer_tabChildren_get(DisplayObjectContainer* self) { return self->tabChildren(); }
void DisplayObjectContainer_tabChildren_set(DisplayObjectContainer* self, bool enable) { self->setTabChildren(enable); }
bool DisplayObjectContainer_contains(DisplayObjectContainer* self, DisplayObject* child)
{
    return self->contains(child);
}
void DisplayObjectContainer_swapChildrenAt(DisplayObjectContainer* self, int32_t index1, int32_t index2)
{
    self->swapChildrenAt(index1, index2);
}
void DisplayObjectContainer_swapChildren(DisplayObjectContainer* self, DisplayObject* child1, DisplayObject* child2)
{
    self->swapChildren(child1, child2);
}
void DisplayObjectContainer_removeChildren(DisplayObjectContainer* self, int32_t beginIndex, int32_t endIndex)
{
    self->removeChildren(beginIndex, endIndex);
}
void DisplayObjectContainer_stopAllMovieClips(DisplayObjectContainer* self) { self->stopAllMovieClips(); }

} // namespace mvmplus::api::native

namespace mvmplus::api::native {

// A new snapshot of the static text below the container.
tapestry::TextSnapshotObject* DisplayObjectContainer_textSnapshot_get(tapestry::DisplayObjectContainer* self)
{
    return tapestry::TextSnapshotObject::create(tapestry::PlayerToplevel::of(self), self->node());
}

} // namespace mvmplus::api::native
