#pragma once

#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// A linked GLSL ES program. Uniform locations are kept for at most 64 names, found by the address
// of the name (callers pass names at fixed addresses; another pointer to equal text is looked up
// again), and only locations that exist; the cache can be switched off. Every setter answers false
// and makes no GL call when the program has no uniform of that name.
class GLSLProgram {
public:
    explicit GLSLProgram(GLuint name)
        : m_name(name)
    {
    }
    ~GLSLProgram();
    GLSLProgram(const GLSLProgram&) = delete;
    GLSLProgram& operator=(const GLSLProgram&) = delete;

    GLuint name() const { return m_name; }
    // Forgets the GL name without deleting it (the context that held it is gone).
    void forget() { m_name = 0; }

    static constexpr size_t kCachedNames = 64;

    GLint location(const char* uniform);
    bool hasUniform(const char* uniform) { return m_name != 0 && location(uniform) >= 0; }
    void setLocationCache(bool on) { m_cacheOn = on; }
    bool setFloat(const char* uniform, float value);
    bool setInt(const char* uniform, int32_t value);
    bool setFloats(const char* uniform, const float* values, int32_t count);
    bool setVec2(const char* uniform, const float* values, int32_t count = 1);
    bool setVec3(const char* uniform, const float* values, int32_t count = 1);
    bool setVec4(const char* uniform, const float* values, int32_t count = 1);
    bool setVec4(const char* uniform, float x, float y, float z, float w);
    // A packed colour (0xAARRGGBB, as stored) as red, green, blue, alpha, each byte times 1/255.
    bool setColour(const char* uniform, uint32_t argb);
    bool setMat3(const char* uniform, const float* values, int32_t count = 1);
    bool setMat4(const char* uniform, const float* values, int32_t count = 1);

private:
    GLuint m_name;
    bool m_cacheOn = true;
    // Sorted by the name's address.
    std::vector<std::pair<const char*, GLint>> m_cache;
};

// Assembles the two stages of a program from declarations and body texts, binds attributes to
// fixed indices before linking and points sampler uniforms at fixed texture units after it. Each
// stage is emitted as its declarations, "void main() {\n", its body and "}".
class GLSLProgramBuilder {
public:
    enum Stage : int32_t { kVertex = 0, kFragment = 1 };
    // What a stage holds.
    enum Status : int32_t { kEmpty = 0, kBodyOnly = 1, kText = 2, kGenerated = 3 };

    void declare(Stage stage, const char* text)
    {
        m_declarations[stage] += text;
        written(stage);
    }
    void body(Stage stage, const char* text)
    {
        m_bodies[stage] += text;
        written(stage);
    }
    // Marks a stage as generated from a 3D program's bytecode.
    void setGenerated(Stage stage) { m_status[stage] = kGenerated; }
    Status status(Stage stage) const { return m_status[stage]; }
    void bindAttribute(int32_t index, const char* name);
    void bindSampler(int32_t unit, const char* name);

    const std::vector<std::pair<int32_t, std::string>>& attributes() const { return m_attributes; }
    const std::vector<std::pair<int32_t, std::string>>& samplers() const { return m_samplers; }

    // The whole text of a stage.
    std::string source(Stage stage) const;
    // Compiles and links; null when either stage fails to compile or the program fails to link.
    std::unique_ptr<GLSLProgram> link() const;

private:
    void written(Stage stage)
    {
        if (m_status[stage] == kEmpty)
            m_status[stage] = kText;
    }

    std::string m_declarations[2];
    Status m_status[2] = { kEmpty, kEmpty };
    std::string m_bodies[2];
    std::vector<std::pair<int32_t, std::string>> m_attributes;
    std::vector<std::pair<int32_t, std::string>> m_samplers;
};

} // namespace tapestry
