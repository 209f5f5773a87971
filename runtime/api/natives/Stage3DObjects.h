#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/Context3DCapture.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/gpu3d/Context3DState.h"
#include "runtime/movie/DisplayScale.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/CoreTeardownListener.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class BitmapBits;
class Context3DObject;
class PlayerToplevel;
class Stage3DImage;
class StageObject;
class TextureVideo3DObject;
class View;

// What the platform offers the Stage3D service: the view's rendering permission and mode, and the
// cores it can make. A player without one answers every request with the "error" event 3702.
class Context3DCoreFactory {
public:
    enum Answer : int32_t { kCore = 0, kNone = 1, kRetryLater = 2 };
    virtual ~Context3DCoreFactory() = default;
    // The view lets content render on the GPU.
    virtual bool allowsHardware() = 0;
    // The view's render mode: 0 auto, 1 cpu, 2 gpu, 3 direct.
    virtual int32_t viewRenderMode() = 0;
    // A core for the render mode and profile code (-1: the core chooses) of the Stage3D of that
    // index; kCore sets core, whose initialisation the service runs.
    virtual Answer createCore(int32_t renderMode, int32_t profile, int32_t index, std::unique_ptr<Context3DState>& core)
        = 0;
};

class Stage3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class Context3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class GpuResource;
class IndexBufferBase;
class VertexBufferBase;
class ProgramResource;

// The script side of one resource of a context core: a counted reference, null after dispose. A
// resource whose core went (the context was disposed) is detached: its context is null.
class Gpu3DResourceObject : public mvmplus::BaseObject, public Context3DErrorContext {
public:
    using BaseObject::BaseObject;
    [[noreturn]] void raise(int32_t id, bool range, const std::vector<std::string>& arguments) override;
    ~Gpu3DResourceObject() override;
    // Takes the creation reference of the resource.
    void adopt(GpuResource* resource) { m_resource = resource; }
    GpuResource* resource() const { return m_resource; }
    // Waits for the core's use of the resource and releases it; a second call does nothing. Under
    // 3-D capture the release is reported with the record of disposeCall, by a collection too.
    void dispose();
    void bindCapture(Call3D disposeCall);
    CorePlayer* capturePlayer() const { return m_capture.player(); }

protected:
    GpuResource* m_resource = nullptr;
    Capture3DLink m_capture;
    Call3D m_disposeCall = Call3D::None;
};

class IndexBuffer3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.display3D::IndexBuffer3D.
class IndexBuffer3DObject final : public Gpu3DResourceObject {
public:
    using Gpu3DResourceObject::Gpu3DResourceObject;
    IndexBufferBase* buffer() const;
    void uploadFromVector(mvmplus::BaseObject* data, int32_t startOffset, int32_t count);
    // count 16-bit indices in memory order from the bytes at byteArrayOffset.
    void uploadFromByteArray(mvmplus::BaseObject* data, int32_t byteArrayOffset, int32_t startOffset, int32_t count);
};

class VertexBuffer3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.display3D::VertexBuffer3D.
class VertexBuffer3DObject final : public Gpu3DResourceObject {
public:
    using Gpu3DResourceObject::Gpu3DResourceObject;
    VertexBufferBase* buffer() const;
    void uploadFromVector(mvmplus::BaseObject* data, int32_t startVertex, int32_t numVertices);
    // The bytes as they are: little-endian 32-bit values, data32PerVertex of them a vertex.
    void uploadFromByteArray(
        mvmplus::BaseObject* data, int32_t byteArrayOffset, int32_t startVertex, int32_t numVertices);
};

class TextureBase3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class Texture3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class TextureCube3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.display3D.textures::TextureBase: the texture resource of a context core, released by
// dispose as the buffers' are.
class TextureBase3DObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~TextureBase3DObject() override;
    void adopt(GpuResource* resource) { m_resource = resource; }
    GpuResource* resource() const { return m_resource; }
    virtual void dispose();
    // The record that reports the release under 3-D capture (by dispose or a collection).
    void bindCapture(Call3D disposeCall);
    CorePlayer* capturePlayer() const { return m_capture.player(); }
    // The context's strict switches, copied at creation (they outlive a disposed context): strict
    // texture formats refuse block formats fed plain pixels and report failed uploads; strict mip
    // levels refuse the empty level just past the chain.
    void setStrict(bool textureFormats, bool mipLevels)
    {
        m_strictTextureFormats = textureFormats;
        m_strictMipLevels = mipLevels;
    }
    bool strictTextureFormats() const { return m_strictTextureFormats; }
    bool strictMipLevels() const { return m_strictMipLevels; }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // ---- compressed uploads (CompressedTextureUploads.cpp) ----
    // The context whose per-frame service completes asynchronous uploads (set at creation).
    void setOwner(Context3DObject* owner);
    // Waits for a running upload worker and drops the container it parsed (every upload and
    // dispose calls it first).
    void waitForWorker();
    // The per-frame completion of an upload whose worker has ended: the upload of the parsed
    // container, then "textureReady" or an ErrorEvent. True while the texture stays pending.
    bool completeUpload();
    struct CompressedUpload;

protected:
    CompressedUpload* compressedUpload();
    void releaseCompressedUpload();

    GpuResource* m_resource = nullptr;
    tbgc::GCMember<Context3DObject> m_owner;
    CompressedUpload* m_upload = nullptr;
    Capture3DLink m_capture;
    Call3D m_disposeCall = Call3D::None;
    bool m_strictTextureFormats = false;
    bool m_strictMipLevels = false;
};

class BitmapDataObject;
class Texture2D;
class CubeTexture;

// A Texture (2-D) and a CubeTexture. Uploads check their arguments before the texture is touched;
// a failed upload raises 3675 only under the context's strict texture formats.
class Texture3DObject final : public TextureBase3DObject {
public:
    using TextureBase3DObject::TextureBase3DObject;
    Texture2D* texture() const;
    void uploadFromBitmapData(BitmapDataObject* source, uint32_t miplevel);
    void uploadFromByteArray(mvmplus::BaseObject* data, uint32_t byteArrayOffset, uint32_t miplevel);
    // A VTF container's levels (CompressedTextureUploads.cpp).
    void uploadCompressedTextureFromByteArray(mvmplus::BaseObject* data, uint32_t byteArrayOffset, bool async);
    // A pending or parsed compressed upload reports error 3677 at the next frame.
    void dispose() override;
};
class TextureCube3DObject final : public TextureBase3DObject {
public:
    using TextureBase3DObject::TextureBase3DObject;
    CubeTexture* texture() const;
    void uploadFromBitmapData(BitmapDataObject* source, uint32_t side, uint32_t miplevel);
    void uploadFromByteArray(mvmplus::BaseObject* data, uint32_t byteArrayOffset, uint32_t side, uint32_t miplevel);
    void uploadCompressedTextureFromByteArray(mvmplus::BaseObject* data, uint32_t byteArrayOffset, bool async);
    void dispose() override;
};

class TextureRectangle3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class RectangleTexture;

// A RectangleTexture: one level, no block formats; a failed upload is not reported.
class TextureRectangle3DObject final : public TextureBase3DObject {
public:
    using TextureBase3DObject::TextureBase3DObject;
    RectangleTexture* texture() const;
    void uploadFromBitmapData(BitmapDataObject* source);
    void uploadFromByteArray(mvmplus::BaseObject* data, uint32_t byteArrayOffset);
};

class Program3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.display3D::Program3D.
class Program3DObject final : public Gpu3DResourceObject {
public:
    using Gpu3DResourceObject::Gpu3DResourceObject;
    ProgramResource* program() const;
    void upload(mvmplus::BaseObject* vertexProgram, mvmplus::BaseObject* fragmentProgram);
};

// Raises the script error of a check of a context core on behalf of object: Error, or RangeError
// when range is set, with the player's message of the id and the argument texts.
[[noreturn]] void raiseContext3DError(
    mvmplus::BaseObject* object, int32_t id, bool range, const std::vector<std::string>& arguments);

// A lumen.display::Stage3D: the 3-D layer of the stage, its position and visibility, and its one
// context. Requests are only recorded; the service of each tick's network phase (the player's tick
// listener, registered while the object is on a stage) asks the platform's factory for a core and
// dispatches "context3DCreate" or the "error" event 3702.
class Stage3DObject final : public EventDispatcherObject, public PlayerEventListener, public CoreTeardownListener {
public:
    // The positions a layer may take.
    static constexpr double kMostPosition = 8191;
    static constexpr double kLeastPosition = -8192;
    // An edge equal to this marks a viewport that is not valid.
    static constexpr int32_t kInvalidEdge = 134217727;
    // The player's API level, which every profile's minimum lies below.
    static constexpr int32_t kApiLevel = 58;

    Stage3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~Stage3DObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A new Stage3D of the index, on that stage (registered for the player's ticks).
    static Stage3DObject* create(PlayerToplevel* toplevel, StageObject* stage, int32_t index);

    // ---- natives ----
    void requestContext3D(mvmplus::String* renderMode, mvmplus::String* profile);
    void requestContext3DMatchingProfiles(mvmplus::BaseObject* profiles);
    double x() const { return m_x; }
    double y() const { return m_y; }
    void setX(double value);
    void setY(double value);
    bool visible() const { return m_visible; }
    void setVisible(bool value);
    Context3DObject* context3D() const;

    // ---- services ----
    // The per-tick service: a pending request is served; a live context's uploads are polled.
    void service();
    // The context's dispose: recompute the viewport, drop the context, and with recreate and a
    // "context3DCreate" listener request again.
    void contextLost(bool recreate);
    // The context presented a frame: a core whose device went disposes the context (recreate, so a
    // "context3DCreate" listener gets a new one). A visible layer whose core cannot present straight
    // to the screen copies its back buffer into the offscreen bitmap, which the stage composes under
    // its drawing; the layer's area is invalidated unless a direct present follows another.
    void presented(bool firstFrame);
    // After a back-buffer configuration: viewport update and the constrained-bounds check.
    void backBufferChanged();

    // The stage the layer sits on (null: none).
    StageObject* stage() const;
    // The stage's scale record (null without a stage and its display list).
    const DisplayScale* stageScale() const;

    // Error 3723 when a baselineConstrained context's viewport leaves the stage bounds.
    void checkConstrainedBounds();
    void updateViewport();
    // The layer's area added to the stage's dirty rectangles (nothing when it is empty).
    void invalidate();
    // The layer's rectangle and state handed to the view's slot (with a context only).
    void applyPlacement();
    // The layer's pixel rectangle: its top-left corner through the stage's transform, its size the
    // viewport's, truncated.
    SRECT pixelRect() const;
    // What the view's Stage3D slot 0 holds for this layer.
    Stage3DImage* image() const { return m_image.get(); }
    // The layer has content the compositor shows: a context with a configured back buffer, not
    // disposed, whose core presented a cleared frame.
    bool hasContent() const;
    // The offscreen copy of the back buffer (null while presents go straight to the screen).
    BitmapBits* offscreenBitmap() const { return m_offscreenBitmap; }

    bool requestPending() const { return m_requestPending; }
    int32_t requestedRenderMode() const { return m_requestedRenderMode; }
    int32_t requestedProfile() const { return m_requestedProfile; }
    int32_t profileMask() const { return m_profileMask; }
    int32_t retryCount() const { return m_retryCount; }
    int32_t index() const { return m_index; }
    // {left, top, right, bottom} in stage coordinates.
    const double* viewport() const { return m_viewport; }
    bool presentedDirectly() const { return m_presentedDirectly; }

    // Codes of the render-mode and profile texts; -1 for another text.
    static int32_t renderModeCode(mvmplus::String* text);
    static int32_t profileCode(mvmplus::String* text);
    // The profile code the core keeps under a mask (-1 when no acceptable profile is at or below it).
    static int32_t selectProfile(int32_t mask, int32_t coreProfile);

    // The render mode of the view that shows the layer (-1 without a platform factory).
    int32_t viewRenderMode();

    void onTick(CorePlayer&) override { service(); }
    // Off the player's ticks before the core goes.
    void coreTearsDown() override;

private:
    bool hasCreateListener();
    int32_t lookUpRenderMode(mvmplus::String* text);
    int32_t lookUpProfile(mvmplus::String* text, bool& known);
    void dropContext(bool recreate);
    void failRequest();
    void stageBounds(int32_t bounds[4]);
    Context3DCoreFactory* factory();
    // The view that shows the stage (null: none).
    View* view() const;
    // Registers the layer in the view's slot of its index: taking it from another layer, or only
    // when the slot is empty.
    void registerInView(bool take);
    // Lets go of the offscreen copy.
    void releaseOffscreen();

    tbgc::GCMember<Context3DObject> m_context;
    tbgc::GCMember<StageObject> m_stage;
    std::shared_ptr<Stage3DImage> m_image;
    // Owned by the image while it holds a copy.
    BitmapBits* m_offscreenBitmap = nullptr;
    bool m_presentedCleared = false;
    CorePlayer* m_player = nullptr;
    PlayerMvmCore* m_vm = nullptr;
    uint32_t m_requestFlags = 0;
    int32_t m_requestedRenderMode = 0;
    int32_t m_requestedProfile = 1;
    int32_t m_profileMask = 0;
    int32_t m_retryCount = 0;
    int32_t m_index = 0;
    double m_x = 0;
    double m_y = 0;
    double m_viewport[4] = { 0, 0, 0, 0 };
    bool m_requestPending = false;
    bool m_visible = true;
    bool m_presentedDirectly = true;
    uint8_t m_layerMode = 0;
};

// A lumen.display3D::Context3D: the script side of a context core. Disposing it replaces the core
// with an inert placeholder; the object stays usable and answers "Disposed" for its driver.
class Context3DObject final : public EventDispatcherObject, public Context3DErrorContext {
public:
    Context3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~Context3DObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A new context over the core, owned by the Stage3D, its code flags those of the request.
    static Context3DObject* create(
        PlayerToplevel* toplevel, Stage3DObject* owner, std::unique_ptr<Context3DState> core, uint32_t flags);

    void dispose(bool recreate);
    mvmplus::String* driverInfo();
    mvmplus::String* profileName();
    int32_t backBufferWidth() const;
    int32_t backBufferHeight() const;
    bool errorChecking() const { return m_errorChecking; }
    void setErrorChecking(bool on) { m_errorChecking = on; }

    // ---- the state natives (Context3DNatives.cpp) ----
    void configureBackBuffer(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
        bool bestResolution = false, bool bestResolutionOnZoom = false);
    void clear(double red, double green, double blue, double alpha, double depth, uint32_t stencil, uint32_t mask);
    void present();
    void setProgramConstantsFromVector(
        mvmplus::String* programType, int32_t firstRegister, mvmplus::BaseObject* data, int32_t numRegisters);
    void setBlendFactors(mvmplus::String* source, mvmplus::String* destination);
    void setDepthTest(bool depthMask, mvmplus::String* compare);
    void setCulling(mvmplus::String* face);
    void setFillMode(mvmplus::String* mode);
    void setStencilActions(mvmplus::String* face, mvmplus::String* compare, mvmplus::String* bothPass,
        mvmplus::String* depthFail, mvmplus::String* depthPassStencilFail);
    void setScissorRectangle(mvmplus::BaseObject* rectangle);
    void setSamplerStateAt(int32_t sampler, mvmplus::String* wrap, mvmplus::String* filter, mvmplus::String* mipfilter);
    void setColorMask(bool red, bool green, bool blue, bool alpha);
    void setStencilReferenceValue(uint32_t referenceValue, uint32_t readMask, uint32_t writeMask);
    void setRenderToBackBuffer();
    void setMaxBackBufferSize(bool width, int32_t value);
    void setProgram(Program3DObject* program);
    void setProgramConstantsFromMatrix(
        mvmplus::String* programType, int32_t firstRegister, mvmplus::BaseObject* matrix, bool transposed);
    void setProgramConstantsFromByteArray(mvmplus::String* programType, int32_t firstRegister, int32_t numRegisters,
        mvmplus::BaseObject* data, uint32_t byteArrayOffset);
    void setTexture(int32_t sampler, TextureBase3DObject* texture);
    void setVertexBufferAt(int32_t index, VertexBuffer3DObject* buffer, int32_t offset, mvmplus::String* format);
    void drawTriangles(IndexBuffer3DObject* indexBuffer, int32_t firstIndex, int32_t numTriangles);
    void drawTrianglesInstanced(
        IndexBuffer3DObject* indexBuffer, int32_t numInstances, int32_t firstIndex, int32_t numTriangles);
    // Type 1 a 2-D texture, 2 a cube, 3 a rectangle texture; another type with a texture does nothing.
    void setRenderToTexture(TextureBase3DObject* texture, int32_t type, bool depthAndStencil, int32_t antiAlias,
        int32_t surfaceSelector, int32_t colorOutputIndex);
    // Reads the back buffer into the destination's top-left corner (the overlap of the two sizes).
    void drawToBitmapData(BitmapDataObject* destination);

    // ---- resource creation (Context3DResources.cpp) ----
    IndexBuffer3DObject* createIndexBuffer(int32_t numIndices, mvmplus::String* usage);
    VertexBuffer3DObject* createVertexBuffer(int32_t numVertices, int32_t data32PerVertex, mvmplus::String* usage);
    Program3DObject* createProgram();
    Texture3DObject* createTexture(
        int32_t width, int32_t height, mvmplus::String* format, bool optimize, int32_t streamingLevels);
    TextureCube3DObject* createCubeTexture(
        int32_t size, mvmplus::String* format, bool optimize, int32_t streamingLevels);
    VertexBuffer3DObject* createVertexBufferForInstances(
        int32_t numVertices, int32_t data32PerVertex, int32_t instancesPerElement, mvmplus::String* usage);
    TextureRectangle3DObject* createRectangleTexture(
        int32_t width, int32_t height, mvmplus::String* format, bool optimize);
    // The back buffer's scale {contents scale, zoom, product}; {1, 1, 1} until best resolution scales it.
    const DisplayScale& viewScale() const { return m_viewScale; }
    // Whether the effective back-buffer width and height of the last configuration lay within
    // 32 .. the maxima.
    bool widthInRange() const { return m_widthInRange; }
    bool heightInRange() const { return m_heightInRange; }
    // The governing content version of the player (30 without a player).
    int32_t contentVersion();
    // The request of the last configureBackBuffer (0 before one).
    int32_t requestedWidth() const { return m_requestedWidth; }
    int32_t requestedHeight() const { return m_requestedHeight; }
    bool backBufferConfigured() const { return m_backBufferConfigured; }

    // Raises the script error of a check of the core.
    [[noreturn]] void raise(int32_t id, bool range, const std::vector<std::string>& arguments) override;

    // A video texture made since the Stage3D's last service; drainNewVideoTextures has each dispatch
    // its first "renderState" ("unavailable", colour space "Unknown").
    void addNewVideoTexture(TextureVideo3DObject* texture);
    void drainNewVideoTextures();
    size_t newVideoTextureCount() const { return m_newVideoTextures.size(); }

    bool disposed() const { return m_disposed; }
    Context3DState* state() const { return m_core.get(); }
    // Textures whose asynchronous compressed upload is pending: served once a frame.
    void addPendingTexture(TextureBase3DObject* texture);
    void serviceUploads();
    // The player whose telemetry the context's spans go to (null once the player's core went).
    CorePlayer* capturePlayer() const { return m_capture.player(); }
    Stage3DObject* stage3D() const { return m_stage3D.get(); }

private:
    // The core's driver text with the suffix of the view's render mode or the profile.
    std::string coreDriverInfo() const;

    std::unique_ptr<Context3DState> m_core;
    Capture3DLink m_capture;
    tbgc::GCMember<Stage3DObject> m_stage3D;
    tbgc::GCMember<mvmplus::String> m_driverInfoText;
    // A refusal of clear or present: thrown with error checking on, else nothing.
    void refuse(int32_t id);
    // A failed forward: with error checking on, the core's validation error, else Error 3710.
    void forwardFailed(bool clearing);
    // The draws' shared path: instances 0 and not instanced for drawTriangles.
    void draw(
        IndexBuffer3DObject* indexBuffer, int32_t firstIndex, int32_t numTriangles, int32_t instances, bool instanced);
    // Best-resolution scaling of a request: the view scale and the effective size.
    void scaleRequest(int32_t width, int32_t height, bool bestResolution, bool bestResolutionOnZoom,
        int32_t& effectiveWidth, int32_t& effectiveHeight);
    VertexBuffer3DObject* makeVertexBuffer(
        int32_t numVertices, int32_t data32PerVertex, mvmplus::String* usage, int32_t instancesPerElement);
    DisplayScale m_viewScale;
    // The video textures whose first render state is still to come.
    std::vector<tbgc::GCMember<TextureVideo3DObject>> m_newVideoTextures;
    std::vector<tbgc::GCMember<TextureBase3DObject>> m_pendingTextures;
    // The doubles of the last constants vector.
    std::vector<double> m_constantScratch;
    bool m_widthInRange = false;
    bool m_heightInRange = false;

    int32_t m_driverInfoKind = 0;
    int32_t m_requestedWidth = 0;
    int32_t m_requestedHeight = 0;
    bool m_backBufferConfigured = false;
    bool m_disposed = false;
    bool m_errorChecking = false;
};

} // namespace tapestry
