#pragma once

#include "runtime/render/raster/BlendLayerStack.h"
#include "runtime/render/raster/PlacedTransform.h"

namespace tapestry {

class TempAlloc;

// What a display node is drawn with: the matrix from the node's twips to the target's device space,
// the colour transform and the blend stack of the path from the root. The display walks copy the
// context of a parent and extend the copy for each child; copies are deep (the blend stack's
// colour-transform entries are copied, not shared).
struct RenderContext : PlacedTransform {
    BlendStack blendStack;

    // The identity matrix (fixed form), the identity colour transform and an empty blend stack.
    RenderContext();
    RenderContext(const RenderContext& other);
    // A copy whose blend-stack entries come from the render pass's allocator when it has room.
    RenderContext(const RenderContext& other, TempAlloc* allocator);
    RenderContext& operator=(const RenderContext& other);

    // Extends the context by a node's transform: the matrix becomes the node's matrix followed by the
    // context's (MATRIX::concat, which may turn either into float form); with a colour transform the
    // context's transform becomes itself applied after the given one.
    void concat(MATRIX& matrix, const ColorTransform* colorTransform);
};

} // namespace tapestry
