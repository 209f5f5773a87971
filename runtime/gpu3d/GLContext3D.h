#pragma once

#include "runtime/gpu3d/Context3DState.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tapestry {

class GLContext3D;
class GLRenderTarget;
struct SRECT;

// The lock of the display's GL context: whoever holds it writes its owner kind and pointer, so the
// next holder learns whether GL state was changed behind its back.
using GLOwnerLock = DisplayGPULock;

// Whether the application runs in the foreground, and whether a script runs now (answers of the
// player; a context without one is always active).
class Stage3DActivity {
public:
    virtual ~Stage3DActivity() = default;
    virtual bool playerExists() = 0;
    virtual bool applicationActive() = 0;
    virtual bool scriptRunning() = 0;
    // Raises the script error of the id (background use: 3768).
    virtual void raise(int32_t id) = 0;
};

// What the GL back end asks of the display's GL context (the display-list renderer's Stage3D
// surface).
class GLPlatformContext {
public:
    virtual ~GLPlatformContext() = default;
    virtual bool begin() { return true; }
    virtual void end() { }
    // Called before GL objects are deleted.
    virtual bool flush() { return true; }
    // Makes the GL context current; false when it is lost or no device is registered.
    virtual bool makeCurrent(bool changed) = 0;
    virtual void release() { }
    // While on, the context is used from more than one thread: each guard's close leaves it
    // current nowhere, unless the calling thread holds it (holdOnThisThread) until it lets go.
    virtual void shareAcrossThreads(bool) { }
    virtual void holdOnThisThread(bool) { }
    virtual GLenum textureTarget() { return GL_TEXTURE_2D; }
    virtual bool needsPowerOfTwo() { return false; }
    virtual bool hasExtension(const char* name) = 0;
    virtual GLOwnerLock& ownerLock() = 0;
    virtual bool registerDevice(GLContext3D*) { return true; }
    virtual void unregisterDevice(GLContext3D*) { }
    virtual int32_t glesMajorVersion() = 0;
    virtual bool isOnScreen() { return false; }
    // Places the layer on the screen: its rectangle in display pixels and its source, the back
    // buffer's size (an on-screen platform only).
    virtual void placeOnScreen(const SRECT&, int32_t /*sourceWidth*/, int32_t /*sourceHeight*/) { }
    virtual bool configureOnScreenBackBuffer(int32_t, int32_t, int32_t, bool) { return false; }
    virtual bool bindOnScreenBackBuffer() { return false; }
    // Starts a frame on the screen (an on-screen platform only): called before the first drawing
    // into the on-screen back buffer after a present, outside any guard of the device.
    virtual bool beginFrame() { return true; }
    virtual bool contextLost() { return false; }
    // Reads the back buffer into a 32-bit bitmap store.
    virtual bool drawToBitmap(GLRenderTarget* backBuffer, PixelStore* pixels);
    // Shows the back buffer; false when it is to be read into a bitmap and composited instead.
    virtual bool present(GLRenderTarget*) { return false; }
    // The device model's name (false: none).
    virtual bool deviceModel(std::string&) { return false; }
    virtual int32_t viewportX() { return 0; }
    virtual int32_t viewportY() { return 0; }
    virtual int32_t viewportWidth() { return m_viewportWidth; }
    virtual int32_t viewportHeight() { return m_viewportHeight; }
    // The size the back end's framebuffer reads are relative to.
    void setViewport(int32_t width, int32_t height)
    {
        m_viewportWidth = width;
        m_viewportHeight = height;
    }
    Stage3DActivity* activity = nullptr;

private:
    int32_t m_viewportWidth = 0;
    int32_t m_viewportHeight = 0;
};

// A GL context kept current for one operation: checks that the application is in the foreground,
// takes the owner lock, claims ownership and makes the context current; close gives it all back.
class GLContextGuard {
public:
    enum OwnerKind : int32_t {
        kDisplayRenderer = 4,
        kStage3DDraw = 5,
        kStage3DResource = 6,
        kStage3DTeardown = 10,
        kNoOwner = 21,
        kClaim = 22,
    };
    GLContextGuard() = default;
    GLContextGuard(GLPlatformContext* platform, int32_t ownerKind, const void* owner, int32_t mode,
        const void* otherOwner, bool defaultChanged = false)
    {
        open(platform, ownerKind, owner, mode, otherOwner, defaultChanged);
    }
    ~GLContextGuard() { close(); }
    GLContextGuard(const GLContextGuard&) = delete;
    GLContextGuard& operator=(const GLContextGuard&) = delete;

    void open(GLPlatformContext* platform, int32_t ownerKind, const void* owner, int32_t mode, const void* otherOwner,
        bool defaultChanged = false);
    bool failed() const { return m_endFailed || m_beginFailed; }
    bool changed() const { return m_changed; }
    // Whether the context's previous holder was another client than the owner's Stage3D draws and
    // resource operations.
    bool changedByOtherClient() const
    {
        return m_changed
            && !(m_previousHolder == m_owner
                && (m_previousReason == kStage3DDraw || m_previousReason == kStage3DResource));
    }
    void close();

private:
    GLPlatformContext* m_platform = nullptr;
    const void* m_owner = nullptr;
    const void* m_previousHolder = nullptr;
    int32_t m_previousReason = 0;
    bool m_endFailed = false;
    bool m_beginFailed = false;
    GLOwnerLock* m_lock = nullptr;
    bool m_changed = false;
    bool m_open = false;
};

// The probed capabilities of the GL device.
struct GLCapabilities {
    int32_t maxTextureSize = 0;
    uint8_t allowCubeFaceDetachCopy = 0;
    uint8_t isSgx540 = 0;
    uint8_t shadowSmallBuffers = 0;
    uint8_t forceCubeMipNearest = 0;
    uint8_t copyRenderTextures = 0;
    uint8_t uploadAllVertexConstants = 0;
    uint8_t rebindBuffersAlways = 0;
    uint8_t programChanged = 0;
    uint8_t nativeBgra = 0;
    uint8_t useBufferObjects = 0;
    int32_t maxCubeTextureSize = 0;
    uint8_t useBaseLevel = 0;
    uint32_t compressionFlags = 0;
    float maxAnisotropy = 0;
    uint8_t anisotropy = 0;
};

// The GL triple of a texture format.
struct GLFormat {
    int32_t format = 0;
    GLenum internalFormat = 0;
    GLenum pixelFormat = 0;
    GLenum pixelType = 0;
};

// What the draw path last sent to GL (besides the binding entries the device's objects keep);
// thrown away whenever another client used the GL context.
struct GLStateCache {
    struct Stream {
        int32_t byteOffset = 0;
        int32_t bufferId = 0;
        int32_t format = 0;
        bool operator==(const Stream&) const = default;
    };
    struct Pointer {
        const void* pointer = nullptr;
        int32_t components = 0;
        int32_t stride = 0;
        GLenum type = 0;
        bool normalized = false;
        int32_t bufferId = 0;
        bool operator==(const Pointer&) const = default;
    };
    int32_t textureUnits[32] = {};
    uint32_t colourMask = 0xFFFF;
    int32_t blendSource = 255;
    int32_t blendDestination = 255;
    int32_t culling = 255;
    int32_t stencilMode = 4;
    uint8_t stencilReference = 0;
    uint8_t stencilReadMask = 0;
    uint8_t stencilWriteMask = 0;
    StencilGroup stencilBack;
    StencilGroup stencilFront;
    int32_t depthCompare = 255;
    uint8_t depthEnabled = 0;
    uint8_t depthWrite = 0;
    int32_t program = 0;
    int32_t scissor[4] = { 0, 0, 0, 0 };
    uint8_t offScreen = 0;
    int8_t attributeEnabled[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    Stream streams[16];
    Pointer pointers[16];
    // GL_MAX_VERTEX_ATTRIBS held to 16, asked once per cache (-1: not asked yet).
    int32_t maxAttributes = -1;
};

// The OpenGL ES back end of a Context3D on the display's GL context. Every GL call runs inside a
// GLContextGuard and goes through the runtime's GL table.
class GLContext3D : public Context3DState {
public:
    // The render modes that have a GL back end: auto (0), opengl (2) and opengles2 (4).
    static bool renderModeHasBackEnd(int32_t renderMode)
    {
        return renderMode == 0 || renderMode == 2 || renderMode == 4;
    }

    GLContext3D(GLPlatformContext* platform, int32_t profile);
    ~GLContext3D() override;

    // Reads limits, vendor, renderer and extensions; picks or checks the profile; fills the
    // capability record and the format table. False: the context cannot be made.
    bool probeCapabilities();

    bool initialise() override { return probeCapabilities(); }
    // Unbinds the back buffer (the frame has ended), then marks the surface cache dirty.
    bool presentHook() override;
    // Executes a clear into the selected surface. Draws wait for the GL draw path.
    bool execute() override;
    Texture2D* createTexture(int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture,
        int32_t streamingLevels) override;
    CubeTexture* createCubeTexture(
        int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels) override;
    RectangleTexture* createRectangleTexture(
        int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture) override;
    // A GL video texture (its surface made once frames are to come), format bgra; the platform's own
    // kind when it gave a maker.
    VideoTexture3D* createVideoTexture() override;
    using VideoTextureMaker = std::function<VideoTexture3D*(GLContext3D& device)>;
    void setVideoTextureMaker(VideoTextureMaker maker) { m_videoTextureMaker = std::move(maker); }
    ProgramResource* createProgram() override;
    IndexBufferBase* createIndexBuffer(int32_t numIndices, bool dynamic) override;
    VertexBufferBase* createVertexBuffer(
        int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement) override;
    bool drawToBitmapData(PixelStore* bitmap) override;
    int32_t backEndKind() const override { return 2; }
    // "OpenGL", with " (Context Failed)" when no guard can be opened.
    void driverInfo(std::string& text) override;
    // Whether the GL context was lost.
    int32_t backEndQuery() override { return m_platform && m_platform->contextLost() ? 1 : 0; }
    int32_t maxBackBufferDimension() const override { return m_caps.maxTextureSize; }
    int32_t maxTextureSize() const override { return maxTextureSizeForProfile(); }
    uint32_t capabilityFlags() const override { return m_caps.compressionFlags; }
    RenderSurface3D* createRenderSurface(int32_t kind) override;
    // Shows the back buffer through the platform; false without one.
    bool presentBackBuffer();
    // Only an on-screen platform (the display's Stage3D plane) presents straight to the screen.
    bool presentToScreen() override { return m_platform && m_platform->isOnScreen() && presentBackBuffer(); }
    void placeLayer(const SRECT& pixels) override
    {
        if (m_platform)
            m_platform->placeOnScreen(pixels, backBufferWidth(), backBufferHeight());
    }
    void renderThreadRunning(bool running) override
    {
        if (m_platform)
            m_platform->shareAcrossThreads(running);
    }
    void renderThreadHolds(bool hold) override
    {
        if (m_platform)
            m_platform->holdOnThisThread(hold);
    }

    GLPlatformContext* platform() const { return m_platform; }
    // The device owns its platform from now on: it goes when the device unregisters.
    void adoptPlatform(std::unique_ptr<GLPlatformContext> platform) { m_ownedPlatform = std::move(platform); }
    GLRenderTarget* backBuffer() const { return m_backBuffer; }
    const GLCapabilities& capabilities() const { return m_caps; }
    GLCapabilities& capabilities() { return m_caps; }
    const GLFormat& glFormat(int32_t format) const { return m_formats[format >= 0 && format < 17 ? format : 0]; }
    // A present ended the frame, or none was drawn yet: the next drawing into the on-screen back
    // buffer starts a frame on the platform first.
    bool frameEnded() const { return m_frameEnded; }

    // The GL state cache the back end's objects keep current.
    static constexpr int32_t kStaleViewport = 16385;
    GLuint textureCache[32] = {};
    GLuint boundFramebuffer = 0;
    int32_t viewportCache = kStaleViewport;
    int32_t scissorCache = kStaleViewport;
    int32_t boundVertexBuffer = 0;
    int32_t boundIndexBuffer = 0;
    // The instance divisor last given to each attribute index (only this device sets them).
    int32_t attributeDivisors[16] = {};
    // Forgets every binding-cache entry of the GL texture name.
    void forgetTexture(GLuint name);
    GLStateCache drawCache;
    // Resets the draw path's cache and the binding entries.
    void resetStateCache();

private:
    bool executeClear(DrawState& state);
    bool executeDraw(DrawState& state, bool changed);
    bool applyViewport(DrawState& state, bool changed);
    // Regenerates the mip levels of rendered-to textures sampled with mip levels.
    void regenerateRenderedMipmaps(DrawState& state);
    void applySamplers(DrawState& state);
    void applyVertexStreams(DrawState& state, bool changed);
    void applyConstants(DrawState& state, bool offScreen);
    void applyStencil(const DrawState& state, bool offScreen);
    bool onScreenBackBuffer(const DrawState& state) const;
    int32_t offScreenOriginY(const DrawState& state) const;

    GLPlatformContext* m_platform;
    std::unique_ptr<GLPlatformContext> m_ownedPlatform;
    GLRenderTarget* m_backBuffer = nullptr;
    GLCapabilities m_caps;
    GLFormat m_formats[17];
    bool m_frameEnded = true;
    VideoTextureMaker m_videoTextureMaker;
};

} // namespace tapestry
