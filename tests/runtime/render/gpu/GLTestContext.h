/*
 * Stands in for the player around a GLDisplayContext, so a test can script what the context asks
 * its host and read back what it reported. A test sets the fields of TestHost before it drives the
 * context, and the overrides answer from them at each call, so a change takes effect at the next
 * query. Failures and span names only accumulate; nothing here resets them between frames.
 */
#pragma once

#include "runtime/render/gpu/GLDisplayContext.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry::testing {

// A host that records spans and failures and answers chosen dirty rectangles and stage rectangles.
class TestHost final : public GLDisplayHost {
public:
    void gpuFailure() override { ++failures; }
    bool playerShuttingDown() override { return shuttingDown; }
    bool telemetryActive() override { return true; }
    void openSpan(const char* name) override { spans.push_back(name); }
    int32_t supersampleFactor() override { return supersample; }
    bool stageRects(SRECT& screen, SRECT& stage) override
    {
        // With no stage, both output rectangles keep whatever the caller put in them.
        if (!hasStage)
            return false;
        screen = screenRect;
        stage = stageRect;
        return true;
    }
    std::vector<SRECT> dirtyRects() override { return dirty; }
    bool stageColour(int32_t& colour) override
    {
        // The colour is written even when the answer is false, so the return value alone tells
        // whether it counts.
        colour = stage;
        return hasStageColour;
    }
    int32_t viewMode() override { return mode; }
    bool stageVideoHoles(std::vector<SRECT>& rects) override
    {
        rects = holes;
        return planeActive;
    }

    int32_t failures = 0;
    bool shuttingDown = false;
    std::vector<std::string> spans;
    int32_t supersample = 1;
    bool hasStage = false;
    SRECT screenRect { 0, 0, 0, 0 };
    SRECT stageRect { 0, 0, 0, 0 };
    std::vector<SRECT> dirty;
    bool hasStageColour = false;
    int32_t stage = 0;
    int32_t mode = 0;
    bool planeActive = false;
    std::vector<SRECT> holes;
};

// The GL display context base with nothing of its own to draw.
class TestGLContext final : public GLDisplayContext {
public:
    TestGLContext(std::unique_ptr<GLPlatformSurface> surface, GLDisplayHost* host, int32_t width, int32_t height,
        int32_t kind = 1)
        : GLDisplayContext(Kind::GpuComposited, std::move(surface), host, width, height)
        , m_kind(kind)
    {
    }
    ~TestGLContext() override
    {
        // Torn down here because virtual calls still reach this class's overrides; by the time the
        // base destructor runs they no longer would. A context whose surface is already gone skips
        // it.
        if (platformSurface())
            teardown();
    }
    int32_t renderKind() const override { return m_kind; }
    bool resize(int32_t, int32_t, int32_t, int32_t) override { return false; }
    void beginPresent() override { ++begun; }
    void drawPresent() override { }
    int32_t begun = 0;

private:
    int32_t m_kind;
};

} // namespace tapestry::testing
