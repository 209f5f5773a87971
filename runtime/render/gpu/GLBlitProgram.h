#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GPUResource.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class GLDisplayContext;

// A 3 x 3 colour matrix (row-major, first nine floats) with padding to sixteen floats.
struct BlitColourMatrix {
    float m[16];
};

// One vertex of a blit quad: position in pixels and texture coordinate.
struct BlitVertex {
    float x, y, u, v;
};

// A compositing plane the display blits: its destination and source rectangles, the texture it draws
// from and the colour conversion.
class BlitPlane {
public:
    virtual ~BlitPlane() = default;
    // Destination {xmin, xmax, ymin, ymax} in pixels, source {uMin, uMax, vMin, vMax} in texture pixels.
    virtual void rectangles(float destination[4], float source[4]) = 0;
    virtual void clearNewFrame() = 0;
    // Prepares the frame for the destination: negative fails, 0 nothing to draw, positive ready.
    virtual int32_t prepareFrame(const float destination[4]) = 0;
    // The texture: its blit program type, coordinate scales; bound to unit 0 by bindTexture.
    virtual bool bindTexture(int32_t& type, float& scaleU, float& scaleV) = 0;
    virtual void unbindTexture() = 0;
    virtual void drawn(const float destination[4]) = 0;
    virtual const BlitColourMatrix* colourMatrix() const { return nullptr; }
    virtual float lumaOffset() const { return 0.0f; }
};

// The fixed programs that draw one textured quad (sixteen slots, nine defined: RGBA, red-blue swapped,
// rectangle textures, two- and three-plane YUV, colour matrix, external images), compiled on first use,
// with their locations and last uniform values cached per type.
class GLBlitProgram {
public:
    static constexpr int32_t kTypes = 16;

    GLBlitProgram() { forget(); }
    virtual ~GLBlitProgram() = default;
    GLBlitProgram(const GLBlitProgram&) = delete;
    GLBlitProgram& operator=(const GLBlitProgram&) = delete;

    // Deletes every program and resets every cached location and value.
    virtual void releaseGL();
    // Forgets the program names without deleting them (they are compiled again on first use).
    virtual bool restoreGL();
    // Forgets the programs and every cached location and value without deleting anything (while the
    // player shuts down).
    void forgetGL() { forget(); }

    // The program of the type, compiled on first use; 0 for a type without a program or a failed link.
    GLuint program(int32_t type);
    // Draws the quad of four vertices (xmin, ymin), (xmax, ymin), (xmin, ymax), (xmax, ymax).
    void drawQuad(const float projection[4], const BlitVertex vertices[4], const BlitColourMatrix* colourMatrix,
        float lumaOffset, bool blend, int32_t type);
    bool drawPlane(BlitPlane& plane, const float projection[4]);

    static const char* fragmentSource(int32_t type);
    static const char* vertexSource();
    static int32_t samplersOf(int32_t type);

    GLint projLocation(int32_t type) const { return m_projLocation[type]; }
    GLint posLocation(int32_t type) const { return m_posLocation[type]; }

private:
    void forget();

    GLuint m_program[kTypes];
    int32_t m_samplerCount[kTypes];
    GLint m_posLocation[kTypes];
    GLint m_tex0Location[kTypes];
    GLint m_projLocation[kTypes];
    GLint m_matLocation[kTypes];
    GLint m_samplerLocation[kTypes][4];
    float m_projValue[kTypes][4];
    int32_t m_lastSampler[kTypes];
    BlitColourMatrix m_matValue[kTypes];
};

// The display context's resource node that holds its blit programs.
class GLBlitProgramHolder final : public GPUResource {
public:
    explicit GLBlitProgramHolder(GLDisplayContext& context);
    // Deletes the programs, or only forgets them while the player shuts down.
    void releaseGL() override;
    bool restoreGL() override { return m_programs.restoreGL(); }
    GLBlitProgram& programs() { return m_programs; }

private:
    GLDisplayContext& m_context;
    GLBlitProgram m_programs;
};

// A texture with its own framebuffer into which a source texture is drawn with its own blit programs.
class TextureRenderTarget {
public:
    TextureRenderTarget() = default;
    virtual ~TextureRenderTarget();
    TextureRenderTarget(const TextureRenderTarget&) = delete;
    TextureRenderTarget& operator=(const TextureRenderTarget&) = delete;

    virtual void willRender(GLBlitProgram&) { }
    virtual void didRender(GLBlitProgram&) { }
    virtual void releaseGL();

    // Draws the bound source (sourceWidth x sourceHeight) into the texture when a render is wanted.
    bool renderFrom(const BlitColourMatrix* colourMatrix, float lumaOffset, int32_t sourceWidth, int32_t sourceHeight,
        float scaleU, float scaleV, int32_t type, GLDisplayContext& context);

    void setDirty() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t sourceWidth() const { return m_sourceWidth; }
    int32_t sourceHeight() const { return m_sourceHeight; }
    GLuint texture() const { return m_texture; }
    GLuint framebuffer() const { return m_framebuffer; }
    // The texture target the texture is bound to (GL_TEXTURE_2D unless another was stored).
    GLenum target() const { return m_target; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
    std::unique_ptr<GLBlitProgram> m_blit;
    GLuint m_texture = 0;
    GLenum m_target = GL_TEXTURE_2D;
    GLuint m_framebuffer = 0;
    bool m_dirty = true;
};

} // namespace tapestry
