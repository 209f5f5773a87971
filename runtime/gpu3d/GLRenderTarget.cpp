/*
 * Owns the GL storage behind a back buffer or a texture render target: the framebuffer, colour
 * textures, multisample buffers and depth and stencil buffers. prepare() reuses the storage when
 * it fits and otherwise runs setup(), which releases everything and builds it again. attach() and
 * detach() then connect textures to the colour outputs, and a multisampled target copies its
 * samples into the texture on detach. The methods share the device's caches of the bound
 * framebuffer, viewport, scissor and first texture unit, so code here that changes such GL state
 * behind the caches also resets them.
 */
#include "runtime/gpu3d/GLRenderTarget.h"

#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/GLTextures3D.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tapestry {

namespace {

constexpr GLenum kMaxSamples = 0x8D57;
constexpr GLenum kRgba8 = 0x8058;
constexpr GLenum kDepth24Stencil8 = 0x88F0;
constexpr GLenum kDepthComponent24 = 0x81A6;
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
constexpr GLenum kTargetBgra = 0x80E1;

// Gives the smallest power of two not below the value: 600 becomes 1024, 512 stays 512, and zero
// or a negative value becomes 1. The cap at 1 << 30 keeps the shift from overflowing.
int32_t roundUpToPowerOfTwo(int32_t value)
{
    int32_t power = 1;
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power;
}

// Works on the renderbuffer that is bound at the time. It returns false both when the driver lacks
// the entry point and when the allocation raises an error, so the caller can retry with fewer
// samples or fall back.
bool storageMultisample(GLsizei samples, GLenum format, GLsizei width, GLsizei height)
{
    auto entry = glOptionalEntries().renderbufferStorageMultisample;
    if (!entry)
        return false;
    entry(GL_RENDERBUFFER, samples, format, width, height);
    return gl().GetError() == GL_NO_ERROR;
}

} // namespace

GLRenderTarget::GLRenderTarget(GLContext3D* device, int32_t kind)
    : m_device(device)
    , m_platform(device ? device->platform() : nullptr)
    , m_kind(kind)
{
}

GLRenderTarget::~GLRenderTarget() { release(); }

// A cube face has its own target, counted up from the positive X face, so face 2 gives positive Y.
// For other textures the face is ignored and the platform's texture target is used.
GLenum GLRenderTarget::faceTarget(GLTextureState* texture, int32_t face) const
{
    if (texture->target == GL_TEXTURE_CUBE_MAP)
        return GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face);
    return m_platform ? m_platform->textureTarget() : GL_TEXTURE_2D;
}

// Binds without comparing against the cache, because callers may have changed the GL binding
// directly. The cache is brought into line at the same time, so a later bind() can trust it.
void GLRenderTarget::bindFramebuffer()
{
    if (m_device)
        m_device->boundFramebuffer = m_framebuffer;
    gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

// Fills in the adjusted size even when it returns false, since configure() passes that size on to
// setup(). The comparison is between the adjusted size and the allocated one, not the requested
// one.
bool GLRenderTarget::matchesSize(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
    bool bestResolution, int32_t& adjustedWidth, int32_t& adjustedHeight)
{
    adjustedWidth = width;
    adjustedHeight = height;
    if (m_platform && m_platform->needsPowerOfTwo()) {
        adjustedWidth = roundUpToPowerOfTwo(adjustedWidth);
        adjustedHeight = roundUpToPowerOfTwo(adjustedHeight);
    }
    if (m_platform && !m_platform->isOnScreen() && m_kind == kBackBuffer) {
        // Rounds up to a multiple of 32: 801 gives 832 / 32 * 32 = 832, while 800 gives 831 / 32 =
        // 25 and so stays 800. Small changes of an off-screen back buffer's size can therefore
        // keep the same storage.
        adjustedWidth = (adjustedWidth + 31) / 32 * 32;
        adjustedHeight = (adjustedHeight + 31) / 32 * 32;
    }
    return adjustedWidth == m_allocatedWidth && adjustedHeight == m_allocatedHeight
        && depthAndStencil == m_allocatedDepthAndStencil && antiAlias == m_allocatedAntiAlias
        && format == m_allocatedFormat && bestResolution == m_bestResolution;
}

bool GLRenderTarget::configure(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
    bool bestResolution, bool onScreen)
{
    m_width = width;
    m_height = height;
    int32_t adjustedWidth, adjustedHeight;
    if (matchesSize(width, height, antiAlias, depthAndStencil, format, bestResolution, adjustedWidth, adjustedHeight))
        return true;
    return setup(adjustedWidth, adjustedHeight, antiAlias, depthAndStencil, format, bestResolution, onScreen);
}

// Storage only has to be large enough here, not equal. With 512 by 512 allocated, a request for
// 256 by 256 changes just the size in use. Depth and stencil buffers that are already there are
// likewise kept when the new request does not need them.
bool GLRenderTarget::resizeIfNeeded(
    int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format, bool onScreen)
{
    const bool platformOnScreen = m_platform && m_platform->isOnScreen();
    if (m_usesOnScreen != platformOnScreen || m_allocatedWidth < width || m_allocatedHeight < height
        || (depthAndStencil && !m_allocatedDepthAndStencil) || antiAlias != m_allocatedAntiAlias
        || format != m_allocatedFormat || m_framebuffer == 0)
        return setup(width, height, antiAlias, depthAndStencil, format, false, onScreen);
    m_width = width;
    m_height = height;
    m_depthAndStencil = depthAndStencil;
    return true;
}

bool GLRenderTarget::matches(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
    bool optimizeForRenderToTexture)
{
    (void)optimizeForRenderToTexture;
    // A texture target matches only on the exact size, which is stricter than resizeIfNeeded(),
    // where larger storage will do.
    if (m_kind == kTextureTarget)
        return m_framebuffer != 0 && m_allocatedWidth == width && m_allocatedHeight == height
            && m_allocatedAntiAlias == antiAlias && m_allocatedDepthAndStencil == depthAndStencil
            && m_allocatedFormat == format;
    int32_t adjustedWidth, adjustedHeight;
    // An on-screen target has no framebuffer of its own, so a zero name is accepted for it.
    return (m_framebuffer != 0 || m_usesOnScreen)
        && matchesSize(width, height, antiAlias, depthAndStencil, format, false, adjustedWidth, adjustedHeight);
}

// The back buffer goes through the rounding in configure() and may use the platform's on-screen
// surface. Texture targets take the exact size and are kept off screen.
bool GLRenderTarget::prepare(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
    bool optimizeForRenderToTexture)
{
    (void)optimizeForRenderToTexture;
    if (m_kind == kBackBuffer)
        return configure(width, height, antiAlias, depthAndStencil, format, false, true);
    return resizeIfNeeded(width, height, antiAlias, depthAndStencil, format, false);
}

bool GLRenderTarget::attach(TextureResource* texture, int32_t selector, int32_t slot)
{
    GLTextureState* state = glStateOf(texture);
    if (!state)
        return false;
    if (slot == 0) {
        // The flag is read and cleared together, so just one attachment to slot 0 counts as the
        // first use. Later ones must preserve what the texture already holds.
        const bool firstUse = texture->firstUse != 0;
        texture->firstUse = 0;
        return attachTexture(state, texture->kind(), selector, firstUse);
    }
    return attachOutput(state, selector, slot);
}

void GLRenderTarget::detach(TextureResource* texture, int32_t selector, int32_t slot)
{
    GLTextureState* state = glStateOf(texture);
    if (!state)
        return;
    if (slot == 0)
        detachTexture(state, selector);
    else
        detachOutput(state, selector, slot);
}

// A packed depth-stencil buffer (multisampled like the colour), else separate depth (24 bits where
// the driver has them, else 16) and stencil buffers; false only when no buffer could be made.
bool GLRenderTarget::attachDepthStencil(int32_t width, int32_t height)
{
    // Expects the target's framebuffer to be bound to GL_FRAMEBUFFER, and m_multisampled and
    // m_samples to be settled, because the packed buffer must have the same sample count as the
    // colour.
    const GLApi& api = gl();
    api.GenRenderbuffers(1, &m_depthStencil);
    if (!m_depthStencil)
        return false;
    api.BindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
    bool ok;
    if (m_multisampled) {
        ok = storageMultisample(m_samples, kDepth24Stencil8, width, height);
    } else {
        api.RenderbufferStorage(GL_RENDERBUFFER, kDepth24Stencil8, width, height);
        ok = api.GetError() == GL_NO_ERROR;
    }
    // The format can be accepted as storage and still be refused as an attachment, so the error is
    // read again after attaching to both points.
    if (ok) {
        api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
        api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
        ok = api.GetError() == GL_NO_ERROR;
    }
    if (!ok) {
        // The packed buffer is taken off both attachment points before it is deleted, which leaves
        // the framebuffer clear for the separate buffers.
        api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        api.DeleteRenderbuffers(1, &m_depthStencil);
        m_depthStencil = 0;
        api.GenRenderbuffers(1, &m_depth);
        api.BindRenderbuffer(GL_RENDERBUFFER, m_depth);
        bool depthOk = false;
        if (m_platform && m_platform->hasExtension("GL_OES_depth24")) {
            api.RenderbufferStorage(GL_RENDERBUFFER, kDepthComponent24, width, height);
            depthOk = api.GetError() == GL_NO_ERROR;
        }
        if (!depthOk) {
            api.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
            // Errors from the attempts are dropped here, or the final error check in setup() would
            // see them and reject the whole target.
            drainGLErrors();
        }
        api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        api.GenRenderbuffers(1, &m_stencil);
        api.BindRenderbuffer(GL_RENDERBUFFER, m_stencil);
        api.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
        drainGLErrors();
        api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_stencil);
        // Some drivers do not accept separate depth and stencil buffers together. The stencil
        // buffer is then given up and the target goes on with depth alone.
        if (api.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            api.DeleteRenderbuffers(1, &m_stencil);
            m_stencil = 0;
        }
    }
    return true;
}

// Builds the storage from nothing. The allocated size and format are recorded only at the very
// end, so after a failure they keep the zeros set by release() and the next request of a real size
// tries again.
bool GLRenderTarget::setup(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
    bool bestResolution, bool onScreen)
{
    if (!m_device)
        return false;
    release();
    // New storage invalidates what the device remembers, so viewport and scissor have to be sent
    // again before drawing.
    m_device->viewportCache = GLContext3D::kStaleViewport;
    m_device->scissorCache = GLContext3D::kStaleViewport;
    const GLApi& api = gl();
    if (onScreen && m_platform && m_platform->isOnScreen()) {
        m_usesOnScreen = true;
        if (format != 1)
            return false;
        if (!m_platform->configureOnScreenBackBuffer(width, height, antiAlias, depthAndStencil)
            || !m_platform->bindOnScreenBackBuffer())
            return false;
    } else {
        m_usesOnScreen = false;
        api.GenFramebuffers(1, &m_framebuffer);
        if (!m_framebuffer)
            return false;
        api.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        int32_t samples = 0;
        const bool multisampleAvailable = m_platform
            && (m_platform->hasExtension("GL_APPLE_framebuffer_multisample") || m_platform->glesMajorVersion() >= 3);
        // The sample count is two to the power of antiAlias, limited by the driver: antiAlias 2
        // asks for 4 samples, and 3 asks for 8, or 4 if that is the maximum. Limiting the exponent
        // to 16 keeps the shift in range. If the query raises an error, samples stays 0 and
        // multisampling is off.
        if (antiAlias > 0 && multisampleAvailable) {
            GLint maxSamples = 0;
            api.GetIntegerv(kMaxSamples, &maxSamples);
            if (api.GetError() == GL_NO_ERROR)
                samples = std::min<int32_t>(maxSamples, 1 << std::min(antiAlias, 16));
        }
        // Multisampling is given up as soon as either side reaches 2048.
        if (width >= 2048 || height >= 2048)
            samples = 0;
        const GLFormat& triple = m_device->glFormat(format);
        const GLenum target = m_platform ? m_platform->textureTarget() : GL_TEXTURE_2D;
        // The colour texture is made even for a multisampled target, as readPixels() resolves into
        // it and the target falls back to it when multisampling fails.
        api.GenTextures(1, &m_colour[0]);
        if (!m_colour[0])
            return false;
        api.BindTexture(target, m_colour[0]);
        api.TexImage2D(target, 0, static_cast<GLint>(triple.internalFormat), width, height, 0, triple.pixelFormat,
            triple.pixelType, nullptr);
        api.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        api.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        api.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        api.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colour[0], 0);
        m_multisampled = false;
        if (format == 1 && samples > 0) {
            api.GenRenderbuffers(1, &m_msaaColour[0]);
            if (!m_msaaColour[0])
                return false;
            api.BindRenderbuffer(GL_RENDERBUFFER, m_msaaColour[0]);
            // Halves the count until the driver accepts it: 8, 4, 2, 1, then 0 ends the loop
            // without multisampling. Once storage is accepted the loop ends either way, and if the
            // framebuffer is then incomplete the plain colour texture is attached again.
            for (;;) {
                if (storageMultisample(samples, kRgba8, width, height)) {
                    m_samples = samples;
                    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msaaColour[0]);
                    if (api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
                        m_multisampled = true;
                    } else {
                        api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colour[0], 0);
                        api.DeleteRenderbuffers(1, &m_msaaColour[0]);
                        m_msaaColour[0] = 0;
                        m_samples = 0;
                    }
                    break;
                }
                samples /= 2;
                if (samples < 1) {
                    m_samples = 0;
                    api.DeleteRenderbuffers(1, &m_msaaColour[0]);
                    m_msaaColour[0] = 0;
                    break;
                }
            }
        }
        // This comes after the multisample decision because attachDepthStencil() picks its kind of
        // storage from it.
        if (depthAndStencil && !attachDepthStencil(width, height))
            return false;
        // An off-screen back buffer without multisampling gets a second colour texture for
        // swapTextures(). It is attached just long enough to be cleared to opaque black, since its
        // storage starts with undefined content, and then the first texture is put back.
        if (!m_multisampled && onScreen && m_kind == kBackBuffer) {
            api.GenTextures(1, &m_colour[1]);
            if (m_colour[1]) {
                api.BindTexture(target, m_colour[1]);
                api.TexImage2D(target, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                api.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                api.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                api.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                api.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colour[1], 0);
                api.ClearColor(0, 0, 0, 1);
                api.Clear(GL_COLOR_BUFFER_BIT);
                api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colour[0], 0);
            }
        }
        api.BindTexture(target, 0);
    }
    // A texture or buffer the driver could not allocate leaves the target unusable; its error is read
    // here, not by the next upload.
    if (api.GetError() != GL_NO_ERROR)
        return false;
    if (api.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    // The texture binding was changed directly above, so the cache entry is reset. Setting the
    // cached framebuffer to zero makes the next bind() bind this target again.
    m_device->textureCache[0] = 0;
    m_device->boundFramebuffer = 0;
    m_current = 0;
    m_width = m_allocatedWidth = width;
    m_height = m_allocatedHeight = height;
    m_antiAlias = m_allocatedAntiAlias = antiAlias;
    m_depthAndStencil = m_allocatedDepthAndStencil = depthAndStencil;
    m_allocatedFormat = format;
    m_bestResolution = bestResolution;
    if (m_kind == kBackBuffer && m_platform)
        m_platform->setViewport(width, height);
    return true;
}

bool GLRenderTarget::bind()
{
    if (!m_device)
        return false;
    const GLApi& api = gl();
    // A target without its own framebuffer is bound again on each call, as zero in the cache
    // cannot tell whether the on-screen surface is current.
    if (m_device->boundFramebuffer != m_framebuffer || m_framebuffer == 0) {
        m_device->boundFramebuffer = m_framebuffer;
        m_device->viewportCache = GLContext3D::kStaleViewport;
        m_device->scissorCache = GLContext3D::kStaleViewport;
        if (m_usesOnScreen) {
            if (!m_platform->bindOnScreenBackBuffer())
                return false;
        } else {
            api.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        }
    }
    // The draw buffer list belongs to the framebuffer and is sent only after outputs have changed,
    // and only for off-screen targets on the standard profile or above.
    if (!m_usesOnScreen && m_device->profile() >= Context3DState::kStandard && m_drawBuffersDirty) {
        api.DrawBuffers(4, m_drawBuffers);
        m_drawBuffersDirty = false;
    }
    // New packed depth-stencil storage has undefined content, so it is cleared once, at the first
    // bind. glClear obeys the write masks, which is why they are opened first.
    if (!m_depthInitialised && m_depthStencil) {
        api.ClearStencil(0);
        api.StencilMask(0xFF);
        api.ClearDepthf(0.0f);
        api.DepthMask(GL_TRUE);
        api.ClearColor(0, 0, 0, 1);
        api.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        api.Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        m_depthInitialised = true;
    }
    return true;
}

// Zero in the cache means no target's framebuffer is bound, and there is nothing to undo.
// Otherwise drawing goes back to the platform's on-screen surface, or to framebuffer zero.
void GLRenderTarget::unbind()
{
    if (!m_device || m_device->boundFramebuffer == 0)
        return;
    m_device->boundFramebuffer = 0;
    if (m_platform && m_platform->isOnScreen())
        m_platform->bindOnScreenBackBuffer();
    else
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Holds one texture at a time: a second attach is refused until detachTexture() has cleared
// m_attached. Without multisampling the texture becomes the colour attachment itself; with it,
// drawing goes to the multisample buffer and reaches the texture when it is detached.
bool GLRenderTarget::attachTexture(GLTextureState* texture, int32_t kind, int32_t face, bool firstUse)
{
    if (!m_device || (kind != 1 && kind != 2 && kind != 7 && kind != 8) || m_attached)
        return false;
    m_attached = texture;
    m_attachedFace = face;
    if (!texture->prepareRenderTarget(face))
        return false;
    const GLApi& api = gl();
    api.ActiveTexture(GL_TEXTURE0);
    api.BindTexture(texture->target, texture->name);
    const GLenum target = faceTarget(texture, face);
    if (!m_multisampled) {
        bindFramebuffer();
        api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture->name, 0);
    } else if (!firstUse) {
        // The texture's content survives: copy it into the multisample buffer.
        GLuint temporary[2] = {};
        api.GenFramebuffers(2, temporary);
        api.BindFramebuffer(kReadFramebuffer, temporary[0]);
        api.FramebufferTexture2D(kReadFramebuffer, GL_COLOR_ATTACHMENT0, target, texture->name, 0);
        api.BindFramebuffer(kDrawFramebuffer, temporary[1]);
        api.FramebufferRenderbuffer(kDrawFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msaaColour[0]);
        glBlitFramebufferAny(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        api.FramebufferTexture2D(kReadFramebuffer, GL_COLOR_ATTACHMENT0, target, 0, 0);
        api.FramebufferRenderbuffer(kDrawFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        api.DeleteFramebuffers(2, temporary);
        // Deleting a bound framebuffer sets the binding back to zero, so this target's framebuffer
        // has to be bound again.
        bindFramebuffer();
    }
    // On first use the depth buffer is marked as initialised, which makes bind() skip its initial
    // clear.
    if (firstUse)
        m_depthInitialised = true;
    // Leaves texture unit 0 empty and makes the cache say so, so the next draw binds its own
    // texture there.
    api.BindTexture(texture->target, 0);
    texture->markSamplerStale();
    m_device->textureCache[0] = 0;
    m_device->viewportCache = GLContext3D::kStaleViewport;
    return true;
}

// Copies one multisample colour buffer into a texture through two temporary framebuffers, one to
// read from and one to draw to, so the target's own attachments are left alone. The buffer for the
// given output must already exist.
void GLRenderTarget::resolveInto(GLTextureState* texture, int32_t face, int32_t output)
{
    const GLApi& api = gl();
    GLuint temporary[2] = {};
    api.GenFramebuffers(2, temporary);
    api.BindFramebuffer(kReadFramebuffer, temporary[0]);
    api.FramebufferRenderbuffer(kReadFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msaaColour[output]);
    api.BindFramebuffer(kDrawFramebuffer, temporary[1]);
    api.FramebufferTexture2D(kDrawFramebuffer, GL_COLOR_ATTACHMENT0, faceTarget(texture, face), texture->name, 0);
    // The scissor rectangle would clip the copy and leave part of the texture stale. The test is
    // switched off and the cache is updated with it.
    m_device->scissorCache = 0;
    api.Disable(GL_SCISSOR_TEST);
    if (glOptionalEntries().resolveMultisampleFramebuffer)
        resolveMultisampleAny();
    else
        glBlitFramebufferAny(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    api.FramebufferRenderbuffer(kReadFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    api.FramebufferTexture2D(kDrawFramebuffer, GL_COLOR_ATTACHMENT0, faceTarget(texture, face), 0, 0);
    api.DeleteFramebuffers(2, temporary);
    bindFramebuffer();
}

// Does nothing unless both the texture and the face are those attached, so a late or repeated
// detach is harmless. The attachment is cleared first, which lets another texture be attached even
// when resolveRenderTarget() ends the work early.
void GLRenderTarget::detachTexture(GLTextureState* texture, int32_t face)
{
    if (texture != m_attached || face != m_attachedFace)
        return;
    m_attached = nullptr;
    m_attachedFace = 0;
    bindFramebuffer();
    if (!texture->resolveRenderTarget(face))
        return;
    if (m_multisampled) {
        resolveInto(texture, face, 0);
    } else {
        const GLenum target = faceTarget(texture, face);
        // On this GPU, when the capability allows it, a copy of zero by zero pixels is issued to
        // the cube face before it is detached. It changes no pixels and must run while the face is
        // still attached.
        if (texture->target == GL_TEXTURE_CUBE_MAP && m_device->capabilities().allowCubeFaceDetachCopy
            && m_device->capabilities().isSgx540) {
            gl().BindTexture(GL_TEXTURE_CUBE_MAP, texture->name);
            gl().CopyTexSubImage2D(target, 0, 0, 0, 0, 0, 0, 0);
        }
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    }
    m_device->viewportCache = GLContext3D::kStaleViewport;
}

// Handles outputs 1 to 3; output 0 belongs to attachTexture(). The texture and face arrays start
// at output 1, so output 3 is kept at index 2, while the draw buffer and multisample arrays are
// indexed by the output itself.
bool GLRenderTarget::attachOutput(GLTextureState* texture, int32_t face, int32_t output)
{
    if (!m_device || output < 1 || output > 3)
        return false;
    m_outputs[output - 1] = texture;
    m_outputFaces[output - 1] = face;
    const GLApi& api = gl();
    m_drawBuffers[output] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(output);
    bindFramebuffer();
    if (m_multisampled) {
        // The multisample buffer of an output is made on its first use and kept for later
        // attachments until release().
        if (!m_msaaColour[output]) {
            api.GenRenderbuffers(1, &m_msaaColour[output]);
            api.BindRenderbuffer(GL_RENDERBUFFER, m_msaaColour[output]);
            if (!storageMultisample(m_samples, kRgba8, m_width, m_height))
                return false;
        }
        api.FramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(output), GL_RENDERBUFFER, m_msaaColour[output]);
        if (api.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
    } else {
        api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(output),
            faceTarget(texture, face), texture->name, 0);
    }
    texture->markSamplerStale();
    m_device->textureCache[0] = 0;
    m_device->viewportCache = GLContext3D::kStaleViewport;
    // The list is only marked here; bind() sends it before the next drawing.
    m_drawBuffersDirty = true;
    return true;
}

void GLRenderTarget::detachOutput(GLTextureState* texture, int32_t face, int32_t output)
{
    if (output < 1 || output > 3 || m_outputs[output - 1] != texture || m_outputFaces[output - 1] != face)
        return;
    m_outputs[output - 1] = nullptr;
    m_outputFaces[output - 1] = 0;
    bindFramebuffer();
    if (!texture->resolveRenderTarget(face))
        return;
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(output);
    if (m_multisampled) {
        // The samples are resolved while the buffer still holds the finished image, and only then
        // is it taken off the framebuffer. The buffer itself stays allocated for reuse.
        resolveInto(texture, face, output);
        gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
    } else {
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, attachment, faceTarget(texture, face), 0, 0);
    }
    // Zero is GL_NONE, so the shader's writes to this output are discarded once bind() has sent
    // the list.
    m_drawBuffers[output] = 0;
    m_device->viewportCache = GLContext3D::kStaleViewport;
    m_drawBuffersDirty = true;
}

// Copies at most the smaller of the target's and the caller's size, leaving the rest of the
// destination untouched. The stride is in bytes and must hold at least w pixels of four bytes.
void GLRenderTarget::readPixels(uint8_t* destination, int32_t w, int32_t h, int32_t stride, bool opaque)
{
    if (!destination || !m_device || w == 0 || h == 0 || w < 0 || h < 0 || stride < 4 * w)
        return;
    const int32_t rows = std::min(m_height, h);
    const int32_t columns = std::min(m_width, w);
    if (rows <= 0 || columns <= 0)
        return;
    // The product is computed in 64 bits so that it cannot wrap before it is compared with the
    // limit.
    if (static_cast<int64_t>(columns) * rows > 0x3FFFFFFF)
        mvmplus::fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
    const GLApi& api = gl();
    GLuint temporary = 0;
    if (!m_usesOnScreen && m_multisampled && m_colour[m_current]) {
        // Resolve into the colour texture and read it through a framebuffer of its own.
        GLTextureState colour(m_device, GL_TEXTURE_2D);
        colour.name = m_colour[m_current];
        resolveInto(&colour, 0, 0);
        api.GenFramebuffers(1, &temporary);
        api.BindFramebuffer(GL_FRAMEBUFFER, temporary);
        api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour[m_current], 0);
    } else if (!m_usesOnScreen) {
        bindFramebuffer();
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(columns) * rows * 4);
    // The rows are taken from the upper end of the viewport in GL's coordinates, which count from
    // the bottom: with the viewport at 0, a height of 600 and 100 rows, reading starts at 500.
    const int32_t y = m_platform ? m_platform->viewportY() + m_platform->viewportHeight() - rows : 0;
    const int32_t x = m_platform ? m_platform->viewportX() : 0;
    // Old errors are cleared so that the check after the read reports on that read alone. If the
    // driver refuses BGRA, the pixels are read again as RGBA and red and blue are exchanged in the
    // loop below.
    drainGLErrors();
    api.ReadPixels(x, y, columns, rows, kTargetBgra, GL_UNSIGNED_BYTE, pixels.data());
    bool swap = false;
    if (api.GetError() != GL_NO_ERROR) {
        api.ReadPixels(x, y, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        swap = true;
    }
    // GL reads rows from the bottom. The off-screen image is drawn upside down, so its rows come in
    // the bitmap's order; the screen's image is upright and its rows are taken from the last.
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t line = m_usesOnScreen ? rows - 1 - row : row;
        const uint8_t* from = pixels.data() + static_cast<size_t>(line) * columns * 4;
        uint8_t* to = destination + static_cast<ptrdiff_t>(row) * stride;
        for (int32_t i = 0; i < columns; ++i) {
            to[i * 4 + 0] = swap ? from[i * 4 + 2] : from[i * 4 + 0];
            to[i * 4 + 1] = from[i * 4 + 1];
            to[i * 4 + 2] = swap ? from[i * 4 + 0] : from[i * 4 + 2];
            to[i * 4 + 3] = opaque ? 0xFF : from[i * 4 + 3];
        }
    }
    if (temporary) {
        api.BindFramebuffer(GL_FRAMEBUFFER, 0);
        api.DeleteFramebuffers(1, &temporary);
        bindFramebuffer();
    }
}

// A multisampled target cannot be copied from directly, so it is resolved into the texture.
// Otherwise the copy redefines the texture's storage at the target's current size, in RGB without
// alpha.
void GLRenderTarget::copyToTexture(GLuint name)
{
    const GLApi& api = gl();
    if (m_multisampled) {
        GLTextureState texture(m_device, GL_TEXTURE_2D);
        texture.name = name;
        resolveInto(&texture, 0, 0);
        return;
    }
    bindFramebuffer();
    const GLenum target = m_platform ? m_platform->textureTarget() : GL_TEXTURE_2D;
    api.BindTexture(target, name);
    api.CopyTexImage2D(target, 0, GL_RGB, 0, 0, m_width, m_height, 0);
    api.BindTexture(target, 0);
    m_device->textureCache[0] = 0;
}

// Switches m_current between 0 and 1 and attaches that texture for drawing. It relies on setup()
// having made both colour textures; attaching a zero name would leave the framebuffer without a
// colour buffer.
void GLRenderTarget::swapTextures()
{
    m_current ^= 1;
    bindFramebuffer();
    const GLenum target = m_platform ? m_platform->textureTarget() : GL_TEXTURE_2D;
    gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colour[m_current], 0);
}

// Can be called repeatedly: names are zeroed as they are deleted, and a target that owns no GL
// objects, such as an on-screen one, makes no GL calls here.
void GLRenderTarget::release()
{
    const bool any = m_framebuffer || m_colour[0] || m_colour[1] || m_depthStencil || m_depth || m_stencil
        || m_msaaColour[0] || m_msaaColour[1] || m_msaaColour[2] || m_msaaColour[3];
    if (any) {
        if (m_platform)
            m_platform->flush();
        const GLApi& api = gl();
        // GL may give the deleted framebuffer's name to a new one, and a cached match would then
        // make bind() skip a binding that is needed.
        if (m_device && m_device->boundFramebuffer == m_framebuffer)
            m_device->boundFramebuffer = 0;
        for (GLuint& texture : m_colour)
            if (texture) {
                api.DeleteTextures(1, &texture);
                texture = 0;
            }
        for (GLuint* buffer : { &m_msaaColour[0], &m_msaaColour[1], &m_msaaColour[2], &m_msaaColour[3], &m_stencil,
                 &m_depth, &m_depthStencil })
            if (*buffer) {
                api.DeleteRenderbuffers(1, buffer);
                *buffer = 0;
            }
        if (m_framebuffer) {
            api.DeleteFramebuffers(1, &m_framebuffer);
            m_framebuffer = 0;
        }
    }
    m_drawBuffers[1] = m_drawBuffers[2] = m_drawBuffers[3] = 0;
    m_drawBuffersDirty = true;
    m_multisampled = false;
    m_samples = 0;
    // With the allocated size at zero, a later request of a real size cannot match and goes
    // through setup() again.
    m_allocatedWidth = m_allocatedHeight = m_allocatedAntiAlias = m_allocatedFormat = 0;
    m_allocatedDepthAndStencil = false;
    m_width = m_height = 0;
    m_depthInitialised = false;
}

} // namespace tapestry
