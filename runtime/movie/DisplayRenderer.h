#pragma once

namespace tapestry {

class DisplayList;
class RRaster;

// What the stage's render driver asks of the code that walks and draws the display tree, which lives
// above the movie library: the bounds pass over the whole tree and the drawing of the tree into the
// raster a render pass has prepared. A display list without one draws only its background.
class DisplayRenderer {
public:
    virtual ~DisplayRenderer() = default;

    // Brings the cached bounds of every node of the list's tree up to date under the stage matrix.
    virtual void updateBounds(DisplayList& displayList) = 0;
    // Draws the list's tree into the raster, which is attached to the stage's pixels with its clip set
    // to the rectangles being painted.
    virtual void renderTree(DisplayList& displayList, RRaster& raster) = 0;
};

} // namespace tapestry
