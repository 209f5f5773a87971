#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GLBlitProgram.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class GLDisplayContext;
class Stage3DImage;

// A Stage3D layer's copy of its back buffer composited by a GL display under the stage: the copy
// uploaded into a texture of its own whenever it changed, drawn one to one at the layer's rectangle
// with the plane blit. The display owns it and deletes its texture while its GL context is current.
class GLStage3DImageLayer final : public BlitPlane {
public:
    explicit GLStage3DImageLayer(std::shared_ptr<Stage3DImage> image);
    ~GLStage3DImageLayer() override;
    GLStage3DImageLayer(const GLStage3DImageLayer&) = delete;
    GLStage3DImageLayer& operator=(const GLStage3DImageLayer&) = delete;

    Stage3DImage* image() const { return m_image.get(); }
    // The layer has a copy to composite.
    bool composes() const;
    // A copy arrived since the layer was last drawn.
    bool changed() const;
    // Draws the copy into the bound framebuffer; false when nothing was drawn.
    bool draw(GLDisplayContext& context);
    // Deletes the texture (the caller made the GL context current), or only forgets it.
    void releaseGL(bool deleteNames);

    // ---- BlitPlane ----
    void rectangles(float destination[4], float source[4]) override;
    void clearNewFrame() override { }
    int32_t prepareFrame(const float destination[4]) override;
    bool bindTexture(int32_t& type, float& scaleU, float& scaleV) override;
    void unbindTexture() override { }
    void drawn(const float destination[4]) override;

private:
    std::shared_ptr<Stage3DImage> m_image;
    GLuint m_texture = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_uploadedSerial = 0;
    uint32_t m_drawnSerial = 0;
    bool m_uploaded = false;
    bool m_drawnOnce = false;
};

} // namespace tapestry
