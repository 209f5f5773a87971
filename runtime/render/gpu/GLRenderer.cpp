#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DisplacementMapFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/gpu/GpuFilter.h"

#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/raster/BlendLayerStack.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/VideoFrameSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kEmpty = 0x7ffffff;

bool isEmptyRect(const SRECT& r) { return r.xmin == kEmpty; }

SRECT emptyRect() { return SRECT { kEmpty, kEmpty, kEmpty, kEmpty }; }

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// The intersection into the first; an empty input leaves it as it is, an empty result is the empty
// rectangle.
void intersectInPlace(SRECT& a, const SRECT& b)
{
    if (isEmptyRect(a) || isEmptyRect(b))
        return;
    SRECT r { std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax) };
    if (r.xmin >= r.xmax || r.ymin >= r.ymax)
        r = emptyRect();
    a = r;
}

void identity4(float m[16])
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A 2 x 3 matrix (a, b, c, d, tx, ty) as the 4 x 4 column matrix.
void toMatrix4(const double m[6], float out[16])
{
    identity4(out);
    out[0] = static_cast<float>(m[0]);
    out[1] = static_cast<float>(m[1]);
    out[4] = static_cast<float>(m[2]);
    out[5] = static_cast<float>(m[3]);
    out[12] = static_cast<float>(m[4]);
    out[13] = static_cast<float>(m[5]);
}

// Inverts (a, b, c, d, tx, ty); a singular matrix inverts to the identity.
void invert2x3(const double m[6], double out[6])
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], tx = m[4], ty = m[5];
    if (b != 0 || c != 0) {
        const double det = a * d - b * c;
        if (det != 0) {
            out[0] = d / det;
            out[1] = -b / det;
            out[2] = -c / det;
            out[3] = a / det;
            out[4] = (c * ty - d * tx) / det;
            out[5] = (b * tx - a * ty) / det;
            return;
        }
    } else if (a != 0 && d != 0) {
        out[0] = 1 / a;
        out[1] = 0;
        out[2] = 0;
        out[3] = 1 / d;
        out[4] = -tx / a;
        out[5] = -ty / d;
        return;
    }
    out[0] = 1;
    out[1] = 0;
    out[2] = 0;
    out[3] = 1;
    out[4] = 0;
    out[5] = 0;
}

// first followed by second.
void compose(const double first[6], const double second[6], double out[6])
{
    const double a = first[0] * second[0] + first[1] * second[2];
    const double b = first[0] * second[1] + first[1] * second[3];
    const double c = first[2] * second[0] + first[3] * second[2];
    const double d = first[2] * second[1] + first[3] * second[3];
    const double tx = first[4] * second[0] + first[5] * second[2] + second[4];
    const double ty = first[4] * second[1] + first[5] * second[3] + second[5];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
    out[4] = tx;
    out[5] = ty;
}

void matrixValues(const MATRIX& m, double out[6])
{
    out[0] = m.getA();
    out[1] = m.getB();
    out[2] = m.getC();
    out[3] = m.getD();
    out[4] = m.tx;
    out[5] = m.ty;
}

// Moves a texture mapping so that it is read half a device pixel up and left of where it is
// evaluated: `tex` maps world positions (`world`) or positions under `model` to texture space, and a
// device pixel is `pixel` world units.
void shiftToPixelCorner(double tex[6], const MATRIX& model, double pixel, bool world)
{
    double dx = -0.5 * pixel, dy = -0.5 * pixel;
    if (!world) {
        // The same step in the model's own space.
        const double a = model.getA(), b = model.getB(), c = model.getC(), d = model.getD();
        const double det = a * d - b * c;
        if (det == 0)
            return;
        const double x = (d * dx - c * dy) / det;
        const double y = (a * dy - b * dx) / det;
        dx = x;
        dy = y;
    }
    tex[4] += dx * tex[0] + dy * tex[2];
    tex[5] += dx * tex[1] + dy * tex[3];
}

void matrixToFloat4(const MATRIX& m, float out[16])
{
    double v[6];
    matrixValues(m, v);
    toMatrix4(v, out);
}

bool alphaOnlyTransform(const ColorTransform& t)
{
    return t.alphaMultiplier <= 256 && t.redMultiplier == 256 && t.greenMultiplier == 256 && t.blueMultiplier == 256
        && t.alphaOffset == 0 && t.redOffset == 0 && t.greenOffset == 0 && t.blueOffset == 0;
}

struct BlendRow {
    GLenum srcRGB, dstRGB, srcAlpha, dstAlpha, equation;
    int32_t id;
};

constexpr BlendRow kBlendRows[15] = {
    { GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, GL_FUNC_ADD, 0 },
    { GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1 },
    { GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1 },
    { GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 2 },
    { GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, 3 },
    { GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, 3 },
    { GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 2 },
    { GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 5 },
    { GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, 3 },
    { GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, 4 },
    { GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 6 },
    { GL_ZERO, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_FUNC_ADD, 8 },
    { GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 7 },
    { GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 2 },
    { GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1 },
};

// The BT.601, BT.709, SMPTE 240M and FCC conversions: three columns and the offsets, video range
// then full range.
struct YUVTable {
    float columns[9];
    float offset[3];
};

constexpr float kR = 1.16438f;
constexpr YUVTable kYUV[4][2] = {
    { { { kR, 0, 1.59603f, kR, -0.391762f, -0.812967f, kR, 2.01723f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.59603f, 1, -0.391762f, -0.812967f, 1, 2.01723f, 0 }, { 0, -0.5f, -0.5f } } },
    { { { kR, 0, 1.79274f, kR, -0.213249f, -0.532909f, kR, 2.1124f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.79274f, 1, -0.213249f, -0.532909f, 1, 2.1124f, 0 }, { 0, -0.5f, -0.5f } } },
    { { { kR, 0, 1.79411f, kR, -0.257984f, -0.542583f, kR, 2.07871f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.79411f, 1, -0.257984f, -0.542583f, 1, 2.07871f, 0 }, { 0, -0.5f, -0.5f } } },
    { { { kR, 0, 1.59375f, kR, -0.377792f, -0.810381f, kR, 2.02634f, 0 }, { -0.0625f, -0.5f, -0.5f } },
        { { 1, 0, 1.59375f, 1, -0.377792f, -0.810381f, 1, 2.02634f, 0 }, { 0, -0.5f, -0.5f } } },
};

const float kUnitQuad[8] = { 0, 0, 1, 0, 0, 1, 1, 1 };

} // namespace

// ---- Render targets ----

bool RenderTarget::begin(GLRenderer&, bool, int32_t)
{
    depthTest = false;
    clips.clear();
    baseRect = SRECT { 0, width(), 0, height() };
    return true;
}

bool RenderTarget::activate(GLRenderer& renderer)
{
    if (clips.empty())
        renderer.displayContext().setScissor(nullptr);
    else
        renderer.displayContext().setScissor(&clips.back());
    renderer.applyDepthStencil();
    return true;
}

RenderLayer::~RenderLayer() { releaseGL(true); }

void RenderLayer::releaseGL(bool deleteNames)
{
    // The framebuffer deletes its GL objects itself (only forgetting them while the player shuts
    // down) and leaves the display context's resources.
    m_framebuffer.reset();
    if (deleteNames && m_texture)
        gl().DeleteTextures(1, &m_texture);
    m_texture = m_external = 0;
    m_width = m_height = 0;
}

void RenderLayer::ensureFramebuffer(GLDisplayContext& context)
{
    if (!m_framebuffer) {
        m_framebuffer = std::make_unique<GLFramebuffer>(context);
        // The colour always ends in the layer's texture, with depth and stencil for masks and
        // depth layers.
        m_framebuffer->setColourIntoTexture(true);
        m_framebuffer->setDepthStencil(true);
    }
    m_framebuffer->setColourOnly(singleSampled);
    m_framebuffer->setLevel(antialiasLevel);
}

bool RenderLayer::build()
{
    if (!m_framebuffer || (m_framebuffer->isDirty() && !m_framebuffer->rebuild()))
        return false;
    return true;
}

bool RenderLayer::attachTexture(GLDisplayContext& context, GLuint texture, int32_t width, int32_t height)
{
    if (!texture || width <= 0 || height <= 0)
        return false;
    ensureFramebuffer(context);
    m_framebuffer->setTexture(texture, width, height, 0);
    m_external = texture;
    return build();
}

void RenderLayer::detachTexture()
{
    if (m_framebuffer && m_external)
        m_framebuffer->detachTexture();
    m_external = 0;
}

bool RenderLayer::setSize(GLDisplayContext& context, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    ensureFramebuffer(context);
    m_external = 0;
    if (!m_texture || width != m_width || height != m_height) {
        // The texture is exactly the layer's size: sampling clamped at its edges stays inside
        // what was drawn.
        if (!m_texture)
            gl().GenTextures(1, &m_texture);
        if (!m_texture)
            return false;
        gl().BindTexture(GL_TEXTURE_2D, m_texture);
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl().BindTexture(GL_TEXTURE_2D, 0);
        m_width = width;
        m_height = height;
    }
    m_framebuffer->setTexture(m_texture, width, height, 0);
    return build();
}

int32_t RenderLayer::width() const { return m_framebuffer ? m_framebuffer->width() : 0; }

int32_t RenderLayer::height() const { return m_framebuffer ? m_framebuffer->height() : 0; }

GLuint RenderLayer::framebuffer() const
{
    if (!m_framebuffer || m_framebuffer->framebufferCount() == 0)
        return 0;
    return m_framebuffer->framebufferName(m_framebuffer->framebufferCount() - 1);
}

bool RenderLayer::begin(GLRenderer& renderer, bool single, int32_t reserved)
{
    if (!m_framebuffer)
        return false;
    singleSampled = single;
    ensureFramebuffer(renderer.displayContext());
    if (!build())
        return false;
    return RenderTarget::begin(renderer, single, reserved);
}

bool RenderLayer::activate(GLRenderer& renderer)
{
    if (!m_framebuffer || !m_framebuffer->bind(nullptr, false))
        return false;
    return RenderTarget::activate(renderer);
}

bool RenderLayer::end(GLRenderer& renderer)
{
    if (!m_framebuffer || m_framebuffer->stepCount() == 0)
        return true;
    const SRECT clip = currentClip();
    if (isEmptyRect(clip) || clip.xmin >= clip.xmax || clip.ymin >= clip.ymax)
        return true;
    m_framebuffer->resolve(&clip);
    // The resolve bound framebuffers of its own: the target drawn into next is bound again.
    if (RenderTarget* top = renderer.topTarget(); top && top != this) {
        top->activate(renderer);
        renderer.displayContext().setViewportSize(top->width(), top->height(), 1.0f);
    }
    return true;
}

bool RenderLayer::bindTexture(GLRenderer&, int32_t unit, int32_t, int32_t filterMode)
{
    if (!m_framebuffer || !texture())
        return false;
    if (!m_framebuffer->bindAsTexture(unit, filterMode))
        return false;
    // The texture is the layer's, not the framebuffer's: its filter is set on every bind, whatever
    // the framebuffer last set.
    const GLint filter = filterMode == 2 ? GL_LINEAR : GL_NEAREST;
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    return true;
}

// ---- Object ----

GLRenderer::GLRenderer(GLDisplayContext& context)
    : m_context(context)
{
    if (GLPlatformSurface* surface = context.platformSurface()) {
        m_unpackRowLength = surface->unpackSubimage != 0;
        m_framebufferFetch = surface->framebufferFetch != 0;
        m_coverageClear = surface->coverageSample != 0;
    }
    m_shapeCache.setLimit(ShapeCache::kRendererLimit);
    m_solidFill.argb = 0xff000000u;
    std::memcpy(m_formats, kTextureFormats, sizeof m_formats);
}

GLRenderer::~GLRenderer()
{
    m_shuttingDown = true;
    releaseGL();
    m_shapeCache.clear();
    destroyGlyphCache();
}

void GLRenderer::makeCurrent()
{
    if (!m_rendering)
        m_context.makeCurrent();
}

GLDisplayHost* GLRenderer::player() const { return m_context.host(); }

void GLRenderer::releaseGL()
{
    makeCurrent();
    contextLost();
    destroyRamps();
    // The text run caches go with the renderer's GPU state; their devices make new ones. The glyph
    // atlas goes too: the next request makes a new one.
    destroyTextRunCaches();
    m_shapeCache.clear();
    destroyGlyphCache();
    m_bitmapTextures.clear();
    m_programs.clear();
    m_program = nullptr;
    for (int32_t i = m_registered.count() - 1; i >= 0; --i) {
        if (m_registered[i])
            m_registered[i]->releaseFromRenderer(m_shuttingDown ? nullptr : this, 0);
    }
    for (int32_t i = m_buffers.count() - 1; i >= 0; --i)
        m_buffers[i]->releaseName();
    m_buffers.clear();
    if (m_shuttingDown)
        m_registered.clear();
    deleteFreeBufferNames();
    for (auto& layer : m_filterLayers) {
        if (layer) {
            m_context.invalidateFramebuffer(layer->framebuffer());
            layer.reset();
        }
    }
    for (RendererArray<RenderLayer*>* pool : { &m_layerPool, &m_singleLayerPool }) {
        for (int32_t i = 0; i < pool->count(); ++i) {
            m_context.invalidateFramebuffer((*pool)[i]->framebuffer());
            delete (*pool)[i];
        }
        pool->clear();
    }
    deleteFreeBufferNames();
}

int32_t GLRenderer::gpuVendor() const
{
    GLPlatformSurface* surface = m_context.platformSurface();
    return surface ? surface->vendor : GLPlatformSurface::kOther;
}

ProgramCapabilities GLRenderer::programCapabilities() const
{
    ProgramCapabilities caps;
    caps.framebufferFetch = m_framebufferFetch;
    GLPlatformSurface* surface = m_context.platformSurface();
    caps.projectiveLookup = !surface || surface->projectiveLookup;
    return caps;
}

GLSLProgram* GLRenderer::selectProgram(const ProgramKey& key)
{
    GLSLProgram* program = nullptr;
    if (ProgramCache::Entry* entry = m_programs.find(key)) {
        program = entry->program.get();
    } else {
        GLSLProgramBuilder builder;
        if (!generateProgram(key, programCapabilities(), builder))
            return nullptr;
        std::unique_ptr<GLSLProgram> linked = builder.link();
        m_program = nullptr;
        if (!linked)
            return nullptr;
        program = linked.get();
        m_programs.insert(std::move(linked), key, 1);
    }
    if (program != m_program) {
        gl().UseProgram(program->name());
        m_program = program;
    }
    return program;
}

void GLRenderer::setScale(int32_t s)
{
    m_context.setAntialiasQuality(s, false);
    int32_t level = s <= 1 ? 0 : (s == 2 ? 1 : 2);
    if (GLPlatformSurface* surface = m_context.platformSurface())
        level = std::min(level, surface->maxLevel);
    m_antialiasLevel = std::max(0, level);
    m_scale = s;
    int32_t log2 = 0;
    for (int32_t v = s; v > 1; v >>= 1)
        ++log2;
    m_scaleLog2 = s < 2 ? 0 : log2;
}

void GLRenderer::clampToMaxTextureSize(int32_t& width, int32_t& height) const
{
    width = std::min(width, m_maxTextureSize);
    height = std::min(height, m_maxTextureSize);
}

void GLRenderer::copyScissorState() { m_suppressDraw = m_context.scissorEmpty(); }

// ---- Target stack, clears and clips ----

void GLRenderer::flipRect(SRECT& r) const
{
    RenderTarget* target = topTarget();
    if (!target || isEmptyRect(r) || !m_flipY)
        return;
    const int32_t h = target->height();
    const int32_t ymin = h - r.ymax;
    const int32_t ymax = h - r.ymin;
    r.ymin = ymin;
    r.ymax = ymax;
}

bool GLRenderer::pushTarget(RenderTarget& target)
{
    target.dirty = RenderTarget::kColor | RenderTarget::kDepth | RenderTarget::kStencil;
    target.inUse = 0;
    target.pending = 0;
    m_context.setViewportSize(target.width(), target.height(), 1.0f);
    m_targets.push(&target);
    if (target.activate(*this)) {
        resetState();
        return true;
    }
    m_targets.pop();
    return false;
}

RenderTarget* GLRenderer::popTarget()
{
    RenderTarget* target = topTarget();
    if (!target)
        return nullptr;
    target->pending &= RenderTarget::kColor;
    flushClears();
    m_targets.pop();
    if (RenderTarget* below = topTarget()) {
        below->activate(*this);
        m_context.setViewportSize(below->width(), below->height(), 1.0f);
    }
    return target;
}

bool GLRenderer::beginFrame(RenderTargetOwner& owner, const SRECT& rect, bool noDepthStencil)
{
    makeCurrent();
    m_multiRectClear = false;
    if (isEmptyRect(rect) || rect.xmin >= rect.xmax || rect.ymin >= rect.ymax)
        return false;
    m_context.gpuLock().take(DisplayGPULock::kRender, nullptr);
    RenderTarget* target = owner.renderTarget(*this);
    if (!target || !target->begin(*this, noDepthStencil, 0) || !pushTarget(*target)) {
        m_context.gpuLock().release();
        return false;
    }
    m_frameRectCount = 1;
    m_frameRects[0] = rect;
    flipRect(m_frameRects[0]);
    target->inUse |= RenderTarget::kColor;
    SRECT flipped = rect;
    flipRect(flipped);
    if (!sameRect(flipped, target->baseRect)) {
        SRECT unflipped = rect;
        pushClipRect(unflipped);
    }
    if (!noDepthStencil)
        recordDepthClear(nullptr, true);
    m_rendering = true;
    return true;
}

bool GLRenderer::beginFrameRects(RenderTargetOwner& owner, const SRECT* rects, int32_t count, uint32_t argb)
{
    makeCurrent();
    beginGlyphFrame();
    m_multiRectClear = false;
    SRECT kept[3];
    int32_t n = 0;
    SRECT onion = emptyRect();
    for (int32_t i = 0; i < count && n < 3; ++i) {
        const SRECT& r = rects[i];
        if (isEmptyRect(r) || r.xmin >= r.xmax || r.ymin >= r.ymax)
            continue;
        kept[n++] = r;
        if (isEmptyRect(onion))
            onion = r;
        else
            onion = SRECT { std::min(onion.xmin, r.xmin), std::max(onion.xmax, r.xmax), std::min(onion.ymin, r.ymin),
                std::max(onion.ymax, r.ymax) };
    }
    if (n == 0)
        return false;
    m_context.gpuLock().take(DisplayGPULock::kRender, nullptr);
    RenderTarget* target = owner.renderTarget(*this);
    if (!target || !target->begin(*this, false, 0) || !pushTarget(*target)) {
        m_context.gpuLock().release();
        return false;
    }
    m_frameRectCount = n;
    for (int32_t i = 0; i < n; ++i) {
        m_frameRects[i] = kept[i];
        flipRect(m_frameRects[i]);
    }
    target->inUse |= RenderTarget::kColor;
    GLPlatformSurface* surface = m_context.platformSurface();
    if (target->kind() == 1 && surface && surface->clearScreenDirectly) {
        m_context.clearBuffers(((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
            (argb >> 24) / 255.0f, true, 1.0f, true, 255);
        m_rendering = true;
        return true;
    }
    SRECT flipped = onion;
    flipRect(flipped);
    if (!sameRect(flipped, target->baseRect))
        pushClipRect(onion);
    recordDepthClear(nullptr, true);
    if (n == 1) {
        clearColor(&onion, argb);
    } else {
        m_multiRectClear = true;
        m_clearByDrawing = true;
        m_solidFill.argb = argb;
        m_solidFill.hasTransparency = 0;
        beginMask(onion);
        RenderContext context;
        context.matrix.setFixedIdentity();
        context.matrix.setScaleFixed(m_scale << 16, m_scale << 16);
        context.colorTransform = ColorTransform::identity();
        m_clearByDrawing = true;
        if (!setFillProgram(context, nullptr, 0, m_solidFill, nullptr, 0, nullptr)) {
            endMask();
            m_solidFill.argb = 0xff000000u;
            endFrame();
            return false;
        }
        for (int32_t i = 0; i < n; ++i)
            drawRect(static_cast<float>(kept[i].xmin), static_cast<float>(kept[i].ymin),
                static_cast<float>(kept[i].xmax), static_cast<float>(kept[i].ymax));
        endMask();
        m_solidFill.argb = 0xff000000u;
    }
    m_rendering = true;
    return true;
}

int32_t GLRenderer::endFrame()
{
    flushGlyphs();
    if (m_multiRectClear) {
        popMask();
        m_multiRectClear = false;
    }
    if (RenderTarget* target = popTarget())
        target->end(*this);
    m_context.gpuLock().release();
    m_rendering = false;
    return 0;
}

void GLRenderer::clearColor(const SRECT* rect, uint32_t argb)
{
    flushClears();
    RenderTarget* target = topTarget();
    if (!target)
        return;
    target->dirty |= RenderTarget::kColor;
    if (rect)
        pushClipRect(*rect);
    if (!m_context.scissorEmpty()) {
        target->pending |= RenderTarget::kColor;
        target->inUse |= RenderTarget::kColor;
        target->clearColor = argb;
        target->colorClearRect = target->currentClip();
    }
    if (rect)
        popClip();
}

void GLRenderer::recordDepthClear(const SRECT* rect, bool shift)
{
    RenderTarget* target = topTarget();
    if (!target || !(target->dirty & RenderTarget::kDepth))
        return;
    if (rect)
        pushClipRect(*rect);
    if (!m_context.scissorEmpty()) {
        target->pending |= RenderTarget::kDepth;
        target->depthShift = shift;
        target->depthClearRect = target->currentClip();
    }
    if (rect)
        popClip();
}

void GLRenderer::recordStencilClear(const SRECT* rect, int32_t mask)
{
    RenderTarget* target = topTarget();
    if (!target || !(target->dirty & RenderTarget::kStencil) || (target->pending & RenderTarget::kStencil))
        return;
    if (rect)
        pushClipRect(*rect);
    if (!m_context.scissorEmpty()) {
        target->pending |= RenderTarget::kStencil;
        target->stencilClearMask = mask;
        target->stencilClearRect = target->currentClip();
    }
    if (rect)
        popClip();
}

void GLRenderer::performClear(int32_t set)
{
    RenderTarget& target = *topTarget();
    GLbitfield mask = 0;
    if (set & RenderTarget::kColor) {
        gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const uint32_t c = target.clearColor;
        gl().ClearColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
        if (m_coverageClear)
            mask |= 0x8000;
    }
    if (set & RenderTarget::kDepth) {
        const float x = target.depthShift ? 1.0f - target.depthStep : 1.0f;
        gl().Enable(GL_DEPTH_TEST);
        gl().DepthFunc(GL_ALWAYS);
        gl().DepthMask(GL_TRUE);
        gl().ClearDepthf((x + 1.0f) * 0.5f);
        target.depthValue = x - target.depthStep;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (set & RenderTarget::kStencil) {
        gl().StencilMask(static_cast<GLuint>(target.stencilClearMask));
        gl().ClearStencil(0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    gl().Clear(mask);
    applyDepthStencil();
    target.dirty &= ~set;
    target.pending &= ~set;
}

void GLRenderer::flushClears()
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    int32_t f = target->dirty & target->inUse & target->pending;
    if (!f)
        return;
    const bool scissorOn = m_context.scissorOn();
    const SRECT saved = m_context.scissorRect();
    auto scissorTo = [&](const SRECT& r) {
        if (scissorOn)
            m_context.setScissor(&r);
    };
    if (f & RenderTarget::kColor) {
        int32_t set = RenderTarget::kColor;
        if ((f & RenderTarget::kDepth) && sameRect(target->depthClearRect, target->colorClearRect))
            set |= RenderTarget::kDepth;
        if ((f & RenderTarget::kStencil) && sameRect(target->stencilClearRect, target->colorClearRect))
            set |= RenderTarget::kStencil;
        scissorTo(target->colorClearRect);
        performClear(set);
        f &= ~set;
    }
    if (f & RenderTarget::kDepth) {
        int32_t set = RenderTarget::kDepth;
        if ((f & RenderTarget::kStencil) && sameRect(target->stencilClearRect, target->depthClearRect))
            set |= RenderTarget::kStencil;
        scissorTo(target->depthClearRect);
        performClear(set);
        f &= ~set;
    }
    if (f & RenderTarget::kStencil) {
        scissorTo(target->stencilClearRect);
        performClear(RenderTarget::kStencil);
    }
    if (scissorOn)
        m_context.setScissor(&saved);
    else
        m_context.setScissor(nullptr);
}

void GLRenderer::pushClipRect(const SRECT& rect)
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    SRECT r = rect;
    flipRect(r);
    SRECT clip = target->currentClip();
    if (isEmptyRect(r) || r.xmin >= r.xmax || r.ymin >= r.ymax)
        clip = emptyRect();
    else
        intersectInPlace(clip, r);
    target->clips.push_back(clip);
    m_context.setScissor(&target->clips.back());
}

void GLRenderer::popClip()
{
    flushClears();
    RenderTarget* target = topTarget();
    if (!target || target->clips.empty())
        return;
    target->clips.pop_back();
    if (target->clips.empty())
        m_context.setScissor(nullptr);
    else
        m_context.setScissor(&target->clips.back());
}

// ---- Masks and stencil fills ----

void GLRenderer::levelPush(RenderTarget& target)
{
    const int32_t old = target.levels;
    target.levels = old + 1;
    target.inUse |= RenderTarget::kStencil;
    const int32_t exponent = m_stencilBits - old - 2;
    target.levelBit = (exponent < 0 || target.levels > m_stencilBits - 1) ? 0 : (1 << exponent);
}

void GLRenderer::levelPop(RenderTarget& target)
{
    target.testBits &= ~target.levelBit;
    target.dirty |= RenderTarget::kStencil;
    const int32_t old = target.levels;
    target.levels = old - 1;
    if (old == 1) {
        target.levelBit = 0;
        if (m_stencilMode == 0)
            target.inUse &= ~RenderTarget::kStencil;
    } else {
        const int32_t exponent = m_stencilBits - old;
        target.levelBit = (exponent < 0 || target.levels > m_stencilBits - 1) ? 0 : (1 << exponent);
    }
}

void GLRenderer::beginMask(const SRECT& rect)
{
    if (m_buildingMask)
        return;
    RenderTarget* target = topTarget();
    if (!target)
        return;
    pushClipRect(rect);
    const int32_t old = m_maskDepth++;
    m_maskBit = old < 32 ? static_cast<int32_t>(1u << old) : 0;
    m_buildingMask = true;
    if (!m_context.scissorEmpty()) {
        m_maskBitsUsed |= m_maskBit;
        levelPush(*target);
        target->writeBits = target->levelBit;
        recordStencilClear(nullptr, m_stencilAllBits & ~target->testBits);
        applyDepthStencil();
    }
}

void GLRenderer::endMask()
{
    if (!m_buildingMask)
        return;
    m_buildingMask = false;
    m_clearByDrawing = false;
    RenderTarget* target = topTarget();
    if (target && (m_maskBitsUsed & m_maskBit)) {
        target->writeBits = 0;
        target->testBits |= target->levelBit;
        applyDepthStencil();
    }
}

void GLRenderer::beginRectMask(const SRECT& rect, const MATRIX* matrix)
{
    flushClears();
    if (m_buildingMask)
        return;
    RenderTarget* target = topTarget();
    if (!target)
        return;
    SRECT clip = rect;
    if (matrix) {
        matrix->transformRect(rect, clip);
        if (!isEmptyRect(clip) && m_scale > 1) {
            clip.xmin /= m_scale;
            clip.ymin /= m_scale;
            clip.xmax = (clip.xmax + m_scale - 1) / m_scale;
            clip.ymax = (clip.ymax + m_scale - 1) / m_scale;
        }
    }
    pushClipRect(clip);
    const int32_t old = m_maskDepth++;
    m_maskBit = old < 32 ? static_cast<int32_t>(1u << old) : 0;
    if (!matrix || !matrix->isSkewed())
        return;
    if (m_context.scissorEmpty())
        return;
    m_maskBitsUsed |= m_maskBit;
    levelPush(*target);
    target->writeBits = target->levelBit;
    recordStencilClear(nullptr, m_stencilAllBits & ~target->testBits);
    m_buildingMask = true;
    applyDepthStencil();
    RenderContext context;
    context.matrix = *matrix;
    context.colorTransform = ColorTransform::identity();
    if (setFillProgram(context, nullptr, 0, m_solidFill, nullptr, 0, nullptr))
        drawRect(static_cast<float>(rect.xmin), static_cast<float>(rect.ymin), static_cast<float>(rect.xmax),
            static_cast<float>(rect.ymax));
    m_buildingMask = false;
    target->writeBits = 0;
    target->testBits |= target->levelBit;
    applyDepthStencil();
}

void GLRenderer::popMask()
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    if (m_maskBitsUsed & m_maskBit) {
        levelPop(*target);
        applyDepthStencil();
        m_maskBitsUsed &= ~m_maskBit;
    }
    popClip();
    const int32_t old = m_maskDepth;
    m_maskDepth = std::max(0, old - 1);
    m_maskBit = old <= 1 ? 0 : (old - 2 < 32 ? static_cast<int32_t>(1u << (old - 2)) : 0);
}

void GLRenderer::beginStencilFill(int32_t rule)
{
    flushClears();
    RenderTarget* target = topTarget();
    if (!target)
        return;
    m_stencilMode = 1;
    m_stencilFillRule = rule;
    target->windingWriteBits = m_stencilAllBits & ~target->writeBits & ~target->testBits;
    target->inUse |= RenderTarget::kStencil;
    if (m_buildingMask)
        target->writeBits = 0;
    applyDepthStencil();
}

void GLRenderer::stencilWindingPass()
{
    m_stencilMode = 2;
    applyDepthStencil();
}

void GLRenderer::stencilCoverPass()
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    m_stencilMode = 3;
    target->windingTestBits = target->windingWriteBits;
    target->windingWriteBits = 0;
    if (m_buildingMask)
        target->writeBits = target->levelBit;
    applyDepthStencil();
}

void GLRenderer::endStencilFill()
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    m_stencilMode = 0;
    target->windingTestBits = 0;
    target->dirty |= RenderTarget::kStencil;
    if (target->levels == 0)
        target->inUse &= ~RenderTarget::kStencil;
    applyDepthStencil();
}

void GLRenderer::applyDepthStencil()
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    if (m_stencilMode == 1 || m_stencilMode == 2 || m_buildingMask) {
        if (m_stencilMode == 3 || m_clearByDrawing)
            gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        else
            gl().ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl().DepthMask(GL_FALSE);
        gl().Disable(GL_DEPTH_TEST);
    } else {
        gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (target->depthTest || m_depthLayerActive) {
            gl().DepthMask(GL_TRUE);
            gl().Enable(GL_DEPTH_TEST);
            gl().DepthFunc(m_depthLayerActive ? GL_NOTEQUAL : GL_ALWAYS);
        } else {
            gl().DepthMask(GL_FALSE);
            gl().Disable(GL_DEPTH_TEST);
        }
    }
    const int32_t w = target->writeBits | target->windingWriteBits;
    const int32_t m = target->testBits | target->windingTestBits;
    if (w == 0 && m == 0) {
        gl().Disable(GL_STENCIL_TEST);
    } else {
        gl().Enable(GL_STENCIL_TEST);
        gl().StencilFunc(
            target->windingTestBits ? GL_LESS : GL_EQUAL, target->writeBits | target->testBits, static_cast<GLuint>(m));
        gl().StencilMask(static_cast<GLuint>(w));
    }
    if (m_stencilMode == 1) {
        gl().StencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
    } else if (m_stencilMode == 2) {
        if (m_stencilFillRule == 1) {
            gl().StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            gl().StencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
            gl().StencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        }
    } else {
        gl().StencilOp(GL_KEEP, GL_KEEP, m_buildingMask ? GL_REPLACE : GL_KEEP);
    }
}

void GLRenderer::beginDepthLayer()
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    target->inUse |= RenderTarget::kDepth;
    target->depthValue -= target->depthStep;
    if (target->depthValue <= -1.0f)
        target->depthValue = 1.0f - 2.0f * target->depthStep;
    m_depthLayerActive = true;
    applyDepthStencil();
}

void GLRenderer::endDepthLayer()
{
    m_depthLayerActive = false;
    applyDepthStencil();
}

// ---- Layers ----

RenderLayer* GLRenderer::acquireLayer(bool antialiased, int32_t width, int32_t height, GLuint texture)
{
    RendererArray<RenderLayer*>& pool = antialiased ? m_layerPool : m_singleLayerPool;
    RenderLayer* layer = nullptr;
    if (pool.count()) {
        int64_t best = 268435455;
        int32_t index = -1;
        for (int32_t i = 0; i < pool.count(); ++i) {
            const int64_t lw = pool[i]->width();
            const int64_t lh = pool[i]->height();
            const int64_t cost = 3 * std::max<int64_t>(lw, width) * std::max<int64_t>(lh, height)
                - static_cast<int64_t>(width) * height - 2 * lw * lh;
            if (cost < best) {
                best = cost;
                index = i;
            }
        }
        if (index < 0)
            index = 0;
        layer = pool[index];
        pool[index] = pool.back();
        pool.pop();
    } else {
        layer = new RenderLayer;
        layer->singleSampled = !antialiased;
    }
    layer->antialiasLevel = m_antialiasLevel;
    layer->depthValue = 0.999f;
    layer->depthStep = 0.001f;
    const bool sized = texture
        ? layer->attachTexture(m_context, texture, width, height)
        : layer->setSize(m_context, std::max(layer->width(), width), std::max(layer->height(), height));
    if (!sized) {
        m_context.invalidateFramebuffer(layer->framebuffer());
        delete layer;
        return nullptr;
    }
    return layer;
}

void GLRenderer::returnLayer(RenderLayer* layer, bool antialiased)
{
    if (!layer)
        return;
    layer->detachTexture();
    (antialiased ? m_layerPool : m_singleLayerPool).push(layer);
}

bool GLRenderer::pushLayer(const SRECT* rect)
{
    RenderTarget* top = topTarget();
    if (!top)
        return false;
    SRECT r = top->currentClip();
    flipRect(r);
    RenderLayer* layer = acquireLayer(true, top->width(), top->height());
    if (!layer)
        return false;
    if (!layer->begin(*this, false, 0) || !pushTarget(*layer)) {
        returnLayer(layer, true);
        return false;
    }
    if (rect)
        intersectInPlace(r, *rect);
    pushClipRect(r);
    layer->inUse |= RenderTarget::kColor;
    clearColor(nullptr, 0);
    recordDepthClear(nullptr, false);
    return true;
}

void GLRenderer::popLayer(int32_t blendMode)
{
    RenderTarget* popped = popTarget();
    auto* layer = dynamic_cast<RenderLayer*>(popped);
    if (!layer)
        return;
    layer->end(*this);
    RenderTarget* top = topTarget();
    if (!(layer->dirty & RenderTarget::kColor) && top) {
        const SRECT s = layer->currentClip();
        if (!isEmptyRect(s)) {
            const int32_t hl = layer->height();
            const int32_t ht = top->height();
            const SRECT source { s.xmin, s.xmax, hl - s.ymax, hl - s.ymin };
            const SRECT destination { s.xmin, s.xmax, ht - s.ymax, ht - s.ymin };
            if (setTextureQuadProgram(*layer, source, destination, nullptr, blendMode))
                drawUnitQuad();
        }
    }
    returnLayer(layer, true);
}

// ---- Blend modes ----

void GLRenderer::setBlendState(int32_t mode)
{
    if (mode == 0 || m_framebufferFetch) {
        if (m_blendEnabled) {
            gl().Disable(GL_BLEND);
            m_blendEnabled = false;
        }
        return;
    }
    const BlendRow* row;
    if (mode < 1 || mode > 14) {
        if (m_blendEnabled) {
            gl().Disable(GL_BLEND);
            m_blendEnabled = false;
        }
        row = &kBlendRows[0];
    } else {
        row = &kBlendRows[mode];
        if (!m_blendEnabled) {
            gl().Enable(GL_BLEND);
            m_blendEnabled = true;
        }
    }
    if (row->id == m_blendStateId)
        return;
    gl().BlendEquationSeparate(row->equation, GL_FUNC_ADD);
    gl().BlendFuncSeparate(row->srcRGB, row->dstRGB, row->srcAlpha, row->dstAlpha);
    m_blendStateId = row->id;
}

int32_t GLRenderer::effectiveBlendMode(const BlendLayerStack* stack, int32_t m)
{
    if (!stack || stack->depth() == 0)
        return m;
    const int32_t n = stack->depth();
    if (n == 1)
        return stack->blendMode(0);
    const uint16_t id = stack->layerValue(n - 1);
    int32_t j = n - 1;
    while (j > 0 && stack->layerValue(j - 1) == id)
        --j;
    const int32_t s = id != 0 ? j + 1 : j;
    if (m > 1 || s >= n)
        return m;
    for (int32_t i = s; i < n; ++i) {
        m = std::max<int32_t>(m, stack->blendMode(i));
        if (m > 1)
            break;
    }
    return m;
}

void GLRenderer::setBlendStack(const BlendLayerStack* stack, int32_t incoming)
{
    m_blendMode = effectiveBlendMode(stack, incoming);
}

bool GLRenderer::needsOwnLayer(const BlendLayerStack* stack, int32_t incoming, bool force) const
{
    if (force)
        return true;
    const int32_t mode = effectiveBlendMode(stack, incoming);
    return mode > 2 && mode != 11 && mode != 12;
}

// ---- Attributes and draws ----

void GLRenderer::resetState()
{
    for (auto& attrib : m_attribs)
        attrib = VertexAttribState {};
    m_program = nullptr;
    gl().BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl().Disable(GL_BLEND);
    m_blendEnabled = false;
    m_blendStateId = -1;
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
}

void GLRenderer::setAttribute(
    int32_t index, const void* pointer, int32_t size, GLenum type, bool normalized, int32_t stride)
{
    VertexAttribState& a = m_attribs[index];
    if (!a.enabled || a.pointer != pointer || a.size != size || a.stride != stride || a.type != type
        || a.normalized != normalized) {
        gl().VertexAttribPointer(
            static_cast<GLuint>(index), size, type, normalized ? GL_TRUE : GL_FALSE, stride, pointer);
        if (!a.enabled)
            gl().EnableVertexAttribArray(static_cast<GLuint>(index));
    }
    a.pointer = pointer;
    a.size = size;
    a.stride = stride;
    a.type = type;
    a.normalized = normalized;
    a.enabled = true;
}

void GLRenderer::disableAttribute(int32_t index)
{
    VertexAttribState& a = m_attribs[index];
    if (a.enabled) {
        a.enabled = false;
        gl().DisableVertexAttribArray(static_cast<GLuint>(index));
    }
}

int32_t GLRenderer::drawUnitQuad()
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, kUnitQuad, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return 1;
}

void GLRenderer::drawRect(float x0, float y0, float x1, float y1)
{
    copyScissorState();
    if (m_suppressDraw)
        return;
    const float v[8] = { x0, y0, x1, y0, x0, y1, x1, y1 };
    setAttribute(kAttribPosition, v, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void GLRenderer::drawRectOutline(float x0, float y0, float x1, float y1, bool thin)
{
    copyScissorState();
    if (m_suppressDraw)
        return;
    if (thin) {
        const float v[8] = { x0, y0, x1, y0, x1, y1, x0, y1 };
        setAttribute(kAttribPosition, v, 2, GL_FLOAT, false, 0);
        flushClears();
        gl().DrawArrays(GL_LINE_LOOP, 0, 4);
        return;
    }
    const float p[36] = { x0, y0, x0, y0, x1, y0, x1, y0, x1, y0, x1, y0, x1, y1, x1, y1, x1, y1, x1, y1, x0, y1, x0,
        y1, x0, y1, x0, y1, x0, y0, x0, y0, x0, y0, x0, y0 };
    const float n[36] = { 0, 1, 0, -1, 0, 1, 0, -1, -1, 0, 1, 0, -1, 0, 1, 0, 0, -1, 0, 1, 0, -1, 0, 1, 1, 0, -1, 0, 1,
        0, -1, 0, 0, 1, 0, -1 };
    setAttribute(kAttribPosition, p, 2, GL_FLOAT, false, 0);
    setAttribute(kAttribNormal, n, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 18);
    disableAttribute(kAttribNormal);
}

void GLRenderer::drawLine(float x0, float y0, float x1, float y1, bool thin)
{
    copyScissorState();
    if (m_suppressDraw)
        return;
    if (thin) {
        const float v[4] = { x0, y0, x1, y1 };
        setAttribute(kAttribPosition, v, 2, GL_FLOAT, false, 0);
        flushClears();
        gl().DrawArrays(GL_LINES, 0, 2);
        return;
    }
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float p[8] = { x0, y0, x0, y0, x1, y1, x1, y1 };
    const float n[8] = { dy, -dx, -dy, dx, dy, -dx, -dy, dx };
    setAttribute(kAttribPosition, p, 2, GL_FLOAT, false, 0);
    setAttribute(kAttribNormal, n, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    disableAttribute(kAttribNormal);
}

int32_t GLRenderer::drawLines(const float* positions, const uint16_t* indices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, positions, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawElements(GL_LINES, count, GL_UNSIGNED_SHORT, indices);
    return 1;
}

int32_t GLRenderer::drawIndexedTriangles(
    const float* positions, const float* second, const uint16_t* indices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, positions, 2, GL_FLOAT, false, 0);
    if (second)
        setAttribute(kAttribNormal, second, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    if (second)
        disableAttribute(kAttribNormal);
    return 1;
}

int32_t GLRenderer::drawIndexedTexturedColored(
    const float* positions, const float* texCoords, const uint8_t* colors, const uint16_t* indices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, positions, 2, GL_FLOAT, false, 0);
    setAttribute(kAttribTexCoord, texCoords, 2, GL_FLOAT, false, 0);
    if (colors)
        setAttribute(kAttribColor, colors, 4, GL_UNSIGNED_BYTE, true, 0);
    flushClears();
    gl().DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    disableAttribute(kAttribTexCoord);
    disableAttribute(kAttribColor);
    return 1;
}

int32_t GLRenderer::drawTriangles3D(
    const float* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount, int32_t culling)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, vertices, 2, GL_FLOAT, false, 20);
    setAttribute(kAttribTexCoord, vertices + 2, 3, GL_FLOAT, false, 20);
    flushClears();
    if (culling != 0) {
        gl().Enable(GL_CULL_FACE);
        gl().CullFace(culling > 0 ? GL_BACK : GL_FRONT);
    }
    if (indices)
        gl().DrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    else
        gl().DrawArrays(GL_TRIANGLES, 0, vertexCount);
    if (culling != 0)
        gl().Disable(GL_CULL_FACE);
    disableAttribute(kAttribTexCoord);
    return 1;
}

int32_t GLRenderer::drawTrianglesXYZW(const float* vertices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, vertices, 4, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLES, 0, count);
    return 1;
}

int32_t GLRenderer::drawBuffers(
    GLBufferObject& positions, GLBufferObject* normals, GLBufferObject* bytes, GLBufferObject& indices)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    positions.bind();
    setAttribute(kAttribPosition, nullptr, positions.components(), GL_FLOAT, false, 0);
    if (normals) {
        normals->bind();
        setAttribute(kAttribNormal, nullptr, normals->components(), GL_FLOAT, false, 0);
    }
    if (bytes) {
        bytes->bind();
        setAttribute(kAttribId, nullptr, bytes->components(), GL_UNSIGNED_BYTE, false, 0);
    }
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    indices.bind();
    flushClears();
    gl().DrawElements(GL_TRIANGLES, indices.elementCount(), GL_UNSIGNED_SHORT, nullptr);
    indices.unbind();
    if (normals)
        disableAttribute(kAttribNormal);
    if (bytes)
        disableAttribute(kAttribId);
    for (auto& attrib : m_attribs)
        attrib = VertexAttribState {};
    return 1;
}

void GLRenderer::fillRect(const SRECT& rect, uint32_t argb)
{
    GPUColorPaint paint;
    paint.argb = argb;
    paint.hasTransparency = 0;
    RenderContext context;
    context.matrix.setFixedIdentity();
    context.colorTransform = ColorTransform::identity();
    if (setFillProgram(context, nullptr, 0, paint, nullptr, 0, nullptr))
        drawRect(static_cast<float>(rect.xmin * m_scale), static_cast<float>(rect.ymin * m_scale),
            static_cast<float>(rect.xmax * m_scale), static_cast<float>(rect.ymax * m_scale));
}

bool GLRenderer::drawTexture(GPUTextureSource& texture, const RenderContext& context, int32_t s, bool flip)
{
    GPUBitmapPaint paint;
    paint.texture = &texture;
    paint.smooth = 1;
    paint.hasTransparency = (texture.textureFlags() & GPUTextureSource::kTransparent) ? 1 : 0;
    const float fs = static_cast<float>(s);
    const float th = static_cast<float>(texture.textureHeight());
    float m[6] = { fs, 0, 0, flip ? -fs : fs, 0, flip ? fs * th : 0 };
    if (texture.textureFlags() & GPUTextureSource::kPadded) {
        const float wr = static_cast<float>(texture.contentWidth()) / static_cast<float>(texture.textureWidth());
        const float hr = static_cast<float>(texture.contentHeight()) / th;
        m[0] *= wr;
        m[4] *= wr;
        m[3] *= hr;
        m[5] *= hr;
    }
    std::memcpy(paint.matrix, m, sizeof m);
    if (!setFillProgram(context, nullptr, 0, paint, nullptr, 1, nullptr))
        return false;
    if (!m_suppressDraw)
        drawRect(
            0, 0, fs * static_cast<float>(texture.contentWidth()), fs * static_cast<float>(texture.contentHeight()));
    return true;
}

bool GLRenderer::drawPolygon(GPUTextureSource& texture, const RenderContext& context, int32_t count,
    const float* points, const float textureMatrix[16])
{
    if (count < 3 || count > 16)
        return false;
    GPUBitmapPaint paint;
    paint.texture = &texture;
    paint.smooth = 1;
    paint.projective = 1;
    paint.cachedValid = 1;
    paint.hasTransparency = (texture.textureFlags() & GPUTextureSource::kTransparent) ? 1 : 0;
    std::memcpy(paint.cached, textureMatrix, sizeof paint.cached);
    RenderContext placed(context);
    placed.matrix.setFixedIdentity();
    if (!setFillProgram(placed, nullptr, 0, paint, nullptr, 1, nullptr))
        return false;
    if (m_suppressDraw)
        return true;
    setAttribute(kAttribPosition, points, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_FAN, 0, count);
    return true;
}

// ---- Fill set-up and uniforms ----

void GLRenderer::setViewModelUniforms(GLSLProgram& program, const MATRIX* matrix, bool modelUniforms)
{
    RenderTarget* target = topTarget();
    const SRECT base = target ? target->baseRect : SRECT { 0, 1, 0, 1 };
    const float w = static_cast<float>(std::max(1, base.xmax - base.xmin));
    const float h = static_cast<float>(std::max(1, base.ymax - base.ymin));
    const float s = static_cast<float>(m_scale);
    float yScale = 2.0f / (h * s);
    float y0 = static_cast<float>(base.ymin);
    if (m_flipY) {
        yScale = -yScale;
        y0 = static_cast<float>(base.ymin) - static_cast<float>(target ? target->height() : 0);
    }
    float x0Clip = -2.0f * static_cast<float>(base.xmin) / w - 1.0f;
    float y0Clip = -2.0f * y0 / h - 1.0f;
    if (m_hairlineShift) {
        // The software raster's one-pixel hairline covers the device pixels from its path down and
        // right, a GL line of one pixel is centred on it: the line moves by half a device pixel.
        x0Clip += 1.0f / w;
        y0Clip += yScale * s * 0.5f;
    }
    program.setVec4("u_viewTransform", 2.0f / (w * s), yScale, x0Clip, y0Clip);
    if (modelUniforms && matrix) {
        program.setVec4("u_modelTransform", static_cast<float>(matrix->getA()), static_cast<float>(matrix->getB()),
            static_cast<float>(matrix->getC()), static_cast<float>(matrix->getD()));
        program.setVec4("u_modelOffset", static_cast<float>(matrix->tx), static_cast<float>(matrix->ty), 0, 1);
    }
    program.setFloat("u_screenDepth", target ? target->depthValue : 0.999f);
}

bool GLRenderer::alphaOnlyColorTransform(const ColorTransform& t) { return t.flags != 0 && alphaOnlyTransform(t); }

void GLRenderer::setColorTransformUniforms(const ColorTransform& t)
{
    if (!m_program)
        return;
    if (alphaOnlyColorTransform(t)) {
        m_program->setFloat("u_alpha_scale", t.alphaMultiplier * 0.00390625f);
        return;
    }
    if (t.flags == 0) {
        m_program->setVec4("u_ct_scale", 1, 1, 1, 1);
        m_program->setVec4("u_ct_bias", 0, 0, 0, 0);
        return;
    }
    m_program->setVec4("u_ct_scale", t.redMultiplier * 0.00390625f, t.greenMultiplier * 0.00390625f,
        t.blueMultiplier * 0.00390625f, t.alphaMultiplier * 0.00390625f);
    m_program->setVec4("u_ct_bias", t.redOffset * 0.00390625f, t.greenOffset * 0.00390625f, t.blueOffset * 0.00390625f,
        t.alphaOffset * 0.00390625f);
}

void GLRenderer::setScale9Uniforms(const GPUScale9& scale9, const MATRIX* mapping)
{
    if (!m_program)
        return;
    m_program->setVec4("s9_inner", static_cast<float>(scale9.inner.xmin), static_cast<float>(scale9.inner.ymin),
        static_cast<float>(scale9.inner.xmax), static_cast<float>(scale9.inner.ymax));
    float slices[9 * 16];
    for (int32_t i = 0; i < 9; ++i)
        matrixToFloat4(scale9.slices[i], slices + 16 * i);
    m_program->setMat4("s9_slice", slices, 9);
    float m[16];
    matrixToFloat4(scale9.toRoot, m);
    m_program->setMat4("s9_toRoot", m);
    matrixToFloat4(scale9.composite, m);
    m_program->setMat4("s9_composite", m);
    if (mapping) {
        matrixToFloat4(*mapping, m);
        m_program->setMat4("s9_mapping", m);
    }
}

double GLRenderer::strokeScale(const RenderContext& context, const GPUStrokeStyle* stroke) const
{
    const double a = context.matrix.getA(), b = context.matrix.getB(), c = context.matrix.getC(),
                 d = context.matrix.getD();
    switch (stroke ? stroke->scaleMode : 0) {
    case 2:
        return a + c;
    case 4:
        return b + d;
    case 6:
        return 0.05 * m_scale;
    default:
        return std::sqrt(((b + d) * (b + d) + (a + c) * (a + c)) * 2) * 0.5;
    }
}

void GLRenderer::setStrokeUniforms(
    GLSLProgram& program, const RenderContext& context, int32_t strokeKind, const GPUStrokeStyle* stroke)
{
    const double a = context.matrix.getA(), b = context.matrix.getB(), c = context.matrix.getC(),
                 d = context.matrix.getD();
    const double s = m_scale;
    const double w = stroke ? stroke->width : 0;
    const double m = strokeScale(context, stroke);
    if (strokeKind == 2) {
        gl().LineWidth(static_cast<float>(std::max(1.0, m * w / s)));
        return;
    }
    const double det = a * d - b * c;
    const double k = det != 0 ? 1 / det : 0;
    program.setVec4("u_normalMatrix", static_cast<float>(d * k), static_cast<float>(-b * k), static_cast<float>(-c * k),
        static_cast<float>(a * k));
    program.setFloat("u_halfStrokeWidth", static_cast<float>(std::max(m * w * 0.5, s * 0.5)));
    if (strokeKind == 4 && stroke)
        program.setFloat("u_miterLimit", stroke->miterLimit);
}

bool GLRenderer::setBitmapUniforms(GLSLProgram& program, const GPUBitmapPaint& paint, const RenderContext& context,
    const ColorTransform* transform, bool world)
{
    GPUTextureSource& t = *paint.texture;
    const float tw = static_cast<float>(std::max(1, t.textureWidth()));
    const float th = static_cast<float>(std::max(1, t.textureHeight()));
    const bool padded = t.textureFlags() & GPUTextureSource::kPadded;
    const float padX = (static_cast<float>(t.contentWidth()) - 0.5f) / tw;
    const float padY = (static_cast<float>(t.contentHeight()) - 0.5f) / th;
    if (transform)
        setColorTransformUniforms(*transform);
    int32_t level = 0;
    if (paint.projective || paint.uvt) {
        float m[16];
        std::memcpy(m, paint.cached, sizeof m);
        if (padded) {
            for (int32_t col = 0; col < 4; ++col) {
                m[col * 4] *= padX;
                m[col * 4 + 1] *= padY;
            }
        }
        program.setMat4("u_textureMatrix", m);
    } else {
        const uint32_t flags = t.textureFlags();
        const double ma = context.matrix.getA(), mb = context.matrix.getB(), mc = context.matrix.getC(),
                     md = context.matrix.getD();
        if (flags & GPUTextureSource::kMipLevels) {
            const double a2 = paint.matrix[0], b2 = paint.matrix[1], c2 = paint.matrix[2], d2 = paint.matrix[3];
            const double p = a2 * ma + c2 * mb, q = a2 * mc + c2 * md, r = b2 * ma + d2 * mb, u = b2 * mc + d2 * md;
            const float s = static_cast<float>(std::max(q * q, r * r) + std::max(p * p, u * u));
            int32_t bits;
            std::memcpy(&bits, &s, sizeof bits);
            level = std::max(0, (0x3f800000 + (m_scaleLog2 << 24) - bits) >> 24);
        }
        if (flags & (GPUTextureSource::kYUVOpaque | GPUTextureSource::kYUVAlpha)) {
            const int32_t row = (flags & GPUTextureSource::kBT709) ? 1
                : (flags & GPUTextureSource::kSMPTE240M)           ? 2
                : (flags & GPUTextureSource::kFCC)                 ? 3
                                                                   : 0;
            const YUVTable& table = kYUV[row][(flags & GPUTextureSource::kFullRange) ? 1 : 0];
            program.setVec3("u_yuvoffset", table.offset);
            program.setMat3("u_yuvtorgb", table.columns);
        }
        auto& mutablePaint = const_cast<GPUBitmapPaint&>(paint);
        if (world || !paint.cachedValid) {
            double bm[6] = { paint.matrix[0] * tw, paint.matrix[1] * tw, paint.matrix[2] * th, paint.matrix[3] * th,
                paint.matrix[4], paint.matrix[5] };
            double inverse[6];
            if (world) {
                double model[6];
                matrixValues(context.matrix, model);
                double composed[6];
                compose(bm, model, composed);
                invert2x3(composed, inverse);
            } else {
                invert2x3(bm, inverse);
            }
            float m[16];
            toMatrix4(inverse, m);
            if (padded) {
                for (int32_t col = 0; col < 4; ++col) {
                    m[col * 4] *= padX;
                    m[col * 4 + 1] *= padY;
                }
            }
            if (!world) {
                std::memcpy(mutablePaint.cached, m, sizeof m);
                mutablePaint.cachedValid = 1;
            }
            program.setMat4("u_textureMatrix", m);
        } else {
            program.setMat4("u_textureMatrix", paint.cached);
        }
    }
    return t.bindTexture(*this, 0, level, paint.smooth ? 2 : 3);
}

bool GLRenderer::setGradientUniforms(GLSLProgram& program, const GPUGradientPaint& paint, const RenderContext& context,
    const ColorTransform* transform, bool world)
{
    const GPUGradient& g = paint.gradient;
    if (g.type == 2) {
        program.setFloat("u_focal", g.focal);
        program.setFloat("u_focalDenom", 1.0f - g.focal * g.focal);
    }
    double m[6]
        = { paint.matrix[0], paint.matrix[1], paint.matrix[2], paint.matrix[3], paint.matrix[4], paint.matrix[5] };
    if (world) {
        double model[6];
        matrixValues(context.matrix, model);
        double composed[6];
        compose(m, model, composed);
        std::memcpy(m, composed, sizeof m);
    }
    if (m[1] == 0 || m[2] == 0) {
        if (g.type == 0 && m[3] == 0)
            m[3] = 1;
        if (g.type == 1) {
            if (m[0] == 0)
                m[0] = 0.000001;
            if (m[3] == 0)
                m[3] = 0.000001;
        }
    }
    double inverse[6];
    invert2x3(m, inverse);
    // The software raster takes a pixel's ratio at its top-left corner, a fragment is shaded at its
    // centre: the lookup moves back by half a device pixel so both read the same ramp entry. A
    // singular matrix keeps the identity it inverts to.
    if (m[0] * m[3] - m[1] * m[2] != 0)
        shiftToPixelCorner(inverse, context.matrix, m_scale, world);
    float m4[16];
    toMatrix4(inverse, m4);
    program.setMat4("u_textureMatrix", m4);
    GradientRamp* ramp = gradientRamp(g, transform ? transform : &m_identityTransform);
    if (!ramp || !ramp->bindTexture(*this, 0, 0, 2))
        return false;
    const GLint wrap = g.spread == 2 ? GL_MIRRORED_REPEAT : (g.spread == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return true;
}

bool GLRenderer::setFillProgram(const RenderContext& context, const GPUScale9* scale9, int32_t strokeKind,
    const GPUPaint& inPaint, const GPUStrokeStyle* stroke, int32_t incoming, const MATRIX* mapping)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    const GPUPaint* paint = &inPaint;
    if (m_buildingMask) {
        if (strokeKind > 1)
            return false;
        paint = &m_solidFill;
    }
    if (m_stencilMode == 1 || m_stencilMode == 2)
        paint = &m_solidFill;
    const ColorTransform& ct = context.colorTransform;
    const bool hasTransform = ct.flags != 0;
    int32_t mode = paint->hasTransparency ? 1 : 0;
    if (!mode && hasTransform && (ct.alphaMultiplier < 256 || ct.alphaOffset < 0))
        mode = 1;
    if (!m_buildingMask) {
        const int32_t effective = effectiveBlendMode(&context.blendStack, incoming);
        if (effective != 0)
            mode = effective;
        if (hasTransform && mode == 1 && ct.alphaMultiplier + ct.alphaOffset < 1)
            return false;
    }
    ProgramKey key;
    key.kind = static_cast<uint32_t>(paint->kind + 1) << 16;
    key.setStrokeKind(strokeKind);
    key.owner = reinterpret_cast<uintptr_t>(this);
    uint32_t solidColor = 0;
    if (paint->kind == GPUPaint::kGradient) {
        key.setGradientType(static_cast<const GPUGradientPaint*>(paint)->gradient.type);
    } else if (paint->kind == GPUPaint::kBitmap) {
        const auto* bitmap = static_cast<const GPUBitmapPaint*>(paint);
        if (!bitmap->texture)
            return false;
        if (bitmap->projective)
            key.flags |= ProgramKey::kProjective;
        if (bitmap->uvt)
            key.flags |= ProgramKey::kUVT;
        if (bitmap->repeat == 1)
            key.flags |= ProgramKey::kRepeat;
        const uint32_t tf = bitmap->texture->textureFlags();
        if (tf & GPUTextureSource::kSwapped)
            key.flags |= ProgramKey::kSwapRedBlue;
        if (tf & GPUTextureSource::kYUVOpaque)
            key.flags |= ProgramKey::kYUVOpaque;
        if (tf & GPUTextureSource::kYUVAlpha)
            key.flags |= ProgramKey::kYUVAlpha;
        if (tf & GPUTextureSource::kFullRange)
            key.flags |= ProgramKey::kYUVFullRange;
        if (hasTransform) {
            key.flags |= ProgramKey::kColorTransform;
            if (alphaOnlyTransform(ct))
                key.flags |= ProgramKey::kAlphaOnly;
        }
    } else {
        solidColor = static_cast<const GPUColorPaint*>(paint)->argb;
        if (!m_buildingMask && hasTransform)
            solidColor = ct.applyToPixel(solidColor);
        if (mode == 1 && (solidColor >> 24) == 0)
            return false;
    }
    if (scale9)
        key.flags |= ProgramKey::kScale9;
    if (mapping)
        key.flags |= ProgramKey::kScale9Mapping;
    key.setBlendMode(mode);
    GLSLProgram* program = selectProgram(key);
    if (!program)
        return false;
    m_hairlineShift = strokeKind == 2 && strokeScale(context, stroke) * (stroke ? stroke->width : 0) <= m_scale;
    setViewModelUniforms(*program, &context.matrix, !scale9 || strokeKind >= 4);
    m_hairlineShift = false;
    if (scale9)
        setScale9Uniforms(*scale9, mapping);
    if (strokeKind >= 2)
        setStrokeUniforms(*program, context, strokeKind, stroke);
    const bool world = scale9 || strokeKind > 1;
    if (paint->kind == GPUPaint::kGradient) {
        if (!setGradientUniforms(
                *program, *static_cast<const GPUGradientPaint*>(paint), context, hasTransform ? &ct : nullptr, world))
            return false;
    } else if (paint->kind == GPUPaint::kBitmap) {
        if (!setBitmapUniforms(
                *program, *static_cast<const GPUBitmapPaint*>(paint), context, hasTransform ? &ct : nullptr, world))
            return false;
    } else {
        const float alpha = static_cast<float>(solidColor >> 24) / 255.0f;
        program->setVec4("u_solidColor", static_cast<float>((solidColor >> 16) & 255) / 255.0f * alpha,
            static_cast<float>((solidColor >> 8) & 255) / 255.0f * alpha,
            static_cast<float>(solidColor & 255) / 255.0f * alpha, alpha);
    }
    setBlendState(mode);
    return true;
}

GLSLProgram* GLRenderer::selectTextureProgram(
    uint32_t kind, const RenderContext* context, int32_t blendMode, const ColorTransform*& transform, int32_t& mode)
{
    ProgramKey key;
    key.kind = kind;
    key.owner = reinterpret_cast<uintptr_t>(this);
    transform = context && context->colorTransform.flags ? &context->colorTransform : nullptr;
    if (transform) {
        key.flags |= ProgramKey::kColorTransform;
        if (alphaOnlyTransform(*transform))
            key.flags |= ProgramKey::kAlphaOnly;
    }
    mode = effectiveBlendMode(context ? &context->blendStack : nullptr, blendMode);
    key.setBlendMode(mode);
    return selectProgram(key);
}

void GLRenderer::sourceTextureMatrix(const GPUTextureSource& texture, const SRECT& source, float m[16]) const
{
    const float tw = static_cast<float>(std::max(1, texture.textureWidth()));
    const float th = static_cast<float>(std::max(1, texture.textureHeight()));
    identity4(m);
    m[0] = static_cast<float>(source.xmax - source.xmin) / tw;
    m[5] = static_cast<float>(source.ymax - source.ymin) / th;
    m[12] = static_cast<float>(source.xmin) / tw;
    m[13] = static_cast<float>(source.ymin) / th;
}

bool GLRenderer::finishTextureProgram(GLSLProgram& program, GPUTextureSource& texture, const float textureMatrix[16],
    const SRECT& destination, int32_t mode, const ColorTransform* transform)
{
    program.setMat4("u_textureMatrix", textureMatrix);
    RenderTarget* target = topTarget();
    const float w = static_cast<float>(target ? target->width() : 1);
    const float h = static_cast<float>(target ? target->height() : 1);
    if (m_flipY)
        program.setVec4("u_viewTransform", 2.0f / w, -2.0f / h, -1, 1);
    else
        program.setVec4("u_viewTransform", 2.0f / w, 2.0f / h, -1, -1);
    program.setVec4("u_modelTransform", static_cast<float>(destination.xmax - destination.xmin), 0, 0,
        static_cast<float>(destination.ymax - destination.ymin));
    program.setVec4("u_modelOffset", static_cast<float>(destination.xmin), static_cast<float>(destination.ymin), 0, 1);
    program.setFloat("u_screenDepth", target ? target->depthValue : 0.999f);
    setBlendState(mode);
    if (transform)
        setColorTransformUniforms(*transform);
    return texture.bindTexture(*this, 0, 0, 1);
}

bool GLRenderer::setTextureQuadProgram(GPUTextureSource& texture, const SRECT& source, const SRECT& destination,
    const RenderContext* context, int32_t blendMode)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    const ColorTransform* ct = nullptr;
    int32_t mode = 0;
    GLSLProgram* program = selectTextureProgram(ProgramKey::kTextureQuad, context, blendMode, ct, mode);
    if (!program)
        return false;
    float m[16];
    sourceTextureMatrix(texture, source, m);
    if (m_flipY) {
        const float th = static_cast<float>(std::max(1, texture.textureHeight()));
        m[5] = -m[5];
        m[13] = 1.0f - m[13] - (th - static_cast<float>(texture.contentHeight())) / th;
    }
    return finishTextureProgram(*program, texture, m, destination, mode, ct);
}

bool GLRenderer::setSourceQuadProgram(
    GPUTextureSource& source, const SRECT& sourceRect, const SRECT& destination, const RenderContext* context)
{
    return setTextureQuadProgram(source, sourceRect, destination, context, 1);
}

bool GLRenderer::setTextureMeshProgram(
    GPUTextureSource& texture, const SRECT& r, const RenderContext* context, int32_t blendMode)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    const ColorTransform* ct = nullptr;
    int32_t mode = 0;
    GLSLProgram* program = selectTextureProgram(ProgramKey::kTextureMesh, context, blendMode, ct, mode);
    if (!program)
        return false;
    float m[16];
    sourceTextureMatrix(texture, r, m);
    if (m_flipY) {
        m[5] = -m[5];
        m[13] = 1.0f - m[13];
    }
    if (texture.textureFlags() & GPUTextureSource::kPadded) {
        const float tw = static_cast<float>(std::max(1, texture.textureWidth()));
        const float th = static_cast<float>(std::max(1, texture.textureHeight()));
        const float px = (static_cast<float>(texture.contentWidth()) - 0.5f) / tw;
        const float py = (static_cast<float>(texture.contentHeight()) - 0.5f) / th;
        m[0] *= px;
        m[12] *= px;
        m[5] *= py;
        m[13] *= py;
    }
    return finishTextureProgram(*program, texture, m, r, mode, ct);
}

bool GLRenderer::setGlyphProgram(const RenderContext& context, GPUTextureSource& glyphs)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    ProgramKey key;
    key.kind = ProgramKey::kGlyphs;
    key.owner = reinterpret_cast<uintptr_t>(this);
    key.setBlendMode(m_blendMode);
    GLSLProgram* program = selectProgram(key);
    if (!program)
        return false;
    setViewModelUniforms(*program, &context.matrix, true);
    GPUBitmapPaint paint;
    paint.texture = &glyphs;
    paint.hasTransparency = 1;
    paint.smooth = 0;
    if (!setBitmapUniforms(*program, paint, context, nullptr, false))
        return false;
    setBlendState(m_blendMode);
    return true;
}

// ---- The character renderer's interface ----

bool GLRenderer::setFillProgram(const PaintColor& paint, const RenderContext& context)
{
    GPUColorPaint fill;
    fill.argb = paint.argb;
    fill.hasTransparency = (paint.argb >> 24) != 255;
    return setFillProgram(context, nullptr, 0, fill, nullptr, 1, nullptr);
}

bool GLRenderer::setFillProgram(const BitmapPaint& paint, const RenderContext& context)
{
    copyScissorState();
    if (m_suppressDraw)
        return true;
    if (!paint.bitmap)
        return false;
    if (paint.bitmap->format() == 6) {
        // A video frame store: drawn from its frame source's own texture (no pixels of its own).
        auto* frames = dynamic_cast<GPUFrameTextureSource*>(paint.bitmap->frameSource());
        GPUTextureSource* frame = frames ? frames->frameTexture() : nullptr;
        if (!frame)
            return false;
        GPUBitmapPaint video;
        video.texture = frame;
        video.smooth = paint.smooth && m_bitmapSmoothing ? 1 : 0;
        video.hasTransparency = (frame->textureFlags() & GPUTextureSource::kYUVAlpha) ? 1 : 0;
        std::memcpy(video.matrix, paint.matrix, sizeof video.matrix);
        return setFillProgram(context, nullptr, 0, video, nullptr, 1, nullptr);
    }
    GLTexture* texture = bitmapTexture(*paint.bitmap);
    if (!texture)
        return false;
    GPUBitmapPaint fill;
    fill.texture = texture;
    fill.smooth = paint.smooth && m_bitmapSmoothing ? 1 : 0;
    fill.hasTransparency = paint.bitmap->hasAlpha() ? 1 : 0;
    std::memcpy(fill.matrix, paint.matrix, sizeof fill.matrix);
    // A texture clamped to the device's size holds fewer texels than the bitmap has pixels: the
    // matrix still places the bitmap's own pixels.
    if (texture->textureWidth() != texture->requestedWidth()) {
        const float k = static_cast<float>(texture->requestedWidth()) / static_cast<float>(texture->textureWidth());
        fill.matrix[0] *= k;
        fill.matrix[1] *= k;
    }
    if (texture->textureHeight() != texture->requestedHeight()) {
        const float k = static_cast<float>(texture->requestedHeight()) / static_cast<float>(texture->textureHeight());
        fill.matrix[2] *= k;
        fill.matrix[3] *= k;
    }
    return setFillProgram(context, nullptr, 0, fill, nullptr, 1, nullptr);
}

// ---- Filters ----

RenderLayer& GLRenderer::filterLayer(int32_t which)
{
    std::unique_ptr<RenderLayer>& layer = m_filterLayers[std::clamp(which, 0, 2)];
    if (!layer)
        layer = std::make_unique<RenderLayer>();
    return *layer;
}

void GLRenderer::exchangeFilterLayers()
{
    std::swap(m_filterLayers[kCurrentFilterLayer], m_filterLayers[kScratchFilterLayer]);
}

void GLRenderer::useProgram(GLSLProgram* program)
{
    if (program && program != m_program)
        gl().UseProgram(program->name());
    m_program = program;
}

std::unique_ptr<BitmapFilterGpuObject> GLRenderer::createGpuFilter(BitmapFilter& filter)
{
    switch (filter.typeId()) {
    case BitmapFilter::kColorMatrix:
        return std::make_unique<GpuColorMatrixFilter>(*this, static_cast<ColorMatrixFilter&>(filter));
    case BitmapFilter::kConvolution:
        return std::make_unique<GpuConvolutionFilter>(*this, static_cast<ConvolutionFilter&>(filter));
    case BitmapFilter::kBlur:
        return std::make_unique<GpuBlurFilter>(*this, static_cast<BlurFilter&>(filter));
    case BitmapFilter::kDisplacementMap:
        return std::make_unique<GpuDisplacementMapFilter>(*this, static_cast<DisplacementMapFilter&>(filter));
    case BitmapFilter::kDropShadow:
    case BitmapFilter::kGlow:
    case BitmapFilter::kBevel:
    case BitmapFilter::kGradientGlow:
    case BitmapFilter::kGradientBevel:
        return std::make_unique<GpuShadowFilter>(*this, static_cast<DropShadowFilter&>(filter));
    default:
        return nullptr;
    }
}

bool GLRenderer::applyFilters(GPUTextureSource& source, SRECT currentRect, SRECT destRect, BitmapFilter* filters,
    const RenderContext& destination, float scaleX, float scaleY)
{
    m_suppressDraw = false;
    if (!filters)
        return false;
    auto* first = static_cast<GpuFilter*>(filters->gpuResource(*this));
    RenderTarget* top = topTarget();
    if (!first || !top)
        return false;
    if (hasNoPixels(currentRect) || hasNoPixels(destRect))
        return true;
    if (m_flipY) {
        const int32_t h = source.contentHeight();
        const int32_t ymin = h - currentRect.ymax;
        currentRect.ymax = h - currentRect.ymin;
        currentRect.ymin = ymin;
        flipRect(destRect);
    }
    float outRect[4] = { float(destRect.xmin), float(destRect.ymin), float(destRect.xmax), float(destRect.ymax) };
    if (first->run(source, filters->next == nullptr, currentRect, outRect, &destination, scaleX, scaleY) != 1)
        return false;
    for (BitmapFilter* filter = filters->next; filter; filter = filter->next) {
        auto* gpu = static_cast<GpuFilter*>(filter->gpuResource(*this));
        if (!gpu)
            return false;
        if (gpu->run(filterLayer(kCurrentFilterLayer), filter->next == nullptr, currentRect, outRect, &destination,
                scaleX, scaleY)
            != 1)
            return false;
    }
    exchangeFilterLayers();
    return true;
}

// ---- Tessellated shapes ----

bool GLRenderer::setShapeProgram(const RenderContext& context, const Paint& paint, int32_t strokeKind,
    const StrokeStyle* style, const GPUScale9* scale9, const MATRIX* mapping)
{
    GPUStrokeStyle stroke;
    if (style) {
        stroke.width = style->width;
        stroke.miterLimit = style->miterLimit;
        stroke.scaleMode = style->scaleMode;
    }
    const GPUStrokeStyle* strokeStyle = style ? &stroke : nullptr;
    switch (paint.kind) {
    case Paint::kGradient: {
        const auto& from = static_cast<const GradientPaint&>(paint);
        GPUGradientPaint fill;
        fill.hasTransparency = from.hasTransparency;
        fill.gradient.type = from.type;
        fill.gradient.spread = from.spread;
        fill.gradient.interpolation = from.interpolation;
        fill.gradient.focal = from.focalRatio;
        fill.gradient.count = from.stopCount;
        std::memcpy(fill.gradient.ratios, from.ratios, sizeof fill.gradient.ratios);
        std::memcpy(fill.gradient.colors, from.colors, sizeof fill.gradient.colors);
        fill.gradient.hash = from.rampHash;
        std::memcpy(fill.matrix, from.matrix, sizeof fill.matrix);
        return setFillProgram(context, scale9, strokeKind, fill, strokeStyle, 0, mapping);
    }
    case Paint::kBitmap: {
        const auto& from = static_cast<const BitmapFillPaint&>(paint);
        if (!from.bitmap)
            return false;
        GLTexture* texture = bitmapTexture(*from.bitmap);
        if (!texture)
            return false;
        GPUBitmapPaint fill;
        fill.texture = texture;
        fill.repeat = from.repeat;
        fill.smooth = from.smooth && m_bitmapSmoothing ? 1 : 0;
        fill.hasTransparency = from.bitmap->hasAlpha() ? 1 : 0;
        fill.uvt = from.uvt;
        fill.projective = from.projective;
        std::memcpy(fill.matrix, from.matrix, sizeof fill.matrix);
        std::memcpy(fill.cached, from.cachedTextureMatrix, sizeof fill.cached);
        if (texture->textureWidth() != texture->requestedWidth()) {
            const float k = float(texture->requestedWidth()) / float(texture->textureWidth());
            fill.matrix[0] *= k;
            fill.matrix[1] *= k;
        }
        if (texture->textureHeight() != texture->requestedHeight()) {
            const float k = float(texture->requestedHeight()) / float(texture->textureHeight());
            fill.matrix[2] *= k;
            fill.matrix[3] *= k;
        }
        return setFillProgram(context, scale9, strokeKind, fill, strokeStyle, 0, mapping);
    }
    case Paint::kColor:
        break;
    }
    GPUColorPaint fill;
    fill.argb = static_cast<const ColorPaint&>(paint).color;
    fill.hasTransparency = paint.hasTransparency;
    return setFillProgram(context, scale9, strokeKind, fill, strokeStyle, 0, mapping);
}

bool GLRenderer::fillTriangles(const RenderContext& context, const Paint& paint, const float* positions,
    const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping)
{
    if (!setShapeProgram(context, paint, 0, nullptr, scale9, mapping))
        return false;
    return drawIndexedTriangles(positions, nullptr, indices, count) != 0;
}

bool GLRenderer::fillBuffers(const RenderContext& context, const Paint& paint, GPUBuffer& vertices, GPUBuffer& indices,
    const GPUScale9* scale9, const MATRIX* mapping)
{
    // Shapes get their buffers from this renderer, so they are its own buffer objects.
    auto& positionBuffer = static_cast<GLBufferObject&>(vertices);
    auto& indexBuffer = static_cast<GLBufferObject&>(indices);
    if (!positionBuffer.hasName() || !indexBuffer.hasName())
        return false;
    if (!setShapeProgram(context, paint, 0, nullptr, scale9, mapping))
        return false;
    return drawBuffers(positionBuffer, nullptr, nullptr, indexBuffer) != 0;
}

bool GLRenderer::strokeTriangles(const RenderContext& context, const StrokeStyle& style, const float* positions,
    const float* directions, const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping)
{
    if (!style.paint || !setShapeProgram(context, *style.paint, 3, &style, scale9, mapping))
        return false;
    return drawIndexedTriangles(positions, directions, indices, count) != 0;
}

bool GLRenderer::strokeLines(const RenderContext& context, const StrokeStyle& style, const float* positions,
    const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping)
{
    if (!style.paint || !setShapeProgram(context, *style.paint, 2, &style, scale9, mapping))
        return false;
    return drawLines(positions, indices, count) != 0;
}

uint32_t GLRenderer::takeGLError() { return m_context.checkGLError(); }

bool GLRenderer::drawMesh(const RenderContext& context, const BitmapFillPaint& paint, const float* vertices,
    int32_t vertexCount, const uint16_t* indices, int32_t indexCount, int32_t culling)
{
    if (!setShapeProgram(context, paint, 0, nullptr, nullptr, nullptr))
        return false;
    return drawTriangles3D(vertices, vertexCount, indices, indexCount, culling) != 0;
}

GLTexture* GLRenderer::bitmapTexture(FillBitmap& bitmap)
{
    BitmapTexture* entry = nullptr;
    for (BitmapTexture& e : m_bitmapTextures) {
        if (e.bitmap == &bitmap) {
            entry = &e;
            break;
        }
    }
    if (entry && entry->uploaded)
        return entry->texture.get();
    const int32_t w = bitmap.width();
    const int32_t h = bitmap.height();
    // Video frames are drawn from their own planes; palettes of 1, 2 and 4 bits have no samplers.
    if (w <= 0 || h <= 0 || bitmap.format() == 6 || bitmap.format() < 3)
        return nullptr;
    if (!entry) {
        m_bitmapTextures.push_back(BitmapTexture { &bitmap, createTexture(1), false });
        entry = &m_bitmapTextures.back();
    }
    GLTexture& texture = *entry->texture;
    bool ok = texture.allocate(w, h, 11);
    if (ok) {
        bitmap.lockBits(0);
        uint8_t* pixels = bitmap.getPixels();
        if (pixels && bitmap.format() == 5 && bitmap.rowBytes() >= w * 4) {
            ok = texture.upload(0, 0, w, h, pixels, bitmap.rowBytes(), 11);
        } else if (pixels) {
            // Palette and 16-bit stores go through their texels as premultiplied B, G, R, A bytes.
            std::vector<uint32_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h));
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const RGBI t = bitmap.fetchTexel(x, y);
                    rows[static_cast<size_t>(y) * w + x]
                        = (t.alpha() << 24) | (t.red() << 16) | (t.green() << 8) | t.blue();
                }
            }
            ok = texture.upload(0, 0, w, h, rows.data(), w * 4, 11);
        } else {
            ok = false;
        }
        bitmap.unlockBits();
    }
    if (!ok) {
        m_bitmapTextures.erase(m_bitmapTextures.begin() + (entry - m_bitmapTextures.data()));
        return nullptr;
    }
    entry->uploaded = true;
    bitmap.touchCache();
    return entry->texture.get();
}

void GLRenderer::flushBitmapTextures()
{
    makeCurrent();
    std::vector<BitmapTexture> kept;
    for (BitmapTexture& e : m_bitmapTextures) {
        if (!e.uploaded)
            continue;
        e.uploaded = false;
        kept.push_back(std::move(e));
    }
    m_bitmapTextures = std::move(kept);
}

GPUPendingWork* GLRenderer::pendingWork() { return m_bitmapTextures.empty() ? nullptr : &m_bitmapFlush; }

// ---- The stage's render pass ----

bool GLRenderer::ScreenTarget::begin(GLRenderer& renderer, bool singleSampled, int32_t reserved)
{
    GLDisplayContext& context = renderer.displayContext();
    m_width = std::max(1, context.surfaceWidth());
    m_height = std::max(1, context.surfaceHeight());
    if (!context.bindScreen(false, nullptr, true))
        return false;
    return RenderTarget::begin(renderer, singleSampled, reserved);
}

bool GLRenderer::ScreenTarget::activate(GLRenderer& renderer)
{
    renderer.displayContext().bindScreen(false, nullptr, false);
    return RenderTarget::activate(renderer);
}

void GLRenderer::begin() { makeCurrent(); }

void GLRenderer::end()
{
    if (m_passOpen) {
        m_passOpen = false;
        endFrame();
    }
}

bool GLRenderer::beginFrame(PixelBuffer*, const SRECT* rects, int32_t count, uint32_t background)
{
    end();
    if (!rects || count <= 0)
        return false;
    // A frame keeps three rectangles: any beyond join the third.
    SRECT kept[3];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SRECT& r = rects[i];
        if (r.isEmpty() || r.xmin >= r.xmax || r.ymin >= r.ymax)
            continue;
        if (n < 3)
            kept[n++] = r;
        else
            SRECT::unionOf(kept[2], kept[2], r);
    }
    if (n == 0)
        return false;
    resetState();
    if (!beginFrameRects(m_screen, kept, n, background))
        return false;
    m_passOpen = true;
    return true;
}

void GLRenderer::fillOverlayRect(const SRECT& rect, uint32_t argb)
{
    if (rect.xmin >= rect.xmax || rect.ymin >= rect.ymax)
        return;
    GPUColorPaint paint;
    paint.argb = argb;
    paint.hasTransparency = (argb >> 24) != 255;
    RenderContext context;
    context.matrix.setFixedIdentity();
    context.colorTransform = ColorTransform::identity();
    if (setFillProgram(context, nullptr, 0, paint, nullptr, 1, nullptr))
        drawRect(static_cast<float>(rect.xmin), static_cast<float>(rect.ymin), static_cast<float>(rect.xmax),
            static_cast<float>(rect.ymax));
}

void GLRenderer::strokeOverlayRect(float xmin, float ymin, float xmax, float ymax, float width, uint32_t argb)
{
    auto at = [](float v) { return static_cast<int32_t>(std::lround(v)); };
    const int32_t x0 = at(xmin), y0 = at(ymin), x1 = at(xmax), y1 = at(ymax), t = std::max(1, at(width));
    if (x0 >= x1 || y0 >= y1)
        return;
    const SRECT strips[4] = {
        { x0, std::min(x0 + t, x1), y0, y1 },
        { std::max(x1 - t, x0), x1, y0, y1 },
        { x0 + t, x1 - t, y0, std::min(y0 + t, y1) },
        { x0 + t, x1 - t, std::max(y1 - t, y0), y1 },
    };
    for (const SRECT& strip : strips)
        fillOverlayRect(strip, argb);
}

} // namespace tapestry
