#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GLBlitProgram.h"
#include "runtime/render/gpu/GLPlaneSite.h"
#include "runtime/render/gpu/GPUResource.h"
#include "runtime/render/gpu/OverlayTextureSet.h"
#include "runtime/render/gpu/VideoPlaneTexture.h"
#include "runtime/render/raster/SRECT.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tapestry {
class GLDisplayContext;
} // namespace tapestry

namespace tapestry::displaygl {

// A GL plane of frame textures: up to 24 slots of `VideoPlaneTexture`, one of them current, drawn
// into the plane's own render texture when the frame is not sampled as it is. The 3-D API shows its
// video textures through it. Player thread only (the frame textures lock themselves for the decoder).
class GLTexturePlane : public TextureRenderTarget {
public:
    static constexpr int32_t kSlots = 24;

    GLTexturePlane(GLDisplayContext& context, GLPlaneSite* site);
    // Releases every filled slot and the render texture's GL objects.
    ~GLTexturePlane() override;

    // A new frame texture in the slot (replacing one there); false for an index outside the slots.
    bool createFrameTexture(int32_t index, int32_t width, int32_t height);
    void deleteFrameTexture(int32_t index);
    void setCurrentIndex(int32_t index) { m_current = index; }
    // How many slots are in use, from the first (held to 0..24).
    void setSlotCount(int32_t count);
    int32_t currentIndex() const { return m_current; }
    int32_t slotCount() const { return m_count; }
    VideoPlaneTexture* slot(int32_t index) const;

    // The filled slot at the current index when that lies within the slot count; else null, and the
    // operations on the current frame do nothing.
    VideoPlaneTexture* currentFrame() const;
    // The render texture when there is one, else the current frame's own (luminance or RGBA) texture.
    GLuint currentTexture() const;
    // 0 without a current frame; else the render texture's target.
    GLenum currentTextureTarget() const;
    // A two-plane YUV frame is sampled as it is: nothing drawn, true. Otherwise drawn is set and the
    // frame goes into the render texture through the blit program of its type, with the colour
    // matrix. False without a current frame or when its texture cannot be made.
    bool renderCurrentFrame(const BlitColourMatrix* colourMatrix, float lumaOffset, bool& drawn);

    // The current frame has a copied frame waiting.
    bool frameReady() const;
    bool isShowingFrame() const { return m_site && m_site->isShowingFrame(); }
    SRECT shownRect() const { return m_site ? m_site->shownRect() : SRECT { 0, 0, 0, 0 }; }
    // Marks the plane changed and places it through the site.
    virtual int32_t setPlacement(const SRECT& destination, const SRECT& source);
    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }

    // Releases every slot's textures (the slots keep their frames).
    // Deletes the frame textures (only forgets their names when deleteThem is false).
    void releaseFrameTextures(bool deleteThem = true);
    GLDisplayContext& context() const { return m_context; }

protected:
    GLPlaneSite* site() const { return m_site; }

private:
    GLDisplayContext& m_context;
    GLPlaneSite* m_site;
    std::array<std::unique_ptr<VideoPlaneTexture>, kSlots> m_slots;
    int32_t m_current = 0;
    int32_t m_count = 0;
    bool m_changed = false;
};

// The GL display context's plane for stage video: a texture plane registered as a GPU resource of
// the context (losing the context releases its frame textures) with an overlay texture set drawn
// over it. Its placement stays the site's: setting one marks it changed and answers 0.
class GLVideoPlane final : public GLTexturePlane, public GPUResource {
public:
    GLVideoPlane(GLDisplayContext& context, GLPlaneSite* site);
    // The overlay set and the resource link go first.
    ~GLVideoPlane() override;

    int32_t setPlacement(const SRECT& destination, const SRECT& source) override;
    // The overlay set with the context's blit programs and screen projection.
    void draw(float originX, float originY);
    OverlayTextureSet* overlays() const { return m_overlays.get(); }

    // As a resource of the context: the frame textures go (only their names while the player shuts
    // down); the plane's own render target is released with the plane.
    void releaseGL() override;
    bool restoreGL() override { return true; }

private:
    std::unique_ptr<OverlayTextureSet> m_overlays;
};

} // namespace tapestry::displaygl
