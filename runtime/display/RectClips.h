#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
class SObject;
struct RenderContext;

// The software renderer's shortcuts for axis-aligned rectangles, read from the nodes' edge lists: a
// rectangle is two straight vertical edges (the builders drop horizontal ones). Clips that are all
// rectangles resolve to one pixel rectangle, and a node made only of solid rectangles is written
// straight into a target that has a drawing interface instead of going through the scanline core.
class RectClips {
public:
    // Solid rectangles drawn directly per node.
    static constexpr int32_t kMaxDirectRects = 16;

    // Whether every clip that applies to the node under the clip fill `layer` (clip layers, masks;
    // none for a layer of null or the clip chain's end) is a plain rectangle. With a rectangle in
    // pixels, an empty one takes the clips' intersection and a set one is intersected with it; the
    // answer is then also whether it stays non-empty. acceptSiblingClips also looks for the producer
    // of a clip fill among the clip layers that precede a node's ancestors.
    static int findRectClip(SObject* node, const RRaster& raster, RColor* layer, SRECT* rect, bool acceptSiblingClips);
    // Unites into rect (raster units) the rectangle of every node of the subtree that has edges; 1
    // when each of them holds exactly one rectangle pair. exact is cleared when a rectangle neither
    // holds nor lies within what was gathered before, and set again when one holds it all.
    static int rectFromClipEdges(const SObject* node, int32_t& exact, SRECT& rect);
    // Adds the bounds of every edge of the subtree (curves by their control-point boxes).
    static void unionEdgeBounds(const SObject* node, SRECT& rect);
    // Draws a node whose edges are at most 16 solid rectangles with the target's rectangle fill; 1
    // when the node was drawn, 0 when the rasterizer must draw it.
    static int fillSolidRects(SObject* node, RRaster& raster, RColor* layer, const RenderContext& context);
};

} // namespace tapestry
