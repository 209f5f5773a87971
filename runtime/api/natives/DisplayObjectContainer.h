#pragma once

#include "runtime/api/natives/InteractiveObject.h"

#include <vector>

namespace tapestry {

// The native part of lumen.display::DisplayObjectContainer. It adds no state: the children are the
// node's child list, child array and count; the natives check arguments, indices and sandboxes and
// then place and remove through the display list's container operations, which fire "added",
// "addedToStage", "removed" and "removedFromStage".
class DisplayObjectContainer : public InteractiveObject {
public:
    using InteractiveObject::InteractiveObject;

    static DisplayObjectContainer* fromAtom(mvmplus::Atom atom);

    // The child at index without the sandbox check (a stale child array is rebuilt first): its
    // script object, or null when it has none. RangeError 2006 out of range.
    DisplayObject* childAt(int32_t index);

    // ---- the natives (errors as the API raises them) ----
    DisplayObject* addChild(DisplayObject* child);
    DisplayObject* addChildAt(DisplayObject* child, int32_t index);
    DisplayObject* removeChild(DisplayObject* child);
    DisplayObject* removeChildAt(int32_t index);
    // Removes the children from beginIndex to endIndex inclusive (INT32_MAX: to the end).
    void removeChildren(int32_t beginIndex, int32_t endIndex);
    DisplayObject* getChildAt(int32_t index);
    int32_t getChildIndex(DisplayObject* child);
    void setChildIndex(DisplayObject* child, int32_t index);
    DisplayObject* getChildByName(mvmplus::String* name);
    int32_t numChildren();
    bool contains(DisplayObject* child);
    void swapChildrenAt(int32_t index1, int32_t index2);
    void swapChildren(DisplayObject* child1, DisplayObject* child2);
    void setMouseChildren(bool enable);
    // The display objects under the stage point (whole pixels) in hit-test order: those the running
    // code may reach, and whether any other was left out. TypeError 2007 for a null point.
    void objectsUnderPoint(PointObject* point, std::vector<DisplayObject*>& reachable, bool& hidden);
    // The older-model "tabChildren" mirror (true while unset); a change dispatches "tabChildrenChange".
    bool tabChildren() const;
    void setTabChildren(bool enable);
    // A shown-again container (a button's new state): each movie clip in it, the container first and
    // then its containers in child order, plays again from its frame 1.
    void restartMovieClips();
    // Stops every movie clip in the subtree the running code may reach, children before their parent
    // and this container last; a descendant of another sandbox the code may not access is skipped with
    // its subtree. The walk keeps its own stack, so a deep tree cannot exhaust the native one.
    void stopAllMovieClips();

private:
    // The child node at the index (a stale child array is rebuilt first); RangeError 2006 out of
    // range or without a node.
    SObject* childNodeAt(int32_t index);
    void checkChildToAdd(DisplayObject* child);
    void checkNotAncestor(DisplayObject* child);
    DisplayObject* accessibleChild(SObject* childNode, const char* operation);
    void removeNode(SObject* childNode);
};

// The class object of DisplayObjectContainer.
class ContainerClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
