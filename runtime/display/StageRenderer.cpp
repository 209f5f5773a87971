/*
 * Carries out a stage's drawing, bounds and point queries by handing a display list's root object
 * to the pass that does the work. Drawing and both point queries first fill a render context with
 * what lies above the root, so the pass starts under the stage matrix. Everything they need is
 * local to the call, and results come back through the return value or an out parameter.
 */
#include "runtime/display/StageRenderer.h"

#include "runtime/display/DirtyPass.h"
#include "runtime/display/HitTesting.h"
#include "runtime/display/MovieTextField.h"
#include "runtime/display/MovieVideoDecoder.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/text/TextCanvas.h"

namespace tapestry {

void StageRenderer::updateBounds(DisplayList& displayList) { DirtyPass::invalidateDisplayList(displayList); }

void StageRenderer::renderTree(DisplayList& displayList, RRaster& raster)
{
    SObject* root = displayList.getRoot();
    if (!root)
        return;
    // The root's children are placed under the stage matrix.
    RenderContext context;
    NodeMatrices::accumulateParentContext(root, context, nullptr, false);
    // Device-font text fields draw straight onto the target's pixels.
    RasterTarget* target = raster.target;
    // The canvas may use the pixels directly only when the target has a base address and no pixel
    // buffer behind it. It is built even for a null target, but the render pass then receives null
    // in its place.
    TargetTextCanvas canvas(target, target && target->baseAddress() && !target->hasPixelBufferBacking());
    RenderPass::render(root, raster, context, nullptr, target ? &canvas : nullptr, nullptr, false);
}

bool StageRenderer::offerToCompositor(DisplayList& displayList, IGPUCompositing& compositor)
{
    SObject* root = displayList.getRoot();
    // An empty list and one with a GPU interface both answer true without running the pass.
    if (!root || displayList.getGPUInterface())
        return true;
    int32_t usesOwnTransform = 0;
    // Only a result of exactly 1 counts as accepted. The own-transform value the pass receives is
    // dropped here.
    return RenderPass::offerToCompositor(root, usesOwnTransform, &compositor, ColorTransform::identity()) == 1;
}

PlacedNodeMakers StageRenderer::placedNodeMakers() { return { &MovieTextField::create, &attachMovieVideoDecoder }; }

void StageRenderer::globalBounds(SObject& node, SRECT& out)
{
    NodeMatrices::getGlobalBounds(&node, out, true, 1, false);
}

namespace {

// The list's root and the context above it (the stage matrix); false without a root.
bool rootContext(DisplayList& displayList, SObject*& root, RenderContext& context)
{
    root = displayList.getRoot();
    if (!root)
        return false;
    NodeMatrices::parentRenderContext(root, context, nullptr, false);
    return true;
}

} // namespace

SObject* StageRenderer::findMouseTarget(DisplayList& displayList, const SPOINT& point, NearSearch* search)
{
    SObject* root = nullptr;
    RenderContext context;
    SObject* target = nullptr;
    // Without a root the search is skipped and the target stays null, so callers see the same
    // answer as for a miss.
    if (rootContext(displayList, root, context))
        HitTesting::findMouseTarget(root, target, context, nullptr, point, point, search, false, false);
    return target;
}

SObject* StageRenderer::hitTestPoint(DisplayList& displayList, const SPOINT& point)
{
    SObject* root = nullptr;
    RenderContext context;
    SObject* hit = nullptr;
    if (rootContext(displayList, root, context))
        HitTesting::hitTest(root, hit, context, nullptr, point, point, nullptr, false, 0, nullptr);
    return hit;
}

} // namespace tapestry
