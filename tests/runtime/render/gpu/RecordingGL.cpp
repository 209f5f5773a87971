/*
 * Puts a recording table of GL functions in place of the current one, so that a test can run
 * rendering code without a driver or watch what reaches one. A call goes through the table to a
 * generated wrapper or a hand-written answer function, which finds the recorder through one global
 * pointer, logs the call, then forwards it or makes up a result. The hand-written ones serve
 * queries whose answer a test chooses or whose output must be filled in. The wrappers use the
 * global pointer unchecked, so it must be set for as long as the table is installed.
 */
#include "tests/runtime/render/gpu/RecordingGL.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tapestry::testing {

namespace {

RecordingGL* g_recorder = nullptr;

// A double holds every 32-bit integer exactly, so enums, sizes and names compare without a
// tolerance. A pointer is reduced to whether it is set, since addresses vary from run to run.
template <typename T> double asArg(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return value ? 1.0 : 0.0;
    else
        return static_cast<double>(value);
}

template <typename... T> std::vector<double> argsOf(T... values) { return { asArg(values)... }; }

// Gives the wrappers one form of return for every result type: zero for numbers, null for
// pointers. The void specialisation lets the same statement stand in functions without a result.
template <typename Result> Result zero() { return Result {}; }
template <> void zero<void>() { }

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
// The arguments parameter brings its own parentheses, which turn both argsOf and the forwarded
// name into calls. Logging comes before forwarding, so an error queued by raiseAfter is there
// before the driver runs.
#define TAPESTRY_RECORD(result, name, parameters, arguments)                                                           \
    result record##name parameters                                                                                     \
    {                                                                                                                  \
        RecordingGL* gl = g_recorder;                                                                                  \
        gl->record(#name, argsOf arguments);                                                                           \
        if (gl->forward)                                                                                               \
            return gl->forward->name arguments;                                                                        \
        return zero<result>();                                                                                         \
    }
TAPESTRY_GL_FUNCTIONS(TAPESTRY_RECORD)
#undef TAPESTRY_RECORD
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

GLenum answerError()
{
    RecordingGL* gl = g_recorder;
    // Pushed straight onto calls, past record(), so raiseAfter is not asked about GetError.
    // Otherwise a hook that fails every call would refill the queue with each query, and a loop
    // reading errors until GL_NO_ERROR would not end.
    gl->calls.push_back(GLCall { "GetError", {} });
    if (!gl->errors.empty()) {
        GLenum error = gl->errors.front();
        gl->errors.pop_front();
        return error;
    }
    return gl->forward ? gl->forward->GetError() : GL_NO_ERROR;
}

void answerNames(const char* name, GLsizei n, GLuint* names, void (*forward)(GLsizei, GLuint*))
{
    RecordingGL* gl = g_recorder;
    gl->record(name, { static_cast<double>(n) });
    if (forward) {
        forward(n, names);
        return;
    }
    // Shaders and programs draw on the same counter: from nextName 1, three textures get 1, 2, 3
    // and a shader created next gets 4.
    for (GLsizei i = 0; i < n; ++i)
        names[i] = gl->nextName++;
}

void answerGenTextures(GLsizei n, GLuint* names)
{
    answerNames("GenTextures", n, names, g_recorder->forward ? g_recorder->forward->GenTextures : nullptr);
}
void answerGenFramebuffers(GLsizei n, GLuint* names)
{
    answerNames("GenFramebuffers", n, names, g_recorder->forward ? g_recorder->forward->GenFramebuffers : nullptr);
}
void answerGenRenderbuffers(GLsizei n, GLuint* names)
{
    answerNames("GenRenderbuffers", n, names, g_recorder->forward ? g_recorder->forward->GenRenderbuffers : nullptr);
}

void answerGenBuffers(GLsizei n, GLuint* names)
{
    answerNames("GenBuffers", n, names, g_recorder->forward ? g_recorder->forward->GenBuffers : nullptr);
}

void answerShader(GLuint shader, GLenum name, GLint* value)
{
    RecordingGL* gl = g_recorder;
    gl->record("GetShaderiv", { static_cast<double>(shader), static_cast<double>(name) });
    if (gl->forward)
        gl->forward->GetShaderiv(shader, name, value);
    else
        *value = name == GL_COMPILE_STATUS ? GL_TRUE : 0;
}

GLuint answerCreateShader(GLenum type)
{
    RecordingGL* gl = g_recorder;
    gl->record("CreateShader", { static_cast<double>(type) });
    return gl->forward ? gl->forward->CreateShader(type) : gl->nextName++;
}

GLuint answerCreateProgram()
{
    RecordingGL* gl = g_recorder;
    gl->record("CreateProgram", {});
    return gl->forward ? gl->forward->CreateProgram() : gl->nextName++;
}

const GLubyte* answerString(GLenum name)
{
    RecordingGL* gl = g_recorder;
    gl->record("GetString", { static_cast<double>(name) });
    const std::optional<std::string>* chosen = nullptr;
    int slot = 0;
    switch (name) {
    case GL_VENDOR:
        chosen = &gl->vendor;
        slot = 0;
        break;
    case GL_RENDERER:
        chosen = &gl->renderer;
        slot = 1;
        break;
    case GL_VERSION:
        chosen = &gl->version;
        slot = 2;
        break;
    case GL_EXTENSIONS:
        chosen = &gl->extensions;
        slot = 3;
        break;
    case GL_SHADING_LANGUAGE_VERSION:
        chosen = &gl->shadingVersion;
        slot = 4;
        break;
    default:
        break;
    }
    // A string the test set wins over the driver's. The pointer leads into the recorder's own
    // string, so it holds only until that string changes or the recorder goes.
    if (chosen && chosen->has_value())
        return reinterpret_cast<const GLubyte*>((*chosen)->c_str());
    (void)slot;
    return gl->forward ? gl->forward->GetString(name) : nullptr;
}

void answerIntegers(GLenum name, GLint* data)
{
    RecordingGL* gl = g_recorder;
    gl->record("GetIntegerv", { static_cast<double>(name) });
    auto found = gl->integers.find(name);
    if (found != gl->integers.end()) {
        // Copies as many values as the test listed, so the caller's buffer needs room for all of
        // them.
        std::copy(found->second.begin(), found->second.end(), data);
        return;
    }
    if (gl->forward)
        gl->forward->GetIntegerv(name, data);
    else
        *data = 0;
}

GLenum answerStatus(GLenum target)
{
    RecordingGL* gl = g_recorder;
    gl->record("CheckFramebufferStatus", { static_cast<double>(target) });
    return gl->forward ? gl->forward->CheckFramebufferStatus(target) : gl->framebufferStatus;
}

void answerProgram(GLuint program, GLenum name, GLint* value)
{
    RecordingGL* gl = g_recorder;
    gl->record("GetProgramiv", { static_cast<double>(program), static_cast<double>(name) });
    if (gl->forward)
        gl->forward->GetProgramiv(program, name, value);
    else
        *value = name == GL_LINK_STATUS ? gl->linkStatus : 0;
}

GLint answerLocation(const char* kind, GLuint program, const GLchar* name, GLint (*forward)(GLuint, const GLchar*))
{
    RecordingGL* gl = g_recorder;
    gl->record(kind, { static_cast<double>(program) });
    // The name is appended after record() has run: raiseAfter sees the bare kind, while count()
    // and last() need the full form, such as GetUniformLocation:matrix.
    gl->calls.back().name += std::string(":") + name;
    if (forward)
        return forward(program, name);
    // The length makes a repeatable location that is not negative: matrix gets 6. Names of equal
    // length share one.
    return static_cast<GLint>(std::strlen(name));
}

GLint answerAttrib(GLuint program, const GLchar* name)
{
    return answerLocation(
        "GetAttribLocation", program, name, g_recorder->forward ? g_recorder->forward->GetAttribLocation : nullptr);
}
GLint answerUniform(GLuint program, const GLchar* name)
{
    return answerLocation(
        "GetUniformLocation", program, name, g_recorder->forward ? g_recorder->forward->GetUniformLocation : nullptr);
}

void answerRead(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels)
{
    RecordingGL* gl = g_recorder;
    gl->record("ReadPixels", argsOf(x, y, w, h, format, type, pixels));
    if (gl->forward) {
        gl->forward->ReadPixels(x, y, w, h, format, type, pixels);
        return;
    }
    // Four bytes a pixel whatever format and type say, so the caller's buffer must hold w * h * 4.
    // With three bytes chosen, a 1 x 1 read gives those three and then the first again.
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    auto* out = static_cast<uint8_t*>(pixels);
    for (size_t i = 0; i < size; ++i)
        out[i] = gl->readPixels.empty() ? 0 : gl->readPixels[i % gl->readPixels.size()];
}

} // namespace

RecordingGL::RecordingGL(const GLApi* forwardTo)
    : forward(forwardTo)
{
#define TAPESTRY_SET_RECORD(result, name, parameters, arguments) table.name = &record##name;
    TAPESTRY_GL_FUNCTIONS(TAPESTRY_SET_RECORD)
#undef TAPESTRY_SET_RECORD
    table.GetError = &answerError;
    // These must follow the macro, whose generic wrappers they replace: without a driver, a
    // generic wrapper would leave the output arguments unwritten.
    table.GenTextures = &answerGenTextures;
    table.GenFramebuffers = &answerGenFramebuffers;
    table.GenRenderbuffers = &answerGenRenderbuffers;
    table.GenBuffers = &answerGenBuffers;
    table.GetShaderiv = &answerShader;
    table.CreateShader = &answerCreateShader;
    table.CreateProgram = &answerCreateProgram;
    table.GetString = &answerString;
    table.GetIntegerv = &answerIntegers;
    table.CheckFramebufferStatus = &answerStatus;
    table.GetProgramiv = &answerProgram;
    table.GetAttribLocation = &answerAttrib;
    table.GetUniformLocation = &answerUniform;
    table.ReadPixels = &answerRead;
    // Set before the table is installed, because the first call through it already reads the
    // pointer.
    g_recorder = this;
    m_previous = setGLApi(&table);
    // The preset test strings would otherwise hide the driver's; a test can still assign one
    // afterwards.
    if (forward) {
        vendor.reset();
        renderer.reset();
        version.reset();
        extensions.reset();
        shadingVersion.reset();
    }
}

RecordingGL::~RecordingGL()
{
    // The former table goes back first, so that calls through the current table no longer reach
    // the wrappers once the pointer is null.
    setGLApi(m_previous);
    g_recorder = nullptr;
}

RecordingGL* RecordingGL::current() { return g_recorder; }

void RecordingGL::record(const char* name, std::vector<double> args)
{
    calls.push_back(GLCall { name, std::move(args) });
    if (raiseAfter) {
        // The hook gets a reference into calls, so it must not make GL calls itself: the growing
        // vector could move the entry.
        const GLenum error = raiseAfter(calls.back());
        if (error != GL_NO_ERROR)
            errors.push_back(error);
    }
}

size_t RecordingGL::count(const std::string& name) const
{
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const GLCall& call) { return call.name == name; }));
}

// The pointer leads into calls, so use it before the next recorded call or clear(), either of
// which can invalidate it.
const GLCall* RecordingGL::last(const std::string& name) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

std::vector<const GLCall*> RecordingGL::all(const std::string& name) const
{
    std::vector<const GLCall*> found;
    for (const GLCall& call : calls)
        if (call.name == name)
            found.push_back(&call);
    return found;
}

} // namespace tapestry::testing
