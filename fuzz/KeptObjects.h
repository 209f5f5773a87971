#pragma once

// Objects a fuzz target builds once per process and puts back after each input, so that every
// input still starts as it would alone. A snapshot records what a built object reaches (through
// slots, array elements, dynamic properties and display children; not the objects the caller names
// as shared by the whole process), object by object: after each input every slot, element, child
// list, parent, matrix, depth and flag is put back, drawings made since are dropped and dynamic
// properties added since are deleted. What the reset cannot put back (a listener table that
// changed, a parent outside the snapshot) it tells, and the caller builds the objects again.
// InputDigest's state check is the proof that the reset is exact.
#include "fuzz/CourseFuzzSupport.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/SObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Traits.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tapestry::fuzz {

struct Snapshot {
    struct Entry {
        mvmplus::BaseObject* object = nullptr;
        std::vector<mvmplus::Atom> slots;
        std::vector<mvmplus::Atom> elements;
        bool display = false;
        std::vector<DisplayObject*> children;
        DisplayObject* parent = nullptr;
        MATRIX matrix {};
        uint32_t flags = 0;
        int32_t depth = 0;
        // Whether the node had a drawing when the snapshot was taken (the reset keeps it then).
        bool drawn = false;
        // The enumerable dynamic properties (as a set), and a dispatcher's listener tables by their size.
        std::vector<std::pair<mvmplus::Atom, mvmplus::Atom>> dynamic;
        uint64_t listenerBytes = 0;
    };
    std::vector<Entry> entries;

    // Whether a node that the snapshot holds had a drawing: the reset cannot put a drawing back,
    // only drop one made since, so a target whose built objects draw must not keep them.
    bool anyDrawn() const
    {
        for (const Entry& e : entries) {
            if (e.drawn)
                return true;
        }
        return false;
    }
};

// The size of a dispatcher's listener tables (what it uses beyond a plain object's slots and
// dynamic table).
inline uint64_t listenerBytes(EventDispatcherObject* dispatcher)
{
    return dispatcher->bytesUsed() - dispatcher->BaseObject::bytesUsed();
}

inline DisplayObject* displayParent(DisplayObject* display)
{
    SObject* node = display->node();
    SObject* parent = node ? node->parent() : nullptr;
    return parent ? dynamic_cast<DisplayObject*>(parent->getScriptObject()) : nullptr;
}

// Adds what `value` reaches to the snapshot, holding every object and value in `started` for the
// process. `outside` names the objects every input shares, which are not walked (the first value
// is walked whatever it says); `seen` the objects already taken.
inline void takeSnapshot(StartedCoursePlayer& started, Snapshot& snapshot,
    std::unordered_set<mvmplus::BaseObject*>& seen, mvmplus::Atom value,
    const std::function<bool(mvmplus::Atom)>& outside, bool first = true)
{
    using namespace mvmplus;
    if (!atomIsObject(value) || atomIsNullOrUndefined(value) || (!first && outside(value)))
        return;
    BaseObject* object = atomObject(value);
    if (!seen.insert(object).second || object->asClassClosure() || object->functionMethodEnv()
        || object->asMethodClosure())
        return;
    started.keep(value);
    Snapshot::Entry e;
    e.object = object;
    TraitsBindings* bindings = object->traits() ? object->traits()->getTraitsBindings() : nullptr;
    for (uint32_t i = 0; bindings && i < bindings->slotCount(); ++i)
        e.slots.push_back(started.keep(object->getSlotAtom(i)));
    if (auto* array = dynamic_cast<ArrayObject*>(object)) {
        for (uint32_t i = 0; i < array->getLength(); ++i)
            e.elements.push_back(started.keep(array->getUintProperty(i)));
    }
    if (auto* display = dynamic_cast<DisplayObject*>(object); display && display->node()) {
        SObject* node = display->node();
        e.display = true;
        e.matrix = node->matrix();
        e.flags = node->flags();
        e.depth = node->depth();
        e.drawn = DrawingCommandList::of(node) != nullptr;
        e.parent = displayParent(display);
        if (auto* container = dynamic_cast<DisplayObjectContainer*>(object)) {
            for (int32_t i = 0; i < container->numChildren(); ++i)
                e.children.push_back(container->getChildAt(i));
        }
    }
    e.dynamic = dynamicProperties(object);
    for (auto& [key, property] : e.dynamic) {
        started.keep(key);
        started.keep(property);
    }
    if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(object))
        e.listenerBytes = listenerBytes(dispatcher);
    std::vector<Atom> next = e.slots;
    next.insert(next.end(), e.elements.begin(), e.elements.end());
    for (auto& [key, property] : e.dynamic) {
        next.push_back(key);
        next.push_back(property);
    }
    for (DisplayObject* child : e.children)
        next.push_back(child->toAtom());
    snapshot.entries.push_back(std::move(e));
    for (Atom atom : next)
        takeSnapshot(started, snapshot, seen, atom, outside, false);
}

// Puts back what the snapshot recorded: parents first (a child moved elsewhere leaves it), then
// child lists, slots, elements, dynamic properties, and each node's matrix, depth and flags (with
// the marks that only ask for work to be done again as they are now), dropping a drawing made since.
// Answers whether the reset put back what it cannot set itself: the dynamic properties as a set,
// the listener tables, and the parents outside the snapshot; when it did not, the caller builds
// the objects again.
inline bool resetSnapshot(Snapshot& snapshot)
{
    using namespace mvmplus;
    constexpr uint32_t kMarks = SObject::kNeedsRedraw | SObject::kChildNeedsRedraw | SObject::kChildArrayStale;
    for (auto& e : snapshot.entries) {
        if (!e.display)
            continue;
        auto* display = dynamic_cast<DisplayObject*>(e.object);
        DisplayObject* parent = displayParent(display);
        if (parent != e.parent && parent)
            static_cast<DisplayObjectContainer*>(parent)->removeChild(display);
    }
    for (auto& e : snapshot.entries) {
        auto* container = e.display ? dynamic_cast<DisplayObjectContainer*>(e.object) : nullptr;
        if (!container)
            continue;
        bool same = container->numChildren() == static_cast<int32_t>(e.children.size());
        for (size_t i = 0; same && i < e.children.size(); ++i)
            same = container->getChildAt(static_cast<int32_t>(i)) == e.children[i];
        if (same)
            continue;
        if (container->numChildren() > 0)
            container->removeChildren(0, container->numChildren() - 1);
        for (DisplayObject* child : e.children)
            container->addChild(child);
    }
    // The objects whose dynamic properties had changed, to be read again once everything is back.
    std::vector<const Snapshot::Entry*> changed;
    for (auto& e : snapshot.entries) {
        BaseObject* object = e.object;
        for (uint32_t i = 0; i < e.slots.size(); ++i) {
            if (object->getSlotAtom(i) != e.slots[i])
                object->coerceAndSetSlot(i, e.slots[i]);
        }
        if (auto* array = dynamic_cast<ArrayObject*>(object)) {
            array->setLength(0);
            for (Atom element : e.elements)
                array->push(element);
        }
        if ((!e.dynamic.empty() || (object->hasDynamicTable() && !dynamic_cast<ArrayObject*>(object)))
            && !putBackDynamic(object, e.dynamic))
            changed.push_back(&e);
        if (e.display) {
            SObject* node = dynamic_cast<DisplayObject*>(object)->node();
            node->setMatrix(e.matrix);
            node->setDepth(e.depth);
            if (!e.drawn)
                node->setDrawingCommands(nullptr);
            uint32_t marks = node->flags() & kMarks;
            node->clearFlags(~0u);
            node->setFlags((e.flags & ~kMarks) | marks);
        }
    }
    for (const Snapshot::Entry* e : changed) {
        if (dynamicProperties(e->object) != e->dynamic)
            return false;
    }
    for (const Snapshot::Entry& e : snapshot.entries) {
        if (e.display && displayParent(dynamic_cast<DisplayObject*>(e.object)) != e.parent)
            return false;
        auto* dispatcher = dynamic_cast<EventDispatcherObject*>(e.object);
        if (dispatcher && listenerBytes(dispatcher) != e.listenerBytes)
            return false;
    }
    return true;
}

} // namespace tapestry::fuzz
