/*
 * Buffers the newest video picture in CPU memory and turns it into a GL texture on request. The
 * two deliver methods copy the source into packed buffers under m_frameLock and set m_pending, so
 * a later picture replaces one not yet converted. convert takes the pending mark under the same
 * lock and either uploads the 32-bit rows directly or uploads three planes and draws them through
 * a shader into the texture. GL objects are made on first need, kept between pictures and deleted
 * by the destructor.
 */
#include "runtime/gpu3d/GLVideoSurface.h"

#include "runtime/gpu3d/GLContext3D.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// The corner (-1, -1) maps to uv (0, 0), so the first row of the planes lands in the first row of
// the target. A drawn YUV picture thus has the same row order as an uploaded 32-bit one.
constexpr const char* kVertexSource = "attribute vec2 position;\n"
                                      "varying vec2 uv;\n"
                                      "void main() {\n"
                                      "    uv = position * 0.5 + 0.5;\n"
                                      "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                      "}\n";

// Rows B, G, R of the matrix, columns Y, Cb, Cr; Y less the black level, chroma centred.
constexpr const char* kFragmentSource = "precision mediump float;\n"
                                        "varying vec2 uv;\n"
                                        "uniform sampler2D planeY;\n"
                                        "uniform sampler2D planeU;\n"
                                        "uniform sampler2D planeV;\n"
                                        "uniform mat3 colour;\n"
                                        "uniform float black;\n"
                                        "void main() {\n"
                                        "    vec3 yuv = vec3(texture2D(planeY, uv).r - black,\n"
                                        "        texture2D(planeU, uv).r - 0.5, texture2D(planeV, uv).r - 0.5);\n"
                                        "    vec3 bgr = colour * yuv;\n"
                                        "    gl_FragColor = vec4(clamp(bgr.zyx, 0.0, 1.0), 1.0);\n"
                                        "}\n";

// Four corners in triangle strip order, two floats each, covering the whole viewport.
constexpr GLfloat kQuad[8] = { -1, -1, 1, -1, -1, 1, 1, 1 };

// Returns 0 on failure, with the shader object already deleted, so a caller only has to delete
// names that are not 0.
GLuint compile(const GLApi& api, GLenum kind, const char* source)
{
    const GLuint shader = api.CreateShader(kind);
    if (!shader)
        return 0;
    api.ShaderSource(shader, 1, &source, nullptr);
    api.CompileShader(shader);
    GLint ok = GL_FALSE;
    api.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        api.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// The upper bound also keeps the arithmetic small: a row of 8192 pixels is 32768 bytes, so width *
// 4 cannot overflow an int32_t.
bool validPicture(int32_t width, int32_t height) { return width > 0 && height > 0 && width <= 8192 && height <= 8192; }

} // namespace

GLVideoSurface::GLVideoSurface(GLContext3D* device)
    : m_device(device)
{
}

GLVideoSurface::~GLVideoSurface() { deleteObjects(); }

void GLVideoSurface::deleteObjects()
{
    // With no GL object made there is nothing to delete, and the context need not be opened.
    if (!m_converted && !m_framebuffer && !m_program && !m_planeTextures[0] && !m_planeTextures[1]
        && !m_planeTextures[2])
        return;
    // The guard is declared at function scope because the context has to stay open for the
    // deletions below.
    GLContextGuard guard;
    if (m_device && m_device->platform())
        guard.open(
            m_device->platform(), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    // Without a platform, or when the guard failed, no GL call is made and the names are only
    // zeroed.
    if (m_device && m_device->platform() && !guard.failed()) {
        const GLApi& api = gl();
        if (m_converted) {
            // GL may hand a deleted name out again, so the device must drop its record of the old
            // one first.
            m_device->forgetTexture(m_converted);
            api.DeleteTextures(1, &m_converted);
        }
        for (GLuint& plane : m_planeTextures)
            if (plane)
                api.DeleteTextures(1, &plane);
        if (m_framebuffer)
            api.DeleteFramebuffers(1, &m_framebuffer);
        if (m_program)
            api.DeleteProgram(m_program);
    }
    m_converted = m_framebuffer = m_program = 0;
    std::fill(std::begin(m_planeTextures), std::end(m_planeTextures), 0);
    m_hasConverted = false;
}

bool GLVideoSurface::resize(int32_t width, int32_t height)
{
    if (!validPicture(width, height))
        return false;
    // Only the nominal size changes here. The converted texture takes its size from the delivered
    // picture, m_frameWidth x m_frameHeight.
    std::lock_guard<std::mutex> hold(m_frameLock);
    m_width = width;
    m_height = height;
    return true;
}

bool GLVideoSurface::deliverBgra(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height)
{
    // rowBytes may be negative for pictures stored bottom-up: rows then points at the top row and
    // each following row lies lower in memory. Its magnitude is taken in 64 bits, since the
    // smallest int32_t has no positive counterpart.
    if (!rows || !validPicture(width, height) || (rowBytes < 0 ? -int64_t { rowBytes } : rowBytes) < width * 4)
        return false;
    std::lock_guard<std::mutex> hold(m_frameLock);
    // Source padding is dropped: a 100 pixel row with a rowBytes of 512 is kept as 400 bytes,
    // which lets the upload read the buffer as one block.
    m_pixels.resize(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(m_pixels.data() + static_cast<size_t>(y) * width * 4, rows + ptrdiff_t { y } * rowBytes,
            static_cast<size_t>(width) * 4);
    m_frameWidth = width;
    m_frameHeight = height;
    m_pending = Pending::Bgra;
    return true;
}

bool GLVideoSurface::deliverYuv(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
    int32_t vStride, int32_t width, int32_t height)
{
    if (!y || !u || !v || !validPicture(width, height))
        return false;
    // Chroma has half the size in both directions, rounded up so that an odd last column or row
    // keeps its sample: a width of 101 gives 51.
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaHeight = (height + 1) / 2;
    if (yStride < width || uStride < chromaWidth || vStride < chromaWidth)
        return false;
    std::lock_guard<std::mutex> hold(m_frameLock);
    const uint8_t* sources[3] = { y, u, v };
    const int32_t strides[3] = { yStride, uStride, vStride };
    for (int32_t p = 0; p < 3; ++p) {
        const int32_t w = p ? chromaWidth : width;
        const int32_t h = p ? chromaHeight : height;
        m_planes[p].resize(static_cast<size_t>(w) * h);
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(m_planes[p].data() + static_cast<size_t>(row) * w,
                sources[p] + static_cast<ptrdiff_t>(row) * strides[p], static_cast<size_t>(w));
    }
    m_frameWidth = width;
    m_frameHeight = height;
    m_pending = Pending::Yuv;
    return true;
}

// Makes the name if needed and leaves it bound to the active unit, which the callers' uploads rely
// on. It defines no storage; callers do that with TexImage2D.
bool GLVideoSurface::ensureTexture(GLuint& name, GLenum format, int32_t width, int32_t height)
{
    const GLApi& api = gl();
    if (!name) {
        api.GenTextures(1, &name);
        if (!name)
            return false;
        api.BindTexture(GL_TEXTURE_2D, name);
        // Linear filters without mipmaps and clamped edges keep a one-level texture complete, also
        // at sizes that are not powers of two, as OpenGL ES 2 demands.
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        api.BindTexture(GL_TEXTURE_2D, name);
    }
    (void)format;
    (void)width;
    (void)height;
    return true;
}

bool GLVideoSurface::convert(const VideoColourParameters& colour, bool& changed)
{
    // Held through the whole conversion, because the upload reads the buffers a delivery would
    // resize. A delivery from another thread waits meanwhile.
    std::lock_guard<std::mutex> hold(m_frameLock);
    if (m_pending == Pending::None)
        return false;
    const Pending pending = m_pending;
    // Cleared before the work, so each delivered picture is tried once, whether or not GL
    // succeeds.
    m_pending = Pending::None;
    changed = true;
    const bool ok = pending == Pending::Bgra ? convertBgra(changed) : convertYuv(colour, changed);
    // A failure leaves m_hasConverted as it was, so it does not turn false because of a later
    // picture.
    if (ok) {
        m_hasConverted = true;
        ++m_conversions;
    }
    return ok;
}

bool GLVideoSurface::convertBgra(bool&)
{
    const GLApi& api = gl();
    const bool native = m_device && m_device->capabilities().nativeBgra;
    const bool sameSize = m_converted && m_convertedWidth == m_frameWidth && m_convertedHeight == m_frameHeight;
    if (!ensureTexture(m_converted, GL_RGBA, m_frameWidth, m_frameHeight))
        return false;
    const uint8_t* data = m_pixels.data();
    std::vector<uint8_t> swapped;
    // Without BGRA support the first and third bytes change places in a copy: 10, 20, 30, 255
    // becomes 30, 20, 10, 255. m_pixels stays in its delivered order.
    if (!native) {
        swapped = m_pixels;
        for (size_t i = 0; i + 3 < swapped.size(); i += 4)
            std::swap(swapped[i], swapped[i + 2]);
        data = swapped.data();
    }
    // OpenGL ES wants the internal format to equal the pixel format, so this one value serves for
    // both in TexImage2D.
    const GLenum format = native ? GL_BGRA_EXT : GL_RGBA;
    api.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (sameSize)
        api.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_frameWidth, m_frameHeight, format, GL_UNSIGNED_BYTE, data);
    else
        api.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), m_frameWidth, m_frameHeight, 0, format,
            GL_UNSIGNED_BYTE, data);
    api.BindTexture(GL_TEXTURE_2D, 0);
    m_convertedWidth = m_frameWidth;
    m_convertedHeight = m_frameHeight;
    return api.GetError() == GL_NO_ERROR;
}

// Builds the program once. m_program is set only after a successful link, so a failed attempt
// leaves it 0 and the next YUV picture tries again.
bool GLVideoSurface::ensureProgram()
{
    if (m_program)
        return true;
    const GLApi& api = gl();
    const GLuint vertex = compile(api, GL_VERTEX_SHADER, kVertexSource);
    const GLuint fragment = compile(api, GL_FRAGMENT_SHADER, kFragmentSource);
    if (!vertex || !fragment) {
        if (vertex)
            api.DeleteShader(vertex);
        if (fragment)
            api.DeleteShader(fragment);
        return false;
    }
    const GLuint program = api.CreateProgram();
    if (!program)
        return false;
    api.AttachShader(program, vertex);
    api.AttachShader(program, fragment);
    // An attribute binding takes effect at link time, so it must come before LinkProgram.
    // convertYuv feeds the corners through attribute 0.
    api.BindAttribLocation(program, 0, "position");
    api.LinkProgram(program);
    // The linked program no longer needs the attached shaders; GL frees them once the program
    // goes.
    api.DeleteShader(vertex);
    api.DeleteShader(fragment);
    GLint linked = GL_FALSE;
    api.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        api.DeleteProgram(program);
        return false;
    }
    m_program = program;
    // Uniform1i acts on the program in use. Sampler units are stored in the program, so setting
    // them once to units 0, 1 and 2 is enough.
    api.UseProgram(program);
    api.Uniform1i(api.GetUniformLocation(program, "planeY"), 0);
    api.Uniform1i(api.GetUniformLocation(program, "planeU"), 1);
    api.Uniform1i(api.GetUniformLocation(program, "planeV"), 2);
    m_matrixLocation = api.GetUniformLocation(program, "colour");
    m_blackLocation = api.GetUniformLocation(program, "black");
    return true;
}

bool GLVideoSurface::convertYuv(const VideoColourParameters& colour, bool&)
{
    const GLApi& api = gl();
    if (!ensureProgram())
        return false;
    const int32_t chromaWidth = (m_frameWidth + 1) / 2;
    const int32_t chromaHeight = (m_frameHeight + 1) / 2;
    // Plane rows are packed without padding. With the default alignment of 4, GL would step 52
    // bytes for a 51 byte chroma row and skew the picture.
    api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int32_t p = 0; p < 3; ++p) {
        const int32_t w = p ? chromaWidth : m_frameWidth;
        const int32_t h = p ? chromaHeight : m_frameHeight;
        // A sub-image upload needs storage of exactly this size from an earlier TexImage2D; a new
        // texture or another size gets fresh storage.
        const bool sameSize = m_planeTextures[p] && m_planeSizes[p][0] == w && m_planeSizes[p][1] == h;
        api.ActiveTexture(GL_TEXTURE0 + p);
        if (!ensureTexture(m_planeTextures[p], GL_LUMINANCE, w, h))
            return false;
        if (sameSize)
            api.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, m_planes[p].data());
        else
            api.TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, m_planes[p].data());
        m_planeSizes[p][0] = w;
        m_planeSizes[p][1] = h;
    }
    // Unit 3 is used so that binding the target does not displace the planes on units 0 to 2.
    api.ActiveTexture(GL_TEXTURE3);
    const bool sameSize = m_converted && m_convertedWidth == m_frameWidth && m_convertedHeight == m_frameHeight;
    if (!ensureTexture(m_converted, GL_RGBA, m_frameWidth, m_frameHeight))
        return false;
    // Storage only: the draw below fills it.
    if (!sameSize)
        api.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_frameWidth, m_frameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    api.BindTexture(GL_TEXTURE_2D, 0);
    m_convertedWidth = m_frameWidth;
    m_convertedHeight = m_frameHeight;
    if (!m_framebuffer)
        api.GenFramebuffers(1, &m_framebuffer);
    api.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_converted, 0);
    const bool complete = api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // The quad must reach every pixel unaltered, so anything that could discard, mask or blend
        // fragments is turned off. These settings are not put back here; the changed flag raised
        // by convert tells the caller.
        api.Viewport(0, 0, m_frameWidth, m_frameHeight);
        api.Disable(GL_BLEND);
        api.Disable(GL_DEPTH_TEST);
        api.Disable(GL_STENCIL_TEST);
        api.Disable(GL_SCISSOR_TEST);
        api.Disable(GL_CULL_FACE);
        api.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        api.UseProgram(m_program);
        // GL takes column-major matrices: the rows are given transposed.
        GLfloat columns[9];
        // For example matrix[1], row 0 and column 1, goes to columns[3]. OpenGL ES 2 accepts no
        // transpose flag other than GL_FALSE, so the swap is done here.
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 3; ++column)
                columns[column * 3 + row] = colour.matrix[row * 3 + column];
        api.UniformMatrix3fv(m_matrixLocation, 1, GL_FALSE, columns);
        // Samples arrive as 0 to 1, so the level is scaled alike: 16 becomes about 0.063.
        api.Uniform1f(m_blackLocation, colour.blackLevel / 255.0f);
        // kQuad lies in client memory. With a buffer bound, GL would read the pointer as an offset
        // into that buffer.
        api.BindBuffer(GL_ARRAY_BUFFER, 0);
        api.EnableVertexAttribArray(0);
        api.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        for (int32_t p = 0; p < 3; ++p) {
            api.ActiveTexture(GL_TEXTURE0 + p);
            api.BindTexture(GL_TEXTURE_2D, m_planeTextures[p]);
        }
        api.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        api.DisableVertexAttribArray(0);
    }
    // Counting down leaves unit 0 active at the end. This and the framebuffer reset also run when
    // the framebuffer was incomplete.
    for (int32_t p = 2; p >= 0; --p) {
        api.ActiveTexture(GL_TEXTURE0 + p);
        api.BindTexture(GL_TEXTURE_2D, 0);
    }
    api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete && api.GetError() == GL_NO_ERROR;
}

} // namespace tapestry
