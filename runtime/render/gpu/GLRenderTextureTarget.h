#pragma once

#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GLTextureBuffer.h"

#include <cstdint>

namespace tapestry {

// A GL render texture the renderer can draw into: the display's screen texture (kind 1, so that a
// frame beginning on it may clear the whole screen directly) or the GPU pixel buffer of a bitmap
// or a cached surface (kind 0). begin remembers whether only colour is drawn; activate starts
// rendering into the texture with it and end finishes, resolving inside the current clip.
class GLRenderTextureTarget final : public GLRenderTexture, public RenderTarget {
public:
    GLRenderTextureTarget(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags);

    bool begin(GLRenderer& renderer, bool colourOnly, int32_t reserved) override;
    bool activate(GLRenderer& renderer) override;
    bool end(GLRenderer& renderer) override;
    int32_t width() const override { return GLRenderTexture::width(); }
    int32_t height() const override { return GLRenderTexture::height(); }
    int32_t kind() const override { return (flags() & kBufferScreen) ? 1 : 0; }
    // Beside its drawing interface the buffer offers the target the renderer draws into it through.
    PixelBufferInterface* auxInterface() const override
    {
        return static_cast<RenderTarget*>(const_cast<GLRenderTextureTarget*>(this));
    }

private:
    bool m_colourOnly = false;
};

} // namespace tapestry
