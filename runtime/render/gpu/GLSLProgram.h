#pragma once

#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// The interface a shader program offers its drawing code: uniforms by name, use and the names of
// the 3D constant registers. The base supplies the colour setter, a query and the register names.
class ShaderProgramBase {
public:
    ShaderProgramBase() = default;
    virtual ~ShaderProgramBase() = default;
    ShaderProgramBase(const ShaderProgramBase&) = delete;
    ShaderProgramBase& operator=(const ShaderProgramBase&) = delete;

    // Arrays of count elements of 1, 2, 3 or 4 floats.
    virtual bool setFloats(const char* uniform, const float* values, int32_t count) = 0;
    virtual bool setVec2(const char* uniform, const float* values, int32_t count = 1) = 0;
    virtual bool setVec3(const char* uniform, const float* values, int32_t count = 1) = 0;
    virtual bool setVec4(const char* uniform, const float* values, int32_t count = 1) = 0;
    virtual bool hasUniform(const char* uniform) = 0;
    // A packed colour (0xAARRGGBB, as stored) as red, green, blue, alpha, each byte times 1/255,
    // through the four-float array setter.
    virtual bool setColour(const char* uniform, uint32_t argb);
    // Arrays of count 3 x 3 or 4 x 4 matrices, column by column, not transposed.
    virtual bool setMat3(const char* uniform, const float* values, int32_t count = 1) = 0;
    virtual bool setMat4(const char* uniform, const float* values, int32_t count = 1) = 0;
    virtual bool setFloat(const char* uniform, float value) = 0;
    virtual bool setFloat2(const char* uniform, float x, float y) = 0;
    virtual bool setFloat3(const char* uniform, float x, float y, float z) = 0;
    virtual void use() = 0;
    virtual void unuse() = 0;
    virtual int32_t baseQuery() const { return 0; }
    // The uniform name of a 3D constant register ("fc" or "vc" and the number, at most 7
    // characters), written into one buffer per thread that the next call overwrites.
    virtual const char* constantName(bool fragment, int32_t number);
    virtual void setLocationCache(bool on) = 0;
    virtual bool setInt(const char* uniform, int32_t value) = 0;
};

// A linked GLSL ES program. Uniform locations are kept for at most 64 names, found by the address
// of the name (callers pass names at fixed addresses; another pointer to equal text is looked up
// again), and only locations that exist; the cache can be switched off. Every setter answers false
// and makes no GL call when the program has no uniform of that name.
class GLSLProgram final : public ShaderProgramBase {
public:
    explicit GLSLProgram(GLuint name)
        : m_name(name)
    {
    }
    ~GLSLProgram() override;

    GLuint name() const { return m_name; }
    // Forgets the GL name without deleting it (the context that held it is gone).
    void forget() { m_name = 0; }

    static constexpr size_t kCachedNames = 64;

    GLint location(const char* uniform);
    bool hasUniform(const char* uniform) override { return m_name != 0 && location(uniform) >= 0; }
    void setLocationCache(bool on) override { m_cacheOn = on; }
    bool setFloat(const char* uniform, float value) override;
    bool setFloat2(const char* uniform, float x, float y) override;
    bool setFloat3(const char* uniform, float x, float y, float z) override;
    bool setInt(const char* uniform, int32_t value) override;
    bool setFloats(const char* uniform, const float* values, int32_t count) override;
    bool setVec2(const char* uniform, const float* values, int32_t count = 1) override;
    bool setVec3(const char* uniform, const float* values, int32_t count = 1) override;
    bool setVec4(const char* uniform, const float* values, int32_t count = 1) override;
    bool setVec4(const char* uniform, float x, float y, float z, float w);
    bool setMat3(const char* uniform, const float* values, int32_t count = 1) override;
    bool setMat4(const char* uniform, const float* values, int32_t count = 1) override;
    void use() override { gl().UseProgram(m_name); }
    void unuse() override { gl().UseProgram(0); }

private:
    GLuint m_name;
    bool m_cacheOn = true;
    // Sorted by the name's address.
    std::vector<std::pair<const char*, GLint>> m_cache;
};

// The interface that collects a program's source: the two stages' declarations and bodies, the
// names to bind, and the build.
class ShaderSourceBase {
public:
    enum Stage : int32_t { kVertex = 0, kFragment = 1 };
    // The longest name a binding keeps.
    static constexpr size_t kMaxBindingName = 63;

    ShaderSourceBase() = default;
    virtual ~ShaderSourceBase() = default;
    ShaderSourceBase(ShaderSourceBase&&) = default;
    ShaderSourceBase& operator=(ShaderSourceBase&&) = default;
    ShaderSourceBase(const ShaderSourceBase&) = default;
    ShaderSourceBase& operator=(const ShaderSourceBase&) = default;

    virtual void reset() = 0;
    // A binding the stage's caller keeps with the source (other stages are ignored); the build does
    // not read it.
    virtual void bindStage(int32_t stage, int32_t value, const char* name) = 0;
    virtual void bindAttribute(int32_t index, const char* name) = 0;
    virtual void bindSampler(int32_t unit, const char* name) = 0;
    virtual void declare(Stage stage, const char* text) = 0;
    virtual void body(Stage stage, const char* text) = 0;
    // Compiles and links; null when a stage fails to compile or the program fails to link.
    virtual std::unique_ptr<GLSLProgram> link() = 0;
};

// Assembles the two stages of a program from declarations and body texts, binds attributes to
// fixed indices before linking and points sampler uniforms at fixed texture units after it (the
// binding lists are emptied then). A written stage is emitted as its declarations,
// "void main() {\n", its body and "}"; a stage of only a body as the body; an empty stage not at
// all (a program of no stage is one without a GL program).
class GLSLProgramBuilder final : public ShaderSourceBase {
public:
    // What a stage holds.
    enum Status : int32_t { kEmpty = 0, kBodyOnly = 1, kText = 2, kGenerated = 3 };

    void declare(Stage stage, const char* text) override
    {
        m_declarations[stage] += text;
        written(stage);
    }
    void body(Stage stage, const char* text) override
    {
        m_bodies[stage] += text;
        written(stage);
    }
    // Marks a stage as generated from a 3D program's bytecode.
    void setGenerated(Stage stage) { m_status[stage] = kGenerated; }
    // Marks a stage whose text is its body alone.
    void setBodyOnly(Stage stage) { m_status[stage] = kBodyOnly; }
    Status status(Stage stage) const { return m_status[stage]; }
    void bindStage(int32_t stage, int32_t value, const char* name) override;
    void bindAttribute(int32_t index, const char* name) override;
    void bindSampler(int32_t unit, const char* name) override;
    // Both stages empty again (the bindings stay).
    void reset() override;

    const std::vector<std::pair<int32_t, std::string>>& attributes() const { return m_attributes; }
    const std::vector<std::pair<int32_t, std::string>>& samplers() const { return m_samplers; }
    const std::vector<std::pair<int32_t, std::string>>& stageBindings(Stage stage) const
    {
        return m_stageBindings[stage];
    }

    // The whole text of a stage (empty for an empty stage).
    std::string source(Stage stage) const;
    std::unique_ptr<GLSLProgram> link() override;

private:
    void written(Stage stage)
    {
        if (m_status[stage] == kEmpty)
            m_status[stage] = kText;
    }

    std::string m_declarations[2];
    Status m_status[2] = { kEmpty, kEmpty };
    std::string m_bodies[2];
    std::vector<std::pair<int32_t, std::string>> m_stageBindings[2];
    std::vector<std::pair<int32_t, std::string>> m_attributes;
    std::vector<std::pair<int32_t, std::string>> m_samplers;
};

} // namespace tapestry
