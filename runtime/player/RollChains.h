#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <vector>

namespace tapestry {

// Roll chains of the pointer and touch dispatchers: an object followed by its ancestors up to the
// stage root (the object first, the root-most last). Between the chain of the object a point comes
// to and the chain of the one it leaves, the ancestors both share hear nothing: while both chains
// end in the same object it is dropped from both. When one chain is empty from the start (nothing
// was under the point, or nothing is now), the other loses its root-most entry once, so the stage
// root never rolls over or out alone.
inline void trimSharedAncestors(std::vector<tbgc::RCObject*>& a, std::vector<tbgc::RCObject*>& b)
{
    if (a.empty() != b.empty()) {
        std::vector<tbgc::RCObject*>& other = a.empty() ? b : a;
        other.pop_back();
        return;
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.pop_back();
        b.pop_back();
    }
}

} // namespace tapestry
