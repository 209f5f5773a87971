// The GL renderer's object, its target stack with the clears and clips, masks and stencil fills,
// offscreen layers, blend modes and the stage's render pass.
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/raster/BlendLayerStack.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// Draws a frame through a stack of targets, where clips, clears, masks and depth settings apply to
// the topmost one. Clears are first recorded on the target and reach GL in flushClears once their
// buffer is both dirty and in use, so an unused depth or stencil buffer costs nothing. Clip
// rectangles are kept in the target's own flipped coordinates and become the scissor, while masks
// add one stencil bit per nesting level. A frame holds the GPU lock from its beginning until
// endFrame, and masks, clips and layers opened in it have to be closed in reverse order.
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
    // Edges are half-open, so rectangles that merely touch have no intersection: x 0 to 10 and x
    // 10 to 20 give xmin 10, xmax 10, which becomes the empty rectangle.
    if (r.xmin >= r.xmax || r.ymin >= r.ymax)
        r = emptyRect();
    a = r;
}

// One fixed-function blend setup. Rows with the same id hold the same factors and equation, which
// lets setBlendState compare ids instead of GL state; a row with new factors needs an id of its
// own.
struct BlendRow {
    GLenum srcRGB, dstRGB, srcAlpha, dstAlpha, equation;
    int32_t id;
};

// Indexed by blend mode, 1 to 14; row 0 serves modes outside that range. Source colours are taken
// as already multiplied by their alpha, which is why normal drawing uses GL_ONE for the source.
// Row 9 subtracts the source from the destination, for colour alone.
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

} // namespace

// ---- Render targets ----

bool RenderTarget::begin(GLRenderer&, bool, int32_t)
{
    depthTest = false;
    clips.clear();
    // Has to follow the point where the target knows its size, since this rectangle is what a
    // frame compares its own against to see whether it needs a clip. The field order is xmin,
    // xmax, ymin, ymax.
    baseRect = SRECT { 0, width(), 0, height() };
    return true;
}

// Puts the target's own clip back as the scissor, so a target uncovered by a pop carries on where
// it was. The depth and stencil state comes from the top of the renderer's stack, not from this
// object, so the stack must be changed before this is called.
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

// Gives up the layer's GL objects. An attached texture belongs to whoever attached it, so it is
// just forgotten; the layer's own texture is deleted unless deleteNames is false.
void RenderLayer::releaseGL(bool deleteNames)
{
    // The framebuffer deletes its GL objects itself (only forgetting them while the player shuts
    // down) and leaves the display context's resources.
    m_framebuffer.reset();
    if (deleteNames && m_texture)
        gl().DeleteTextures(1, &m_texture);
    m_texture = m_external = 0;
    // With the size at zero, the next setSize allocates storage again.
    m_width = m_height = 0;
}

// Creates the framebuffer once, but hands over the sample choice and antialiasing level on each
// call, so a pooled layer picks up the values of its new use. The changes take effect in build.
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

// Rebuilds when a setting has marked the framebuffer dirty; false when there is no framebuffer or
// the rebuild fails.
bool RenderLayer::build()
{
    if (!m_framebuffer || (m_framebuffer->isDirty() && !m_framebuffer->rebuild()))
        return false;
    return true;
}

// Lets the layer draw into a caller's texture. The layer's own texture and its recorded size stay
// as they are, so a later setSize of the same size needs no new storage.
bool RenderLayer::attachTexture(GLDisplayContext& context, GLuint texture, int32_t width, int32_t height)
{
    if (!texture || width <= 0 || height <= 0)
        return false;
    ensureFramebuffer(context);
    m_framebuffer->setTexture(texture, width, height, 0);
    m_external = texture;
    return build();
}

// Does nothing to a layer that draws into its own texture, so returnLayer can call it for both
// kinds.
void RenderLayer::detachTexture()
{
    if (m_framebuffer && m_external)
        m_framebuffer->detachTexture();
    m_external = 0;
}

// Points the layer at its own texture, allocating when there is none or either dimension differs.
// The new storage has no defined contents, so the layer must be cleared before it is sampled.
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
    // Set even when the storage was kept, because attachTexture may have pointed the framebuffer
    // at another texture in between.
    m_framebuffer->setTexture(m_texture, width, height, 0);
    return build();
}

// The size comes from the framebuffer rather than from m_width, so it is also right while a
// caller's texture is attached.
int32_t RenderLayer::width() const { return m_framebuffer ? m_framebuffer->width() : 0; }

int32_t RenderLayer::height() const { return m_framebuffer ? m_framebuffer->height() : 0; }

GLuint RenderLayer::framebuffer() const
{
    if (!m_framebuffer || m_framebuffer->framebufferCount() == 0)
        return 0;
    // With several framebuffers the last one is answered: of two, the one at index 1.
    return m_framebuffer->framebufferName(m_framebuffer->framebufferCount() - 1);
}

// The layer must have been given a size or a texture before, since that is what creates the
// framebuffer. A changed sample choice is applied here and rebuilt before drawing starts.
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

// Resolves what was drawn into the texture, limited to the layer's current clip. No resolve steps
// or an empty clip counts as success, as there is nothing to copy.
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
    // Opaque black is the resting colour of the shared fill, used for mask shapes. beginFrameRects
    // borrows the fill for the background and has to put this value back.
    m_solidFill.argb = 0xff000000u;
    std::memcpy(m_formats, kTextureFormats, sizeof m_formats);
}

GLRenderer::~GLRenderer()
{
    // Has to come before releaseGL, which then passes null to the registered objects and drops
    // them from the list, as no renderer remains for them to return to.
    m_shuttingDown = true;
    releaseGL();
    m_shapeCache.clear();
    destroyGlyphCache();
}

void GLRenderer::makeCurrent()
{
    // During a frame the context was made current at its beginning, so the call is skipped.
    if (!m_rendering)
        m_context.makeCurrent();
}

GLDisplayHost* GLRenderer::player() const { return m_context.host(); }

// Gives up the GPU state without ending the renderer: outside shutdown the registered objects stay
// listed and can build their resources again. The context is made current first because deleting
// GL names needs it.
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
            // The name has to be read while the layer still exists, and the display context told
            // of it before the framebuffer goes.
            m_context.invalidateFramebuffer(layer->framebuffer());
            layer.reset();
        }
    }
    // The pools own their layers through plain pointers, so they are deleted by hand. A layer
    // handed out by acquireLayer is not in a pool and is not reached here.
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

// Finds the program for the key or generates, links and caches it, then makes it current if it is
// not already. A failure answers null and is not cached, so the same key is tried again next time.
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
        // Forgetting the current program makes the next selection call UseProgram, whether this
        // link succeeds or not.
        m_program = nullptr;
        if (!linked)
            return nullptr;
        // The plain pointer is taken before the move, after which the cache owns the program and
        // linked is empty.
        program = linked.get();
        m_programs.insert(std::move(linked), key, 1);
    }
    if (program != m_program) {
        gl().UseProgram(program->name());
        m_program = program;
    }
    return program;
}

// Turns the quality factor into an antialiasing level and a power of two. A factor of 4 gives
// level 2 and log2 2; 8 also gives level 2, but log2 3. The platform's maxLevel limits the level
// alone, so with maxLevel 1 a factor of 4 has level 1 while m_scale stays 4.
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
    // Each dimension is limited by itself, so the proportions can change.
    width = std::min(width, m_maxTextureSize);
    height = std::min(height, m_maxTextureSize);
}

// Remembers an empty scissor, under which no pixel could be drawn.
void GLRenderer::copyScissorState() { m_suppressDraw = m_context.scissorEmpty(); }

// ---- Target stack, clears and clips ----

void GLRenderer::flipRect(SRECT& r) const
{
    // Mirrors the rectangle vertically within the top target: at height 100, y 10 to 30 becomes 70
    // to 90. Applying it twice gives the first rectangle back, which pushLayer relies on. The
    // result depends on which target is on top, so it must be called before or after a push as the
    // height requires.
    RenderTarget* target = topTarget();
    if (!target || isEmptyRect(r) || !m_flipY)
        return;
    const int32_t h = target->height();
    const int32_t ymin = h - r.ymax;
    const int32_t ymax = h - r.ymin;
    r.ymin = ymin;
    r.ymax = ymax;
}

// The target's begin must have run already. On failure the target is taken off the stack again and
// the caller still owns it.
bool GLRenderer::pushTarget(RenderTarget& target)
{
    // All buffers start dirty, meaning not cleared yet; the depth and stencil clears are recorded
    // for dirty buffers alone. None is in use until something draws with it.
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

// Takes the top target off and makes the one below current again with its own clip and viewport.
RenderTarget* GLRenderer::popTarget()
{
    RenderTarget* target = topTarget();
    if (!target)
        return nullptr;
    // Depth and stencil contents end with the target, so their outstanding clears are dropped. A
    // colour clear is kept, or a target nobody drew on would show whatever its storage held. It is
    // flushed before the pop because performClear works on the top target.
    target->pending &= RenderTarget::kColor;
    flushClears();
    m_targets.pop();
    if (RenderTarget* below = topTarget()) {
        below->activate(*this);
        m_context.setViewportSize(below->width(), below->height(), 1.0f);
    }
    return target;
}

// Starts a frame on the owner's target, limited to one rectangle. The GPU lock is taken after the
// rectangle check and is released here if the target cannot start; on success endFrame releases
// it.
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
    // A clip is pushed just for a part of the target. The comparison needs the flipped rectangle,
    // but pushClipRect flips by itself and so gets the original.
    if (!sameRect(flipped, target->baseRect)) {
        SRECT unflipped = rect;
        pushClipRect(unflipped);
    }
    if (!noDepthStencil)
        recordDepthClear(nullptr, true);
    m_rendering = true;
    return true;
}

// Starts a frame over up to three rectangles and fills them with the background. Empty rectangles
// are passed over and do not count towards the three; with none left it answers false before
// taking the lock.
bool GLRenderer::beginFrameRects(RenderTargetOwner& owner, const SRECT* rects, int32_t count, uint32_t argb)
{
    makeCurrent();
    beginGlyphFrame();
    m_multiRectClear = false;
    SRECT kept[3];
    int32_t n = 0;
    // Grows into the bounding rectangle of the kept ones, which serves as the clip for the whole
    // frame.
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
    // The screen is cleared as a whole at once and no clip is pushed, so drawing is not held to
    // the rectangles. The bytes of argb become fractions: 0xff336699 gives red 0.2, green 0.4,
    // blue 0.6 and alpha 1.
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
        // Several rectangles cannot share one scissor, so they are drawn as a mask with colour
        // writes left on: the same draws lay down the background and mark the stencil. The mask
        // then holds the frame's drawing to the rectangles until endFrame pops it.
        // m_clearByDrawing must be set before beginMask, which already applies the colour mask.
        m_multiRectClear = true;
        m_clearByDrawing = true;
        m_solidFill.argb = argb;
        m_solidFill.hasTransparency = 0;
        beginMask(onion);
        RenderContext context;
        context.matrix.setFixedIdentity();
        // The scale is 16.16 fixed point, so m_scale 4 becomes 4.0 and pixel 10 lands on 40 in the
        // finer units.
        context.matrix.setScaleFixed(m_scale << 16, m_scale << 16);
        context.colorTransform = ColorTransform::identity();
        m_clearByDrawing = true;
        if (!setFillProgram(context, nullptr, 0, m_solidFill, nullptr, 0, nullptr)) {
            endMask();
            m_solidFill.argb = 0xff000000u;
            // m_multiRectClear is still set, so endFrame pops the mask as well as the target and
            // releases the lock.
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

// Glyphs still waiting and the rectangle mask need the target on the stack, so both are dealt with
// before the pop. The frame's clip is still on the target when its end runs, which limits the
// resolve to that area.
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
    // A target remembers one colour clear, so an earlier one has to be performed before it is
    // overwritten.
    flushClears();
    RenderTarget* target = topTarget();
    if (!target)
        return;
    // Marked dirty again because flushClears skips buffers that are not, and this one may have
    // been cleared and drawn on already.
    target->dirty |= RenderTarget::kColor;
    // The clip does the flipping and cutting for the recorded rectangle. With a rectangle the
    // closing popClip flushes, so the clear happens at once; without one it waits for the next
    // flush. Under an empty clip nothing is recorded and the buffer stays dirty.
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
    // A depth buffer that is already cleared is left alone. Unlike a stencil clear, a later
    // request replaces one that is still pending.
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
    // A stencil clear that is still pending keeps its first rectangle and bits until it is
    // performed.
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

// Issues one glClear for the given buffers of the top target, then restores the drawing state it
// disturbed. The caller sets the scissor first.
void GLRenderer::performClear(int32_t set)
{
    RenderTarget& target = *topTarget();
    GLbitfield mask = 0;
    if (set & RenderTarget::kColor) {
        // glClear obeys the write masks, and a mask under construction may have turned colour
        // writes off.
        gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const uint32_t c = target.clearColor;
        gl().ClearColor(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
        if (m_coverageClear)
            mask |= 0x8000;
    }
    if (set & RenderTarget::kDepth) {
        // The depth runs from -1 to 1 here and from 0 to 1 for glClearDepthf. With a step of 0.001
        // the shifted clear has x 0.999, clears to 0.9995 and leaves depthValue at 0.998;
        // unshifted, it clears to 1 and leaves 0.999. The next depth therefore differs from the
        // cleared one.
        const float x = target.depthShift ? 1.0f - target.depthStep : 1.0f;
        gl().Enable(GL_DEPTH_TEST);
        gl().DepthFunc(GL_ALWAYS);
        gl().DepthMask(GL_TRUE);
        gl().ClearDepthf((x + 1.0f) * 0.5f);
        target.depthValue = x - target.depthStep;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (set & RenderTarget::kStencil) {
        // Clearing just these bits keeps the marks of the enclosing masks in the same buffer.
        gl().StencilMask(static_cast<GLuint>(target.stencilClearMask));
        gl().ClearStencil(0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    gl().Clear(mask);
    applyDepthStencil();
    // The buffers now count as clean, so the same clear is not repeated until something marks them
    // dirty again.
    target.dirty &= ~set;
    target.pending &= ~set;
}

// Performs the clears whose buffers are dirty, in use and pending. A pending clear of a buffer not
// yet in use stays recorded. The scissor is borrowed for the clear rectangles and put back at the
// end.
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
        // Clears over equal rectangles go into one glClear; one with a different rectangle gets
        // its own call below.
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

// Adds the intersection of the rectangle and the current clip. An entry is pushed even when
// nothing is left, so that each push can be matched by one popClip.
void GLRenderer::pushClipRect(const SRECT& rect)
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    SRECT r = rect;
    flipRect(r);
    SRECT clip = target->currentClip();
    // Handled apart because intersectInPlace takes an empty input as no limit and would leave the
    // clip as wide as before.
    if (isEmptyRect(r) || r.xmin >= r.xmax || r.ymin >= r.ymax)
        clip = emptyRect();
    else
        intersectInPlace(clip, r);
    target->clips.push_back(clip);
    m_context.setScissor(&target->clips.back());
}

void GLRenderer::popClip()
{
    // Outstanding clears are performed while the clip they were recorded under is still in force.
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
    // Gives the new mask level its own stencil bit, from the second highest down: with 8 stencil
    // bits the first level gets 0x40, the second 0x20 and the seventh 0x01. An eighth gets 0,
    // having no bit left. The highest bit stays with the winding fills.
    const int32_t old = target.levels;
    target.levels = old + 1;
    target.inUse |= RenderTarget::kStencil;
    const int32_t exponent = m_stencilBits - old - 2;
    target.levelBit = (exponent < 0 || target.levels > m_stencilBits - 1) ? 0 : (1 << exponent);
}

void GLRenderer::levelPop(RenderTarget& target)
{
    // Must use the bit of the level being left, before levelBit is worked out again below.
    target.testBits &= ~target.levelBit;
    // The old mask's marks are still in the buffer, so the next mask at this level must be able to
    // record a clear.
    target.dirty |= RenderTarget::kStencil;
    const int32_t old = target.levels;
    target.levels = old - 1;
    if (old == 1) {
        target.levelBit = 0;
        if (m_stencilMode == 0)
            target.inUse &= ~RenderTarget::kStencil;
    } else {
        // Finds the outer level's bit again: with 8 bits, going from level 2 to 1 gives exponent 6
        // and so 0x40, the same bit levelPush chose.
        const int32_t exponent = m_stencilBits - old;
        target.levelBit = (exponent < 0 || target.levels > m_stencilBits - 1) ? 0 : (1 << exponent);
    }
}

// Opens a mask: what is drawn until endMask sets the mask's stencil bit instead of colour. The
// mask then stays in force, with its clip, until popMask. A second call while one is being built
// is ignored.
void GLRenderer::beginMask(const SRECT& rect)
{
    if (m_buildingMask)
        return;
    RenderTarget* target = topTarget();
    if (!target)
        return;
    pushClipRect(rect);
    const int32_t old = m_maskDepth++;
    // One bit per nesting depth, kept in m_maskBitsUsed when the mask really took a stencil level.
    // Under an empty clip it stays unset, and endMask and popMask then leave the levels alone.
    // Depths beyond 32 have no bit.
    m_maskBit = old < 32 ? static_cast<int32_t>(1u << old) : 0;
    m_buildingMask = true;
    if (!m_context.scissorEmpty()) {
        m_maskBitsUsed |= m_maskBit;
        levelPush(*target);
        target->writeBits = target->levelBit;
        // The bits being tested belong to the enclosing masks and must survive; with testBits
        // 0x40, a full 8-bit mask becomes 0xBF.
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
        // From here the bit is tested rather than written, so drawing is held to the pixels where
        // this mask and all enclosing ones are set.
        target->writeBits = 0;
        target->testBits |= target->levelBit;
        applyDepthStencil();
    }
}

// Masks by a rectangle, with the scissor alone where possible. Without a matrix, or with an
// unskewed one, the clip is the exact mask and no stencil level is used; a skewed one is clipped
// to its bounding rectangle and its shape drawn into the stencil. popMask closes both kinds.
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
        // The transformed rectangle is in scaled units and the clip in pixels. The far edges round
        // up so partly covered pixels stay inside: at scale 4, x 5 to 9 becomes 1 to 3.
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
    // The untransformed rectangle is drawn, and the matrix gives it its skewed shape.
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

// Takes back the innermost mask. The stencil level goes first, if it had one, then the clip, which
// both ways of opening a mask push.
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
    // Restores the bit of the mask below: leaving depth 3 gives 1 << 1, the bit that mask received
    // when it was opened.
    m_maskBit = old <= 1 ? 0 : (old - 2 < 32 ? static_cast<int32_t>(1u << (old - 2)) : 0);
}

// Starts a fill in three draws by the caller: the first zeroes the winding bits, the one after
// stencilWindingPass counts the outline in them, and the one after stencilCoverPass paints where
// the count is not zero. endStencilFill closes it.
void GLRenderer::beginStencilFill(int32_t rule)
{
    flushClears();
    RenderTarget* target = topTarget();
    if (!target)
        return;
    m_stencilMode = 1;
    m_stencilFillRule = rule;
    // The winding count gets the bits no mask is using: with one finished mask on 0x40 of 8 bits,
    // that is 0xBF.
    target->windingWriteBits = m_stencilAllBits & ~target->writeBits & ~target->testBits;
    target->inUse |= RenderTarget::kStencil;
    // While a mask is being built its bit must not be touched by the zeroing and counting draws;
    // stencilCoverPass puts it back.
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
    // The bits just counted in become the ones tested, and are no longer written.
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
    // The count is left in the buffer, so it no longer counts as cleared.
    target->dirty |= RenderTarget::kStencil;
    if (target->levels == 0)
        target->inUse &= ~RenderTarget::kStencil;
    applyDepthStencil();
}

// Works out colour, depth and stencil state from the renderer's mode and the top target's bits.
// Changing those fields has no effect in GL until this runs.
void GLRenderer::applyDepthStencil()
{
    RenderTarget* target = topTarget();
    if (!target)
        return;
    if (m_stencilMode == 1 || m_stencilMode == 2 || m_buildingMask) {
        // Colour stays on for a mask that also paints the background, as in beginFrameRects.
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
            // In a depth layer a pixel is drawn where its depth differs from the layer's, and then
            // holds that depth. Overlapping shapes of one layer therefore paint each pixel once.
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
        // While a mask is built inside another, with testBits 0x40 and writeBits 0x20, the
        // reference is 0x60 but just 0x40 is compared, and GL_REPLACE then sets 0x20. In the cover
        // pass with testBits 0x40, a pixel inside the mask with count 1 holds 0x41, which is above
        // 0x40 and passes; count 0 does not.
        gl().StencilFunc(
            target->windingTestBits ? GL_LESS : GL_EQUAL, target->writeBits | target->testBits, static_cast<GLuint>(m));
        gl().StencilMask(static_cast<GLuint>(w));
    }
    if (m_stencilMode == 1) {
        gl().StencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
    } else if (m_stencilMode == 2) {
        // Rule 1 is even-odd: a pixel covered twice is inverted back to zero. Otherwise front
        // faces add one and back faces take one away, so opposite windings cancel out.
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
    // Each layer moves one step on so that it differs from the one before: 0.998 is followed by
    // 0.997 with a step of 0.001. At -1 it starts over, at 0.998.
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
            // The area that would go unused plus twice the area the layer must grow. For 100 by
            // 100, a pooled 200 by 100 layer costs 10000, a 100 by 80 one costs 4000 and an exact
            // fit 0, so a little growth is preferred to much waste.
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
        // The last entry fills the gap, so the pool keeps no order. From here the caller owns the
        // layer until returnLayer.
        pool[index] = pool.back();
        pool.pop();
    } else {
        layer = new RenderLayer;
        layer->singleSampled = !antialiased;
    }
    layer->antialiasLevel = m_antialiasLevel;
    layer->depthValue = 0.999f;
    layer->depthStep = 0.001f;
    // A layer with its own texture never shrinks and can be larger than asked for, so callers must
    // use its real size. A caller's texture keeps exactly the size given.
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

// antialiased must be the value the layer was acquired with, or it lands in the pool of the other
// kind. The caller's texture is let go first, so a pooled layer does not keep using it.
void GLRenderer::returnLayer(RenderLayer* layer, bool antialiased)
{
    if (!layer)
        return;
    layer->detachTexture();
    (antialiased ? m_layerPool : m_singleLayerPool).push(layer);
}

// Redirects drawing into a transparent offscreen layer with the same visible area, until popLayer
// draws it back.
bool GLRenderer::pushLayer(const SRECT* rect)
{
    RenderTarget* top = topTarget();
    if (!top)
        return false;
    // Turned back to unflipped coordinates while the old target is still on top. The layer may be
    // taller, and pushClipRect then flips with the layer's own height.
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
    // Without a rectangle the clear stays pending until the first flush. If the clip is empty it
    // is never recorded, which popLayer recognises by the dirty flag.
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
    // Colour still dirty means the layer was never cleared, so its texture holds nothing worth
    // drawing.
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
    // Returned last, since the quad above samples the layer's texture.
    returnLayer(layer, true);
}

// ---- Blend modes ----

void GLRenderer::setBlendState(int32_t mode)
{
    // With framebuffer fetch the fixed blending stays off in all modes; the program generator
    // receives the same flag. The factors in GL are left alone, so m_blendStateId still describes
    // them when blending is enabled again.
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
    // Modes 1, 2 and 14 share id 1, so switching among them makes no GL call for the factors.
    if (row->id == m_blendStateId)
        return;
    // Alpha is added in all modes, even where the colour is subtracted.
    gl().BlendEquationSeparate(row->equation, GL_FUNC_ADD);
    gl().BlendFuncSeparate(row->srcRGB, row->dstRGB, row->srcAlpha, row->dstAlpha);
    m_blendStateId = row->id;
}

int32_t GLRenderer::effectiveBlendMode(const BlendLayerStack* stack, int32_t m)
{
    // An empty stack leaves the incoming mode, and a single entry replaces it.
    if (!stack || stack->depth() == 0)
        return m;
    const int32_t n = stack->depth();
    if (n == 1)
        return stack->blendMode(0);
    const uint16_t id = stack->layerValue(n - 1);
    // Walks back over the top entries that share one layer value; if that value is not 0, the
    // first of them is left out. With values 0, 5, 5 and modes 0, 3, 4, the walk stops at entry 1,
    // counting starts at entry 2, and an incoming 0 becomes 4. The first mode above 1 wins.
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
    // Modes 0 to 2 can be drawn straight onto the target, as can 11 and 12, which merely scale
    // what is below by the source's alpha or its inverse.
    return mode > 2 && mode != 11 && mode != 12;
}

// ---- The stage's render pass ----

bool GLRenderer::ScreenTarget::begin(GLRenderer& renderer, bool singleSampled, int32_t reserved)
{
    GLDisplayContext& context = renderer.displayContext();
    // Set before the base begin, which builds the target's full rectangle from them. At least 1,
    // so a surface without a size still gives a rectangle that is not empty.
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

// Can be called without an open pass. The flag is cleared first, so a pass is ended once.
void GLRenderer::end()
{
    if (m_passOpen) {
        m_passOpen = false;
        endFrame();
    }
}

// Opens the stage's pass on the screen, ending one that is still open. It answers false, with no
// pass open, when no usable rectangle is left or the screen cannot start a frame.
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

// Fills a rectangle given in untransformed coordinates. An empty one draws nothing, which
// strokeOverlayRect relies on for strips that vanish.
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
    // The upper and lower strips run between the side strips, so a translucent colour is not laid
    // twice on the corners. For 0 to 10 both ways and width 2, the sides cover x 0 to 2 and 8 to
    // 10, the others x 2 to 8. In a narrow rectangle that middle range is empty and the sides fill
    // it.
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
