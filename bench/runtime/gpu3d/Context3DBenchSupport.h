/*
 * Builds a working GL device for a benchmark as a chain in which each object is made from the one
 * before: EGL device, display context, platform context, 3D device. Construction stops at the
 * first failure and leaves the started flag false, so a benchmark tests that flag before it draws
 * or ends a frame. Destruction walks the chain backwards.
 */
#pragma once

// What the Context3D benchmarks share: a Context3D of the baseline profile with a 32 x 32 back
// buffer on the display's GL context of Mesa's EGL, and the one-pixel read that ends a frame so
// that the driver's work is counted.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/gpu3d/DisplayGLPlatformContext.h"
#include "runtime/gpu3d/GLRenderTarget.h"
#include "runtime/render/gpu/GLEngines.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace tapestry::bench3d {

// The size here has to agree with the 32, 32 given to the display context and to
// configureBackBuffer.
class BenchSettings final : public GLSurfaceOwner {
public:
    bool surfaceSettings(SurfaceSettings& settings) override
    {
        settings = SurfaceSettings {};
        settings.width = settings.height = 32;
        settings.presents = 1;
        settings.redBits = settings.greenBits = settings.blueBits = settings.alphaBits = 8;
        return true;
    }
};

struct Context3DOnMesa {
    Context3DOnMesa()
    {
        // Benchmarks build this object repeatedly in one process, so the heap is set up only when
        // none exists yet.
        if (!tbgc::GCHeap::instance()) {
            tbgc::GCHeapConfig config;
            config.hardLimitPages = UINT32_MAX;
            config.softLimitPages = 0;
            tbgc::GCHeap::init(config);
        }
        auto opened = host::EglDevice::open();
        if (!opened)
            return;
        egl = opened.releaseValue();
        display = std::make_unique<GLGPUDisplayContext>(
            std::make_unique<host::EglPlatformSurface>(&settings, *egl, DeviceProfile {}), &host, 32, 32);
        if (!display->initialise())
            return;
        platform = std::make_unique<DisplayGLPlatformContext>(*display);
        device = std::make_unique<GLContext3D>(platform.get(), Context3DState::kBaseline);
        started = device->initialise() && device->configureBackBuffer(32, 32, 0, false);
    }
    ~Context3DOnMesa()
    {
        // Newest first, because each object was given a pointer or reference to an older one.
        device.reset();
        platform.reset();
        display.reset();
        egl.reset();
    }
    void finishFrame()
    {
        uint8_t pixel[4];
        GLContextGuard guard(
            platform.get(), GLContextGuard::kStage3DResource, device.get(), GLContextGuard::kStage3DDraw, device.get());
        device->backBuffer()->bind();
        // Reading into client memory makes GL finish the draws to this buffer before the call
        // returns.
        gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        benchmark::DoNotOptimize(pixel[0]);
    }

    // The display keeps company with the addresses of these two, so they are declared first and
    // destroyed last.
    BenchSettings settings;
    GLDisplayHost host;
    std::unique_ptr<host::EglDevice> egl;
    std::unique_ptr<GLGPUDisplayContext> display;
    std::unique_ptr<DisplayGLPlatformContext> platform;
    std::unique_ptr<GLContext3D> device;
    bool started = false;
};

} // namespace tapestry::bench3d
