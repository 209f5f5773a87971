#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/gpu3d/GpuResources.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class PixelStore;
struct SRECT;

// Where the checks of a context report an error: the natives give one that raises the script error
// (its class Error, or RangeError when range is set, with the player's message of the id and the
// argument texts). raise does not return.
class Context3DErrorContext {
public:
    virtual ~Context3DErrorContext() = default;
    [[noreturn]] virtual void raise(int32_t id, bool range, const std::vector<std::string>& arguments) = 0;
};

// The error ids of the 3D core that the player's message table has no text for.
enum Context3DErrorId : int32_t {
    kError3DTextureIncomplete = 3700,
    kError3DStreamingBaseMissing = 3713,
    kError3DMultipleTargetsOld = 3724,
    kError3DTargetSlotZeroEmpty = 3728,
    kError3DTargetsDiffer = 3729,
    kError3DTargetTwice = 3730,
    kError3DSamplerFormatStrict = 3763,
    kError3DBackground = 3768,
    kError3DMultipleTargets = 3779,
};

// The size and kind of the surface drawn into.
struct TargetConfig {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t depthAndStencil = 0;
    uint8_t antiAlias = 0;
    float scaleX = 0;
    float scaleY = 0;
    bool operator==(const TargetConfig&) const = default;
};

// A render-to-texture slot.
struct RenderTargetSlot {
    TextureResource* texture = nullptr;
    int32_t surfaceSelector = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t depthAndStencil = 0;
    uint8_t antiAlias = 0;
    float scaleX = 1;
    float scaleY = 1;
};

struct VertexStream {
    int32_t byteOffset = 0;
    VertexBufferBase* buffer = nullptr;
    // 16 float1 ... 64 float4, 65 bytes4; 0 none.
    int32_t format = 0;
};

// {compare, depth-fail action, depth-pass-stencil-fail action, both-pass action}.
struct StencilGroup {
    int32_t compare = 0;
    int32_t depthFail = 0;
    int32_t depthPassStencilFail = 0;
    int32_t bothPass = 0;
    bool operator==(const StencilGroup&) const = default;
    bool any() const { return compare || depthFail || depthPassStencilFail || bothPass; }
};

// One clear or draw command with the render state it uses. Its resource pointers are counted by the
// context that fills it.
struct DrawState {
    enum Kind : int32_t { kDraw = 0, kClear = 1 };
    enum ClearMask : uint8_t { kColour = 1, kDepth = 2, kStencil = 4 };

    int32_t kind = kDraw;
    IndexBufferBase* indexBuffer = nullptr;
    int32_t firstIndex = 0;
    int32_t numTriangles = 0;
    float clearRed = 0, clearGreen = 0, clearBlue = 0, clearAlpha = 0, clearDepth = 0;
    uint8_t clearStencil = 0;
    uint8_t clearMask = 0;
    int32_t instanced = 0;
    int32_t numInstances = 0;
    TargetConfig target;
    RenderTargetSlot renderTargets[4];
    TargetConfig backBuffer;
    int32_t scissorX = 0, scissorY = 0, scissorWidth = 0, scissorHeight = 0;
    TextureResource* textures[16] = {};
    uint32_t samplers[16][2] = {};
    VertexStream streams[16];
    ProgramResource* program = nullptr;
    int32_t blendSource = 1; // one
    int32_t blendDestination = 0; // zero
    uint32_t writeMask = 31;
    int32_t depthCompare = 2; // less
    int32_t culling = 0;
    int32_t fillMode = 0;
    uint8_t stencilReference = 0;
    uint8_t stencilWriteMask = 255;
    uint8_t stencilReadMask = 255;
    StencilGroup stencilBack;
    StencilGroup stencilFront;
    float fragmentConstants[200][4] = {};
    float vertexConstants[250][4] = {};
};

// A surface a back end draws into: the back buffer, or a texture target cached by the context.
class RenderSurface3D {
public:
    virtual ~RenderSurface3D() = default;
    // Whether the surface is already made with these parameters.
    virtual bool matches(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
        bool optimizeForRenderToTexture)
        = 0;
    // Makes (or remakes) the surface with these parameters.
    virtual bool prepare(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
        bool optimizeForRenderToTexture)
        = 0;
    // Attaches a texture as colour output slot (0-3) with its surface selector (cube face).
    virtual bool attach(TextureResource* texture, int32_t selector, int32_t slot) = 0;
    virtual void detach(TextureResource* texture, int32_t selector, int32_t slot) = 0;
};

// The engine side of one Context3D: the render state scripts set, the budget and registry of its
// resources, the command queue (executed at once, or by a render thread through a ring of 64
// states), present, draw-time validation, and the operations a back end supplies.
class Context3DState {
public:
    static constexpr int32_t kRingSize = 64;
    static constexpr int32_t kSurfaceCacheSize = 16;
    static constexpr int32_t kDrawCallLimit = 32768;

    // Profile codes.
    enum Profile : int32_t {
        kAutomatic = -1,
        kBaselineConstrained = 0,
        kBaseline = 1,
        kBaselineExtended = 2,
        kStandardConstrained = 3,
        kStandard = 4,
        kStandardExtended = 5,
    };
    // The compatibility switches.
    enum Switch : int32_t {
        kStrictSamplerFormat = 0,
        kTextureNatives = 1,
        kFlushOnConfigure = 2,
        kStencilReferenceUnmasked = 3,
        kRenderToTextureClear = 4,
        kFormatError = 5,
    };
    // The code context that requested the context: its compatibility flag word and flag byte.
    struct CodeContext {
        uint32_t compatibilityFlags = 0;
        uint8_t flagByte = 0;
        // The content version the error choices read.
        int32_t contentVersion = 30;
    };
    // The telemetry the context reports to (a stand-in until the player's telemetry is wired here).
    class Telemetry {
    public:
        virtual ~Telemetry() = default;
        virtual bool active() = 0;
        virtual void metric(const char* label, int32_t id, double value) = 0;
    };

    explicit Context3DState(int32_t profile = kBaseline);
    // Stops the render thread, releases the recording state's references, collects deferred
    // deletions with force and destroys every registered resource.
    virtual ~Context3DState();
    Context3DState(const Context3DState&) = delete;
    Context3DState& operator=(const Context3DState&) = delete;

    // ---- The back end's operations.
    virtual bool initialise() { return true; }
    // Called by present after the frame: marks the render-surface cache dirty.
    virtual bool presentHook()
    {
        m_surfacesDirty = true;
        return true;
    }
    // Executes the executing state (a clear or a draw); false when it did not run.
    virtual bool execute() = 0;
    virtual Texture2D* createTexture(
        int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
        = 0;
    virtual CubeTexture* createCubeTexture(
        int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
        = 0;
    virtual RectangleTexture* createRectangleTexture(
        int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture)
        = 0;
    virtual VideoTexture3D* createVideoTexture() { return nullptr; }
    virtual ProgramResource* createProgram() = 0;
    virtual IndexBufferBase* createIndexBuffer(int32_t numIndices, bool dynamic) = 0;
    virtual VertexBufferBase* createVertexBuffer(
        int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement)
        = 0;
    virtual void backEndHook(int32_t) { }
    // Draws the back buffer into a 32-bit bitmap store.
    virtual bool drawToBitmapData(PixelStore* bitmap) = 0;
    virtual int32_t backEndKind() const = 0;
    // Appends the driver's description.
    virtual void driverInfo(std::string& text) = 0;
    virtual int32_t backEndQuery() { return 0; }
    // Shows the presented frame straight on the stage's screen layer; false when the back end
    // cannot (the frame is then read back for the stage to compose).
    virtual bool presentToScreen() { return false; }
    // The layer's rectangle on the screen in display pixels (empty: not shown), for a back end that
    // draws into the screen.
    virtual void placeLayer(const SRECT&) { }
    virtual int32_t maxBackBufferDimension() const = 0;
    virtual int32_t maxTextureSize() const { return 2048; }
    // The largest texture edge the profile allows: 2048 below baselineExtended, else 4096.
    int32_t maxTextureSizeForProfile() const { return m_profile < kBaselineExtended ? 2048 : 4096; }
    virtual uint32_t capabilityFlags() const { return 0; }
    // A new render surface: kind 1 the back buffer, 0 a texture target; null when the back end has
    // none.
    virtual RenderSurface3D* createRenderSurface(int32_t kind) = 0;

    // ---- Render state (on the recording state). Setters answer true; with no error context an error
    // becomes false.
    bool setVertexBufferAt(
        int32_t index, VertexBufferBase* buffer, int32_t bufferOffset, int32_t format, Context3DErrorContext* errors);
    bool setTextureAt(int32_t sampler, TextureResource* texture, Context3DErrorContext* errors);
    bool setSamplerStateAt(
        int32_t sampler, int32_t wrap, int32_t filter, int32_t mipfilter, Context3DErrorContext* errors);
    bool setProgram(ProgramResource* program);
    // Copies the fragment program's sampler declarations into the sampler words.
    void applySamplerDeclarations();
    bool setProgramConstants(
        int32_t programType, int32_t firstRegister, const double* values, int32_t count, Context3DErrorContext* errors);
    bool setProgramConstants(
        int32_t programType, int32_t firstRegister, const float* values, int32_t count, Context3DErrorContext* errors);
    bool setBlendFactors(int32_t source, int32_t destination);
    bool setColorMask(bool red, bool green, bool blue, bool alpha);
    bool setDepthTest(bool depthMask, int32_t compare);
    bool setCulling(int32_t face);
    bool setFillMode(int32_t mode);
    bool setScissorRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
    bool setStencilReferenceValue(int32_t reference, int32_t readMask, int32_t writeMask);
    bool setStencilActions(
        int32_t face, int32_t compare, int32_t depthFail, int32_t depthPassStencilFail, int32_t bothPass);
    bool configureBackBuffer(
        int32_t width, int32_t height, int32_t antiAlias, bool enableDepthAndStencil, const float* viewScale = nullptr);
    void setMaxBackBufferWidth(int32_t value);
    void setMaxBackBufferHeight(int32_t value);
    int32_t maxBackBufferWidth() const;
    int32_t maxBackBufferHeight() const;
    int32_t backBufferWidth() const { return m_recording->backBuffer.width; }
    int32_t backBufferHeight() const { return m_recording->backBuffer.height; }
    bool setRenderToTexture(
        TextureResource* texture, bool enableDepthAndStencil, int32_t surfaceSelector, int32_t antiAlias, int32_t slot);
    bool setRenderToBackBuffer();
    void bindCodeContext(const CodeContext& codeContext);
    void setCompatibilitySwitches(const CodeContext& codeContext);
    bool compatibilitySwitch(int32_t which) const { return m_switches[which]; }
    void setCompatibilitySwitch(int32_t which, bool on) { m_switches[which] = on; }
    double totalGPUMemory() const;
    int32_t profile() const { return m_profile; }
    void setProfile(int32_t profile) { m_profile = profile; }
    int32_t validatorLevel() const;
    // Whether the command changes nothing (the back end skips it).
    bool hasNoEffect(const DrawState& state) const;
    void markCleared(const DrawState& state);
    void releaseReferences(DrawState& state);
    void resetFrameDrawCalls() { m_frameDrawCalls = 0; }
    uint8_t backBufferCleared() const { return m_backBufferCleared; }
    // The last present followed a clear of the back buffer's colour.
    bool presentedClearedFrame() const { return m_clearedBeforePresent; }
    uint8_t renderTargetCleared() const { return m_renderTargetCleared; }
    DrawState& recording() { return *m_recording; }
    const DrawState& recording() const { return *m_recording; }
    // The state the back end executes now (null outside execution).
    DrawState* executing() const { return m_executing; }

    // ---- Resources and budget.
    int32_t nextResourceId();
    void setNextResourceId(int32_t value) { m_nextId = value; }
    void registerResource(GpuResource* resource);
    void unregisterResource(GpuResource* resource);
    void detachAllResources();
    const std::vector<GpuResource*>& resources() const { return m_resources; }
    const std::vector<GpuResource*>& deferred() const { return m_deferred; }
    // Destroys each deferred resource that is idle (every one when forced).
    void collectDeferred(bool force);
    bool reserve(int32_t kind, int64_t bytes);
    void unreserve(int32_t kind, int64_t bytes);
    void reserveCompressed(int32_t kind, int64_t bytes);
    void unreserveCompressed(int32_t kind, int64_t bytes);
    bool reserveDrawCall();
    int32_t frameDrawCalls() const { return m_frameDrawCalls; }
    struct Budget {
        int64_t memoryLimit;
        int32_t countLimit;
        int64_t memory;
        int32_t count;
    };
    const Budget& budget(int32_t kind) const { return m_budget[kind]; }
    int64_t compressedMemory(int32_t kind) const { return m_compressedMemory[kind]; }
    int32_t compressedCount(int32_t kind) const { return m_compressedCount[kind]; }
    // ceil(width / block) x ceil(height / block) x bytes per block, plus half of it with mipmaps.
    static int64_t textureBytes(int32_t width, int32_t height, int32_t format, bool noMipmaps);
    void setTelemetry(Telemetry* telemetry) { m_telemetry = telemetry; }
    void reportResources(Context3DErrorContext* errors);
    // Adds a resource whose destruction waits until no render surface in flight uses it.
    void deferDelete(GpuResource* resource);
    CriticalSection* resourceLock() { return m_threaded ? &m_resourceLock : nullptr; }

    // ---- Submission.
    bool clear(float red, float green, float blue, float alpha, float depth, uint8_t stencil, uint8_t mask,
        bool errorChecking);
    bool drawTriangles(IndexBufferBase* indexBuffer, int32_t numTriangles, int32_t firstIndex, bool errorChecking,
        int32_t numInstances = 0, bool instanced = false);
    bool submit(bool synchronous);
    // Waits until the render thread has executed every queued command.
    void drain();
    void present(bool errorChecking, Context3DErrorContext* errors, bool& firstFrame);
    // Starts the render thread (false when it cannot start).
    bool startRenderThread();
    void stopRenderThread();
    // Told when the render thread starts (true) and after it stopped (false).
    virtual void renderThreadRunning(bool) { }
    // Told on the render thread when it starts working through queued commands (true) and before it
    // reports the last of them done (false): a back end may keep its context current in between.
    virtual void renderThreadHolds(bool) { }
    bool threaded() const { return m_threaded; }
    int32_t presentCount() const { return m_presentCount; }
    // The ring's indices, read under the queue lock.
    int32_t queuedCommands();
    // How often the producer waited for a full ring.
    int32_t fullRingWaits() const { return m_fullWaits; }

    // ---- Render surfaces.
    RenderSurface3D* selectRenderSurface(bool& needsRebind);
    void freeRenderSurfaces();
    // Lets every video texture the executing state samples bring in its newest frame (under its
    // lock); changed is set when that used the back end's state.
    void updateVideoTextures(bool& changed);
    int32_t surfaceCount() const { return static_cast<int32_t>(m_surfaces.size()); }
    int32_t currentSurface() const { return m_currentSurface; }
    RenderSurface3D* surfaceAt(int32_t index) const { return m_surfaces[index].surface.get(); }
    RenderSurface3D* backBufferSurface() const { return m_backBufferSurface.get(); }

    // ---- Draw-time validation (DrawValidation.cpp).
    // Checks the command; the anisotropic-filter and first-sampler normalisations write the state.
    bool validateDraw(DrawState& state, Context3DErrorContext* errors);
    bool validateTargets(const DrawState& state, Context3DErrorContext* errors);
    bool validateClears(const DrawState& state, Context3DErrorContext* errors);
    bool validateSampler(int32_t slot, const uint32_t* words, TextureResource* texture, Context3DErrorContext* errors);
    bool validateForReadback(Context3DErrorContext* errors);
    static bool samplerIsPlain(const uint32_t* words);

protected:
    friend class GpuResource;
    // The back end's own back-buffer surface, owned by the core from now on.
    void adoptBackBufferSurface(RenderSurface3D* surface) { m_backBufferSurface.reset(surface); }
    void dropBackBufferSurface() { m_backBufferSurface.reset(); }
    // What destruction does: stops the render thread, releases the recording state's references and
    // the bound targets, collects deferred deletions with force and destroys every resource. Back
    // ends call it first in their destructor, while their GL objects can still be deleted.
    void releaseEverything();
    // A resource counted in a state slot: the new one's count up, the old one's down.
    template <typename T> static void assign(T*& slot, T* value)
    {
        if (value)
            value->retain();
        T* old = slot;
        slot = value;
        if (old)
            old->release();
    }
    bool stencilHasEffect(const DrawState& state) const;
    void retainAll(DrawState& state);
    void markTargetsComplete();
    // The render thread's body.
    static int renderThreadMain(void* self);
    void renderLoop();
    bool executeGuarded();

    CodeContext m_codeContext;
    Budget m_budget[9];
    int64_t m_compressedMemory[3] = {};
    int32_t m_compressedCount[3] = {};
    int32_t m_frameDrawCalls = 0;
    std::vector<GpuResource*> m_resources;
    int32_t m_nextId = 1;
    uint8_t m_backBufferCleared = 0;
    uint8_t m_renderTargetCleared = 0;
    bool m_clearedBeforePresent = false;
    int32_t m_profile;

    struct CachedSurface {
        std::unique_ptr<RenderSurface3D> surface;
        bool inUse = false;
    };
    std::vector<CachedSurface> m_surfaces;
    int32_t m_currentSurface = -1;
    bool m_surfacesDirty = false;
    struct BoundTarget {
        TextureResource* texture = nullptr;
        int32_t selector = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint8_t depthAndStencil = 0;
        uint8_t antiAlias = 0;
    };
    BoundTarget m_bound[4];
    std::unique_ptr<RenderSurface3D> m_backBufferSurface;

    TMutex m_resourceLock;
    std::vector<GpuResource*> m_deferred;

    DrawState* m_recording;
    DrawState* m_executing = nullptr;
    DrawState m_embedded;

    bool m_threaded = false;
    std::vector<DrawState> m_ring;
    int32_t m_write = 0;
    int32_t m_read = 0;
    std::unique_ptr<TSafeThread> m_thread;
    PlatformEvent m_workEvent;
    PlatformEvent m_doneEvent;
    TMutex m_queueLock;
    TMutex m_useLock;
    std::atomic<bool> m_stop { false };
    // Set while the render thread holds the back end's context (between commands in a row).
    std::atomic<bool> m_threadHolding { false };
    std::atomic<int32_t> m_fullWaits { 0 };

    bool m_switches[6] = { true, true, true, true, true, true };
    int32_t m_maxWidth = 0;
    int32_t m_maxHeight = 0;
    int32_t m_presentCount = 0;
    Telemetry* m_telemetry = nullptr;
};

} // namespace tapestry
