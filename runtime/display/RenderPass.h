#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class IGPUCompositing;
class RColor;
class RRaster;
class SObject;
struct ColorTransform;
struct RenderContext;
struct Scale9Mapping;

// The walk of one frame over the display tree below the display list's entry: each node extends the
// render context of its parent and hands its render objects to the raster of its surface (or draws
// through the GPU renderer). Clipping in the raster works by layers: a clip fill added to the raster
// opens a clip region, and shapes added with that fill as their layer are painted only inside it.
// Every operation passes the innermost clip fill down as `layer` (null, or the clip chain's end, for
// none). Subtrees and clip brackets whose bounds miss the raster's dirty area are skipped whole.
// Main thread only.
class RenderPass {
public:
    // Draws the node (when it meets the dirty area and surfaceOnly is false) and walks its children.
    // textCanvas is a canvas for device text (or null), scale9 the scale-9 mapping the node is drawn
    // with. The player's abort flag stops the walk after the node that raised it.
    static void render(SObject* node, RRaster& raster, RenderContext& context, RColor* layer, void* textCanvas,
        Scale9Mapping* scale9, bool surfaceOnly);
    // One child of a node drawn under its parent's context: invisible children and masks are skipped,
    // a mask of the child opens a clip, and a blend level is pushed for blended children.
    static void renderChild(SObject* child, RRaster& raster, const RenderContext& parentContext, RColor* layer,
        void* textCanvas, Scale9Mapping* scale9, bool surfaceOnly);
    // A clip layer and the siblings it clips (up to its clip depth); answers the sibling to continue
    // with: the first one deeper than the clip depth (null at the end), or the next sibling when the
    // layer does not clip.
    static SObject* renderClipBracket(SObject* clipLayer, RRaster& raster, const RenderContext& context, RColor* layer,
        void* textCanvas, bool surfaceOnly);
    // Opens a clip for node made of mask and its descendants (under context, or else under the mask's
    // place in the tree); layer becomes the new clip fill.
    static void applyMask(SObject* node, RRaster& raster, SObject* mask, RColor*& layer, const RenderContext* context);
    // Builds the edges of the node and its descendants for a mask, every one under the clip fill with
    // the non-zero rule, and adds them to the raster without fills.
    static void buildMaskEdges(SObject* node, RRaster& raster, RenderContext& context, RColor* clipFill);
    // The bounds of the subtree under the context (raster units); 0 when it cannot be bounded.
    static int boundsInContext(SObject* node, const RenderContext& context, SRECT& out);
    // After the raster was painted with clips open: the clip edges that apply to the node are added
    // again (clip layers before it and its ancestors, and their masks).
    static void restoreClipLayers(SObject* node, RRaster& raster);
    // Adds copies of the edges of the subtree to the raster as edges only, keeping them on the nodes'
    // clip-edge lists.
    static void copyClipEdgesToRaster(SObject* node, RRaster& raster);
    // Paints what the raster holds and, under a clip, adds the clip edges again when they were painted.
    static void paintAndRestoreClips(SObject* node, RRaster& raster, RColor* layer);
    // Offers the subtree to a target that composites nodes itself; 1 when every node was accepted.
    // usesOwnTransform becomes 1 when a node was handed its own colour transform (a blend mode).
    static int offerToCompositor(
        SObject* node, int32_t& usesOwnTransform, IGPUCompositing* compositor, const ColorTransform& accumulated);
};

} // namespace tapestry
