#pragma once

// The OpenGL ES entry points the display contexts use, reached through one table of ours: the
// platform fills it with the driver's functions, and tests put a table in front of it that records
// the calls and answers strings, limits and errors of their choosing.

#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>
// The extension enums (BGRA uploads, coverage samples, packed depth-stencil).
#include <GLES2/gl2ext.h>

#include <cstdint>

namespace tapestry {

// Enums of the coverage-sample modes query, which the system headers do not carry.
constexpr GLenum kGLMaxMultisampleCoverageModes = 0x8E11;
constexpr GLenum kGLMultisampleCoverageModes = 0x8E12;

// X(result, name, parameters, arguments) for every entry point of the table.
#define TAPESTRY_GL_FUNCTIONS(X)                                                                                       \
    X(void, ActiveTexture, (GLenum texture), (texture))                                                                \
    X(void, AttachShader, (GLuint program, GLuint shader), (program, shader))                                          \
    X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name), (program, index, name))            \
    X(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer))                                              \
    X(void, BindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))                               \
    X(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer))                            \
    X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                                           \
    X(void, BlendEquationSeparate, (GLenum modeRGB, GLenum modeAlpha), (modeRGB, modeAlpha))                           \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                                           \
    X(void, BlendFuncSeparate, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha),                       \
        (srcRGB, dstRGB, srcAlpha, dstAlpha))                                                                          \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), (target, size, data, usage)) \
    X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),                        \
        (target, offset, size, data))                                                                                  \
    X(GLenum, CheckFramebufferStatus, (GLenum target), (target))                                                       \
    X(void, Clear, (GLbitfield mask), (mask))                                                                          \
    X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                                    \
    X(void, ClearDepthf, (GLfloat d), (d))                                                                             \
    X(void, ClearStencil, (GLint s), (s))                                                                              \
    X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))                             \
    X(void, CompileShader, (GLuint shader), (shader))                                                                  \
    X(void, CompressedTexImage2D,                                                                                      \
        (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,               \
            GLsizei imageSize, const void* data),                                                                      \
        (target, level, internalformat, width, height, border, imageSize, data))                                       \
    X(void, CopyTexImage2D,                                                                                            \
        (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height,           \
            GLint border),                                                                                             \
        (target, level, internalformat, x, y, width, height, border))                                                  \
    X(void, CopyTexSubImage2D,                                                                                         \
        (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height),   \
        (target, level, xoffset, yoffset, x, y, width, height))                                                        \
    X(GLuint, CreateProgram, (void), ())                                                                               \
    X(GLuint, CreateShader, (GLenum type), (type))                                                                     \
    X(void, CullFace, (GLenum mode), (mode))                                                                           \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers))                                           \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))                            \
    X(void, DeleteProgram, (GLuint program), (program))                                                                \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))                         \
    X(void, DeleteShader, (GLuint shader), (shader))                                                                   \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                                        \
    X(void, DepthFunc, (GLenum func), (func))                                                                          \
    X(void, DepthMask, (GLboolean flag), (flag))                                                                       \
    X(void, Disable, (GLenum cap), (cap))                                                                              \
    X(void, DisableVertexAttribArray, (GLuint index), (index))                                                         \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                               \
    X(void, DrawBuffers, (GLsizei n, const GLenum* bufs), (n, bufs))                                                   \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),                              \
        (mode, count, type, indices))                                                                                  \
    X(void, DrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei n),          \
        (mode, count, type, indices, n))                                                                               \
    X(void, Enable, (GLenum cap), (cap))                                                                               \
    X(void, EnableVertexAttribArray, (GLuint index), (index))                                                          \
    X(void, Flush, (void), ())                                                                                         \
    X(void, FramebufferRenderbuffer,                                                                                   \
        (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),                            \
        (target, attachment, renderbuffertarget, renderbuffer))                                                        \
    X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),   \
        (target, attachment, textarget, texture, level))                                                               \
    X(void, GenerateMipmap, (GLenum target), (target))                                                                 \
    X(void, GenBuffers, (GLsizei n, GLuint * buffers), (n, buffers))                                                   \
    X(void, GenFramebuffers, (GLsizei n, GLuint * framebuffers), (n, framebuffers))                                    \
    X(void, GenRenderbuffers, (GLsizei n, GLuint * renderbuffers), (n, renderbuffers))                                 \
    X(void, GenTextures, (GLsizei n, GLuint * textures), (n, textures))                                                \
    X(GLint, GetAttribLocation, (GLuint program, const GLchar* name), (program, name))                                 \
    X(GLenum, GetError, (void), ())                                                                                    \
    X(void, GetIntegerv, (GLenum pname, GLint * data), (pname, data))                                                  \
    X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * params), (program, pname, params))                    \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * log),                         \
        (program, size, length, log))                                                                                  \
    X(void, GetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint * params), (target, pname, params))        \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log),                           \
        (shader, size, length, log))                                                                                   \
    X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint * params), (shader, pname, params))                       \
    X(const GLubyte*, GetString, (GLenum name), (name))                                                                \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar* name), (program, name))                                \
    X(void, Hint, (GLenum target, GLenum mode), (target, mode))                                                        \
    X(void, LineWidth, (GLfloat width), (width))                                                                       \
    X(void, LinkProgram, (GLuint program), (program))                                                                  \
    X(void, PixelStorei, (GLenum pname, GLint param), (pname, param))                                                  \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels),   \
        (x, y, width, height, format, type, pixels))                                                                   \
    X(void, RenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),                \
        (target, internalformat, width, height))                                                                       \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))                         \
    X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length),            \
        (shader, count, string, length))                                                                               \
    X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                                     \
    X(void, StencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask), (face, func, ref, mask))          \
    X(void, StencilMask, (GLuint mask), (mask))                                                                        \
    X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))                                \
    X(void, StencilOpSeparate, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass),                              \
        (face, sfail, dpfail, dppass))                                                                                 \
    X(void, TexImage2D,                                                                                                \
        (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, \
            GLenum type, const void* pixels),                                                                          \
        (target, level, internalformat, width, height, border, format, type, pixels))                                  \
    X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))                       \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))                         \
    X(void, TexSubImage2D,                                                                                             \
        (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,       \
            GLenum type, const void* pixels),                                                                          \
        (target, level, xoffset, yoffset, width, height, format, type, pixels))                                        \
    X(void, Uniform1f, (GLint location, GLfloat v0), (location, v0))                                                   \
    X(void, Uniform1fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))               \
    X(void, Uniform1i, (GLint location, GLint v0), (location, v0))                                                     \
    X(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))               \
    X(void, Uniform3fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))               \
    X(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3), (location, v0, v1, v2, v3))   \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))               \
    X(void, UniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),              \
        (location, count, transpose, value))                                                                           \
    X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),              \
        (location, count, transpose, value))                                                                           \
    X(void, UseProgram, (GLuint program), (program))                                                                   \
    X(void, VertexAttrib4f, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (index, x, y, z, w))           \
    X(void, VertexAttribDivisor, (GLuint index, GLuint divisor), (index, divisor))                                     \
    X(void, VertexAttribPointer,                                                                                       \
        (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),            \
        (index, size, type, normalized, stride, pointer))                                                              \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

// An optional GL function looked up by name.
using GLEntryPoint = void (*)();

struct GLApi {
#define TAPESTRY_GL_MEMBER(result, name, parameters, arguments) result(*name) parameters = nullptr;
    TAPESTRY_GL_FUNCTIONS(TAPESTRY_GL_MEMBER)
#undef TAPESTRY_GL_MEMBER

    // Whether every entry point is set.
    bool complete() const;
};

// The table in use; a table whose every entry does nothing and answers 0 until one is installed.
const GLApi& gl();
// Installs the table (null: the empty one again) and returns the one it replaces. The table must
// outlive its use.
const GLApi* setGLApi(const GLApi* api);

// Whether the current context's GL_EXTENSIONS list holds the name as a whole entry.
bool glHasExtension(const char* name);

} // namespace tapestry
