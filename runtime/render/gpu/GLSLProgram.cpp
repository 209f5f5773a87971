/*
 * Turns shader text into linked GL programs and sets their uniforms by name. Text and bindings
 * gather in the builder until link() compiles the stages, fixes the attribute indices, links, and
 * then points the samplers at their units. The setters resolve their name through location(),
 * which caches by pointer, not by text. A program made with GL name 0 is legal: its lookups give
 * -1 and its setters answer false.
 */
#include "runtime/render/gpu/GLSLProgram.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace tapestry {

// Calls GL, so the context that holds the name must be current here. After forget() the name is 0
// and no call is made.
GLSLProgram::~GLSLProgram()
{
    if (m_name)
        gl().DeleteProgram(m_name);
}

GLint GLSLProgram::location(const char* uniform)
{
    // std::less gives a total order even for pointers into unrelated objects, which the built-in <
    // does not promise; the binary search depends on it.
    const auto before = [](const std::pair<const char*, GLint>& entry, const char* name) {
        return std::less<const char*>()(entry.first, name);
    };
    const auto at = std::lower_bound(m_cache.begin(), m_cache.end(), uniform, before);
    if (at != m_cache.end() && at->first == uniform)
        return at->second;
    // A name the program lacks gives -1 and is not cached, so asking for it again goes to GL
    // again.
    const GLint where = m_name ? gl().GetUniformLocation(m_name, uniform) : -1;
    // Inserting at the lower bound keeps the vector sorted. Nothing is evicted: once 64 names are
    // held, later ones are looked up on each call. The switch only stops insertions, so it has to
    // be turned off before the first lookup, as link() does.
    if (where >= 0 && m_cacheOn && m_cache.size() < kCachedNames)
        m_cache.insert(at, { uniform, where });
    return where;
}

// The expanded body refers to a parameter called uniform, and the call argument to the local
// where, so both spellings must stay in step. GL writes uniforms into the program in use, so use()
// has to come before a setter.
#define TAPESTRY_UNIFORM_SETTER(signature, call)                                                                       \
    bool GLSLProgram::signature                                                                                        \
    {                                                                                                                  \
        const GLint where = location(uniform);                                                                         \
        if (where < 0)                                                                                                 \
            return false;                                                                                              \
        gl().call;                                                                                                     \
        return true;                                                                                                   \
    }
TAPESTRY_UNIFORM_SETTER(setFloat(const char* uniform, float value), Uniform1f(where, value))
TAPESTRY_UNIFORM_SETTER(setInt(const char* uniform, int32_t value), Uniform1i(where, value))
TAPESTRY_UNIFORM_SETTER(
    setFloats(const char* uniform, const float* values, int32_t count), Uniform1fv(where, count, values))
TAPESTRY_UNIFORM_SETTER(
    setVec2(const char* uniform, const float* values, int32_t count), Uniform2fv(where, count, values))
TAPESTRY_UNIFORM_SETTER(
    setVec3(const char* uniform, const float* values, int32_t count), Uniform3fv(where, count, values))
TAPESTRY_UNIFORM_SETTER(
    setVec4(const char* uniform, const float* values, int32_t count), Uniform4fv(where, count, values))
TAPESTRY_UNIFORM_SETTER(
    setMat3(const char* uniform, const float* values, int32_t count), UniformMatrix3fv(where, count, GL_FALSE, values))
TAPESTRY_UNIFORM_SETTER(
    setMat4(const char* uniform, const float* values, int32_t count), UniformMatrix4fv(where, count, GL_FALSE, values))
#undef TAPESTRY_UNIFORM_SETTER

bool GLSLProgram::setFloat2(const char* uniform, float x, float y)
{
    const float values[2] = { x, y };
    return setVec2(uniform, values, 1);
}

bool GLSLProgram::setFloat3(const char* uniform, float x, float y, float z)
{
    const float values[3] = { x, y, z };
    return setVec3(uniform, values, 1);
}

bool GLSLProgram::setVec4(const char* uniform, float x, float y, float z, float w)
{
    const float values[4] = { x, y, z, w };
    return setVec4(uniform, values, 1);
}

bool ShaderProgramBase::setColour(const char* uniform, uint32_t argb)
{
    constexpr float unit = 1.0f / 255.0f;
    // For example 0x80FF4000 becomes red 1.0, green 64/255 = 0.251, blue 0 and alpha 128/255 =
    // 0.502.
    const float values[4] = { float((argb >> 16) & 0xff) * unit, float((argb >> 8) & 0xff) * unit,
        float(argb & 0xff) * unit, float(argb >> 24) * unit };
    return setVec4(uniform, values, 1);
}

const char* ShaderProgramBase::constantName(bool fragment, int32_t number)
{
    // On one thread each name comes back at the same address. A cache keyed by address would
    // answer "vc1" with the location of "vc0", so programs set through these names need the
    // location cache off.
    thread_local char name[8];
    std::snprintf(name, sizeof name, "%s%d", fragment ? "fc" : "vc", number);
    return name;
}

namespace {

std::string bindingName(const char* name)
{
    // A null name becomes an empty one, and a longer name is cut to its first 63 bytes.
    std::string kept = name ? name : "";
    if (kept.size() > ShaderSourceBase::kMaxBindingName)
        kept.resize(ShaderSourceBase::kMaxBindingName);
    return kept;
}

} // namespace

void GLSLProgramBuilder::bindStage(int32_t stage, int32_t value, const char* name)
{
    // Another stage number would index past the two-element array.
    if (stage == kVertex || stage == kFragment)
        m_stageBindings[stage].emplace_back(value, bindingName(name));
}

void GLSLProgramBuilder::bindAttribute(int32_t index, const char* name)
{
    m_attributes.emplace_back(index, bindingName(name));
}

void GLSLProgramBuilder::bindSampler(int32_t unit, const char* name)
{
    m_samplers.emplace_back(unit, bindingName(name));
}

void GLSLProgramBuilder::reset()
{
    for (int32_t stage = 0; stage < 2; ++stage) {
        m_declarations[stage].clear();
        m_bodies[stage].clear();
        // This also drops a generated or body-only mark, which must be set again for the next
        // source.
        m_status[stage] = kEmpty;
    }
}

std::string GLSLProgramBuilder::source(Stage stage) const
{
    // The default case serves both written and generated stages: declarations "D;" and body "B;"
    // give "D;void main() {\nB;}". A body-only stage leaves its declarations out.
    switch (m_status[stage]) {
    case kEmpty:
        return {};
    case kBodyOnly:
        return m_bodies[stage];
    default:
        return m_declarations[stage] + "void main() {\n" + m_bodies[stage] + "}";
    }
}

namespace {

// Returns a shader the caller must delete, or 0 on failure with nothing left behind.
GLuint compile(GLenum type, const std::string& text)
{
    const GLuint shader = gl().CreateShader(type);
    if (!shader)
        return 0;
    const GLchar* source = text.c_str();
    // The null length array means zero-terminated text. GL copies it during the call.
    gl().ShaderSource(shader, 1, &source, nullptr);
    gl().CompileShader(shader);
    GLint status = GL_FALSE;
    gl().GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        gl().DeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

std::unique_ptr<GLSLProgram> GLSLProgramBuilder::link()
{
    const std::string vertexText = source(kVertex);
    const std::string fragmentText = source(kFragment);
    // No text is not a failure: the caller gets an object with name 0, while null is kept for
    // errors.
    if (vertexText.empty() && fragmentText.empty())
        return std::make_unique<GLSLProgram>(0);
    // The fragment stage first, then the vertex stage; a stage with text that does not compile
    // makes nothing.
    const GLuint fragment = fragmentText.empty() ? 0 : compile(GL_FRAGMENT_SHADER, fragmentText);
    const GLuint vertex = !fragmentText.empty() && !fragment ? 0
        : vertexText.empty()                                 ? 0
                                                             : compile(GL_VERTEX_SHADER, vertexText);
    // Before the shaders are attached this frees them at once; afterwards GL only marks them and
    // frees them with the program.
    auto dropShaders = [&]() {
        if (vertex)
            gl().DeleteShader(vertex);
        if (fragment)
            gl().DeleteShader(fragment);
    };
    // A shader of 0 can mean an absent stage or a failed one; only the text tells them apart.
    if ((!fragmentText.empty() && !fragment) || (!vertexText.empty() && !vertex)) {
        dropShaders();
        return nullptr;
    }
    const GLuint program = gl().CreateProgram();
    if (!program) {
        dropShaders();
        return nullptr;
    }
    if (vertex)
        gl().AttachShader(program, vertex);
    if (fragment)
        gl().AttachShader(program, fragment);
    // Attribute indices take effect at the next link, so they must be set before it.
    for (const auto& [index, name] : m_attributes)
        gl().BindAttribLocation(program, static_cast<GLuint>(index), name.c_str());
    gl().LinkProgram(program);
    // The shaders go with the program.
    dropShaders();
    GLint status = GL_FALSE;
    gl().GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        gl().DeleteProgram(program);
        return nullptr;
    }
    auto linked = std::make_unique<GLSLProgram>(program);
    // Programs generated from 3D bytecode name their constants in one shared buffer.
    if (m_status[kVertex] == kGenerated || m_status[kFragment] == kGenerated)
        linked->setLocationCache(false);
    // The sampler units go into the program in use, hence UseProgram first; the new program stays
    // in use afterwards. A sampler the program lacks is skipped by setInt().
    if (!m_samplers.empty()) {
        gl().UseProgram(program);
        for (const auto& [unit, name] : m_samplers)
            linked->setInt(name.c_str(), unit);
    }
    // Reached only after a successful link, so a failed one keeps its bindings for another try.
    m_samplers.clear();
    m_attributes.clear();
    return linked;
}

} // namespace tapestry
