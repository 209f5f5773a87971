/*
 * Holds two process-wide tables as function-local statics, built on first call and returned by
 * reference, and a buildRenderObjects that just answers 0.
 */
#include "runtime/render/raster/display/RenderObjectBuilder.h"

namespace tapestry {

RenderObjectBuilder::Hooks& RenderObjectBuilder::hooks()
{
    static Hooks installed;
    return installed;
}

RenderObjectBuilder::GpuShapeDecoders& RenderObjectBuilder::gpuShapeDecoders()
{
    static GpuShapeDecoders installed;
    return installed;
}

int32_t RenderObjectBuilder::buildRenderObjects(SObject*, RenderContext&, const Scale9Mapping*, bool, bool) { return 0; }

} // namespace tapestry
