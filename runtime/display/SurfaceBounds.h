#pragma once

namespace tapestry {

class SObject;
struct MATRIX;
struct Matrix4x4;
struct PerspectiveRecord;
struct SPOINT;
struct SRECT;

// The first step of a frame for cached nodes: the bounds walk that lays out the content and filter
// bounds of every surface it meets (DisplaySurface::setBounds) and answers the bounds of the subtree
// in raster units. A node with a 3-D transform lays out its 3-D record (layout3DSurface). Main thread
// only.
class SurfaceBounds {
public:
    // Walks node under parentMatrix (its parent's space into raster units). out, when given, receives
    // the union of its bounds and the subtree's; with filterMatrix, filterOut receives the bounds
    // under that matrix. A node with a cache-as-bitmap matrix lays out in the matrix's own space
    // and hands back its bounds taken to the device. A masked node's bounds stop at its mask's
    // device bounds (not for a mask drawn through a surface of its own, nor under a filter matrix). A
    // node without a surface that is a mask, or whose filters are disabled, adds nothing.
    // contentOffset (raster units, or null for none) is what the scroll rectangles above the node
    // move its content by; a node whose surface scrolls adds its scroll position (on the device, in
    // whole pixels) for its subtree, and a 3-D subtree's projection is moved back by it.
    static void calcSurfaceBounds(SObject* node, const MATRIX& parentMatrix, SRECT* out, const MATRIX* filterMatrix,
        SRECT* filterOut, const SPOINT* contentOffset = nullptr);

    // The 3-D layout of a node whose surface has a 3-D record, under parentMatrix (its parent's
    // space into raster units of the target it draws into) and, inside a 3-D subtree, its 3-D
    // parent's working matrix (null at the top of the subtree), seen through the projection. The
    // record's working matrix takes the node's twips into the eye space of the projection (device
    // units, the flat plane at the focal length): at the top of a subtree the parent's device
    // placement, the projection centre moved to the origin and the plane pushed to the focal length.
    // The node's content is laid out flat in its surface (content bounds in raster units at the
    // supersample factor, grown by two pixels on each side) and the surface's rectangle (its filter
    // bounds) projected for drawing; a node with 3-D children makes every child 3-D and lays each
    // out in turn. The record's kind and layout bounds are set; out, when given, receives the
    // projected bounds of the subtree (not for a mask or a node whose filters are off). At the top of
    // a subtree the parent's placement is moved back by contentOffset (the scroll of the surfaces
    // above, raster units) when given.
    static void layout3DSurface(SObject* node, const MATRIX& parentMatrix, SRECT* out, const Matrix4x4* parentWorking,
        PerspectiveRecord* projection, const SPOINT* contentOffset = nullptr);

    // Adds to bounds the device bounds (raster units of the node's display list) of node and its
    // subtree, node's matrix followed by matrix. A node with an active 3-D surface under a
    // perspective is taken through that perspective with its flat content: the corners of its own and
    // its 2-D descendants' bounds, projected onto the stage and mapped through the stage matrix (a
    // 3-D container's own content flat under matrix, its 3-D children projected). False when part
    // of the subtree cannot be bounded (a corner at or behind the eye).
    static bool calcDeviceBounds(SObject* node, const MATRIX& matrix, SRECT& bounds);

    // Adds the bounds (twips) of node's own content and its 2-D descendants under matrix (the node's
    // space); the 3-D descendants are left to their own projection.
    static void flatLocalBounds(SObject* node, const MATRIX& matrix, SRECT& out);
    // Adds the device bounds of a rectangle of a 3-D node's twips as its plane shows it: the corners
    // projected onto the stage (pixels), in twips through the stage matrix. False when a corner
    // cannot be projected.
    static bool projectedDeviceBounds(SObject* node, const SRECT& local, SRECT& bounds);
};

} // namespace tapestry
