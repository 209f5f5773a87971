#pragma once

#include "runtime/movie/SObject.h"

#include <cstdint>

namespace tapestry {

class DisplayList;
class SObject;
struct RenderContext;

// The pass that runs over the display tree before a frame is drawn: it finds the nodes whose matrix,
// character, content or visibility changed, frees their render objects, recomputes their cached
// bounds (raster units) and adds the old bounds (when the node was drawn last frame) and the new
// bounds (when it is visible) to the dirty list of the surface the node draws into, so that the
// render pass repaints only those areas. A bitmap node whose pixels alone changed invalidates only
// its changed rectangle. Subtrees without change marks are skipped whole. It is the only place that
// clears the change bits and `drawn`. Main thread only.
class DirtyPass {
public:
    // Node flag bits read and cleared here besides SObject's redraw marks (0x1 the node changed, 0x2
    // a descendant changed), drawn (0x8), visible (0x10) and is-mask (0x200).
    static constexpr uint32_t kSurfaceAreaChanged = 0x40000;
    static constexpr uint32_t kContentChanged = 0x100000;
    static constexpr uint32_t kChangedThisFrame = SObject::kChangedThisFrame;
    static constexpr uint32_t kBitmapPixelsChanged = 0x8000000;
    static constexpr uint32_t kWalkSubtree = 0x20000000;
    // Bits the pass hands down to the children besides the parent's changes.
    static constexpr uint32_t kInheritedInvisible = 0x20000;
    static constexpr uint32_t kInheritedInMaskOrClip = 0x4000000;

    // Runs over node and its subtree with the parent's context and the parent's inherited bits.
    static void invalidateTree(SObject* node, const RenderContext& parent, uint32_t inherited);
    // Runs over the whole tree of the display list, the root under the stage matrix.
    static void invalidateDisplayList(DisplayList& displayList);
};

} // namespace tapestry
