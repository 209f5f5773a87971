#pragma once

#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/memory/GCObject.h"

namespace tapestry {

class SObject;

// A container node's children in an array for access by index, built on demand from the child list
// (which keeps them alive).
class SObjectChildArray : public tbgc::GCVirtualObject {
public:
    explicit SObjectChildArray(tbgc::GC* gc)
        : children(gc, 2)
    {
    }

    mvmplus::UnmanagedPointerList<SObject> children;
};

} // namespace tapestry
