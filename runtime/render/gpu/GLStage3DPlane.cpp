/*
 * Presents a 3D back end's frames on a display context's screen and keeps the last one as a
 * texture, so the stage can change over it without a new 3D frame. beginFrame() attaches the back
 * end, present() copies the viewport, draws the stage over it and swaps, and
 * presentOverLastImage() draws the kept copy back between presents. These two and uploadBitmap()
 * take the GPU lock and make the context current before they call GL. detachContext() nulls the
 * context and sets m_lost, which the same three test first.
 */
#include "runtime/render/gpu/GLStage3DPlane.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLBlitProgram.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLPlaneSite.h"

#include <algorithm>
#include <vector>

namespace tapestry {

// m_context and m_lock are set together here and nulled together in detachContext(), so a test of
// m_context covers both.
GLStage3DPlane::GLStage3DPlane(GLDisplayContext& context, int32_t secondary, displaygl::GLPlaneSite* site)
    : m_context(&context)
    , m_site(site)
    , m_lock(&context.gpuLock())
    , m_secondary(secondary)
{
    if (secondary == 0)
        context.registerStage3DLayer(this);
}

GLStage3DPlane::~GLStage3DPlane()
{
    // After detachContext() the texture name is already forgotten and there is no context to
    // restore.
    if (!m_context)
        return;
    // The lock is needed only when there is a texture to free. If the context was lost or does not
    // allow deletion, the name is merely forgotten.
    if (m_image) {
        DisplayGPULockGuard guard(*m_lock, DisplayGPULock::kStateUndefined, nullptr);
        releaseGL(!m_lost && m_context->mayDeleteGL());
    }
    m_context->setPresentSuspended(false);
    m_context->unregisterStage3DLayer(this);
}

void GLStage3DPlane::detachContext()
{
    // Only forgets the texture, with no GL call. It runs before the pointers are nulled, and from
    // here on the presenting methods answer false.
    releaseGL(false);
    m_context = nullptr;
    m_lock = nullptr;
    m_lost = true;
}

void GLStage3DPlane::setSize(int32_t width, int32_t height)
{
    // Negative sizes count as 0: setSize(-5, 100) gives a source 0 wide and 100 high.
    m_source = SRECT { 0, std::max(0, width), 0, std::max(0, height) };
    if (m_site)
        m_site->setPlacement(m_viewport, m_source);
}

void GLStage3DPlane::setViewport(const SRECT& viewport)
{
    m_viewport = viewport;
    onViewport();
}

void GLStage3DPlane::onViewport()
{
    // The context's own presenting is suspended while the viewport has an area, and resumes when
    // the viewport is empty.
    if (m_context)
        m_context->setPresentSuspended(m_viewport.xmax > m_viewport.xmin && m_viewport.ymax > m_viewport.ymin);
}

int32_t GLStage3DPlane::screenWidth() const
{
    // The screen buffer's size wins over the context's; with no context the answer is 0.
    PixelBuffer* screen = m_context ? m_context->getScreenBuffer() : nullptr;
    return screen ? screen->width() : (m_context ? m_context->width() : 0);
}

int32_t GLStage3DPlane::screenHeight() const
{
    PixelBuffer* screen = m_context ? m_context->getScreenBuffer() : nullptr;
    return screen ? screen->height() : (m_context ? m_context->height() : 0);
}

bool GLStage3DPlane::needsPowerOfTwo() const
{
    const GLPlatformSurface* surface = m_context ? m_context->platformSurface() : nullptr;
    return !m_lost && surface && surface->powerOfTwo;
}

bool GLStage3DPlane::hasExtension(const char* name) const { return !m_lost && glHasExtension(name); }

bool GLStage3DPlane::beginFrame(Stage3DPlaneBackEnd* backEnd)
{
    if (m_context) {
        DisplayGPULockGuard guard(*m_lock, DisplayGPULock::kPresent, nullptr);
        if (m_context->makeCurrent()) {
            m_context->resetGLState();
            m_context->beginPresent();
        }
    }
    // The frame opens even if the context could not be made current. Until present() or release()
    // clears m_drawing, presentOverLastImage() refuses to run.
    m_backEnd = backEnd;
    m_drawing = true;
    return true;
}

bool GLStage3DPlane::configure(int32_t antialias, int32_t value)
{
    m_antialias = antialias;
    GLDisplayHost* host = m_context ? m_context->host() : nullptr;
    // Without a host the plane presents for itself. The same answer goes to the context and to the
    // caller.
    const bool itself = !host || host->stage3DPresentsItself(value);
    if (m_context)
        m_context->setPresentSuspended(itself);
    return itself;
}

bool GLStage3DPlane::bindScreen()
{
    // Having no context is not an error here: there is nothing to bind and the answer is still
    // true.
    if (!m_context)
        return true;
    m_context->markDirty(GLDisplayContext::kDirtyBinding);
    m_context->bindScreen(false, nullptr, false);
    return true;
}

bool GLStage3DPlane::clearAround(bool force)
{
    if (m_lost || !m_backEnd || !m_context)
        return false;
    if (force) {
        m_context->markDirty(GLDisplayContext::kDirtyBinding | GLDisplayContext::kDirtyScale
            | GLDisplayContext::kDirtyViewport | GLDisplayContext::kDirtyScissor);
    }
    // The clearing is done once for each present: the flag set by present() or
    // presentOverLastImage() is used up here, and further calls return early.
    if (!m_presented)
        return true;
    m_presented = false;
    GLDisplayHost* host = m_context->host();
    const bool stageVideo = host && host->hasStageVideo();
    // With no other layers to show, only the border around the viewport needs clearing. Otherwise
    // the context begins a present of its own.
    if (m_context->videoLayerCount() == 0 && (m_context->stage3DLayerCount() == 0 || m_context->presentSuspended())
        && !stageVideo) {
        const int32_t w = screenWidth();
        const int32_t h = screenHeight();
        const SRECT& v = m_viewport;
        const GLApi& api = gl();
        api.Enable(GL_SCISSOR_TEST);
        auto band = [&](int32_t x, int32_t y, int32_t width, int32_t height) {
            api.Scissor(x, y, width, height);
            m_context->clearScreen();
        };
        // GL counts rows from the bottom, so y is flipped. On an 800 x 600 screen with a viewport
        // of x 100 to 500 and y 50 to 350, the bands (x, y, width, height) are top 0, 550, 800,
        // 50; bottom 0, 0, 800, 250; left 0, 250, 100, 300; right 500, 250, 300, 300. They do not
        // overlap and leave the viewport untouched.
        if (v.ymin > 0)
            band(0, h - v.ymin, w, v.ymin);
        if (h - v.ymax > 0)
            band(0, 0, w, h - v.ymax);
        if (v.xmin > 0)
            band(0, h - v.ymax, v.xmin, v.ymax - v.ymin);
        if (w - v.xmax > 0)
            band(v.xmax, h - v.ymax, w - v.xmax, v.ymax - v.ymin);
        api.Disable(GL_SCISSOR_TEST);
        return true;
    }
    m_context->beginPresent();
    return true;
}

bool GLStage3DPlane::uploadBitmap(Stage3DPlaneTexture& texture, PixelBuffer& pixels)
{
    if (m_lost || !m_backEnd || !m_context)
        return false;
    const uint32_t format = pixels.pixelFormat();
    // Other formats are refused before any lock is taken.
    if (format != PixelBuffer::kXRGB32 && format != PixelBuffer::kARGB32)
        return false;
    DisplayGPULockGuard guard(*m_lock, DisplayGPULock::kPresent, nullptr);
    if (!m_context->makeCurrent())
        return false;
    if (!pixels.lockPixels(nullptr, 0))
        return false;
    uint8_t* base = pixels.baseAddress();
    const int32_t height = pixels.height();
    const int32_t rowBytes = pixels.rowBytes();
    // The texture takes the rows in screen order; a bitmap stored the other way is reversed for the
    // upload and given back as it was.
    const bool reverse = pixels.isBottomUp() != rendersToScreen();
    auto reverseRows = [&]() {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        // Swaps rows in place from both ends. With 5 rows, 0 and 4 then 1 and 3 change places, and
        // row 2 stays.
        for (int32_t i = 0; i < height / 2; ++i) {
            uint8_t* top = base + static_cast<ptrdiff_t>(i) * rowBytes;
            uint8_t* bottom = base + static_cast<ptrdiff_t>(height - 1 - i) * rowBytes;
            std::copy(top, top + rowBytes, row.data());
            std::copy(bottom, bottom + rowBytes, top);
            std::copy(row.begin(), row.end(), bottom);
        }
    };
    if (base && reverse)
        reverseRows();
    if (base) {
        texture.bind();
        texture.upload(base, pixels.width(), height, rowBytes, format == PixelBuffer::kXRGB32);
    }
    // Swapping is its own inverse, so a second pass under the same condition restores the caller's
    // bitmap. It must run before the pixels are unlocked.
    if (base && reverse)
        reverseRows();
    pixels.unlockPixels(0);
    return true;
}

bool GLStage3DPlane::present()
{
    if (m_lost || !m_backEnd || !m_context)
        return false;
    m_source = SRECT { 0, m_backEnd->backBufferWidth(), 0, m_backEnd->backBufferHeight() };
    m_planePresented = true;
    m_drawing = false;
    DisplayGPULockGuard guard(*m_lock, DisplayGPULock::kPresent, nullptr);
    // The frame counts as finished even when the context cannot be made current, but no image is
    // kept and m_presented stays as it was.
    if (!m_context->makeCurrent())
        return true;
    m_context->resetGLState();
    // The copy has to come before the stage is drawn, or the stage's pixels would be baked into
    // the image and blended again later. It also has to precede the swap, which may leave the back
    // buffer undefined.
    keepImage();
    m_context->drawPresentOverLayers();
    {
        GLHostSpan swap(m_context->host(), ".rend.gl.swap");
        if (m_context->platformSurface())
            m_context->platformSurface()->present();
    }
    m_presented = true;
    return true;
}

bool GLStage3DPlane::presentOverLastImage()
{
    // Refused while a 3D frame is being drawn, since the screen then holds unfinished work, and
    // when no image was kept.
    if (m_lost || !m_backEnd || !m_context || m_drawing || !m_image)
        return false;
    DisplayGPULockGuard guard(*m_lock, DisplayGPULock::kPresent, nullptr);
    if (!m_context->makeCurrent())
        return false;
    GLHostSpan screen(m_context->host(), ".rend.screen");
    m_context->resetGLState();
    m_context->markDirty(GLDisplayContext::kDirtyBinding | GLDisplayContext::kDirtyViewport);
    if (!m_context->bindScreen(false, nullptr, false))
        return false;
    // The stage changes everywhere over a redrawn image: the screen is cleared whole (with the layers
    // under the 3-D image), the image drawn back and the whole stage blended over it.
    m_context->beginWholePresent();
    drawImage();
    m_context->drawPresentOverLayers();
    m_context->checkGLError();
    {
        GLHostSpan swap(m_context->host(), ".rend.gl.swap");
        if (m_context->platformSurface())
            m_context->platformSurface()->present();
    }
    // Lets the next clearAround() do its clearing again.
    m_presented = true;
    return true;
}

void GLStage3DPlane::keepImage()
{
    const GLApi& api = gl();
    // The viewport's part of the screen, in GL rows from the bottom.
    const int32_t w = screenWidth();
    const int32_t h = screenHeight();
    // Clipped to the screen, as pixels copied from outside the framebuffer are undefined. On an
    // 800 x 600 screen a viewport of x -20 to 300 and y 500 to 700 leaves x 0 to 300 and y 500 to
    // 600, copied from GL row 0 at 300 x 100.
    const SRECT inside { std::max(m_viewport.xmin, 0), std::min(m_viewport.xmax, w), std::max(m_viewport.ymin, 0),
        std::min(m_viewport.ymax, h) };
    // Nothing is visible, so the older image is dropped as well and presentOverLastImage() will
    // refuse.
    if (inside.xmin >= inside.xmax || inside.ymin >= inside.ymax) {
        releaseGL(true);
        return;
    }
    const int32_t width = inside.xmax - inside.xmin;
    const int32_t height = inside.ymax - inside.ymin;
    // Reads off an error left by earlier calls, so that the check after the copy judges the copy
    // itself.
    m_context->checkGLError();
    if (!m_image)
        api.GenTextures(1, &m_image);
    api.ActiveTexture(GL_TEXTURE0);
    api.BindTexture(GL_TEXTURE_2D, m_image);
    GLint alphaBits = 0;
    api.GetIntegerv(GL_ALPHA_BITS, &alphaBits);
    // GL ES refuses to copy into a format with alpha from a framebuffer that has none.
    const GLenum format = alphaBits > 0 ? GL_RGBA : GL_RGB;
    api.CopyTexImage2D(GL_TEXTURE_2D, 0, format, inside.xmin, h - inside.ymax, width, height, 0);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    api.BindTexture(GL_TEXTURE_2D, 0);
    // A screen GL cannot copy from (a multisampled one) keeps no image: the stage's later frames
    // then wait for the next present.
    if (m_context->checkGLError() != GL_NO_ERROR) {
        releaseGL(true);
        return;
    }
    // Stored relative to the viewport, so the image follows when the viewport moves. The clipped
    // example above gives x 20 to 320 and y 0 to 100.
    m_imageRect = SRECT { inside.xmin - m_viewport.xmin, inside.xmax - m_viewport.xmin, inside.ymin - m_viewport.ymin,
        inside.ymax - m_viewport.ymin };
    m_imageWidth = width;
    m_imageHeight = height;
}

void GLStage3DPlane::drawImage()
{
    // At least 1, because the projection divides by both.
    const float w = static_cast<float>(std::max(1, m_context->width()));
    const float h = static_cast<float>(std::max(1, m_context->height()));
    // At the viewport as it is now, one to one; the texture's first row is the image's bottom.
    const float x0 = static_cast<float>(m_viewport.xmin + m_imageRect.xmin);
    const float x1 = x0 + static_cast<float>(m_imageWidth);
    const float y0 = static_cast<float>(m_viewport.ymin + m_imageRect.ymin);
    const float y1 = y0 + static_cast<float>(m_imageHeight);
    const BlitVertex vertices[4] = { { x0, y0, 0, 1 }, { x1, y0, 1, 1 }, { x0, y1, 0, 0 }, { x1, y1, 1, 0 } };
    // Scale x and y, then offset x and y, with y turned over: at 800 x 600 the point 200, 150
    // lands at -0.5, 0.5.
    const float projection[4] = { 2.0f / w, -2.0f / h, -1.0f, 1.0f };
    m_context->setViewport(SRECT { 0, m_context->width(), 0, m_context->height() }, 1.0f);
    gl().ActiveTexture(GL_TEXTURE0);
    gl().BindTexture(GL_TEXTURE_2D, m_image);
    m_context->blitProgram().drawQuad(projection, vertices, nullptr, 0.0f, false, 0);
    gl().BindTexture(GL_TEXTURE_2D, 0);
}

void GLStage3DPlane::releaseGL(bool deleteNames)
{
    if (m_image && deleteNames)
        gl().DeleteTextures(1, &m_image);
    // A zero name is what marks the image as absent to the other methods.
    m_image = 0;
    m_imageWidth = m_imageHeight = 0;
}

int32_t GLStage3DPlane::viewportX() const { return m_viewport.xmin; }
// Measured from the bottom as GL expects: a screen 600 high and a ymax of 350 give 250.
int32_t GLStage3DPlane::viewportY() const { return screenHeight() - m_viewport.ymax; }
int32_t GLStage3DPlane::viewportWidth() const { return m_viewport.xmax - m_viewport.xmin; }
int32_t GLStage3DPlane::viewportHeight() const { return m_viewport.ymax - m_viewport.ymin; }

void GLStage3DPlane::release()
{
    if (m_context)
        m_context->setPresentSuspended(false);
    if (m_image && m_context) {
        DisplayGPULockGuard guard(*m_lock, DisplayGPULock::kStateUndefined, nullptr);
        releaseGL(!m_lost && m_context->mayDeleteGL());
    }
    // Without a back end, presenting, uploading and clearing answer false until beginFrame()
    // supplies another.
    m_backEnd = nullptr;
    m_drawing = false;
}

} // namespace tapestry
