/*
 * Keeps the content of cached surfaces in a GL layer and lets the renderer draw into it, filter
 * it, composite it and copy it to or from memory. The renderer methods take a plain PixelBuffer
 * and reach its layer through surfaceBufferOf, which refuses buffers of another kind or another
 * renderer. beginSurfaceFrame puts the running frame's state on a stack and endSurfaceFrame takes
 * it back, so each begin that answered true needs one end, innermost first. Layer rows run from
 * the bottom and memory rows from the top, so each copy between them reverses the rows.
 */
#include "runtime/render/gpu/GLSurfaceBuffer.h"

#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace tapestry {

GLSurfaceBuffer::GLSurfaceBuffer(GLRenderer& renderer, int32_t width, int32_t height)
    : PixelBuffer(nullptr, width, height, kARGB32, 0)
    , m_renderer(&renderer)
{
    // Registration lets the renderer reach this buffer through releaseFromRenderer when its GL
    // state goes; the destructor undoes it, so that no pointer to a dead buffer stays behind.
    renderer.registerObject(this);
}

GLSurfaceBuffer::~GLSurfaceBuffer()
{
    if (m_renderer) {
        // The display context hears of the framebuffer before the layer goes, because GL may give
        // a deleted name to a new object.
        m_renderer->displayContext().invalidateFramebuffer(m_layer.framebuffer());
        m_renderer->unregisterObject(this);
    } else {
        // The renderer and its GL state are gone: there is nothing left to delete.
        m_layer.releaseGL(false);
    }
}

bool GLSurfaceBuffer::restore()
{
    if (!m_renderer)
        return false;
    if (hasTexture())
        return true;
    // Needs the GL context current. If setSize fails, whatever it had made is released, so a
    // half-built layer does not stay behind.
    if (!m_layer.setSize(m_renderer->displayContext(), width(), height())) {
        m_layer.releaseGL(true);
        return false;
    }
    return true;
}

void GLSurfaceBuffer::releaseFromRenderer(GLRenderer* renderer, int32_t)
{
    // While the renderer shuts down (null) its context is still current; the buffer outlives it.
    if (m_renderer)
        m_renderer->displayContext().invalidateFramebuffer(m_layer.framebuffer());
    m_layer.releaseGL(true);
    // With a null renderer the buffer is cut loose for good: restore answers false and the
    // destructor takes its branch without a renderer. Otherwise the buffer stays registered, and a
    // later restore can make the layer again.
    if (!renderer)
        m_renderer = nullptr;
}

} // namespace tapestry

namespace tapestry {

namespace {

GLSurfaceBuffer* surfaceBufferOf(PixelBuffer& buffer, const GLRenderer* renderer)
{
    // GL names belong to the renderer that made them, so a surface of another renderer is treated
    // like a buffer of the wrong type.
    auto* surface = dynamic_cast<GLSurfaceBuffer*>(&buffer);
    return surface && surface->renderer() == renderer ? surface : nullptr;
}

} // namespace

PixelBuffer* GLRenderer::createSurfaceBuffer(int32_t width, int32_t height)
{
    // Sizes GL could not hold are refused before anything is allocated. Null is also the answer
    // when memory or the GL objects cannot be had, so callers check a single value.
    if (width <= 0 || height <= 0 || width > m_maxTextureSize || height > m_maxTextureSize)
        return nullptr;
    makeCurrent();
    auto* buffer = new (std::nothrow) GLSurfaceBuffer(*this, width, height);
    if (buffer && !buffer->restore()) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

bool GLRenderer::prepareSurfaceBuffer(PixelBuffer& buffer, bool& restored)
{
    restored = false;
    GLSurfaceBuffer* surface = surfaceBufferOf(buffer, this);
    if (!surface)
        return false;
    if (surface->hasTexture())
        return true;
    // Set before the attempt, so it is true even if restore fails. A new texture has none of the
    // earlier content, and the caller has to redraw the whole surface.
    restored = true;
    return surface->restore();
}

bool GLRenderer::beginSurfaceFrame(PixelBuffer& buffer, const SRECT* rects, int32_t count)
{
    GLSurfaceBuffer* surface = surfaceBufferOf(buffer, this);
    SRECT area = SRECT::empty();
    // Joins the rectangles into one bounding area, skipping empty ones: x 0..10, y 0..10 and x
    // 20..30, y 5..15 give x 0..30, y 0..15. If nothing is left, no frame starts.
    for (int32_t i = 0; i < count; ++i) {
        const SRECT& r = rects[i];
        if (r.isEmpty() || r.xmin >= r.xmax || r.ymin >= r.ymax)
            continue;
        area = area.isEmpty() ? r
                              : SRECT { std::min(area.xmin, r.xmin), std::max(area.xmax, r.xmax),
                                    std::min(area.ymin, r.ymin), std::max(area.ymax, r.ymax) };
    }
    if (!surface || area.isEmpty() || !surface->restore())
        return false;
    makeCurrent();
    // What was queued for the target below is drawn there first.
    flushGlyphs();
    // Copied while the members still describe the frame below, but stacked only once the layer is
    // the target, so a failed begin leaves no entry for endSurfaceFrame to take.
    SurfaceFrame saved;
    saved.rectCount = m_frameRectCount;
    std::copy(std::begin(m_frameRects), std::end(m_frameRects), saved.rects);
    saved.rendering = m_rendering;
    saved.multiRectClear = m_multiRectClear;
    RenderLayer& layer = surface->layer();
    if (!layer.begin(*this, false, 0) || !pushTarget(layer))
        return false;
    m_surfaceFrames.push_back(saved);
    ++m_surfaceFramesBegun;
    m_multiRectClear = false;
    m_frameRectCount = 1;
    m_frameRects[0] = area;
    flipRect(m_frameRects[0]);
    layer.inUse |= RenderTarget::kColor;
    pushClipRect(area);
    recordDepthClear(nullptr, true);
    clearColor(nullptr, 0);
    m_rendering = true;
    return true;
}

void GLRenderer::endSurfaceFrame()
{
    if (m_surfaceFrames.empty())
        return;
    // Queued glyphs belong to this surface and have to be drawn before its layer stops being the
    // target.
    flushGlyphs();
    if (RenderTarget* target = popTarget())
        target->end(*this);
    const SurfaceFrame saved = m_surfaceFrames.back();
    m_surfaceFrames.pop_back();
    m_frameRectCount = saved.rectCount;
    std::copy(std::begin(saved.rects), std::end(saved.rects), m_frameRects);
    m_rendering = saved.rendering;
    m_multiRectClear = saved.multiRectClear;
    // The programs' view uniforms follow the target below again.
    m_program = nullptr;
}

bool GLRenderer::filterSurfaceBuffer(PixelBuffer& source, const SRECT& sourceRect, const SRECT& destRect,
    BitmapFilter* filters, const RenderContext& destination, float scaleX, float scaleY)
{
    GLSurfaceBuffer* surface = surfaceBufferOf(source, this);
    // A missing texture is not restored here, nor in the draw and read methods below: a new layer
    // would hold no content to use.
    if (!surface || !surface->hasTexture())
        return false;
    return applyFilters(surface->layer(), sourceRect, destRect, filters, destination, scaleX, scaleY);
}

bool GLRenderer::drawSurfaceBuffer(
    PixelBuffer& buffer, int32_t width, int32_t height, const RenderContext& context, int32_t blendMode)
{
    GLSurfaceBuffer* surface = surfaceBufferOf(buffer, this);
    if (!surface || !surface->hasTexture() || width <= 0 || height <= 0)
        return false;
    RenderLayer& layer = surface->layer();
    GPUBitmapPaint paint;
    paint.texture = &layer;
    paint.smooth = 1;
    paint.hasTransparency = 1;
    // The layer's rows run bottom-up: its top row is drawn at the top.
    const float s = static_cast<float>(m_scale);
    // Maps texture row v to s * (height - v). With scale 2 and a texture 64 high, v = 64 lands at
    // 0 and v = 0 at 128.
    const float m[6] = { s, 0, 0, -s, 0, s * static_cast<float>(layer.textureHeight()) };
    std::memcpy(paint.matrix, m, sizeof m);
    if (!setFillProgram(context, nullptr, 0, paint, nullptr, blendMode, nullptr))
        return false;
    // A suppressed draw still counts as success, with the program already set.
    if (!m_suppressDraw)
        drawRect(0, 0, s * static_cast<float>(width), s * static_cast<float>(height));
    return true;
}

bool GLRenderer::drawPolygon(PixelBuffer& buffer, const RenderContext& context, int32_t count, const float* points,
    const float textureMatrix[16])
{
    GLSurfaceBuffer* surface = surfaceBufferOf(buffer, this);
    if (!surface || !surface->hasTexture())
        return false;
    return drawPolygon(surface->layer(), context, count, points, textureMatrix);
}

bool GLRenderer::readSurfaceBuffer(PixelBuffer& buffer, PixelBuffer& memory)
{
    GLSurfaceBuffer* surface = surfaceBufferOf(buffer, this);
    if (!surface || !surface->hasTexture() || memory.bytesPerPixel() != 4 || !memory.lockPixels(nullptr, 0))
        return false;
    RenderLayer& layer = surface->layer();
    const int32_t width = std::min(layer.width(), memory.width());
    const int32_t height = std::min(layer.height(), memory.height());
    std::vector<uint8_t> rgba(static_cast<size_t>(layer.width()) * static_cast<size_t>(layer.height()) * 4);
    // Clears still pending have to reach the framebuffer before its pixels are read.
    flushClears();
    m_context.bindFramebuffer(layer.framebuffer());
    gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl().ReadPixels(0, 0, layer.width(), layer.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The layer's rows run bottom-up.
    for (int32_t y = 0; y < height; ++y) {
        // In a layer 4 rows high, memory row 0 comes from GL row 3. GL's R, G, B, A bytes 11 22 33
        // FF (hex) become the word FF112233.
        const uint8_t* from = rgba.data() + static_cast<size_t>(layer.height() - 1 - y) * layer.width() * 4;
        auto* to = reinterpret_cast<uint32_t*>(memory.row(y));
        for (int32_t x = 0; x < width; ++x, from += 4)
            to[x] = uint32_t { from[3] } << 24 | uint32_t { from[0] } << 16 | uint32_t { from[1] } << 8 | from[2];
    }
    memory.unlockPixels(0);
    // The read bound the layer's framebuffer, so the current target is made active again for the
    // drawing that follows.
    if (RenderTarget* top = topTarget())
        top->activate(*this);
    return true;
}

bool GLRenderer::writeSurfaceBuffer(PixelBuffer& buffer, PixelBuffer& memory)
{
    GLSurfaceBuffer* surface = surfaceBufferOf(buffer, this);
    if (!surface || !surface->restore() || memory.bytesPerPixel() != 4 || !memory.lockPixels(nullptr, 0))
        return false;
    RenderLayer& layer = surface->layer();
    const int32_t width = layer.width();
    const int32_t height = layer.height();
    // The upload covers the whole layer, so where the memory buffer is smaller the zeros make the
    // rest transparent.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    for (int32_t y = 0; y < std::min(height, memory.height()); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(memory.row(y));
        uint8_t* to = rgba.data() + static_cast<size_t>(height - 1 - y) * width * 4;
        for (int32_t x = 0; x < std::min(width, memory.width()); ++x, to += 4) {
            to[0] = static_cast<uint8_t>(from[x] >> 16);
            to[1] = static_cast<uint8_t>(from[x] >> 8);
            to[2] = static_cast<uint8_t>(from[x]);
            to[3] = static_cast<uint8_t>(from[x] >> 24);
        }
    }
    memory.unlockPixels(0);
    gl().BindTexture(GL_TEXTURE_2D, layer.texture());
    gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl().BindTexture(GL_TEXTURE_2D, 0);
    return true;
}

} // namespace tapestry
