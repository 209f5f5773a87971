#include "runtime/render/gpu/GLRenderTextureTarget.h"

namespace tapestry {

GLRenderTextureTarget::GLRenderTextureTarget(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags)
    : GLRenderTexture(context, width, height, flags)
{
}

bool GLRenderTextureTarget::begin(GLRenderer& renderer, bool colourOnly, int32_t reserved)
{
    m_colourOnly = colourOnly;
    return RenderTarget::begin(renderer, colourOnly, reserved);
}

bool GLRenderTextureTarget::activate(GLRenderer& renderer)
{
    if (!beginRender(nullptr, m_colourOnly))
        return false;
    return RenderTarget::activate(renderer);
}

bool GLRenderTextureTarget::end(GLRenderer&)
{
    // Only what lies inside the current clip (the whole target without one) is resolved.
    const SRECT clip = currentClip();
    endRender(&clip);
    return true;
}

} // namespace tapestry
