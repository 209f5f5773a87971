#pragma once

#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"

#include <cstdint>

namespace tapestry::testing {

// Paints one area of a display list's stage (in target pixels) over a white background, at factor
// subpixels a pixel: the stage's raster drawn into target, the root under the context its parent
// gives it.
inline void paintStageArea(DisplayList& stage, PixelBuffer& target, const SRECT& area, int32_t factor)
{
    RRaster& raster = *stage.raster();
    raster.attachTarget(&target, &area, factor);
    raster.setClipRects(&area, 1);
    raster.resetEdges();
    raster.addBackground(255, 255, 255, false, nullptr, 0);
    SObject* root = stage.getRoot();
    RenderContext context;
    NodeMatrices::parentRenderContext(root, context, nullptr, false);
    context.concat(root->matrix(), &root->colorTransform());
    RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
    raster.flushLayer();
}

// Paints one node alone over a white background into the whole target at factor subpixels a pixel,
// the node's twips scaled by scale into raster units. Not a stage's dirty pass: the node's device
// bounds are taken to be the whole target.
inline void paintNodeAlone(RRaster& raster, SObject* node, PixelBuffer& target, double scale, int32_t factor)
{
    SRECT area { 0, target.width(), 0, target.height() };
    raster.attachTarget(&target, &area, factor);
    raster.setClipRects(&area, 1);
    raster.resetEdges();
    raster.addBackground(255, 255, 255, false, nullptr, 0);
    RenderContext context;
    context.matrix.setFixedIdentity();
    context.matrix.setA(scale);
    context.matrix.setD(scale);
    node->setBoundsCache(SRECT { 0, target.width() * factor, 0, target.height() * factor });
    RenderPass::render(node, raster, context, nullptr, nullptr, nullptr, false);
    raster.flushLayer();
    node->freeRenderObjects();
}

} // namespace tapestry::testing
