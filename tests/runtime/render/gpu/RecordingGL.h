#pragma once

#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tapestry::testing {

// One GL call as recorded: its name without the gl prefix and its arguments as numbers (pointers
// count as 1 when set, 0 when null).
struct GLCall {
    std::string name;
    std::vector<double> args;
    double arg(size_t i) const { return i < args.size() ? args[i] : -1; }
};

// A GL table that records every call and answers what the test chooses: strings, integer queries,
// errors (queued, or raised after chosen calls), object names and read-back pixels. Given a table to
// forward to (the driver's), it passes every call on and answers from the driver unless a string was
// chosen. Installs itself while it lives; one at a time.
class RecordingGL {
public:
    explicit RecordingGL(const GLApi* forward = nullptr);
    ~RecordingGL();
    RecordingGL(const RecordingGL&) = delete;
    RecordingGL& operator=(const RecordingGL&) = delete;

    static RecordingGL* current();

    size_t count(const std::string& name) const;
    // The last call of the name, or null.
    const GLCall* last(const std::string& name) const;
    std::vector<const GLCall*> all(const std::string& name) const;
    void clear() { calls.clear(); }

    std::vector<GLCall> calls;
    std::optional<std::string> vendor = std::string("Test vendor");
    std::optional<std::string> renderer = std::string("Test renderer");
    std::optional<std::string> version = std::string("OpenGL ES 2.0");
    std::optional<std::string> extensions = std::string("");
    std::optional<std::string> shadingVersion = std::string("OpenGL ES GLSL ES 1.00");
    // Answers of glGetIntegerv (the first values are copied).
    std::map<GLenum, std::vector<GLint>> integers;
    std::deque<GLenum> errors;
    // Asked after every call: a non-zero answer is queued as an error.
    std::function<GLenum(const GLCall&)> raiseAfter;
    GLint linkStatus = GL_TRUE;
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    // Bytes glReadPixels writes (repeated or cut to the size asked for).
    std::vector<uint8_t> readPixels;
    GLuint nextName = 1;
    const GLApi* forward;
    GLApi table;

    // The recording step of the generated wrappers.
    void record(const char* name, std::vector<double> args);

private:
    const GLApi* m_previous;
    std::string m_answer[5];
};

} // namespace tapestry::testing
