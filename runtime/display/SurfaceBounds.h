#pragma once

namespace tapestry {

class SObject;
struct MATRIX;
struct SRECT;

// The first step of a frame for cached nodes: the bounds walk that lays out the content and filter
// bounds of every surface it meets (DisplaySurface::setBounds) and answers the bounds of the subtree
// in raster units. Nodes with a 3-D transform are drawn directly and are walked as flat nodes. Main
// thread only.
class SurfaceBounds {
public:
    // Walks node under parentMatrix (its parent's space into raster units). out, when given, receives
    // the union of its bounds and the subtree's; with filterMatrix, filterOut receives the bounds
    // under that matrix. A node with a cache-as-bitmap matrix lays out in the matrix's own space
    // and hands back its bounds taken to the device. A node without a surface that is a mask, or
    // whose filters are disabled, adds nothing.
    static void calcSurfaceBounds(
        SObject* node, const MATRIX& parentMatrix, SRECT* out, const MATRIX* filterMatrix, SRECT* filterOut);
};

} // namespace tapestry
