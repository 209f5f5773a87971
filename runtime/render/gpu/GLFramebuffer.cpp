/*
 * Runs a render target as a short chain of framebuffers, where drawing enters the first and
 * resolve steps carry multisampled or enlarged pixels down to the last, to a texture or to the
 * screen. The setters only record what is wanted and mark the object dirty; the next bind,
 * bindAsTexture or attachScreenRenderbuffer then rebuilds the chain. A rebuild plans first, then
 * sizes, allocates and attaches, since each stage reads the counts and indices left by the one
 * before. A frame is drawn between bind and resolve. Releasing drops the GL names and marks the
 * object dirty again, so it can be rebuilt.
 */
#include "runtime/render/gpu/GLFramebuffer.h"

#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <algorithm>

namespace tapestry {

namespace {

// A power of two has a single bit set, so 64 & 63 is 0 while 96 & 95 is 64; zero and negatives are
// refused.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// Gives 512 for 300, keeps 512, and gives 1 for zero or less. The bound of 1 << 30 keeps the shift
// from overflowing.
int32_t nextPowerOfTwo(int32_t value)
{
    int32_t result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// Gives 800 for 800 and 832 for 801.
int32_t roundUp32(int32_t value) { return (value + 31) & ~31; }

// Positions arrive as fractions of the target, 0 to 1, and are stretched to GL's -1 to 1 range.
constexpr const char* kDownsampleVertex = "attribute vec2 posAttr;\n"
                                          "attribute vec2 texAttr;\n"
                                          "varying vec2   texVary;\n"
                                          "void main() {\n"
                                          "  gl_Position.xy = 2.0*posAttr - 1.0;\n"
                                          "  gl_Position.zw = vec2(0.0, 1.0);\n"
                                          "  texVary = texAttr;\n"
                                          "}\n";
// One fetch is enough for the 2 to 1 reduction: each target pixel's centre falls on the corner of
// four texels, which linear filtering averages.
constexpr const char* kDownsampleFragment = "precision mediump float;\n"
                                            "varying vec2      texVary;\n"
                                            "uniform sampler2D img;\n"
                                            "void main() {\n"
                                            "  gl_FragColor = texture2D(img, texVary);\n"
                                            "}\n";

} // namespace

GLFramebuffer::GLFramebuffer(GLDisplayContext& context)
    : GPUResource(&context)
    , m_context(context)
    , m_surface(context.platformSurface())
{
}

// Releasing asks the context for its GL functions, so the context must outlive this object.
GLFramebuffer::~GLFramebuffer() { releaseGL(); }

// Repeating the same call costs nothing, as the dirty mark is set only when something differs. It
// is never cleared here: a rebuild alone does that.
void GLFramebuffer::setScreenSize(int32_t width, int32_t height)
{
    if (!m_isScreen || m_externalTexture || width != m_width || height != m_height)
        m_dirty = 1;
    m_isScreen = 1;
    m_externalTexture = 0;
    m_width = width;
    m_height = height;
}

void GLFramebuffer::setOffscreenSize(int32_t width, int32_t height)
{
    if (m_isScreen || m_externalTexture || width != m_width || height != m_height)
        m_dirty = 1;
    m_isScreen = 0;
    m_externalTexture = 0;
    m_width = width;
    m_height = height;
}

void GLFramebuffer::setTexture(GLuint texture, int32_t width, int32_t height, uint8_t textureKind)
{
    // The double negation compares only whether a texture is given, not which. Swapping one name
    // for another of equal size and kind needs no rebuild, because bind attaches the current
    // external texture each time.
    if (m_isScreen || !m_externalTexture != !texture || width != m_width || height != m_height
        || textureKind != m_textureKind)
        m_dirty = 1;
    m_isScreen = 0;
    m_externalTexture = texture;
    m_width = width;
    m_height = height;
    m_textureKind = textureKind;
}

void GLFramebuffer::setLevel(int32_t level)
{
    m_requestedLevel = level;
    // Compared with the level last built, not the one last asked for. The raw value is stored;
    // rebuild clamps it to 0 to 3.
    if (level != m_builtLevel)
        m_dirty = 1;
}

void GLFramebuffer::setColourOnly(bool on)
{
    m_requestedColourOnly = on ? 1 : 0;
    if (m_requestedColourOnly != m_builtColourOnly)
        m_dirty = 1;
}

void GLFramebuffer::setDepthStencil(bool on)
{
    m_requestedDepthStencil = on ? 1 : 0;
    if (m_requestedDepthStencil != m_builtDepthStencil)
        m_dirty = 1;
}

void GLFramebuffer::setColourIntoTexture(bool on)
{
    const uint8_t value = on ? 1 : 0;
    // Compared with the stored value itself, as rebuild reads this flag directly and keeps no
    // built copy of it.
    if (value != m_secondTexture)
        m_dirty = 1;
    m_secondTexture = value;
}

// Only records the wish; bind does the copy. There is room for one rectangle, so a second request
// before that replaces the first.
void GLFramebuffer::requestCopy(const SRECT& rect)
{
    m_pendingCopy = 1;
    m_copyRect = rect;
}

// The first texture decides if there is one, else the first named renderbuffer in slot order; 0
// means nothing is allocated.
int32_t GLFramebuffer::allocatedWidth() const
{
    if (m_textures[0])
        return m_textureWidth[0];
    for (const Renderbuffer& buffer : m_renderbuffers)
        if (buffer.name)
            return buffer.width;
    return 0;
}

int32_t GLFramebuffer::allocatedHeight() const
{
    if (m_textures[0])
        return m_textureHeight[0];
    for (const Renderbuffer& buffer : m_renderbuffers)
        if (buffer.name)
            return buffer.height;
    return 0;
}

GLuint GLFramebuffer::textureOfIndex(int32_t index) const
{
    if (index < 0)
        return 0;
    // Must come before the array lookup: planChain leaves the external texture's index equal to
    // m_textureCount. With one texture of its own, index 0 is that texture and index 1 the
    // external one.
    if (index == m_textureCount)
        return m_externalTexture;
    return index < 3 ? m_textures[index] : 0;
}

// Keeps the slot's renderbuffer when its size and sample counts serve, otherwise replaces it. A
// failure can leave a name without storage in the slot; the caller's releaseGL deletes it.
bool GLFramebuffer::allocateRenderbuffer(
    int32_t slot, int32_t width, int32_t height, int32_t colourSamples, int32_t coverageSamples, bool exactSize)
{
    Renderbuffer& buffer = m_renderbuffers[slot];
    if (buffer.name) {
        bool fits = exactSize ? (buffer.width == width && buffer.height == height)
                              : (buffer.width >= width && buffer.height >= height);
        if (fits && buffer.colourSamples == colourSamples && buffer.coverageSamples == coverageSamples)
            return true;
        // Without exact sizes storage only grows: 832 x 640 held and 640 x 704 wanted gives 832 x
        // 704, so alternating sizes do not reallocate each time.
        if (!exactSize) {
            width = std::max(width, buffer.width);
            height = std::max(height, buffer.height);
        }
        gl().DeleteRenderbuffers(1, &buffer.name);
        buffer = Renderbuffer {};
    }
    m_context.glErrorFree();
    GLuint name = 0;
    gl().GenRenderbuffers(1, &name);
    if (!m_context.glErrorFree() || !name)
        return false;
    // Stored before the storage is requested, so the name is not lost if every format fails.
    buffer.name = name;
    gl().BindRenderbuffer(GL_RENDERBUFFER, name);
    // Candidates in order of preference, ended by the first zero.
    GLenum formats[3] = { 0, 0, 0 };
    switch (slot) {
    case kColour:
    case kColourBesideTexture:
        // Both depths are offered either way; the surface's setting decides which is tried first.
        if (m_surface && m_surface->framebufferColour16) {
            formats[0] = GL_RGBA4;
            formats[1] = GL_RGBA8;
        } else {
            formats[0] = GL_RGBA8;
            formats[1] = GL_RGBA4;
        }
        formats[2] = GL_RGBA;
        break;
    case kDepth:
        formats[0] = GL_DEPTH_COMPONENT16;
        formats[1] = GL_DEPTH_COMPONENT;
        break;
    case kStencil:
        formats[0] = GL_STENCIL_INDEX8;
        break;
    case kPackedDepthStencil:
        formats[0] = GL_DEPTH24_STENCIL8_OES;
        break;
    case kCoverage:
        formats[0] = GL_COVERAGE_COMPONENT4_NV;
        break;
    default:
        break;
    }
    for (GLenum format : formats) {
        if (!format)
            break;
        if (colourSamples > 0 || coverageSamples > 0)
            renderbufferStorageSamples(GL_RENDERBUFFER, coverageSamples, colourSamples, format, width, height);
        else
            gl().RenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        // The check follows each attempt, so a refused format leaves no error behind to spoil the
        // next one.
        if (m_context.glErrorFree()) {
            buffer.width = width;
            buffer.height = height;
            buffer.colourSamples = colourSamples;
            buffer.coverageSamples = coverageSamples;
            buffer.format = format;
            return true;
        }
    }
    return false;
}

// The chain of a rebuild: the framebuffers (each with its texture index, -1 for a renderbuffer or
// the drawable), the resolve steps between them and the textures they take.
void GLFramebuffer::planChain(const SampleConfig& config, bool drawable, bool multisampled, bool intoTexture)
{
    const bool supersampled = config.supersample > 1;
    const bool apple = m_surface->framebufferMultisample == GLPlatformSurface::kAPPLE;
    const bool blit = m_surface->framebufferBlit != 0;
    // An entry is the texture index of that framebuffer, so framebuffer i and
    // m_framebufferTexture[i] belong together.
    auto addFramebuffer = [&](int32_t textureIndex) { m_framebufferTexture[m_framebufferCount++] = textureIndex; };
    auto nextTexture = [&]() { return m_textureCount++; };
    // At most two steps are kept; a further one would be dropped silently.
    auto addStep = [&](int32_t kind, int32_t source, int32_t destination, int32_t texture) {
        if (m_stepCount < 2)
            m_steps[m_stepCount++] = Step { kind, source, destination, texture };
    };

    // The first framebuffer.
    if (config.colourSamples > 1 || (config.coverageSamples >= 2 && !config.coverageFlag)
        || (!m_externalTexture && !intoTexture)) {
        // Multisampled colour needs a renderbuffer here, and so does a target with neither an
        // external texture nor colour wanted in a texture.
        m_firstIsRenderbuffer = true;
        addFramebuffer(-1);
    } else if (drawable) {
        // Without samples to resolve, drawing goes straight into the drawable, which is attached
        // later.
        addFramebuffer(-1);
    } else {
        addFramebuffer(nextTexture());
    }

    // The resolve steps.
    if (blit) {
        if (supersampled || multisampled) {
            // The destination is the index the next framebuffer will get, so the step has to be
            // added before addFramebuffer raises the count. For an external texture with 4 samples
            // this gives framebuffer 0 on a renderbuffer, a blit from 0 to 1, and framebuffer 1 on
            // the external texture.
            addStep(kBlit, m_framebufferCount - 1, m_framebufferCount, -1);
            addFramebuffer(drawable ? -1 : nextTexture());
        }
    } else if (apple) {
        if (multisampled) {
            addStep(kResolve, m_framebufferCount - 1, m_framebufferCount, -1);
            addFramebuffer(drawable ? -1 : nextTexture());
        }
        // This path splits the work: the resolve removes the samples at full storage size, and a
        // draw from the resolved texture then does the shrinking.
        if (config.supersample >= 2) {
            addStep(kDraw, -1, m_framebufferCount, m_textureCount - 1);
            addFramebuffer(nextTexture());
        }
    } else {
        // With neither extension the pixels are copied out of the bound framebuffer into a
        // texture, so this step adds no framebuffer.
        if (multisampled)
            addStep(kCopyToTexture, m_framebufferCount - 1, -1, nextTexture());
        if (supersampled || m_isScreen) {
            if (m_textureCount > 0) {
                // The source index is read before nextTexture hands out a new one, so the step
                // samples the texture made just before.
                addStep(kDraw, -1, m_framebufferCount, m_textureCount - 1);
                addFramebuffer(drawable ? -1 : nextTexture());
            }
        }
    }
    // Without a drawable renderbuffer the last step draws into the default framebuffer; with one, the
    // last framebuffer holds the drawable (attached after the rebuild) and the steps end there.
    if (m_framebufferCount >= 2 && m_isScreen && !apple && !drawable) {
        // The destination now lies one past the last framebuffer, which resolve turns into name 0.
        // With two framebuffers and a step from 0 to 1, the count drops to 1 and index 1 means the
        // default framebuffer.
        --m_framebufferCount;
        --m_textureCount;
        if (m_stepCount > 0)
            m_steps[m_stepCount - 1].destination = m_framebufferCount;
    }
    // Lowering the count makes the external index equal to m_textureCount. That equality is how
    // bind, detachTexture and textureOfIndex recognise it, and it keeps makeTextures from creating
    // storage for it.
    if (m_externalTexture) {
        // The last texture index stands for the external texture.
        --m_textureCount;
        if (!intoTexture)
            m_useBesideSlot = true;
    }
}

// The storage size of a rebuild (larger by the supersample factor), and the size w x h of the first
// colour storage: the drawable's, a power of two where the surface needs one, an existing colour
// renderbuffer's where it fits an exact size, rounded up to 32 but for the drawable.
void GLFramebuffer::storageSize(const SampleConfig& config, bool drawable, bool exactSize, int32_t& w, int32_t& h)
{
    if (config.supersample < 2) {
        m_scale = 1.0f;
        m_storageWidth = m_width;
        m_storageHeight = m_height;
    } else {
        const int32_t larger = std::max(m_width, m_height);
        // Doubles while the longer side still fits: with a limit of 4096, 1500 is doubled, but for
        // 3000 the integer division 4096 / 3000 gives 1. A larger configured supersample does not
        // raise the factor above 2.
        const int32_t factor = 2 * larger <= m_surface->maxSize ? 2 : m_surface->maxSize / larger;
        m_scale = static_cast<float>(factor);
        m_storageWidth = static_cast<int32_t>(m_scale * static_cast<float>(m_width));
        m_storageHeight = static_cast<int32_t>(m_scale * static_cast<float>(m_height));
    }
    w = m_storageWidth;
    h = m_storageHeight;
    if (drawable) {
        int32_t dw = 0;
        int32_t dh = 0;
        // If the query fails, the storage size computed above stands.
        if (m_surface->getDrawableSize(dw, dh)) {
            w = dw;
            h = dh;
        }
    } else if (!m_isScreen && m_surface->powerOfTwo) {
        w = nextPowerOfTwo(w);
        h = nextPowerOfTwo(h);
    }
    if (exactSize && m_firstIsRenderbuffer) {
        const Renderbuffer& existing = m_renderbuffers[kColour];
        if (existing.name && existing.colourSamples == config.colourSamples
            && existing.coverageSamples == config.coverageSamples && existing.width >= w && existing.height >= h) {
            // allocateRenderbuffer compares exact sizes, so adopting a larger buffer's size is
            // what lets it be reused. With 832 x 640 in place, a wish for 640 x 480 becomes 832 x
            // 640.
            w = existing.width;
            h = existing.height;
        }
    }
    // The drawable's size is left as it is, since the other attachments have to match it. A power
    // of two of 32 or more is not changed by the rounding.
    if (!drawable) {
        w = roundUp32(w);
        h = roundUp32(h);
    }
}

// The framebuffers' names (those past the chain deleted), each with its attachments cleared; false
// when a name could not be had (the GL objects are let go of).
bool GLFramebuffer::makeFramebuffers()
{
    for (int32_t i = 0; i < 3; ++i) {
        if (i < m_framebufferCount) {
            if (!m_framebuffers[i]) {
                gl().GenFramebuffers(1, &m_framebuffers[i]);
                if (!m_framebuffers[i]) {
                    releaseGL();
                    return false;
                }
            }
        } else if (m_framebuffers[i]) {
            // The context hears of it before the name is deleted, because GL may hand the same
            // name out again for another framebuffer.
            m_context.invalidateFramebuffer(m_framebuffers[i]);
            gl().DeleteFramebuffers(1, &m_framebuffers[i]);
            m_framebuffers[i] = 0;
        }
    }
    // A kept framebuffer may still carry attachments of the previous chain, in a role it no longer
    // has.
    for (int32_t i = 0; i < m_framebufferCount; ++i) {
        m_context.bindFramebuffer(m_framebuffers[i]);
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        // Drawing enters through the first framebuffer, so it alone carries depth, stencil and
        // coverage.
        if (i == 0) {
            gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            if (m_surface->coverageSample)
                gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COVERAGE_ATTACHMENT_NV, GL_RENDERBUFFER, 0);
        }
    }
    return true;
}

// The chain's textures, made or kept where they fit (the first w x h, exactly when exactSize); false
// when GL refused them (the GL objects are let go of).
bool GLFramebuffer::makeTextures(int32_t w, int32_t h, bool exactSize)
{
    // Nearest filtering suffices at scale 1, where texels and pixels match.
    const bool filterLinear = m_scale != 1.0f;
    for (int32_t i = 0; i < 3; ++i) {
        if (i >= m_textureCount) {
            if (m_textures[i]) {
                gl().DeleteTextures(1, &m_textures[i]);
                m_textures[i] = 0;
                m_textureWidth[i] = m_textureHeight[i] = 0;
            }
            continue;
        }
        // The first texture takes the first storage's size, those read by a later step the
        // enlarged size, and the last one of a plain offscreen target the final size.
        int32_t tw = m_width;
        int32_t th = m_height;
        if (i == 0) {
            tw = w;
            th = h;
        } else if (m_externalTexture || i < m_textureCount - 1 || m_isScreen) {
            tw = m_storageWidth;
            th = m_storageHeight;
        }
        if (m_textures[i]) {
            bool fits = (exactSize && i == 0) ? (m_textureWidth[i] == tw && m_textureHeight[i] == th)
                                              : (m_textureWidth[i] >= tw && m_textureHeight[i] >= th);
            if (fits)
                continue;
            // As with the renderbuffers, a replaced texture never shrinks on either side, except
            // the first one when its size must be exact.
            if (!(exactSize && i == 0)) {
                tw = std::max(tw, m_textureWidth[i]);
                th = std::max(th, m_textureHeight[i]);
            }
            gl().DeleteTextures(1, &m_textures[i]);
            m_textures[i] = 0;
        }
        gl().GenTextures(1, &m_textures[i]);
        if (!m_textures[i]) {
            releaseGL();
            return false;
        }
        gl().BindTexture(GL_TEXTURE_2D, m_textures[i]);
        // The null pointer reserves storage with undefined content; the pixel type picks 16 or 32
        // bits a pixel.
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA,
            m_surface->framebufferColour16 ? GL_UNSIGNED_SHORT_4_4_4_4 : GL_UNSIGNED_BYTE, nullptr);
        const GLint filter = filterLinear ? GL_LINEAR : GL_NEAREST;
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Remembered so that bindAsTexture sets the parameters only when another filter is wanted.
        m_textureFilter = static_cast<GLenum>(filter);
        m_textureWidth[i] = tw;
        m_textureHeight[i] = th;
    }
    // One check covers the whole loop: GL keeps an error until it is read.
    if (!m_context.glErrorFree()) {
        releaseGL();
        return false;
    }
    return true;
}

// The renderbuffers attached to the first framebuffer and the textures to theirs; false when an
// attachment failed or a framebuffer is incomplete (the GL objects are let go of).
bool GLFramebuffer::attachStorage(const bool* needs, bool intoTexture)
{
    m_context.bindFramebuffer(m_framebuffers[0]);
    // Only running out of memory counts here; other attachment trouble is left to the completeness
    // checks below.
    auto attachFailed = [&]() { return m_context.checkGLError() == GL_OUT_OF_MEMORY; };
    if (needs[kDepth]) {
        gl().FramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[kDepth].name);
        // Relies on rebuild asking for depth and stencil together whenever they are separate
        // buffers.
        gl().FramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[kStencil].name);
        if (attachFailed()) {
            releaseGL();
            return false;
        }
    }
    if (needs[kCoverage]) {
        gl().FramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_COVERAGE_ATTACHMENT_NV, GL_RENDERBUFFER, m_renderbuffers[kCoverage].name);
        if (attachFailed()) {
            releaseGL();
            return false;
        }
    }
    // One buffer holds both parts, so it is attached twice, once at each point.
    if (needs[kPackedDepthStencil]) {
        gl().FramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[kPackedDepthStencil].name);
        gl().FramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[kPackedDepthStencil].name);
        if (attachFailed()) {
            releaseGL();
            return false;
        }
    }
    if (needs[kColour] || needs[kColourBesideTexture]) {
        const Slot slot = needs[kColour] ? kColour : kColourBesideTexture;
        gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[slot].name);
        if (attachFailed() || gl().CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            releaseGL();
            return false;
        }
    }
    if (intoTexture) {
        for (int32_t i = 0; i < m_framebufferCount; ++i) {
            const int32_t index = m_framebufferTexture[i];
            // Minus one marks a renderbuffer or the drawable, and an index at the count the
            // external texture. These are not attached here: bind supplies the external texture
            // and attachScreenRenderbuffer the drawable.
            if (index < 0 || index >= m_textureCount)
                continue;
            m_context.bindFramebuffer(m_framebuffers[i]);
            gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textures[index], 0);
            if (gl().CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                releaseGL();
                return false;
            }
        }
    }
    return true;
}

// Runs the whole chain again from the recorded wishes, keeping GL objects that still fit. An early
// return leaves the dirty mark set, so the next use tries again.
bool GLFramebuffer::rebuild()
{
    if (m_width == 0 || m_height == 0 || !m_surface)
        return false;
    m_framebufferCount = 0;
    m_textureCount = 0;
    m_stepCount = 0;
    m_firstIsRenderbuffer = false;
    m_useBesideSlot = false;
    const int32_t level = m_requestedColourOnly ? 0 : std::clamp(m_requestedLevel, 0, 3);
    const SampleConfig config = m_surface->config(m_isScreen ? 1 : 0, level);
    // The drawable counts when it is attached already, or when attachScreenRenderbuffer is about
    // to attach it and has set m_attaching, as its name is not stored yet.
    const bool drawable = m_isScreen && (m_renderbuffers[kDrawable].name || m_attaching);
    const bool exactSize
        = (!m_requestedColourOnly && m_surface->framebufferObject == GLPlatformSurface::kOES) || drawable;
    bool multisampled = config.colourSamples > 1 || config.coverageSamples > 1;
    const bool supersampled = config.supersample > 1;
    const bool intoTexture = m_textureKind || m_secondTexture || m_surface->colourAsTexture;
    // An external texture whose sides are not powers of two cannot serve as the drawing storage on
    // such a surface. Claiming multisampling adds a step, so a 300 x 200 texture is filled from a
    // 512 x 256 one.
    if (!multisampled && !supersampled && m_externalTexture && intoTexture && exactSize && m_surface->powerOfTwo
        && (!isPowerOfTwo(m_width) || !isPowerOfTwo(m_height)))
        multisampled = true;
    planChain(config, drawable, multisampled, intoTexture);

    // Depth and stencil.
    bool needs[7] = { false, false, false, false, false, false, false };
    needs[kColour] = m_firstIsRenderbuffer;
    needs[kColourBesideTexture] = m_useBesideSlot;
    // A colour-only target goes without depth and stencil unless they were asked for separately.
    if (!m_requestedColourOnly || m_requestedDepthStencil) {
        if (m_surface->packedDepthStencil)
            needs[kPackedDepthStencil] = true;
        else
            needs[kDepth] = needs[kStencil] = true;
    }
    if (config.coverageFlag)
        needs[kCoverage] = true;

    int32_t w = 0;
    int32_t h = 0;
    storageSize(config, drawable, exactSize, w, h);

    // Clears earlier errors, so the checks of the following stages judge only their own calls.
    m_context.glErrorFree();
    if (!makeFramebuffers())
        return false;

    // Renderbuffers.
    m_renderbuffers[kDrawable] = Renderbuffer {};
    for (int32_t slot = 0; slot < 7; ++slot) {
        // The drawable's slot was blanked, not deleted: its name was handed in by
        // attachScreenRenderbuffer. After a rebuild it has to be attached again.
        if (slot == kDrawable)
            continue;
        if (!needs[slot]) {
            if (m_renderbuffers[slot].name)
                gl().DeleteRenderbuffers(1, &m_renderbuffers[slot].name);
            m_renderbuffers[slot] = Renderbuffer {};
            continue;
        }
        if (!allocateRenderbuffer(slot, w, h, config.colourSamples, config.coverageSamples, exactSize)) {
            releaseGL();
            return false;
        }
    }

    if (!makeTextures(w, h, exactSize))
        return false;

    if (!attachStorage(needs, intoTexture))
        return false;

    // The visible size.
    if (m_textureCount > 0) {
        // The last texture decides the visible size, ahead of the renderbuffers.
        m_visibleWidth = m_textureWidth[m_textureCount - 1];
        m_visibleHeight = m_textureHeight[m_textureCount - 1];
    } else if (m_firstIsRenderbuffer) {
        m_visibleWidth = m_renderbuffers[kColour].width;
        m_visibleHeight = m_renderbuffers[kColour].height;
    } else {
        m_visibleWidth = m_visibleHeight = 0;
        for (const Renderbuffer& buffer : m_renderbuffers)
            if (buffer.name) {
                m_visibleWidth = buffer.width;
                m_visibleHeight = buffer.height;
                break;
            }
        // During attaching the drawable has no recorded size yet, so the planned size stands in
        // for it.
        if (drawable && !m_visibleWidth) {
            m_visibleWidth = w;
            m_visibleHeight = h;
        }
    }
    // Enlarged storage is reported in unscaled pixels, 1600 becoming 800 at factor 2, unless the
    // last step reads the last texture. The count test matters: a blit step has texture -1, which
    // would equal m_textureCount - 1 when there are no textures.
    if (supersampled && m_scale > 0.0f
        && !(m_stepCount > 0 && m_steps[m_stepCount - 1].texture == m_textureCount - 1 && m_textureCount > 0)) {
        m_visibleWidth = static_cast<int32_t>(static_cast<float>(m_visibleWidth) / m_scale);
        m_visibleHeight = static_cast<int32_t>(static_cast<float>(m_visibleHeight) / m_scale);
    }

    // The setters compare against these, so they are updated only once the chain is complete.
    m_builtLevel = m_requestedLevel;
    m_builtColourOnly = m_requestedColourOnly;
    m_builtDepthStencil = m_requestedDepthStencil;
    m_dirty = 0;
    return true;
}

bool GLFramebuffer::bind(const SRECT* viewport, bool setViewport)
{
    if (m_dirty) {
        m_context.markDirty(GLDisplayContext::kDirtyBinding);
        if (!rebuild())
            return false;
    }
    // Attached on each bind, not in rebuild, since setTexture may have swapped the name and
    // detachTexture may have removed it.
    for (int32_t i = 0; i < m_framebufferCount; ++i) {
        if (m_framebufferTexture[i] != m_textureCount || !m_externalTexture)
            continue;
        m_context.bindFramebuffer(m_framebuffers[i]);
        if (m_useBesideSlot)
            gl().FramebufferRenderbuffer(
                GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[kColourBesideTexture].name);
        else
            gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_externalTexture, 0);
        if (gl().CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
    }
    // Brings pixels already on screen back into the first texture before drawing resumes. A
    // request that cannot be served in this state stays pending.
    if (m_pendingCopy && m_isScreen && m_stepCount > 0 && m_textureCount > 0) {
        m_pendingCopy = 0;
        m_context.bindFramebuffer(0);
        gl().BindTexture(GL_TEXTURE_2D, m_textures[0]);
        const SRECT& r = m_copyRect;
        // Rows are counted from the bottom, each side with its own height: y 10 to 30 is read at
        // 570 on a 600 high screen and written at 578 in a 608 high texture.
        gl().CopyTexSubImage2D(GL_TEXTURE_2D, 0, r.xmin, m_textureHeight[0] - r.ymax, r.xmin, m_height - r.ymax,
            r.xmax - r.xmin, r.ymax - r.ymin);
    }
    m_context.bindFramebuffer(m_framebuffers[0]);
    if (setViewport) {
        // A caller's viewport is taken as given, at scale 1; the default covers the enlarged
        // storage and passes the scale along, so drawing can stay in unscaled coordinates.
        if (viewport)
            m_context.setViewport(*viewport, 1.0f);
        else
            m_context.setViewport(SRECT { 0, m_storageWidth, 0, m_storageHeight }, m_scale);
    }
    return true;
}

// Undoes what bind attached, so the external texture can be sampled without also being a render
// target. The next bind puts it back.
void GLFramebuffer::detachTexture()
{
    for (int32_t i = 0; i < m_framebufferCount; ++i) {
        if (m_framebufferTexture[i] != m_textureCount || !m_externalTexture)
            continue;
        m_context.bindFramebuffer(m_framebuffers[i]);
        if (m_useBesideSlot)
            gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        else
            gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
}

bool GLFramebuffer::bindAsTexture(int32_t unit, int32_t filter)
{
    if (m_dirty && !rebuild())
        return false;
    gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl().BindTexture(GL_TEXTURE_2D, finalTexture());
    // Filter 2 asks for linear, anything else for nearest.
    const GLenum wanted = filter == 2 ? GL_LINEAR : GL_NEAREST;
    if (wanted != m_textureFilter) {
        m_textureFilter = wanted;
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(wanted));
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(wanted));
    }
    return true;
}

bool GLFramebuffer::attachScreenRenderbuffer(GLuint renderbuffer, bool force)
{
    if (m_dirty) {
        // Makes rebuild plan for a drawable whose name it cannot see yet; lowered again whether or
        // not the rebuild worked.
        m_attaching = 1;
        bool built = rebuild();
        m_attaching = 0;
        if (!built)
            return false;
    }
    // A rebuild has just blanked the slot, so after one even the same name is attached anew.
    if (!force && m_renderbuffers[kDrawable].name == renderbuffer)
        return true;
    m_context.glErrorFree();
    // The chain ends at the drawable, hence the last framebuffer, which is also the first when
    // there are no steps.
    m_context.bindFramebuffer(m_framebuffers[m_framebufferCount - 1]);
    gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    if (!m_context.glErrorFree() || gl().CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        m_renderbuffers[kDrawable] = Renderbuffer {};
        return false;
    }
    m_renderbuffers[kDrawable].name = renderbuffer;
    int32_t dw = 0;
    int32_t dh = 0;
    if (m_surface && m_surface->getDrawableSize(dw, dh)) {
        m_renderbuffers[kDrawable].width = dw;
        m_renderbuffers[kDrawable].height = dh;
        // A size found by the rebuild is kept; the drawable's fills in only when there was none.
        if (!m_visibleWidth) {
            m_visibleWidth = dw;
            m_visibleHeight = dh;
        }
    }
    return true;
}

bool GLFramebuffer::buildDownsampleProgram()
{
    if (m_program)
        return true;
    m_vertexShader = gl().CreateShader(GL_VERTEX_SHADER);
    m_fragmentShader = gl().CreateShader(GL_FRAGMENT_SHADER);
    m_program = gl().CreateProgram();
    if (!m_vertexShader || !m_fragmentShader || !m_program)
        return false;
    gl().ShaderSource(m_vertexShader, 1, &kDownsampleVertex, nullptr);
    gl().CompileShader(m_vertexShader);
    gl().ShaderSource(m_fragmentShader, 1, &kDownsampleFragment, nullptr);
    gl().CompileShader(m_fragmentShader);
    gl().AttachShader(m_program, m_vertexShader);
    gl().AttachShader(m_program, m_fragmentShader);
    gl().LinkProgram(m_program);
    GLint linked = GL_FALSE;
    gl().GetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
        return false;
    // Locations are assigned by linking, so they can be asked for only now.
    m_posLocation = gl().GetAttribLocation(m_program, "posAttr");
    m_texLocation = gl().GetAttribLocation(m_program, "texAttr");
    m_imgLocation = gl().GetUniformLocation(m_program, "img");
    return true;
}

// Draws rect of the target from the matching scaled part of the texture. resolve must already have
// bound the framebuffer, and the texture on unit 0, which the sampler is set to.
void GLFramebuffer::drawDownsample(const SRECT& rect, const SRECT& scaled, int32_t textureIndex)
{
    if (!buildDownsampleProgram())
        return;
    // Texture coordinates divide by the allocated size, which may exceed the picture: x 800 in a
    // 2048 wide texture gives 0.390625, not 0.5.
    const float tw = static_cast<float>(
        std::max(1, textureIndex >= 0 && textureIndex < 3 ? m_textureWidth[textureIndex] : m_width));
    const float th = static_cast<float>(
        std::max(1, textureIndex >= 0 && textureIndex < 3 ? m_textureHeight[textureIndex] : m_height));
    const float w = static_cast<float>(std::max(1, m_width));
    const float h = static_cast<float>(std::max(1, m_height));
    const float vertices[16] = {
        rect.xmin / w, rect.ymin / h, scaled.xmin / tw, scaled.ymin / th, //
        rect.xmax / w, rect.ymin / h, scaled.xmax / tw, scaled.ymin / th, //
        rect.xmin / w, rect.ymax / h, scaled.xmin / tw, scaled.ymax / th, //
        rect.xmax / w, rect.ymax / h, scaled.xmax / tw, scaled.ymax / th, //
    };
    gl().UseProgram(m_program);
    gl().Uniform1i(m_imgLocation, 0);
    // The vertices are passed from client memory; with a buffer bound, GL would read the pointers
    // as offsets into it.
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    gl().Disable(GL_BLEND);
    gl().Disable(GL_DEPTH_TEST);
    gl().Disable(GL_STENCIL_TEST);
    // A vertex is four floats, 16 bytes, with the position first and the texture coordinate two
    // floats in.
    gl().VertexAttribPointer(static_cast<GLuint>(m_posLocation), 2, GL_FLOAT, GL_FALSE, 16, vertices);
    gl().VertexAttribPointer(static_cast<GLuint>(m_texLocation), 2, GL_FLOAT, GL_FALSE, 16, vertices + 2);
    gl().EnableVertexAttribArray(static_cast<GLuint>(m_posLocation));
    gl().EnableVertexAttribArray(static_cast<GLuint>(m_texLocation));
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

bool GLFramebuffer::resolve(const SRECT* rect)
{
    const SRECT r = rect ? *rect : SRECT { 0, m_width, 0, m_height };
    // The same area in storage pixels: at scale 2, x 10 to 30 becomes 20 to 60.
    const SRECT s { static_cast<int32_t>(r.xmin * m_scale), static_cast<int32_t>(r.xmax * m_scale),
        static_cast<int32_t>(r.ymin * m_scale), static_cast<int32_t>(r.ymax * m_scale) };
    // Index m_framebufferCount, which planChain leaves for a screen without a drawable, gives 0,
    // the default framebuffer.
    auto nameOf = [&](int32_t index) -> GLuint {
        if (index < 0 || index >= m_framebufferCount)
            return 0;
        return m_framebuffers[index];
    };
    for (int32_t i = 0; i < m_stepCount; ++i) {
        const Step& step = m_steps[i];
        // A missing source means drawing from a texture into the destination, a missing
        // destination means copying out of the source into a texture, and with both the two are
        // bound apart for reading and drawing.
        if (step.source < 0) {
            gl().BindFramebuffer(GL_FRAMEBUFFER, nameOf(step.destination));
        } else if (step.destination < 0) {
            gl().BindFramebuffer(GL_FRAMEBUFFER, nameOf(step.source));
        } else {
            gl().BindFramebuffer(GL_READ_FRAMEBUFFER, nameOf(step.source));
            gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, nameOf(step.destination));
        }
        if (step.texture >= 0) {
            gl().ActiveTexture(GL_TEXTURE0);
            gl().BindTexture(GL_TEXTURE_2D, textureOfIndex(step.texture));
        }
        switch (step.kind) {
        case kBlit:
            glBlitFramebufferAny(s.xmin, s.ymin, s.xmax, s.ymax, r.xmin, r.ymin, r.xmax, r.ymax, GL_COLOR_BUFFER_BIT,
                m_scale != 1.0f ? GL_LINEAR : GL_NEAREST);
            break;
        case kResolve:
            // The resolve call takes no rectangle, so the scissor limits it.
            gl().Enable(GL_SCISSOR_TEST);
            gl().Scissor(s.xmin, s.ymin, s.xmax - s.xmin, s.ymax - s.ymin);
            resolveMultisampleAny();
            break;
        case kCopyToTexture: {
            std::vector<SRECT> dirty = m_context.host() ? m_context.host()->dirtyRects() : std::vector<SRECT> {};
            // The host's dirty rectangles narrow the copy; without any, the whole area is copied.
            if (dirty.empty()) {
                gl().CopyTexSubImage2D(
                    GL_TEXTURE_2D, 0, s.xmin, s.ymin, s.xmin, s.ymin, s.xmax - s.xmin, s.ymax - s.ymin);
            } else {
                for (const SRECT& d : dirty) {
                    // Scaled to storage pixels, then clipped to the area being resolved; a
                    // rectangle wholly outside comes out with its edges crossed and is skipped
                    // below.
                    SRECT c { std::max(s.xmin, static_cast<int32_t>(d.xmin * m_scale)),
                        std::min(s.xmax, static_cast<int32_t>(d.xmax * m_scale)),
                        std::max(s.ymin, static_cast<int32_t>(d.ymin * m_scale)),
                        std::min(s.ymax, static_cast<int32_t>(d.ymax * m_scale)) };
                    if (c.xmin < c.xmax && c.ymin < c.ymax)
                        gl().CopyTexSubImage2D(
                            GL_TEXTURE_2D, 0, c.xmin, c.ymin, c.xmin, c.ymin, c.xmax - c.xmin, c.ymax - c.ymin);
                }
            }
            break;
        }
        case kDraw:
            // The target has the unscaled size, unlike the storage that bind set its viewport for.
            gl().Viewport(0, 0, m_width, m_height);
            gl().Enable(GL_SCISSOR_TEST);
            gl().Scissor(r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin);
            drawDownsample(r, s, step.texture);
            break;
        default:
            break;
        }
        // Once a step has read its source, these attachments are not needed again for the frame,
        // and telling GL so can spare writing them back to memory. Colour is given up only for the
        // first renderbuffer.
        if (m_isScreen && step.source >= 0 && m_surface && m_surface->discardFramebuffer) {
            GLenum attachments[3];
            GLsizei count = 0;
            attachments[count++] = GL_DEPTH_ATTACHMENT;
            attachments[count++] = GL_STENCIL_ATTACHMENT;
            if (step.source == 0 && m_firstIsRenderbuffer)
                attachments[count++] = GL_COLOR_ATTACHMENT0;
            // With both ends bound the source sits at the read point, otherwise at the common one.
            discardFramebufferAny(step.destination >= 0 ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER, count, attachments);
        }
        // The framebuffer, scissor and viewport calls above went to GL directly, past the
        // context's own methods.
        m_context.markDirty(0x0f);
    }
    return true;
}

void GLFramebuffer::releaseGL()
{
    // While the player shuts down the names are only forgotten.
    const bool deleteNames = !m_context.playerShuttingDown();
    for (GLuint& name : m_framebuffers) {
        if (!name)
            continue;
        // Done during shutdown too, so the context does not go on holding a name forgotten here.
        m_context.invalidateFramebuffer(name);
        if (deleteNames)
            gl().DeleteFramebuffers(1, &name);
        name = 0;
    }
    // Blanked ahead of the loop, which would otherwise delete a renderbuffer this object did not
    // create.
    m_renderbuffers[kDrawable] = Renderbuffer {};
    for (Renderbuffer& buffer : m_renderbuffers) {
        if (buffer.name && deleteNames)
            gl().DeleteRenderbuffers(1, &buffer.name);
        buffer = Renderbuffer {};
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (m_textures[i] && deleteNames)
            gl().DeleteTextures(1, &m_textures[i]);
        m_textures[i] = 0;
        m_textureWidth[i] = m_textureHeight[i] = 0;
    }
    if (deleteNames) {
        if (m_program)
            gl().DeleteProgram(m_program);
        if (m_vertexShader)
            gl().DeleteShader(m_vertexShader);
        if (m_fragmentShader)
            gl().DeleteShader(m_fragmentShader);
    }
    m_program = m_vertexShader = m_fragmentShader = 0;
    // With the counts at zero, resolve and detachTexture find nothing to do until the next
    // rebuild.
    m_stepCount = 0;
    m_framebufferCount = 0;
    m_textureCount = 0;
    m_dirty = 1;
}

} // namespace tapestry
