#pragma once

namespace tapestry {

class DisplayList;
class IGPUCompositing;
class RRaster;
class SObject;
struct NearSearch;
struct SPOINT;
struct SRECT;

// What the stage's render driver asks of the code that walks and draws the display tree, which lives
// above the movie library: the bounds pass over the whole tree and the drawing of the tree into the
// raster a render pass has prepared, and the stage bounds of subtrees that button bounds need. A display
// list without one draws only its background.
class DisplayRenderer {
public:
    virtual ~DisplayRenderer() = default;

    // Brings the cached bounds of every node of the list's tree up to date under the stage matrix.
    virtual void updateBounds(DisplayList& displayList) = 0;
    // Draws the list's tree into the raster, which is attached to the stage's pixels with its clip set
    // to the rectangles being painted.
    virtual void renderTree(DisplayList& displayList, RRaster& raster) = 0;

    // The bounds of the node and its subtree in the device space of its display list.
    virtual void globalBounds(SObject& node, SRECT& out) = 0;

    // Offers the list's tree to the compositing interface of the GPU texture the stage is drawn into:
    // true when the whole tree, under the identity colour transform, can be drawn straight into that
    // texture. The base never can.
    virtual bool offerToCompositor(DisplayList& /*displayList*/, IGPUCompositing& /*compositor*/) { return false; }

    // The node of the list's tree that takes pointer input at the point (raster units), or null; the
    // search, when given, collects the nearest candidate within its radii. The base finds none.
    virtual SObject* findMouseTarget(DisplayList& /*displayList*/, const SPOINT& /*point*/, NearSearch* /*search*/)
    {
        return nullptr;
    }
    // The last node of the list's tree whose shape holds the point (raster units), or null. The base
    // finds none.
    virtual SObject* hitTestPoint(DisplayList& /*displayList*/, const SPOINT& /*point*/) { return nullptr; }
};

} // namespace tapestry
