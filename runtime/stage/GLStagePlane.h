#pragma once

#include "runtime/render/gpu/GLBlitProgram.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLTexturePlane.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class SystemVideoPlane;

// A stage plane shown by a GL display: the display's GL video plane, placed through the stage plane
// (its site: the stage plane keeps the placement), the stage plane's picture copied into the GL
// plane's frame texture and composited as the display's video layer under the stage with the plane
// blit. The view makes one for the plane it shows on a GL display and deletes it before the plane or
// the display.
class GLStagePlane final : public GLVideoLayer, public BlitPlane {
public:
    // Makes the display's GL plane and becomes the display's video layer.
    GLStagePlane(GLDisplayContext& context, SystemVideoPlane& plane);
    // Leaves the display's video layer (when it still is the layer) and deletes the GL plane.
    ~GLStagePlane() override;
    GLStagePlane(const GLStagePlane&) = delete;
    GLStagePlane& operator=(const GLStagePlane&) = delete;

    SystemVideoPlane& plane() const { return m_plane; }
    GLDisplayContext& context() const { return m_context; }
    displaygl::GLVideoPlane* glPlane() const { return m_glPlane.get(); }
    // Copies the stage plane's picture into the frame texture when it is a new one (the frame
    // texture takes the picture's size); true when one was copied. No picture empties the GL plane.
    bool takePicture();

    // The stage plane shows its picture (its player reported playback) and the rectangle it shows it in.
    bool isShowingFrame() const;
    SRECT shownRect() const;

    // ---- GLVideoLayer ----
    // A picture arrived since the layer was last drawn.
    bool changed() const override { return m_changed; }
    SRECT rect() const override { return shownRect(); }
    // Draws the current frame over the plane's destination without blending and without writing
    // depth; false without a frame shown or when the blit failed.
    bool drawLayerTexture(GLDisplayContext& context) override;

    // ---- BlitPlane ----
    void rectangles(float destination[4], float source[4]) override;
    void clearNewFrame() override { m_changed = false; }
    int32_t prepareFrame(const float destination[4]) override;
    bool bindTexture(int32_t& type, float& scaleU, float& scaleV) override;
    void unbindTexture() override { }
    void drawn(const float destination[4]) override;

private:
    GLDisplayContext& m_context;
    SystemVideoPlane& m_plane;
    std::unique_ptr<displaygl::GLVideoPlane> m_glPlane;
    uint32_t m_pictureSerial = 0;
    bool m_pictureTaken = false;
    bool m_changed = false;
};

} // namespace tapestry
