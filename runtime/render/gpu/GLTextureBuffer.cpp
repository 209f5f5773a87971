/*
 * Backs pixel buffers with GL textures. GLTextureBuffer hands out a temporary block on lock and
 * uploads it on unlock, GLStagingTexture works from memory that lasts between locks, and
 * GLRenderTexture is drawn into through a pooled framebuffer or the renderer and read back.
 * restoreGL makes the GL objects and comes before any use of them; releaseGL drops them. Memory
 * rows run from the top and GL rows from the bottom, so the paths shared with the GPU engine
 * reverse them. m_flagWord is set when the texture is made or drawn into and cleared once
 * syncToStore has read it.
 */
#include "runtime/render/gpu/GLTextureBuffer.h"

#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLEngines.h"
#include "runtime/render/gpu/GLFramebuffer.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

int32_t powerOfTwoAtLeast(int32_t value)
{
    // 100 gives 128 and 128 stays 128; zero and negative values give 1. The cap at 2^30 keeps the
    // shift from overflowing.
    int32_t result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// The GPU engine's scratch texture as a texture the renderer's fill programs sample.
class ScratchTextureSource final : public GPUTextureSource {
public:
    // Holds a reference and asks the engine at each call, so it has to be used while the engine
    // lives and sees the scratch texture's current size.
    explicit ScratchTextureSource(const GLGPUDisplayContext& engine)
        : m_engine(engine)
    {
    }
    int32_t textureWidth() const override { return m_engine.scratchWidth(); }
    int32_t textureHeight() const override { return m_engine.scratchHeight(); }
    uint32_t textureFlags() const override { return kTransparent; }
    bool bindTexture(GLRenderer&, int32_t unit, int32_t, int32_t) override
    {
        if (!m_engine.scratchTexture())
            return false;
        gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        gl().BindTexture(GL_TEXTURE_2D, m_engine.scratchTexture());
        // The scratch texture is copied pixel for pixel, so nearest sampling keeps neighbouring
        // pixels from blending.
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return true;
    }

private:
    const GLGPUDisplayContext& m_engine;
};

// Whether the extension list holds the name as a whole token.
bool hasExtensionToken(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    // A plain substring search would also find a name inside a longer one, so a match counts only
    // with a space or the list's end on both sides. After a partial match the search goes on one
    // character later.
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const char end = at[length];
        if (starts && (end == ' ' || end == '\0'))
            return true;
    }
    return false;
}

// Reverses the order of the rows of a block of 32-bit pixels, in place.
void flipRowsOf(uint8_t* pixels, int32_t width, int32_t height)
{
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> spare(rowBytes);
    // The two indices meet in the middle: with 3 rows, 0 and 2 change places and row 1 stays. Zero
    // rows or one row do nothing.
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + static_cast<size_t>(top) * rowBytes;
        uint8_t* b = pixels + static_cast<size_t>(bottom) * rowBytes;
        std::memcpy(spare.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, spare.data(), rowBytes);
    }
}

// Turns blue-first pixels (the buffers' memory order) into red-first ones, in place.
void swapRedAndBlue(uint8_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i, pixels += 4)
        std::swap(pixels[0], pixels[2]);
}

} // namespace

// ---- GLTextureBuffer ----

GLTextureBuffer::GLTextureBuffer(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags)
    : ScreenBitmapPixelBuffer(nullptr, width, height, kARGB32, flags, nullptr)
    , GPUResource(&context)
    , m_context(context)
{
}

GLTextureBuffer::~GLTextureBuffer()
{
    // The name is deleted only while the context allows GL calls; the lock copy is plain memory
    // and is freed either way.
    if (m_texture && m_context.mayDeleteGL())
        gl().DeleteTextures(1, &m_texture);
    std::free(m_lockCopy);
    m_lockCopy = nullptr;
    setMemory(nullptr, 0);
}

bool GLTextureBuffer::isValid() const
{
    if (m_released)
        return false;
    // A screen buffer under a GPU renderer never gets a texture from allocateTexture, so it counts
    // as valid without one.
    return m_texture != 0 || ((flags() & kBufferScreen) && m_context.hasGPURenderer());
}

int32_t GLTextureBuffer::textureFlags() const
{
    // Tells whether the padded texture is exactly the buffer's size: a 128 x 64 buffer answers 4,
    // while a 100 x 50 one, padded to 128 x 64, answers 68.
    return (m_textureWidth == width() && m_textureHeight == height()) ? 4 : 68;
}

bool GLTextureBuffer::allocateTexture()
{
    const int32_t w = PixelBuffer::width();
    const int32_t h = PixelBuffer::height();
    GLPlatformSurface* surface = m_context.platformSurface();
    if (!surface || w > surface->maxSize || h > surface->maxSize)
        return false;
    // Sizes go up to a power of two where the surface needs it, then to a multiple of 32. A 300 x
    // 200 buffer gets a 320 x 224 texture, or 512 x 256 with powers of two. Texture coordinates
    // therefore have to be scaled by the texture's size, not the buffer's.
    m_textureWidth = surface->powerOfTwo ? powerOfTwoAtLeast(w) : w;
    m_textureHeight = surface->powerOfTwo ? powerOfTwoAtLeast(h) : h;
    m_textureWidth = (m_textureWidth + 31) & ~31;
    m_textureHeight = (m_textureHeight + 31) & ~31;
    // The screen needs no texture of its own here, but the padded sizes above are already set for
    // later use.
    if ((flags() & kBufferScreen) && m_context.hasGPURenderer())
        return true;
    // GL keeps an error until it is read. Reading it here makes the check after TexImage2D speak
    // for this allocation and not for an earlier call.
    m_context.glErrorFree();
    gl().GenTextures(1, &m_texture);
    if (!m_texture)
        return false;
    gl().BindTexture(GL_TEXTURE_2D, m_texture);
    GLenum type = GL_UNSIGNED_BYTE;
    if (m_context.hasGPURenderer() && (flags() & kBufferTexture16))
        type = GL_UNSIGNED_SHORT_4_4_4_4;
    if (!m_context.hasGPURenderer())
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLint internal = m_uploadFormat == GL_BGRA_EXT ? GL_BGRA_EXT : GL_RGBA;
    gl().TexImage2D(GL_TEXTURE_2D, 0, internal, m_textureWidth, m_textureHeight, 0, m_uploadFormat, type, nullptr);
    if (!m_context.glErrorFree()) {
        gl().DeleteTextures(1, &m_texture);
        m_texture = 0;
        return false;
    }
    // The remembered filter is applied at once, because bind sets the parameters only when the
    // filter changes and relies on m_filter matching the texture.
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m_filter));
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m_filter));
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

bool GLTextureBuffer::restoreGL()
{
    // True means that nothing failed, not that a texture exists: released and empty buffers get
    // here too. A caller that needs the texture has to ask isValid or look at what bind answers.
    if (m_released || m_texture || PixelBuffer::width() == 0 || PixelBuffer::height() == 0)
        return true;
    // A texture-only buffer has no memory behind it. The others get their bitmap context first,
    // and if that fails no texture is made.
    if (flags() & kBufferTextureOnly) {
        setMemory(nullptr, 0);
    } else {
        if (m_context.renderKind() == 1
            && hasExtensionToken(
                reinterpret_cast<const char*>(gl().GetString(GL_EXTENSIONS)), "GL_APPLE_texture_format_BGRA8888"))
            m_uploadFormat = GL_BGRA_EXT;
        if (!createContext())
            return false;
    }
    return allocateTexture();
}

void GLTextureBuffer::releaseGL()
{
    // A buffer whose texture was never made keeps its size for its first allocation.
    if (!m_texture)
        return;
    if (m_context.mayDeleteGL())
        gl().DeleteTextures(1, &m_texture);
    m_texture = 0;
    m_textureWidth = m_textureHeight = 0;
    // From here on isValid answers false and restoreGL makes nothing, unlike after release, which
    // leaves this mark alone.
    m_released = true;
}

bool GLTextureBuffer::bind(int32_t unit, int32_t filterMode)
{
    if (!m_texture)
        return false;
    gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl().BindTexture(GL_TEXTURE_2D, m_texture);
    const GLenum filter = filterMode == 2 ? GL_LINEAR : GL_NEAREST;
    // Filter parameters belong to the texture object and last between binds, so they are sent only
    // on a change. Mode 2 is linear; any other mode is nearest.
    if (filter != m_filter) {
        m_filter = filter;
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    }
    return true;
}

void GLTextureBuffer::unbind(int32_t unit)
{
    gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl().BindTexture(GL_TEXTURE_2D, 0);
}

void GLTextureBuffer::release(bool keep)
{
    // Deletes without asking mayDeleteGL, so the context has to be current. The sizes stay and
    // m_released is not set, so restoreGL can make the texture again.
    if (!keep && m_texture) {
        gl().DeleteTextures(1, &m_texture);
        m_texture = 0;
    }
}

bool GLTextureBuffer::platformLock()
{
    // Such a lock succeeds without a block being made, and platformUnlock, finding no copy,
    // uploads nothing.
    if ((flags() & (kBufferScreen | kBufferTextureOnly)) && m_context.renderKind() == 2)
        return true;
    const SRECT& r = lockRect();
    const int32_t rowBytes = (r.xmax - r.xmin) * 4;
    std::free(m_lockCopy);
    // The block holds just the locked rectangle and starts uninitialised; the texture is not read
    // back. Whoever locks has to write every pixel of the rectangle or discard the lock.
    m_lockCopy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(r.ymax - r.ymin) * rowBytes));
    if (!m_lockCopy)
        return false;
    // The base is moved back so that whole-buffer coordinates land in the block. For x 10..20, y
    // 5..8 a row has 40 bytes, and the base lies 5 * 40 + 10 * 4 = 240 bytes before the block, so
    // pixel (10, 5) is its first byte.
    setMemory(m_lockCopy - (static_cast<ptrdiff_t>(r.ymin) * rowBytes + static_cast<ptrdiff_t>(r.xmin) * 4), rowBytes);
    return true;
}

void GLTextureBuffer::platformUnlock(int32_t discard)
{
    if (!m_lockCopy)
        return;
    if (!discard) {
        const SRECT& r = lockRect();
        int32_t uploadY = r.ymin;
        if (m_context.renderKind() == 2) {
            // The GPU engine renders into its textures with rows from the bottom and reads them back
            // so: the locked rows go up in that order, at the place the renderer draws them.
            flipRowsOf(m_lockCopy, r.xmax - r.xmin, r.ymax - r.ymin);
            // In a buffer 100 high, locked rows 10..30 go to texture rows 70..90. The flip above
            // has put row 29 first, and it belongs at 100 - 1 - 29 = 70.
            uploadY = PixelBuffer::height() - r.ymax;
            // Its textures take red-first pixels; the copy holds them blue first.
            if (m_uploadFormat == GL_RGBA)
                swapRedAndBlue(m_lockCopy, static_cast<size_t>(r.xmax - r.xmin) * static_cast<size_t>(r.ymax - r.ymin));
        }
        gl().BindTexture(GL_TEXTURE_2D, m_texture);
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl().TexSubImage2D(GL_TEXTURE_2D, 0, r.xmin, uploadY, r.xmax - r.xmin, r.ymax - r.ymin, m_uploadFormat,
            GL_UNSIGNED_BYTE, m_lockCopy);
    }
    // The block is freed whether it was uploaded or discarded, and the memory pointer is cleared
    // with it, since it would point into freed memory.
    std::free(m_lockCopy);
    m_lockCopy = nullptr;
    setMemory(nullptr, 0);
}

// ---- GLStagingTexture ----

GLStagingTexture::GLStagingTexture(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags)
    : GLTextureBuffer(context, width, height, flags)
{
}

// The buffer's memory pointer may lead into m_copy, so it is cleared before that member is
// destroyed.
GLStagingTexture::~GLStagingTexture() { setMemory(nullptr, 0); }

bool GLStagingTexture::restoreGL()
{
    if (!GLTextureBuffer::restoreGL())
        return false;
    // The zeroed copy is made only when the base class left the buffer without memory; otherwise
    // locks use the memory already there.
    if (!memoryBase() && m_copy.empty())
        m_copy.assign(static_cast<size_t>(PixelBuffer::width()) * static_cast<size_t>(PixelBuffer::height()) * 4, 0);
    return true;
}

void GLStagingTexture::releaseGL()
{
    m_copy.clear();
    m_copy.shrink_to_fit();
    setMemory(nullptr, 0);
    GLTextureBuffer::releaseGL();
}

int64_t GLStagingTexture::byteSize() const
{
    // With the copy in use the size follows from the width, since rowBytes is set to the copy's
    // only by a lock. Otherwise the row bytes of the existing memory count, padding included.
    if (!m_copy.empty())
        return int64_t { PixelBuffer::width() } * PixelBuffer::height() * 4;
    return int64_t { PixelBuffer::height() } * rowBytes();
}

bool GLStagingTexture::platformLock()
{
    GLHostSpan span(m_context.host(), ".rend.gl.lock");
    // The copy keeps the whole buffer's layout, so a lock of any rectangle sees the pixels drawn before.
    if (!m_copy.empty()) {
        // The pointer is to the copy's first pixel, not the locked rectangle's, so the buffer's
        // coordinates work unchanged.
        setMemory(m_copy.data(), PixelBuffer::width() * 4);
        // With flag 0x40 the locked rectangle of the copy is also the bitmap context's.
        const SRECT& r = lockRect();
        if ((flags() & kBufferBitmapContext) && r.xmax > r.xmin && r.ymax > r.ymin)
            attachLockedContext(m_copy.data() + static_cast<ptrdiff_t>(rowBytes()) * r.ymin + ptrdiff_t { r.xmin } * 4,
                r.xmax - r.xmin, r.ymax - r.ymin);
    }
    return memoryBase() != nullptr;
}

void GLStagingTexture::platformUnlock(int32_t discard)
{
    GLHostSpan span(m_context.host(), ".rend.gl.unlock");
    // The bitmap context attached by the lock is let go before the pixels are uploaded.
    if (flags() & kBufferBitmapContext)
        releaseContext();
    if (!discard && m_texture && m_context.makeCurrent()) {
        const SRECT& r = lockRect();
        const uint8_t* base = memoryBase();
        if (base && r.ymax > r.ymin && r.xmax > r.xmin) {
            gl().BindTexture(GL_TEXTURE_2D, m_texture);
            gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
            GLPlatformSurface* surface = m_context.platformSurface();
            // GL_UNPACK_ROW_LENGTH exists from OpenGL ES 3 or with the unpack-subimage extension.
            // Without it GL takes rows as tightly packed, so the other branch sends full-width
            // rows: in a buffer 200 wide, a lock of x 10..20 uploads all 200 pixels of each locked
            // row.
            if (surface && (surface->glMajor >= 3 || surface->unpackSubimage)) {
                // Rows of the copy's width: only the locked rectangle goes up.
                gl().PixelStorei(GL_UNPACK_ROW_LENGTH, PixelBuffer::width());
                gl().TexSubImage2D(GL_TEXTURE_2D, 0, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin, m_uploadFormat,
                    GL_UNSIGNED_BYTE, base + static_cast<ptrdiff_t>(rowBytes()) * r.ymin + ptrdiff_t { r.xmin } * 4);
                // Row length is context state. Left set, it would make later uploads of tightly
                // packed rows, such as GLTextureBuffer's, step through memory wrongly.
                gl().PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            } else {
                gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, r.ymin, PixelBuffer::width(), r.ymax - r.ymin, m_uploadFormat,
                    GL_UNSIGNED_BYTE, base + static_cast<ptrdiff_t>(rowBytes()) * r.ymin);
            }
        }
    }
}

// ---- GLRenderTexture ----

GLRenderTexture::GLRenderTexture(GLDisplayContext& context, int32_t width, int32_t height, uint32_t flags)
    : GLTextureBuffer(context, width, height, flags)
{
}

GLRenderTexture::~GLRenderTexture()
{
    // The framebuffer goes back to the pool without this texture, which the base destructor
    // deletes afterwards.
    if (m_framebuffer) {
        m_framebuffer->detachTexture();
        m_context.returnFramebuffer(m_framebuffer);
        m_framebuffer = nullptr;
    }
    // The draw source may be the buffer's own texture, which the base class deletes, so it is
    // deleted here only when it is a separate name.
    if (m_drawSource && m_drawSource != m_texture && m_context.makeCurrent())
        gl().DeleteTextures(1, &m_drawSource);
}

bool GLRenderTexture::restoreGL()
{
    if (m_texture || width() == 0 || height() == 0)
        return true;
    m_flagWord = 1;
    if (!GLTextureBuffer::restoreGL())
        return false;
    // Turns buffer pixels into coordinates of the padded texture: a buffer 100 wide in a texture
    // 128 wide ends at 100 / 128 = 0.78125, not at 1. An unset size gives 0 instead of a division
    // by zero.
    m_textureScale[0] = m_textureWidth ? 1.0f / static_cast<float>(m_textureWidth) : 0.0f;
    m_textureScale[1] = m_textureHeight ? 1.0f / static_cast<float>(m_textureHeight) : 0.0f;
    if (flags() & kBufferRenderable) {
        // A texture-only buffer has no separate draw source; the 0 makes bindForDrawing fall back
        // to m_texture. Other renderable buffers that are not the screen get a second texture of
        // the same padded size.
        if (flags() & kBufferTextureOnly) {
            m_drawSource = 0;
        } else if (!(flags() & kBufferScreen)) {
            gl().GenTextures(1, &m_drawSource);
            gl().BindTexture(GL_TEXTURE_2D, m_drawSource);
            gl().TexImage2D(
                GL_TEXTURE_2D, 0, GL_RGBA, m_textureWidth, m_textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            if (!m_context.glErrorFree()) {
                releaseGL();
                return false;
            }
        }
        m_scale[0] = m_textureScale[0];
        m_scale[1] = m_textureScale[1];
    } else if (flags() & kBufferDrawsOwnTexture) {
        m_drawSource = m_texture;
        m_scale[0] = m_textureScale[0];
        m_scale[1] = m_textureScale[1];
    }
    return true;
}

void GLRenderTexture::releaseGL()
{
    // While the player shuts down no GL call is made: the framebuffer goes back to the pool as it is
    // (its own release forgets its names too) and the draw source's name is forgotten.
    const bool shuttingDown = m_context.playerShuttingDown();
    if (m_framebuffer) {
        // Detaching comes before the return, so that the pool does not hand out a framebuffer
        // still tied to this texture.
        if (!shuttingDown)
            m_framebuffer->detachTexture();
        m_context.returnFramebuffer(m_framebuffer);
        m_framebuffer = nullptr;
    }
    if (m_drawSource && m_drawSource != m_texture && !shuttingDown && m_context.makeCurrent())
        gl().DeleteTextures(1, &m_drawSource);
    m_drawSource = 0;
    GLTextureBuffer::releaseGL();
}

bool GLRenderTexture::beginRender(const SRECT* rect, bool colourOnly)
{
    // The screen is bound by the context and takes no pooled framebuffer, so endRender has nothing
    // to do for it.
    if (flags() & kBufferScreen)
        return m_context.bindScreen(true, rect, true);
    if (!(flags() & kBufferRenderable))
        return false;
    // A colour-only framebuffer and a full one are not interchangeable. One of the wrong kind goes
    // back to the pool; a matching one is kept until endRender, releaseGL or the destructor gives
    // it up.
    if (m_framebuffer && m_framebufferColourOnly != (colourOnly ? 1 : 0)) {
        m_framebuffer->detachTexture();
        m_context.returnFramebuffer(m_framebuffer);
        m_framebuffer = nullptr;
    }
    if (!m_framebuffer) {
        m_framebuffer = m_context.acquireFramebuffer(colourOnly, m_textureWidth, m_textureHeight);
        m_framebufferColourOnly = colourOnly ? 1 : 0;
    }
    m_framebuffer->setTexture(m_texture, m_textureWidth, m_textureHeight, 0);
    const SRECT area = rect ? *rect : SRECT { 0, PixelBuffer::width(), 0, PixelBuffer::height() };
    if (!m_framebuffer->bind(&area, false))
        return false;
    m_context.setViewport(area, 1.0f);
    return true;
}

void GLRenderTexture::endRender(const SRECT* rect)
{
    if (!m_framebuffer)
        return;
    // Resolving has to come first, while the texture is still attached to receive the result.
    m_framebuffer->resolve(rect);
    m_framebuffer->detachTexture();
    m_context.returnFramebuffer(m_framebuffer);
    m_framebuffer = nullptr;
}

bool GLRenderTexture::readPixels(uint8_t* destination, int32_t rowStep, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // An empty request or a null destination succeeds and leaves the destination untouched.
    if (!destination || w <= 0 || h <= 0)
        return true;
    beginRender(nullptr, true);
    gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // x and y go to GL unchanged, so y counts from the bottom of the framebuffer.
    gl().ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* from = rows.data() + static_cast<size_t>(row) * w * 4;
        // The rows are stored in reverse: with h = 3, GL row 0 goes to destination row 2. The loop
        // below also exchanges red and blue, since GL delivers red first and the destination takes
        // blue first.
        uint8_t* to = destination + static_cast<ptrdiff_t>(h - 1 - row) * rowStep;
        for (int32_t i = 0; i < w; ++i) {
            to[4 * i + 0] = from[4 * i + 2];
            to[4 * i + 1] = from[4 * i + 1];
            to[4 * i + 2] = from[4 * i + 0];
            to[4 * i + 3] = from[4 * i + 3];
        }
    }
    return true;
}

bool GLRenderTexture::setRenderArea(int32_t mode, const SRECT* rect)
{
    m_intWord = mode;
    // When the context gives a GPU renderer, only the mode is stored; the area, the projection and
    // the framebuffer are left as they are.
    if (m_context.acquireGPURenderer())
        return true;
    const int32_t h = PixelBuffer::height();
    if (rect) {
        // Turns rows from the top into GL's rows from the bottom: in a buffer 100 high, y 20..70
        // becomes 30..80.
        m_renderArea = SRECT { rect->xmin, rect->xmax, h - rect->ymax, h - rect->ymin };
        m_renderAreaPartial = true;
        const float w = static_cast<float>(rect->xmax - rect->xmin);
        const float hh = static_cast<float>(rect->ymax - rect->ymin);
        // Scale and offset that map the rectangle to GL's -1..1 range, top edge up. For x 10..110,
        // y 20..70 they are 0.02, -0.04, -1.2 and 1.8: x 10 gives 0.2 - 1.2 = -1, y 20 gives -0.8
        // + 1.8 = 1 and y 70 gives -1.
        m_renderProjection[0] = 2.0f / w;
        m_renderProjection[1] = -2.0f / hh;
        m_renderProjection[2] = -2.0f * static_cast<float>(rect->xmin) / w - 1.0f;
        m_renderProjection[3] = 2.0f * static_cast<float>(rect->ymax) / hh - 1.0f;
    } else {
        m_renderArea = SRECT { 0, PixelBuffer::width(), 0, h };
        m_renderAreaPartial = false;
        std::memcpy(m_renderProjection, m_context.screenProjection(), sizeof m_renderProjection);
    }
    return beginRender(&m_renderArea, true);
}

void GLRenderTexture::bindForDrawing()
{
    gl().ActiveTexture(GL_TEXTURE0);
    gl().BindTexture(GL_TEXTURE_2D, m_drawSource ? m_drawSource : m_texture);
}

bool GLRenderTexture::copyToScratch(const SRECT& rect)
{
    auto* engine = dynamic_cast<GLGPUDisplayContext*>(&m_context);
    if (!engine)
        return false;
    beginRender(nullptr, true);
    const int32_t w = width();
    const int32_t h = height();
    if (!engine->ensureScratchTexture(w, h))
        return false;
    // The rectangle is cut to the buffer, and an empty rest succeeds without a copy. Pixels keep
    // their position in the scratch texture, so the caller can use the same coordinates there.
    const int32_t x = std::max(rect.xmin, 0);
    const int32_t y = std::max(rect.ymin, 0);
    const int32_t right = std::min(rect.xmax, w);
    const int32_t bottom = std::min(rect.ymax, h);
    if (right <= x || bottom <= y)
        return true;
    gl().BindTexture(GL_TEXTURE_2D, engine->scratchTexture());
    gl().CopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, x, y, right - x, bottom - y);
    return true;
}

GLRenderer* GLRenderTexture::engineRenderer() const
{
    auto* engine = dynamic_cast<GLGPUDisplayContext*>(&m_context);
    return engine ? engine->renderer() : nullptr;
}

template <typename Draw> bool GLRenderTexture::drawIntoSelf(Draw&& draw)
{
    GLRenderer* renderer = engineRenderer();
    // Only an object that is also a RenderTarget can be drawn into this way; for any other, or
    // without a renderer, the answer is false and draw is not called.
    auto* target = dynamic_cast<RenderTarget*>(this);
    if (!renderer || !target)
        return false;
    // When this buffer is already the current target, its frame is running, and beginning it again
    // would nest it in itself.
    if (renderer->topTarget() == target) {
        draw(*renderer);
        m_flagWord = 1;
        return true;
    }
    renderer->makeCurrent();
    // Held until the function returns, so beginning, drawing and ending the target happen under a
    // single hold of the GPU lock.
    DisplayGPULockGuard guard(m_context.gpuLock(), DisplayGPULock::kRender, nullptr);
    if (!target->begin(*renderer, true, 0) || !renderer->pushTarget(*target))
        return false;
    target->inUse |= RenderTarget::kColor;
    draw(*renderer);
    renderer->popTarget();
    target->end(*renderer);
    m_flagWord = 1;
    return true;
}

// Refused while a lock copy exists, because the unlock would upload that copy over the fill.
bool GLRenderTexture::fill(const SRECT* rect, uint32_t argb) { return !m_lockCopy && fillThroughRenderer(rect, argb); }

bool GLRenderTexture::fillThroughRenderer(const SRECT* rect, uint32_t argb)
{
    return drawIntoSelf([&](GLRenderer& renderer) {
        if (rect)
            renderer.fillRect(*rect, argb);
        else
            renderer.clearColor(nullptr, argb);
    });
}

bool GLRenderTexture::drawShifted(int32_t x, int32_t y, int32_t extentY, int32_t extentX)
{
    // Copies the buffer's content to (x, y) within itself. GL does not define sampling a texture
    // while drawing into it, so the pixels go through the scratch texture first. Note the
    // parameter order: extentY comes before extentX.
    auto* engine = dynamic_cast<GLGPUDisplayContext*>(&m_context);
    if (!engine || !engineRenderer() || !m_texture)
        return false;
    const int32_t w = width();
    const int32_t h = height();
    // Negative extents reach left or up from (x, y).
    SRECT destination { std::min(x, x + extentX), std::max(x, x + extentX), std::min(y, y + extentY),
        std::max(y, y + extentY) };
    int32_t sourceX = 0;
    int32_t sourceY = 0;
    // What lies left of or above the buffer is cut off, and the source start moves by the same
    // amount: x = -10 draws at 0 and reads from column 10.
    if (destination.xmin < 0) {
        sourceX = -destination.xmin;
        destination.xmin = 0;
    }
    if (destination.ymin < 0) {
        sourceY = -destination.ymin;
        destination.ymin = 0;
    }
    destination.xmax = std::min(destination.xmax, w);
    destination.ymax = std::min(destination.ymax, h);
    // A destination wholly outside the buffer is a success with nothing to draw.
    if (destination.xmin >= destination.xmax || destination.ymin >= destination.ymax)
        return true;
    // The shift from source to destination after cutting: 0 - 10 = -10 in the example above, or 30
    // for x = 30 with a positive extent.
    const int32_t dx = destination.xmin - sourceX;
    const int32_t dy = destination.ymin - sourceY;
    // The source rows in GL's order (bottom first) go to the same place in the scratch texture.
    const SRECT source { destination.xmin - dx, destination.xmax - dx, h - (destination.ymax - dy),
        h - (destination.ymin - dy) };
    if (!copyToScratch(source) || !engine->scratchTexture())
        return false;
    ScratchTextureSource scratch(*engine);
    return drawIntoSelf([&](GLRenderer& renderer) {
        const float s = static_cast<float>(renderer.scale());
        GPUBitmapPaint paint;
        paint.texture = &scratch;
        paint.hasTransparency = 0;
        // Texture rows run bottom-up: flipped vertically, shifted by (dx, dy).
        const float matrix[6] = { s, 0, 0, -s, s * static_cast<float>(dx), s * static_cast<float>(h + dy) };
        std::memcpy(paint.matrix, matrix, sizeof matrix);
        RenderContext context;
        context.matrix.setFixedIdentity();
        context.colorTransform = ColorTransform::identity();
        if (renderer.setFillProgram(context, nullptr, 0, paint, nullptr, 0, nullptr))
            renderer.drawRect(s * static_cast<float>(destination.xmin), s * static_cast<float>(destination.ymin),
                s * static_cast<float>(destination.xmax), s * static_cast<float>(destination.ymax));
    });
}

bool GLRenderTexture::fillRect(
    int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour, const RenderContext&)
{
    // SRECT takes both x values first and then both y values, so the arguments are reordered here.
    const SRECT rect { left, right, top, bottom };
    return fill(&rect, colour);
}

bool GLRenderTexture::syncToStore(PixelStore& store)
{
    // A store without bits is allocated and always filled, whatever gpuNewer says; one that has
    // bits is read again only when the GPU side is newer.
    if (!store.hasBits()) {
        if (!store.allocate(5, store.getWidth(), store.getHeight(), nullptr, false, false))
            return false;
    } else if (!gpuNewer()) {
        return true;
    }
    store.lockBits(1);
    uint8_t* pixels = store.getPixels();
    const bool read = pixels && readPixels(pixels, store.rowBytes(), 0, 0, store.getWidth(), store.getHeight());
    store.unlockBits();
    // Cleared only after a successful read, so a failed one leaves the mark for the next call to
    // try again.
    if (read)
        m_flagWord = 0;
    return read;
}

} // namespace tapestry
