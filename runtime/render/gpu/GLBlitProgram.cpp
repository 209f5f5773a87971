/*
 * Draws textured quads with a fixed set of GL programs chosen by a type number. A program is
 * compiled when its type is first asked for, and its locations and last uploaded uniforms are
 * cached per type so that repeated draws skip needless GL calls. Plane drawing turns two
 * rectangles into four vertices and passes them to the quad routine; the texture render target
 * does the same into its own framebuffer with a private set of programs. The GL context must be
 * current whenever programs or textures are created, drawn with or deleted.
 */
#include "runtime/render/gpu/GLBlitProgram.h"

#include "runtime/render/gpu/GLDisplayContext.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr const char* kVertex = "attribute highp vec2 pos;\n"
                                "attribute highp vec2 tex0;\n"
                                "varying highp vec2 _TexCoord0;\n"
                                "uniform highp vec4 proj;\n"
                                "void main() {\n"
                                "     gl_Position=vec4(pos.x*proj.x+proj.z,pos.y*proj.y+proj.w,0.0,1.0);\n"
                                "     _TexCoord0=tex0;\n"
                                "}\n";

constexpr const char* kPlain = "precision mediump float;\n"
                               "varying highp vec2 _TexCoord0;\n"
                               "uniform sampler2D s0;\n"
                               "lowp vec4 r0;\n"
                               "void main(void) {\n"
                               "     gl_FragColor = texture2D(s0, _TexCoord0);\n"
                               "}\n";

constexpr const char* kSwapped = "precision mediump float;\n"
                                 "varying highp vec2 _TexCoord0;\n"
                                 "uniform sampler2D s0;\n"
                                 "lowp vec4 r0;\n"
                                 "void main(void) {\n"
                                 "     r0 = texture2D(s0, _TexCoord0);\n"
                                 "     r0 = r0.bgra;\n"
                                 "     gl_FragColor = r0;\n"
                                 "}\n";

constexpr const char* kRectangle = "precision mediump float;\n"
                                   "varying highp vec2 _TexCoord0;\n"
                                   "uniform sampler2DRect s0;\n"
                                   "void main() {\n"
                                   "  gl_FragColor = texture2DRect(s0, _TexCoord0).rgba;\n"
                                   "}\n";

// The second plane is sampled first because its r and a must be moved into g and b before r is
// overwritten by the first plane. A sample with r 0.3 and a 0.7 gives g 0.3 and b 0.7; b is then
// weighted by mat[1] and g by mat[2]. mat[3] is added first, as the offset of all channels.
constexpr const char* kTwoPlane = "precision mediump float;\n"
                                  "varying highp vec2 _TexCoord0;\n"
                                  "uniform lowp mat4 mat;\n"
                                  "uniform sampler2D s0;\n"
                                  "uniform sampler2D s1;\n"
                                  "lowp vec4 r0;\n"
                                  "void main(void) {\n"
                                  "     r0    = texture2D(s1, _TexCoord0);\n"
                                  "\t  r0.gb = r0.ra;\n"
                                  "     r0.r  = texture2D(s0, _TexCoord0).r;\n"
                                  "     r0   += mat[3];\n"
                                  "     r0    = (r0.rrrr*mat[0])+\n"
                                  "             (r0.bbbb*mat[1])+\n"
                                  "             (r0.gggg*mat[2]);\n"
                                  "     gl_FragColor = r0;\n"
                                  "}\n";

// Each plane supplies one channel through its r component. As in the two-plane program, b goes
// with mat[1] and g with mat[2], so s2 pairs with the second matrix column and s1 with the third;
// swapping the textures swaps the two chroma channels.
constexpr const char* kThreePlane = "precision mediump float;\n"
                                    "varying highp vec2 _TexCoord0;\n"
                                    "uniform lowp mat4 mat;\n"
                                    "uniform sampler2D s0;\n"
                                    "uniform sampler2D s1;\n"
                                    "uniform sampler2D s2;\n"
                                    "lowp vec4 r0;\n"
                                    "void main(void) {\n"
                                    "     r0.r  = texture2D(s0, _TexCoord0).r;\n"
                                    "     r0.g  = texture2D(s1, _TexCoord0).r;\n"
                                    "     r0.b  = texture2D(s2, _TexCoord0).r;\n"
                                    "     r0   += mat[3];\n"
                                    "     r0    = (r0.rrrr*mat[0])+\n"
                                    "             (r0.bbbb*mat[1])+\n"
                                    "             (r0.gggg*mat[2]);\n"
                                    "     gl_FragColor = r0;\n"
                                    "}\n";

constexpr const char* kMatrix = "precision mediump float;\n"
                                "varying highp vec2 _TexCoord0;\n"
                                "uniform lowp mat4 mat;\n"
                                "uniform sampler2D s0;\n"
                                "lowp vec4 r0;\n"
                                "void main(void) {\n"
                                "     r0  = texture2D(s0, _TexCoord0);\n"
                                "     r0 += mat[3];\n"
                                "     r0  = (r0.rrrr*mat[0])+\n"
                                "           (r0.bbbb*mat[1])+\n"
                                "           (r0.gggg*mat[2]);\n"
                                "     gl_FragColor = r0;\n"
                                "}\n";

// samplerExternalOES exists only with this extension, and the directives must stand before the
// first declaration, so the precision line cannot be moved above them.
constexpr const char* kExternal = "#extension GL_OES_EGL_image_external : require\n"
                                  "#extension GL_OES_EGL_image_external : enable\n"
                                  "precision mediump float;\n"
                                  "varying highp vec2 _TexCoord0;\n"
                                  "uniform samplerExternalOES s0;\n"
                                  "lowp vec4 r0;\n"
                                  "void main(void) {\n"
                                  "     gl_FragColor = texture2D(s0, _TexCoord0);\n"
                                  "}\n";

// Bit 0 of a vertex number selects the right edge and bit 1 the other y edge, so the two triangles
// 0-1-3 and 0-3-2 share the diagonal from vertex 0 to vertex 3. Vertices passed in another order
// give a twisted quad.
constexpr GLushort kQuadIndices[6] = { 0, 1, 3, 0, 3, 2 };
constexpr const char* kSamplerNames[4] = { "s0", "s1", "s2", "s3" };

} // namespace

const char* GLBlitProgram::vertexSource() { return kVertex; }

// Null marks a type without a program; program() and samplersOf() both rely on it, so a new type
// has to be added here first. Types 0, 3 and 4 use the same source text.
const char* GLBlitProgram::fragmentSource(int32_t type)
{
    switch (type) {
    case 0:
    case 3:
    case 4:
        return kPlain;
    case 1:
        return kSwapped;
    case 2:
        return kRectangle;
    case 9:
        return kTwoPlane;
    case 12:
        return kThreePlane;
    case 13:
        return kMatrix;
    case 14:
        return kExternal;
    default:
        return nullptr;
    }
}

// A defined type that isn't listed has one sampler, and an undefined one such as 5 has none.
int32_t GLBlitProgram::samplersOf(int32_t type)
{
    switch (type) {
    case 9:
        return 2;
    case 12:
        return 3;
    default:
        return fragmentSource(type) ? 1 : 0;
    }
}

// Uses -2 for "not looked up yet", because GL itself answers -1 for a name the program doesn't
// have. The cached uniform values become zero, which is also what GL gives the uniforms of a newly
// linked program, so cache and program agree from the start.
void GLBlitProgram::forget()
{
    for (int32_t type = 0; type < kTypes; ++type) {
        m_program[type] = 0;
        m_samplerCount[type] = 0;
        m_posLocation[type] = m_tex0Location[type] = -2;
        m_projLocation[type] = m_matLocation[type] = -2;
        for (GLint& location : m_samplerLocation[type])
            location = -2;
        for (float& value : m_projValue[type])
            value = 0.0f;
        m_lastSampler[type] = -2;
        std::memset(&m_matValue[type], 0, sizeof m_matValue[type]);
    }
}

GLBlitProgramHolder::GLBlitProgramHolder(GLDisplayContext& context)
    : GPUResource(&context)
    , m_context(context)
{
}

// During player shutdown no GL call is made for the programs; their names are just dropped.
void GLBlitProgramHolder::releaseGL()
{
    if (m_context.playerShuttingDown())
        m_programs.forgetGL();
    else
        m_programs.releaseGL();
}

// The destructor makes no GL call, so names have to be given back through here while the context
// that made them is current. Forgetting comes last, since it wipes the names that the loop
// deletes.
void GLBlitProgram::releaseGL()
{
    for (GLuint name : m_program)
        if (name)
            gl().DeleteProgram(name);
    forget();
}

bool GLBlitProgram::restoreGL()
{
    for (GLuint& name : m_program)
        name = 0;
    return true;
}

// A failure leaves m_program[type] at 0, so it isn't remembered: the next call for that type tries
// to build the program again.
GLuint GLBlitProgram::program(int32_t type)
{
    // The type indexes every per-type array, so the range is checked before the first access.
    if (type < 0 || type >= kTypes)
        return 0;
    if (m_program[type])
        return m_program[type];
    const char* fragment = fragmentSource(type);
    if (!fragment)
        return 0;
    // Types with the same source get their sampler count together, yet each of them still links
    // and caches a program of its own.
    if (type == 0 || type == 3 || type == 4)
        m_samplerCount[0] = m_samplerCount[3] = m_samplerCount[4] = 1;
    else
        m_samplerCount[type] = samplersOf(type);
    GLuint vertexShader = gl().CreateShader(GL_VERTEX_SHADER);
    if (!vertexShader)
        return 0;
    GLuint fragmentShader = gl().CreateShader(GL_FRAGMENT_SHADER);
    // From here on each early return has to delete what was created before it.
    if (!fragmentShader) {
        gl().DeleteShader(vertexShader);
        return 0;
    }
    gl().ShaderSource(vertexShader, 1, &kVertex, nullptr);
    gl().CompileShader(vertexShader);
    gl().ShaderSource(fragmentShader, 1, &fragment, nullptr);
    gl().CompileShader(fragmentShader);
    GLuint name = gl().CreateProgram();
    if (!name) {
        gl().DeleteShader(vertexShader);
        gl().DeleteShader(fragmentShader);
        return 0;
    }
    gl().AttachShader(name, vertexShader);
    gl().AttachShader(name, fragmentShader);
    gl().LinkProgram(name);
    GLint linked = GL_FALSE;
    // The link status is the one check made: a shader that failed to compile also makes the link
    // fail, so both kinds of failure end up here.
    gl().GetProgramiv(name, GL_LINK_STATUS, &linked);
    // Shaders attached to a program are only marked for deletion, and GL frees them together with
    // the program. Deleting them now leaves the program name as the single thing to keep.
    gl().DeleteShader(vertexShader);
    gl().DeleteShader(fragmentShader);
    if (linked != GL_TRUE) {
        gl().DeleteProgram(name);
        return 0;
    }
    m_program[type] = name;
    return name;
}

// Expects the source textures bound to units 0 and up, and no array or element buffer bound, since
// the vertices and indices are passed as plain memory addresses. The program stays in use and its
// attribute arrays stay enabled afterwards.
void GLBlitProgram::drawQuad(const float projection[4], const BlitVertex vertices[4],
    const BlitColourMatrix* colourMatrix, float lumaOffset, bool blend, int32_t type)
{
    GLuint name = program(type);
    if (!name)
        return;
    // One lookup fills all four locations, with the position location as the marker. A missing
    // name becomes -1, so the lookup isn't repeated for it.
    if (m_posLocation[type] == -2) {
        m_posLocation[type] = gl().GetAttribLocation(name, "pos");
        m_tex0Location[type] = gl().GetAttribLocation(name, "tex0");
        m_projLocation[type] = gl().GetUniformLocation(name, "proj");
        m_matLocation[type] = gl().GetUniformLocation(name, "mat");
    }
    gl().UseProgram(name);
    // Position and texture coordinate are interleaved: a vertex is four floats, hence the stride
    // of 16 bytes, and base + 2 skips x and y.
    const float* base = &vertices[0].x;
    if (m_posLocation[type] >= 0) {
        gl().VertexAttribPointer(static_cast<GLuint>(m_posLocation[type]), 2, GL_FLOAT, GL_FALSE, 16, base);
        gl().EnableVertexAttribArray(static_cast<GLuint>(m_posLocation[type]));
    }
    if (m_tex0Location[type] >= 0) {
        gl().VertexAttribPointer(static_cast<GLuint>(m_tex0Location[type]), 2, GL_FLOAT, GL_FALSE, 16, base + 2);
        gl().EnableVertexAttribArray(static_cast<GLuint>(m_tex0Location[type]));
    }
    // Uniform values belong to the program and survive a switch to another one, which is why the
    // last projection is kept per type and not once for all.
    if (std::memcmp(projection, m_projValue[type], sizeof m_projValue[type]) != 0) {
        std::memcpy(m_projValue[type], projection, sizeof m_projValue[type]);
        gl().Uniform4f(m_projLocation[type], projection[0], projection[1], projection[2], projection[3]);
    }
    if (colourMatrix && m_matLocation[type] >= 0
        && std::memcmp(colourMatrix, &m_matValue[type], sizeof(BlitColourMatrix)) != 0) {
        m_matValue[type] = *colourMatrix;
        const float* m = colourMatrix->m;
        // The row-major 3 x 3 matrix is written out column by column, because OpenGL ES 2 accepts
        // only GL_FALSE for transposing. The last column holds the offsets the shader adds before
        // multiplying: a lumaOffset of 16 becomes -16/256 = -0.0625, and both chroma channels are
        // shifted by -0.5.
        const float columns[16] = { m[0], m[3], m[6], 0.0f, m[1], m[4], m[7], 0.0f, m[2], m[5], m[8], 0.0f,
            -lumaOffset / 256.0f, -0.5f, -0.5f, 0.0f };
        gl().UniformMatrix4fv(m_matLocation[type], 1, GL_FALSE, columns);
    }
    // The limit of 4 is the length of kSamplerNames and of the location row.
    const int32_t samplers = m_samplerCount[type] > 4 ? 4 : m_samplerCount[type];
    for (int32_t unit = 0; unit < samplers; ++unit) {
        if (m_samplerLocation[type][unit] == -2)
            m_samplerLocation[type][unit] = gl().GetUniformLocation(name, kSamplerNames[unit]);
        // Only the last unit written is remembered. With one sampler the uniform is therefore set
        // once; with two, the last value is 1 after a draw, so the next draw writes 0 and 1 again.
        if (m_lastSampler[type] != unit) {
            gl().Uniform1i(m_samplerLocation[type][unit], unit);
            m_lastSampler[type] = unit;
        }
    }
    // The factors expect colours already multiplied by their alpha: the source is added in full
    // and the target is dimmed by the source's alpha.
    if (blend) {
        gl().BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl().Enable(GL_BLEND);
    } else {
        gl().Disable(GL_BLEND);
    }
    gl().DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kQuadIndices);
}

// Returns false when preparing or binding fails. A plane with nothing to draw counts as success,
// but its drawn() isn't called.
bool GLBlitProgram::drawPlane(BlitPlane& plane, const float projection[4])
{
    float destination[4];
    float source[4];
    plane.rectangles(destination, source);
    // The new-frame mark is cleared before the frame is prepared, so it is gone even when
    // preparing fails.
    plane.clearNewFrame();
    const int32_t prepared = plane.prepareFrame(destination);
    if (prepared < 0)
        return false;
    if (prepared == 0)
        return true;
    int32_t type = 0;
    float scaleU = 1.0f;
    float scaleV = 1.0f;
    if (!plane.bindTexture(type, scaleU, scaleV))
        return false;
    BlitVertex vertices[4];
    // i = 1 gives (xmax, ymin) and i = 2 gives (xmin, ymax), the order kQuadIndices needs. The
    // plane's scales turn texture pixels into coordinates: with scaleU 1/256, a source edge at 128
    // becomes 0.5.
    for (int32_t i = 0; i < 4; ++i) {
        vertices[i].x = (i & 1) ? destination[1] : destination[0];
        vertices[i].y = (i & 2) ? destination[3] : destination[2];
        vertices[i].u = scaleU * ((i & 1) ? source[1] : source[0]);
        vertices[i].v = scaleV * ((i & 2) ? source[3] : source[2]);
    }
    drawQuad(projection, vertices, plane.colourMatrix(), plane.lumaOffset(), false, type);
    plane.unbindTexture();
    plane.drawn(destination);
    return true;
}

TextureRenderTarget::~TextureRenderTarget() = default;

// The stored source size is zeroed so that the next render with a real size sees a change and
// computes the texture size afresh.
void TextureRenderTarget::releaseGL()
{
    m_sourceWidth = m_sourceHeight = 0;
    if (m_texture)
        gl().DeleteTextures(1, &m_texture);
    if (m_framebuffer)
        gl().DeleteFramebuffers(1, &m_framebuffer);
    m_texture = m_framebuffer = 0;
    if (m_blit)
        m_blit->releaseGL();
}

bool TextureRenderTarget::renderFrom(const BlitColourMatrix* colourMatrix, float lumaOffset, int32_t sourceWidth,
    int32_t sourceHeight, float scaleU, float scaleV, int32_t type, GLDisplayContext& context)
{
    if (!m_dirty)
        return true;
    // The request is used up before the size check, so after an empty source was refused it takes
    // another setDirty() to ask again.
    m_dirty = false;
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    // Only the texture depends on the size; the framebuffer name is kept and gets the new texture
    // attached below.
    if (sourceWidth != m_sourceWidth || sourceHeight != m_sourceHeight) {
        if (m_texture)
            gl().DeleteTextures(1, &m_texture);
        m_texture = 0;
        m_sourceWidth = sourceWidth;
        m_sourceHeight = sourceHeight;
        // Rounds up to a multiple of 32: 100 becomes 128, 1080 becomes 1088, and 128 stays 128.
        m_width = (sourceWidth + 31) & ~31;
        m_height = (sourceHeight + 31) & ~31;
    }
    if (!m_texture) {
        gl().GenTextures(1, &m_texture);
        gl().BindTexture(m_target, m_texture);
        gl().TexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl().TexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Sizes that are multiples of 32 needn't be powers of two, and OpenGL ES 2 samples such
        // textures only with clamped edges and a filter without mipmaps.
        gl().TexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TexImage2D(m_target, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (!m_framebuffer)
            gl().GenFramebuffers(1, &m_framebuffer);
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_target, m_texture, 0);
    }
    GLint saved = 0;
    gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
    gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    if (!m_blit)
        m_blit = std::make_unique<GLBlitProgram>();
    // State left by earlier drawing could cut off or reject parts of the quad, which has to reach
    // every pixel of the target.
    gl().Disable(GL_SCISSOR_TEST);
    gl().Disable(GL_BLEND);
    gl().Disable(GL_DEPTH_TEST);
    gl().Disable(GL_STENCIL_TEST);
    gl().Disable(GL_CULL_FACE);
    gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // With a buffer bound, GL would read the addresses drawQuad passes as offsets into that
    // buffer.
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    // Going through the context keeps its cached viewport equal to GL's. The viewport stays at the
    // target's size afterwards, so the caller sets its own again.
    context.setViewport(SRECT { 0, m_width, 0, m_height }, 1.0f);
    willRender(*m_blit);
    // Two scales of exactly 1 mean that none was given. The replacement fits a source texture with
    // the same padded size: at width 128 the right edge gets 128 * 1/128 = 1.
    if (scaleU == 1.0f && scaleV == 1.0f) {
        scaleU = 1.0f / static_cast<float>(m_width);
        scaleV = 1.0f / static_cast<float>(m_height);
    }
    const float w = static_cast<float>(m_width);
    const float h = static_cast<float>(m_height);
    // The target is drawn flipped: the top edge samples the source's last row, the bottom edge its first.
    const float top = static_cast<float>(sourceHeight) * scaleV;
    // For a source height of 100 padded to 128 and scaleV 1/128, v runs from 100/128 at y 0
    // through 0 at y 100 to -28/128 at y 128. The negative part falls on the padding rows.
    const float bottom = static_cast<float>(sourceHeight - m_height) * scaleV;
    const BlitVertex vertices[4] = {
        { 0.0f, 0.0f, 0.0f, top },
        { w, 0.0f, w * scaleU, top },
        { 0.0f, h, 0.0f, bottom },
        { w, h, w * scaleU, bottom },
    };
    // The negative y scale with offset 1 puts y 0 at the top of clip space and y = h at the
    // bottom.
    const float projection[4] = { 2.0f / w, -2.0f / h, -1.0f, 1.0f };
    m_blit->drawQuad(projection, vertices, colourMatrix, lumaOffset, false, type);
    didRender(*m_blit);
    gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
    return true;
}

} // namespace tapestry
