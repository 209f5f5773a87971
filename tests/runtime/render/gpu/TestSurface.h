/*
 * Stands in for the platform side of GPU rendering, so that surface code can run without a device.
 * The owner hands out settings a test can edit, and the surface answers the platform hooks from
 * public fields that a test sets beforehand or reads afterwards. Extension functions are looked up
 * by name and lead to static recorders, which write to whichever RecordingGL is current when they
 * are called.
 */
#pragma once

#include "platform/host/gl/EglPlatformSurface.h"
#include "runtime/render/gpu/GLFramebuffer.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "tests/runtime/render/gpu/RecordingGL.h"

#include <string>
#include <vector>

namespace tapestry::testing {

// Settings as the phone's player gives them, with a size.
class TestSurfaceOwner final : public GLSurfaceOwner {
public:
    TestSurfaceOwner(int32_t width = 320, int32_t height = 480)
    {
        settings.width = width;
        settings.height = height;
        settings.presents = 1;
        settings.redBits = settings.greenBits = settings.blueBits = settings.alphaBits = 8;
    }
    bool surfaceSettings(SurfaceSettings& out) override
    {
        // A failure leaves out untouched.
        if (fail)
            return false;
        out = settings;
        return true;
    }
    SurfaceSettings settings;
    bool fail = false;
};

// A platform surface over the recording GL: the 32 drawable configurations, a renderbuffer of the
// settings' size, the limits of the phone, and entry points that record their calls.
class TestSurface final : public GLPlatformSurface {
public:
    explicit TestSurface(GLSurfaceOwner* owner)
        : GLPlatformSurface(owner)
    {
    }
    const DrawableConfig* platformData(int32_t& count) override
    {
        count = host::EglPlatformSurface::kConfigCount;
        return host::EglPlatformSurface::configTable();
    }
    bool setDrawableProperties(int32_t kind, int32_t id) override
    {
        lastKind = kind;
        lastId = id;
        return true;
    }
    bool createRenderbuffer() override
    {
        // A name is generated only when none is held, so repeated calls keep the same
        // renderbuffer, yet the change flags are cleared each time.
        if (!renderbuffer)
            gl().GenRenderbuffers(1, &renderbuffer);
        clearChangeFlags();
        return renderbuffer != 0;
    }
    // Forgets the name without a GL call; getDrawableSize then fails until createRenderbuffer runs
    // again.
    void releaseRenderbuffer() override { renderbuffer = 0; }
    bool makeCurrent() override
    {
        // Counts attempts, including those that fail because current is false.
        ++madeCurrent;
        return current;
    }
    GLuint drawableRenderbuffer() const override { return renderbuffer; }
    bool drawsThroughFramebuffer() override { return throughFramebuffer; }
    bool attachToFramebuffer(GLFramebuffer& framebuffer) override
    {
        return framebuffer.attachScreenRenderbuffer(renderbuffer, true);
    }
    bool present() override
    {
        ++presents;
        return true;
    }
    bool getDrawableSize(int32_t& width, int32_t& height) override
    {
        if (!renderbuffer)
            return false;
        width = m_settings.width;
        height = m_settings.height;
        return true;
    }
    bool setUpLayer() override { return true; }
    bool applyPlatformLimits() override
    {
        // Taken from limitLevel at the time of this call, so a test must set that field, and
        // packed, before the limits are applied.
        maxLevel = limitLevel;
        screenMultisample = 1;
        colourAsTexture = 1;
        packedDepthStencil = packed;
        retainedAllowed = 0;
        return true;
    }
    GLEntryPoint lookupEntryPoint(const char* name) override
    {
        // Noted before any matching, so names that resolve to null are listed too.
        lookedUp.push_back(name);
        const std::string text = name;
        // Matching by prefix accepts vendor suffixes such as APPLE or EXT. The Coverage variant
        // shares the prefix but takes an extra argument, so it must not get this recorder.
        if (text.rfind("glRenderbufferStorageMultisample", 0) == 0 && text.find("Coverage") == std::string::npos)
            return reinterpret_cast<GLEntryPoint>(&storageMultisample);
        if (text.rfind("glBlitFramebuffer", 0) == 0)
            return reinterpret_cast<GLEntryPoint>(&blitFramebuffer);
        if (text.rfind("glResolveMultisampleFramebuffer", 0) == 0)
            return reinterpret_cast<GLEntryPoint>(&resolve);
        // Both names take the same parameters, so they share a recorder and both appear as
        // DiscardFramebuffer.
        if (text.rfind("glDiscardFramebuffer", 0) == 0 || text == "glInvalidateFramebuffer")
            return reinterpret_cast<GLEntryPoint>(&discard);
        return nullptr;
    }

    // Static because an entry point is a plain function pointer with no object behind it; hence
    // the recording is found through current().
    static void storageMultisample(GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height)
    {
        RecordingGL::current()->record("RenderbufferStorageMultisample",
            { double(target), double(samples), double(format), double(width), double(height) });
    }
    static void blitFramebuffer(
        GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m, GLenum filter)
    {
        RecordingGL::current()->record("BlitFramebuffer",
            { double(a), double(b), double(c), double(d), double(e), double(f), double(g), double(h), double(m),
                double(filter) });
    }
    static void resolve() { RecordingGL::current()->record("ResolveMultisampleFramebuffer", {}); }
    // The attachment list is left out of the record; only its count is kept.
    static void discard(GLenum target, GLsizei count, const GLenum*)
    {
        RecordingGL::current()->record("DiscardFramebuffer", { double(target), double(count) });
    }

    std::vector<std::string> lookedUp;
    // Stays -1 until setDrawableProperties is called.
    int32_t lastKind = -1;
    int32_t lastId = -1;
    // Zero means no renderbuffer.
    GLuint renderbuffer = 0;
    bool current = true;
    int32_t madeCurrent = 0;
    bool throughFramebuffer = true;
    int32_t limitLevel = 2;
    uint8_t packed = 1;
    // Counts present() calls, unlike the field of the same name in the owner's settings.
    int32_t presents = 0;
};

} // namespace tapestry::testing
