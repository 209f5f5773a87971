#pragma once

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLRenderer.h"

#include <cstdint>

namespace tapestry {

// The GPU pixel buffer of a cached surface: a layer of the renderer (texture, framebuffer and
// depth-stencil buffer) that the surface's content is drawn into and that is composited from. It
// has no CPU pixels: locks fail. Its GL objects go with the renderer's GL state; the next update
// makes them again (`restore`) and redraws the surface whole.
class GLSurfaceBuffer final : public PixelBuffer, public RenderTargetOwner, public RendererObject {
public:
    GLSurfaceBuffer(GLRenderer& renderer, int32_t width, int32_t height);
    ~GLSurfaceBuffer() override;

    // Makes the GL objects when they are missing; true when they are in place.
    bool restore();
    bool hasTexture() const { return m_layer.texture() != 0; }
    GLRenderer* renderer() const { return m_renderer; }
    RenderLayer& layer() { return m_layer; }

    bool isValid() const override { return true; }
    int64_t byteSize() const override { return int64_t { width() } * height() * 4; }
    bool isFlipped() const override { return true; }
    RenderTarget* renderTarget(GLRenderer&) override { return &m_layer; }
    void releaseFromRenderer(GLRenderer* renderer, int32_t flag) override;

protected:
    bool platformLock() override { return false; }

private:
    GLRenderer* m_renderer;
    RenderLayer m_layer;
};

} // namespace tapestry
