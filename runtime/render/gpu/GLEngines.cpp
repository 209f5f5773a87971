/*
 * Builds the two display contexts that put frames on a GL surface, one drawing on the GPU and one
 * uploading a software-drawn frame. The GPU context hands out a renderer and a scratch texture
 * made on demand, and ties its layer drawing to that renderer. The CPU context works in two
 * phases: beginPresent plans what to redraw and clears for it, then drawPresent turns that plan,
 * kept in members, into textured quads, so the second must follow the first. In both, teardown
 * lets go of GL objects before the base class tears down the rest.
 */
#include "runtime/render/gpu/GLEngines.h"

#include "runtime/render/gpu/GLBlitProgram.h"

#include <algorithm>

namespace tapestry {

// ---- GPU engine ----

GLGPUDisplayContext::GLGPUDisplayContext(
    std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height)
    : GLDisplayContext(Kind::GpuDirect, std::move(surface), host, width, height)
    , m_screenTexture(std::make_unique<GLRenderTextureTarget>(*this, width, height, kBufferRenderable | kBufferScreen))
{
}

GLGPUDisplayContext::~GLGPUDisplayContext()
{
    // The qualified call runs this class's teardown without virtual dispatch, while the members it
    // uses are still alive.
    if (m_surface)
        GLGPUDisplayContext::teardown();
    m_screenTexture.reset();
}

// Tries a render texture first unless the CPU flag is set, and falls back to a CPU bitmap when the
// texture cannot get its GL storage. A size beyond the GL limit gives null at once, without that
// fallback. The result is a released raw pointer, so the caller takes ownership.
PixelBuffer* GLGPUDisplayContext::createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags)
{
    if (flags & kBufferVideo)
        return nullptr;
    if (!(flags & kBufferCpu)) {
        GLint maxTexture = 0;
        gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
        if (width > maxTexture || height > maxTexture)
            return nullptr;
        uint32_t wanted = flags;
        if (m_surface && m_surface->colour16)
            wanted |= kBufferTexture16;
        auto texture = std::make_unique<GLRenderTextureTarget>(*this, width, height, wanted);
        if (texture->restoreGL())
            return texture.release();
        // From here the request counts as a CPU one, so the bitmap below is created with the CPU
        // flag set.
        flags |= kBufferCpu;
    }
    auto buffer = std::make_unique<ScreenBitmapPixelBuffer>(nullptr, width, height, format, flags, nullptr);
    if (!buffer->createContext())
        return nullptr;
    return buffer.release();
}

bool GLGPUDisplayContext::resize(int32_t width, int32_t height, int32_t, int32_t)
{
    if (forceRecreate() || !applySurfaceChange(width, height))
        return false;
    if (m_screenTexture && m_screenTexture->width() == width && m_screenTexture->height() == height)
        return true;
    const uint32_t flags = m_screenTexture ? m_screenTexture->flags() : (kBufferRenderable | kBufferScreen);
    // The old texture goes before its successor is made, so the two never hold GL memory together;
    // its flags were read first.
    m_screenTexture.reset();
    m_screenTexture = std::make_unique<GLRenderTextureTarget>(*this, width, height, flags);
    return m_screenTexture->restoreGL();
}

bool GLGPUDisplayContext::ensureScratchTexture(int32_t width, int32_t height)
{
    if (m_scratchTexture && m_scratchWidth >= width && m_scratchHeight >= height)
        return true;
    // The early return above takes no lock; it is held from here, where the texture name is
    // replaced.
    DisplayGPULockGuard guard(gpuLock(), DisplayGPULock::kScratchTexture, this);
    if (!makeCurrent())
        return false;
    if (m_scratchTexture)
        gl().DeleteTextures(1, &m_scratchTexture);
    m_scratchTexture = 0;
    // Each side only grows: with 256 x 128 held, a request for 100 x 300 makes 256 x 300. The
    // texture is made anew, so its earlier content is lost.
    m_scratchWidth = std::max(m_scratchWidth, width);
    m_scratchHeight = std::max(m_scratchHeight, height);
    // The result is ignored on purpose: errors left by earlier calls must not be taken for a
    // failure of the allocation checked below.
    glErrorFree();
    gl().GenTextures(1, &m_scratchTexture);
    gl().BindTexture(GL_TEXTURE_2D, m_scratchTexture);
    gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_scratchWidth, m_scratchHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!glErrorFree()) {
        gl().DeleteTextures(1, &m_scratchTexture);
        m_scratchTexture = 0;
        return false;
    }
    m_scratchScale[0] = 1.0f / static_cast<float>(m_scratchWidth);
    m_scratchScale[1] = 1.0f / static_cast<float>(m_scratchHeight);
    return true;
}

GPURenderer* GLGPUDisplayContext::acquireGPURenderer()
{
    if (m_renderer)
        return m_renderer.get();
    if (!platformSurface())
        return nullptr;
    auto renderer = std::make_unique<GLRenderer>(*this);
    if (renderer->initialize() == 0)
        return nullptr;
    // Stored only after initialising succeeded, so hasGPURenderer and currentGPURenderer never
    // report a half-made renderer.
    m_renderer = std::move(renderer);
    return m_renderer.get();
}

bool GLGPUDisplayContext::prepareRender(int32_t)
{
    if (m_screenTexture && m_screenTexture->width() > 0 && m_screenTexture->height() > 0)
        makeCurrent();
    return true;
}

void GLGPUDisplayContext::drawLayers()
{
    if (!hasLayersToComposite() || !m_renderer)
        return;
    // Clears still pending in the renderer would wipe the layers if they were issued after them.
    m_renderer->flushClears();
    drawCompositingLayers();
    m_renderer->resetState();
}

void GLGPUDisplayContext::teardown()
{
    if (m_host)
        m_host->dropGpuObjects();
    {
        // The guard's scope ends before the base teardown, which therefore runs without this lock.
        // GL deletes act on the current context, hence the makeCurrent test around them.
        DisplayGPULockGuard guard(gpuLock(), DisplayGPULock::kStateUndefined, nullptr);
        if (makeCurrent()) {
            // The renderer's GL objects go while the context is current.
            m_renderer.reset();
            if (m_scratchTexture)
                gl().DeleteTextures(1, &m_scratchTexture);
            m_scratchTexture = 0;
            // Zeroed along with the name, so a later ensureScratchTexture starts from the
            // requested size.
            m_scratchWidth = m_scratchHeight = 0;
            if (m_screenTexture)
                m_screenTexture->releaseGL();
        }
    }
    GLDisplayContext::teardown();
}

// ---- CPU engine ----

GLCPUDisplayContext::GLCPUDisplayContext(
    std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height)
    : GLDisplayContext(Kind::GpuComposited, std::move(surface), host, width, height)
    , m_stagingTexture(std::make_unique<GLStagingTexture>(
          *this, width, height, kBufferRenderable | kBufferScreen | kBufferBitmapContext))
{
}

GLCPUDisplayContext::~GLCPUDisplayContext()
{
    if (m_surface)
        GLCPUDisplayContext::teardown();
    m_stagingTexture.reset();
}

PixelBuffer* GLCPUDisplayContext::createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags)
{
    makeCurrent();
    // This engine serves CPU buffers only: a request without the CPU flag gets null, not a
    // texture.
    if ((flags & kBufferVideo) || !(flags & kBufferCpu))
        return nullptr;
    auto buffer = std::make_unique<ScreenBitmapPixelBuffer>(nullptr, width, height, format, flags, nullptr);
    if (!buffer->createContext())
        return nullptr;
    return buffer.release();
}

displaygl::GLVideoTexture* GLCPUDisplayContext::createVideoTexture(int32_t width, int32_t height, uint32_t flags)
{
    makeCurrent();
    return GLDisplayContext::createVideoTexture(width, height, flags);
}

bool GLCPUDisplayContext::initialize()
{
    if (!GLDisplayContext::initialize())
        return false;
    // The staging texture takes its GL storage only once the base class has initialised.
    return m_stagingTexture && m_stagingTexture->restoreGL();
}

bool GLCPUDisplayContext::resize(int32_t width, int32_t height, int32_t, int32_t)
{
    if (!applySurfaceChange(width, height) || !m_stagingTexture)
        return false;
    // An unchanged size keeps the texture, unless a recreate is forced; the GPU engine instead
    // fails its resize in that case.
    if (m_stagingTexture->width() == width && m_stagingTexture->height() == height && !forceRecreate())
        return true;
    const uint32_t flags = m_stagingTexture->flags() | kBufferBitmapContext;
    m_stagingTexture.reset();
    m_stagingTexture = std::make_unique<GLStagingTexture>(*this, width, height, flags);
    m_stagingTexture->restoreGL();
    return true;
}

void GLCPUDisplayContext::teardown()
{
    if (m_host)
        m_host->dropGpuObjects();
    if (m_stagingTexture)
        m_stagingTexture->releaseGL();
    GLDisplayContext::teardown();
}

// Leaves one of three plans: the whole quad, a list of clipped rectangles, or nothing when the
// host's dirty rectangles are all empty or off screen. No dirty rectangles at all means the whole.
void GLCPUDisplayContext::planPresent()
{
    m_plan.clear();
    m_planWhole = false;
    // SRECT is ordered xmin, xmax, ymin, ymax.
    m_planScreen = SRECT { 0, m_width, 0, m_height };
    m_planStage = m_planScreen;
    if (m_host && !m_host->stageRects(m_planScreen, m_planStage))
        m_planStage = m_planScreen;
    const std::vector<SRECT> dirty = m_host ? m_host->dirtyRects() : std::vector<SRECT> {};
    auto nonEmpty = [](const SRECT& r) { return r.xmin < r.xmax && r.ymin < r.ymax; };
    // On an 800 wide screen, x 790 to 820 becomes 790 to 800, while 810 to 820 becomes 810 to 800,
    // which nonEmpty rejects.
    auto clip = [&](const SRECT& r) {
        return SRECT { std::max(r.xmin, m_planScreen.xmin), std::min(r.xmax, m_planScreen.xmax),
            std::max(r.ymin, m_planScreen.ymin), std::min(r.ymax, m_planScreen.ymax) };
    };
    if (!dirty.empty()) {
        bool any = false;
        for (const SRECT& r : dirty)
            any = any || (nonEmpty(r) && nonEmpty(clip(r)));
        if (!any)
            return;
    }
    // Dirty rectangles are drawn one to one, so they serve only while stage and screen coincide; a
    // moved or scaled stage is redrawn whole.
    if (!sameRect(m_planScreen, m_planStage) || dirty.empty()) {
        m_planWhole = true;
        return;
    }
    for (const SRECT& r : dirty)
        if (nonEmpty(clip(r)))
            m_plan.push_back(clip(r));
}

void GLCPUDisplayContext::beginPresent()
{
    setViewport(SRECT { 0, m_width, 0, m_height }, 1.0f);
    planPresent();
    // Layers below the stage need the whole screen cleared: the whole stage then goes over them,
    // not only what changed.
    if (hasLayersToComposite() || m_wholeWanted)
        m_planWhole = true;
    m_layersBelow = false;
    if (m_planWhole || hasLayersToComposite()) {
        clearScreen();
    } else {
        // The retained screen keeps what lies outside the dirty rectangles: only they are cleared.
        for (const SRECT& r : m_plan) {
            gl().Enable(GL_SCISSOR_TEST);
            // GL counts rows from the bottom: on a 600 high screen, y 10 to 30 gives a scissor
            // starting at 570, 20 high.
            gl().Scissor(r.xmin, m_height - r.ymax, r.xmax - r.xmin, r.ymax - r.ymin);
            // Points into m_plan for the length of the clear only, so m_plan must not change
            // meanwhile.
            m_clearClip = &r;
            clearScreen();
            m_clearClip = nullptr;
        }
        gl().Disable(GL_SCISSOR_TEST);
    }
    if (hasLayersToComposite() && drawCompositingLayers())
        m_layersBelow = true;
}

// The flag holds for this one call; the next plain beginPresent may again redraw just the dirty
// rectangles.
void GLCPUDisplayContext::beginWholePresent()
{
    m_wholeWanted = true;
    beginPresent();
    m_wholeWanted = false;
}

int32_t GLCPUDisplayContext::screenQuadType() const
{
    if (!m_stagingTexture || m_stagingTexture->uploadFormat() == GL_BGRA_EXT)
        return 0;
    const uint32_t format = m_stagingTexture->pixelFormat();
    return (format == PixelBuffer::kXRGB32 || format == PixelBuffer::kARGB32) ? 1 : 0;
}

void GLCPUDisplayContext::drawScreenQuad(const SRECT& source, const SRECT& destination)
{
    if (!m_stagingTexture || !m_stagingTexture->bind(0, 0))
        return;
    // Texture coordinates are divided by the texture's size, which can exceed the picture's: 800
    // pixels in a 1024 wide texture end at 0.78125.
    const float tw = static_cast<float>(std::max(1, m_stagingTexture->textureWidth()));
    const float th = static_cast<float>(std::max(1, m_stagingTexture->textureHeight()));
    const float u0 = static_cast<float>(source.xmin) / tw;
    const float u1 = static_cast<float>(source.xmax) / tw;
    const float v0 = static_cast<float>(source.ymin) / th;
    const float v1 = static_cast<float>(source.ymax) / th;
    const float x0 = static_cast<float>(destination.xmin);
    const float x1 = static_cast<float>(destination.xmax);
    const float y0 = static_cast<float>(destination.ymin);
    const float y1 = static_cast<float>(destination.ymax);
    const BlitVertex vertices[4] = { { x0, y0, u0, v0 }, { x1, y0, u1, v0 }, { x0, y1, u0, v1 }, { x1, y1, u1, v1 } };
    // Scale x, scale y, offset x, offset y: on an 800 x 600 screen (0, 0) maps to (-1, 1), the top
    // left, and (800, 600) to (1, -1).
    const float projection[4]
        = { 2.0f / static_cast<float>(m_width), -2.0f / static_cast<float>(m_height), -1.0f, 1.0f };
    blitProgram().drawQuad(projection, vertices, nullptr, 0.0f, m_layersBelow, screenQuadType());
    ++m_quadsDrawn;
}

void GLCPUDisplayContext::drawPresent()
{
    m_quadsDrawn = 0;
    setViewport(SRECT { 0, m_width, 0, m_height }, 1.0f);
    if (m_planWhole) {
        drawScreenQuad(m_planScreen, m_planStage);
        return;
    }
    for (const SRECT& r : m_plan)
        drawScreenQuad(r, r);
}

void GLCPUDisplayContext::drawPresentOverLayers()
{
    // Stays set until the next beginPresent clears it.
    m_layersBelow = true;
    drawPresent();
}

} // namespace tapestry
