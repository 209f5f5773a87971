/*
 * Entry points for drawing and measuring a whole display list, each handing its work to the dirty
 * pass, the render pass or the node matrices. The hooks for static text, edit text and video are
 * installed separately, and renderTree does not install them itself.
 */
#include "runtime/render/display/StageRenderer.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/render/display/DirtyPass.h"
#include "runtime/render/display/EditTextRendering.h"
#include "runtime/render/display/NodeMatrices.h"
#include "runtime/render/display/RenderPass.h"
#include "runtime/render/display/StaticTextRenderer.h"
#include "runtime/render/display/VideoRendering.h"
#include "runtime/render/raster/RenderContext.h"

#include <mutex>

namespace tapestry {

void StageRenderer::updateBounds(DisplayList& displayList) { DirtyPass::invalidateDisplayList(displayList); }

void StageRenderer::renderTree(DisplayList& displayList, RRaster& raster)
{
    SObject* root = displayList.getRoot();
    if (!root)
        return;
    // The root's children are placed under the stage matrix.
    RenderContext context;
    // The context must be filled before the render call, which takes the root's placement from it.
    NodeMatrices::accumulateParentContext(root, context, nullptr, false);
    RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
}

void StageRenderer::installRendererHooks()
{
    static std::once_flag once;
    // The flag is shared by the whole process, so repeated or concurrent calls install the hooks
    // once.
    std::call_once(once, [] {
        StaticTextRenderer::install();
        EditTextRendering::installHooks();
        VideoRendering::installHooks();
    });
}

void StageRenderer::globalBounds(SObject& node, SRECT& out)
{
    NodeMatrices::getGlobalBounds(&node, out, true, 1, false);
}

} // namespace tapestry
