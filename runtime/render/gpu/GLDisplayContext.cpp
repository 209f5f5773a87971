/*
 * Runs the OpenGL ES 2 side of a display: it picks a drawable configuration, creates and tears
 * down the surface, and clears, composes and presents frames. Bring-up chooses and activates a
 * configuration, makes the context current, binds the screen and then restores the GPU resources;
 * teardown releases GL objects before the surface's renderbuffer. Drawing goes either straight to
 * the surface or through an offscreen screen target that is resolved before presenting. A set of
 * dirty bits guards the cached framebuffer and scissor, so code that changes these behind the
 * cache has to mark them.
 */
#include "runtime/render/gpu/GLDisplayContext.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/render/gpu/DisplayVideoTexture.h"
#include "runtime/render/gpu/GLBlitProgram.h"
#include "runtime/render/gpu/GLFramebuffer.h"
#include "runtime/render/gpu/GLStage3DImageLayer.h"
#include "runtime/render/gpu/GLStage3DPlane.h"
#include "runtime/render/gpu/GLTextureBuffer.h"
#include "runtime/render/gpu/GLTexturePlane.h"
#include "runtime/render/gpu/ScreenContext.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

const char* glString(GLenum name) { return reinterpret_cast<const char*>(gl().GetString(name)); }

} // namespace

GLDisplayContext::GLDisplayContext(
    Kind kind, std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height)
    : DisplayContext(kind)
    , m_surface(std::move(surface))
    , m_host(host)
    , m_width(width)
    , m_height(height)
{
    // A surface that can't initialise is dropped at once; the rest of the class takes a null
    // surface as the sign that there is nothing to draw to.
    if (m_surface && !m_surface->initialize(m_settings))
        m_surface.reset();
    if (m_surface)
        m_useOffscreenTarget = m_surface->drawsThroughFramebuffer();
    m_blitPrograms = std::make_unique<GLBlitProgramHolder>(*this);
    if (width > 0 && height > 0) {
        m_projection[0] = 2.0f / static_cast<float>(width);
        m_projection[1] = -2.0f / static_cast<float>(height);
    }
}

// The order matters: teardown still uses the blit programs, layers and surface, and everything
// that may hold GL names goes before the surface does.
GLDisplayContext::~GLDisplayContext()
{
    if (m_surface)
        GLDisplayContext::teardown();
    if (m_stage3DLayer)
        m_stage3DLayer->detachContext();
    if (m_stage3DImage)
        m_stage3DImage->releaseGL(false);
    m_stage3DImage.reset();
    // Holds just the framebuffers that were given back; one still out with a caller isn't deleted
    // here.
    while (!m_pool.empty()) {
        delete m_pool.back();
        m_pool.pop_back();
    }
    m_screenTarget.reset();
    m_blitPrograms.reset();
    m_surface.reset();
}

bool GLDisplayContext::surfaceValid()
{
    PixelBuffer* pixels = getScreenBuffer();
    return m_surface && m_initialized && pixels && pixels->isValid();
}

GLBlitProgram& GLDisplayContext::blitProgram() { return m_blitPrograms->programs(); }

bool GLDisplayContext::depthStencilWanted() const
{
    return m_depthStencilWanted || (m_host && m_host->wantsDepthStencil());
}

// Tells the host once, however many failures follow, since several paths and the error loop can
// all get here.
void GLDisplayContext::reportGpuFailure()
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    if (m_host)
        m_host->gpuFailure();
}

// ---- The cache ----

void GLDisplayContext::bindFramebuffer(GLuint name)
{
    // Calls GL only when the name differs from the cached one or the binding was marked as
    // unknown.
    if (name != m_boundFramebuffer)
        m_dirty |= kDirtyBinding;
    if (m_dirty & kDirtyBinding) {
        m_boundFramebuffer = name;
        gl().BindFramebuffer(GL_FRAMEBUFFER, name);
        m_dirty &= static_cast<uint8_t>(~kDirtyBinding);
    }
}

// Makes the next bindFramebuffer reach GL even for the same name, for when the cached binding can
// no longer be relied on. Another name needs no mark, because a differing name binds anyway.
void GLDisplayContext::invalidateFramebuffer(GLuint name)
{
    if (name == m_boundFramebuffer)
        m_dirty |= kDirtyBinding;
}

// GL is called every time, and only the viewport bit is cleared. A changed scale leaves its bit
// set on purpose: setScissor multiplies by this scale and must recompute even for an unchanged
// rectangle.
void GLDisplayContext::setViewport(const SRECT& rect, float scale)
{
    if (scale != m_viewportScale)
        m_dirty |= kDirtyScale;
    if (!sameRect(rect, m_viewport))
        m_dirty |= kDirtyViewport;
    m_viewportScale = scale;
    m_viewport = rect;
    gl().Viewport(rect.xmin, rect.ymin, rect.xmax - rect.xmin, rect.ymax - rect.ymin);
    m_dirty &= static_cast<uint8_t>(~kDirtyViewport);
}

void GLDisplayContext::setScissor(const SRECT* rect)
{
    // A null rectangle turns the scissor off. The test compares against the rectangle as passed
    // in, before scaling, so m_scissor must keep the unscaled values.
    if (rect ? (!m_scissorOn || !sameRect(*rect, m_scissor)) : m_scissorOn)
        m_dirty |= kDirtyScissor;
    if (!(m_dirty & (kDirtyScale | kDirtyScissor)))
        return;
    if (rect) {
        // An empty scissor is marked by a special xmin and not by its size, so the other edges
        // don't matter.
        m_scissorEmpty = rect->xmin == kEmptyScissorX;
        m_scissorOn = true;
        m_scissor = *rect;
        SRECT r = *rect;
        gl().Enable(GL_SCISSOR_TEST);
        if (m_scissorEmpty) {
            // Nothing passes an empty scissor.
            gl().Scissor(0, 0, 0, 0);
        } else {
            // Maps from the base size to the context's size first: with a base width of 400 and a
            // context width of 800, xmin 10 becomes 20. The viewport scale is applied after that.
            if (m_scaleScissor && m_scissorBaseWidth > 0 && m_scissorBaseHeight > 0) {
                const double sx = static_cast<double>(m_width) / m_scissorBaseWidth;
                const double sy = static_cast<double>(m_height) / m_scissorBaseHeight;
                r.xmin = static_cast<int32_t>(std::lround(r.xmin * sx));
                r.xmax = static_cast<int32_t>(std::lround(r.xmax * sx));
                r.ymin = static_cast<int32_t>(std::lround(r.ymin * sy));
                r.ymax = static_cast<int32_t>(std::lround(r.ymax * sy));
            }
            const float s = m_viewportScale;
            // GL raises an error for a negative scissor size, so inverted rectangles are cut to
            // zero width or height.
            gl().Scissor(static_cast<GLint>(s * r.xmin), static_cast<GLint>(s * r.ymin),
                std::max(0, static_cast<GLsizei>(s * (r.xmax - r.xmin))),
                std::max(0, static_cast<GLsizei>(s * (r.ymax - r.ymin))));
        }
    } else {
        m_scissorOn = false;
        m_scissorEmpty = false;
        gl().Disable(GL_SCISSOR_TEST);
    }
    m_dirty &= static_cast<uint8_t>(~(kDirtyScale | kDirtyScissor));
}

// Makes no GL call; the new base size is used when setScissor next computes its rectangle.
void GLDisplayContext::setScissorScale(int32_t baseWidth, int32_t baseHeight, bool on)
{
    m_scissorBaseWidth = baseWidth;
    m_scissorBaseHeight = baseHeight;
    m_scaleScissor = on;
}

void GLDisplayContext::setViewportSize(int32_t width, int32_t height, float scale)
{
    setViewport(SRECT { 0, width, 0, height }, scale);
}

void GLDisplayContext::clearBuffers(
    float red, float green, float blue, float alpha, bool depthOn, float depth, bool stencilOn, int32_t stencil)
{
    // glClear obeys the colour, depth and stencil write masks, so each mask is opened before its
    // buffer is cleared. After a depth clear the depth test stays enabled with GL_ALWAYS.
    gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl().ClearColor(red, green, blue, alpha);
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (depthOn) {
        gl().Enable(GL_DEPTH_TEST);
        gl().DepthFunc(GL_ALWAYS);
        gl().DepthMask(GL_TRUE);
        gl().ClearDepthf(depth);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencilOn) {
        gl().StencilMask(255);
        gl().ClearStencil(stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    gl().Clear(mask);
}

// ---- Framebuffer pool ----

GLFramebuffer* GLDisplayContext::acquireFramebuffer(bool colourOnly, int32_t width, int32_t height)
{
    // Takes the cheapest pooled framebuffer of the same kind or makes a new one; the caller holds
    // it until returnFramebuffer. A candidate costing 0xfffffff or more isn't considered worth
    // reusing.
    int64_t best = 0xfffffff;
    size_t chosen = m_pool.size();
    for (size_t i = 0; i < m_pool.size(); ++i) {
        GLFramebuffer* candidate = m_pool[i];
        if (candidate->colourOnly() != colourOnly)
            continue;
        // Colour-only framebuffers all cost 0, so the first one found is taken.
        int64_t cost = 0;
        if (!colourOnly) {
            const int64_t tw = candidate->allocatedWidth();
            const int64_t th = candidate->allocatedHeight();
            // Counts one for each pixel that would lie idle and two for each that would have to be
            // added. For a 100 x 100 request, a 100 x 100 candidate costs 0, a 200 x 100 one 60000
            // - 10000 - 40000 = 10000, and a 50 x 100 one 30000 - 10000 - 10000 = 10000.
            cost = 3 * std::max<int64_t>(tw, width) * std::max<int64_t>(th, height) - int64_t { width } * height
                - 2 * tw * th;
        }
        if (cost < best) {
            best = cost;
            chosen = i;
        }
    }
    GLFramebuffer* framebuffer;
    if (chosen < m_pool.size()) {
        framebuffer = m_pool[chosen];
        // The last entry fills the gap, so removal moves no other entries; the order of the pool
        // has no meaning.
        m_pool[chosen] = m_pool.back();
        m_pool.pop_back();
    } else {
        framebuffer = new GLFramebuffer(*this);
    }
    // A reused framebuffer still carries its former size and settings, so all of them are set
    // again.
    framebuffer->setOffscreenSize(width, height);
    framebuffer->setColourOnly(colourOnly);
    framebuffer->setLevel(m_antialiasLevel);
    framebuffer->setDepthStencil(depthStencilWanted());
    return framebuffer;
}

void GLDisplayContext::returnFramebuffer(GLFramebuffer* framebuffer)
{
    if (framebuffer)
        m_pool.push_back(framebuffer);
}

// ---- Configuration ----

bool GLDisplayContext::setAntialiasQuality(int32_t quality, bool recreate)
{
    // Quality 1 gives level 0, 2 gives level 1 and 3 or more gives level 2, limited to what the
    // surface supports.
    int32_t level = quality < 2 ? 0 : (quality == 2 ? 1 : 2);
    if (m_surface)
        level = std::min(level, m_surface->maxLevel);
    if (level != m_antialiasLevel) {
        m_antialiasLevel = level;
        if (recreate)
            recreateSurface(false, true);
    }
    return true;
}

// Returns the index of the best record for the level, or -1 when none qualifies. Records are first
// filtered by hard conditions and then compared with the best so far by retained backing, samples
// and finally bit depths.
int32_t GLDisplayContext::chooseConfig(
    const DrawableConfig* records, int32_t count, int32_t level, bool offscreen) const
{
    if (!m_surface || !records)
        return -1;
    const int32_t wantRed = m_settings.redBits;
    const int32_t wantGreen = m_settings.greenBits;
    const int32_t wantBlue = m_settings.blueBits;
    const int32_t wantAlpha = m_settings.alphaBits;
    // On screen, render kind 2 asks for 8 stencil and 8 depth bits; a general wish for depth and
    // stencil replaces that with 24 and 8.
    int32_t wantStencil = renderKind() == 2 && !offscreen ? 8 : 0;
    int32_t wantDepth = wantStencil;
    if (depthStencilWanted()) {
        wantDepth = 24;
        wantStencil = 8;
    }
    auto over = [](int32_t have, int32_t want) { return std::max(have - want, 0); };
    int32_t best = -1;
    int32_t bestCost[8] = { 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999 };
    for (int32_t i = 0; i < count; ++i) {
        const DrawableConfig& r = records[i];
        // Shortfall and excess are kept apart, and shortfall comes first in each pair, so too few
        // bits weigh more than too many. Wanting 8 red bits, a record with 5 adds 3 to cost[0],
        // while one with 10 adds 2 to cost[1].
        const int32_t cost[8] = {
            over(wantRed, r.redBits) + over(wantGreen, r.greenBits) + over(wantBlue, r.blueBits),
            over(r.redBits, wantRed) + over(r.greenBits, wantGreen) + over(r.blueBits, wantBlue),
            over(wantAlpha, r.alphaBits),
            over(r.alphaBits, wantAlpha),
            over(wantStencil, r.stencilBits),
            over(r.stencilBits, wantStencil),
            over(wantDepth, r.depthBits),
            over(r.depthBits, wantDepth),
        };
        const int32_t cs = r.colourSamples;
        const int32_t cov = r.coverageSamples;
        // Presence has to match both ways: a record with a depth buffer is refused when none is
        // wanted.
        if ((r.stencilBits > 0) != (wantStencil > 0) || (r.depthBits > 0) != (wantDepth > 0))
            continue;
        if ((cs && !m_surface->screenMultisample) || (cov && !m_surface->screenCoverage))
            continue;
        // Level 0 takes no samples at all. The ranges of levels 1 and 2 overlap: 4 colour samples
        // with 4 coverage samples qualify for both.
        if (level == 0 && (cs || cov))
            continue;
        if (level == 1 && !((cs >= 2 && cs <= 4 && cov <= 5) || (cs <= 1 && cov >= 2 && cov <= 5)))
            continue;
        if (level == 2 && !((cs >= 4 && cs <= 16 && cov <= 16) || (cs <= 3 && cov >= 6 && cov <= 16)))
            continue;
        if (r.retained && !m_surface->retainedAllowed)
            continue;
        auto take = [&]() {
            best = i;
            std::copy(cost, cost + 8, bestCost);
        };
        if (best < 0) {
            take();
            continue;
        }
        const DrawableConfig& b = records[best];
        // Among allowed records, one with retained backing beats one without, whatever their
        // samples and bits.
        if (b.retained && !r.retained)
            continue;
        if (r.retained && !b.retained) {
            take();
            continue;
        }
        if (level == 1 || level == 2) {
            // Up to 4 colour samples, more always wins; beyond that the coverage samples are
            // looked at first.
            if (b.colourSamples < 4 && cs > b.colourSamples) {
                take();
                continue;
            }
            if (cs < 4 && cs < b.colourSamples)
                continue;
            if (cov == b.coverageSamples) {
                if (cs != b.colourSamples) {
                    bool wins;
                    // With equal coverage at level 2, 8 colour samples beat 4 if the coverage is
                    // 4, but lose if the coverage is 8, because 8 isn't above it.
                    if (level == 1 || cs <= b.coverageSamples)
                        wins = cs <= b.colourSamples;
                    else
                        wins = cs > b.colourSamples;
                    if (wins)
                        take();
                    continue;
                }
            } else {
                if (cov > b.coverageSamples)
                    take();
                continue;
            }
        }
        // The first differing cost decides, so later entries count only when all earlier ones are
        // equal. On a full tie the earlier record stays.
        for (int32_t k = 0; k < 8; ++k) {
            if (cost[k] < bestCost[k]) {
                take();
                break;
            }
            if (cost[k] > bestCost[k])
                break;
        }
    }
    return best;
}

bool GLDisplayContext::selectConfigs()
{
    if (!m_surface)
        return false;
    const int32_t kind = m_settings.renderer ? 1 : (m_settings.presents == 0 ? 2 : 0);
    int32_t count = 0;
    const DrawableConfig* records = m_surface->platformData(count);
    if (!records || count <= 0) {
        // Having no records is reported as a GPU failure only if the surface says that it changed.
        if (m_surface->takeChanged())
            reportGpuFailure();
        return false;
    }
    // Slots 0 to 2 hold the on-screen choice per antialias level, and slot 4 the one used behind
    // the offscreen target. A slot's record is written only for an index of 0 or more, so check
    // m_configIndex before reading m_config.
    for (int32_t level = 0; level <= std::min(m_surface->maxLevel, 2); ++level) {
        m_configIndex[level] = chooseConfig(records, count, level, false);
        if (m_configIndex[level] >= 0)
            m_config[level] = records[m_configIndex[level]];
    }
    m_configIndex[4] = chooseConfig(records, count, 2, true);
    if (m_configIndex[4] >= 0)
        m_config[4] = records[m_configIndex[4]];
    if (m_useOffscreenTarget && m_configIndex[4] < 0)
        return false;
    m_surfaceSlot = kind;
    return true;
}

bool GLDisplayContext::activateConfig()
{
    // Slot -1 means that nothing is selected, as after teardown, so there is nothing to activate.
    if (m_surfaceSlot == -1)
        return true;
    auto direct = [&](int32_t level) {
        // Drawing straight to the surface leaves the offscreen target unused, so its GL storage is
        // given up.
        if (m_screenTarget)
            m_screenTarget->releaseGL();
        m_retainedBacking = m_config[level].retained != 0;
        m_usingOffscreenTarget = false;
        m_activeLevel = level;
        return m_surface->setDrawableProperties(m_surfaceSlot, m_configIndex[level]);
    };
    auto offscreen = [&](int32_t level) {
        if (!m_screenTarget)
            m_screenTarget = std::make_unique<GLFramebuffer>(*this);
        m_screenTarget->setColourOnly(renderKind() == 1);
        m_screenTarget->setLevel(level);
        m_screenTarget->setDepthStencil(depthStencilWanted());
        m_retainedBacking = m_config[4].retained != 0;
        m_usingOffscreenTarget = true;
        m_activeLevel = level;
        return m_surface->setDrawableProperties(m_surfaceSlot, m_configIndex[4]);
    };
    // Goes down from the wanted level and takes the first that works, direct drawing before an
    // offscreen target. The loop ends after level 1, so starting from 2 with no match at 2 or 1
    // the last line settles it with level 0.
    for (int32_t level = m_antialiasLevel; level >= 0; --level) {
        if (!m_useOffscreenTarget && m_configIndex[level] >= 0)
            return direct(level);
        if (level >= 1 && m_surface->config(1, level).level == level)
            return offscreen(level);
        if (level <= 1)
            break;
    }
    return m_useOffscreenTarget ? offscreen(0) : direct(0);
}

bool GLDisplayContext::recreateSurface(bool rechoose, bool full)
{
    // Done before the guard below is taken, since teardown takes the GPU lock itself.
    if (full)
        teardown();
    DisplayGPULockGuard guard(gpuLock(), DisplayGPULock::kStateUndefined, nullptr);
    bool ok = false;
    if (m_surface) {
        // Each step needs the one before it, and the chain stops at the first failure: choose,
        // activate, create the renderbuffer. Only then can the context be made current.
        ok = (!rechoose || selectConfigs()) && activateConfig() && m_surface->createRenderbuffer();
        if (ok) {
            int32_t value = 0;
            // When the surface reports a value of its own, it overrides the retained flag taken
            // from the configuration.
            if (m_surface->optionalValue(value))
                m_retainedBacking = value != 0;
            ok = m_surface->makeCurrent();
        }
        if (!ok && m_surface->takeChanged())
            reportGpuFailure();
    }
    return ok;
}

void GLDisplayContext::updateSize()
{
    int32_t width = 0;
    int32_t height = 0;
    if (!m_surface || !m_surface->getDrawableSize(width, height))
        return;
    m_width = width;
    m_height = height;
    // An empty drawable keeps the former projection, which avoids a division by zero. For 800 x
    // 600, x 0 maps to -1 and x 800 to 1, while y 0 maps to 1, the top.
    if (width >= 1 && height >= 1) {
        m_projection[0] = 2.0f / static_cast<float>(width);
        m_projection[1] = -2.0f / static_cast<float>(height);
        m_projection[2] = -1.0f;
        m_projection[3] = 1.0f;
    }
}

// ---- Bring-up and teardown ----

bool GLDisplayContext::initialize()
{
    if (!m_surface)
        return false;
    // Passes false because the surface is created a few lines below anyway.
    if (!setAntialiasQuality(m_host ? m_host->supersampleFactor() : 1, false))
        return false;
    if (m_surface->refreshSettings(m_settings) & GLPlatformSurface::kChangeFailed)
        return false;
    if (!recreateSurface(true, true) || !bindScreen(true, nullptr, true))
        return false;
    // Nothing is known about the state of a new context, so all bits are set; without them
    // setScissor(nullptr) would return early if the cache already said "off".
    m_dirty = kDirtyBinding | kDirtyScale | kDirtyViewport | kDirtyScissor;
    setScissor(nullptr);
    clearScreen();
    updateSize();
    blitProgram().restoreGL();
    if (m_host && m_host->telemetryActive()) {
        // GL may answer null for a string, which a std::string can't be built from.
        auto text = [](GLenum name) {
            const char* value = glString(name);
            return std::string(value ? value : "unknown");
        };
        m_host->stringMetric(".platform.gpu.kind", "opengles2");
        m_host->stringMetric(".platform.gpu.vendor", text(GL_VENDOR));
        m_host->stringMetric(".platform.gpu.renderer", text(GL_RENDERER));
        m_host->stringMetric(".platform.gpu.version", text(GL_VERSION));
        m_host->stringMetric(".platform.gpu.shadinglanguageversion", text(GL_SHADING_LANGUAGE_VERSION));
    }
    // The context counts as initialised only once its resources have been restored, and
    // surfaceValid() depends on this flag.
    m_initialized = GPUResourceList::contextRestored();
    return m_initialized;
}

void GLDisplayContext::teardown()
{
    {
        // This block limits the lock to the GL releases; the host is called after it has been
        // given up.
        DisplayGPULockGuard guard(gpuLock(), DisplayGPULock::kStateUndefined, nullptr);
        const bool current = makeCurrent();
        m_blitPrograms->releaseGL();
        // The layers are told whether they may use GL: not if the context couldn't be made
        // current, and not while the player shuts down.
        if (m_stage3DImage)
            m_stage3DImage->releaseGL(current && !playerShuttingDown());
        if (m_stage3DLayer)
            m_stage3DLayer->releaseGL(current && !playerShuttingDown());
    }
    if (m_host)
        m_host->disposeStage3DContext();
    if (m_stage3DLayer)
        m_stage3DLayer->markLost();
    m_presentSuspended = false;
    GPUResourceList::contextLost();
    // Keeps activateConfig from using the old selection; the renderbuffer goes last, after
    // everything that was drawn with it.
    m_surfaceSlot = -1;
    if (m_surface)
        m_surface->releaseRenderbuffer();
}

bool GLDisplayContext::needsResize(int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight)
{
    if (m_surface) {
        // The settings are read into a scratch copy, so that merely asking leaves m_settings as it
        // is until applySurfaceChange reads them.
        SurfaceSettings scratch;
        const int32_t flags = m_surface->refreshSettings(scratch);
        if (flags & GLPlatformSurface::kChangeFailed)
            return false;
        if (flags)
            return true;
    }
    return DisplayContext::needsResize(width, height, fullWidth, fullHeight);
}

bool GLDisplayContext::applySurfaceChange(int32_t width, int32_t height)
{
    if (!m_surface)
        return false;
    const int32_t flags = m_surface->refreshSettings(m_settings);
    if (flags & GLPlatformSurface::kChangeFailed)
        return false;
    if (flags) {
        // A pure size change just makes a new renderbuffer. A colour change also chooses the
        // configurations again, and any other change adds a full teardown.
        const bool rechoose = (flags & ~GLPlatformSurface::kChangedSize) != 0;
        const bool full = (flags & ~(GLPlatformSurface::kChangedSize | GLPlatformSurface::kChangedColour)) != 0;
        if (!recreateSurface(rechoose, full))
            return false;
        // A full recreation went through teardown, which told the resources that the context was
        // lost, so they and the host's objects have to be restored here.
        if (full) {
            GPUResourceList::contextRestored();
            if (m_host)
                m_host->restoreGpuObjects();
        }
    }
    if (width > 0 && height > 0) {
        m_width = width;
        m_height = height;
        bindScreen(true, nullptr, true);
        // Set after binding, so the next bind, viewport and scissor calls don't trust what was
        // cached for the old size.
        m_dirty = kDirtyBinding | kDirtyScale | kDirtyViewport | kDirtyScissor;
        setScissor(nullptr);
    }
    clearScreen();
    updateSize();
    return true;
}

// The rectangle counts only when drawing straight to the surface; the offscreen target is bound
// without it.
bool GLDisplayContext::bindScreen(bool setSize, const SRECT* rect, bool setViewportToo)
{
    if (m_usingOffscreenTarget && m_screenTarget) {
        if (setSize) {
            m_screenTarget->setScreenSize(m_width, m_height);
            if (m_useOffscreenTarget && !m_surface->attachToFramebuffer(*m_screenTarget))
                return false;
        }
        // A pending copy is handed to the target once and then forgotten.
        if (m_copyPending) {
            m_screenTarget->requestCopy(m_copyRect);
            m_copyPending = false;
        }
        return m_screenTarget->bind(nullptr, setViewportToo);
    }
    bindFramebuffer(0);
    if (setViewportToo)
        setViewport(rect ? *rect : SRECT { 0, m_width, 0, m_height }, 1.0f);
    return true;
}

// Brings GL to a known state after others have used the context. Render kind 1 touches 3 texture
// units and the others 16; the filters are set with texture 0 bound, so they affect the default
// texture only.
void GLDisplayContext::resetGLState()
{
    const int32_t units = renderKind() == 1 ? 3 : 16;
    for (int32_t unit = 0; unit < units; ++unit) {
        gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        gl().BindTexture(GL_TEXTURE_2D, 0);
        if (units == 3) {
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        } else {
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
        }
    }
    gl().UseProgram(0);
    gl().Disable(GL_BLEND);
    gl().CullFace(GL_BACK);
    gl().Disable(GL_CULL_FACE);
    gl().DepthFunc(GL_LESS);
    gl().DepthMask(GL_FALSE);
    gl().Disable(GL_DEPTH_TEST);
    gl().StencilMask(0xffffffffu);
    gl().Disable(GL_STENCIL_TEST);
    gl().Disable(GL_SCISSOR_TEST);
    gl().ActiveTexture(GL_TEXTURE0);
    gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    // The number of attributes is asked for because disabling one beyond the limit is a GL error.
    GLint attributes = 0;
    gl().GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < std::min(attributes, 64); ++i)
        gl().DisableVertexAttribArray(static_cast<GLuint>(i));
}

// GL can hold several errors at once, so they are read until none is left and the first is
// returned. The limit of 64 ends the loop on a context that never stops reporting errors.
GLenum GLDisplayContext::checkGLError()
{
    GLenum first = GL_NO_ERROR;
    for (int32_t guard = 0; guard < 64; ++guard) {
        const GLenum error = gl().GetError();
        if (error == GL_NO_ERROR)
            break;
        if (first == GL_NO_ERROR)
            first = error;
        if (error == GL_OUT_OF_MEMORY)
            reportGpuFailure();
    }
    return first;
}

bool GLDisplayContext::glErrorFree() { return checkGLError() == GL_NO_ERROR; }

// ---- Frames ----

void GLDisplayContext::clearScreen()
{
    // Without a surface the colour is -1, whose low 24 bits are white. The stage colour replaces
    // it except in view mode 5.
    int32_t colour = m_surface ? m_surface->colourValue : -1;
    const int32_t mode = m_host ? m_host->viewMode() : 0;
    int32_t stage = 0;
    if (m_host && mode != 5 && m_host->stageColour(stage))
        colour = stage;
    // Colours are multiplied by alpha, so mode 5 clears to fully transparent black. At alpha 1,
    // 0x336699 gives 0.2, 0.4 and 0.6.
    const float alpha = mode == 5 ? 0.0f : 1.0f;
    const float red = static_cast<float>((colour >> 16) & 0xff) / 255.0f * alpha;
    const float green = static_cast<float>((colour >> 8) & 0xff) / 255.0f * alpha;
    const float blue = static_cast<float>(colour & 0xff) / 255.0f * alpha;
    gl().ClearColor(red, green, blue, alpha);
    gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    punchStageVideoHoles();
}

void GLDisplayContext::punchStageVideoHoles()
{
    // Only the CPU engine, and only while the stage covers the whole screen without bars: the planes
    // below then show through transparent holes at the stage videos' rectangles.
    std::vector<SRECT> holes;
    if (renderKind() != 1 || !m_host || !m_host->stageVideoHoles(holes))
        return;
    SRECT screen { 0, 0, 0, 0 };
    SRECT stage { 0, 0, 0, 0 };
    const SRECT whole { 0, m_width, 0, m_height };
    if (!m_host->stageRects(screen, stage) || !sameRect(screen, stage) || !sameRect(stage, whole))
        return;
    PixelBuffer* buffer = getScreenBuffer();
    const int32_t h = buffer ? buffer->height() : m_height;
    gl().Enable(GL_SCISSOR_TEST);
    gl().ClearColor(0, 0, 0, 0);
    for (SRECT r : holes) {
        if (m_clearClip) {
            r = SRECT { std::max(r.xmin, m_clearClip->xmin), std::min(r.xmax, m_clearClip->xmax),
                std::max(r.ymin, m_clearClip->ymin), std::min(r.ymax, m_clearClip->ymax) };
        }
        // Clipping can leave nothing over, and a negative size would be a GL error.
        if (r.xmin >= r.xmax || r.ymin >= r.ymax)
            continue;
        // GL counts scissor rows from the bottom: with a height of 600, a hole from y 10 to 50
        // starts at row 550 and is 40 high.
        gl().Scissor(r.xmin, h - r.ymax, r.xmax - r.xmin, r.ymax - r.ymin);
        gl().Clear(GL_COLOR_BUFFER_BIT);
    }
    gl().Disable(GL_SCISSOR_TEST);
}

void GLDisplayContext::present(int32_t)
{
    if (m_settings.presents == 0)
        return;
    // While a Stage3D plane presents the frames itself (the stage over its 3-D image), a present of
    // the stage alone would show a frame without the 3-D image: the stage goes over the plane's last
    // image instead, unless the plane is drawing a new one.
    if (m_presentSuspended) {
        if (m_stage3DLayer)
            m_stage3DLayer->presentOverLastImage();
        return;
    }
    GLHostSpan screen(m_host, ".rend.screen");
    DisplayGPULockGuard lock(gpuLock(), DisplayGPULock::kPresent, this);
    // If the last holder of the lock was anything but this context presenting, GL state may have
    // been changed in between and is reset before drawing.
    const bool foreign = lock.previous().reason != DisplayGPULock::kPresent || lock.previous().holder != this;
    // Order matters: the context must be current to bind, and an offscreen target must be resolved
    // before the present drawing goes on top. Any failure skips the frame.
    if (makeCurrent() && bindScreen(false, nullptr, true)
        && (!m_usingOffscreenTarget || !m_screenTarget || m_screenTarget->resolve(nullptr))) {
        if (foreign)
            resetGLState();
        beginPresent();
        drawPresent();
        checkGLError();
        GLHostSpan swap(m_host, ".rend.gl.swap");
        m_surface->present();
    }
}

bool GLDisplayContext::describe(std::string& text)
{
    // The prefix is already in the text when false is returned because the context can't be made
    // current.
    text = "OpenGLES2,";
    DisplayGPULockGuard guard(gpuLock(), DisplayGPULock::kDescribe, this);
    if (!makeCurrent())
        return false;
    const char* renderer = glString(GL_RENDERER);
    const char* version = glString(GL_VERSION);
    text += renderer ? renderer : "";
    text += ",";
    text += version ? version : "";
    return true;
}

// The caller owns the result, which is null when the screen can't be locked. Pixels are read back
// through the compositing interface if there is one; otherwise a view built on the screen buffer
// is returned.
PixelBuffer* GLDisplayContext::snapshotScreen()
{
    PixelBuffer* screen = getScreenBuffer();
    if (!screen || !screen->lockPixels(nullptr, 0))
        return nullptr;
    PixelBuffer* copy = nullptr;
    auto* texture = dynamic_cast<GLRenderTexture*>(screen);
    if (IGPUCompositing* compositing = texture ? texture->compositingInterface() : nullptr) {
        auto made = std::make_unique<ScreenBitmapPixelBuffer>(
            nullptr, screen->width(), screen->height(), PixelBuffer::kARGB32, 0x100, nullptr);
        if (made->createContext() && made->lockPixels(nullptr, 0)) {
            int32_t step = made->rowBytes();
            uint8_t* rows = made->baseAddress();
            // For a bottom-up screen the rows are written from the end backwards: with 4 rows of
            // 400 bytes, writing starts at byte 1200 and steps by -400.
            if (screen->isBottomUp()) {
                rows += static_cast<ptrdiff_t>(screen->height() - 1) * step;
                step = -step;
            }
            if (compositing->readPixels(rows, step, 0, 0, screen->width(), screen->height()))
                copy = made.get();
            // The copy pointer still belongs to made until the release, so the unlock has to come
            // first.
            made->unlockPixels(0);
            if (copy)
                made.release();
        }
    }
    if (!copy)
        copy = new PixelBufferView(*screen, nullptr);
    screen->unlockPixels(0);
    return copy;
}

displaygl::GLVideoTexture* GLDisplayContext::createVideoTexture(int32_t width, int32_t height, uint32_t flags)
{
    // Null means a missing video flag, an empty size or a failed allocation; otherwise the caller
    // owns the texture.
    if (!(flags & kBufferVideo) || width <= 0 || height <= 0)
        return nullptr;
    auto texture
        = std::make_unique<displaygl::GLVideoTexture>(this, width, height, flags, m_surface && m_surface->powerOfTwo);
    if (!texture->allocate())
        return nullptr;
    return texture.release();
}

displaygl::GLVideoPlane* GLDisplayContext::createVideoPlane(displaygl::GLPlaneSite* site)
{
    return new displaygl::GLVideoPlane(*this, site);
}

PixelBuffer* GLDisplayContext::createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t flags)
{
    if (!(flags & 0x100))
        return nullptr;
    auto buffer = std::make_unique<ScreenBitmapPixelBuffer>(nullptr, width, height, format, flags, nullptr);
    if (!buffer->createContext())
        return nullptr;
    return buffer.release();
}

// ---- Compositing layers ----

bool GLDisplayContext::setVideoLayer(GLVideoLayer* layer, int32_t index)
{
    // There is one video layer, at index 0. Other indices report success without storing anything.
    if (index != 0)
        return true;
    // The old layer is counted out before the new one is counted in, so replacing a layer leaves
    // the count unchanged.
    if (m_videoLayer)
        --m_videoLayerCount;
    m_videoLayer = layer;
    if (layer)
        ++m_videoLayerCount;
    return true;
}

void GLDisplayContext::registerStage3DLayer(GLStage3DPlane* plane)
{
    m_stage3DLayer = plane;
    m_stage3DLayerCount = plane ? 1 : 0;
}

void GLDisplayContext::unregisterStage3DLayer(GLStage3DPlane* plane)
{
    // A plane that has already been replaced by another is ignored, so a late call can't remove
    // its successor.
    if (!plane || m_stage3DLayer != plane)
        return;
    m_stage3DLayer = nullptr;
    --m_stage3DLayerCount;
}

void* GLDisplayContext::stage3DLayer(bool flag) { return flag ? nullptr : m_stage3DLayer; }

void GLDisplayContext::setStage3DImage(std::shared_ptr<Stage3DImage> image)
{
    // Setting the same image again keeps its GL layer. Otherwise the old layer is released before
    // the new one is made, using GL only if the context can be made current outside shutdown.
    if (m_stage3DImage && m_stage3DImage->image() == image.get())
        return;
    if (m_stage3DImage)
        m_stage3DImage->releaseGL(makeCurrent() && !playerShuttingDown());
    m_stage3DImage = image ? std::make_unique<GLStage3DImageLayer>(std::move(image)) : nullptr;
}

bool GLDisplayContext::stage3DImageComposes() const { return m_stage3DImage && m_stage3DImage->composes(); }

bool GLDisplayContext::hasCompositingLayers()
{
    // The video and the 3-D image count only if they changed, and the Stage3D plane only if it has
    // presented since drawCompositingLayers last cleared its mark.
    if (m_videoLayer && m_videoLayer->changed())
        return true;
    if (m_stage3DImage && m_stage3DImage->changed())
        return true;
    return m_stage3DLayer && !m_stage3DLayer->lost() && m_stage3DLayer->planePresented();
}

void GLDisplayContext::invalidateCompositingLayers()
{
    if (!hasGPURenderer() || !m_host)
        return;
    if (m_videoLayer)
        m_host->invalidateRect(m_videoLayer->rect(), true);
    if (stage3DImageComposes())
        m_host->invalidateRect(m_stage3DImage->image()->rect(), true);
    if (m_stage3DLayer && !m_stage3DLayer->lost()) {
        const SRECT& v = m_stage3DLayer->viewport();
        // The plane's viewport is in unscaled pixels: with a factor of 2, edges 10 and 50 become
        // 20 and 100.
        const int32_t f = m_host->supersampleFactor();
        m_host->invalidateRect(SRECT { v.xmin * f, v.xmax * f, v.ymin * f, v.ymax * f }, false);
    }
}

bool GLDisplayContext::drawCompositingLayers()
{
    // The video is drawn first and the image after it; the image's draw stands on the left of the
    // "or" so that it runs even when the video was drawn.
    bool video = m_videoLayer && m_videoLayer->drawLayerTexture(*this);
    // The 3-D layer's copy lies over the stage video.
    if (stage3DImageComposes())
        video = m_stage3DImage->draw(*this) || video;
    if (m_stage3DLayer && !m_stage3DLayer->lost()) {
        // Clears the mark that hasCompositingLayers() reads, so the same plane image isn't
        // announced twice.
        m_stage3DLayer->clearPlanePresented();
        return true;
    }
    return video;
}

} // namespace tapestry
