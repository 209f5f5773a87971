#pragma once

#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/memory/GCObject.h"

namespace tapestry {

class SObject;

// A container node's children in an array for access by index, built on demand from the child list
// (which keeps them alive).
class SObjectChildArray : public tbgc::GCVirtualObject {
public:
    // Traced exactly.
    static SObjectChildArray* create(tbgc::GC* gc)
    {
        return new (gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) SObjectChildArray(gc);
    }
    explicit SObjectChildArray(tbgc::GC* gc)
        : children(gc, 2)
    {
    }
    // Marks nothing: the entries live outside the collector's heap and are raw copies of the child
    // list, which keeps the children alive; an entry left behind by a removal (the array is then
    // stale until rebuilt) must not keep its node, nor be followed.
    bool gcTrace(tbgc::GC*, size_t) override { return false; }

    mvmplus::UnmanagedPointerList<SObject> children;
};

} // namespace tapestry
