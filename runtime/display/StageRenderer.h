#pragma once

#include "runtime/movie/DisplayRenderer.h"
#include "runtime/player/PlacedNodeMakers.h"

namespace tapestry {

// The renderer a stage's render driver draws the display tree with: the dirty pass brings the
// bounds up to date and repaints what changed, and the render pass draws the tree from the root under
// the stage matrix. It keeps no state: one instance may serve every display list.
class StageRenderer final : public DisplayRenderer {
public:
    void updateBounds(DisplayList& displayList) override;
    void renderTree(DisplayList& displayList, RRaster& raster) override;
    void globalBounds(SObject& node, SRECT& out) override;
    // With the stage's GPU renderer the tree is always drawn straight; otherwise the render pass
    // offers it from the root.
    bool offerToCompositor(DisplayList& displayList, IGPUCompositing& compositor) override;
    // The mouse target and the hit test of HitTesting from the list's root under the stage matrix.
    SObject* findMouseTarget(DisplayList& displayList, const SPOINT& point, NearSearch* search) override;
    SObject* hitTestPoint(DisplayList& displayList, const SPOINT& point) override;

    // The makers a player's placed nodes get their parts from: an edit-text node's field
    // (MovieTextField) and a video node's decoder (MovieVideoDecoder).
    static PlacedNodeMakers placedNodeMakers();
};

} // namespace tapestry
