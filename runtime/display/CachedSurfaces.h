#pragma once

#include <cstdint>

namespace tapestry {

class RColor;
struct REdge;
class RRaster;
class SObject;
struct Scale9Mapping;
struct SRECT;
struct RenderContext;

// Display nodes drawn through a cached surface of their own (cache as bitmap, filters, a scroll
// rectangle, an opaque background): the layout step of the dirty pass, the update that draws the
// node's changed areas into the surface's bitmap and runs its filters, and the compositing of the
// bitmap into the target being drawn (a 1:1 copy, or a bitmap-filled rectangle; a 3-D node's flat
// bitmap as its projected polygon, through a perspective fill or the GPU's projective lookup), on the
// software raster and through the GPU renderer (the 3-D children of a 3-D node are planes of their
// own in the same target; those of a 3-D container, whose filters or blend mode apply to them all,
// are planes in its bitmap beside its own content, drawn flat in its parent's space, and the bitmap
// is composited flat); a node whose surface is disabled (refused for size, a 3-D node out of view,
// an export or a render-root draw) is drawn directly over its opaque background.
class CachedSurfaces {
public:
    // The node's surface asks for a surface mode and the node is not a clip layer.
    static bool requestsSurfaceMode(const SObject* node);
    // The node or a node above it asks for its surface to cache it as a bitmap: text drawn there
    // goes into a cached bitmap, and draws its glyphs from their shapes.
    static bool cachedAsBitmapOnChain(const SObject* node);

    // The dirty pass's step for a node with a requested surface mode, after the node's context was
    // made: lays the surface out (the context's matrix becomes the one for drawing the node's
    // content into its surface, its colour transform the surface's content transform), moves what
    // a scroll shifted, and tells the pass how to go on.
    struct Layout {
        // Nothing below the node needs the pass this frame.
        bool done = false;
        // The surface is redrawn whole: the subtree's own changed areas need not be marked.
        bool redrew = false;
    };
    static Layout layoutNode(SObject* node, RenderContext& context, uint32_t inherited);
    // After the node's subtree: the surface's changed rectangles reach its parent target.
    static void finishNode(SObject* node, uint32_t inherited);

    // Draws the surface's changed rectangles (and runs its filters); true when anything was drawn.
    // The scale-9 mapping in force for the node (its own grid's, or its parent's), when given, maps
    // its content into the bitmap as it maps it onto the target (not with a cache-as-bitmap matrix).
    // The clip chain the node is drawn under, when given, may already hold its mask: the mask then
    // clips the surface where it is composited and is not drawn into the bitmap again.
    static bool updateSurface(SObject* node, RRaster& target, const RenderContext& context,
        const Scale9Mapping* scale9 = nullptr, const RColor* clipChain = nullptr);
    // Whether a fill of the mask's node, or of a node below it, is one of the clip fills of the chain
    // (linked from the innermost; null or the chain's end holds none).
    static bool isMaskInClipChain(const SObject* mask, const RColor* clipChain);
    // The render pass's step for a node with a requested surface mode under its context: updates
    // and composites the surface into the raster. False when the surface is disabled: the caller
    // then draws the node's content itself with the context (placed by the scroll offset) and the
    // layer (the scroll clip, when the surface has a scroll rectangle).
    static bool drawCachedSurface(
        SObject* node, RRaster& raster, RenderContext& context, RColor*& layer, const Scale9Mapping* scale9 = nullptr);

    // A mask's node drawn as a projected plane masks where its plane falls: its polygon, taken from
    // where it was laid out into the space of the context the mask is built under, is added to the
    // raster under the clip fill (non-zero rule; the edges are kept until the mask is built again) or, on the
    // GPU, drawn into the mask being built; 3-D children projected on their own add their planes.
    // False, and nothing done, for a node that is not drawn as a plane.
    static bool addPlaneToMask(SObject* node, RRaster& raster, RenderContext& context, RColor* clipFill);
    // The polygon edges a node drawn as a projected plane was last added to a mask with, when they
    // clip with the given clip fill (the mask's current one); null otherwise.
    static const REdge* planeMaskEdges(const SObject* node, const RColor* clipFill);

    // Whether the node's enabled surface is masked by its mask's cached bitmap (its alpha) rather
    // than by the mask drawn as a clip.
    static bool masksByAlpha(const SObject* node);
    // After the raster was painted in the middle of a frame: the scroll clip of a node drawn directly
    // inside its scroll rectangle (its surface disabled) is added to the raster again.
    static void addScrollClip(SObject* node, RRaster& raster);

    // A changed rectangle of the stage (raster units) over the node: taken into the space of the
    // surface the node draws into (less the origin of each enabled surface above it) and added to
    // that surface's changed rectangles; the node is invalidated.
    static void invalidateThroughSurfaces(SObject* node, const SRECT& stageRect);
    // Brings the surface of a node with a cache-as-bitmap matrix up to date now, outside the frame's
    // walk (a mask, if any, must be an ancestor): its bounds, the dirty pass over it and the update.
    // False when the node does not qualify or nothing was drawn.
    static bool redrawSurfaceNow(SObject* node, RRaster& raster);
};

} // namespace tapestry
