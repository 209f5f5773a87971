#pragma once

#include "runtime/display/Affine2D.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class DisplaySurface;
class SObject;

// The matrix and bounds queries of display nodes: the render context of a node's parent chain, the
// matrix from a node's twips to its display list's device space (raster units), the transform
// properties the script side reads (concatenated matrix and colour transform, pixel bounds), global
// bounds, and the bounds the dirty pass caches on each node. A node outside any display list has no
// stage matrix above it: its chain ends in the identity. Of the cached surfaces above a node only
// their origins enter (scrollOffsetSum); their compositing, content and filter matrices and the 3-D
// scales do not, so a node below a cached, scrolled or 3-D ancestor is placed as if drawn directly
// (global bounds alone go through a 3-D ancestor's placement and perspective).
// Main thread only.
class NodeMatrices {
public:
    // The context of the node's parent chain (identity colour transform and empty blend stack to
    // start with). False when a point is given and falls outside a surface on the way.
    static bool parentRenderContext(SObject* node, RenderContext& out, SPOINT* point, bool withSurfaceMatrices);
    // Extends context by node and its ancestors, the root first: the display list's root contributes
    // the stage matrix (and 1 / display scale with withDisplayScale), every other node its matrix and
    // colour transform.
    static bool accumulateParentContext(SObject* node, RenderContext& context, SPOINT* point, bool withDisplayScale);
    // The context from start's coordinates up to the device space of node's display list: the matrices
    // of start's ancestors from its parent up to the root, then the stage matrix.
    static void concatenatedMatrixTo(SObject* node, SObject* start, RenderContext& out, bool useSurfaceContentMatrix,
        bool useFilterMatrix, bool useCacheMatrix, bool withDisplayScale);
    // The cache-as-bitmap matrix of the node's cache surface when that surface draws in cache mode;
    // null while cached surfaces are not built.
    static const MATRIX* getCacheAsBitmapMatrix(const SObject* node);
    // The node's twips into its parent's twips in doubles: its matrix, after its scroll rectangle's
    // offset when it has one (the content at the scroll position shows at the node's origin).
    static Affine2D placement(const SObject* node);
    // The node's matrix to device space in pixels: a to d times 20 / s and the translations times 20
    // divided by s (truncated), s being the supersample factor. relativeToStage 1 removes the stage
    // matrix (taken in the same units) again.
    static void getConcatenatedMatrix(SObject* node, FloatMatrix& out, bool relativeToStage);
    // The parent chain's colour transform combined with the node's own.
    static void getConcatenatedColorTransform(SObject* node, ColorTransform& out);
    // The pixel rectangle covered by the node's drawing content (its stroke bounds) and its children,
    // {0, 0, 0, 0} when there is nothing.
    static void getPixelBounds(SObject* node, SRECT& out);
    // The bounds of the node and its subtree: in its parent's coordinates (toStage 0), or in device
    // space (toStage 1). A 3-D node's placement is its 3-D record's: in its parent's space its
    // content's corners through the record's matrix, on the device through its perspective. Flat
    // content inside a 3-D node shows on the device through that node's plane.
    static void getGlobalBounds(SObject* node, SRECT& out, bool toStage, int32_t flags, bool withDisplayScale);
    // The sum of the origins of the enabled cache surfaces above the node (raster units), up to the
    // display list's root and ending after a 3-D ancestor: where the node's surface draws it.
    static void scrollOffsetSum(SObject* node, SPOINT& out);
    // A stage point in the pixels of the surface the node draws into: unchanged (nothing asks for it
    // yet, so the surfaces' origins and 3-D ancestors are not applied).
    static void stageToPixelPoint(SObject* node, SPOINT& point);

    // The node's own content bounds (with strokes) under the matrix, stored as its cached bounds.
    static void updateBoundsCache(SObject* node, MATRIX& matrix);
    // The surface the node's children draw into: its cache surface when that one is active, else the
    // surface the node itself draws into.
    static DisplaySurface* activeSurface(const SObject* node);
    // The stage scale a surface's filters and cache-as-bitmap matrices work at: the device scale of
    // the surface's display list, (1, 1) without a list or a raster.
    static FilterScale stageScale(const DisplaySurface* surface);
    // The supersample factor of the node's display list (that list's raster), 2 outside any list.
    static int32_t supersampleFactor(const SObject* node);
};

} // namespace tapestry
