/*
 * Answers a GL context's questions about its platform from plain fields, and fills a recording GL
 * with the limits a probe asks for. A test sets fields such as extensions or major, and the
 * overrides read them at each call, so a change takes effect with the next question.
 */
#pragma once

#include "runtime/gpu3d/GLContext3D.h"
#include "tests/runtime/render/gpu/RecordingGL.h"

#include <set>
#include <string>

namespace tapestry::testing {

// A platform whose extensions, version, current context and model the test chooses.
class TestGLPlatform final : public GLPlatformContext {
public:
    TestGLPlatform()
        : lock(nullptr)
    {
    }
    bool makeCurrent(bool changed) override
    {
        // Kept so that a test can see which flag the latest call passed.
        lastChanged = changed;
        return current;
    }
    bool hasExtension(const char* name) override { return extensions.count(name) > 0; }
    GLOwnerLock& ownerLock() override { return lock; }
    int32_t glesMajorVersion() override { return major; }
    bool isOnScreen() override { return onScreen; }
    bool needsPowerOfTwo() override { return powerOfTwo; }
    bool deviceModel(std::string& name) override
    {
        // With no model set the query fails and name keeps what the caller had in it.
        if (model.empty())
            return false;
        name = model;
        return true;
    }

    std::set<std::string> extensions;
    int32_t major = 2;
    bool current = true;
    bool onScreen = false;
    bool powerOfTwo = false;
    bool lastChanged = false;
    std::string model;
    GLOwnerLock lock;
};

// Limits a recording GL answers for a probe that passes: 4096 textures, ES 2 uniform limits.
inline void answerLimits(RecordingGL& gl, int32_t maxTexture = 4096)
{
    gl.integers[GL_MAX_TEXTURE_SIZE] = { maxTexture };
    gl.integers[0x0D3A] = { 8192, 8192 };
    gl.integers[0x84E8] = { 8192 };
    gl.integers[0x851C] = { 4096 };
    gl.integers[0x8869] = { 16 };
    gl.integers[0x8DFD] = { 224 };
    gl.integers[0x8DFB] = { 256 };
}

} // namespace tapestry::testing
