#pragma once

#include "runtime/display/RenderObjectBuilder.h"

#include <cstdint>

namespace tapestry {

class CorePlayer;
class RColor;
class RRaster;
class SObject;
struct REdge;
struct RenderContext;
struct SPOINT;
struct SRECT;

// Video nodes (kind 10): the frame the node shows is decoded into its frame store
// (VideoFrameDecoding) and drawn as a clipped, unsmoothed bitmap fill over the video rectangle;
// frames that live in hardware surfaces are looked up by renderVideo, and a punch-through hole lets a
// video plane behind the stage show (addVideoHole). Main thread only.
class VideoRendering {
public:
    // The builder's kind 10 (only with a GPU renderer or while the node has no fills, and only with a
    // frame store): the decode step, then the frame drawn over the video rectangle.
    static int32_t buildRenderObjects(const RenderObjectBuilder::BuildRequest& request);
    // drawMode 0 only looks up the sources (answers 1); drawMode 1 answers 1 when a hardware frame was
    // drawn or a frame source shows the video, else 0.
    static int32_t renderVideo(SObject* node, RRaster& raster, RenderContext& context, RColor* layer, int32_t drawMode);
    // Replaces the node's video hole: a punch-through fill over the rectangle (twips) under the
    // context, added to the raster with the layer.
    static void addVideoHole(SObject* node, RRaster& raster, RenderContext& context, RColor* layer, const SRECT& rect);
    // One side of a hole: oriented top to bottom, horizontal sides kept, the non-zero rule.
    static REdge* addHoleEdge(const SPOINT& from, const SPOINT& to, RColor* fill, REdge** head, CorePlayer* player);
};

} // namespace tapestry
