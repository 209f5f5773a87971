#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class DisplayGPULock;
class GLDisplayContext;
class PixelBuffer;

namespace displaygl {
class GLPlaneSite;
} // namespace displaygl

// The 3-D back end as the plane reads it: the size of the back buffer it draws.
class Stage3DPlaneBackEnd {
public:
    virtual ~Stage3DPlaneBackEnd() = default;
    virtual int32_t backBufferWidth() const = 0;
    virtual int32_t backBufferHeight() const = 0;
};

// A 3-D texture as the plane uploads bitmaps into it.
class Stage3DPlaneTexture {
public:
    virtual ~Stage3DPlaneTexture() = default;
    virtual void bind() = 0;
    // The rows of 32-bit pixels from base (row bytes apart); opaque for pixel format 1.
    virtual void upload(const uint8_t* base, int32_t width, int32_t height, int32_t rowBytes, bool opaque) = 0;
};

// The 3-D layer of a CPU-composited GL display: a plane whose back end draws straight into the
// screen framebuffer, under the stage the software rasterizer drew. The display's own present is
// suspended while the plane's viewport is not empty; the plane clears the screen around its
// viewport and presents the frame with the stage drawn over the 3-D image. Each present keeps a copy
// of the 3-D image in a texture, so that a frame the stage paints before the next present shows
// over the same image. Player thread; the frame start, uploads and presents hold the display's GPU
// lock.
class GLStage3DPlane {
public:
    // Secondary 0 makes the plane the context's 3-D layer (replacing any other). The site, when
    // given, places the plane on the view.
    GLStage3DPlane(GLDisplayContext& context, int32_t secondary, displaygl::GLPlaneSite* site = nullptr);
    virtual ~GLStage3DPlane();
    GLStage3DPlane(const GLStage3DPlane&) = delete;
    GLStage3DPlane& operator=(const GLStage3DPlane&) = delete;

    // ---- The plane ----
    bool rendersToScreen() const { return true; }
    // The source size; the plane is placed again.
    void setSize(int32_t width, int32_t height);
    // The viewport on the screen (pixels from the top); the display's present is suspended while it
    // is not empty.
    void setViewport(const SRECT& viewport);
    void onViewport();
    const SRECT& viewport() const { return m_viewport; }
    const SRECT& sourceRect() const { return m_source; }
    // A present happened since the display last composited the plane.
    bool planePresented() const { return m_planePresented; }
    void clearPlanePresented() { m_planePresented = false; }
    // The display's GL is gone (its teardown): most operations answer false from then on.
    void markLost() { m_lost = true; }
    // The display context is being destroyed before the plane.
    void detachContext();

    // ---- What the 3-D back end calls ----
    // Clears the screen outside the viewport once per present; force marks the display's cached
    // binding, scale, viewport and scissor stale.
    virtual bool clearAround(bool force);
    GLenum textureTarget() const { return GL_TEXTURE_2D; }
    bool needsPowerOfTwo() const;
    bool hasExtension(const char* name) const;
    // Starts the display's frame (viewport, clear, layers) and remembers the back end.
    virtual bool beginFrame(Stage3DPlaneBackEnd* backEnd);
    // Stores the anti-alias level; the display's present is suspended when the player presents the
    // 3-D content through the plane for the value. Answers that decision.
    bool configure(int32_t antialias, int32_t value);
    // Binds the screen framebuffer (the viewport is the back end's).
    bool bindScreen();
    // Uploads a 32-bit bitmap into the texture under the GPU lock; false for other formats.
    bool uploadBitmap(Stage3DPlaneTexture& texture, PixelBuffer& pixels);
    // Draws the stage over the 3-D image and shows the frame; the 3-D image is kept for the stage's
    // later frames.
    virtual bool present();
    // A frame of the stage without a new 3-D image (the display's present while it is suspended):
    // the screen cleared, the last 3-D image the plane presented drawn back at the viewport, the whole
    // stage over it, and shown. False, the screen untouched, while the back end draws a new image
    // (between its frame start and its present) or before it presented one.
    bool presentOverLastImage();
    // Whether a 3-D image is kept for the stage's frames.
    bool keepsImage() const { return m_image != 0; }
    // Deletes the kept image's texture (the caller made the GL context current), or only forgets it.
    // The viewport in GL terms: rows counted from the bottom of the screen buffer.
    int32_t viewportX() const;
    int32_t viewportY() const;
    int32_t viewportWidth() const;
    int32_t viewportHeight() const;
    void releaseGL(bool deleteNames);
    // The back end lets the plane go: the display presents itself again.
    void release();

    // State read by tests and the display.
    bool lost() const { return m_lost; }
    bool presented() const { return m_presented; }
    int32_t antialias() const { return m_antialias; }
    int32_t secondary() const { return m_secondary; }
    Stage3DPlaneBackEnd* backEnd() const { return m_backEnd; }
    GLDisplayContext* context() const { return m_context; }

private:
    int32_t screenHeight() const;
    int32_t screenWidth() const;
    // Copies the viewport's part of the bound screen into the image texture.
    void keepImage();
    // Draws the kept image at the viewport into the bound screen.
    void drawImage();

    GLDisplayContext* m_context;
    displaygl::GLPlaneSite* m_site;
    DisplayGPULock* m_lock;
    Stage3DPlaneBackEnd* m_backEnd = nullptr;
    int32_t m_secondary;
    bool m_lost = false;
    int32_t m_antialias = 0;
    bool m_presented = false;
    bool m_planePresented = false;
    SRECT m_viewport { 0, 0, 0, 0 };
    SRECT m_source { 0, 0, 0, 0 };
    // Between the back end's frame start and its present.
    bool m_drawing = false;
    // The kept 3-D image: its texture (rows from the bottom, as GL read them) and the part of the
    // viewport it covers, relative to the viewport's top-left corner (the screen may cut the viewport).
    GLuint m_image = 0;
    SRECT m_imageRect { 0, 0, 0, 0 };
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
};

} // namespace tapestry
